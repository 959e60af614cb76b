// The page over the controller and the fake core: its layout at 1000, 850 and 650 px, the
// filter bar, the comparison kept in the subtitle until the new report, the error before a
// first report, and a list label shown as typed; with pictures of each tab.
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qscrollbar.h>
#include <QtTest/qtest.h>
#include <gtest/gtest.h>

#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/overlays.h"
#include "design_system/layout.h"
#include "design_system/navigation.h"
#include "design_system/selection.h"
#include "design_system/display_zoom.h"
#include "design_system/theme.h"
#include "modules/procedure_log/presentation/analytics/analytics_page.h"
#include "modules/procedure_log/presentation/analytics/charts/dashboard_cards.h"
#include "modules/procedure_log/presentation/analytics/charts/share_charts.h"
#include "modules/procedure_log/presentation/analytics/tests/analytics_fixture.h"
#include "ui_test.h"

namespace client::procedure_log {
namespace {

using analytics_testing::filter;
using analytics_testing::range;
using analytics_testing::sampleReport;
using api::Fn;
using client::testing::deliver;
using client::testing::FakeCore;

// A real page over a real controller, with just the core faked. The page holds on to the
// controller, so the controller is built first and the page is destroyed first.
struct PageFixture : ::testing::Test, logbook_testing::LogbookServices {
  std::optional<AnalyticsController> dashboard;
  std::unique_ptr<AnalyticsPage> page;

  // Ends with the timeframe request unanswered, so the page starts on its spinner and each test
  // chooses when the dates and the report come.
  void SetUp() override {
    monitor.start();
    core.take<Fn::watch_remote_changes>()->answer();
    deliver();
    dashboard.emplace(entries, profile);
    page = std::make_unique<AnalyticsPage>(*dashboard);
  }
  void TearDown() override {
    page.reset();
    dashboard->dispose();
  }
  void open(const api::AnalyticsReport& report = sampleReport()) {
    core.take<Fn::resolve_timeframe>()->answer(range(2025, 1, 1, 2025, 6, 30));
    deliver();
    answer(report);
  }
  // Answers the oldest load and needs one to be waiting, since the result of take() is used
  // without a check.
  void answer(const api::AnalyticsReport& report) {
    core.take<Fn::analytics>()->answer(report);
    deliver();
  }
  // Sizes and positions are settled while events are processed, so tests measure widgets after
  // this call.
  void showAt(int width, int height = 900) {
    page->resize(width, height);
    page->show();
    QApplication::processEvents();
  }
  // Found by the spaced dash between its two dates, as the label has no name to look for here. An
  // empty string means that no label matched.
  QString subtitle() const {
    for (auto* label : page->header()->findChildren<QLabel*>())
      if (label->text().contains(QStringLiteral(" – "))) return label->text();
    return {};
  }
  template <class T>
  std::vector<T*> all() const {
    return page->findChildren<T*>();
  }
};

TEST_F(PageFixture, SpinsThenShowsTheErrorBeforeAnyReport) {
  showAt(1000);
  EXPECT_FALSE(page->body()->findChildren<ProgressSpinner*>().empty());
  core.take<Fn::resolve_timeframe>()->answer(range(2025, 1, 1, 2025, 6, 30));
  deliver();
  core.take<Fn::analytics>()->fail(api::CoreErrorCode::locked);
  deliver();
  // The body itself is replaced by the empty state, so the cast tells the error view from the
  // spinner and from the dashboard.
  auto* empty = qobject_cast<EmptyState*>(page->body());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->titleLabel()->text().isEmpty());
  EXPECT_EQ(page->dashboard(), nullptr);
}

TEST_F(PageFixture, MarginsHeaderAndColumnsFollowTheWidth) {
  open();
  struct Case {
    int width;
    int margin;
    bool compact;
    int kpiColumns;  // of the activity tab's four cards
  };
  // 850 is compact yet keeps the wide margin, and 650 is compact with the narrow one, so the two
  // limits are checked apart. The cards go from two columns to four between 1000 and 1300.
  for (const Case& c : std::vector<Case>{{1000, 24, false, 2}, {850, 24, true, 2}, {650, 16, true, 2}, {1300, 24, false, 4}}) {
    SCOPED_TRACE(c.width);
    // The vertical scroll bar takes its width from the page, so it is added here to leave the
    // content the width that the row names.
    showAt(c.width + page->scrollArea()->verticalScrollBar()->sizeHint().width());
    EXPECT_EQ(page->layout().margin, c.margin);
    EXPECT_EQ(page->layout().compact, c.compact);
    // Direct children only, as a grid nested in a card would otherwise be listed too. The first
    // one holds the activity tab's key figures.
    auto grids = page->dashboard()->findChildren<DashboardGrid*>(Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(grids.empty());
    EXPECT_EQ(grids.front()->columns(), c.kpiColumns);
    // Wide: the comparison button among the header's trailing actions, else under the chips.
    EXPECT_EQ(page->comparisonButton()->parentWidget()->objectName() == QStringLiteral("analytics.headerBottom"),
              c.compact);
  }
}

TEST_F(PageFixture, FilterBarAndSubtitleFollowTheController) {
  open();
  showAt(1200);
  EXPECT_EQ(page->filterBar(), nullptr);
  // French typography puts a narrow no-break space before the colon, written as an escape since it
  // looks like a plain space in the source.
  EXPECT_TRUE(subtitle().contains(QStringLiteral("Comparaison\u202f: ")));

  dashboard->toggleFilter(filter(api::FilterDimension::laboratory, "l2", "Clinique du Parc"));
  dashboard->toggleFilter(filter(api::FilterDimension::tag, "t1", "Urgence"));
  ASSERT_TRUE(page->filterBar());
  const auto chips = page->filterBar()->findChildren<AppChip*>();
  ASSERT_EQ(chips.size(), 2u);
  EXPECT_EQ(chips[0]->content().label, QStringLiteral("Laboratoire\u202f: Clinique du Parc"));
  EXPECT_EQ(chips[1]->content().label, QStringLiteral("Tag\u202f: Urgence"));
  while (core.waiting(Fn::analytics)) answer(sampleReport());

  // A filter's chip shows its whole label while its row has room, wider than other chips may be.
  auto outcome = filter(api::FilterDimension::outcome, std::nullopt, std::nullopt);
  // This filter has neither id nor label, so the chip's words have to come from the outcome
  // itself.
  outcome.outcome = api::PostOpOutcome::complications;
  dashboard->toggleFilter(outcome);
  while (core.waiting(Fn::analytics)) answer(sampleReport());
  QCoreApplication::processEvents();
  ASSERT_TRUE(page->filterBar());
  AppChip* long_ = page->filterBar()->findChildren<AppChip*>().back();
  EXPECT_EQ(long_->content().label, QStringLiteral("Suites opératoires\u202f: Avec complications"));
  // Makes sure the label is long enough for the next check to mean something: a short one would
  // fit under any limit.
  EXPECT_GT(long_->sizeHint().width(), dp(260));
  EXPECT_GE(long_->width(), long_->sizeHint().width()) << "cut with room to spare";
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    Theme::instance().setMode(mode);
    QApplication::processEvents();
    testing::saveSheet(*page, 1200, 900, QStringLiteral("analytics_filters"));
  }
  // The theme is shared by the whole process, so light mode is put back for the tests that follow.
  Theme::instance().setMode(ThemeMode::light);
  // The same outcome toggled again takes the filter off, which leaves the laboratory and the tag.
  dashboard->toggleFilter(outcome);
  while (core.waiting(Fn::analytics)) answer(sampleReport());

  // "Sans comparaison": the subtitle keeps the comparison until the new report.
  dashboard->setComparison(api::Comparison::none);
  EXPECT_TRUE(subtitle().contains(QStringLiteral("Comparaison")));
  auto report = sampleReport();
  // The subtitle follows the report on screen, not the choice just made, so this report must come
  // without a comparison for the text to go.
  report.comparison_range.reset();
  answer(report);
  EXPECT_FALSE(subtitle().contains(QStringLiteral("Comparaison")));
  // subtitle() is empty when it finds no label, and an empty text would also pass the check above.
  // This one proves the dates are still there.
  EXPECT_FALSE(subtitle().isEmpty());
}

// Days typed in "Période personnalisée" are the period asked of the core, shown in the
// header and offered again by the dialog; a half-typed day cannot be applied.
TEST_F(PageFixture, ATypedCustomPeriodIsTheOneLoaded) {
  open();
  showAt(1200);
  const auto openDialog = [&]() -> AppDialog* {
    page->findChild<QWidget*>(QStringLiteral("analytics.customPeriod"))->setFocus();
    QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("analytics.customPeriod")), Qt::LeftButton);
    QApplication::processEvents();
    // The dialog may be a child of a top-level window or be one itself. findChild() looks below a
    // widget and leaves out the widget, hence the second test on the name.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* found = top->findChild<AppDialog*>(QStringLiteral("analytics.customDialog"))) return found;
      else if (top->objectName() == QStringLiteral("analytics.customDialog")) return qobject_cast<AppDialog*>(top);
    return nullptr;
  };
  // The field comes filled with a day, so it is emptied first. Otherwise the new digits would be
  // added to the old ones.
  const auto type = [](DateInput* field, const QString& text) {
    field->lineEdit()->setFocus();
    field->lineEdit()->selectAll();
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(field->lineEdit(), text);
  };
  AppDialog* dialog = openDialog();
  ASSERT_TRUE(dialog);
  auto* start = dialog->findChild<DateInput*>(QStringLiteral("analytics.customStart"));
  auto* end = dialog->findChild<DateInput*>(QStringLiteral("analytics.customEnd"));
  ASSERT_TRUE(start && end);
  // The dialog starts from the period on screen, here the first day resolved in open().
  EXPECT_EQ(start->text(), QStringLiteral("01/01/2025"));
  type(start, QStringLiteral("01/09/2025"));
  type(end, QStringLiteral("31/12/202"));
  EXPECT_FALSE(dialog->actions()->confirmButton()->isEnabled()) << "a day half typed";
  // Adds the missing digit to "31/12/202" without clearing the field, and the button has to follow
  // the text as it is typed.
  QTest::keyClicks(end->lineEdit(), QStringLiteral("5"));
  ASSERT_TRUE(dialog->actions()->confirmButton()->isEnabled());
  QTest::mouseClick(dialog->actions()->confirmButton(), Qt::LeftButton);
  QApplication::processEvents();

  EXPECT_FALSE(dashboard->preset());
  auto call = core.take<Fn::analytics>();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->args().input.range, range(2025, 9, 1, 2025, 12, 31));
  // Two days were edited but one load was sent: typing asks nothing of the core, confirming does.
  EXPECT_FALSE(core.waiting(Fn::analytics));
  auto report = sampleReport();
  // sampleReport() holds January to June 2025, so the new period is set here, as the core would
  // send it back.
  report.range = range(2025, 9, 1, 2025, 12, 31);
  report.procedures.value = 4;
  call->answer(report);
  deliver();
  EXPECT_EQ(dashboard->report()->procedures.value, 4);
  EXPECT_TRUE(subtitle().startsWith(QStringLiteral("1 sept. 2025 – 31 déc. 2025"))) << subtitle().toStdString();

  dialog = openDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->findChild<DateInput*>(QStringLiteral("analytics.customStart"))->text(), QStringLiteral("01/09/2025"));
  EXPECT_EQ(dialog->findChild<DateInput*>(QStringLiteral("analytics.customEnd"))->text(), QStringLiteral("31/12/2025"));
  // Leaving the dialog without confirming must not load the period again.
  dialog->reject();
  QApplication::processEvents();
  EXPECT_FALSE(core.waiting(Fn::analytics));
}

// By keyboard: the custom period's dialog opens on its first day, takes the two days typed
// and is confirmed from its last stop; the page then rebuilds its chips, and the focus is
// back on the (new) "Personnalisée…" chip, not lost to the page.
TEST_F(PageFixture, TheCustomPeriodDialogByKeyboard) {
  open();
  showAt(1200);
  page->activateWindow();
  // Keyboard focus needs an active window, and the window system may activate it a little later,
  // so the test waits instead of checking at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == page.get(); }));
  auto* chip = page->findChild<QWidget*>(QStringLiteral("analytics.customPeriod"));
  ASSERT_NE(chip, nullptr);
  chip->setFocus(Qt::TabFocusReason);
  QTest::keyClick(chip, Qt::Key_Space);
  AppDialog* dialog = nullptr;
  // The predicate also stores the dialog. While the page is still the active window the cast gives
  // null and the wait goes on.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (dialog = qobject_cast<AppDialog*>(QApplication::activeWindow())); }));
  auto* start = dialog->findChild<DateInput*>(QStringLiteral("analytics.customStart"));
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(QApplication::focusWidget(), start->lineEdit());
  const std::vector<QWidget*> stops = dialog->tabStops();
  QTest::keyClick(start->lineEdit(), Qt::Key_A, Qt::ControlModifier);
  // Digits alone, without the slashes typed in the test above, over a text selected with Ctrl+A.
  QTest::keyClicks(start->lineEdit(), QStringLiteral("01092025"));
  auto* end = dialog->findChild<DateInput*>(QStringLiteral("analytics.customEnd"));
  EXPECT_EQ(stops,
            (std::vector<QWidget*>{start->lineEdit(), end->lineEdit(), dialog->actions()->cancelButton(),
                                   dialog->actions()->confirmButton()}));
  QTest::keyClick(start->lineEdit(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), end->lineEdit());
  QTest::keyClick(end->lineEdit(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(end->lineEdit(), QStringLiteral("31122025"));
  QTest::keyClick(end->lineEdit(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), dialog->actions()->cancelButton());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  // A disabled button is passed over by Tab, so landing here also shows that both typed days were
  // accepted.
  ASSERT_EQ(QApplication::focusWidget(), dialog->actions()->confirmButton());
  QTest::keyClick(dialog->actions()->confirmButton(), Qt::Key_Space);
  auto report = sampleReport();
  report.range = range(2025, 9, 1, 2025, 12, 31);
  answer(report);
  // Looked up anew on each try, because the rebuild replaces the chip: `chip` from the start of
  // the test may be gone and must not be compared or used.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    auto* now = page->findChild<QWidget*>(QStringLiteral("analytics.customPeriod"));
    return now != nullptr && QApplication::focusWidget() == now;
  })) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
}

TEST_F(PageFixture, AListLabelShowsAsTyped) {
  open();
  showAt(1200);
  auto* doughnut = page->dashboard()->findChild<DoughnutChart*>();
  ASSERT_TRUE(doughnut);
  // The first row is laboratory l1, whose label is `<b>x</b>`. Shown as rich text it would lose
  // its tags and read as a bold x.
  ShareRow* row = doughnut->legendRows().front();
  EXPECT_TRUE(row->accessibleName().startsWith(QStringLiteral("<b>x</b>, ")));
  // 8 of the report's 20 entries.
  EXPECT_EQ(row->toolTip(), QStringLiteral("8 (40\u00a0%)")) << "the describe text, as typed";
  // Tapping the row filters the whole dashboard on that laboratory.
  row->click();
  ASSERT_EQ(dashboard->filters().size(), 1u);
  EXPECT_EQ(dashboard->filters()[0].value_id, "l1");
  QApplication::processEvents();
  EXPECT_EQ(page->filterBar()->findChildren<AppChip*>().front()->content().label,
            QStringLiteral("Laboratoire\u202f: <b>x</b>"));
}

// Without a billing profile: the notice, "—" for what needs pricing, no payments card, yet
// the collected amount and the over-fees; the outcomes' percentages over recorded outcomes only.
TEST_F(PageFixture, TheTabsShowWhatTheReportHolds) {
  auto report = sampleReport(false);
  // With 12 and 8 recorded, the shares are 12 / 20 = 60 % and 8 / 20 = 40 %. Were these 7 in the
  // total, the first would be 12 / 27, about 44 %.
  report.outcomes.back().count = 7;  // outside the total of percentages
  open(report);
  showAt(1200);
  dashboard->selectSection(AnalyticsSection::finance);
  const auto value = [&](const QString& title) {
    for (auto* card : page->dashboard()->findChildren<KpiCard*>())
      if (card->content().title == title) return card->content().value;
    // A missing card gives its own word, so it can't be mistaken for a card that shows "—".
    return QStringLiteral("absent");
  };
  EXPECT_EQ(value(QStringLiteral("Honoraires")), QStringLiteral("—"));
  EXPECT_EQ(value(QStringLiteral("Honoraires nets")), QStringLiteral("—"));
  EXPECT_EQ(value(QStringLiteral("Reste à encaisser")), QStringLiteral("—"));
  // From 800000 cents. The thousands are parted by a narrow no-break space and the euro sign by a
  // no-break space, so plain spaces would not match.
  EXPECT_EQ(value(QStringLiteral("Encaissé")), QStringLiteral("8\u202f000\u00a0€"));
  EXPECT_EQ(value(QStringLiteral("Dépassements")), QStringLiteral("4\u202f800\u00a0€"));
  EXPECT_FALSE(page->dashboard()->findChildren<InlineNotice*>().empty());
  const auto titles = [&] {
    QStringList out;
    for (auto* card : page->dashboard()->findChildren<AppCard*>()) out << card->titleLabel()->text();
    return out;
  };
  EXPECT_FALSE(titles().contains(QStringLiteral("État des paiements")));

  dashboard->selectSection(AnalyticsSection::quality);
  auto* outcomes = page->dashboard()->findChildren<StackedShareBar*>().front();
  QStringList legend;
  for (auto* row : outcomes->legendRows()) legend << row->accessibleName();
  // The unrecorded outcomes are listed with their count but no percentage.
  EXPECT_EQ(legend, (QStringList{QStringLiteral("OK, 12 (60\u00a0%)"), QStringLiteral("Avec complications, 8 (40\u00a0%)"),
                                 QStringLiteral("Non renseigné, 7")}));
  EXPECT_FALSE(core.waiting(Fn::analytics));
}

TEST_F(PageFixture, EachTabPictured) {
  open(sampleReport(false));
  // Set for the whole process like the theme, so both are put back after the last picture.
  Theme::instance().setSystemReducedMotion(true);
  for (const int width : {1000, 650}) {
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      Theme::instance().setMode(mode);
      for (const AnalyticsSection section : {AnalyticsSection::activity, AnalyticsSection::finance, AnalyticsSection::quality}) {
        dashboard->selectSection(section);
        const QString name = QStringLiteral("analytics_page_%1_%2").arg(width).arg(static_cast<int>(section));
        page->resize(width, 900);
        // Measured after the resize, since the content's height depends on the width. The picture
        // is 900 high at least, and taller when the tab is, so that nothing is left below the
        // scroll.
        const int height = std::max(900, page->scrollArea()->widget()->sizeHint().height());
        testing::saveSheet(*page, width, height, name);
      }
    }
  }
  Theme::instance().setMode(ThemeMode::light);
  Theme::instance().setSystemReducedMotion(false);
  EXPECT_FALSE(core.waiting(Fn::analytics)) << "tabs send nothing";
}

}  // namespace
}  // namespace client::procedure_log
