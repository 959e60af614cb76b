#include "modules/procedure_log/application/priced_acts/priced_acts.h"

#include <algorithm>
#include <utility>

namespace procedure_log::application::priced_acts {

std::vector<PricedAct> PricedAct::list(billing::ProcedureQuote quote, const domain::catalog::CatalogIndex& catalog) {
  struct Keyed {
    std::optional<std::uint8_t> association;
    PricedAct act;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(quote.lines.size());
  for (billing::QuoteLine& line : quote.lines) {
    PricedAct act;
    if (const auto* item = catalog.get(line.act_id)) {
      act.label = item->label;
    } else {
      act.label = std::move(line.line.label).value_or(std::string());
    }
    if (line.line.priced) act.price = line.line.amount.value;
    act.code = std::move(line.code);
    act.side = line.side;
    act.modifiers = std::move(line.line.modifiers);
    // A line left unpriced (a second forced code 1, an excluded act) keeps the code it was
    // refused under, but it sorts with the lines priced under none.
    std::optional<std::uint8_t> key;
    if (line.line.priced && line.line.association) key = line.line.association->value();
    keyed.push_back({key, std::move(act)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.association && b.association) return *a.association < *b.association;
    return a.association.has_value() && !b.association.has_value();
  });
  std::vector<PricedAct> out;
  out.reserve(keyed.size());
  for (Keyed& k : keyed) out.push_back(std::move(k.act));
  return out;
}

}  // namespace procedure_log::application::priced_acts
