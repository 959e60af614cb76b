// The entry editor end to end: the real App over its core, the vault made at the gate, a
// new entry typed along the tab chain, coded, priced and saved, then read back from the
// core field by field. The panel stands in a window of its own; a picture per card and step.
#include <gtest/gtest.h>

#include <QtTest/qtest.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qlineedit.h>
#include <QtWidgets/qscrollarea.h>

#include <memory>
#include <optional>
#include <set>

#include "app/session/app_session.h"
#include "app_scenario.h"
#include "client_foundation/formatting/formats.h"
#include "client_foundation/sync/core_sync_repository.h"
#include "client_foundation/sync/sync_monitor.h"
#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "modules/procedure_log/presentation/billing/billing_dialogs.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/catalogs/acts_picker.h"
#include "modules/procedure_log/presentation/catalogs/catalog_item_dialog.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"
#include "modules/procedure_log/presentation/editor/cards/billed_acts_list.h"
#include "modules/procedure_log/presentation/editor/cards/catalog_field.h"
#include "modules/procedure_log/presentation/editor/procedure_editor_panel.h"
#include "modules/procedure_log/presentation/editor/save_indicator.h"
#include "modules/vault/tests/gate_driver.h"
#include "router/module.h"

namespace client::procedure_log {
namespace {

using vault::testing::GateDriver;
using F = ProcedureField;

const QString kPin = QStringLiteral("135790");

// Turns the callback calls of the stores into plain return values and sends keys to whatever holds
// the focus. No field is named when typing, so a break in the tab chain shows up as text in the
// wrong place or as a failed focus check.
class EditorScenario : public testing::AppScenario {
 protected:
  // One answer of a store or repository, waited for.
  template <class T, class Start>
  api::CallResult<T> await(Start start) {
    // The callback writes into this frame, which is why the function stays in waitFor until the
    // answer is there or the time is up. After a timeout it returns a fault, so the caller's
    // assertion fails instead of an empty optional being read.
    QObject owner;
    std::optional<api::CallResult<T>> got;
    start(&owner, [&](api::CallResult<T> result) { got.emplace(std::move(result)); });
    waitFor([&] { return got.has_value(); }, 15000);
    if (!got) return result::unexpected(api::CallError::fault("no answer"));
    return std::move(*got);
  }

  // Looked up again at each call of type and key: once a Tab has moved the focus, the next text
  // goes to the new field.
  static QWidget* focused() { return QApplication::focusWidget(); }
  static void type(const QString& text) { QTest::keyClicks(focused(), text); }
  static void key(Qt::Key k) { QTest::keyClick(focused(), k); }
};

bool createAtTheGate(GateDriver& gate) {
  return gate.createVault(kPin);
}

// The array is indexed by the enum's numeric value, so the names must follow the order of
// ProcedureField and there must be kProcedureFieldCount of them. A field inserted in the enum
// needs its name at the same place here, or the failures of the read-back loop name the wrong
// field.
const char* fieldName(F field) {
  static const char* const names[] = {
      "surgeryDate", "lastName", "firstName", "birthDate", "sex", "tags", "pathologies", "laterality",
      "surgeryTypes", "laboratory", "duration", "notes", "acts", "overFee", "beneficiary", "emergency",
      "overFeeReason", "estimateGiven", "dismissedSuggestions", "payments", "settled", "adverseEvent",
      "adverseEventType", "adverseEventSeverity", "adverseEventDescription", "postOpOutcome", "followUpNotes",
      "satisfaction", "dismissedAttention"};
  return names[static_cast<int>(field)];
}

// One long chain in which each step needs the one before: the linked surgery type brings two acts,
// the reference a third, the profile lets them be priced, and the saved entry is read back. Steps
// that later ones rest on are assertions that stop the test; the others are expectations that let
// it go on.
TEST_F(EditorScenario, ANewEntryIsTypedPricedAndSaved) {
  APP_SCENARIO();
  QWidget* app = startApp();
  ASSERT_NE(app, nullptr);
  GateDriver gate(*app);
  ASSERT_TRUE(createAtTheGate(gate));

  // The logbook's objects over the App's own client.
  api::CoreClient& core = client();
  // Declared in order of dependence: each object is built from those above it and is destroyed
  // before them.
  LocalChanges changes;
  CoreSyncRepository sync(core);
  SyncMonitor monitor(sync);
  ProcedureLogRepository log(core, monitor, changes);
  BillingRepository billing(core, monitor, changes);
  CatalogRepository catalogRepository(core);
  CatalogStore catalogs(catalogRepository, nullptr);
  BillingProfileStore profile(billing);
  // Both first loads must be over before the stores are used. A profile state being present does
  // not mean that a profile is defined: the summary still asks for one further down.
  ASSERT_TRUE(waitFor([&] { return !catalogs.refreshing() && profile.state().has_value(); }, 15000));

  // A surgery type linked to two acts of the reference, made the user's own.
  auto found = await<std::vector<api::ReferenceAct>>([&](QObject* owner, auto done) {
    catalogs.searchReference(QStringLiteral("cholécystectomie"), std::nullopt, 12, owner, std::move(done));
  });
  // The result is tested before it is read, because a failed call carries no list.
  ASSERT_TRUE(found && found->size() >= 2);
  std::vector<std::string> linked;
  // The order of the two ids matters: the acts brought by the surgery type are compared with them
  // one by one.
  for (std::size_t i = 0; i < 2; ++i) {
    auto item = await<api::CatalogItem>([&](QObject* owner, auto done) {
      // The reference knows an act by its code; adding it gives an item with an id of its own, and
      // it is these ids that are linked to the surgery type.
      catalogs.addReferenceAct(QString::fromStdString((*found)[i].code), owner, std::move(done));
    });
    ASSERT_TRUE(item);
    linked.push_back(item->id);
  }
  auto surgeryType = await<api::CatalogItem>([&](QObject* owner, auto done) {
    catalogs.ensure(api::CatalogKind::surgeryType, QStringLiteral("Cholécystectomie"), std::nullopt, owner,
                    std::move(done));
  });
  ASSERT_TRUE(surgeryType);
  ASSERT_TRUE(await<api::CatalogItem>(
      [&](QObject* owner, auto done) { catalogs.setActs(surgeryType->id, linked, owner, std::move(done)); }));

  // A new entry in the editor, in a window of its own.
  auto blank = await<api::ProcedureInput>([&](QObject* owner, auto done) { log.blankDraft(owner, std::move(done)); });
  ASSERT_TRUE(blank);
  // The id is drawn before anything is stored, and the same id serves to read the record back at
  // the end.
  const auto id = log.newProcedureId();
  ASSERT_TRUE(id);
  std::vector<api::ProcedureRecord> saves;
  // The false says that the entry is not stored yet.
  ProcedureEditorController controller(*id, *blank, false,
                                       [&](const api::ProcedureRecord& r) { saves.push_back(r); }, log, billing,
                                       catalogs, profile);
  // Declared after the controller, so the window and the panel it owns are destroyed first, while
  // the controller they use still exists.
  QWidget window;
  window.setObjectName(QStringLiteral("editor.window"));
  window.resize(540, 1000);
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(0, 0, 0, 0);
  EditorPanelOptions options;
  options.actions = {EditorAction::duplicate, EditorAction::saveAsTemplate, EditorAction::delete_};
  options.autofocus = true;
  options.session = &inject<AppSession>();
  auto* panel = new ProcedureEditorPanel(controller, options, &window);
  column->addWidget(panel);
  new SnackBarHost(&window);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* patient = panel->cardOf<PatientCard>(EditorSection::patient);
  auto* clinical = panel->cardOf<ClinicalCard>(EditorSection::clinical);
  auto* adverse = panel->cardOf<AdverseEventCard>(EditorSection::adverseEvent);
  auto* billingCard = panel->cardOf<BillingCard>(EditorSection::billing);
  // Typing must wait for the autofocus to reach the last name, as type() sends its keys to the
  // widget that has the focus at that moment.
  ASSERT_TRUE(waitFor([&] { return focused() == patient->lastName()->editor(); }));
  shotOf(QStringLiteral("01-new-entry"), window);

  // Along the tab chain.
  type(QStringLiteral("Martin"));
  key(Qt::Key_Tab);
  type(QStringLiteral("Anne"));
  key(Qt::Key_Tab);
  ASSERT_EQ(focused(), patient->birthDate()->editor());
  // Day, month and year without separators: these eight digits are stored as 2 May 1980, as
  // checked after the save.
  type(QStringLiteral("02051980"));
  key(Qt::Key_Tab);
  ASSERT_EQ(focused(), patient->sex());
  // Two steps to the right reach the value read back later as female.
  key(Qt::Key_Right);
  key(Qt::Key_Right);
  key(Qt::Key_Tab);
  ASSERT_EQ(focused(), patient->tags()->focusTarget());
  type(QStringLiteral("Urgent"));
  auto* tagSelect = patient->tags()->select()->select();
  // Return acts on the listed options, so it is held back until the list for this text is there.
  // The offer to add the typed tag is the last one listed.
  ASSERT_TRUE(waitFor([&] { return !tagSelect->listed(QStringLiteral("Urgent")).empty(); }));
  EXPECT_EQ(tagSelect->listed(QStringLiteral("Urgent")).back().label, QStringLiteral("Ajouter «\u00A0Urgent\u00A0»"));
  key(Qt::Key_Return);
  // The new tag must first be created and get its id, so the input is waited for and not read
  // straight after the key.
  ASSERT_TRUE(waitFor([&] { return controller.input().tag_ids.size() == 1; }));
  shotOf(QStringLiteral("02-patient"), *patient);
  key(Qt::Key_Tab);
  ASSERT_EQ(focused(), clinical->surgeryDate()->editor());
  // The surgery date is left as the blank draft gave it.
  key(Qt::Key_Tab);
  // Stored as minutes: one hour and a half gives 90.
  type(QStringLiteral("1h30"));
  key(Qt::Key_Tab);
  // A second Tab passes over the stop between the duration and the side, which this test leaves as
  // it is.
  key(Qt::Key_Tab);
  ASSERT_EQ(focused(), clinical->side());
  // One step to the right selects the left side, which the stored entry must show.
  key(Qt::Key_Right);
  key(Qt::Key_Tab);
  ASSERT_EQ(focused(), clinical->surgeryTypes()->select()->focusTarget());
  // The beginning of the label is enough for Return to choose the surgery type made above, and its
  // two linked acts come into the entry with it.
  type(QStringLiteral("Chol"));
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return controller.input().acts.size() == 2; }));
  EXPECT_EQ(controller.input().acts[0].codification_id.str(), linked[0]);
  EXPECT_EQ(controller.input().acts[1].codification_id.str(), linked[1]);
  key(Qt::Key_Tab);
  ASSERT_EQ(clinical->surgeryTypes()->rows().size(), 1u);
  EXPECT_EQ(focused(), clinical->laboratory()->focusTarget()) << "the chosen type's row keeps out of the Tab chain";
  key(Qt::Key_Tab);
  ASSERT_EQ(focused(), clinical->notes()->editor());
  type(QStringLiteral("Suites simples"));
  key(Qt::Key_Tab);
  ASSERT_EQ(focused(), adverse->answer());
  EXPECT_EQ(adverse->answer()->value(), QVariant(0)) << "\"Non\" from the start";
  shotOf(QStringLiteral("03-clinical"), *clinical);
  shotOf(QStringLiteral("04-adverse-event"), *adverse);
  key(Qt::Key_Tab);
  ASSERT_EQ(focused(), billingCard->picker()->field());

  // A third act from the reference, in the picker's "CCAM" group.
  type(QStringLiteral("genou"));
  ActsPicker* picker = billingCard->picker();
  std::optional<ActOption> reference;
  // The options are searched again at each poll, because the answers of the reference arrive after
  // the typing. The test on source and section keeps out the user's own acts; if several options
  // match, the last one is taken.
  ASSERT_TRUE(waitFor([&] {
    for (const ActOption& option : picker->options())
      if (option.source == ActOption::Source::reference && option.option.section == QStringLiteral("CCAM"))
        reference = option;
    return reference.has_value();
  }, 15000)) << picker->options().size() << " " << picker->field()->text().toStdString();
  shotOf(QStringLiteral("05-acts-picker"), window);
  picker->pick(*reference);
  // The picked act comes from the reference and not from the user's list, so it reaches the entry
  // only after a wait.
  ASSERT_TRUE(waitFor([&] { return controller.input().acts.size() == 3; }, 15000));

  // Without a profile the summary asks for one; defined, the acts are priced.
  ASSERT_TRUE(waitFor([&] { return billingCard->profilePrompt()->isVisible(); }, 15000));
  shotOf(QStringLiteral("06-billing-no-profile"), *billingCard);
  QTest::mouseClick(billingCard->profileButton(), Qt::LeftButton);
  BillingProfileDialog* dialog = nullptr;
  // The assignment inside the condition keeps the dialog once it is found; until then the pointer
  // stays null and the wait goes on.
  ASSERT_TRUE(waitFor([&] { return (dialog = window.findChild<BillingProfileDialog*>()) != nullptr; }));
  dialog->setSector(api::ConventionSector::one);
  shotOf(QStringLiteral("07-profile-dialog"), *dialog);
  auto* actions = dialog->findChild<DialogActions*>();
  ASSERT_NE(actions, nullptr);
  QTest::mouseClick(actions->confirmButton(), Qt::LeftButton);
  // Confirming the dialog leads to a new quote, which takes time. A quote without a total counts
  // as zero and so does not end the wait, and the prompt must be gone as well.
  ASSERT_TRUE(waitFor([&] {
    const auto& q = controller.quote();
    return q && q->grid && q->ccam_total.value_or(0) > 0 && !billingCard->profilePrompt()->isVisible();
  }, 15000));
  EXPECT_TRUE(billingCard->grid()->text().startsWith(QStringLiteral("Grille "))) << billingCard->grid()->text().toStdString();
  EXPECT_NE(billingCard->ccamTotal()->amount(), AppFormats::of().money(0));
  // Collected in a set because the test does not say which act is ranked as the principal one: it
  // only requires both codes to be present among the tiles.
  std::set<QString> automatic;
  for (const auto& [position, tile] : billingCard->acts()->tiles()) automatic.insert(tile->helpOf(QStringLiteral("Association")));
  EXPECT_TRUE(automatic.count(QStringLiteral("Automatique\u202F: code 1")) == 1) << "the principal act";
  EXPECT_TRUE(automatic.count(QStringLiteral("Automatique\u202F: code 2")) == 1) << "a second act at half";
  shotOf(QStringLiteral("08-billing-priced"), *billingCard);

  // An over-fee of 150 € asks for its reason and estimate and raises a fee-rule notice.
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QWidget* overFee = billingCard->overFee()->editor();
  overFee->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(overFee, QStringLiteral("150"));
  // Leaving the field hands the amount to the controller: 150 typed in euros becomes 15000 cents,
  // which is checked with no wait.
  QTest::keyClick(overFee, Qt::Key_Tab);
  EXPECT_EQ(controller.input().over_fee_cents, std::optional<std::int64_t>(15000));
  EXPECT_TRUE(billingCard->reasonField()->isVisible());
  // The notices are waited for, whereas the reason field above is expected as soon as the amount
  // is in.
  ASSERT_TRUE(waitFor([&] { return !billingCard->findingNotices().empty(); }, 15000));
  EXPECT_EQ(billingCard->total()->amount(), AppFormats::of().money(controller.totalCents()));
  panel->findChild<QScrollArea*>()->ensureWidgetVisible(billingCard->total());
  shotOf(QStringLiteral("09-over-fee"), *billingCard);

  // Saved 500 ms after the last change.
  ASSERT_TRUE(waitFor([&] { return controller.saveState() == SaveState::saved && !controller.hasPendingChanges(); }, 15000));
  EXPECT_EQ(panel->saveIndicator()->text(), QStringLiteral("Enregistré"));
  EXPECT_TRUE(panel->title().startsWith(QStringLiteral("Intervention du "))) << panel->title().toStdString();
  // The capitals belong to the display only; the stored name is checked below as it was typed.
  EXPECT_EQ(panel->patientLine(), QStringLiteral("MARTIN Anne"));
  panel->findChild<QScrollArea*>()->ensureWidgetVisible(patient);
  shotOf(QStringLiteral("10-saved"), window);
  shotOf(QStringLiteral("11-follow-up"), *panel->card(EditorSection::followUp));
  shotOf(QStringLiteral("11-payments"), *panel->card(EditorSection::payments));

  // The core gives the entry back as typed.
  auto record = await<std::optional<api::ProcedureRecord>>(
      [&](QObject* owner, auto done) { log.get(*id, owner, std::move(done)); });
  ASSERT_TRUE(record && record->has_value());
  const api::ProcedureInput& stored = (*record)->input;
  // Goes through the whole range of fields by number, so a field added to the enum is compared
  // without a change here. The fixed values after the loop are needed too: the comparison alone
  // would pass if the controller and the core held the same wrong value.
  for (int f = 0; f < kProcedureFieldCount; ++f) {
    const auto field = static_cast<F>(f);
    EXPECT_TRUE(ProcedureInputFields::valueOf(stored, field) == ProcedureInputFields::valueOf(controller.input(), field))
        << fieldName(field);
  }
  EXPECT_EQ(stored.patient_last_name, "Martin");
  EXPECT_EQ(stored.patient_birth_date, (api::CalendarDate{1980, 5, 2}));
  EXPECT_EQ(stored.patient_sex, api::Sex::female);
  EXPECT_EQ(stored.duration_minutes, std::optional<std::uint32_t>(90));
  EXPECT_EQ(stored.laterality, api::Laterality::left);
  EXPECT_EQ(stored.acts.size(), 3u);
  EXPECT_FALSE(stored.adverse_event);
  EXPECT_EQ(stored.notes, "Suites simples");

  // The adverse event's details, and a bilateral entry's surgery row with its side.
  QTest::mouseClick(adverse->answer()->segments()[1], Qt::LeftButton);
  QTest::mouseClick(adverse->severity()->segments()[1], Qt::LeftButton);
  EXPECT_TRUE(adverse->details()->isVisible());
  EXPECT_FALSE(adverse->severityDescription()->text().isEmpty());
  shotOf(QStringLiteral("12-adverse-event-yes"), *adverse);
  // The third segment makes the entry bilateral; the row of the surgery type must then have a side
  // control of its own.
  QTest::mouseClick(clinical->side()->segments()[2], Qt::LeftButton);
  ASSERT_EQ(clinical->surgeryTypes()->rows().size(), 1u);
  EXPECT_NE(clinical->surgeryTypes()->rows()[0].side, nullptr);
  shotOf(QStringLiteral("13-clinical-bilateral"), *clinical);

  // The panel goes first because it works on the controller.
  panel->dispose();
  controller.dispose();
}

}  // namespace
}  // namespace client::procedure_log
