/*
 * Exercises the compliance service and the tracking computation on the fixture's data, which the
 * tests fill and make fail by hand. Entries, catalog items, profile and clock live in the fixture;
 * the helpers change them and then ask a newly built service for its answer. The cases cover how
 * the profile and engagement choose the report's mode, which entries fall in which window and how
 * they are classed, sums near the 64-bit limit, and obligations and repository failures. Amounts
 * are in cents and rates in basis points, so 5000 means 50 %.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "modules/procedure_log/application/billing/tests/fees_fixture.h"
#include "modules/procedure_log/application/compliance/compliance_service.h"

namespace procedure_log::application::compliance {
namespace {

using namespace procedure_log::testing;
using domain::engagement::EngagementRates;
using domain::engagement::OptamEngagement;
using domain::profile::PracticeOption;
using domain::profile::Sector;
using domain::profile::Specialty;

class ComplianceTest : public FeesTest {
 protected:
  // Builds a new service on the same fixture members at every call, so a test can change the
  // profile, the clock or a failure flag between two calls and the next call works with it.
  ComplianceService service() { return ComplianceService(entries_, catalogs_, profiles_, reference_, clock_); }

  void today_is(const calendar::CalendarDate& date) { clock_->set(calendar::UtcDateTime::midnight(date)); }

  // An entry of one act with the given over-fee (none: not recorded).
  void add_entry(const calendar::CalendarDate& date, std::optional<std::int64_t> over_fee,
                 std::string code = "HMFC004") {
    // The act is linked through the catalog: the item goes into the list and the entry refers to
    // it by id. A code the reference does not know, such as XXXX999 below, still gets its item and
    // ends up unpriced.
    auto item = codification(code);
    catalogs_->items.push_back(item);
    auto content = content_on(date);
    content.billing.acts = {billed(item.id)};
    if (over_fee) content.billing.over_fee = *domain::values::Money::from_cents(*over_fee);
    // The id seed is the list size plus one, narrowed to 8 bits, so entries added here count up
    // from 1. Seeds 50 and 51, used by hand below, stay clear of them while the list is short.
    entries_->entries.push_back(entry_of(static_cast<std::uint8_t>(entries_->entries.size() + 1), content));
  }

  TrackingReport track() {
    auto report = service().tracking();
    EXPECT_TRUE(report.has_value());
    // A failed call is recorded as a test failure and gives a report without windows, so check the
    // window count before indexing.
    return report ? *report : TrackingReport{};
  }
};

TEST_F(ComplianceTest, ModesOfTheReport) {
  today_is(day(2026, 5, 10));
  add_entry(day(2026, 3, 1), 13000);
  EXPECT_EQ(track(), TrackingReport::not_applicable());

  profiles_->set(profile_of(Specialty::surgery_obstetrics, Sector::sector_1));
  EXPECT_EQ(track(), TrackingReport::not_applicable());
  // Neither of the two calls above read the entries: the profile alone settles that tracking does
  // not apply.
  EXPECT_EQ(entries_->reads, 0);

  profiles_->set(profile_of(Specialty::surgery_obstetrics, Sector::sector_2));
  auto report = track();
  EXPECT_EQ(report.mode, TrackingMode::observed_only);
  ASSERT_EQ(report.windows.size(), 3u);
  EXPECT_EQ(report.reference_rate, 15000);
  for (const auto& window : report.windows) EXPECT_EQ(window.position, std::nullopt);
  // Priced at the opposable tariff: 260.00 €.
  EXPECT_EQ(report.windows[0].totals, (domain::compliance::Totals{26000, 13000, 0}));

  // The option alone is not enough for the engaged mode; the engagement must also have at least
  // one step.
  profiles_->set(profile_of(Specialty::surgery_obstetrics, Sector::sector_1, PracticeOption::optam));
  EXPECT_EQ(track().mode, TrackingMode::observed_only);

  // The step starts on 1 January 2026, with 4000 for the over-fee rate and 3000 for the opposable
  // rate.
  profiles_->engagement_value = *OptamEngagement::create({{day(2026, 1, 1), EngagementRates{4000, 3000}}});
  report = track();
  EXPECT_EQ(report.mode, TrackingMode::engaged);
  // In force at the end of the rolling window and the year, not at the end of last year.
  EXPECT_TRUE(report.windows[0].engaged);
  EXPECT_TRUE(report.windows[1].engaged);
  // This window ends on 31 December 2025, one day before the first step.
  EXPECT_FALSE(report.windows[2].engaged);
  ASSERT_TRUE(report.windows[1].position.has_value());
  // The observed rate is 13000 / 26000, or 5000 basis points, which is 1000 over the engagement.
  EXPECT_EQ(report.windows[1].position->over_fee_gap, 5000 - 4000);
  // Nothing was billed without over-fee, so the observed opposable rate is 0 and the whole 3000 is
  // missing.
  EXPECT_EQ(report.windows[1].position->opposable_gap, 3000);
  EXPECT_EQ(report.windows[1].position->level, domain::compliance::RespectLevel::termination);
  EXPECT_EQ(report.windows[2].position, std::nullopt);
}

TEST_F(ComplianceTest, EntriesAndWindows) {
  profiles_->set(profile_of(Specialty::surgery_obstetrics, Sector::sector_2));
  add_entry(day(2025, 12, 31), 0);                       // counted, opposable
  add_entry(day(2026, 2, 1), std::nullopt);              // no over-fee recorded
  // Exactly on the threshold: 39000 × 10000 equals 26000 × 15000, and equality counts as above the
  // reference.
  add_entry(day(2026, 2, 2), 39000);                     // at 150 %
  add_entry(day(2026, 2, 3), 1000, "XXXX999");           // unknown act
  add_entry(day(2024, 12, 31), 1000);                    // before every window
  // An over-fee without any act is also an entry to complete.
  auto no_act = content_on(day(2026, 2, 4));
  no_act.billing.over_fee = *domain::values::Money::from_cents(500);
  entries_->entries.push_back(entry_of(50, no_act));
  // A soft-deleted copy of the 39000 entry, under its own id. Were it tracked, the year would
  // count two entries and 78000 of over-fee.
  auto deleted = entries_->entries[2];
  deleted.id = nth_id(51);
  deleted.deleted_at = deleted.created_at;
  entries_->entries.push_back(deleted);

  struct Case {
    calendar::CalendarDate today;
  };
  // Two dates on either side of 1 December, because the rolling window starts on the first day of
  // a month and moves with the current month.
  for (const Case& c : {Case{day(2026, 11, 20)}, Case{day(2026, 12, 5)}}) {
    today_is(c.today);
    const auto report = track();
    ASSERT_EQ(report.windows.size(), 3u);
    const auto& rolling = report.windows[0];
    const auto& year = report.windows[1];
    const auto& previous = report.windows[2];
    EXPECT_EQ(previous.start, day(2025, 1, 1));
    EXPECT_EQ(previous.end, day(2025, 12, 31));
    EXPECT_EQ(year.start, day(2026, 1, 1));
    EXPECT_EQ(year.end, c.today);
    // 31 December counts in the rolling window unless today is in December.
    const bool december = c.today.month() == 12;
    EXPECT_EQ(rolling.start, december ? day(2026, 1, 1) : day(2025, 12, 1));
    EXPECT_EQ(rolling.counted, december ? 1u : 2u) << c.today;
    EXPECT_EQ(year.counted, 1u);
    EXPECT_EQ(previous.counted, 1u);
    EXPECT_EQ(previous.totals, (domain::compliance::Totals{26000, 0, 26000}));
    EXPECT_EQ(year.totals, (domain::compliance::Totals{26000, 39000, 0}));
    EXPECT_EQ(year.over_fee_entries, 1u);
    EXPECT_EQ(year.above_reference, 1u);
    // The entry without a recorded over-fee and the one without an act.
    EXPECT_EQ(year.to_complete, 2u);
    EXPECT_EQ(year.unpriced, 1u);
    EXPECT_EQ(previous.to_complete + previous.unpriced + previous.above_reference, 0u);
  }
}

TEST_F(ComplianceTest, WindowSumsClampInsteadOfWrapping) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  const auto today = day(2026, 6, 1);
  // The three bases add up to nearly three times the 64-bit maximum, and with no over-fee they are
  // all opposable as well, so both sums must clamp.
  std::vector<TrackedEntry> entries(3, TrackedEntry{TrackedStatus::counted, max - 5, 0, day(2026, 2, 1)});
  entries.push_back(TrackedEntry{TrackedStatus::counted, max, max, day(2026, 2, 2)});
  const auto engagement = *OptamEngagement::create({{day(2026, 1, 1), EngagementRates{2000, 2000}}});
  // Calls the computation directly, since amounts this large are easier to give as tracked entries
  // than to price.
  const auto report = tracking::report(PracticeOption::optam, engagement, entries, today);
  const auto& year = report.windows[1];
  EXPECT_EQ(year.totals, (domain::compliance::Totals{max, max, max}));
  // max × 15000 and max × 10000 compared without overflow: 100 % is below 150 %.
  EXPECT_EQ(year.above_reference, 0u);
  EXPECT_EQ(year.over_fee_entries, 1u);
  ASSERT_TRUE(year.position.has_value());
  // The rate comes from the clamped totals: max / max is 10000 basis points, against 2000 engaged.
  EXPECT_EQ(year.position->over_fee_gap, 10000 - 2000);
}

TEST_F(ComplianceTest, EngagementObligationsAndFailures) {
  today_is(day(2026, 6, 1));
  auto listed = service().obligations();
  ASSERT_TRUE(listed.has_value());
  // No profile has been set yet, which gives an empty list and not an error.
  EXPECT_EQ(*listed, ObligationList{});
  const auto outside = profile_of(Specialty::other, Sector::not_contracted);
  profiles_->set(outside);
  listed = service().obligations();
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->profile, outside);
  EXPECT_EQ(listed->obligations.size(), 6u);
  EXPECT_EQ(listed->obligations[4].since, day(2027, 1, 1));

  const auto engagement = *OptamEngagement::create({{day(2026, 1, 1), EngagementRates{4000, 3000}}});
  const auto saved = service().save_engagement(engagement);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, engagement);

  profiles_->fail_writes = true;
  EXPECT_FALSE(service().save_engagement({}).has_value());
  profiles_->fail_writes = false;
  // Tracking must apply to the profile here; otherwise the service would answer without reading
  // the entries and the failure would go unnoticed.
  profiles_->set(profile_of(Specialty::surgery_obstetrics, Sector::sector_2));
  entries_->fail = true;
  const auto failed = service().tracking();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), ProcedureLogError::Kind::Repository);
  // Every flag is cleared before the next one is set, so each failure is seen on its own.
  entries_->fail = false;
  catalogs_->fail = true;
  EXPECT_FALSE(service().tracking().has_value());
  catalogs_->fail = false;
  profiles_->fail_reads = true;
  EXPECT_FALSE(service().tracking().has_value());
  EXPECT_FALSE(service().obligations().has_value());
  EXPECT_FALSE(service().engagement().has_value());
}

}  // namespace
}  // namespace procedure_log::application::compliance
