/*
 * Turns a period's totals into rates, compares them with the committed rates and grades the worse
 * of the two gaps. Products are formed in 128 bits and brought back to 64 by refusing a rate that
 * does not fit or by clamping a difference.
 */
#include "modules/procedure_log/domain/compliance/respect.h"

#include <algorithm>
#include <limits>

namespace procedure_log::domain::compliance {

namespace {

__extension__ typedef __int128 Int128;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::optional<std::int64_t> rate_of(std::int64_t share, std::int64_t base) {
  if (base <= 0) return std::nullopt;
  // Adding half the base rounds to nearest: 2 over 3 gives (20000 + 1) / 3 = 6667, 1 over 3 gives
  // 3333.
  const Int128 rate = (static_cast<Int128>(share) * 10000 + base / 2) / base;
  if (rate > kMax || rate < kMin) return std::nullopt;
  return static_cast<std::int64_t>(rate);
}

// Rates are basis points of amounts that fit 64 bits, so their differences stay far from
// the limits; clamping keeps that true for any input.
std::int64_t difference(std::int64_t a, std::int64_t b) {
  const Int128 d = static_cast<Int128>(a) - b;
  return static_cast<std::int64_t>(std::clamp<Int128>(d, kMin, kMax));
}

}  // namespace

std::optional<std::int64_t> Totals::over_fee_rate_basis_points() const { return rate_of(over_fee, base); }
std::optional<std::int64_t> Totals::opposable_rate_basis_points() const { return rate_of(opposable, base); }

namespace respect {

std::optional<RespectPosition> position(const engagement::EngagementRates& rates, const Totals& totals,
                                        const ConventionTerms& terms) {
  if (totals.base <= 0) return std::nullopt;
  const auto over_fee_rate = totals.over_fee_rate_basis_points();
  const auto opposable_rate = totals.opposable_rate_basis_points();
  if (!over_fee_rate || !opposable_rate) return std::nullopt;
  RespectPosition out;
  out.over_fee_gap = difference(*over_fee_rate, rates.over_fee_rate);
  // Operands are swapped against the line above so that a positive gap is a breach in both cases.
  out.opposable_gap = difference(rates.opposable_rate, *opposable_rate);
  const std::int64_t worst = std::max(out.over_fee_gap, out.opposable_gap);
  if (worst <= 0) {
    out.level = RespectLevel::respected;
  } else if (worst <= terms.gap_limit) {
    out.level = RespectLevel::gap;
  } else if (worst <= terms.beyond_limit) {
    out.level = RespectLevel::beyond;
  } else {
    out.level = RespectLevel::termination;
  }
  // Computed from amounts, not from the rounded rate; the headroom turns negative once the
  // allowance is exceeded.
  const Int128 allowed = static_cast<Int128>(totals.base) * rates.over_fee_rate / 10000;
  out.headroom = difference(static_cast<std::int64_t>(std::min<Int128>(allowed, kMax)), totals.over_fee);
  return out;
}

}  // namespace respect

}  // namespace procedure_log::domain::compliance
