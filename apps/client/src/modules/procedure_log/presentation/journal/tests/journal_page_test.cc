// The journal's page over the fake core: what it shows before and after the first
// listing, on wide and narrow widths.
#include <gtest/gtest.h>

#include <QtGui/qaccessible.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qdialog.h>
#include <QtWidgets/qlineedit.h>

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

api::ProcedureRecord sample(int n) {
  api::ProcedureRecord r;
  r.id = "r" + std::to_string(n);
  r.input.surgery_date = {2025, 3, static_cast<std::uint32_t>(1 + n)};
  r.input.patient_last_name = n % 3 == 0 ? "" : "Martin";
  r.input.patient_first_name = n % 3 == 0 ? "" : "Camille";
  r.labels.tags = {{"Urgence", api::TagColor::red}, {"Suivi long", api::TagColor::blue}};
  r.labels.pathologies = {"Hernie inguinale"};
  r.labels.surgeries = {{"Cure de hernie", api::LimbSide::left}};
  r.labels.codifications = {"LMMA006 — Cure unilatérale de hernie"};
  r.input.over_fee_cents = n % 2 ? std::optional<std::int64_t>(15000) : std::nullopt;
  r.billing_status = n % 2 ? api::BillingStatus::complete : api::BillingStatus::pending;
  r.follow_up_status = static_cast<api::FollowUpStatus>(n % 3);
  r.payment_summary.status = static_cast<api::PaymentStatus>(n % 3);
  r.payment_summary.expected_cents = n % 4 ? std::optional<std::int64_t>(32000) : std::nullopt;
  r.payment_summary.received_cents = 12000;
  r.payment_summary.outstanding_cents = 20000;
  r.input.adverse_event = n == 2;
  r.input.adverse_event_severity = api::AdverseEventSeverity::major;
  return r;
}

struct PageFixture : ::testing::Test, logbook_testing::LogbookServices {
  JournalLayoutRepository layouts{core.client()};
  ProcedureDraftInbox inbox;
  std::unique_ptr<JournalController> journal;
  std::unique_ptr<JournalColumnsController> columns;

  void SetUp() override {
    for (int k = 0; k < 6; ++k) core.take<Fn::list_catalog>()->answer(std::vector<api::CatalogItem>{});
    core.take<Fn::billing_profile>()->answer(api::BillingProfileState{});
    core.take<Fn::billing_redevance>()->answer(api::RedevanceState{});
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
  QCoreApplication::processEvents();
  answer(12);
  EXPECT_EQ(view.mode(), JournalView::Mode::wide);
  EXPECT_TRUE(view.table()->isVisible());
  EXPECT_EQ(view.table()->journalModel().rowCount(), 12);
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    Theme::instance().setMode(mode);
    testing::saveSheet(view, 1300, 800, QStringLiteral("journal_page_wide"));
  }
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
  core.take<Fn::blank_procedure>()->answer(api::ProcedureInput{});
  deliver();
  while (core.waiting(Fn::list_catalog)) core.take<Fn::list_catalog>()->answer(std::vector<api::CatalogItem>{});
  while (core.waiting(Fn::quote_procedure)) core.take<Fn::quote_procedure>()->answer(api::ProcedureQuote{});
  deliver();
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
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  answer(4);
  const auto answerOpen = [&](int n) {
    deliver();
    core.take<Fn::get_procedure>()->answer(std::optional<api::ProcedureRecord>(sample(n)));
    deliver();
    while (core.waiting(Fn::list_catalog))
      core.take<Fn::list_catalog>()->answer(std::vector<api::CatalogItem>{});
    while (core.waiting(Fn::quote_procedure)) core.take<Fn::quote_procedure>()->answer(api::ProcedureQuote{});
    deliver();
  };
  const auto lastName = [&]() -> QWidget* {
    QWidget* panel = view.sides()->panel();
    auto* field = panel != nullptr ? panel->findChild<QWidget*>(QStringLiteral("editor.lastName")) : nullptr;
    return field != nullptr ? field->findChild<QLineEdit*>() : nullptr;
  };
  const std::vector<std::pair<const char*, std::function<void()>>> ways{
      {"Enter",
       [&] {
         view.table()->setFocus(Qt::TabFocusReason);
         QTest::keyClick(view.table(), Qt::Key_Down);
         QTest::keyClick(view.table(), Qt::Key_Return);
         answerOpen(0);
       }},
      {"a click", [&] {
         const QRect row = view.table()->visualRect(view.table()->model()->index(1, 0));
         QTest::mouseClick(view.table()->viewport(), Qt::LeftButton, {}, row.center());
         answerOpen(1);
       }}};
  for (const auto& [name, open] : ways) {
    SCOPED_TRACE(name);
    open();
    ASSERT_NE(lastName(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == lastName(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    deliver();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.sides()->panel() == nullptr; })) << "Escape closes it";
    EXPECT_EQ(QApplication::focusWidget(), view.table());
  }
}

// The compact sheet's sections: a header row 48 high across the sheet, the label, the
// active filter's summary (the period, the one value, else the number of values), the
// open state told to assistive technologies, and a divider under each section.
TEST_F(PageFixture, TheFilterSheetsSectionHeadersSayWhatEachFilterHolds) {
  JournalView view(*journal, *columns, std::nullopt);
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
  const auto drain = [&] {
    deliver();
    while (core.waiting(Fn::list_procedures) || core.waiting(Fn::list_procedure_facets)) {
      while (core.waiting(Fn::list_procedures)) core.take<Fn::list_procedures>()->answer(api::ProcedureListing{});
      while (core.waiting(Fn::list_procedure_facets))
        core.take<Fn::list_procedure_facets>()->answer(std::vector<api::ColumnFacet>{facet("Urgence")});
      deliver();
    }
  };
  journal->setPeriod(api::TimeframePreset::lastYear);
  journal->toggleValue(api::JournalColumn::pathology, facet("Hernie inguinale"));
  for (const char* tag : {"t1", "t2", "t3"}) journal->toggleValue(api::JournalColumn::tag, facet(tag));
  drain();
  showJournalFilterSheet(&view, *journal);
  drain();
  QTest::qWait(200);
  QDialog* sheet = view.findChild<QDialog*>(QStringLiteral("journal.filterSheet"));
  ASSERT_NE(sheet, nullptr);
  const auto headers = [&] { return sheet->findChildren<FilterSectionHeader*>(QStringLiteral("journal.filterSection")); };
  ASSERT_EQ(headers().size(), 10);
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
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
  ASSERT_EQ(headers().size(), 10);
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(headers()[3])->state().expanded);
  sheet->reject();
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace client::procedure_log
