// What the dashboard's tests share: periods, filters and reports as the core sends them,
// over the logbook's repositories and stores.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/records.h"
#include "modules/procedure_log/presentation/tests/logbook_services.h"

namespace client::procedure_log::analytics_testing {

// Takes year, month and day of the first day, then of the last. The days go in as given, with no
// check of their order or that they exist.
inline api::DateRange range(std::int32_t y1, std::uint32_t m1, std::uint32_t d1, std::int32_t y2, std::uint32_t m2,
                            std::uint32_t d2) {
  return api::DateRange{api::CalendarDate{y1, m1, d1}, api::CalendarDate{y2, m2, d2}};
}

// A null id asks for the entries without a value in that dimension. An outcome filter keeps its
// value in `outcome`, which the caller sets afterwards.
inline api::CrossFilter filter(api::FilterDimension dimension, std::optional<std::string> id,
                               std::optional<std::string> label) {
  api::CrossFilter f;
  f.dimension = dimension;
  f.value_id = std::move(id);
  f.value_label = std::move(label);
  return f;
}

// The range is January to June 2025 whatever period was asked, and the other fields keep their
// defaults. A test that shows another period must set `range` on the report itself.
inline api::AnalyticsReport reportOf(std::int64_t procedures) {
  api::AnalyticsReport r;
  r.range = range(2025, 1, 1, 2025, 6, 30);
  r.procedures.value = procedures;
  return r;
}

// n buckets a month apart from January 2025: i × scale entries, over-fees and tariffs
// growing with i; with `comparison`, the comparison's buckets one ahead.
inline std::vector<api::SeriesPoint> points(int n, std::int64_t scale, bool comparison) {
  std::vector<api::SeriesPoint> out;
  // With n at 0 or below the list comes back empty.
  for (int i = 0; i < n; ++i) {
    api::SeriesPoint point;
    // The month wraps at twelve and carries into the year: i = 13 gives 2025 + 1 and 13 % 12 + 1,
    // so 1 February 2026.
    point.start = api::CalendarDate{2025 + i / 12, static_cast<std::uint32_t>(i % 12 + 1), 1};
    // The first bucket has no procedures but does have amounts. With scale 2, i = 3 gives 6
    // procedures, over-fees of (4500 + 500) × 2 = 10000 and tariffs of (2700 + 4000) × 2 = 13400.
    point.procedures = i * scale;
    point.over_fees = (i * 1500 + 500) * scale;
    point.ccam = (i * 900 + 4000) * scale;
    if (comparison) {
      // For the same i = 3 and scale 2 this gives 8 against 6, while the comparison's tariffs stay
      // flat at 6000. Without a comparison these three fields keep their defaults.
      point.comparison_procedures = (i + 1) * scale;
      point.comparison_over_fees = (i * 1200 + 700) * scale;
      point.comparison_ccam = 3000 * scale;
    }
    out.push_back(point);
  }
  return out;
}

// Builds named values. The "others" and "unspecified" shares have no id or label, so the report
// below writes them out in full.
inline api::CategoryShare category(const std::string& id, const std::string& label, std::uint32_t count) {
  return {api::CategoryKind::value, id, label, count};
}

// A report of 20 entries with every list filled, compared with a previous year.
inline api::AnalyticsReport sampleReport(bool priced = true) {
  api::AnalyticsReport r = reportOf(20);
  r.comparison_range = range(2024, 1, 1, 2024, 6, 30);
  r.granularity = api::Granularity::month;
  // Current value, compared value, then the change as a fraction: (20 − 16) / 16 = 0.25. Amounts
  // are in cents: the page shows the 480000 of over-fees as 4 800 €.
  r.procedures = {20, 16, 0.25};
  r.over_fees = {480000, 400000, 0.2};
  // Agrees with the totals above: 480000 / 20 = 24000 now and 400000 / 16 = 25000 before. Change
  // one and the other has to follow.
  r.average_over_fee = {24000, 25000};
  r.follow_up = {15, 12, 3, 0.80, 0.834};
  r.surgery_minutes = {1500, 1400, 0.07};
  r.average_duration = {75, 70};
  // The counts add up to the 20 entries, 9 + 6 + 5, as the laboratories do with 8 + 6 + 2 + 4. The
  // page tests rely on it for their percentages.
  r.surgery_types = {category("s1", "Arthroscopie du genou", 9), category("s2", "Prothèse totale de hanche", 6),
                     {api::CategoryKind::unspecified, std::nullopt, std::nullopt, 5}};
  r.pathologies = {category("p1", "Gonarthrose", 8), category("p2", "Coxarthrose", 7)};
  // The first label holds markup on purpose of the page test on labels, which expects it first in
  // the legend with 8 of 20, so 40 %.
  r.laboratories = {category("l1", "<b>x</b>", 8), category("l2", "Clinique du Parc", 6),
                    {api::CategoryKind::others, std::nullopt, std::nullopt, 2},
                    {api::CategoryKind::unspecified, std::nullopt, std::nullopt, 4}};
  r.tags = {category("t1", "Urgence", 3)};
  r.acts = {category("NFMC003", "NFMC003", 7), category("NEKA020", "NEKA020", 5)};
  r.durations = {{"s1", "Arthroscopie du genou", 45, 9}, {"s2", "Prothèse totale de hanche", 110, 6}};
  // The recorded outcomes make up the 20 entries and the null one counts 0, so a test can raise it
  // without changing the other shares.
  r.outcomes = {{api::PostOpOutcome::uneventful, 12}, {api::PostOpOutcome::complications, 8}, {std::nullopt, 0}};
  r.satisfaction = {{api::Satisfaction::veryDissatisfied, 1}, {api::Satisfaction::neutral, 3},
                    {api::Satisfaction::verySatisfied, 10}, {std::nullopt, 6}};
  r.fee_brackets = {{api::FeeBracket::zero, 4}, {api::FeeBracket::under50, 6}, {api::FeeBracket::from100To200, 10}};
  // Just the flag changes: the amounts below stay filled when there is no profile. A page that
  // hides them must therefore go by the flag, not by empty values.
  r.finance.profile_missing = !priced;
  r.finance.fees = {1200000, 1000000, 0.2};
  r.finance.ccam = {720000, 600000, 0.2};
  r.finance.net_fees = {1100000, 900000, 0.22};
  r.finance.received = {800000, 700000, 0.14};
  // Fees less what was received: 1200000 − 800000 = 400000, with nothing to compare it to.
  r.finance.outstanding = {400000, std::nullopt, std::nullopt};
  r.finance.to_collect = 4;
  r.finance.unpriced = 1;
  // Unpaid and partial make the 4 to collect, and with the 16 paid the 20 entries.
  r.finance.payments = {{api::PaymentStatus::unpaid, 3}, {api::PaymentStatus::partial, 1}, {api::PaymentStatus::paid, 16}};
  r.patients.average_age = {54, 51};
  r.patients.sexes = {{api::Sex::male, 9}, {api::Sex::female, 10}, {std::nullopt, 1}};
  r.patients.age_bands = {{api::AgeBand::from18To39, 4}, {api::AgeBand::from40To59, 9}, {std::nullopt, 7}};
  r.quality.complications = {20, 8, 0.4, 0.3};
  r.quality.estimates = {10, 9, 0.9, 0.95};
  r.quality.flagged = {3, 2, 0.5};
  r.quality.alerts = {{api::ComplianceRule{}, api::ComplianceSeverity::danger, 2}};
  r.quality.reasons = {{std::nullopt, 3}};
  r.quality.beneficiaries = {{api::Beneficiary{}, 18}};
  // Six buckets, January to June 2025, the same months as the report's range.
  r.series = points(6, 2, true);
  return r;
}

}  // namespace client::procedure_log::analytics_testing
