// The contract obligations that apply to a billing profile.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "calendar/date.h"
#include "modules/procedure_log/domain/fees/profile.h"

namespace procedure_log::domain::compliance::obligations {

// By position: the order is the Core API's.
enum class ObligationId : std::uint8_t {
  written_estimate,
  fee_display,
  tact_and_measure,
  no_over_fee_for_c2s,
  opposable_in_emergency,
  particular_requirement_file,
  sector_one_over_fee_cases,
  outside_care_pathway_cap,
  convention_counterparts,
  free_fees_with_measure,
  excessive_practice_watch,
  optam_access,
  optam_engagements,
  optam_amendments,
  optam_prime,
  optam_aco_modifiers,
  optam_modifier_t,
  not_contracted_fees,
  not_contracted_prescriptions,
  not_contracted_return,
};

enum class ObligationKind : std::uint8_t { allowed, rule };

struct Obligation {
  ObligationId id = ObligationId::written_estimate;
  ObligationKind kind = ObligationKind::rule;
  std::optional<calendar::CalendarDate> since;  // only when it starts after the date asked about
  std::optional<std::int64_t> value;
  friend bool operator==(const Obligation&, const Obligation&) = default;
};

bool always(const profile::BillingProfile& p);
bool contracted(const profile::BillingProfile& p);
bool secteur_1(const profile::BillingProfile& p);
bool counterparts(const profile::BillingProfile& p);
bool free_fees(const profile::BillingProfile& p);
bool without_option(const profile::BillingProfile& p);
bool optam_member(const profile::BillingProfile& p);
bool plain_optam(const profile::BillingProfile& p);
bool optam_aco(const profile::BillingProfile& p);
bool aco_eligible_on_plain_optam(const profile::BillingProfile& p);
bool not_contracted(const profile::BillingProfile& p);

// In table order; never empty (the written estimate always applies).
std::vector<Obligation> obligations_for(const profile::BillingProfile& profile, const calendar::CalendarDate& date);

}  // namespace procedure_log::domain::compliance::obligations
