// The journal's page over the fake core: what it shows before and after the first
// listing, on wide and narrow widths.
#include <gtest/gtest.h>

#include <QtGui/qaccessible.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qdialog.h>
#include <QtWidgets/qlineedit.h>
#include <QtWidgets/qmenu.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qscrollbar.h>

#include <functional>
#include <memory>

#include "client_foundation/sync/core_sync_repository.h"
#include "client_foundation/sync/sync_monitor.h"
#include "design_system/display_zoom.h"
#include "design_system/theme.h"
#include "fake_core.h"
#include "modules/procedure_log/presentation/tests/logbook_services.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"
#include "modules/procedure_log/presentation/journal/journal_filter.h"
#include "modules/procedure_log/presentation/journal/journal_filter_menu.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "modules/procedure_log/presentation/journal/journal_page.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"
#include "modules/procedure_log/presentation/journal/procedure_draft_inbox.h"
#include "design_system/layout.h"
#include "modules/procedure_log/presentation/journal/procedure_list.h"
#include "modules/procedure_log/presentation/journal/table/journal_table_model.h"
#include "modules/procedure_log/presentation/journal/table/procedure_table.h"
#include "ui_test.h"

namespace client::procedure_log {
namespace {

using api::Fn;
using client::testing::deliver;
using client::testing::FakeCore;

// Shows the journal's page over the fake core and works it with key presses and clicks, checking
// layout, focus, accessibility and the filters' menu and sheet. PageFixture settles the shared
// services and builds the two controllers; a test then shows a view on them, and answer() fills
// the first listing. Actions that ask the core again need their requests answered before the
// checks, which the tests' drain lambdas do. The theme is shared by the whole process, so the
// tests that change it end by setting it to light.
api::ProcedureRecord sample(int n) {
  api::ProcedureRecord r;
  r.id = "r" + std::to_string(n);
  // Row 0 falls on 1 March and row n on day n + 1, so n must stay at 30 or below to give a real
  // date.
  r.input.surgery_date = {2025, 3, static_cast<std::uint32_t>(1 + n)};
  // Rows 0, 3, 6 and so on have no patient name, which puts the nameless case into a listing of
  // any size.
  r.input.patient_last_name = n % 3 == 0 ? "" : "Martin";
  r.input.patient_first_name = n % 3 == 0 ? "" : "Camille";
  r.labels.tags = {{"Urgence", api::TagColor::red}, {"Suivi long", api::TagColor::blue}};
  r.labels.pathologies = {"Hernie inguinale"};
  r.labels.surgeries = {{"Cure de hernie", api::LimbSide::left}};
  r.labels.codifications = {"LMMA006 — Cure unilatérale de hernie"};
  // Odd rows have an extra fee and complete billing, even rows have no fee and pending billing.
  r.input.over_fee_cents = n % 2 ? std::optional<std::int64_t>(15000) : std::nullopt;
  r.billing_status = n % 2 ? api::BillingStatus::complete : api::BillingStatus::pending;
  // The remainder walks through the values 0 to 2 of the enumeration. The payment status below
  // uses the same remainder, so the two change together from row to row.
  r.follow_up_status = static_cast<api::FollowUpStatus>(n % 3);
  r.payment_summary.status = static_cast<api::PaymentStatus>(n % 3);
  // Rows 0, 4, 8 and so on have no expected amount, while the received and outstanding amounts are
  // the same on every row.
  r.payment_summary.expected_cents = n % 4 ? std::optional<std::int64_t>(32000) : std::nullopt;
  r.payment_summary.received_cents = 12000;
  r.payment_summary.outstanding_cents = 20000;
  // Only row 2 has the event, so a listing needs at least three rows to show it; the severity is
  // set on the other rows as well.
  r.input.adverse_event = n == 2;
  r.input.adverse_event_severity = api::AdverseEventSeverity::major;
  return r;
}

// The controllers are held by pointer because SetUp must answer the services' requests before they
// are built.
struct PageFixture : ::testing::Test, logbook_testing::LogbookServices {
  JournalLayoutRepository layouts{core.client()};
  ProcedureDraftInbox inbox;
  std::unique_ptr<JournalController> journal;
  std::unique_ptr<JournalColumnsController> columns;

  void SetUp() override {
    for (int k = 0; k < 6; ++k) core.take<Fn::list_catalog>()->answer(std::vector<api::CatalogItem>{});
    core.take<Fn::billing_profile>()->answer(api::BillingProfileState{});
    core.take<Fn::billing_redevance>()->answer(api::RedevanceState{});
    // No layout has been stored, so the columns start from their defaults.
    core.answerAlways<Fn::journal_columns_preference>(std::optional<std::string>());
    deliver();
    journal = std::make_unique<JournalController>(entries, catalogs, billing, profile, inbox);
    columns = std::make_unique<JournalColumnsController>(layouts);
  }
  void TearDown() override {
    journal->dispose();
    columns->dispose();
    deliver();
  }
  // Answers the first load, a listing and the templates together, so both have to be waiting.
  // Later reloads are answered by the tests themselves.
  void answer(int rows) {
    api::ProcedureListing listing;
    for (int i = 0; i < rows; ++i) listing.procedures.push_back(sample(i));
    listing.counts.all = static_cast<std::uint32_t>(rows);
    listing.counts.missing_follow_up = 2;
    core.take<Fn::list_procedures>()->answer(listing);
    core.take<Fn::list_templates>()->answer(std::vector<api::ProcedureTemplate>{});
    deliver();
  }
};

TEST_F(PageFixture, TheTableOnWideWidthsAndCardsBelow700) {
  JournalView view(*journal, *columns, std::nullopt);
  view.resize(1300, 800);
  view.show();
  // Lets the shown view take its size before the listing arrives, so the page goes through its
  // state without rows first.
  QCoreApplication::processEvents();
  answer(12);
  EXPECT_EQ(view.mode(), JournalView::Mode::wide);
  EXPECT_TRUE(view.table()->isVisible());
  EXPECT_EQ(view.table()->journalModel().rowCount(), 12);
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    Theme::instance().setMode(mode);
    testing::saveSheet(view, 1300, 800, QStringLiteral("journal_page_wide"));
  }
  // Ten pixels under the limit of 700, on the same view, so this checks the switch from table to
  // cards and not only a narrow start.
  view.resize(690, 800);
  QCoreApplication::processEvents();
  EXPECT_EQ(view.mode(), JournalView::Mode::compact);
  EXPECT_TRUE(view.list()->isVisible());
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    Theme::instance().setMode(mode);
    testing::saveSheet(view, 690, 800, QStringLiteral("journal_page_compact"));
  }
  Theme::instance().setMode(ThemeMode::light);
}

TEST_F(PageFixture, TheOpenEntrysEditorStandsBesideTheTableFrom1100) {
  core.answerAlways<Fn::new_procedure_id>(std::string("new1"));
  JournalView view(*journal, *columns, std::nullopt);
  view.resize(1300, 800);
  view.show();
  QCoreApplication::processEvents();
  answer(4);
  view.newEntry();
  // A new entry starts from a blank input asked of the core; the editor then asks for its catalogs
  // and its quote, which are drained before the panel is checked.
  core.take<Fn::blank_procedure>()->answer(api::ProcedureInput{});
  deliver();
  while (core.waiting(Fn::list_catalog)) core.take<Fn::list_catalog>()->answer(std::vector<api::CatalogItem>{});
  while (core.waiting(Fn::quote_procedure)) core.take<Fn::quote_procedure>()->answer(api::ProcedureQuote{});
  deliver();
  // An assertion and not an expectation, since the beside check means nothing without a panel.
  ASSERT_NE(view.sides()->panel(), nullptr);
  EXPECT_TRUE(view.sides()->panelBeside());
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    Theme::instance().setMode(mode);
    testing::saveSheet(view, 1300, 800, QStringLiteral("journal_page_editor"));
  }
  Theme::instance().setMode(ThemeMode::light);
}

// An entry opened from the table, by Enter on its row or by a click, takes the focus into
// its editor's first field, so that Escape closes it at once and the table has it back.
TEST_F(PageFixture, AnOpenedEntryTakesTheFocusInItsFirstField) {
  JournalView view(*journal, *columns, std::nullopt);
  view.resize(1300, 800);
  view.show();
  view.activateWindow();
  // Qt gives keyboard focus only within the active window; without this wait focusWidget() could
  // be null and the key clicks would have no target.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  answer(4);
  // The first deliver() lets the opening reach the core; the entry is answered next, and then
  // whatever its new editor asks for.
  const auto answerOpen = [&](int n) {
    deliver();
    core.take<Fn::get_procedure>()->answer(std::optional<api::ProcedureRecord>(sample(n)));
    deliver();
    while (core.waiting(Fn::list_catalog))
      core.take<Fn::list_catalog>()->answer(std::vector<api::CatalogItem>{});
    while (core.waiting(Fn::quote_procedure)) core.take<Fn::quote_procedure>()->answer(api::ProcedureQuote{});
    deliver();
  };
  // Looked up anew at each call, because each opening makes its own panel. It gives null while
  // there is no panel or field, which the caller asserts on before using it.
  const auto lastName = [&]() -> QWidget* {
    QWidget* panel = view.sides()->panel();
    auto* field = panel != nullptr ? panel->findChild<QWidget*>(QStringLiteral("editor.lastName")) : nullptr;
    return field != nullptr ? field->findChild<QLineEdit*>() : nullptr;
  };
  const std::vector<std::pair<const char*, std::function<void()>>> ways{
      {"Enter",
       [&] {
         view.table()->setFocus(Qt::TabFocusReason);
         // Nothing is selected yet, so Down takes the first row and Return opens it, which is why
         // entry 0 is answered.
         QTest::keyClick(view.table(), Qt::Key_Down);
         QTest::keyClick(view.table(), Qt::Key_Return);
         answerOpen(0);
       }},
      {"a click", [&] {
         // visualRect() is in viewport coordinates, so the click goes to the viewport and not to
         // the table around it.
         const QRect row = view.table()->visualRect(view.table()->model()->index(1, 0));
         QTest::mouseClick(view.table()->viewport(), Qt::LeftButton, {}, row.center());
         answerOpen(1);
       }}};
  for (const auto& [name, open] : ways) {
    SCOPED_TRACE(name);
    open();
    ASSERT_NE(lastName(), nullptr);
    // The focus may move only after the event loop has run, so the test waits for it and does not
    // read it once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == lastName(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    deliver();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.sides()->panel() == nullptr; })) << "Escape closes it";
    // Checked in each round: the table must have the focus back for the next way of opening to
    // start from the same place.
    EXPECT_EQ(QApplication::focusWidget(), view.table());
  }
}

// The compact sheet's sections: a header row 48 high across the sheet, the label, the
// active filter's summary (the period, the one value, else the number of values), the
// open state told to assistive technologies, and a divider under each section.
TEST_F(PageFixture, TheFilterSheetsSectionHeadersSayWhatEachFilterHolds) {
  JournalView view(*journal, *columns, std::nullopt);
  // Below the 700 limit, the width at which the page shows cards and offers its filters in a
  // sheet.
  view.resize(600, 800);
  view.show();
  QCoreApplication::processEvents();
  answer(3);
  const auto facet = [](const std::string& id) {
    api::ColumnFacet f;
    f.value.id = id;
    f.label = id;
    f.count = 1;
    return f;
  };
  // Answering one request can start another, so the outer loop goes on until neither kind is
  // waiting.
  const auto drain = [&] {
    deliver();
    while (core.waiting(Fn::list_procedures) || core.waiting(Fn::list_procedure_facets)) {
      while (core.waiting(Fn::list_procedures)) core.take<Fn::list_procedures>()->answer(api::ProcedureListing{});
      while (core.waiting(Fn::list_procedure_facets))
        core.take<Fn::list_procedure_facets>()->answer(std::vector<api::ColumnFacet>{facet("Urgence")});
      deliver();
    }
  };
  // One filter for each form of summary: a period, a single pathology shown by its label, and
  // three tags shown as "3 valeurs".
  journal->setPeriod(api::TimeframePreset::lastYear);
  journal->toggleValue(api::JournalColumn::pathology, facet("Hernie inguinale"));
  for (const char* tag : {"t1", "t2", "t3"}) journal->toggleValue(api::JournalColumn::tag, facet(tag));
  drain();
  showJournalFilterSheet(&view, *journal);
  drain();
  QTest::qWait(200);
  QDialog* sheet = view.findChild<QDialog*>(QStringLiteral("journal.filterSheet"));
  ASSERT_NE(sheet, nullptr);
  // Asks the sheet each time, because its rows are made again when a section opens; a list kept
  // from before would point to the former headers.
  const auto headers = [&] { return sheet->findChildren<FilterSectionHeader*>(QStringLiteral("journal.filterSection")); };
  ASSERT_EQ(headers().size(), 10);
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  // Holds the active filters only: a header missing from this map is expected to have no summary,
  // to be closed and to be named by its label alone.
  const std::map<QString, QString> summaries{{QStringLiteral("Date"), labels.timeframe(api::TimeframePreset::lastYear)},
                                             {journalFilterLabel(JournalFilter::tags), QStringLiteral("3 valeurs")},
                                             {journalFilterLabel(JournalFilter::pathology), QStringLiteral("Hernie inguinale")}};
  QWidget* sections = headers().front()->parentWidget();
  for (FilterSectionHeader* header : headers()) {
    const auto summary = summaries.find(header->label());
    const bool active = summary != summaries.end();
    EXPECT_EQ(header->summary(), active ? summary->second : QString()) << header->label().toStdString();
    EXPECT_EQ(header->accessibleName(), active ? header->label() + QStringLiteral(", ") + summary->second : header->label());
    EXPECT_EQ(header->height(), dp(48));
    EXPECT_EQ(header->width(), sections->width()) << "a header spans its section";
    // Active filters start open; the others closed.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(header)->state().expanded, active);
  }
  // Only direct children are counted, so a divider inside a section's content would not make up
  // for a missing one.
  EXPECT_EQ(sections->findChildren<AppDivider*>(Qt::FindDirectChildrenOnly).size(), 10);
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    Theme::instance().setMode(mode);
    QTest::qWait(50);
    EXPECT_FALSE(testing::savePicture(*sheet, QStringLiteral("journal_filter_sheet_sections_") +
                                                  (mode == ThemeMode::dark ? "dark" : "light")).isEmpty());
  }
  Theme::instance().setMode(ThemeMode::light);
  // A tap opens a closed section, which the new header reports.
  headers()[3]->click();
  drain();
  QTest::qWait(50);  // the sheet's former rows go
  // Still ten after the section has opened, which shows that the former rows are gone and not
  // standing beside the new ones.
  ASSERT_EQ(headers().size(), 10);
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(headers()[3])->state().expanded);
  sheet->reject();
  QCoreApplication::processEvents();
}


// Tab goes as the eye does on a wide journal: the toolbar's buttons, the search, the
// quick filters (made again on each listing, they once came last), the columns menu, the
// header's sorting and filter buttons, then the rows; every stop shows a whole ring of at
// least 3:1 against what touches it, in both themes; leaving the quick filters shows their
// start again.
TEST_F(PageFixture, TabFollowsTheEyeAndEveryStopShowsItsRing) {
  QWidget window;
  window.resize(1200, 700);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new JournalView(*journal, *columns, std::nullopt);
  layout->addWidget(view);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  answer(3);
  QTest::qWait(50);
  auto* search = view->findChild<QWidget*>(QStringLiteral("journal.search"));
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->width(), dp(400)) << "the search keeps its width while the quick filters have room";
  // The search is a composite widget that may hand its focus to an inner field; the key presses
  // have to start from the widget that really holds it.
  QWidget* edit = search->focusProxy() != nullptr ? search->focusProxy() : search;
  edit->setFocus(Qt::TabFocusReason);
  QStringList order;
  // 24 presses are enough to pass the quick filters, the columns menu, the header and its filter
  // buttons and arrive at the table.
  for (int i = 0; i < 24; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    // A widget without an object name is listed by its class name, which is how the header appears
    // in the expected order.
    order << (now->objectName().isEmpty() ? QString::fromLatin1(now->metaObject()->className()) : now->objectName());
  }
  const QStringList expected{QStringLiteral("journal.quickFilter"), QStringLiteral("journal.quickFilter"),
                             QStringLiteral("journal.quickFilter"), QStringLiteral("journal.quickFilter"),
                             QStringLiteral("journal.columnsMenu"),  QStringLiteral("client::procedure_log::JournalTableHeader")};
  EXPECT_EQ(order.mid(0, expected.size()), expected) << order.join(QStringLiteral(", ")).toStdString();
  // indexOf() gives -1 when the table was never reached, so the comparison below fails in that
  // case too.
  const int table = static_cast<int>(order.indexOf(QStringLiteral("journal.table")));
  EXPECT_GT(table, static_cast<int>(expected.size()));
  // Between the header and the rows nothing but filter buttons may take the focus.
  for (int i = static_cast<int>(expected.size()); i < table; ++i) EXPECT_EQ(order[i], QStringLiteral("journal.filterButton"));
  // The last filter button scrolls the table to its column; Tab on to the rows shows them
  // from their start again.
  QWidget* lastFilter = view->table()->journalHeader().filterButtons().back();
  lastFilter->setFocus(Qt::TabFocusReason);
  EXPECT_GT(view->table()->horizontalScrollBar()->value(), 0);
  QTest::keyClick(lastFilter, Qt::Key_Tab);
  EXPECT_TRUE(view->table()->hasFocus());
  EXPECT_EQ(view->table()->horizontalScrollBar()->value(), 0);
  // The quick filters' row shows its start once the focus has left it.
  auto* quick = view->findChild<AppChip*>(QStringLiteral("journal.quickFilter"));
  ASSERT_NE(quick, nullptr);
  QWidget* row = quick->parentWidget();
  // The row's position is measured against the widget two levels up, which stays still while the
  // row scrolls. An x of 0 means that its start shows; a row still scrolled would give a negative
  // value.
  EXPECT_EQ(row->mapTo(row->parentWidget()->parentWidget(), QPoint(0, 0)).x(), 0);

  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    Theme::instance().setMode(mode);
    QTest::qWait(50);
    edit->setFocus(Qt::TabFocusReason);
    QStringList visited;
    // Returns a line for each stop whose ring is too weak, so an empty list is the good result and
    // a failure prints the stops concerned.
    const QStringList faint = testing::faintFocusStops(window, &visited);
    EXPECT_TRUE(faint.isEmpty()) << (mode == ThemeMode::dark ? "dark: " : "light: ")
                                 << faint.join(QStringLiteral("\n")).toStdString();
    // An empty list would also come from a walk that visited hardly anything; at least ten stops
    // make the check above mean something.
    EXPECT_GE(visited.size(), 10);
  }
  Theme::instance().setMode(ThemeMode::light);
}

// Every value of a column can be reached and chosen from the keyboard, 5 values or 12
// (which bring the search field), in the header's menu and in the compact sheet: the
// menu grows to the values that answer after it opened, its rows scroll within 320, and
// the sheet's chips wrap and scroll under a dimmed band of the page.
TEST_F(PageFixture, EveryValueOfAColumnIsReachedAndToggledInTheMenuAndTheSheet) {
  // Values s1 to sn labelled "Valeur 1" to "Valeur n". The numbering from 1 is why later checks
  // read index i - 1.
  const auto facets = [](int n) {
    std::vector<api::ColumnFacet> all;
    for (int i = 1; i <= n; ++i) {
      api::ColumnFacet f;
      f.value.id = "s" + std::to_string(i);
      f.label = "Valeur " + std::to_string(i);
      f.count = static_cast<std::uint32_t>(i);
      all.push_back(f);
    }
    return all;
  };
  // Each reload answers these same three rows, so the table keeps its content while values are
  // being toggled.
  api::ProcedureListing listed;
  for (int i = 0; i < 3; ++i) listed.procedures.push_back(sample(i));
  const auto drain = [&](int n) {
    deliver();
    while (core.waiting(Fn::list_procedures) || core.waiting(Fn::list_procedure_facets)) {
      while (core.waiting(Fn::list_procedures)) core.take<Fn::list_procedures>()->answer(listed);
      while (core.waiting(Fn::list_procedure_facets)) core.take<Fn::list_procedure_facets>()->answer(facets(n));
      deliver();
    }
  };
  // True when no part of the widget is clipped and its whole box lies within `top`. The visible
  // region catches clipping by a scroll area, the box catches a widget reaching beyond the edge.
  const auto visibleIn = [](QWidget* w, QWidget* top) {
    return !w->visibleRegion().isEmpty() && w->visibleRegion().boundingRect() == w->rect() &&
           QRect(QPoint(0, 0), top->size()).contains(QRect(w->mapTo(top, QPoint(0, 0)), w->size()));
  };
  // The two sizes stand on either side of the limit of 8 values above which the search field
  // appears.
  for (const int n : {5, 12}) {
    SCOPED_TRACE(n);
    // The header's menu, its values answering once it is open.
    {
      QWidget window;
      window.resize(1400, 800);
      auto* layout = new QVBoxLayout(&window);
      auto* view = new JournalView(*journal, *columns, std::nullopt);
      layout->addWidget(view);
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      // The journal outlives the views of this test, so its first load waits only in the first
      // round.
      if (core.waiting(Fn::list_procedures)) answer(3);
      QWidget* button = view->table()->journalHeader().filterButtonOf(JournalFilter::surgery);
      ASSERT_NE(button, nullptr);
      QTest::mouseClick(button, Qt::LeftButton);
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      QTest::qWait(50);
      // The values are answered after the menu is open, so the menu has to grow around rows it did
      // not have when it was placed.
      drain(n);
      QTest::qWait(50);
      auto* panel = menu->findChild<JournalValuesPanel*>();
      ASSERT_NE(panel, nullptr);
      const auto rows = panel->valueRows();
      ASSERT_EQ(rows.size(), static_cast<std::size_t>(n));
      EXPECT_EQ(panel->searchField() != nullptr, n > 8);
      if (panel->searchField()) {
        EXPECT_TRUE(panel->searchField()->hasFocus());
      }
      // With 12 values the focus starts in the search field, so Down must lead into the values and
      // Up back to the search. Ending there lets the loop below start with the same Down as for 5
      // values.
      if (panel->searchField()) {
        // The search field first, then the values.
        QTest::keyClick(panel->searchField(), Qt::Key_Down);
        EXPECT_TRUE(rows[0]->hasFocus());
        QTest::keyClick(rows[0], Qt::Key_Up);
        EXPECT_TRUE(panel->searchField()->hasFocus());
      }
      for (int i = 0; i < n; ++i) {
        QWidget* focused = QApplication::focusWidget();
        // With 5 values nothing inside the menu may hold the focus yet, so the first key goes to
        // the menu itself; later keys go to the row reached before.
        QTest::keyClick(focused != nullptr && menu->isAncestorOf(focused) ? focused : static_cast<QWidget*>(menu), Qt::Key_Down);
        QTest::qWait(10);
        MenuRow* row = rows[static_cast<std::size_t>(i)];
        ASSERT_TRUE(row->hasFocus()) << "Down reaches value " << i + 1;
        EXPECT_TRUE(visibleIn(row, menu)) << "value " << i + 1 << " shows whole in the menu";
        QTest::keyClick(row, Qt::Key_Space);
        // Choosing a value reloads the listing and the values. The row is used again afterwards,
        // so the menu must keep its row widgets through a reload.
        drain(n);
        EXPECT_TRUE(row->ticked()) << "Space chooses value " << i + 1;
        EXPECT_TRUE(row->hasFocus()) << "the chosen value keeps the focus";
      }
      EXPECT_EQ(journal->selectedIn(api::JournalColumn::surgeryType).size(), static_cast<std::size_t>(n));
      // The limit applies to the scrolling rows, not to the whole menu, which may also hold the
      // search field.
      EXPECT_LE(panel->findChild<QScrollArea*>()->height(), dp(320));
      EXPECT_FALSE(testing::savePicture(*menu, QStringLiteral("journal_values_menu_%1").arg(n)).isEmpty());
      menu->close();
      // Both parts of the round work on the same journal, so the values chosen here have to go
      // before the sheet starts its own count.
      journal->clearFilters();
      drain(n);
    }
    // The compact sheet: the section open, each chip reached by Tab and chosen with Space.
    {
      JournalView view(*journal, *columns, std::nullopt);
      view.resize(600, 640);
      view.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
      drain(n);
      showJournalFilterSheet(&view, *journal);
      QDialog* sheet = view.findChild<QDialog*>(QStringLiteral("journal.filterSheet"));
      ASSERT_NE(sheet, nullptr);
      QTest::qWait(50);
      // Searched anew at each use, visible headers only, since the sheet makes its rows again when
      // something changes.
      const auto header = [&]() -> FilterSectionHeader* {
        for (auto* h : sheet->findChildren<FilterSectionHeader*>(QStringLiteral("journal.filterSection")))
          if (h->isVisible() && h->label() == journalFilterLabel(JournalFilter::surgery)) return h;
        return nullptr;
      };
      ASSERT_NE(header(), nullptr);
      header()->click();
      drain(n);
      QTest::qWait(50);
      // The page shows dimmed above the sheet.
      QWidget* body = sheet->findChild<QWidget*>(QStringLiteral("journal.filterSheetBody"));
      ASSERT_NE(body, nullptr);
      // At least 15 percent of the height stays free above the sheet: with a height of 640 that is
      // 96, and the check accepts 95 to allow for rounding.
      EXPECT_GE(body->parentWidget()->y(), static_cast<int>(sheet->height() * 0.15) - 1);
      // Puts the focus just before the first chip, so that the first Tab has to reach value 1.
      header()->setFocus(Qt::TabFocusReason);
      // The space and bracket in the prefix end the number, so "Valeur 1 (" does not match values
      // 10, 11 and 12.
      const auto chip = [&](int i) -> AppChip* {
        for (auto* c : sheet->findChildren<AppChip*>())
          if (c->isVisible() && c->accessibleName().startsWith(QStringLiteral("Valeur %1 (").arg(i))) return c;
        return nullptr;
      };
      for (int i = 1; i <= n; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::qWait(10);
        AppChip* c = chip(i);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(c->hasFocus()) << "Tab reaches value " << i;
        EXPECT_TRUE(visibleIn(c, body)) << "value " << i << " shows whole in the sheet";
        QTest::keyClick(c, Qt::Key_Space);
        drain(n);
        QTest::qWait(20);
        // The chip is looked up again after the reload, because choosing a value may replace the
        // chips; `c` is not used past this point.
        ASSERT_NE(chip(i), nullptr);
        EXPECT_TRUE(journal->isSelected(api::JournalColumn::surgeryType, facets(n)[static_cast<std::size_t>(i - 1)].value));
        // The focus has to be on the chip as it now stands, or the next Tab would not start from
        // this value and the walk would lose its place.
        EXPECT_TRUE(chip(i)->hasFocus()) << "the chosen value keeps the focus";
      }
      EXPECT_EQ(journal->selectedIn(api::JournalColumn::surgeryType).size(), static_cast<std::size_t>(n));
      EXPECT_FALSE(testing::savePicture(*sheet, QStringLiteral("journal_values_sheet_%1").arg(n)).isEmpty());
      sheet->reject();
      QCoreApplication::processEvents();
      journal->clearFilters();
      drain(n);
    }
  }
}

}  // namespace
}  // namespace client::procedure_log
