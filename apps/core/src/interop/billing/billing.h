// The billing area's records: the profile with its grid, the clinic-fee schedule, and the
// priced lines, issues and verdict of quotes and simulations. Conversions from the client
// check in the order the area answers them and carry their code only.
#pragma once

#include <vector>

#include "api/records.h"
#include "modules/procedure_log/application/billing/billing_service.h"
#include "result/result.h"

namespace interop::billing {

namespace app_billing = ::procedure_log::application::billing;
namespace domain = ::procedure_log::domain;

template <class T>
using Converted = result::Result<T, api::CoreError>;

// The largest number of dated changes a schedule holds.
inline constexpr std::uint32_t kMaxRedevanceChanges = 24;

// `unsupportedBillingProfile` for a combination that is not allowed.
[[nodiscard]] Converted<domain::profile::BillingProfile> profile_from(const api::BillingProfile& profile);
api::BillingProfile profile_to(const domain::profile::BillingProfile& profile);
api::BillingProfileState profile_state_to(const app_billing::ProfileState& state);

// Base rate, then each of the first 25 changes (date, rate), then the register's rules.
[[nodiscard]] Converted<domain::redevance::RedevanceSchedule> schedule_from(const api::RedevanceSchedule& schedule);
api::RedevanceState redevance_state_to(const app_billing::RedevanceState& state);

std::optional<api::AssociationCode> association_to(const std::optional<domain::billing::AssociationCode>& code);
api::AppliedModifier applied_modifier_to(const domain::reference::AppliedModifier& modifier);
api::BillingIssue issue_to(const domain::reference::BillingIssue& issue);

// Date, profile, birth date, then each act's coding.
[[nodiscard]] Converted<app_billing::Simulation> simulation_from(const api::SimulationInput& input);
api::SimulationQuote simulation_to(const app_billing::SimulationOutcome& outcome);
api::ProcedureQuote quote_to(const app_billing::ProcedureQuote& quote,
                             const std::vector<domain::reference::CompanionAct>& companions);

}  // namespace interop::billing
