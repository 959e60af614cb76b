// The convention's fee rules applied to the over-fee of one entry, and the convention's
// figures that these rules and the engagement tracking use.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "calendar/date.h"
#include "modules/procedure_log/domain/compliance/findings.h"
#include "modules/procedure_log/domain/entry/entry.h"
#include "modules/procedure_log/domain/fees/profile.h"

namespace procedure_log::domain::compliance {

struct ConventionTerms {
  std::int64_t written_estimate_from = 7000;  // cents: a written estimate is owed from here
  std::int64_t excessive_rate = 15000;        // basis points of over-fee to tariff
  std::int64_t outside_pathway_cap = 175;     // thousandths
  std::int64_t gap_limit = 500;               // basis points of commitment overshoot
  std::int64_t beyond_limit = 1000;           // basis points; above it, termination

  // The same figures on every date.
  static ConventionTerms on(const calendar::CalendarDate& date);
  friend bool operator==(const ConventionTerms&, const ConventionTerms&) = default;
};

namespace rules {

// The findings of an entry's over-fee, highest severity first (equal ones in rule order).
// Without a profile, or outside the convention, only the written estimate is checked.
// `tariff_total` is the sum of the entry's priced lines.
std::vector<Finding> assess(const std::optional<profile::BillingProfile>& profile,
                            const entry::BillingDetails& billing, std::int64_t tariff_total);

}  // namespace rules

}  // namespace procedure_log::domain::compliance
