// The period selection and its picker under an owner that follows the expected order
// (a preset is resolved by the core, a typed date makes the period custom), the core
// answering when each case chooses.
#include <gtest/gtest.h>

#include <QtWidgets/qlineedit.h>

#include <QtTest/qtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client_foundation/sync/core_sync_repository.h"
#include "client_foundation/sync/sync_monitor.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/selection.h"
#include "fake_core.h"
#include "modules/procedure_log/presentation/period/period_picker.h"
#include "modules/procedure_log/presentation/period/period_selection.h"
#include "router/change_notifier.h"

namespace client::procedure_log {
namespace {

using api::Fn;
using api::TimeframePreset;
using client::testing::deliver;
using client::testing::FakeCore;

api::CalendarDate day(std::int32_t y, std::uint32_t m, std::uint32_t d) { return {y, m, d}; }

// The smallest owner: resolves presets, counts its reloads, shows the selection.
struct Owner : ChangeNotifier {
  // The constructor keeps only a reference, so the repository must outlive the owner.
  Owner(ProcedureLogRepository& repository) : entries(repository) {}
  ProcedureLogRepository& entries;
  PeriodSelection selection;
  int reloads = 0;
  void choose(TimeframePreset preset) {
    // The callback counts a reload only when the core returned a range, but notifies either way,
    // so the picker is redrawn after a failure too.
    choosePreset(selection, preset, entries, *this, [this](const api::CallResult<api::DateRange>& result) {
      if (result) ++reloads;
      notifyListeners();
    });
    // Notifies before the core has answered, so the chosen chip can show as selected while the
    // range is still unknown.
    notifyListeners();
  }
  // Each typed date counts a reload, even when it leaves the selection without a valid range. The
  // end-before-start case therefore expects 2.
  void typedStart(std::optional<QDate> date) {
    selection.setStart(date);
    ++reloads;
    notifyListeners();
  }
  void typedEnd(std::optional<QDate> date) {
    selection.setEnd(date);
    ++reloads;
    notifyListeners();
  }
};

// Members are built in declaration order, and each takes references to earlier ones: sync needs
// the core, monitor needs sync, entries needs monitor and changes, owner needs entries. Moving one
// up would hand out a reference to an object not yet built. The window comes after the owner, so
// it is destroyed first.
struct PeriodFixture : ::testing::Test {
  FakeCore core;
  CoreSyncRepository sync{core.client()};
  SyncMonitor monitor{sync};
  LocalChanges changes;
  ProcedureLogRepository entries{core.client(), monitor, changes};
  Owner owner{entries};
  QWidget window;
  PeriodPicker* picker = nullptr;

  void SetUp() override {
    picker = new PeriodPicker(owner.selection,
                              {[this](TimeframePreset p) { owner.choose(p); },
                               [this](std::optional<QDate> d) { owner.typedStart(d); },
                               [this](std::optional<QDate> d) { owner.typedEnd(d); }},
                              false, &window);
    // Each notification hands the selection to the picker again. Code that changes the selection
    // without notifying has to call setSelection itself.
    QObject::connect(&owner, &Owner::changed, picker, [this] { picker->setSelection(owner.selection); });
    window.resize(600, 300);
    // isVisible() is true only when the parent windows are shown too, so the checks of the error
    // line need this.
    window.show();
  }
  // Answers the oldest waiting resolve call, then lets the answer arrive. A failed ASSERT leaves
  // only this helper, not the test that called it.
  void answerResolve(const api::DateRange& range) {
    auto call = core.take<Fn::resolve_timeframe>();
    ASSERT_TRUE(call);
    call->answer(range);
    deliver();
  }
  // Reads the chips themselves rather than the selection, so it shows what the picker displays. No
  // selected chip gives nullopt.
  std::optional<TimeframePreset> selectedChip() const {
    std::optional<TimeframePreset> selected;
    for (TimeframePreset p : PeriodPicker::kPresets)
      if (picker->chip(p)->content().selected) {
        EXPECT_FALSE(selected) << "two chips selected";
        selected = p;
      }
    return selected;
  }
};

TEST_F(PeriodFixture, EdgeCases) {
  // The core is told to answer with this range whatever the preset, so cases for thisMonth or
  // lastYear use it as well.
  const api::DateRange ytd{day(2025, 1, 1), day(2025, 6, 15)};
  struct Case {
    std::string name;
    std::function<void(PeriodFixture&)> steps;
    // Empty both when a date is missing and when the end precedes the start; errorLine tells the
    // two apart.
    std::optional<api::DateRange> range;
    std::optional<TimeframePreset> preset;
    bool errorLine;
    QString startText;
    int reloads;
  };
  const std::vector<Case> cases{
      {"new selection", [](PeriodFixture&) {}, std::nullopt, std::nullopt, false, QString(), 0},
      {"preset resolved",
       [&](PeriodFixture& f) {
         // Goes through the chip and the picker's callback, whereas the other preset cases call
         // the owner directly.
         f.picker->chip(TimeframePreset::yearToDate)->click();
         EXPECT_EQ(f.selectedChip(), TimeframePreset::yearToDate) << "selected before the answer";
         EXPECT_FALSE(f.owner.selection.range());
         f.answerResolve(ytd);
       },
       ytd, TimeframePreset::yearToDate, false, u"01/01/2025"_qs, 1},
      {"same day",
       [](PeriodFixture& f) {
         f.owner.typedStart(QDate(2025, 3, 4));
         f.owner.typedEnd(QDate(2025, 3, 4));
       },
       api::DateRange{day(2025, 3, 4), day(2025, 3, 4)}, std::nullopt, false, u"04/03/2025"_qs, 2},
      {"end before start",
       [](PeriodFixture& f) {
         // The 3rd is before the 4th, so there is no range and the error line shows, but the typed
         // start stays in its field.
         f.owner.typedStart(QDate(2025, 3, 4));
         f.owner.typedEnd(QDate(2025, 3, 3));
       },
       std::nullopt, std::nullopt, true, u"04/03/2025"_qs, 2},
      {"end before start, then corrected",
       [](PeriodFixture& f) {
         f.owner.typedStart(QDate(2025, 3, 4));
         f.owner.typedEnd(QDate(2025, 3, 3));
         // Moving the start to the 1st makes the kept end, the 3rd, valid again: a range of 1 to 3
         // March after three typed dates.
         f.owner.typedStart(QDate(2025, 3, 1));
       },
       api::DateRange{day(2025, 3, 1), day(2025, 3, 3)}, std::nullopt, false, u"01/03/2025"_qs, 3},
      {"a date cleared after a preset",
       [&](PeriodFixture& f) {
         // One reload comes from the resolved preset and one from the cleared end. The start from
         // the preset stays, and a missing end is not an error.
         f.owner.choose(TimeframePreset::thisMonth);
         f.answerResolve(ytd);
         f.owner.typedEnd(std::nullopt);
       },
       std::nullopt, std::nullopt, false, u"01/01/2025"_qs, 2},
      {"typed while the preset's answer is pending",
       [&](PeriodFixture& f) {
         // Typing drops the preset, so its late answer must not overwrite the February dates. The
         // 2 reloads are those of the typed dates.
         f.owner.choose(TimeframePreset::lastYear);
         f.owner.typedStart(QDate(2025, 2, 1));
         f.owner.typedEnd(QDate(2025, 2, 28));
         f.answerResolve(ytd);
       },
       api::DateRange{day(2025, 2, 1), day(2025, 2, 28)}, std::nullopt, false, u"01/02/2025"_qs, 2},
      {"a second chip overtakes the first's answer",
       [&](PeriodFixture& f) {
         f.owner.choose(TimeframePreset::lastYear);
         f.owner.choose(TimeframePreset::last12Months);
         // This answers the lastYear call, already replaced by last12Months: its 2024 range is
         // ignored and counts no reload. The next answer gives the single one expected.
         f.answerResolve({day(2024, 1, 1), day(2024, 12, 31)});
         f.answerResolve(ytd);
       },
       ytd, TimeframePreset::last12Months, false, u"01/01/2025"_qs, 1},
      {"apply after typing",
       [&](PeriodFixture& f) {
         f.owner.typedStart(QDate(2025, 2, 1));
         // Sets both ends without a preset and bypasses the owner, so nothing notifies the picker
         // and the next line does it. The one reload is from typedStart.
         f.owner.selection.apply(ytd);
         f.picker->setSelection(f.owner.selection);
       },
       ytd, std::nullopt, false, u"01/01/2025"_qs, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture, so the selection, the count and the picker are put back to
    // empty before each.
    owner.selection = {};
    owner.reloads = 0;
    picker->setSelection(owner.selection);
    c.steps(*this);
    const auto range = owner.selection.range();
    EXPECT_EQ(range.has_value(), c.range.has_value());
    if (range && c.range) {
      EXPECT_EQ(range->start, c.range->start);
      EXPECT_EQ(range->end, c.range->end);
    }
    EXPECT_EQ(owner.selection.invalid(), c.errorLine);
    EXPECT_EQ(owner.selection.preset, c.preset);
    EXPECT_EQ(selectedChip(), c.preset);
    EXPECT_EQ(picker->errorLine()->isVisible(), c.errorLine);
    EXPECT_EQ(picker->startInput()->text(), c.startText);
    EXPECT_EQ(owner.reloads, c.reloads);
    // A call left waiting would be taken by the next case's answerResolve in place of its own.
    EXPECT_FALSE(core.waiting(Fn::resolve_timeframe));
  }
}

TEST_F(PeriodFixture, AnAnswerAfterTheOwnerIsDisposedChangesNothing) {
  owner.choose(TimeframePreset::thisMonth);
  // The resolve call is still in flight here; its answer must neither fill the dates nor run the
  // callback that counts reloads.
  owner.dispose();
  answerResolve({day(2025, 6, 1), day(2025, 6, 30)});
  EXPECT_FALSE(owner.selection.start);
  EXPECT_EQ(owner.reloads, 0);
}

TEST_F(PeriodFixture, TypedDatesReachTheOwner) {
  picker->endInput()->lineEdit()->setFocus();
  // Eight digits without separators: the field adds the slashes and reports one date, not one per
  // key, hence a single reload.
  QTest::keyClicks(picker->endInput()->lineEdit(), u"31122024"_qs);
  EXPECT_EQ(owner.selection.end, day(2024, 12, 31));
  EXPECT_EQ(owner.reloads, 1);
  EXPECT_EQ(picker->endInput()->text(), u"31/12/2024"_qs);
}

// The chips stand above the dates and come before them in Tab order, also once made again
// for a new preset (made last, they would come after every other control).
TEST_F(PeriodFixture, TabReachesTheChipsBeforeTheDates) {
  auto* before = new QLineEdit(&window);
  // Puts a known widget just ahead of the first chip, which gives the walk below its starting
  // point.
  QWidget::setTabOrder(before, picker->chip(PeriodPicker::kPresets.front()));
  owner.choose(PeriodPicker::kPresets[1]);
  answerResolve({{2025, 1, 1}, {2025, 6, 30}});
  // Finds the next stop as Tab would, passing over widgets that are hidden or do not accept Tab
  // focus.
  const auto next = [](QWidget* w) {
    do {
      w = w->nextInFocusChain();
    } while ((w->focusPolicy() & Qt::TabFocus) == 0 || w->isHidden());
    return w;
  };
  QWidget* at = before;
  for (TimeframePreset p : PeriodPicker::kPresets) {
    at = next(at);
    EXPECT_EQ(at, picker->chip(p));
  }
  EXPECT_EQ(next(at), picker->startInput()->lineEdit());
  EXPECT_EQ(next(next(at)), picker->endInput()->lineEdit());
}

}  // namespace
}  // namespace client::procedure_log
