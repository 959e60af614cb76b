// The amount of one priced line: unit price, modifiers and association rate.
#pragma once

#include <span>

#include "domain/codes.h"
#include "domain/money.h"

namespace ccam::billing {

struct AppliedModifier {
  domain::ModifierCode code;
  domain::Rate coefficient;  // thousandths; 1000 leaves the price unchanged
  domain::Cents fixed;       // added once to the line
  bool operator==(const AppliedModifier&) const = default;
};

namespace pricing {

// Coefficients add up (two modifiers of 1200 make 1400, never below 0), the rate
// scales the price part only, fixed amounts are added whole; rounded half away from
// zero and saturated at the signed 64-bit limits.
domain::Cents line_amount(domain::Cents unit_price, std::span<const AppliedModifier> modifiers,
                          domain::Rate rate);

}  // namespace pricing
}  // namespace ccam::billing
