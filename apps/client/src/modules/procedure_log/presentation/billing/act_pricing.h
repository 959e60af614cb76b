// One billed act's price as the act tile shows it, whether the line comes from an entry's
// quote or from a simulation, and the modifier edit that both controllers apply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"

namespace client::procedure_log {

struct ActPricing {
  bool inForce = false;
  std::optional<std::uint8_t> activity;
  std::optional<std::uint8_t> phase;
  std::optional<api::AssociationCode> association;
  std::optional<api::LimbSide> side;
  std::optional<std::int64_t> baseCents;
  std::uint32_t rate = 1000;  // thousandths
  std::int64_t amountCents = 0;
  bool priced = false;
  std::vector<api::NumberedChoice> activities;
  std::vector<api::NumberedChoice> phases;
  std::vector<api::ModifierChoice> modifiers;
  std::vector<api::BillingIssue> issues;

  static ActPricing ofQuote(const api::QuoteLine& line);
  static ActPricing ofSimulation(const api::SimulationLine& line);

  friend bool operator==(const ActPricing&, const ActPricing&) = default;
};

// The modifier codes of `modifiers` with `code` taken out when present and put in
// otherwise: each code once, in ascending character order (digits before letters).
std::string toggledModifiers(std::string_view modifiers, std::string_view code);

}  // namespace client::procedure_log
