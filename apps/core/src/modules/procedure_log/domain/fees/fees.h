// The patient's coverage and the reason given for an over-fee on an entry.
#pragma once

#include <cstdint>
#include <string_view>

#include "modules/procedure_log/domain/values/codes.h"

namespace procedure_log::domain::fees {

// Standard is what an entry that says nothing holds.
enum class Beneficiary : std::uint8_t { standard, c2s, ame };
enum class OverFeeReason : std::uint8_t { patient_requirement, outside_care_pathway, free_fees };

}  // namespace procedure_log::domain::fees

namespace procedure_log::domain {

template <>
struct Codes<fees::Beneficiary> {
  static constexpr std::string_view codes[] = {"standard", "c2s", "ame"};
};
template <>
struct Codes<fees::OverFeeReason> {
  static constexpr std::string_view codes[] = {"patient_requirement", "outside_care_pathway", "free_fees"};
};

}  // namespace procedure_log::domain
