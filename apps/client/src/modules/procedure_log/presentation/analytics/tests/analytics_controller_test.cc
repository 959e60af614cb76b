// The dashboard's controller over the fake core, answered in the order each test chooses:
// the selection's operations and what each sends, the newest load alone applied, failures
// before and after a first report, the reload triggers, and a preset's dates applied only
// under its own chip.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "modules/procedure_log/presentation/analytics/analytics_controller.h"
#include "modules/procedure_log/presentation/analytics/tests/analytics_fixture.h"

namespace client::procedure_log {
namespace {

using api::Comparison;
using api::FilterDimension;
using api::Fn;
using api::TimeframePreset;
using analytics_testing::filter;
using analytics_testing::range;
using analytics_testing::reportOf;
using client::testing::deliver;
using client::testing::FakeCore;

// Everything runs over one fake core for the whole test. The controller is optional so that a test
// can dispose it and build another over the same services, and `remote` keeps the watch call after
// its answer so that later changes can be pushed through it.
struct ControllerFixture : ::testing::Test, logbook_testing::LogbookServices {
  std::optional<AnalyticsController> dashboard;
  std::optional<FakeCore::Pending<Fn::watch_remote_changes>> remote;

  // The remote watch is answered before the controller exists. Building the controller sends a
  // timeframe request, which is left waiting: a test has to answer or fail it before a first load
  // is sent.
  void SetUp() override {
    monitor.start();
    remote = core.take<Fn::watch_remote_changes>();
    remote->answer();
    deliver();
    dashboard.emplace(entries, profile);
  }
  // A test may have disposed the controller already, so dispose() has to bear a second call.
  void TearDown() override {
    if (dashboard) dashboard->dispose();
  }
  // The ASSERT returns from this helper alone. With no request waiting the test is marked failed
  // but goes on after the call.
  void resolve(const api::DateRange& dates) {
    auto call = core.take<Fn::resolve_timeframe>();
    ASSERT_TRUE(call);
    call->answer(dates);
    deliver();
  }
  // The oldest load's request, answered with a report of `procedures` entries.
  api::AnalyticsRequest answer(std::int64_t procedures) {
    auto call = core.take<Fn::analytics>();
    // With no load waiting this gives back a default request and records no failure, so the caller
    // notices it through the request or the report it checks next.
    if (!call) return {};
    // Copied before the answer goes out, so the caller can check what was asked once the report
    // has been applied.
    const api::AnalyticsRequest asked = call->args().input;
    call->answer(reportOf(procedures));
    deliver();
    return asked;
  }
  // Answers both steps of the start, the dates and then the load. It leaves a report of 5
  // procedures on screen and one load counted, the base for the counts of 2, 3 and 4 expected
  // further down.
  void open() {
    resolve(range(2025, 1, 1, 2025, 6, 30));
    answer(5);
  }
  // Keeps the order of the filters, since the order is part of what the cases check. A null id is
  // kept too: it is the filter on entries without a value.
  std::vector<std::optional<std::string>> ids() const {
    std::vector<std::optional<std::string>> out;
    for (const auto& f : dashboard->filters()) out.push_back(f.value_id);
    return out;
  }
};

TEST_F(ControllerFixture, OpensOnTheYearToDateComparedWithLastYearAndSpinsUntilTheFirstAnswer) {
  EXPECT_EQ(dashboard->preset(), TimeframePreset::yearToDate);
  EXPECT_EQ(dashboard->comparison(), Comparison::previousYear);
  EXPECT_TRUE(dashboard->loading());
  auto first = core.take<Fn::resolve_timeframe>();
  EXPECT_EQ(first->args().preset, TimeframePreset::yearToDate);
  first->answer(range(2025, 1, 1, 2025, 6, 30));
  deliver();
  // The dates are the first of two answers. They send the load but hold no report, so the spinner
  // goes on until the load is answered too.
  EXPECT_TRUE(dashboard->loading());
  const auto asked = answer(5);
  EXPECT_EQ(asked.range, range(2025, 1, 1, 2025, 6, 30));
  EXPECT_EQ(asked.comparison, Comparison::previousYear);
  EXPECT_FALSE(dashboard->loading());
  EXPECT_EQ(dashboard->report()->procedures.value, 5);
}

// Each row: what the user does after the first report, then the selection sent with the
// next load (none: no load).
struct SelectionCase {
  std::string name;
  // Runs on a controller fresh from open(), so a row that leaves the preset and comparison alone
  // expects year to date against the previous year.
  std::function<void(AnalyticsController&)> act;
  // Null when picked dates have taken the place of a preset.
  std::optional<TimeframePreset> preset;
  Comparison comparison;
  std::vector<std::optional<std::string>> filterIds;
  bool loads = true;
};

// Each row gets its own controller, does its action, then has the state compared with the row and
// the newest request compared with the state.
TEST_F(ControllerFixture, EachSelectionChangeSendsTheWholeSelectionOnce) {
  using C = AnalyticsController;
  const auto labA = filter(FilterDimension::laboratory, "a", "Lab A");
  const auto labB = filter(FilterDimension::laboratory, "b", "Lab B");
  const auto tag = filter(FilterDimension::tag, "t", "Tag");
  const std::vector<SelectionCase> cases{
      {"this month compares with the previous period",
       [](C& c) { c.selectPreset(TimeframePreset::thisMonth); }, TimeframePreset::thisMonth,
       Comparison::previousPeriod, {}},
      {"a chosen comparison then a custom period keep the choice",
       [](C& c) {
         // This preset's dates are still unanswered when the custom period is picked. The loop
         // answers them afterwards with June 2025, and the preset has to stay null all the same.
         c.selectPreset(TimeframePreset::thisMonth);
         c.setComparison(Comparison::none);
         c.selectCustomPeriod(range(2024, 2, 1, 2024, 2, 20));
       },
       std::nullopt, Comparison::none, {}},
      {"a second laboratory replaces the first and goes last",
       [&](C& c) {
         // Lab A, then the tag, then Lab B gives {a}, {a, t}, {t, b}: the new laboratory takes the
         // old one out and is added at the end, not put in its place.
         c.toggleFilter(labA);
         c.toggleFilter(tag);
         c.toggleFilter(labB);
       },
       TimeframePreset::yearToDate, Comparison::previousYear, {"t", "b"}},
      {"the active laboratory again removes it",
       [&](C& c) {
         c.toggleFilter(labB);
         c.toggleFilter(labB);
       },
       TimeframePreset::yearToDate, Comparison::previousYear, {}},
      {"a renamed label is the same selection",
       [&](C& c) {
         // The second toggle has the same dimension and id under another label. It counts as the
         // same filter and removes it, so the list ends empty, not with two entries.
         c.toggleFilter(labA);
         c.toggleFilter(filter(FilterDimension::laboratory, "a", "Lab A (renamed)"));
       },
       TimeframePreset::yearToDate, Comparison::previousYear, {}},
      {"the entries without laboratory are a filter of their own",
       [&](C& c) { c.toggleFilter(filter(FilterDimension::laboratory, std::nullopt, std::nullopt)); },
       TimeframePreset::yearToDate, Comparison::previousYear, {std::nullopt}},
      {"removing and clearing",
       [&](C& c) {
         c.toggleFilter(labA);
         c.toggleFilter(tag);
         // Removed with no label at all: {a, t} becomes {t}, as the dimension and the id are
         // enough to find it.
         c.removeFilter(filter(FilterDimension::laboratory, "a", std::nullopt));
       },
       TimeframePreset::yearToDate, Comparison::previousYear, {"t"}},
      {"clear", [&](C& c) { c.toggleFilter(labA); c.clearFilters(); }, TimeframePreset::yearToDate,
       Comparison::previousYear, {}},
      {"a tab sends nothing", [](C& c) { c.selectSection(AnalyticsSection::quality); },
       TimeframePreset::yearToDate, Comparison::previousYear, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake core outlives the controllers, so what earlier ones left waiting is taken and
    // dropped here. Otherwise open() would answer the oldest request, one from a disposed
    // controller, and the new one would stay without dates.
    dashboard->dispose();
    while (core.waiting(Fn::analytics)) core.take<Fn::analytics>();
    while (core.waiting(Fn::resolve_timeframe)) core.take<Fn::resolve_timeframe>();
    dashboard.emplace(entries, profile);
    open();
    c.act(*dashboard);
    deliver();
    // A timeframe request waits here just in the rows that chose a preset. The first row sends its
    // load after this answer, so the check for a waiting load must come later.
    if (core.waiting(Fn::resolve_timeframe)) resolve(range(2025, 6, 1, 2025, 6, 30));
    EXPECT_EQ(dashboard->preset(), c.preset);
    EXPECT_EQ(dashboard->comparison(), c.comparison);
    EXPECT_EQ(ids(), c.filterIds);
    if (!c.loads) {
      // The tab row ends here: its load from open() is already answered, so one waiting now would
      // come from the change of tab.
      EXPECT_FALSE(core.waiting(Fn::analytics));
      continue;
    }
    // Only the newest of the loads this sent applies; its request holds the whole selection.
    std::optional<FakeCore::Pending<Fn::analytics>> last;
    while (core.waiting(Fn::analytics)) last = core.take<Fn::analytics>();
    // Requests come out oldest first, so the drain leaves the newest one. After Lab A, tag and Lab
    // B three loads were sent, and the third is the one compared.
    ASSERT_TRUE(last);
    EXPECT_EQ(last->args().input.comparison, c.comparison);
    EXPECT_EQ(last->args().input.filters, dashboard->filters());
    EXPECT_EQ(last->args().input.range, *dashboard->range());
  }
}

// Two loads are kept open together and answered in both orders, since the core may finish them in
// another order than they were sent.
TEST_F(ControllerFixture, OnlyTheNewestLoadAppliesWhicheverAnswersLast) {
  open();
  dashboard->selectCustomPeriod(range(2024, 1, 1, 2024, 1, 31));
  dashboard->selectCustomPeriod(range(2024, 2, 1, 2024, 2, 28));
  EXPECT_FALSE(dashboard->loading()) << "the shown dashboard stays during a load";
  // Taken in the order sent: `first` is January's load and `second` is February's.
  auto first = core.take<Fn::analytics>();
  auto second = core.take<Fn::analytics>();
  second->answer(reportOf(2));
  deliver();
  // The older answer arrives after the newer one was applied. Were it applied, the report would go
  // back from 2 to 1.
  first->answer(reportOf(1));
  deliver();
  EXPECT_EQ(dashboard->report()->procedures.value, 2);
  // A failure of an older load is dropped as well.
  dashboard->setComparison(Comparison::none);
  dashboard->setComparison(Comparison::previousPeriod);
  first = core.take<Fn::analytics>();
  second = core.take<Fn::analytics>();
  // Both answers are queued before one deliver(), so the newer report and the older failure are
  // handled in the same pass, and the failure must leave no error behind.
  second->answer(reportOf(3));
  first->fail(api::CoreErrorCode::locked);
  deliver();
  EXPECT_EQ(dashboard->report()->procedures.value, 3);
  EXPECT_FALSE(dashboard->error());
}

TEST_F(ControllerFixture, AFailureKeepsTheShownReportAndBeforeAnyReportStopsTheSpinner) {
  resolve(range(2025, 1, 1, 2025, 6, 30));
  // This load fails with nothing shown yet, so loading has to end through the error. A loading
  // state that waited for a report would spin for good.
  core.take<Fn::analytics>()->fail(api::CoreErrorCode::locked);
  deliver();
  EXPECT_FALSE(dashboard->loading());
  EXPECT_FALSE(dashboard->report());
  ASSERT_TRUE(dashboard->error());

  dashboard->reload();
  // Loading depends on there being no report: the same reload() further down, with a report of 4
  // on screen, keeps that report through the failure.
  EXPECT_TRUE(dashboard->loading()) << "no report yet: the spinner again";
  answer(4);
  EXPECT_FALSE(dashboard->error());
  dashboard->reload();
  core.take<Fn::analytics>()->fail(api::CoreErrorCode::locked);
  deliver();
  EXPECT_TRUE(dashboard->error());
  EXPECT_EQ(dashboard->report()->procedures.value, 4);
}

TEST_F(ControllerFixture, RemoteEntryChangesAndProfileChangesReload) {
  open();
  remote->push(std::string("procedure_log.entries"));
  deliver();
  // The count covers the loads sent so far, answered or not: one from open() and one from this
  // push. None of the later loads is answered before the disposal.
  EXPECT_EQ(core.count(Fn::analytics), 2u);
  remote->push(std::string("*"));
  deliver();
  EXPECT_EQ(core.count(Fn::analytics), 3u);
  // A change elsewhere leaves the count at 3, while the entries' own name and "*" each added one.
  remote->push(std::string("system"));
  deliver();
  EXPECT_EQ(core.count(Fn::analytics), 3u);
  // No deliver() is needed: the signal reaches the controller directly and the load is sent before
  // emit returns.
  emit profile.changed();
  EXPECT_EQ(core.count(Fn::analytics), 4u);

  dashboard->dispose();
  remote->push(std::string("procedure_log.entries"));
  deliver();
  emit profile.changed();
  EXPECT_EQ(core.count(Fn::analytics), 4u);
  // Answers the oldest waiting load, the one from the first push, sent while the controller was
  // still live. The report stays at open()'s 5.
  answer(9);
  EXPECT_EQ(dashboard->report()->procedures.value, 5) << "answers after disposal are dropped";
}

// The first preset unresolved: the dashboard says why instead of spinning; a chip retries.
TEST_F(ControllerFixture, AnUnresolvedFirstPresetShowsItsErrorAndAChipRetries) {
  core.take<Fn::resolve_timeframe>()->fail(api::CoreErrorCode::locked);
  deliver();
  EXPECT_FALSE(dashboard->loading());
  ASSERT_TRUE(dashboard->error());
  EXPECT_EQ(dashboard->error()->core.code, api::CoreErrorCode::locked);
  // Without dates there is no period to ask for, so the failed preset sends no load.
  EXPECT_FALSE(core.waiting(Fn::analytics));

  dashboard->selectPreset(TimeframePreset::lastYear);
  resolve(range(2024, 1, 1, 2024, 12, 31));
  EXPECT_TRUE(dashboard->loading());
  answer(3);
  EXPECT_FALSE(dashboard->error());
  EXPECT_EQ(dashboard->range(), range(2024, 1, 1, 2024, 12, 31));

  // Once a period is shown, an unresolved preset changes nothing visible.
  dashboard->selectPreset(TimeframePreset::thisMonth);
  // The failure comes with last year's report on screen. The range stays on 2024, no error shows
  // and no load is sent, unlike the same failure at the start.
  core.take<Fn::resolve_timeframe>()->fail(api::CoreErrorCode::locked);
  deliver();
  EXPECT_FALSE(dashboard->error());
  EXPECT_EQ(dashboard->range(), range(2024, 1, 1, 2024, 12, 31));
  EXPECT_FALSE(core.waiting(Fn::analytics));
}

// A preset's dates apply only under its own chip: out-of-order answers and a late answer
// after picked dates are dropped.
TEST_F(ControllerFixture, APresetsDatesApplyOnlyWhileItIsStillChosen) {
  open();
  dashboard->selectPreset(TimeframePreset::thisMonth);
  dashboard->selectPreset(TimeframePreset::lastYear);
  // `month` is the older request, so it belongs to the chip that is no longer chosen when the
  // answers come.
  auto month = core.take<Fn::resolve_timeframe>();
  auto year = core.take<Fn::resolve_timeframe>();
  year->answer(range(2024, 1, 1, 2024, 12, 31));
  deliver();
  month->answer(range(2025, 6, 1, 2025, 6, 30));
  deliver();
  EXPECT_EQ(dashboard->preset(), TimeframePreset::lastYear);
  EXPECT_EQ(dashboard->range(), range(2024, 1, 1, 2024, 12, 31));
  // One load from open() and one for last year. June's late dates send none.
  EXPECT_EQ(core.count(Fn::analytics), 2u);

  dashboard->selectPreset(TimeframePreset::thisMonth);
  dashboard->selectCustomPeriod(range(2023, 3, 1, 2023, 3, 31));
  // Picked dates need no resolving, so March 2023 was loaded at once. The late answer for June
  // neither moves the range nor adds a load, and the count goes from 2 to 3.
  resolve(range(2025, 6, 1, 2025, 6, 30));
  EXPECT_EQ(dashboard->preset(), std::nullopt);
  EXPECT_EQ(dashboard->range(), range(2023, 3, 1, 2023, 3, 31));
  EXPECT_EQ(core.count(Fn::analytics), 3u);
}

}  // namespace
}  // namespace client::procedure_log
