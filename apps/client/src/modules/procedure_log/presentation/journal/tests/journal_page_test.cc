// The journal's page over the fake core: what it shows before and after the first
// listing, on wide and narrow widths.
#include <gtest/gtest.h>

#include <QtTest/qtest.h>

#include <memory>

#include "client_foundation/sync/core_sync_repository.h"
#include "client_foundation/sync/sync_monitor.h"
#include "design_system/theme.h"
#include "fake_core.h"
#include "modules/procedure_log/presentation/tests/logbook_services.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"
#include "modules/procedure_log/presentation/journal/journal_page.h"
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

}  // namespace
}  // namespace client::procedure_log
