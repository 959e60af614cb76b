/*
 * Selects the obligations of a billing profile from a fixed table. Each row pairs a predicate on
 * the profile with an id, a kind and an optional start date; obligations_for walks the rows in
 * order, keeps those whose predicate holds and attaches the figure from value_of. The date asked
 * about never removes a row, it only decides whether the start is reported.
 */
#include "modules/procedure_log/domain/compliance/obligations.h"

namespace procedure_log::domain::compliance::obligations {

namespace {

using profile::PracticeOption;
using profile::Sector;
using profile::Specialty;
using Test = bool (*)(const profile::BillingProfile&);

// An empty start means the obligation is already in force whatever the date.
struct Row {
  Test test;
  std::optional<calendar::CalendarDate> starts;
  ObligationId id;
  ObligationKind kind;
};

// The same figures as the ConventionTerms defaults in rules.h, written out a second time here: a
// change to one needs the same change to the other.
std::optional<std::int64_t> value_of(ObligationId id) {
  switch (id) {
    case ObligationId::written_estimate: return 7000;
    case ObligationId::outside_care_pathway_cap: return 175;
    case ObligationId::excessive_practice_watch: return 15000;
    default: return std::nullopt;
  }
}

}  // namespace

bool always(const profile::BillingProfile&) { return true; }
bool contracted(const profile::BillingProfile& p) { return p.sector() != Sector::not_contracted; }
bool secteur_1(const profile::BillingProfile& p) { return p.sector() == Sector::sector_1; }
// Sector 1 qualifies even without an option; elsewhere an option is required.
bool counterparts(const profile::BillingProfile& p) {
  return p.option() != PracticeOption::none || p.sector() == Sector::sector_1;
}
bool free_fees(const profile::BillingProfile& p) {
  return p.sector() == Sector::sector_1_permanent_overfee || p.sector() == Sector::sector_2;
}
bool without_option(const profile::BillingProfile& p) { return p.option() == PracticeOption::none && free_fees(p); }
bool optam_member(const profile::BillingProfile& p) {
  return p.option() == PracticeOption::optam || p.option() == PracticeOption::optam_co;
}
bool plain_optam(const profile::BillingProfile& p) { return p.option() == PracticeOption::optam; }
bool optam_aco(const profile::BillingProfile& p) { return p.option() == PracticeOption::optam_co; }
// Excludes optam_co on purpose of the table: those members match optam_aco instead, so a profile
// never gets both modifier rows.
bool aco_eligible_on_plain_optam(const profile::BillingProfile& p) {
  return p.option() == PracticeOption::optam &&
         (p.specialty() == Specialty::surgery_obstetrics || p.specialty() == Specialty::anesthesia);
}
bool not_contracted(const profile::BillingProfile& p) { return p.sector() == Sector::not_contracted; }

std::vector<Obligation> obligations_for(const profile::BillingProfile& profile, const calendar::CalendarDate& date) {
  using K = ObligationKind;
  using I = ObligationId;
  // Row order is the order of the result, and the tests compare it. The table is built once, on
  // the first call.
  static const Row kTable[] = {
      {always, std::nullopt, I::written_estimate, K::rule},
      {always, std::nullopt, I::fee_display, K::rule},
      {always, std::nullopt, I::tact_and_measure, K::rule},
      {contracted, std::nullopt, I::no_over_fee_for_c2s, K::rule},
      {contracted, std::nullopt, I::opposable_in_emergency, K::rule},
      {contracted, std::nullopt, I::particular_requirement_file, K::rule},
      {secteur_1, std::nullopt, I::sector_one_over_fee_cases, K::rule},
      {secteur_1, std::nullopt, I::outside_care_pathway_cap, K::rule},
      {counterparts, std::nullopt, I::convention_counterparts, K::allowed},
      {free_fees, std::nullopt, I::free_fees_with_measure, K::allowed},
      {free_fees, std::nullopt, I::excessive_practice_watch, K::rule},
      {without_option, std::nullopt, I::optam_access, K::allowed},
      {optam_member, std::nullopt, I::optam_engagements, K::rule},
      {optam_member, std::nullopt, I::optam_amendments, K::rule},
      {plain_optam, std::nullopt, I::optam_prime, K::allowed},
      {optam_aco, std::nullopt, I::optam_aco_modifiers, K::allowed},
      {aco_eligible_on_plain_optam, std::nullopt, I::optam_modifier_t, K::allowed},
      {not_contracted, std::nullopt, I::not_contracted_fees, K::allowed},
      {not_contracted, calendar::CalendarDate::from_ymd(2027, 1, 1), I::not_contracted_prescriptions, K::rule},
      {not_contracted, std::nullopt, I::not_contracted_return, K::allowed},
  };
  std::vector<Obligation> out;
  for (const Row& row : kTable) {
    if (!row.test(profile)) continue;
    std::optional<calendar::CalendarDate> since;
    // Strictly later only: asked on 2026-06-01, the prescriptions row reports 2027-01-01; asked on
    // 2027-01-01 itself, it reports no start.
    if (row.starts && *row.starts > date) since = row.starts;
    out.push_back({row.id, row.kind, since, value_of(row.id)});
  }
  return out;
}

}  // namespace procedure_log::domain::compliance::obligations
