// The journal's table, its column widths, its keys, its filter panels and the column
// layout's writes, over the fake core answered in the order each test chooses.
#include <gtest/gtest.h>

#include <QtGui/qaccessible.h>
#include <QtGui/qevent.h>
#include <QtGui/qimage.h>
#include <QtGui/qpainter.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qscrollbar.h>
#include <QtWidgets/qscrollarea.h>

#include <cmath>
#include <limits>
#include <memory>

#include "client_foundation/sync/core_sync_repository.h"
#include "client_foundation/sync/sync_monitor.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/overlays.h"
#include "design_system/theme.h"
#include "fake_core.h"
#include "ui_test.h"
#include "modules/procedure_log/presentation/tests/logbook_services.h"
#include "modules/procedure_log/data/journal_table_layout_codec.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"
#include "modules/procedure_log/presentation/journal/journal_controller.h"
#include "modules/procedure_log/presentation/journal/journal_filter_menu.h"
#include "modules/procedure_log/presentation/journal/procedure_draft_inbox.h"
#include "modules/procedure_log/presentation/journal/table/journal_cells.h"
#include "modules/procedure_log/presentation/journal/table/journal_columns_controller.h"
#include "modules/procedure_log/presentation/journal/table/journal_columns_menu.h"
#include "modules/procedure_log/presentation/journal/table/journal_table_model.h"
#include "modules/procedure_log/presentation/journal/table/procedure_table.h"

namespace client::procedure_log {
namespace {

using api::Fn;
using client::testing::deliver;
using client::testing::FakeCore;
using C = JournalTableColumn;

// The test recomputes the split by hand from the column defs, so it holds for other default widths
// as long as their natural total stays between 1,200 and 1,800.
TEST(ResolveColumnWidths, SpareWidthGoesToTheFlexibleColumnsWithoutOverride) {
  const JournalTableLayout standard = JournalTableLayout::standard();
  const auto defs = visibleColumnDefs(standard);
  // The count starts at 24 because the resolved total holds 24 beyond the column widths
  // themselves; the narrow case below compares total with this same sum.
  double natural = 24;
  int flexSum = 0;
  for (const auto& d : defs) {
    natural += d.width;
    flexSum += d.flex;
  }
  // The standard columns are wider than 1,200 together: at 1,800 the spare goes 3:3:3:1:1:1.
  ASSERT_GT(natural, 1200);
  // At 1,800 or more there would be no spare width to share, and the formula in the loop would no
  // longer describe a widening.
  ASSERT_LT(natural, 1800);
  const ResolvedWidths wide = resolveColumnWidths(defs, standard, 1800);
  EXPECT_DOUBLE_EQ(wide.total, 1800);
  for (std::size_t i = 0; i < defs.size(); ++i) {
    // A column gains its flex times the spare per flex unit. With a natural total of 1,560, for
    // instance, the spare is 240, a unit is 240 / 12 = 20, and a column of flex 3 gains 60.
    // Columns of flex 0 gain nothing. The tolerance covers the rounding of the division.
    EXPECT_NEAR(wide.widths[i], defs[i].width + defs[i].flex * (1800 - natural) / flexSum, 1e-9) << i;
  }
  // Narrower than natural, or unbounded: the natural widths, scrolling.
  for (double available : {1200.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    // Infinity would give an endless spare and NaN compares false with every number, so both must
    // end in the natural widths rather than spread into the result.
    const ResolvedWidths narrow = resolveColumnWidths(defs, standard, available);
    EXPECT_DOUBLE_EQ(narrow.total, natural);
    for (std::size_t i = 0; i < defs.size(); ++i) EXPECT_DOUBLE_EQ(narrow.widths[i], defs[i].width);
  }
  // An overridden flexible column keeps its width however wide the window is.
  const JournalTableLayout resized = standard.withWidth(C::patient, 150);
  const ResolvedWidths kept = resolveColumnWidths(visibleColumnDefs(resized), resized, 3000);
  // The index found in the layout's column order is used on the resolved widths, which follow the
  // order of visibleColumnDefs; the two orders must stay the same for this check to read the
  // patient column.
  const auto at = std::find(resized.columns().begin(), resized.columns().end(), C::patient) - resized.columns().begin();
  EXPECT_DOUBLE_EQ(kept.widths[static_cast<std::size_t>(at)], 150);
}

TEST(JournalColumnDefs, TheTwentyDefaultsAddUpTo2486) {
  double sum = 0;
  // This adds the column widths alone, without the extra 24 counted in the resolver's total.
  // Changing one default width means changing the expected sum too.
  for (const auto& d : journalColumnDefs()) sum += d.width;
  EXPECT_DOUBLE_EQ(sum, 2486);
}

TEST(JournalCells, ShapedTextsFollowTheZoomAndElideToTheirBox) {
  const BadgeSpec badge{QStringLiteral("Partiellement payé"), BadgeTone::warning, AppIcon::none, {}};
  const double atOne = JournalCells::badgeWidth(badge);
  // Theme is one shared instance, so the zoom set here reaches whatever is measured next. It goes
  // back to 1.0 before the last measure, which needs it, and before other tests run in the same
  // process.
  Theme::instance().setZoom(1.5);
  const double atOneAndHalf = JournalCells::badgeWidth(badge);
  Theme::instance().setZoom(1.0);
  // The bound is looser than the zoom ratio of 1.5: a badge 100 wide at zoom 1 has to measure more
  // than 130, not exactly 150.
  EXPECT_GT(atOneAndHalf, atOne * 1.3);
  // Coming back to the first zoom must give the first width again, so a width kept from zoom 1.5
  // would show up here.
  EXPECT_DOUBLE_EQ(JournalCells::badgeWidth(badge), atOne);
  // A long text drawn into a narrow box keeps to it; the same text in a wide box does not shrink.
  const CellText cell{QStringLiteral("Cholécystectomie par cœlioscopie"), false, false, false, false, {}};
  // Paints the cell on a white image and returns how far its ink reaches from the left edge of the
  // box, which sits at x = 10. A pixel that is not pure white counts, faint antialiased edges
  // included. The widest box used, 380, ends at 390 and still fits the 400 pixel image. If nothing
  // were painted the result would be -10.
  auto inkWidth = [&](double boxWidth) {
    QImage image(400, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    JournalCells::paintText(painter, QRectF(10, 0, boxWidth, 40), cell);
    // The painter has to be finished before the image's pixels are read.
    painter.end();
    int right = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != qRgb(255, 255, 255)) right = std::max(right, x);
    return right - 10;
  };
  EXPECT_LE(inkWidth(80), 80);
  EXPECT_GT(inkWidth(380), 120);
}

// Shared ground for the tests below. LogbookServices is a base, so its core and stores exist
// before the members that use them; journal and columns are declared last and are therefore
// destroyed first, while the repository and inbox they were given still exist.
struct TableFixture : ::testing::Test, logbook_testing::LogbookServices {
  JournalLayoutRepository layouts{core.client()};
  ProcedureDraftInbox inbox;
  std::unique_ptr<JournalController> journal;
  std::unique_ptr<JournalColumnsController> columns;

  // Answers the requests already waiting when a test starts, so that a later take() in a test
  // meets the calls the test itself caused.
  void SetUp() override {
    for (int k = 0; k < 6; ++k) core.take<Fn::list_catalog>()->answer(std::vector<api::CatalogItem>{});
    core.take<Fn::billing_profile>()->answer(api::BillingProfileState{});
    core.take<Fn::billing_redevance>()->answer(api::RedevanceState{});
    // No stored preference means the tests start from the standard layout. The answer is
    // registered before the columns controller is created.
    core.answerAlways<Fn::journal_columns_preference>(std::optional<std::string>());
    deliver();
    columns = std::make_unique<JournalColumnsController>(layouts);
  }
  // The journal is null in tests that never call makeJournal. Both controllers are disposed before
  // the last deliver(), so answers still queued are drained while the objects exist but no longer
  // work. A test may have disposed the journal itself, so dispose() has to bear a second call.
  void TearDown() override {
    if (journal) journal->dispose();
    columns->dispose();
    deliver();
  }
  // Builds a journal and answers its first load with records r0, r1 and so on; zero rows gives an
  // empty listing. Called again, it replaces the former journal, which is destroyed once the new
  // one has been constructed.
  void makeJournal(int rows) {
    journal = std::make_unique<JournalController>(entries, catalogs, billing, profile, inbox);
    api::ProcedureListing listing;
    for (int i = 0; i < rows; ++i) {
      api::ProcedureRecord r;
      r.id = "r" + std::to_string(i);
      listing.procedures.push_back(r);
    }
    core.take<Fn::list_procedures>()->answer(listing);
    core.take<Fn::list_templates>()->answer(std::vector<api::ProcedureTemplate>{});
    // The answers take effect here, so the journal has its rows when this method returns.
    deliver();
  }
  // The stored layouts in the order written, each answered.
  std::vector<JournalTableLayout> answerWrites() {
    std::vector<JournalTableLayout> written;
    while (core.waiting(Fn::set_journal_columns_preference)) {
      auto call = core.take<Fn::set_journal_columns_preference>();
      written.push_back(JournalTableLayoutCodec::decode(std::string_view(call->args().value)));
      call->answer();
      deliver();
    }
    return written;
  }
};

TEST_F(TableFixture, DraggingAHandleClampsStoresAndDoubleClickWritesNothingWithoutOverride) {
  makeJournal(3);
  ProcedureTable table(*journal, *columns, nullptr);
  // The table reports a resize through these callbacks and the controller stores it; without them
  // a drop would reach no repository.
  table.onResize = [this](C c, double w) { columns->resize(c, w); };
  table.onAutoWidth = [this](C c) { columns->useAutoWidth(c); };
  table.resize(1400, 500);
  table.show();
  // The pending show and resize events must run first, since the handle positions are read from
  // the header's real geometry.
  QCoreApplication::processEvents();
  JournalTableHeader& header = table.journalHeader();
  // Two pixels inside the column's right edge. It is worked out again at each call, so it follows
  // the edge as the drag moves it.
  const auto handleX = [&](int section) { return header.columnBox(section).right() - 2; };
  const int y = header.height() / 2;
  // The date column (first): far left stops at 60, far right at 600, the drop stores 600.
  QTest::mousePress(header.viewport(), Qt::LeftButton, {}, QPoint(handleX(0), y));
  // The event is built by hand to say that the left button is held during the move: no button
  // changes, but LeftButton is among those pressed.
  QMouseEvent left(QEvent::MouseMove, QPointF(handleX(0) - 1000, y), QPointF(), Qt::NoButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(header.viewport(), &left);
  // The resolved width follows the pointer during the drag, before anything is written.
  EXPECT_DOUBLE_EQ(table.resolved().widths[0], 60);
  // The edge is read again here, now with the column at 60, and 1,000 to its right is still far
  // past the upper bound.
  QMouseEvent right(QEvent::MouseMove, QPointF(handleX(0) + 1000, y), QPointF(), Qt::NoButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(header.viewport(), &right);
  EXPECT_DOUBLE_EQ(table.resolved().widths[0], 600);
  QTest::mouseRelease(header.viewport(), Qt::LeftButton, {}, QPoint(handleX(0) + 1000, y));
  auto written = answerWrites();
  // One write for the whole drag: the stop at 60 on the way must not have been stored.
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].widthOf(C::date), 600);

  // A still drag on the patient column stores its resolved width, flex share included.
  const double resolvedPatient = table.resolved().widths[1];
  QTest::mousePress(header.viewport(), Qt::LeftButton, {}, QPoint(handleX(1), y));
  const int start = handleX(1);
  // Out by 30 and back again: the width ends where it began, yet the drop still counts as a resize
  // and fixes the column at that width.
  for (int x : {start + 30, start}) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), QPointF(), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(header.viewport(), &move);
  }
  QTest::mouseRelease(header.viewport(), Qt::LeftButton, {}, QPoint(start, y));
  written = answerWrites();
  ASSERT_EQ(written.size(), 1u);
  // Widths are stored as whole numbers, so a resolved 180.4 would be written as 180.
  EXPECT_EQ(written[0].widthOf(C::patient), std::round(resolvedPatient));

  // A double click on a column without override writes nothing.
  QTest::mouseDClick(header.viewport(), Qt::LeftButton, {}, QPoint(handleX(2), y));
  deliver();
  EXPECT_FALSE(core.waiting(Fn::set_journal_columns_preference));
}

TEST_F(TableFixture, AResizeHandleIsASliderSteppingBy16) {
  makeJournal(1);
  ProcedureTable table(*journal, *columns, nullptr);
  table.onResize = [this](C c, double w) { columns->resize(c, w); };
  table.resize(1400, 500);
  table.show();
  QCoreApplication::processEvents();
  const auto& handles = table.journalHeader().resizeHandles();
  // There is one handle for each shown column, in the layout's order, so handle 0 belongs to the
  // date column.
  ASSERT_EQ(handles.size(), columns->layout().columns().size());
  QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(handles[0]);
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->role(), QAccessible::Slider);
  EXPECT_EQ(slider->text(QAccessible::Name), QStringLiteral("Largeur de la colonne Date"));
  EXPECT_EQ(slider->text(QAccessible::Value), QStringLiteral("100 px"));
  // Increase, then decrease: each a stored width 16 apart.
  slider->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
  auto written = answerWrites();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].widthOf(C::date), 116);
  EXPECT_EQ(slider->text(QAccessible::Value), QStringLiteral("116 px"));
  slider->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
  written = answerWrites();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].widthOf(C::date), 100);
  // A value set beyond the bounds is clamped like a dragged width.
  slider->valueInterface()->setCurrentValue(5000);
  written = answerWrites();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].widthOf(C::date), 600);
  // The slider reports the clamped 600 and not the 5,000 it was given.
  EXPECT_EQ(slider->valueInterface()->currentValue().toDouble(), 600);
}

// Each case gets a new journal and sends one key straight to a table that is never shown, so the
// result does not depend on window focus.
TEST_F(TableFixture, NavigationKeysAreConsumedAndEnterNeedsASelection) {
  struct Row {
    int rows;
    int key;
    bool accepted;
    std::optional<std::string> selected;
  };
  // Down on an empty table is consumed though there is nothing to select. End with no selection
  // picks the first row, r0, and not the last. Return without a selection and a plain letter are
  // left for others to handle.
  for (const Row& row : {Row{0, Qt::Key_Down, true, std::nullopt}, Row{3, Qt::Key_End, true, "r0"},
                         Row{3, Qt::Key_Return, false, std::nullopt}, Row{3, Qt::Key_A, false, std::nullopt}}) {
    makeJournal(row.rows);
    ProcedureTable table(*journal, *columns, nullptr);
    QKeyEvent press(QEvent::KeyPress, row.key, Qt::NoModifier);
    // A key event starts out accepted, so the flag is cleared first; it is then true afterwards if
    // the table took the key.
    press.setAccepted(false);
    QCoreApplication::sendEvent(&table, &press);
    EXPECT_EQ(press.isAccepted(), row.accepted) << row.key;
    EXPECT_EQ(journal->selectedId(), row.selected) << row.key;
    // The table still refers to this journal until the end of the loop body, so the journal is
    // disposed here but destroyed later, when the next one replaces it.
    journal->dispose();
    deliver();
  }
}

TEST_F(TableFixture, AValuesPanelSearchesFromNineValuesAndClearsOnlyWhileFiltered) {
  makeJournal(1);
  auto facets = [](int n) {
    std::vector<api::ColumnFacet> list;
    for (int i = 0; i < n; ++i) {
      api::ColumnFacet f;
      f.value.id = "p" + std::to_string(i);
      f.label = "Valeur " + std::to_string(i);
      f.count = 1;
      list.push_back(f);
    }
    return list;
  };
  // The two sides of the threshold: eight values show no search field, nine do, and in both cases
  // each value has its row.
  for (int n : {8, 9}) {
    JournalValuesPanel panel(JournalFilter::pathology, *journal);
    core.take<Fn::list_procedure_facets>()->answer(facets(n));
    deliver();
    EXPECT_EQ(panel.searchField() != nullptr, n == 9);
    EXPECT_EQ(panel.valueRows().size(), static_cast<std::size_t>(n));
  }
  // A fresh panel sends its own facet request, which has to be answered before it has a row to
  // click.
  JournalValuesPanel panel(JournalFilter::pathology, *journal);
  core.take<Fn::list_procedure_facets>()->answer(facets(1));
  deliver();
  EXPECT_FALSE(panel.clearButton()->isEnabled());
  // "Effacer le filtre" starts where the labels of the rows above it do, on a row's height.
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  EXPECT_FALSE(testing::savePicture(panel, QStringLiteral("journal_values_panel")).isEmpty());
  // Both positions are taken in the panel's coordinates. The row starts at its own edge and its
  // label 12 scaled pixels further in, which is where the button must begin.
  EXPECT_EQ(panel.clearButton()->mapTo(&panel, QPoint()).x(), panel.valueRows()[0]->mapTo(&panel, QPoint()).x() + dp(12));
  EXPECT_GE(panel.clearButton()->parentWidget()->height(), dp(34));
  // The click reaches the journal and comes back to the panel at once: the tick and the button are
  // checked without delivering the new list request.
  panel.valueRows()[0]->click();
  EXPECT_TRUE(panel.clearButton()->isEnabled());
  EXPECT_TRUE(panel.valueRows()[0]->ticked());
  panel.valueRows()[0]->click();
  EXPECT_FALSE(journal->isFiltered(JournalFilter::pathology));
  EXPECT_FALSE(panel.clearButton()->isEnabled());
  while (core.waiting(Fn::list_procedures)) core.take<Fn::list_procedures>()->answer(api::ProcedureListing{});
  // The clicks above made the journal ask for its list again; those requests are answered and
  // drained before the panel goes away.
  deliver();
}

TEST_F(TableFixture, AFilterButtonFadesToItsOpacity) {
  makeJournal(1);
  JournalFilterButton button(JournalFilter::pathology, *journal);
  EXPECT_DOUBLE_EQ(button.shownOpacity(), 0.35);
  // The header hovered: full opacity over 120 ms, not at once.
  button.setHeaderHovered(true);
  // opacity() is the value the button is heading for and changes at once, while shownOpacity() is
  // the one on screen and lags behind during the fade.
  EXPECT_DOUBLE_EQ(button.opacity(), 1.0);
  EXPECT_LT(button.shownOpacity(), 1.0);
  // The comparison is exact, so the animation must land on 1.0 itself; one second leaves ample
  // time for a fade of 120 ms.
  EXPECT_TRUE(QTest::qWaitFor([&] { return button.shownOpacity() == 1.0; }, 1000));
  // Left again, it fades back, unless its filter is active meanwhile.
  button.setHeaderHovered(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return button.shownOpacity() == 0.35; }, 1000));
  api::ColumnFacet facet;
  facet.value.id = "p0";
  // The header is no longer hovered here, so the active filter alone brings the button back to
  // full opacity.
  journal->toggleValue(api::JournalColumn::pathology, facet);
  EXPECT_TRUE(QTest::qWaitFor([&] { return button.shownOpacity() == 1.0; }, 1000));
  while (core.waiting(Fn::list_procedures)) core.take<Fn::list_procedures>()->answer(api::ProcedureListing{});
  deliver();
}

TEST_F(TableFixture, ADraggedGripOrCtrlArrowsMoveAColumnToItsFinalPlace) {
  // The menu hands over an action instead of calling the controller; this runner applies it at
  // once and ignores its result.
  JournalColumnsMenu button(*columns, [this](auto action) { action(*columns, [](api::CallResult<void>) {}); });
  button.click();
  ASSERT_NE(button.menu(), nullptr);
  // Looked up afresh each time, because the panel is rebuilt after a change and an earlier list
  // pointer may no longer be valid.
  const auto shownList = [&]() -> ShownColumnsList* {
    return button.menu() ? button.menu()->findChild<ShownColumnsList*>() : nullptr;
  };
  ASSERT_NE(shownList(), nullptr);
  const auto standard = columns->layout().columns();
  // The first row's grip dragged down a little over two rows: it lands third.
  auto grips = shownList()->findChildren<QWidget*>(QStringLiteral("journal.columnGrip"));
  ASSERT_EQ(grips.size(), standard.size());
  QWidget* grip = grips[0];
  const QPoint from = grip->rect().center();
  const int rowHeight = shownList()->row(0)->height();
  QTest::mousePress(grip, Qt::LeftButton, {}, from);
  // For a row 30 high this is 60 + 10 = 70 pixels down, or 2.33 rows, which counts as index 2.
  const QPoint to = from + QPoint(0, rowHeight * 2 + rowHeight / 3);
  QMouseEvent move(QEvent::MouseMove, to, grip->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(grip, &move);
  ASSERT_NE(shownList(), nullptr);
  EXPECT_EQ(shownList()->dropIndex(), 2);
  // The rows between make room: the second and third rise by one row.
  EXPECT_EQ(shownList()->row(1)->y(), 0);
  EXPECT_EQ(shownList()->row(2)->y(), rowHeight);
  QTest::mouseRelease(grip, Qt::LeftButton, {}, to);
  ASSERT_NE(shownList(), nullptr);
  QCoreApplication::processEvents();
  auto written = answerWrites();
  ASSERT_EQ(written.size(), 1u);
  // The second argument is the index the column has after the move: A, B, C with 0 to 2 becomes B,
  // C, A.
  EXPECT_EQ(written[0], JournalTableLayout::standard().reordered(0, 2));
  // Ctrl+Up on the third row's check moves it back up one place.
  ASSERT_NE(shownList(), nullptr);
  auto* check = shownList()->row(2)->findChild<MenuRow*>();
  ASSERT_NE(check, nullptr);
  check->setFocus(Qt::TabFocusReason);
  // The column goes from index 2 to 1, giving B, A, C. Measured from the standard order that is
  // the same as a single move from 0 to 1.
  QTest::keyClick(check, Qt::Key_Up, Qt::ControlModifier);
  QCoreApplication::processEvents();
  written = answerWrites();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0], JournalTableLayout::standard().reordered(0, 1));
  EXPECT_EQ(QApplication::focusWidget(), shownList()->row(1)->findChild<MenuRow*>()) << "the moved row keeps the focus";
  // A grip dropped where it started moves nothing.
  grip = shownList()->findChildren<QWidget*>(QStringLiteral("journal.columnGrip"))[1];
  QTest::mousePress(grip, Qt::LeftButton, {}, grip->rect().center());
  QTest::mouseRelease(grip, Qt::LeftButton, {}, grip->rect().center());
  QCoreApplication::processEvents();
  EXPECT_FALSE(core.waiting(Fn::set_journal_columns_preference));
  button.menu()->close();
}

// "Colonnes" from the keyboard: Space opens it, Down walks its rows, Space hides a column
// and shows it again, its row keeping the focus wherever the rebuilt panel puts it, and
// Tab goes round to "Rétablir par défaut".
TEST_F(TableFixture, TheColumnsPanelIsUsedFromTheKeyboard) {
  QWidget window;
  window.resize(1000, 860);
  // The window is the button's parent and deletes it, so the test does not.
  auto* button = new JournalColumnsMenu(*columns, [this](auto action) { action(*columns, [](api::CallResult<void>) {}); }, &window);
  button->move(940, 60);
  window.show();
  window.activateWindow();
  // Keyboard focus is given to widgets of the active window, and the focus checks below would fail
  // without it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  button->setFocus(Qt::TabFocusReason);
  QTest::keyClick(button, Qt::Key_Space);
  AppMenu* menu = button->menu();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  // Gives null when the focus is on something other than a column row, which the assertions turn
  // into a failure instead of a crash.
  const auto focused = [] { return qobject_cast<MenuRow*>(QApplication::focusWidget()); };
  // No row has the focus yet, so the first key goes to the menu itself, which passes the focus to
  // its first row.
  QTest::keyClick(menu, Qt::Key_Down);
  ASSERT_NE(focused(), nullptr);
  EXPECT_EQ(focused()->accessibleName(), QStringLiteral("Date"));
  QTest::keyClick(focused(), Qt::Key_Down);
  ASSERT_NE(focused(), nullptr);
  const QString second = focused()->accessibleName();
  EXPECT_NE(second, QStringLiteral("Date"));
  EXPECT_TRUE(focused()->ticked());
  QTest::keyClick(focused(), Qt::Key_Space);
  QCoreApplication::processEvents();
  // The write is answered here, and the events are run once more so that the panel has settled
  // before the focus is read.
  ASSERT_EQ(answerWrites().size(), 1u);
  QCoreApplication::processEvents();
  ASSERT_NE(focused(), nullptr);
  EXPECT_EQ(focused()->accessibleName(), second) << "the hidden column's row keeps the focus";
  EXPECT_FALSE(focused()->ticked());
  auto* body = menu->findChild<QScrollArea*>(QStringLiteral("journal.columnsBody"));
  ASSERT_NE(body, nullptr);
  // Hiding moves the row elsewhere in a scrolling body, so keeping the focus is not enough: the
  // whole row must also lie within the visible part.
  EXPECT_TRUE(body->viewport()->rect().contains(QRect(focused()->mapTo(body->viewport(), QPoint()), focused()->size())));
  EXPECT_FALSE(testing::savePicture(*menu, QStringLiteral("journal_columns_keyboard")).isEmpty());
  // Tab goes on through the hidden columns to "Rétablir par défaut"; Shift+Tab comes back.
  int tabs = 0;
  AppTextButton* reset = nullptr;
  // The limit of 30 ends the loop if Tab never reaches the button. The number of steps is kept so
  // that the same number of Shift+Tab returns to the starting row.
  while (reset == nullptr && tabs < 30) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ++tabs;
    reset = qobject_cast<AppTextButton*>(QApplication::focusWidget());
  }
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(reset->label(), QStringLiteral("Rétablir par défaut"));
  for (int i = 0; i < tabs; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  ASSERT_NE(focused(), nullptr);
  EXPECT_EQ(focused()->accessibleName(), second);
  QTest::keyClick(focused(), Qt::Key_Space);
  QCoreApplication::processEvents();
  ASSERT_EQ(answerWrites().size(), 1u);
  QCoreApplication::processEvents();
  ASSERT_NE(focused(), nullptr);
  EXPECT_EQ(focused()->accessibleName(), second);
  EXPECT_TRUE(focused()->ticked());
  // Hiding and showing again puts the column back in its old place, so the layout equals the
  // standard one and not merely the same set of columns.
  EXPECT_EQ(columns->layout(), JournalTableLayout::standard());
  // Up stops at the first row.
  for (int i = 0; i < 4; ++i) QTest::keyClick(focused(), Qt::Key_Up);
  ASSERT_NE(focused(), nullptr);
  EXPECT_EQ(focused()->accessibleName(), QStringLiteral("Date"));
  menu->close();
}

// In a window 860 high the panel stays inside it: the columns scroll under its title in a
// body at most 70 % of the window high and 560 at most, "Rétablir par défaut" below them
// inset as the rows; a row reached from the keyboard is scrolled into view.
TEST_F(TableFixture, TheColumnsPanelScrollsItsColumnsWithinAShortWindow) {
  // 70 % of 860 is 602, over the limit, so 560 applies; 70 % of 600 is 420, under it, and stands.
  EXPECT_EQ(JournalColumnsMenu::bodyHeightCap(860), dp(560));
  EXPECT_EQ(JournalColumnsMenu::bodyHeightCap(600), 420);
  QWidget window;
  window.resize(1000, 860);
  auto* button = new JournalColumnsMenu(*columns, [this](auto action) { action(*columns, [](api::CallResult<void>) {}); }, &window);
  button->move(940, 60);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Hiding a column takes the layout away from the standard one, which the enabled reset button
  // below depends on, and leaves at least one unticked row to find.
  columns->toggle(JournalTableColumn::side, [](api::CallResult<void>) {});
  answerWrites();
  button->click();
  AppMenu* menu = button->menu();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  auto* body = menu->findChild<QScrollArea*>(QStringLiteral("journal.columnsBody"));
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->height(), JournalColumnsMenu::bodyHeightCap(860));
  EXPECT_GT(body->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(body->widget()->width(), body->viewport()->width()) << "the rows run under the scroll bar";
  EXPECT_TRUE(globalBox(&window).contains(globalBox(menu))) << "the panel runs out of its window";

  // The loop does not stop at the first match, so it keeps the last unticked row found.
  MenuRow* hiddenRow = nullptr;
  for (MenuRow* row : body->widget()->findChildren<MenuRow*>())
    if (!row->ticked()) hiddenRow = row;
  ASSERT_NE(hiddenRow, nullptr);
  AppTextButton* reset = nullptr;
  for (auto* b : menu->findChildren<AppTextButton*>())
    if (b->label() == QStringLiteral("Rétablir par défaut")) reset = b;
  ASSERT_NE(reset, nullptr);
  EXPECT_TRUE(reset->isEnabled());
  EXPECT_EQ(reset->mapTo(menu, QPoint()).x(), hiddenRow->mapTo(menu, QPoint()).x() + dp(12));
  EXPECT_GE(reset->parentWidget()->height(), dp(34));
  EXPECT_GE(reset->mapTo(menu, QPoint()).y(), body->mapTo(menu, QPoint()).y() + body->height());

  hiddenRow->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  const QRect seen = body->viewport()->rect();
  EXPECT_TRUE(seen.contains(QRect(hiddenRow->mapTo(body->viewport(), QPoint()), hiddenRow->size())));
  EXPECT_FALSE(testing::savePicture(*menu, QStringLiteral("journal_columns_short_window_light")).isEmpty());
  menu->close();
  // The menu is closed before the theme changes and opened again after it, hence the new call to
  // button->menu(). Light mode is set back at the end because the theme is shared with the other
  // tests.
  Theme::instance().setMode(ThemeMode::dark);
  button->click();
  ASSERT_NE(button->menu(), nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(button->menu()));
  EXPECT_FALSE(testing::savePicture(*button->menu(), QStringLiteral("journal_columns_short_window_dark")).isEmpty());
  button->menu()->close();
  Theme::instance().setMode(ThemeMode::light);
}

TEST_F(TableFixture, ColumnWritesRunOneAtATimeAndTheLastLayoutIsStored) {
  const JournalTableLayout initial = columns->layout();
  // The same layout writes nothing.
  bool same = false;
  // The date column has no width of its own yet, so nothing changes. The callback still reports
  // success, and does so at once, without a deliver().
  columns->useAutoWidth(C::date, [&](api::CallResult<void> r) { same = r.has_value(); });
  EXPECT_TRUE(same);
  EXPECT_FALSE(core.waiting(Fn::set_journal_columns_preference));

  columns->resize(C::date, 150);
  columns->resize(C::date, 170);
  columns->resize(C::date, 190);
  // The first write is with the core and the two later ones wait in the controller.
  EXPECT_EQ(core.count(Fn::set_journal_columns_preference), 1u);
  const auto written = answerWrites();
  // 170 was replaced by 190 while it waited, so it is never sent.
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].widthOf(C::date), 150);
  EXPECT_EQ(written[1].widthOf(C::date), 190);
  EXPECT_EQ(columns->layout().widthOf(C::date), 190);
  EXPECT_NE(columns->layout(), initial);
}

TEST_F(TableFixture, AFailedWriteReturnsToTheLastStoredLayout) {
  const JournalTableLayout initial = columns->layout();
  // The first write fails while the second waits: back to the layout before both.
  std::vector<bool> outcomes;
  columns->resize(C::date, 150, [&](api::CallResult<void> r) { outcomes.push_back(r.has_value()); });
  columns->toggle(C::patient, [&](api::CallResult<void> r) { outcomes.push_back(r.has_value()); });
  // Only the first write has been sent. Its failure also drops the waiting toggle, which was built
  // on the layout now lost: both callbacks report failure and nothing more is sent.
  core.take<Fn::set_journal_columns_preference>()->fail(api::CoreErrorCode::storage);
  deliver();
  EXPECT_EQ(columns->layout(), initial);
  EXPECT_EQ(outcomes, (std::vector<bool>{false, false}));
  EXPECT_FALSE(core.waiting(Fn::set_journal_columns_preference));
  // Only the second write fails: back to the first.
  columns->resize(C::date, 150);
  columns->toggle(C::patient);
  core.take<Fn::set_journal_columns_preference>()->answer();
  deliver();
  // This second write exists because the first succeeded and was delivered, which also made the
  // width of 150 the layout to fall back on.
  core.take<Fn::set_journal_columns_preference>()->fail(api::CoreErrorCode::storage);
  deliver();
  // The patient column is shown again, while the date width stored by the first write stays.
  EXPECT_EQ(columns->layout(), initial.withWidth(C::date, 150));
}

}  // namespace
}  // namespace client::procedure_log
