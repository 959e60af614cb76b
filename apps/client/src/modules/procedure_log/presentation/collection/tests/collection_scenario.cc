// Fee collection end to end: the real App over its core. A billing profile and three
// past entries are seeded through the core, one of them with two acts and an over-fee of
// 1 234,50 €. On "Encaissements" the user types the cheque's amount, presses Enter (the
// matching entry opens with the amount filled in and its priced acts under their
// association codes) and Enter again (recorded); then undoes it from "Paiements saisis".
#include <gtest/gtest.h>

#include <QtCore/qdatetime.h>
#include <QtTest/qtest.h>

#include "api/calls.h"
#include "app_scenario.h"
#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "modules/procedure_log/presentation/collection/collection_list.h"
#include "modules/procedure_log/presentation/collection/collection_page.h"
#include "modules/procedure_log/presentation/common/highlight_list_view.h"
#include "modules/procedure_log/presentation/payments/payment_components.h"
#include "modules/vault/tests/gate_driver.h"

namespace client::procedure_log {
namespace {

using client::testing::await;
using vault::testing::GateDriver;

const QString kPin = QStringLiteral("135790");

class CollectionScenario : public testing::AppScenario {
 protected:
  CollectionView* view() { return find<CollectionView>(QStringLiteral("collection.view")); }

  std::optional<api::CatalogItem> act(const std::string& label, const std::string& code) {
    auto item = await<api::CatalogItem>([&](auto done) {
      api::calls::ensure_catalog_item(client(), api::CatalogKind::codification, label, code, std::move(done));
    });
    if (!item) return std::nullopt;
    return *item;
  }
  bool seed(const std::string& last, int daysAgo, std::vector<std::string> actIds,
            std::optional<std::int64_t> overFee) {
    api::ProcedureInput input;
    const QDate day = QDate::currentDate().addDays(-daysAgo);
    input.surgery_date = {day.year(), static_cast<std::uint32_t>(day.month()),
                          static_cast<std::uint32_t>(day.day())};
    input.patient_last_name = last;
    input.patient_first_name = "Claire";
    for (const std::string& id : actIds) input.acts.push_back({id, 1, 0, "", std::nullopt, std::nullopt});
    input.over_fee_cents = overFee;
    if (overFee) input.over_fee_reason = api::OverFeeReason::patientRequirement;
    auto id = api::calls::new_procedure_id(client());
    if (!id) return false;
    return await<api::ProcedureRecord>(
               [&](auto done) { api::calls::save_procedure(client(), *id, input, std::move(done)); })
        .has_value();
  }
};

TEST_F(CollectionScenario, AChequeIsMatchedRecordedAndUndone) {
  APP_SCENARIO();
  QWidget* app = startApp();
  ASSERT_NE(app, nullptr);
  app->resize(1280, 860);
  GateDriver gate(*app);
  ASSERT_TRUE(gate.createVault(kPin));

  ASSERT_TRUE(await<api::BillingProfileState>([&](auto done) {
    api::calls::update_billing_profile(
        client(), {api::Specialty::other, api::ConventionSector::two, api::PracticeOption::none},
        std::move(done));
  }));
  const auto emg = act("EMG", "AHQB024");
  const auto knee = act("Arthroscopie du genou", "NFKA007");
  ASSERT_TRUE(emg && knee);
  ASSERT_TRUE(seed("Martin", 30, {emg->id, knee->id}, 123'450));
  ASSERT_TRUE(seed("Durand", 12, {emg->id}, std::nullopt));
  ASSERT_TRUE(seed("Petit", 5, {}, 8'000));

  QTest::mouseClick(find<QWidget>(QStringLiteral("shell.nav:/procedures/collection")), Qt::LeftButton);
  CollectionView* page = view();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(waitFor([&] { return page->model()->rowCount() == 3; }, 10000));
  EXPECT_EQ(page->model()->item(0).title, QStringLiteral("PETIT Claire")) << "newest first";
  shot(QStringLiteral("01-awaiting"), QStringLiteral("/procedures/collection"));

  // The cheque's amount, then Enter at once: the search runs first, the match opens.
  ASSERT_TRUE(page->search()->hasFocus());
  QTest::keyClicks(page->search(), QStringLiteral("1 234,50"));
  QTest::keyClick(page->search(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return page->panel() != nullptr; }, 10000));
  CollectionPanel* panel = page->panel();
  EXPECT_EQ(page->model()->item(0).heading.left(13), QStringLiteral("Correspond à "));
  ASSERT_NE(panel->composer(), nullptr);
  EXPECT_EQ(panel->composer()->draft().amountCents, 123'450);
  EXPECT_EQ(panel->composer()->draft().kind, api::PaymentKind::overFee);
  // The priced acts under their association codes.
  ASSERT_TRUE(waitFor(
      [&] { return !panel->acts()->findChildren<ListRow*>(QStringLiteral("collection.act")).isEmpty(); }));
  QStringList codes;
  for (auto* code : panel->acts()->findChildren<CodeText*>()) codes.append(code->code());
  codes.sort();
  EXPECT_EQ(codes, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
  ASSERT_TRUE(waitFor([&] { return panel->composer()->amountField()->editor()->hasFocus(); }));
  shot(QStringLiteral("02-matched"), QStringLiteral("/procedures/collection"));

  // Enter again: recorded; the search is empty again and has the focus.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(
      waitFor([&] { return page->sessionChip() != nullptr && page->sessionChip()->isVisible(); }, 10000));
  EXPECT_EQ(page->panel(), nullptr);
  EXPECT_TRUE(page->search()->text().isEmpty());
  EXPECT_TRUE(page->search()->hasFocus());
  EXPECT_EQ(page->sessionChip()->content().label.left(16), QStringLiteral("1 paiement saisi"));
  shot(QStringLiteral("03-recorded"), QStringLiteral("/procedures/collection"));

  // Undone from "Paiements saisis": the dialog closes with the last one, the chip goes.
  QTest::mouseClick(page->sessionChip(), Qt::LeftButton);
  ASSERT_TRUE(
      waitFor([&] { return page->sessionDialog() != nullptr && page->sessionDialog()->isVisible(); }));
  shot(QStringLiteral("04-session"));
  auto* undo = page->sessionDialog()->findChild<AppTextButton*>(QStringLiteral("collection.session.undo"));
  ASSERT_NE(undo, nullptr);
  QTest::mouseClick(undo, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return page->sessionDialog() == nullptr; }, 10000));
  ASSERT_TRUE(waitFor([&] { return !page->sessionChip()->isVisible(); }, 10000));
  shot(QStringLiteral("05-undone"), QStringLiteral("/procedures/collection"));
}

}  // namespace
}  // namespace client::procedure_log
