#include "modules/procedure_log/application/priced_acts/priced_acts.h"

#include <algorithm>
#include <utility>

namespace procedure_log::application::priced_acts {

std::vector<PricedAct> PricedAct::list(billing::ProcedureQuote quote, const domain::catalog::CatalogIndex& catalog) {
  std::vector<PricedAct> out;
  out.reserve(quote.lines.size());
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
    // A line left unpriced (a second forced code 1, an excluded act) was refused under its
    // code: it shows none and sorts with the lines priced under none.
    if (line.line.priced) act.association = line.line.association;
    out.push_back(std::move(act));
  }
  std::stable_sort(out.begin(), out.end(), [](const PricedAct& a, const PricedAct& b) {
    if (a.association && b.association) return a.association->value() < b.association->value();
    return a.association.has_value() && !b.association.has_value();
  });
  return out;
}

}  // namespace procedure_log::application::priced_acts
