/*
 * Answers for the stored profile which obligations apply, what engagement is recorded and how the
 * billed over-fees compare with the opposable tariff. The service keeps no state beyond its
 * collaborators, so each call reads the repositories again. Tracking is the longest path: it
 * prices the selected entries one by one through tracked, then hands them to tracking::report with
 * the engagement.
 */
#include "modules/procedure_log/application/compliance/compliance_service.h"

#include "modules/procedure_log/application/analytics/report.h"
#include "modules/procedure_log/application/billing/pricing.h"

namespace procedure_log::application::compliance {

namespace {

using domain::profile::BillingProfile;
using domain::profile::PracticeOption;
using domain::profile::Sector;

// An entry without an over-fee or without acts returns with only its date set and the default
// status. Base and over-fee are filled only for a counted entry.
TrackedEntry tracked(const domain::entry::ProcedureEntry& entry, const billing::Pricing& pricing) {
  const auto& billing = entry.content.billing;
  TrackedEntry out;
  out.date = entry.content.surgery_date;
  if (!billing.over_fee || billing.acts.empty()) return out;
  const auto quote = pricing.quote(entry.content);
  // An unknown tariff sets the entry aside even when the quote has a positive total, so a partly
  // priced base never enters the report as counted.
  if (!quote.total || *quote.total <= 0 || quote.has_unknown_tariff()) {
    out.status = TrackedStatus::unpriced;
    return out;
  }
  out.status = TrackedStatus::counted;
  out.base = *quote.total;
  out.over_fee = billing.over_fee->cents();
  return out;
}

}  // namespace

bool is_tracked(const BillingProfile& profile) {
  switch (profile.sector()) {
    case Sector::sector_1_permanent_overfee:
    case Sector::sector_2: return true;
    case Sector::sector_1: return profile.option() != PracticeOption::none;
    case Sector::not_contracted: return false;
  }
  return false;
}

ProcedureLogResult<domain::engagement::OptamEngagement> ComplianceService::engagement() const {
  RESULT_TRY(auto stored, profiles_->engagement());
  return stored;
}

ProcedureLogResult<domain::engagement::OptamEngagement> ComplianceService::save_engagement(
    const domain::engagement::OptamEngagement& value) {
  RESULT_TRY_VOID(profiles_->save_engagement(value));
  return engagement();
}

ProcedureLogResult<ObligationList> ComplianceService::obligations() const {
  RESULT_TRY(auto profile, profiles_->get());
  // A missing profile is a successful empty answer, not an error. The profile returned beside the
  // list lets a caller tell this case from a profile without obligations.
  if (!profile) return ObligationList{};
  return ObligationList{domain::compliance::obligations::obligations_for(*profile, clock_->today()), profile};
}

ProcedureLogResult<TrackingReport> ComplianceService::tracking() const {
  RESULT_TRY(const auto profile, profiles_->get());
  // Checked before the entries and catalogs are loaded, so an untracked profile costs no further
  // reads.
  if (!profile || !is_tracked(*profile)) return TrackingReport::not_applicable();
  // Read once, so the selected span and the report rest on the same day even if midnight passes
  // during the reads.
  const auto today = clock_->today();
  RESULT_TRY(const auto entries, procedures_->all());
  RESULT_TRY(const auto items, catalogs_->all());
  const domain::catalog::CatalogIndex index(*items);
  // Sector 1 without option is allowed for every specialty.
  const auto opposable = *BillingProfile::create(profile->specialty(), Sector::sector_1, PracticeOption::none);
  const billing::Pricing pricing(index, *reference_, opposable);

  const auto [first, last] = tracking::span(today);
  std::vector<TrackedEntry> selected;
  for (const auto* entry : analytics::report::select(*entries, first, last)) selected.push_back(tracked(*entry, pricing));
  RESULT_TRY(const auto engagement, profiles_->engagement());
  // Takes the practitioner's real option; the profile without option above serves only for
  // pricing.
  return tracking::report(profile->option(), engagement, selected, today);
}

}  // namespace procedure_log::application::compliance
