#include "billing/pricing.h"

namespace ccam::billing::pricing {

namespace {
using domain::Int128;
__extension__ typedef unsigned __int128 UInt128;
// Spelled out: numeric_limits knows no 128-bit integer in strict ISO mode.
constexpr Int128 kInt128Max = static_cast<Int128>((static_cast<UInt128>(1) << 127) - 1);
}  // namespace

domain::Cents line_amount(domain::Cents unit_price, std::span<const AppliedModifier> modifiers,
                          domain::Rate rate) {
  Int128 factor = 1000;
  for (const auto& m : modifiers) factor += static_cast<Int128>(m.coefficient.value) - 1000;
  if (factor < 0) factor = 0;

  // A decoded reference may carry absurd coefficients or rates: every product is
  // checked and an overflow saturates (scale saturates the price part by sign).
  Int128 ratio = 0;
  if (__builtin_mul_overflow(factor, static_cast<Int128>(rate.value), &ratio)) ratio = kInt128Max;
  const domain::Cents price_part = domain::Cents::scale(unit_price, ratio, 1'000'000);

  domain::Cents fixed{0};
  for (const auto& m : modifiers) fixed = domain::Cents::saturating_add(fixed, m.fixed);
  return domain::Cents::saturating_add(price_part, fixed);
}

}  // namespace ccam::billing::pricing
