/*
 * Runs the report builder over small registers held in memory and compares the figures with values
 * worked out by hand. Each test starts from the shared small register, often drops its entries to
 * add its own, and passes the register to a helper that returns either the whole report or the ids
 * that a set of filters keeps. Both helpers price entries with the real rules; a scripted
 * settlement source replaces them where a finding would need much setup. Amounts are in cents. The
 * last test draws random registers and checks totals against each other.
 */
#include "modules/procedure_log/application/analytics/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>

#include "modules/procedure_log/application/billing/pricing.h"
#include "modules/procedure_log/application/testing/register_fixture.h"

namespace procedure_log::application::analytics {
namespace {

using domain::catalog::CatalogKind;
using domain::compliance::Finding;
using domain::compliance::RuleId;
using domain::compliance::Severity;
using domain::values::PostOpOutcome;
using testing::RegisterFixture;
using namespace testing::register_fixture;

// Both ends belong to the period: 7 to 22 April counts as 16 days when a previous period is
// derived from it.
DateRange range(std::string_view first, std::string_view last) { return {date(first), date(last)}; }

// Builds the report over the fixture with the real fee calculator.
AnalyticsReport report_of(const RegisterFixture& r, AnalyticsRequest request,
                          calendar::CalendarDate today = date("2024-12-31")) {
  // The same index goes to the pricing and to the report, so both work from one view of the
  // register.
  const auto index = r.index();
  const billing::Pricing pricing(index, *r.reference, r.profile);
  const PricingContext context{pricing, r.schedule, r.profile.has_value()};
  return report::build_report(r.entries, index, request, today, context);
}

// Selects over 2020 to 2024, wide enough for the surgeries that the filter test moves to 2022, and
// names each kept entry by the last byte of its id, which holds the small number it was created
// with.
std::vector<std::uint8_t> ids_of(const RegisterFixture& r, const std::vector<CrossFilter>& filters) {
  const auto index = r.index();
  const billing::Pricing pricing(index, *r.reference, r.profile);
  const PricingContext context{pricing, r.schedule, true};
  std::vector<std::uint8_t> out;
  for (const auto& v : Valuation::select(context, r.entries, date("2020-01-01"), date("2024-12-31"), filters)) {
    out.push_back(v.entry->id.bytes()[15]);
  }
  // Sorted so that the expected lists do not depend on the order in which the selection returns
  // the entries.
  std::sort(out.begin(), out.end());
  return out;
}

// Settlements told in advance, for findings the fee rules would need a long setup for.
class ScriptedSettlements final : public settlement::Settlements {
 public:
  // An entry whose id is not a key here settles without any finding.
  std::map<uuid::Uuid, std::vector<Finding>> findings;
  domain::payment::Settled of(const domain::entry::ProcedureEntry& entry) const override {
    domain::payment::Settled out;
    // The payment still comes from the entry's own content; only the findings are scripted.
    out.payment = entry.content.payment_summary(std::nullopt);
    if (const auto at = findings.find(entry.id); at != findings.end()) out.findings = at->second;
    return out;
  }
};

TEST(AnalyticsSelection, CrossFiltersKeepWhatMeetsThemAll) {
  auto r = testing::small_register();
  r.items.push_back(item(54, CatalogKind::pathology, "Hernie"));
  // Entry 1 holds both pathologies and entry 2 only one, so the case with two filters on the same
  // dimension tells "all of them" (entry 1) from "one of them" (entries 1 and 2).
  r.find(1)->content.clinical.pathology_ids = {id(kPathology), id(54)};
  r.find(2)->content.clinical.pathology_ids = {id(kPathology)};
  // Born on 29 February: 18 only from 1 March in a common year. Born after the surgery:
  // no age band.
  r.find(2)->content.surgery_date = date("2022-02-28");
  r.find(4)->content.surgery_date = date("2022-03-01");
  // One birth date, seen from both sides of the birthday: on 28 February 2022 entry 2 is still 17,
  // on 1 March entry 4 is 18.
  for (std::uint8_t n : {2, 4}) r.find(n)->content.patient_birth_date = date("2004-02-29");
  r.find(8)->content.patient_birth_date = date("2024-05-01");
  // The selection covers surgeries from 2020 to 2024, so this birth date gives 20 to 24 years and
  // the one of entries 5 and 6 gives 30 to 34. All three stay between 18 and 39 whatever their
  // exact surgery date.
  r.find(1)->content.patient_birth_date = date("2000-01-01");
  for (std::uint8_t n : {5, 6}) r.find(n)->content.patient_birth_date = date("1990-01-01");

  struct Case {
    const char* name;
    std::vector<CrossFilter> filters;
    std::vector<std::uint8_t> expected;
  };
  // An absent pathology, over-fee or age band can be asked for like any value: an over-fee
  // recorded as 0 (entry 5) is not the same as none recorded (2, 4 and 8). Unpaid and partial
  // together keep nothing, as an entry has one payment status, while a payment filter without a
  // value drops nothing.
  const Case cases[] = {
      {"no filter", {}, {1, 2, 3, 4, 5, 6, 8}},
      {"two pathologies",
       {CrossFilter::item(FilterDimension::pathology, id(kPathology)), CrossFilter::item(FilterDimension::pathology, id(54))},
       {1}},
      {"no pathology", {CrossFilter::item(FilterDimension::pathology, std::nullopt)}, {3, 4, 5, 6, 8}},
      {"act", {CrossFilter::item(FilterDimension::act, id(kKnee))}, {2, 6}},
      {"over-fee 0", {CrossFilter::fee_bracket(FeeBracket::zero)}, {5}},
      {"50 to 100", {CrossFilter::fee_bracket(FeeBracket::from_50_to_100)}, {1, 3}},
      {"no over-fee", {CrossFilter::fee_bracket(FeeBracket::not_recorded)}, {2, 4, 8}},
      {"under 18", {CrossFilter::age_band(AgeBand::under_18)}, {2}},
      {"18 to 39", {CrossFilter::age_band(AgeBand::from_18_to_39)}, {1, 4, 5, 6}},
      {"no age band", {CrossFilter::age_band(std::nullopt)}, {3, 8}},
      {"unpaid and partial", {CrossFilter::payment(PaymentStatus::unpaid), CrossFilter::payment(PaymentStatus::partial)}, {}},
      {"paid", {CrossFilter::payment(PaymentStatus::paid)}, {5, 6}},
      {"payment without value", {CrossFilter::payment(std::nullopt)}, {1, 2, 3, 4, 5, 6, 8}},
      {"no satisfaction", {CrossFilter::satisfaction(std::nullopt), CrossFilter::sex(std::nullopt)}, {1, 2, 3, 4, 5, 6, 8}},
      {"complications", {CrossFilter::outcome(PostOpOutcome::complications)}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids_of(r, c.filters), c.expected) << c.name;
}

TEST(AnalyticsSelection, ThePaymentFilterChangesEveryFigure) {
  const auto r = testing::small_register();
  // The request is built once and only its filters change between the two reports, so any
  // difference in the figures comes from the payment filter.
  AnalyticsRequest request{range("2024-01-01", "2024-12-31"), Comparison::none, {}, false};
  const auto all = report_of(r, request);
  request.filters = {CrossFilter::payment(PaymentStatus::paid)};
  const auto paid = report_of(r, request);
  EXPECT_EQ(all.procedures.value, 7);
  EXPECT_EQ(paid.procedures.value, 2);
  // Entry 5 has an over-fee of 0, so the whole amount comes from entry 6.
  EXPECT_EQ(paid.over_fee_total.value, 15'000);
  EXPECT_EQ(paid.finance.received.value, 26'000 + 65'000);
  EXPECT_EQ(paid.finance.ccam.value, kCholecystectomyPrice * 2 + kKneePrice);
  // The `empty()` test only guards the index; the size check after it requires exactly one share,
  // the unspecified one, since neither paid entry has a pathology.
  EXPECT_TRUE(paid.pathologies.empty() || paid.pathologies[0].kind == CategoryKind::unspecified);
  EXPECT_EQ(paid.pathologies.size(), 1u);
  EXPECT_EQ(paid.fee_brackets[0].count, 1);  // entry 5, over-fee 0
  std::int64_t series = 0;
  for (const auto& p : paid.series) series += p.procedures;
  EXPECT_EQ(series, 2);
}

TEST(AnalyticsReport, AveragesFollowUpAndMoney) {
  RegisterFixture r = testing::small_register();
  // Only the entries go: the reference and the profile of the small register stay and price what
  // is added below.
  r.entries.clear();
  auto& a = r.add(1, "2024-05-01", "A");
  bill(a, {kCholecystectomy}, 100);
  a.content.clinical.duration = domain::values::SurgeryDuration::from_minutes(30).value();
  // The first entry is finished before the next `add`, so the test does not rely on `add` leaving
  // earlier entries in place.
  auto& b = r.add(2, "2024-05-02", "B");
  bill(b, {}, 101);
  b.content.clinical.duration = domain::values::SurgeryDuration::from_minutes(31).value();
  b.content.follow_up.follow_up_notes = "revu";
  r.add(3, "2024-05-03", "C");

  // 2 May is 60 days before 1 July, 3 May 59.
  const auto out = report_of(r, {range("2024-05-01", "2024-05-31"), Comparison::none, {}, false}, date("2024-07-01"));
  EXPECT_EQ(out.procedures, (Kpi{3, std::nullopt}));
  // Entry 3 has neither figure and does not enter the divisor. The over-fee average drops its half
  // cent, 201 / 2 = 100.5 giving 100, while the duration average rounds it up, 61 / 2 = 30.5
  // giving 31.
  EXPECT_EQ(out.average_over_fee, (AverageKpi{100, std::nullopt}));
  EXPECT_EQ(out.average_duration, (AverageKpi{31, std::nullopt}));
  EXPECT_EQ(out.duration_total.value, 61);
  // Entries 1 and 2 have reached 60 days, so two follow-ups are due. Only entry 2 has notes, so
  // one is done.
  EXPECT_EQ(out.follow_up, (FollowUpKpi{2, 1, std::nullopt}));
  EXPECT_EQ(out.granularity, Granularity::week);
  // 260 € at 10 % clinic fee; the over-fees add to the fees, not to the CCAM.
  EXPECT_EQ(out.finance.ccam.value, kCholecystectomyPrice);
  EXPECT_EQ(out.finance.revenue.value, kCholecystectomyPrice + 201);
  // The clinic's part is taken on the tariff alone, 10 % of 26,000. Taken on the over-fees as well
  // it would be about 2,620.
  EXPECT_EQ(out.finance.net.value, kCholecystectomyPrice + 201 - 2'600);
  // Nothing has been received, so the whole revenue is outstanding. Entry 3 bills nothing and is
  // not counted among the two.
  EXPECT_EQ(out.finance.outstanding.value, kCholecystectomyPrice + 100 + 101);
  EXPECT_EQ(out.finance.outstanding_count, 2);
  EXPECT_TRUE(out.finance.profile_set);

  // Without a comparison, every comparison figure is absent.
  EXPECT_FALSE(out.comparison_range);
  for (const auto* kpi : {&out.procedures, &out.over_fee_total, &out.duration_total, &out.finance.revenue,
                          &out.finance.ccam, &out.finance.net, &out.finance.received, &out.finance.outstanding,
                          &out.quality.alerts}) {
    EXPECT_FALSE(kpi->comparison);
  }
  EXPECT_FALSE(out.patients.average_age.comparison);
  EXPECT_FALSE(out.quality.complications.comparison_rate);
  EXPECT_FALSE(out.quality.estimates.comparison_rate);
  for (const auto& p : out.series) EXPECT_FALSE(p.comparison_procedures || p.comparison_over_fee || p.comparison_ccam);
}

TEST(AnalyticsReport, ComparisonFiguresAndAShorterComparisonSeries) {
  RegisterFixture r = testing::small_register();
  r.entries.clear();
  // Sunday 7 to Monday 22 April: four weeks; the previous 16 days (22 March to 6 April)
  // cover three.
  auto& now = r.add(1, "2024-04-22", "A");
  bill(now, {}, 300);
  auto& before = r.add(2, "2024-03-22", "B");
  bill(before, {}, 500);
  before.content.follow_up.post_op_outcome = PostOpOutcome::complications;
  const auto out =
      report_of(r, {range("2024-04-07", "2024-04-22"), Comparison::previous_period, {}, false}, date("2024-12-01"));
  ASSERT_TRUE(out.comparison_range);
  EXPECT_EQ(*out.comparison_range, range("2024-03-22", "2024-04-06"));
  EXPECT_EQ(out.procedures, (Kpi{1, 1}));
  EXPECT_EQ(out.over_fee_total, (Kpi{300, 500}));
  // Neither period has a recorded duration, so both averages are absent rather than 0.
  EXPECT_EQ(out.average_duration, (AverageKpi{}));
  // The current entry is due and has no follow-up, 0 of 1. The earlier one has an outcome, which
  // counts as a follow-up, so its rate is 1 of 1.
  EXPECT_EQ(out.follow_up, (FollowUpKpi{1, 0, 1.0}));
  // The rate is taken over entries with a recorded outcome: none now, one in the previous period,
  // and that one has complications.
  EXPECT_EQ(out.quality.complications, (RateKpi{0, 0, 1.0}));
  ASSERT_EQ(out.series.size(), 4u);
  // Weeks are paired by position, not by date: the week holding 22 March is the first of the
  // previous period and stands beside the first current week.
  EXPECT_EQ(out.series[0].comparison_procedures, 1);
  EXPECT_EQ(out.series[0].comparison_over_fee, 500);
  EXPECT_EQ(out.series[3].procedures, 1);
  // The fourth week has no counterpart among the three earlier ones; its comparison figures are 0,
  // not absent.
  EXPECT_EQ(out.series[3].comparison_procedures, 0);
  EXPECT_EQ(out.series[3].comparison_ccam, 0);
}

TEST(AnalyticsReport, CategoryListsAreCutAndOrdered) {
  RegisterFixture r = testing::small_register();
  r.entries.clear();
  r.items.clear();
  // Pathologies 60 to 69 held by 10 down to 1 entries; 70 is a deleted item held by 1.
  // Laboratories 80 to 86 held once each.
  std::uint8_t n = 1;
  // Pathology 60 + p goes to 10 - p entries, which makes 55 entries numbered 1 to 55. The three
  // added after the loops are 56, 57 and 58.
  for (std::uint8_t p = 0; p < 10; ++p) {
    r.items.push_back(item(60 + p, CatalogKind::pathology, "Pathologie " + std::string(1, char('A' + p))));
    for (std::uint8_t k = 0; k < 10 - p; ++k) {
      auto& e = r.add(n++, "2024-05-01", "P");
      e.content.clinical.pathology_ids = {id(60 + p)};
    }
  }
  for (std::uint8_t l = 0; l < 7; ++l) {
    // Labels run against the ids, 80 being G and 86 being A, so an order by label cannot be
    // mistaken for an order by id.
    r.items.push_back(item(80 + l, CatalogKind::laboratory, "Labo " + std::string(1, char('G' - l))));
    r.entries[l].content.clinical.laboratory_id = id(80 + l);
  }
  r.add(n++, "2024-05-02", "Sans");
  // An entry with two pathologies counts in both. This one lifts J from 1 to 2 and, with the next
  // entry, gives the deleted item 2, so the shares add up to 59 for 58 entries.
  r.add(n++, "2024-05-02", "Supprimé").content.clinical.pathology_ids = {id(69), id(70)};
  r.add(n++, "2024-05-02", "Supprimé").content.clinical.pathology_ids = {id(70)};
  const AnalyticsRequest request{range("2024-05-01", "2024-05-31"), Comparison::none, {}, false};
  const auto dashboard = report_of(r, request);
  ASSERT_EQ(dashboard.pathologies.size(), 10u);
  EXPECT_EQ(dashboard.pathologies[0].label, "Pathologie A");
  EXPECT_EQ(dashboard.pathologies[0].count, 10);
  EXPECT_EQ(dashboard.pathologies[7].label, "Pathologie H");
  // Beyond the 8th: the deleted item, I and J, two each.
  EXPECT_EQ(dashboard.pathologies[8], (CategoryShare{CategoryKind::others, {}, {}, 6}));
  EXPECT_EQ(dashboard.pathologies[9], (CategoryShare{CategoryKind::unspecified, {}, {}, 1}));
  // Laboratories are cut after six, pathologies after eight: A to F are named, G alone makes up
  // the others, and one place remains for the entries without a laboratory.
  ASSERT_EQ(dashboard.laboratories.size(), 8u);
  // Equal counts sort by label: G, F, ... A; the last one goes to others.
  EXPECT_EQ(dashboard.laboratories[0].label, "Labo A");
  EXPECT_EQ(dashboard.laboratories[5].label, "Labo F");
  EXPECT_EQ(dashboard.laboratories[6].kind, CategoryKind::others);
  EXPECT_EQ(dashboard.laboratories[6].count, 1);

  auto all_request = request;
  // Asking for all values lifts the cut, so no share of kind `others` may appear.
  all_request.all_values = true;
  const auto all = report_of(r, all_request);
  ASSERT_EQ(all.pathologies.size(), 12u);  // ten, the deleted item, unspecified
  // The deleted item's empty label comes first among the counts of 2.
  EXPECT_EQ(all.pathologies[8], (CategoryShare{CategoryKind::value, id(70), "", 2}));
  EXPECT_EQ(all.pathologies[9].label, "Pathologie I");
  EXPECT_TRUE(std::none_of(all.pathologies.begin(), all.pathologies.end(),
                           [](const auto& s) { return s.kind == CategoryKind::others; }));
}

TEST(AnalyticsReport, TiesOfEmptyLabelsFollowTheIds) {
  RegisterFixture r = testing::small_register();
  r.entries.clear();
  // Without catalogue items no id has a label, so count and label tie for the three pathologies.
  // They are entered as 92, 91, 93 to show that the ids decide.
  r.items.clear();
  r.add(1, "2024-05-01", "A").content.clinical.pathology_ids = {id(92), id(91)};
  r.add(2, "2024-05-01", "B").content.clinical.pathology_ids = {id(93)};
  auto& typed = r.add(3, "2024-05-01", "C");
  typed.content.clinical.surgeries = {domain::entry::testing_support::surgery_of(95),
                                      domain::entry::testing_support::surgery_of(94)};
  typed.content.clinical.duration = domain::values::SurgeryDuration::from_minutes(90).value();
  const auto out = report_of(r, {range("2024-05-01", "2024-05-31"), Comparison::none, {}, false});
  // The three ids, then the unspecified share for entry 3, which has a surgery but no pathology.
  ASSERT_EQ(out.pathologies.size(), 4u);
  EXPECT_EQ(out.pathologies[0].id, id(91));
  EXPECT_EQ(out.pathologies[1].id, id(92));
  EXPECT_EQ(out.pathologies[2].id, id(93));
  // 90 minutes for each of the two types.
  ASSERT_EQ(out.durations.size(), 2u);
  EXPECT_EQ(out.durations[0], (DurationShare{id(94), "", 90, 1}));
  EXPECT_EQ(out.durations[1], (DurationShare{id(95), "", 90, 1}));
}

TEST(AnalyticsReport, AlertSharesAndEstimates) {
  RegisterFixture r = testing::small_register();
  r.entries.clear();
  for (std::uint8_t n = 1; n <= 4; ++n) r.add(n, "2024-05-01", "A");
  ScriptedSettlements scripted;
  // Two findings of the same rule on one entry count once, under the highest severity seen. The
  // info finding on the written estimate stands for an estimate already given, so it raises no
  // alert.
  scripted.findings[id(1)] = {{RuleId::over_fee_on_c2s, Severity::danger, {}},
                              {RuleId::over_fee_on_c2s, Severity::warning, {}},
                              {RuleId::written_estimate, Severity::info, {}}};
  scripted.findings[id(2)] = {{RuleId::particular_requirement, Severity::warning, {}},
                              {RuleId::over_fee_on_c2s, Severity::warning, {}}};
  scripted.findings[id(3)] = {{RuleId::particular_requirement, Severity::warning, {}},
                              {RuleId::over_fee_on_c2s, Severity::warning, {}},
                              {RuleId::written_estimate, Severity::warning, {}}};
  // An info finding alone makes neither an alert nor a share, so entry 4 is missing from both
  // figures below.
  scripted.findings[id(4)] = {{RuleId::over_fee_above_reference, Severity::info, {}}};
  const domain::redevance::RedevanceSchedule schedule;
  const auto out = report::build_report(r.entries, r.index(),
                                        {range("2024-05-01", "2024-05-31"), Comparison::none, {}, false},
                                        date("2024-06-01"), PricingContext{scripted, schedule, false});
  EXPECT_EQ(out.quality.alert_shares,
            (std::vector<AlertShare>{{RuleId::over_fee_on_c2s, Severity::danger, 3},
                                     {RuleId::particular_requirement, Severity::warning, 2},
                                     {RuleId::written_estimate, Severity::warning, 1}}));
  EXPECT_EQ(out.quality.alerts.value, 3);
  // Entries 1 and 3 need an estimate, whatever the severity of the finding; only entry 1, at info,
  // has it.
  EXPECT_EQ(out.quality.estimates, (RateKpi{2, 1, std::nullopt}));

  // The fee rules ask for a written estimate from 70 €.
  RegisterFixture priced = testing::small_register();
  priced.entries.clear();
  bill(priced.add(1, "2024-05-01", "A"), {kCholecystectomy}, 7'000);
  bill(priced.add(2, "2024-05-01", "B"), {kCholecystectomy}, 7'000);
  priced.find(2)->content.billing.estimate_given = true;
  // One cent under the threshold, so this entry is left out of the two that need an estimate.
  bill(priced.add(3, "2024-05-01", "C"), {kCholecystectomy}, 6'999);
  const auto estimates = report_of(priced, {range("2024-05-01", "2024-05-31"), Comparison::none, {}, false});
  EXPECT_EQ(estimates.quality.estimates, (RateKpi{2, 1, std::nullopt}));
  EXPECT_TRUE(std::any_of(estimates.quality.alert_shares.begin(), estimates.quality.alert_shares.end(),
                          [](const AlertShare& s) { return s.rule == RuleId::written_estimate && s.count == 1; }));
}

TEST(AnalyticsReport, MoneySumsSaturate) {
  RegisterFixture r = testing::small_register();
  r.entries.clear();
  // The price is 2^62, so two entries already reach 2^63, one more than the largest value. Three
  // are needed for the net: at a 10 % fee two would give about 1.8 × 2^62, which still fits, and
  // three give 2.7 × 2^62.
  r.reference->acts[0].price = std::numeric_limits<std::int64_t>::max() / 2 + 1;
  for (std::uint8_t n = 1; n <= 3; ++n) bill(r.add(n, "2024-05-01", "A"), {kCholecystectomy}, 100);
  const auto out = report_of(r, {range("2024-05-01", "2024-05-31"), Comparison::none, {}, false});
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(out.finance.ccam.value, kMax);
  EXPECT_EQ(out.finance.revenue.value, kMax);
  EXPECT_EQ(out.finance.net.value, kMax);
  EXPECT_EQ(out.finance.outstanding.value, kMax);
  EXPECT_EQ(out.series[0].ccam, kMax);
}

TEST(AnalyticsReport, EmptyPeriod) {
  const auto r = testing::small_register();
  const auto out = report_of(r, {range("2025-01-01", "2025-01-31"), Comparison::previous_year, {}, false});
  // The comparison was asked for, so its count is 0 and not absent. Averages and rates have
  // nothing to divide by and stay absent.
  EXPECT_EQ(out.procedures, (Kpi{0, 0}));
  EXPECT_EQ(out.average_over_fee, (AverageKpi{}));
  EXPECT_EQ(out.follow_up, (FollowUpKpi{0, 0, std::nullopt}));
  EXPECT_TRUE(out.pathologies.empty() && out.durations.empty());
  // Fixed lists keep each of their shares at a count of zero, including the one for no value,
  // whereas lists built from the entries come out empty.
  EXPECT_EQ(out.outcomes.size(), 3u);
  EXPECT_EQ(out.satisfaction.size(), 6u);
  EXPECT_EQ(out.patients.age_bands.size(), 6u);
  EXPECT_EQ(out.series.size(), 5u);  // weeks from Monday 30 December
  for (const auto& p : out.series) EXPECT_EQ(p.comparison_procedures, 0);
}

// Whatever the register, the series and every fixed list add up to the interventions.
TEST(AnalyticsReport, DistributionsAddUpOverRandomRegisters) {
  // The fixed seed gives the same registers on each run, so a failure can be repeated. `pick` uses
  // a plain remainder because the standard distributions may differ between libraries.
  std::mt19937 random(20240215);
  for (int round = 0; round < 20; ++round) {
    RegisterFixture r = testing::small_register();
    r.entries.clear();
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (std::uint8_t n = 1; n <= 60; ++n) {
      // Days run from 1 January 2024 to 3 February 2025, so entries fall before, inside and after
      // the period requested below.
      const auto day = date("2024-01-01").add_days(pick(400)).value();
      auto& e = r.add(n, day.to_string(), "X");
      auto& c = e.content;
      // About a third of the entries stay unbilled. Of the others, one in four has no over-fee and
      // the rest have 0, 6,000 or 12,000, so both "none" and "zero" occur.
      if (pick(3)) bill(e, {kCholecystectomy}, pick(4) ? std::optional<std::int64_t>(pick(3) * 6'000) : std::nullopt);
      if (pick(2)) c.clinical.pathology_ids = {id(static_cast<std::uint8_t>(60 + pick(12)))};
      if (pick(2)) c.patient_sex = pick(2) ? domain::values::Sex::male : domain::values::Sex::female;
      // 40,000 days reach into 2039, so some births fall after the surgery and must land in the
      // share without an age band.
      if (pick(2)) c.patient_birth_date = date("1930-01-01").add_days(pick(40'000)).value();
      if (pick(2)) c.follow_up.post_op_outcome = static_cast<PostOpOutcome>(pick(2));
      if (pick(2)) c.follow_up.satisfaction = static_cast<domain::values::Satisfaction>(pick(5));
      if (pick(2)) c.billing.over_fee_reason = static_cast<domain::fees::OverFeeReason>(pick(3));
      c.billing.beneficiary = static_cast<domain::fees::Beneficiary>(pick(3));
      if (pick(3) == 0) pay(e, 100, day.to_string(), 1 + pick(40'000));
      if (pick(5) == 0) e.deleted_at = at("2025-01-01T00:00:00Z");
    }
    const auto out = report_of(r, {range("2024-02-10", "2024-11-20"), Comparison::previous_period, {}, false});
    const auto total = out.procedures.value;
    // Works on each list whose shares have a `count`, whatever the share type. Pathologies are not
    // summed this way, as an entry may count in several of them.
    const auto sum = [](const auto& shares) {
      return std::accumulate(shares.begin(), shares.end(), std::int64_t{0},
                             [](std::int64_t s, const auto& x) { return s + x.count; });
    };
    std::int64_t series = 0;
    for (const auto& p : out.series) series += p.procedures;
    EXPECT_EQ(series, total);
    EXPECT_EQ(sum(out.outcomes), total);
    EXPECT_EQ(sum(out.satisfaction), total);
    EXPECT_EQ(sum(out.fee_brackets), total);
    EXPECT_EQ(sum(out.finance.payments), total);
    EXPECT_EQ(sum(out.patients.sexes), total);
    EXPECT_EQ(sum(out.patients.age_bands), total);
    EXPECT_EQ(sum(out.quality.beneficiaries), total);
    // Reasons are shared out only among entries with an over-fee above 0, so the expected total is
    // counted from the selected entries instead of taken from the report.
    std::int64_t with_over_fee = 0;
    for (const auto* e : report::select(r.entries, out.range.start, out.range.end)) {
      if (e->content.billing.over_fee && e->content.billing.over_fee->cents() > 0) ++with_over_fee;
    }
    EXPECT_EQ(sum(out.quality.reasons), with_over_fee);
  }
}

}  // namespace
}  // namespace procedure_log::application::analytics
