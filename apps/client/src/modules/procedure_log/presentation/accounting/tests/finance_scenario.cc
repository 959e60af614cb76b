// The practice's accounting end to end: the real App over its core, the vault made at the
// gate, a billing profile, a clinic fee going from 10 % to 12 % and past entries seeded
// through the App's own client. In "Comptabilité" a custom period is typed, the detail
// opened, the window narrowed to the cards, and "CSV du détail" saved through Qt's save
// dialog, the file's bytes compared with the core's. In "Suivi tarifaire" OPTAM is chosen,
// two engagement steps entered out of order and the payment delay set to 30 days. A
// picture per step.
#include <gtest/gtest.h>

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qfiledialog.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qlineedit.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "api/calls.h"
#include "app/app_root.h"
#include "app_scenario.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "modules/procedure_log/presentation/accounting/accounting_controller.h"
#include "modules/procedure_log/presentation/accounting/accounting_ledgers.h"
#include "modules/procedure_log/presentation/accounting/accounting_page.h"
#include "modules/procedure_log/presentation/billing/billing_dialogs.h"
#include "modules/procedure_log/presentation/compliance/compliance_controller.h"
#include "modules/procedure_log/presentation/compliance/compliance_dialogs.h"
#include "modules/procedure_log/presentation/compliance/compliance_page.h"
#include "modules/procedure_log/presentation/period/period_picker.h"
#include "modules/vault/tests/gate_driver.h"

namespace client::procedure_log {
namespace {

// Runs two user journeys through the App's window and checks the outcome against its core. Both
// start the App, create the vault with this PIN at the gate, and then open a page from the
// navigation. Data is written either through the client, in seed, or through the dialogs, and is
// read back from the page's controller and from the core. Core calls are awaited one at a time,
// while changes on screen are polled with waitFor until they show or the time runs out.
const QString kPin = QStringLiteral("135790");

// Holds what both journeys build on. The seeding goes through the client of the running App, so
// the App must be started and its vault created first.
class FinanceScenario : public testing::AppScenario {
 protected:
  // Creates the vault at the gate; true once the shell shows.
  bool createAtTheGate() { return vault::testing::GateDriver(*window()).createVault(kPin); }

  // A profile, the clinic fee from 10 % to 12 % on 1 March 2026, and three entries of one
  // reference act with their over-fees.
  void seed() {
    // The steps depend on one another: the entries need the id of an act that was added to the
    // catalog, and that act comes from the search. An ASSERT that fails here leaves only this
    // method, so the caller has to check for it.
    api::CoreClient& core = client();
    ASSERT_TRUE(testing::await<api::BillingProfileState>([&](auto done) {
      api::calls::update_billing_profile(
          core, {api::Specialty::surgeryObstetrics, api::ConventionSector::two, api::PracticeOption::optam},
          std::move(done));
    }));
    ASSERT_TRUE(testing::await<api::RedevanceState>([&](auto done) {
      // The first number is the rate that applies before any change, 1000 basis points or 10 %;
      // the list then gives 1200, or 12 %, from 1 March 2026.
      api::calls::update_billing_redevance(core, {1000, {{{2026, 3, 1}, 1200}}}, std::move(done));
    }));
    auto found = testing::await<std::vector<api::ReferenceAct>>([&](auto done) {
      api::calls::search_reference_acts(core, "cholécystectomie", 4, std::nullopt, std::move(done));
    });
    ASSERT_TRUE(found && !found->empty());
    auto act = testing::await<api::CatalogItem>(
        [&](auto done) { api::calls::add_reference_act(core, found->front().code, std::move(done)); });
    ASSERT_TRUE(act);
    struct Entry {
      const char* last;
      api::CalendarDate date;
      std::optional<std::int64_t> overFee;
    };
    // Two dates fall before the change of rate and one after it, so a report over all three sees
    // both rates. Bernard's over-fee is left unset, which is not the same as an over-fee of 0.
    const Entry entries[] = {{"Martin", {2026, 1, 15}, 15000},
                             {"Bernard", {2026, 2, 10}, std::nullopt},
                             {"Petit", {2026, 4, 20}, 20000}};
    for (const Entry& e : entries) {
      // Starts from the core's blank input and overwrites just the fields that matter here, so the
      // others keep the core's defaults.
      auto blank = testing::await<api::ProcedureInput>([&](auto done) { api::calls::blank_procedure(core, std::move(done)); });
      const auto id = api::calls::new_procedure_id(core);
      ASSERT_TRUE(blank && id);
      blank->patient_last_name = e.last;
      blank->patient_first_name = "Claire";
      blank->surgery_date = e.date;
      blank->acts = {api::BilledActInput{act->id, std::nullopt, std::nullopt, "", std::nullopt, std::nullopt}};
      blank->over_fee_cents = e.overFee;
      ASSERT_TRUE(testing::await<api::ProcedureRecord>(
          [&](auto done) { api::calls::save_procedure(core, *id, *blank, std::move(done)); }));
    }
  }
};

TEST_F(FinanceScenario, AccountingOfACustomPeriodExportedAsCsv) {
  APP_SCENARIO();
  // What most sessions have: the export would be readable by all unless made otherwise.
  ::umask(022);
  ASSERT_NE(startApp(), nullptr);
  ASSERT_TRUE(createAtTheGate());
  window()->resize(1600, 900);
  seed();
  // Seeding stops at its first failure but returns normally, so without this check the journey
  // would go on with missing entries.
  if (HasFatalFailure()) return;

  clickShown(QStringLiteral("shell.nav:/procedures/accounting"));
  auto* page = find<AccountingPage>(QStringLiteral("procedures.accounting"), 10000);
  ASSERT_NE(page, nullptr);
  AccountingController& controller = page->controller();
  ASSERT_TRUE(waitFor([&] { return !controller.loading(); }, 10000));
  shot(QStringLiteral("01-accounting"), QStringLiteral("/procedures/accounting"));

  // A custom period: the first half of 2026, typed.
  auto typeDate = [&](DateInput* input, const QString& digits) {
    input->lineEdit()->setFocus();
    // Selecting the text first makes the digits replace the date already in the field. They are
    // day, month, year, so 30062026 is 30 June 2026, and Tab then leaves the field as a user
    // would.
    input->lineEdit()->selectAll();
    QTest::keyClicks(input->lineEdit(), digits);
    QTest::keyClick(input->lineEdit(), Qt::Key_Tab);
  };
  typeDate(page->picker()->startInput(), QStringLiteral("01012026"));
  typeDate(page->picker()->endInput(), QStringLiteral("30062026"));
  // The two dates are typed one after the other, so a report for the new start with the old end
  // may come first. Both ends must match before the figures are read.
  ASSERT_TRUE(waitFor([&] {
    const auto& report = controller.report();
    return !controller.selection().preset && report && report->range.start == api::CalendarDate{2026, 1, 1} &&
           report->range.end == api::CalendarDate{2026, 6, 30};
  }, 10000));
  // A copy, because the controller may replace its report later on.
  const api::AccountingReport report = *controller.report();
  EXPECT_EQ(report.totals.procedures, 3u);
  EXPECT_FALSE(report.profile_missing);
  // January and February fall under 10 % and April under 12 %, which gives the two ends, 1000 and
  // 1200.
  EXPECT_EQ(report.rate_min, 1000);
  EXPECT_EQ(report.rate_max, 1200);
  shot(QStringLiteral("02-custom-period"));

  // "Détail".
  auto* tabs = find<SegmentedChoice>(QStringLiteral("accounting.tabs"));
  ASSERT_NE(tabs, nullptr);
  QTest::mouseClick(tabs->segments()[1], Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return controller.tab() == AccountingTab::detail; }));
  auto* entries = find<AccountingEntries>(QStringLiteral("accounting.entries"));
  ASSERT_NE(entries, nullptr);
  // The head, three months and their rows.
  ASSERT_TRUE(waitFor([&] {
    // Seven items in all. The months are January, February and April: March has no entry and gets
    // no heading.
    return entries->isVisible() && entries->tableForm() && entries->model()->rowCount() == 1 + 3 + 3;
  }));
  shot(QStringLiteral("03-detail"));

  // Narrowed below the table's width: the same rows as cards.
  window()->resize(1000, 900);
  ASSERT_TRUE(waitFor([&] {
    // Found again on each poll, because the ledger may be rebuilt while the window is resized. As
    // cards it has no table head, so six items remain.
    auto* shown = find<AccountingEntries>(QStringLiteral("accounting.entries"));
    return shown && !shown->tableForm() && shown->model()->rowCount() == 3 + 3;
  }));
  shot(QStringLiteral("04-detail-cards"));

  // "CSV du détail" through the save dialog.
  AppMenu* menu = page->openExportMenu();
  ASSERT_NE(menu, nullptr);
  QAction* detail = nullptr;
  for (QAction* action : menu->actions())
    if (action->text() == QStringLiteral("CSV du détail")) detail = action;
  ASSERT_NE(detail, nullptr);
  ASSERT_TRUE(detail->isEnabled());
  // The action can be triggered without its menu being open, so the menu is closed before the save
  // dialog appears.
  menu->close();
  detail->trigger();
  QFileDialog* dialog = nullptr;
  ASSERT_TRUE(waitFor([&] { return (dialog = window()->findChild<QFileDialog*>()) != nullptr && dialog->isVisible(); }, 10000));
  // Only the last part of the path is compared, as the starting folder depends on the machine. The
  // dates in the name are those of the typed period.
  EXPECT_EQ(dialog->selectedFiles().value(0).section('/', -1),
            QStringLiteral("comptabilite-detail_2026-01-01_2026-06-30.csv"));
  // Saved under the suggested name, in the scenario's folder.
  dialog->setDirectory(folder());
  // Read after the change of folder, so that it is the path the file will really be written to.
  // The check below stops the test before anything is saved elsewhere.
  const QString path = dialog->selectedFiles().value(0);
  ASSERT_TRUE(path.startsWith(folder())) << path.toStdString();
  // QFileDialog makes done protected while QDialog has it public. The call is virtual, so the file
  // dialog's own version still runs.
  static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
  // The message marks the end of the save. Opening the file sooner could find it absent or
  // incomplete.
  ASSERT_TRUE(waitFor([&] { return snack() == QStringLiteral("Export enregistré"); }, 10000));
  shot(QStringLiteral("05-exported"));

  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  // Qt reports the current user's rights as well as the owner's, so the user bits are masked out
  // first. What remains must be read and write for the owner, and any group or other bit fails the
  // test.
  EXPECT_EQ(saved.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner)
      << "patients' names: the user's alone";
  const QByteArray bytes = saved.readAll();
  // The core is asked again for the same period, grouping, contents and labels. Equal bytes show
  // that the way through the controller and the dialog neither changed nor cut the file.
  auto expected = testing::await<std::vector<std::uint8_t>>([&](auto done) {
    api::calls::export_accounting(client(),
                                  {{{2026, 1, 1}, {2026, 6, 30}}, api::AccountingGrouping::month, api::ExportFormat::csv,
                                   {false, true}},
                                  AccountingLabels::accountingExportLabels(), std::move(done));
  });
  ASSERT_TRUE(expected);
  EXPECT_EQ(bytes, QByteArray(reinterpret_cast<const char*>(expected->data()), static_cast<qsizetype>(expected->size())));
  // Equality alone would also hold for two exports without entries, so a seeded name is looked
  // for, in either case.
  EXPECT_TRUE(bytes.contains("MARTIN") || bytes.contains("Martin"));
}

TEST_F(FinanceScenario, FeeRulesFromOptamToTheEngagementAndTheDelay) {
  APP_SCENARIO();
  ASSERT_NE(startApp(), nullptr);
  ASSERT_TRUE(createAtTheGate());
  window()->resize(1100, 1000);

  clickShown(QStringLiteral("shell.nav:/procedures/compliance"));
  auto* page = find<CompliancePage>(QStringLiteral("procedures.compliance"), 10000);
  ASSERT_NE(page, nullptr);
  ComplianceController& controller = page->controller();
  // The page has to be loaded with its obligations before the profile card is used.
  ASSERT_TRUE(waitFor([&] { return !controller.loading() && controller.obligations(); }, 10000));
  shot(QStringLiteral("11-fee-rules"), QStringLiteral("/procedures/compliance"));

  // OPTAM, through the profile card.
  clickShown(QStringLiteral("billing.card.profile"));
  auto* profile = dialog<BillingProfileDialog>();
  ASSERT_NE(profile, nullptr);
  profile->setSpecialty(api::Specialty::surgeryObstetrics);
  profile->setSector(api::ConventionSector::two);
  profile->setOption(api::PracticeOption::optam);
  shot(QStringLiteral("12-optam"));
  press(profile, QStringLiteral("Enregistrer"));
  // The zero makes each lookup return at once, leaving the waiting to waitFor. The engagement's
  // edit button is awaited as the sign that the saved option has reached the page.
  ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("compliance.engagement.edit"), 0) != nullptr; }, 10000));
  shot(QStringLiteral("13-engagement-card"));

  // Two steps, the later one first.
  clickShown(QStringLiteral("compliance.engagement.edit"));
  auto* engagement = dialog<EngagementDialog>();
  ASSERT_NE(engagement, nullptr);
  // Rows are looked up by their id rather than their position. The ASSERT leaves only this lambda,
  // so a missing row does not end the test by itself.
  const auto fill = [&](int id, const QString& date, const QString& overFee, const QString& opposable) {
    const EngagementDialog::StepRow* row = engagement->row(id);
    ASSERT_NE(row, nullptr);
    row->date->lineEdit()->setFocus();
    QTest::keyClicks(row->date->lineEdit(), date);
    QTest::keyClicks(row->overFee->lineEdit(), overFee);
    QTest::keyClicks(row->opposable->lineEdit(), opposable);
  };
  fill(engagement->steps()[0].id, QStringLiteral("01012026"), QStringLiteral("32"), QStringLiteral("58"));
  QTest::mouseClick(engagement->addButton(), Qt::LeftButton);
  ASSERT_EQ(engagement->steps().size(), 2u);
  // The comma is the decimal separator: 35,5 % must be stored as 3550 basis points, as checked
  // after saving.
  fill(engagement->steps()[1].id, QStringLiteral("01012024"), QStringLiteral("35,5"), QStringLiteral("55"));
  ASSERT_TRUE(engagement->result());
  shot(QStringLiteral("14-engagement-dialog"));
  press(engagement, QStringLiteral("Enregistrer"));
  // The 2026 step was entered first, yet the 2024 one must come back first, so the stored steps
  // are in date order. Waiting for the loading to end as well keeps the picture from showing a
  // page under reload.
  ASSERT_TRUE(waitFor([&] {
    const auto& stored = controller.engagement();
    return stored && stored->steps.size() == 2 && stored->steps[0].start_date == api::CalendarDate{2024, 1, 1} &&
           !controller.loading();
  }, 10000));
  EXPECT_EQ(controller.engagement()->steps[0].over_fee_rate_basis_points, 3550);
  shot(QStringLiteral("15-engagement"));

  // The delay: 30 days.
  clickShown(QStringLiteral("compliance.delay.edit"));
  auto* delay = dialog<PaymentDelayDialog>();
  ASSERT_NE(delay, nullptr);
  // Selected so that 30 replaces the current number of days instead of being added to its digits.
  delay->field()->lineEdit()->selectAll();
  QTest::keyClicks(delay->field()->lineEdit(), QStringLiteral("30"));
  ASSERT_EQ(delay->days(), std::optional<std::uint16_t>(30));
  shot(QStringLiteral("16-delay-dialog"));
  // Return in the field submits the dialog, a path that differs from the button pressed in the
  // other two dialogs.
  QTest::keyClick(delay->field()->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] {
    auto* value = find<QLabel>(QStringLiteral("compliance.delay.value"), 0);
    return value && value->isVisible() && value->text() == QStringLiteral("30 jours après l’intervention");
  }, 10000));
  // Asked from the core directly: the label shows what the page holds, this shows what was stored.
  auto stored = testing::await<api::PaymentDelayState>(
      [&](auto done) { api::calls::attention_payment_delay(client(), std::move(done)); });
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->days, 30);
  shot(QStringLiteral("17-delay"));
}

}  // namespace
}  // namespace client::procedure_log
