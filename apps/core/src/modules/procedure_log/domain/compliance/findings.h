// The records of the fee-rule checks that the register carries with an entry's payment
// state: how serious a finding is, which rule it names and the figure it reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "modules/procedure_log/domain/values/codes.h"

namespace procedure_log::domain::compliance {

enum class Severity : std::uint8_t { info, warning, danger };

// The convention's fee rules; the code names a rule wherever text does ("rule:" keys).
enum class RuleId : std::uint8_t {
  over_fee_on_c2s,
  over_fee_in_emergency,
  free_fees_in_sector_1,
  reason_missing_in_sector_1,
  particular_requirement,
  outside_care_pathway,
  written_estimate,
  over_fee_above_reference,
};

struct Finding {
  RuleId rule = RuleId::over_fee_on_c2s;
  Severity severity = Severity::info;
  // The threshold in cents (written estimate), the cap in thousandths (outside the care
  // pathway) or the over-fee to tariff ratio in basis points (above reference).
  std::optional<std::int64_t> value;

  friend bool operator==(const Finding&, const Finding&) = default;
};

}  // namespace procedure_log::domain::compliance

namespace procedure_log::domain {

template <>
struct Codes<compliance::RuleId> {
  static constexpr std::string_view codes[] = {
      "over_fee_on_c2s",        "over_fee_in_emergency",
      "free_fees_in_sector_1",  "reason_missing_in_sector_1",
      "particular_requirement", "outside_care_pathway",
      "written_estimate",       "over_fee_above_reference",
  };
};

}  // namespace procedure_log::domain
