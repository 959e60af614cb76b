// The activity report's PDF on the offscreen platform. Prints
//   veldrin-report pdf_ms=… pdf_800_ms=…
// the median time of `buildAnalyticsReport` (layout, pagination and writing) for a
// compared, priced year with full share lists and 40 series points, then for 800 points
// (1900 to 2100 in quarters).
#include <QtGui/qguiapplication.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "client_foundation/formatting/formats.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/export/analytics_report.h"

using namespace client;
using namespace client::procedure_log;

namespace {

// Builds analytics reports from fixed numbers and times their conversion to PDF bytes. `report`
// assembles the data with `kpi` and `shares`, `medianMs` repeats the conversion, and `main` prints
// both medians on one line. The two reports differ only in the number of series points, so the
// larger figure shows what 760 more points cost. A KPI carries its relative change, (1000 - 900) /
// 900 = 0.111 for the procedures, or no change at all when the previous value is zero, which would
// otherwise be a divisor.
api::Kpi kpi(std::int64_t value, std::int64_t previous) {
  return api::Kpi{value, previous, previous != 0 ? std::optional<double>((value - previous) / double(previous)) : std::nullopt};
}

// Ten values, then "others" and "unspecified", as the core's lists end.
std::vector<api::CategoryShare> shares(const std::string& stem) {
  std::vector<api::CategoryShare> out;
  // Counts fall by 7 from 100 to 37, so they stay positive and in descending order; an eleventh to
  // fifteenth value would still fit, a sixteenth would go below zero and wrap.
  for (int i = 0; i < 10; ++i)
    out.push_back({api::CategoryKind::value, stem + std::to_string(i), stem + " " + std::to_string(i),
                   static_cast<std::uint32_t>(100 - 7 * i)});
  out.push_back({api::CategoryKind::others, {}, {}, 40});
  out.push_back({api::CategoryKind::unspecified, {}, {}, 12});
  return out;
}

api::AnalyticsReport report(int points) {
  api::AnalyticsReport r;
  r.range = {{1900, 1, 1}, {2099, 12, 31}};
  // Both ranges span 200 years and the comparison ends the day before the main range starts.
  r.comparison_range = api::DateRange{{1700, 1, 1}, {1899, 12, 31}};
  r.granularity = api::Granularity::quarter;
  r.procedures = kpi(1000, 900);
  r.over_fees = kpi(12345600, 11000000);
  // Averages follow from the totals above, cut to whole numbers: 12,345,600 / 1,000 gives 12,345
  // and 11,000,000 / 900 gives 12,222.
  r.average_over_fee = {12345, 12222};
  r.follow_up = {800, 700, 100, 0.875, 0.8};
  r.surgery_minutes = kpi(60000, 55000);
  r.average_duration = {60, 61};
  r.surgery_types = shares("Intervention");
  r.pathologies = shares("Pathologie");
  r.laboratories = shares("Laboratoire");
  r.acts = shares("ACTE");
  for (int i = 0; i < 10; ++i) r.durations.push_back({"s" + std::to_string(i), "Intervention " + std::to_string(i), 45u + i, 90u - i});
  // The outcomes, satisfaction answers, fee brackets and payment states each add up to the 1,000
  // procedures; keep that when changing a count.
  r.outcomes = {{api::PostOpOutcome::uneventful, 700}, {api::PostOpOutcome::complications, 50}, {std::nullopt, 250}};
  r.satisfaction = {{api::Satisfaction::veryDissatisfied, 5}, {api::Satisfaction::dissatisfied, 10},
                    {api::Satisfaction::neutral, 50},        {api::Satisfaction::satisfied, 400},
                    {api::Satisfaction::verySatisfied, 300}, {std::nullopt, 235}};
  r.fee_brackets = {{api::FeeBracket::zero, 100},         {api::FeeBracket::under50, 200}, {api::FeeBracket::from50To100, 300},
                    {api::FeeBracket::from100To200, 200}, {api::FeeBracket::from200, 150}, {api::FeeBracket::notRecorded, 50}};
  r.finance.fees = kpi(50000000, 45000000);
  r.finance.ccam = kpi(30000000, 28000000);
  r.finance.net_fees = kpi(45000000, 40000000);
  r.finance.received = kpi(40000000, 39000000);
  // Outstanding is fees less received, in both periods: 50,000,000 - 40,000,000 and 45,000,000 -
  // 39,000,000.
  r.finance.outstanding = kpi(10000000, 6000000);
  r.finance.payments = {{api::PaymentStatus::unpaid, 100}, {api::PaymentStatus::partial, 50}, {api::PaymentStatus::paid, 850}};
  r.patients.average_age = {54, 53};
  r.quality.complications = {750, 50, 0.066, 0.07};
  for (auto rule : {api::ComplianceRule::overFeeOnC2S, api::ComplianceRule::writtenEstimate, api::ComplianceRule::outsideCarePathway})
    r.quality.alerts.push_back({rule, api::ComplianceSeverity::warning, 12});
  for (int i = 0; i < points; ++i) {
    api::SeriesPoint p;
    // Four points a year, starting in months 1, 4, 7 and 10: i = 5 is April 1901 and i = 799 is
    // October 2099. More than 800 points would leave the report's range.
    p.start = {1900 + i / 4, static_cast<std::uint32_t>(1 + 3 * (i % 4)), 1};
    p.procedures = 5 + i % 7;
    p.over_fees = 61728 + i;
    p.ccam = 150000 + i;
    p.comparison_procedures = 4;
    p.comparison_over_fees = 55000;
    p.comparison_ccam = 140000;
    r.series.push_back(p);
  }
  return r;
}

double medianMs(const ReportFonts& fonts, const api::AnalyticsReport& r, int runs) {
  std::vector<double> times;
  // Taken once, so the runs all lay out the same date and time.
  const QDateTime now = QDateTime::currentDateTime();
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto bytes = buildAnalyticsReport(fonts, AppFormats::of(), now, AppLocalizations::fr(), r);
    // The clock stops before the result is checked, and the bytes are freed after it, so neither
    // counts.
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!bytes || bytes->isEmpty()) {
      std::fprintf(stderr, "the report failed\n");
      std::exit(1);
    }
  }
  std::sort(times.begin(), times.end());
  // Needs at least one run. The odd counts used, 15 and 5, have a true middle at index 7 and 2.
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Qt chooses its platform plugin while the application object is constructed, so this must be
  // set first; the benchmark then needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  auto fonts = ReportFonts::load();
  if (!fonts) {
    std::fprintf(stderr, "no report fonts\n");
    return 1;
  }
  // Both medians are ready before anything is printed, so a failed build exits with 1 and leaves
  // no partial summary line.
  const double small = medianMs(*fonts, report(40), 15);
  const double large = medianMs(*fonts, report(800), 5);
  std::printf("veldrin-report pdf_ms=%.1f pdf_800_ms=%.1f\n", small, large);
  return 0;
}
