// The areas compliance and attention: the engagement's and the tracking's conversions in
// process, then both areas through the call path, one App per child process.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/session.h"
#include "child_check.h"
#include "frame_fixture.h"
#include "interop/compliance/compliance.h"

namespace {

using api::CoreErrorCode;
namespace pl = ::procedure_log;
namespace compliance = pl::application::compliance;

// The default rates are both within 0 to 10,000, so a step built from a date alone can only be
// refused for its date, and the date and rate cases below stay apart.
api::EngagementStep rules_step(std::int32_t year, std::uint32_t month, std::uint32_t day, std::uint16_t over = 3000,
                               std::uint16_t opposable = 5000) {
  return api::EngagementStep{{year, month, day}, over, opposable};
}

// `n` steps on the first of consecutive months from January 2020.
std::vector<api::EngagementStep> monthly_steps(int n) {
  std::vector<api::EngagementStep> out;
  // Integer division carries the year: i = 11 gives December 2020, i = 12 January 2021 and i = 24
  // January 2022. The dates never repeat, so a list of 25 is refused for its length and not for a
  // duplicate.
  for (int i = 0; i < n; ++i)
    out.push_back(rules_step(2020 + i / 12, static_cast<std::uint32_t>(i % 12 + 1), 1));
  return out;
}

// Table of refusals and acceptances first, then a round trip through engagement_from and
// engagement_to. Several cases break two rules at once, to pin down which error is reported.
TEST(EngagementConversion, ChecksEachStepThenTheWhole) {
  struct Case {
    const char* name;
    std::vector<api::EngagementStep> steps;
    // Empty means the conversion must succeed; otherwise this is the exact error expected.
    std::optional<CoreErrorCode> code;
  };
  // Takes the list by value, so the extra step goes onto a copy and lands last, behind the steps
  // that the conversion reads first.
  auto with = [](std::vector<api::EngagementStep> steps, api::EngagementStep extra) {
    steps.push_back(extra);
    return steps;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"24 steps", monthly_steps(24), {}},
      {"25 steps", monthly_steps(25), CoreErrorCode::invalidInput},
      // Only the first 25 are read: a bad day after them does not decide.
      {"30 steps, the 27th not a day", with(monthly_steps(26), rules_step(2024, 2, 30)), CoreErrorCode::invalidInput},
      {"a repeated date", {rules_step(2024, 1, 1), rules_step(2024, 1, 1, 0, 0)}, CoreErrorCode::invalidInput},
      {"30 February", {rules_step(2024, 2, 30)}, CoreErrorCode::invalidDate},
      {"month 13", {rules_step(2024, 13, 1)}, CoreErrorCode::invalidDate},
      {"year 1899", {rules_step(1899, 12, 31)}, CoreErrorCode::invalidDate},
      {"over-fee rate 10,001", {rules_step(2024, 1, 1, 10001, 0)}, CoreErrorCode::invalidInput},
      {"opposable rate 10,001", {rules_step(2024, 1, 1, 0, 10001)}, CoreErrorCode::invalidInput},
      {"rates 0 and 10,000", {rules_step(2024, 1, 1, 0, 10000), rules_step(2025, 1, 1, 10000, 0)}, {}},
      // The first failing step decides.
      {"bad day before bad rate", {rules_step(2024, 2, 30), rules_step(2024, 1, 1, 10001)}, CoreErrorCode::invalidDate},
  };
  for (const auto& c : cases) {
    auto made = interop::compliance::engagement_from(c.steps);
    if (!c.code) {
      EXPECT_TRUE(made) << c.name;
      continue;
    }
    // An ASSERT rather than an EXPECT: it leaves the test here if the conversion succeeded, since
    // the next line reads an error that would not exist.
    ASSERT_FALSE(made) << c.name;
    EXPECT_EQ(made.error(), interop::bare(*c.code)) << c.name;
  }

  // Steps come back by date, whatever order they were given in.
  auto made = interop::compliance::engagement_from(
      {rules_step(2025, 6, 1, 2000, 6000), rules_step(2023, 1, 1, 4000, 4000), rules_step(2024, 2, 29, 0, 10000)});
  ASSERT_TRUE(made);
  const auto state = interop::compliance::engagement_to(*made);
  EXPECT_EQ(state.max_steps, 24u);
  // Each pair of rates must travel with its own date when the steps are sorted, hence three
  // different pairs. 29 February 2024 is a real day and is kept, unlike the 30 February refused
  // above.
  EXPECT_EQ(state.steps, (std::vector<api::EngagementStep>{rules_step(2023, 1, 1, 4000, 4000),
                                                           rules_step(2024, 2, 29, 0, 10000),
                                                           rules_step(2025, 6, 1, 2000, 6000)}));
}

// Builds the report by hand instead of computing it from entries, so only the conversion is
// tested: one window with a base to divide by, one without.
TEST(TrackingConversion, RatesHalfUpAndPositionOnlyWithABase) {
  // Dereferences the result unchecked, so it must be given real calendar days only.
  const auto day = [](int y, unsigned m, unsigned d) { return *calendar::CalendarDate::from_ymd(y, m, d); };
  compliance::TrackingReport report;
  report.mode = compliance::TrackingMode::engaged;
  compliance::TrackingWindow counted;
  counted.kind = compliance::TrackingWindowKind::year_to_date;
  counted.start = day(2026, 1, 1);
  counted.end = day(2026, 12, 16);
  // 1 cent of over-fee on 20,000 is half a basis point: up to 1; 0.4999 rounds down.
  counted.totals = {20000, 1, 9999};
  counted.counted = 3;
  counted.over_fee_entries = 1;
  counted.above_reference = 1;
  counted.to_complete = 2;
  counted.unpriced = 4;
  counted.engaged = true;
  counted.rates = {100, 6000};
  // These gaps are carried over as given, not worked out again. The opposable rate is rounded to
  // 5000, and 6000 - 5000 would give 1000, yet 1001 is expected below.
  counted.position = pl::domain::compliance::RespectPosition{-99, 1001, 199, pl::domain::compliance::RespectLevel::termination};
  compliance::TrackingWindow empty;
  empty.kind = compliance::TrackingWindowKind::previous_year;
  empty.start = day(2025, 1, 1);
  empty.end = day(2025, 12, 31);
  // The one non-zero figure of this window: entries still to complete are reported even when none
  // is counted, while both rates stay empty because there is no total to divide by.
  empty.to_complete = 7;
  report.windows = {counted, empty};

  const auto out = interop::compliance::tracking_to(report);
  EXPECT_EQ(out.above_reference_basis_points, 15000);
  EXPECT_EQ(out.mode, api::TrackingMode::engaged);
  // Stops the test before the indexing below if a window is missing.
  ASSERT_EQ(out.windows.size(), 2u);
  const auto& w = out.windows[0];
  EXPECT_EQ(w.kind, api::TrackingWindowKind::yearToDate);
  EXPECT_EQ(w.start, (api::CalendarDate{2026, 1, 1}));
  EXPECT_EQ(w.end, (api::CalendarDate{2026, 12, 16}));
  // The last two figures are the rounded rates in basis points: 1 × 10,000 / 20,000 = 0.5 becomes
  // 1, and 9,999 × 10,000 / 20,000 = 4,999.5 becomes 5,000.
  EXPECT_EQ(w.indicators, (api::TrackingIndicators{3, 1, 1, 2, 4, 20000, 1, 9999, 1, 5000}));
  // The engaged rates, 100 and 6000, come from the window itself and are placed in front of the
  // position's own figures; the level also moves ahead of the 199.
  EXPECT_EQ(w.position, (api::TrackingPosition{100, 6000, -99, 1001, api::RespectLevel::termination, 199}));
  // No counted entry: no rates and no position.
  EXPECT_EQ(out.windows[1].indicators, (api::TrackingIndicators{0, 0, 0, 7, 0, 0, 0, 0, {}, {}}));
  EXPECT_FALSE(out.windows[1].position);

  // The report still holds its two windows here: the mode alone makes the conversion leave them
  // out.
  report.mode = compliance::TrackingMode::not_applicable;
  EXPECT_TRUE(interop::compliance::tracking_to(report).windows.empty());
}

// Compares the whole error with the one `bare` builds from the code, not just the code. `!r` comes
// first because a successful result has no error to read.
template <class T>
bool rules_fails(const result::Result<T, api::CoreError>& r, CoreErrorCode code) {
  return !r && r.error() == interop::bare(code);
}

// The helpers send each request through `invoke` with its function number and argument struct. The
// two scenarios are members so that they can use them, and each runs inside EXPECT_EXIT, which
// keeps its App out of the other's process.
class RulesApi : public frame_testing::FrameTest {
 protected:
  // In this style the child runs the test program afresh up to the death test instead of
  // continuing from a bare fork, so threads of the parent cannot disturb it. It must be set before
  // EXPECT_EXIT is reached.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void engagement_and_obligations();
  void attention();

  // Checks the call itself and gives back the plain state, unlike the helpers below, whose callers
  // also need to see refusals.
  api::EngagementState engagement() {
    auto state = invoke<api::EngagementState>(api::Fn::optam_engagement, api::optam_engagement_args{});
    CHILD_CHECK(state);
    return *state;
  }
  auto update(std::vector<api::EngagementStep> steps) {
    return invoke<api::EngagementState>(api::Fn::update_optam_engagement,
                                        api::update_optam_engagement_args{std::move(steps)});
  }
  auto listing(api::AttentionFilter filter) {
    return invoke<api::AttentionListing>(api::Fn::list_attention, api::list_attention_args{filter});
  }
  // Two layers to check: the outer result says whether the call was accepted, the inner optional
  // whether such a procedure exists.
  auto row_of(std::string id) {
    return invoke<std::optional<api::AttentionRow>>(api::Fn::procedure_attention,
                                                    api::procedure_attention_args{std::move(id)});
  }
  // Reads the delay when called without a value and writes it otherwise. Both calls answer with
  // the same state type, which the deduced return type requires.
  auto delay(std::optional<std::uint16_t> days = {}) {
    if (!days) return invoke<api::PaymentDelayState>(api::Fn::attention_payment_delay, api::attention_payment_delay_args{});
    return invoke<api::PaymentDelayState>(api::Fn::update_attention_payment_delay,
                                          api::update_attention_payment_delay_args{*days});
  }
  // Writes straight to the session's repository, not through the call path, so it needs an open
  // session: call it only after create_vault.
  void save_profile(pl::domain::profile::Sector sector, pl::domain::profile::PracticeOption option) {
    auto session = frame_.app()->session();
    CHILD_CHECK(session);
    auto profile = pl::domain::profile::BillingProfile::create(pl::domain::profile::Specialty::surgery_obstetrics,
                                                               sector, option);
    CHILD_CHECK(profile && (*session)->procedure_log.repositories.profile->save(*profile));
  }
};

TEST_F(RulesApi, EngagementObligationsAndTracking) {
  // Passes only if the scenario leaves the process itself with code 0; simply returning would fail
  // it. The empty pattern accepts whatever the child printed.
  EXPECT_EXIT(engagement_and_obligations(), ::testing::ExitedWithCode(0), "");
}
TEST_F(RulesApi, ToDoListAndPaymentDelay) { EXPECT_EXIT(attention(), ::testing::ExitedWithCode(0), ""); }

void RulesApi::engagement_and_obligations() {
  // The gates come before the arguments.
  CHILD_CHECK(rules_fails(update({rules_step(2024, 2, 30)}), CoreErrorCode::notInitialized));
  CHILD_CHECK((invoke<void>(api::Fn::init_core, api::init_core_args{{"unused", "linux", "Poste"}})));
  // The same 30 February is sent before init_core and while locked. It would be an invalidDate by
  // itself, as it is further down, so these two errors show that the date was not what decided.
  CHILD_CHECK(rules_fails(update({rules_step(2024, 2, 30)}), CoreErrorCode::locked));
  CHILD_CHECK(frame_.app()->create_vault("123456"));

  const auto none = engagement();
  CHILD_CHECK(none.steps.empty() && none.max_steps == 24);
  // Given with 2025 first; finding 2024 at index 0 shows that the ordering by date also holds
  // through the call path.
  auto stored = update({rules_step(2025, 1, 1, 2000, 6000), rules_step(2024, 1, 1, 2500, 5500)});
  CHILD_CHECK(stored && stored->steps.size() == 2 && stored->steps[0] == rules_step(2024, 1, 1, 2500, 5500));
  // A refused update leaves the stored engagement as it was.
  CHILD_CHECK(rules_fails(update(monthly_steps(25)), CoreErrorCode::invalidInput));
  // The valid step comes first, so a store made step by step would leave 2026 behind; the
  // comparison that follows would notice it.
  CHILD_CHECK(rules_fails(update({rules_step(2026, 1, 1), rules_step(2024, 2, 30)}), CoreErrorCode::invalidDate));
  CHILD_CHECK(engagement() == *stored);

  // Without a billing profile nothing applies and nothing is tracked.
  auto obligations = invoke<api::ObligationsState>(api::Fn::compliance_obligations, api::compliance_obligations_args{});
  CHILD_CHECK(obligations && !obligations->applicable && obligations->obligations.empty());
  auto tracking = invoke<api::TrackingReport>(api::Fn::compliance_tracking, api::compliance_tracking_args{});
  CHILD_CHECK(tracking && tracking->mode == api::TrackingMode::notApplicable && tracking->windows.empty() &&
              tracking->above_reference_basis_points == 15000);

  // Saved in the running session: the same two calls must now answer differently, without a new
  // init or unlock.
  save_profile(pl::domain::profile::Sector::sector_2, pl::domain::profile::PracticeOption::optam);
  obligations = invoke<api::ObligationsState>(api::Fn::compliance_obligations, api::compliance_obligations_args{});
  CHILD_CHECK(obligations && obligations->applicable && !obligations->obligations.empty());
  const auto& first = obligations->obligations[0];
  CHILD_CHECK(first.id == api::ComplianceObligationId::writtenEstimate && first.value == 7000 && !first.since);
  // Engaged with no entry: three windows, no rates, no position.
  tracking = invoke<api::TrackingReport>(api::Fn::compliance_tracking, api::compliance_tracking_args{});
  CHILD_CHECK(tracking && tracking->mode == api::TrackingMode::engaged && tracking->windows.size() == 3);
  CHILD_CHECK(tracking->windows[0].kind == api::TrackingWindowKind::rolling12Months &&
              tracking->windows[2].kind == api::TrackingWindowKind::previousYear);
  for (const auto& w : tracking->windows)
    CHILD_CHECK(w.indicators.counted == 0 && !w.indicators.over_fee_rate_basis_points &&
                !w.indicators.opposable_rate_basis_points && !w.position);
  // Ends the child at once with the code EXPECT_EXIT waits for, without running destructors or
  // exit handlers.
  std::_Exit(0);
}

void RulesApi::attention() {
  CHILD_CHECK(rules_fails(listing(api::AttentionFilter::all), CoreErrorCode::notInitialized));
  CHILD_CHECK((invoke<void>(api::Fn::init_core, api::init_core_args{{"unused", "linux", "Poste"}})));
  CHILD_CHECK(rules_fails(delay(), CoreErrorCode::locked));
  CHILD_CHECK(frame_.app()->create_vault("123456"));

  // An empty logbook.
  auto empty = listing(api::AttentionFilter::all);
  CHILD_CHECK(empty && empty->rows.empty() && empty->counts == api::AttentionCounts{} && !empty->has_billing_profile);

  save_profile(pl::domain::profile::Sector::sector_1, pl::domain::profile::PracticeOption::none);
  // An entry without acts, long past: acts are missing and the follow-up is due; one in
  // the future raises nothing.
  api::ProcedureInput in;
  in.surgery_date = {2024, 3, 12};
  in.patient_last_name = "Durand";
  auto saved = invoke<api::ProcedureRecord>(api::Fn::save_procedure,
                                            api::save_procedure_args{"0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a99", in});
  CHILD_CHECK(saved);
  // Only the date changes, and the second identifier differs from the first in its last digit, so
  // this is a separate entry.
  in.surgery_date = {2100, 1, 1};
  CHILD_CHECK((invoke<api::ProcedureRecord>(api::Fn::save_procedure,
                                            api::save_procedure_args{"0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a98", in})));

  auto all = listing(api::AttentionFilter::all);
  // Two entries are saved but one row is listed: an entry with nothing to raise is left out of the
  // listing.
  CHILD_CHECK(all && all->rows.size() == 1 && all->has_billing_profile);
  const auto& row = all->rows[0];
  CHILD_CHECK(row.procedure == *saved && row.ignored_items.empty() && row.open_items.size() == 2);
  CHILD_CHECK((row.open_items[0] ==
               api::AttentionItem{"acts_missing", api::AttentionKind::actsMissing, api::ComplianceSeverity::warning, {}, false}));
  CHILD_CHECK((row.open_items[1] ==
               api::AttentionItem{"follow_up", api::AttentionKind::followUp, api::ComplianceSeverity::info, {}, true}));
  // One procedure with two open items, one of them a follow-up, and nothing ignored. The severity
  // is the higher of the two items' warning and info.
  const api::AttentionCounts counts{1, 1, 0, 0, 1, 0, api::ComplianceSeverity::warning};
  CHILD_CHECK(all->counts == counts);
  auto badges = invoke<api::AttentionCounts>(api::Fn::attention_counts, api::attention_counts_args{});
  CHILD_CHECK(badges && *badges == counts);
  // A filter selects rows, never the counts.
  auto rules = listing(api::AttentionFilter::rules);
  CHILD_CHECK(rules && rules->rows.empty() && rules->counts == counts);

  // Braces and capitals are accepted in an identifier and lead to the entry saved in lower case.
  auto one = row_of("{0190A5B2-7C4E-7D3A-9F21-3B5C8E6D4A99}");
  CHILD_CHECK(one && *one && **one == row);
  // Asked for by its identifier, an entry with nothing to raise still gives a row, with both lists
  // empty.
  auto future = row_of("0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a98");
  CHILD_CHECK(future && *future && (*future)->open_items.empty() && (*future)->ignored_items.empty());
  // A well-formed identifier that matches nothing is a success without a row; a malformed one, as
  // below, is an error.
  auto unknown = row_of("0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a00");
  CHILD_CHECK(unknown && !*unknown);
  CHILD_CHECK(rules_fails(row_of("42"), CoreErrorCode::invalidInput));

  // Ignoring the follow-up moves it to the other list and to the ignored count.
  in.surgery_date = {2024, 3, 12};
  in.dismissed_attention = {"follow_up"};
  CHILD_CHECK((invoke<api::ProcedureRecord>(api::Fn::save_procedure, api::save_procedure_args{saved->id, in})));
  auto ignored = listing(api::AttentionFilter::ignored);
  // The filter picks rows that have an ignored item but does not trim them: the missing acts are
  // still listed as open.
  CHILD_CHECK(ignored && ignored->rows.size() == 1 && ignored->rows[0].open_items.size() == 1 &&
              ignored->rows[0].ignored_items.size() == 1 && ignored->rows[0].ignored_items[0].key == "follow_up");
  CHILD_CHECK((ignored->counts == api::AttentionCounts{1, 1, 0, 0, 0, 1, api::ComplianceSeverity::warning}));

  // The payment delay: 15 by default, at most 365; a refused value stores nothing.
  const api::PaymentDelayState default_delay{15, 365};
  CHILD_CHECK(delay().value() == default_delay);
  CHILD_CHECK((delay(365).value() == api::PaymentDelayState{365, 365}));
  CHILD_CHECK(rules_fails(delay(366), CoreErrorCode::invalidInput));
  CHILD_CHECK((delay().value() == api::PaymentDelayState{365, 365}));
  // `&&` runs the write before the read, so the second half confirms that 15 was stored and not
  // merely echoed.
  CHILD_CHECK(delay(15).value() == default_delay && delay().value() == default_delay);
  std::_Exit(0);
}

}  // namespace
