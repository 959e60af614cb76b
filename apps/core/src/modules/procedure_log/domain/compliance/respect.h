// Where a period's over-fee and opposable rates stand against the OPTAM commitments.
#pragma once

#include <cstdint>
#include <optional>

#include "modules/procedure_log/domain/compliance/rules.h"
#include "modules/procedure_log/domain/fees/engagement.h"

namespace procedure_log::domain::compliance {

// The money of a set of counted entries, in cents.
struct Totals {
  std::int64_t base = 0;       // their tariff totals
  std::int64_t over_fee = 0;   // their over-fees
  std::int64_t opposable = 0;  // the tariff totals of those billed without over-fee

  // Rounded half up; none without a positive base or beyond the 64-bit range.
  std::optional<std::int64_t> over_fee_rate_basis_points() const;
  std::optional<std::int64_t> opposable_rate_basis_points() const;
  friend bool operator==(const Totals&, const Totals&) = default;
};

enum class RespectLevel : std::uint8_t { respected, gap, beyond, termination };

struct RespectPosition {
  std::int64_t over_fee_gap = 0;   // basis points above the committed over-fee rate
  std::int64_t opposable_gap = 0;  // basis points below the committed opposable share
  std::int64_t headroom = 0;       // cents of over-fee still allowed on the base
  RespectLevel level = RespectLevel::respected;
  friend bool operator==(const RespectPosition&, const RespectPosition&) = default;
};

namespace respect {

// None without a positive base or when a rate cannot be computed.
std::optional<RespectPosition> position(const engagement::EngagementRates& rates, const Totals& totals,
                                        const ConventionTerms& terms);

}  // namespace respect

}  // namespace procedure_log::domain::compliance
