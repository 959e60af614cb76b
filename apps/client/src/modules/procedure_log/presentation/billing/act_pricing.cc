/*
 * Copies a quote line or a simulation line into the same ActPricing through one template, and
 * switches a single modifier code in or out of a string of codes.
 */
#include "modules/procedure_log/presentation/billing/act_pricing.h"

#include <QtCore/qstring.h>

#include <algorithm>

namespace client::procedure_log {

namespace {

// Both line types need these field names. The values are positional, so their order must follow
// the members of ActPricing.
template <class Line>
ActPricing pricingOf(const Line& line) {
  return ActPricing{line.in_reference, line.activity,   line.phase,    line.association,
                    line.side,         line.base_price, line.rate,     line.amount,
                    line.priced,       line.activities, line.phases,   line.modifier_choices,
                    line.issues};
}

}  // namespace

ActPricing ActPricing::ofQuote(const api::QuoteLine& line) { return pricingOf(line); }

ActPricing ActPricing::ofSimulation(const api::SimulationLine& line) { return pricingOf(line); }

std::string toggledModifiers(std::string_view modifiers, std::string_view code) {
  // By code point, so that a code outside ASCII is never cut in two.
  std::u32string codes = QString::fromUtf8(modifiers.data(), static_cast<qsizetype>(modifiers.size())).toStdU32String();
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  const std::u32string toggled = QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size())).toStdU32String();
  if (!toggled.empty()) {
    // Only the first character of `code` counts.
    const char32_t c = toggled.front();
    // Gives the match or the place that keeps the order, hence the sort above: B toggled in "CA"
    // gives "ABC", and toggled again "AC".
    const auto at = std::lower_bound(codes.begin(), codes.end(), c);
    if (at != codes.end() && *at == c) {
      codes.erase(at);
    } else {
      codes.insert(at, c);
    }
  }
  return QString::fromStdU32String(codes).toStdString();
}

}  // namespace client::procedure_log
