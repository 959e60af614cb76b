// The editor panel over its controller and the fake core, answered in the order each test
// chooses: what the cards show, what a control changes, and what a refresh leaves alone.
#include <QtTest/qtest.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qlineedit.h>

#include "app/session/app_session.h"
#include "client_foundation/platform/method_channels.h"
#include "client_foundation/security/biometric_key_store.h"
#include "client_foundation/security/core_vault_repository.h"
#include "client_foundation/security/device_secret_store.h"
#include "client_foundation/security/vault_service.h"
#include "client_foundation/formatting/formats.h"
#include "modules/procedure_log/presentation/billing/billing_dialogs.h"
#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "editor_fixture.h"
#include "modules/procedure_log/presentation/catalogs/acts_picker.h"
#include "modules/procedure_log/presentation/catalogs/catalog_item_dialog.h"
#include "modules/procedure_log/presentation/editor/cards/billed_acts_list.h"
#include "modules/procedure_log/presentation/editor/cards/catalog_field.h"
#include "modules/procedure_log/presentation/editor/procedure_editor_panel.h"
#include "modules/procedure_log/presentation/editor/save_indicator.h"
#include "modules/procedure_log/presentation/payments/payments_card.h"

namespace client::procedure_log {
namespace {

using namespace editor_testing;
using F = ProcedureField;

// A priced line for one act. Without an association it stands for an act the quote gives no
// association code.
api::QuoteLine lineFor(const std::string& id, std::optional<api::AssociationCode> association = std::nullopt) {
  api::QuoteLine line;
  line.codification_id = id;
  line.association = association;
  line.priced = true;
  line.amount = 10000;
  return line;
}

// A window holding the panel of an open entry, with its messenger.
struct PanelFixture : EditorFixture {
  QWidget window;
  // Owned by the window through Qt's parent link, like the panel, so neither is deleted here.
  SnackBarHost* messenger = nullptr;
  std::unique_ptr<ProcedureEditorController> controller;
  ProcedureEditorPanel* panel = nullptr;
  int closes = 0;
  std::vector<EditorAction> actions;

  // Adds a tag and a laboratory to the fixture's catalogue for the tests that pick them. The list
  // is static because the method returns a reference, which must outlive the call.
  const std::vector<api::CatalogItem>& moreItems() const override {
    static const std::vector<api::CatalogItem> more{item("T1", api::CatalogKind::tag),
                                                    item("L1", api::CatalogKind::laboratory)};
    return more;
  }

  // Builds the controller first, then the panel over it, and leaves the window shown and active.
  // Tests call it once, at their start, and set up the input and options beforehand.
  void openPanel(api::ProcedureInput input = {}, EditorPanelOptions options = {}) {
    // An input without a surgery date gets 14 March 2025, the date the title and date field tests
    // expect to read back.
    if (input.surgery_date == api::CalendarDate{}) input.surgery_date = {2025, 3, 14};
    controller = open(std::move(input));
    window.resize(540, 900);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    // No actions given means the full menu. This has to come before the options are moved into the
    // panel.
    if (options.actions.empty())
      options.actions = {EditorAction::duplicate, EditorAction::saveAsTemplate, EditorAction::delete_};
    panel = new ProcedureEditorPanel(*controller, std::move(options), &window);
    column->addWidget(panel);
    messenger = new SnackBarHost(&window);
    // Close requests and menu choices are only recorded; nothing closes or is deleted, so a test
    // can go on using the panel after Escape.
    QObject::connect(panel, &ProcedureEditorPanel::closeRequested, [this] { ++closes; });
    QObject::connect(panel, &ProcedureEditorPanel::actionRequested, [this](EditorAction a) { actions.push_back(a); });
    window.show();
    // Focus and key events need an active window, so the tests that read the focus widget depend
    // on this wait.
    QApplication::setActiveWindow(&window);
    // ASSERT macros return from the enclosing function without a value, so openPanel has to stay
    // void.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  template <class Card>
  Card* card(EditorSection section) {
    // Looked up on the panel at each call, so the accessors below can be used only after
    // openPanel.
    return panel->cardOf<Card>(section);
  }
  PatientCard* patient() { return card<PatientCard>(EditorSection::patient); }
  ClinicalCard* clinical() { return card<ClinicalCard>(EditorSection::clinical); }
  AdverseEventCard* adverse() { return card<AdverseEventCard>(EditorSection::adverseEvent); }
  BillingCard* billingCard() { return card<BillingCard>(EditorSection::billing); }

  // Gives the same quote to each waiting request. Only the answer to the latest one applies, so a
  // test need not know how many requests its changes caused.
  void answerQuote(const api::ProcedureQuote& quote) {
    while (core.waiting(Fn::quote_procedure)) core.take<Fn::quote_procedure>()->answer(quote);
    deliver();
  }
  // Clicks the segment as a user would, so the widget's own rules on a repeated tap apply. The
  // index starts at 0: for the adverse event, 0 is "Non" and 1 is "Oui".
  static void tap(SegmentedChoice* choice, int index) {
    QTest::mouseClick(choice->segments()[static_cast<std::size_t>(index)], Qt::LeftButton);
  }
};

TEST_F(PanelFixture, TheTabChainWalksTheStopsAcrossTheCards) {
  api::ProcedureInput input;
  // With an over-fee and an adverse event, the reason, the estimate and the event's details are
  // shown, so their stops belong to the chain.
  input.over_fee_cents = 5000;
  input.adverse_event = true;
  openPanel(input);
  const std::vector<QWidget*> chain = panel->tabChain();
  const std::vector<QWidget*> expected{
      patient()->lastName()->editor(),     patient()->firstName()->editor(),  patient()->birthDate()->editor(),
      patient()->sex(),                    patient()->tags()->focusTarget(),  clinical()->surgeryDate()->editor(),
      clinical()->duration()->editor(),    clinical()->pathologies()->focusTarget(), clinical()->side(),
      clinical()->surgeryTypes()->select()->focusTarget(), clinical()->laboratory()->focusTarget(),
      clinical()->notes()->editor(),       adverse()->answer(),               adverse()->type()->focusTarget(),
      adverse()->severity(),               adverse()->description()->editor(), billingCard()->picker()->field(),
      billingCard()->overFee()->editor(),  billingCard()->beneficiary(),      billingCard()->emergency(),
      billingCard()->reason(),             billingCard()->estimate(),
      card<PaymentsCard>(EditorSection::payments)->addButton(),
      card<PaymentsCard>(EditorSection::payments)->settledSwitch(),
      card<FollowUpCard>(EditorSection::followUp)->outcome(),
      card<FollowUpCard>(EditorSection::followUp)->notes()->editor(),
      card<FollowUpCard>(EditorSection::followUp)->satisfaction()};
  // Compares the widgets themselves, so a stop that is missing, added or moved fails the test. A
  // new field in a card needs its place in the expected list.
  EXPECT_EQ(chain, expected);

  // The keyboard follows it: from the notes to the adverse event, from the estimate to
  // the payments, from the payments to the follow-up.
  const std::vector<std::pair<QWidget*, QWidget*>> steps{
      {clinical()->notes()->editor(), adverse()->answer()},
      {patient()->tags()->focusTarget(), clinical()->surgeryDate()->editor()},
      {billingCard()->estimate(), card<PaymentsCard>(EditorSection::payments)->addButton()},
      {card<PaymentsCard>(EditorSection::payments)->settledSwitch(),
       card<FollowUpCard>(EditorSection::followUp)->outcome()}};
  for (const auto& [from, to] : steps) {
    // Each pair sets its own starting point, so one wrong step does not shift the ones after it.
    from->setFocus(Qt::TabFocusReason);
    // The key goes to the widget that really holds the focus, as a key press from the keyboard
    // would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), to) << from->objectName().toStdString();
  }
  // Escape anywhere in the panel asks to close.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(closes, 1);

  // The panel is one focus group: Tab past "Satisfaction du patient" comes round inside it
  // (Escape still closes), Shift+Tab goes back; a field focused down the column is
  // scrolled into view.
  auto* outside = new QLineEdit(&window);  // the journal's search field, say
  window.layout()->addWidget(outside);
  outside->show();
  QWidget* last = card<FollowUpCard>(EditorSection::followUp)->satisfaction();
  last->setFocus(Qt::OtherFocusReason);
  // Lets pending events run, so the scrolling is done before the position is measured.
  QApplication::processEvents();
  // The widget's rectangle in window coordinates, to compare it with the visible area of the
  // window.
  const QRect shown(last->mapTo(&window, QPoint(0, 0)), last->size());
  EXPECT_TRUE(window.rect().contains(shown)) << "scrolled into view";
  QTest::keyClick(last, Qt::Key_Tab);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_TRUE(panel->isAncestorOf(QApplication::focusWidget()));
  EXPECT_NE(QApplication::focusWidget(), last);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(closes, 2);
  // The focus is where Tab came round to, so one step back must return to the last stop: the group
  // wraps in both directions.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), last);
}

// On a bilateral entry, the Tab that follows an added type goes on to "Laboratoire", not
// to the new row's side, where the laboratory typed next would be lost and its space
// would pick a side; the rows' sides are still reached by Shift+Tab, or by Tab from the
// field when nothing was just added.
TEST_F(PanelFixture, TheTabAfterAnAddedTypeGoesOnToTheLaboratory) {
  api::ProcedureInput input;
  // Only a bilateral entry matters here: its type rows have a side control, which stands between
  // the field and the laboratory in the Tab order.
  input.laterality = api::Laterality::bilateral;
  openPanel(input);
  SurgeryTypesField* types = clinical()->surgeryTypes();
  QWidget* field = types->select()->focusTarget();
  QWidget* laboratory = clinical()->laboratory()->focusTarget();
  field->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(field, QStringLiteral("S1"));
  // Return adds the type typed and leaves the focus in the field, ready for another type or for
  // the Tab tested next.
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_EQ(types->rows().size(), 1u);
  ASSERT_NE(types->rows()[0].side, nullptr);
  ASSERT_EQ(QApplication::focusWidget(), field);
  QTest::keyClick(field, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), laboratory);
  // The trailing space is the key that would pick a side if the focus had landed on the row
  // instead.
  QTest::keyClicks(laboratory, QStringLiteral("L1 "));
  EXPECT_FALSE(controller->input().surgeries[0].side.has_value()) << "no side set by the keys";

  // The way back is not shortened: the row's side comes first, then the field.
  QTest::keyClick(laboratory, Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), types->rows()[0].side) << "Shift+Tab reaches the row's side";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), field);
  // The exception holds for one Tab only. Nothing was added since the focus came back, so the side
  // is next again.
  QTest::keyClick(field, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), types->rows()[0].side) << "with no add just before, Tab goes to it";
}

TEST_F(PanelFixture, AFocusedFieldKeepsItsTextAndCaretWhileAQuoteArrives) {
  openPanel();
  QLineEdit* name = patient()->lastName()->lineEdit();
  name->setFocus();
  QTest::keyClicks(name, QStringLiteral("Durnd"));
  // Trace: the caret goes after "Dur", the "a" typed there makes "Durand", and the caret ends at
  // 4. Setting the text again during a refresh would send it to the end, at 6.
  name->setCursorPosition(3);
  QTest::keyClicks(name, QStringLiteral("a"));
  EXPECT_EQ(controller->input().patient_last_name, "Durand");
  // The name is still focused when this change asks for a quote, so the answer refreshes the cards
  // around a field in use.
  controller->update(F::overFee, std::optional<std::int64_t>(1000));  // re-quotes
  answerQuote(quoteOf(4200));
  EXPECT_EQ(name->text(), QStringLiteral("Durand"));
  EXPECT_EQ(name->cursorPosition(), 4);
  EXPECT_EQ(QApplication::focusWidget(), name);
  // A field without focus shows the entry's value.
  controller->update(F::firstName, std::string("Anne"));
  EXPECT_EQ(patient()->firstName()->text(), QStringLiteral("Anne"));
  // Proves that the quote did reach the panel; otherwise the untouched name field would prove
  // nothing.
  EXPECT_EQ(billingCard()->ccamTotal()->amount(), AppFormats::of().money(4200));
}

TEST_F(PanelFixture, DatesAndChoices) {
  api::ProcedureInput input;
  input.patient_birth_date = api::CalendarDate{1980, 5, 2};
  openPanel(input);
  // Emptying the surgery date keeps the date; emptying the birth date clears it.
  QLineEdit* surgery = clinical()->surgeryDate()->lineEdit();
  // The date field is checked in two steps: while it is empty and focused the entry keeps its
  // date, and the text comes back only once the focus moves to the birth date.
  surgery->setFocus();
  surgery->selectAll();
  QTest::keyClick(surgery, Qt::Key_Backspace);
  EXPECT_EQ(controller->input().surgery_date, (api::CalendarDate{2025, 3, 14}));
  QLineEdit* birth = patient()->birthDate()->lineEdit();
  birth->setFocus();
  birth->selectAll();
  QTest::keyClick(birth, Qt::Key_Backspace);
  EXPECT_FALSE(controller->input().patient_birth_date);
  EXPECT_EQ(surgery->text(), QStringLiteral("14/03/2025")) << "given back when the field lost the focus";

  // "Oui" twice keeps yes, and shows the details; "Non" hides them and keeps them.
  tap(adverse()->answer(), 1);
  // Unlike the beneficiary below, this choice does not toggle: a second tap must not undo the
  // answer.
  tap(adverse()->answer(), 1);
  EXPECT_TRUE(controller->input().adverse_event);
  EXPECT_TRUE(adverse()->details()->isVisible());
  // Index 2 is the major severity, which the entry must still hold after "Non" hides the details.
  tap(adverse()->severity(), 2);
  EXPECT_FALSE(adverse()->severityDescription()->text().isEmpty());
  tap(adverse()->answer(), 0);
  EXPECT_FALSE(adverse()->details()->isVisible());
  EXPECT_EQ(controller->input().adverse_event_severity, api::AdverseEventSeverity::major);

  // The selected beneficiary tapped again goes back to the standard one.
  tap(billingCard()->beneficiary(), 1);
  EXPECT_EQ(controller->input().beneficiary, api::Beneficiary::c2S);
  tap(billingCard()->beneficiary(), 1);
  EXPECT_EQ(controller->input().beneficiary, api::Beneficiary::standard);

  // An over-fee of 0 hides its reason and estimate, without clearing them.
  controller->update(F::overFee, std::optional<std::int64_t>(15000));
  // Set while the over-fee is 15000, so that the change to 0 has a given estimate to leave alone.
  controller->update(F::estimateGiven, true);
  EXPECT_TRUE(billingCard()->reasonField()->isVisible());
  controller->update(F::overFee, std::optional<std::int64_t>(0));
  EXPECT_FALSE(billingCard()->reasonField()->isVisible());
  EXPECT_TRUE(controller->input().estimate_given);
}

TEST_F(PanelFixture, AssociationShowsFromTwoActsAndSuggestionsComeBack) {
  api::ProcedureInput input;
  input.acts = {act("A")};
  openPanel(input);
  BilledActsList* list = billingCard()->acts();
  ASSERT_EQ(list->tiles().size(), 1u);
  // One act has nothing to be associated with, so its tile offers no such choice.
  EXPECT_EQ(list->tiles()[0].second->choice(QStringLiteral("Association")), nullptr);

  controller->addAct("B");
  api::ProcedureQuote quote = quoteOf(15000);
  // The quote makes B, added second, the principal act, so billing order differs from entry order
  // and the tiles must swap.
  quote.lines = {lineFor("A", api::AssociationCode::half), lineFor("B", api::AssociationCode::principal)};
  quote.lines[0].suggestions = {{"ZZZZ001", "Suggéré"}};
  answerQuote(quote);
  ASSERT_EQ(list->tiles().size(), 2u);
  // The first member of a tile's pair is the act's position in the entry, not its rank in the
  // list: B shows first but keeps position 1.
  EXPECT_EQ(list->tiles()[0].first, 1u) << "billing order: the principal act first";
  for (const auto& [position, tile] : list->tiles()) EXPECT_NE(tile->choice(QStringLiteral("Association")), nullptr);

  // A quote that changes nothing of the list keeps its tiles.
  BilledActTile* first = list->tiles()[0].second;
  // A change that asks for a new quote without touching the acts. The same answer must leave the
  // same tile object in place, not an equal new one.
  controller->update(F::emergency, true);
  answerQuote(quote);
  EXPECT_EQ(list->tiles()[0].second, first);

  // The argument is the position in the entry: A is at 0 there, though its tile is now the second.
  SuggestionChips* chips = list->suggestionsAt(0);
  ASSERT_NE(chips, nullptr);
  auto* chip = chips->findChild<AppChip*>();
  ASSERT_NE(chip, nullptr);
  // Emits the chip's own signal, the one its remove control stands for, without having to find
  // that control.
  emit chip->removeRequested();
  EXPECT_EQ(controller->input().dismissed_suggestions, std::vector<std::string>{"ZZZZ001"});
  // The chip goes as soon as the code is in the entry's dismissed list; no new quote is answered
  // in between. Undoing takes the code out of the list and brings the chip back the same way.
  EXPECT_EQ(list->suggestionsAt(0), nullptr);
  EXPECT_EQ(messenger->message(), QStringLiteral("ZZZZ001 masqué pour cette intervention"));
  QTest::mouseClick(messenger->actionButton(), Qt::LeftButton);
  EXPECT_TRUE(controller->input().dismissed_suggestions.empty());
  EXPECT_NE(list->suggestionsAt(0), nullptr);
}

TEST_F(PanelFixture, ATagIsCreatedFromItsLabelAndAFailedCreationPicksNothing) {
  openPanel();
  QLineEdit* field = patient()->tags()->select()->select()->field();
  field->setFocus();
  // Types a label, validates it with Return and hands back the creation request, so each test step
  // can choose its outcome. The result is empty if Return sent no request.
  const auto create = [&](const QString& label) {
    QTest::keyClicks(field, label);
    QTest::keyClick(field, Qt::Key_Return);
    return core.take<Fn::ensure_catalog_item>();
  };
  auto refused = create(QStringLiteral("Urgent"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->args().label, "Urgent");
  // A refused creation must leave the entry without a tag and tell the user, since the typed label
  // alone has no id to store.
  refused->fail(api::CoreErrorCode::invalidInput);
  deliver();
  EXPECT_TRUE(controller->input().tag_ids.empty());
  EXPECT_FALSE(messenger->message().isEmpty());

  auto made = create(QStringLiteral("Revoir"));
  ASSERT_TRUE(made);
  api::CatalogItem tag = item("T2", api::CatalogKind::tag);
  tag.label = "Revoir";
  made->answer(tag);
  deliver();
  // The entry stores the id from the core's answer, not the label typed.
  EXPECT_EQ(controller->input().tag_ids, std::vector<api::IdText>{"T2"});
}

TEST_F(PanelFixture, TheProfilePromptTakesThePlaceOfItsIssue) {
  openPanel();
  api::ProcedureQuote quote = quoteOf(0);
  // Two issues, but one notice is expected: the missing profile is shown by the prompt and its
  // button instead of a notice, and must not appear twice.
  quote.issues = {api::BillingIssue{api::BillingIssueKind::profileMissing, false, {}, {}, {}, {}},
                  api::BillingIssue{api::BillingIssueKind::noTariff, true, {}, {}, {}, {}}};
  quote.grid = api::TariffGrid{1, "Grille 1"};
  // Asks for a quote, so that answerQuote has a request to answer.
  controller->update(F::emergency, true);
  answerQuote(quote);
  EXPECT_TRUE(billingCard()->profilePrompt()->isVisible());
  // The button does not take the focus, which keeps it out of the Tab walk from field to field.
  EXPECT_EQ(billingCard()->profileButton()->focusPolicy(), Qt::NoFocus);
  ASSERT_EQ(billingCard()->issueNotices().size(), 1u);
  EXPECT_EQ(billingCard()->grid()->text(), QStringLiteral("Grille Grille 1"));

  QTest::mouseClick(billingCard()->profileButton(), Qt::LeftButton);
  auto* dialog = window.findChild<BillingProfileDialog*>();
  ASSERT_NE(dialog, nullptr);
  // Rejected by signal and then closed, as when the user gives up. Only an accepted dialog may
  // lead to an update of the profile.
  emit dialog->rejected();
  dialog->close();
  deliver();
  EXPECT_FALSE(core.waiting(Fn::update_billing_profile)) << "a dismissed dialog changes nothing";
}

TEST_F(PanelFixture, TheHeaderFollowsTheSaves) {
  openPanel();
  EXPECT_EQ(panel->title(), QStringLiteral("Nouvelle intervention"));
  // The texts of the menu items in order. Separators are left out here and counted apart below.
  auto labels = [this] {
    QStringList shown;
    for (QAction* a : panel->menu()->actions())
      if (!a->isSeparator() && !a->text().isEmpty()) shown << a->text();
    return shown;
  };
  // An entry not saved yet has nothing to delete; the item appears after the first successful
  // save.
  EXPECT_FALSE(labels().contains(QStringLiteral("Supprimer l’intervention")));
  SaveIndicator* indicator = panel->saveIndicator();
  EXPECT_EQ(indicator->text(), QStringLiteral("Enregistrement automatique"));

  // A name that looks like markup shows as typed.
  QTest::keyClicks(patient()->lastName()->lineEdit(), QStringLiteral("<img src=x>"));
  patient()->firstName()->lineEdit()->setFocus();
  // A first name made of spaces only adds nothing to the patient line, not even a trailing space.
  // The last name is shown in capitals there, while its field keeps the text as typed.
  QTest::keyClicks(patient()->firstName()->lineEdit(), QStringLiteral("   "));
  EXPECT_EQ(panel->patientLine(), QStringLiteral("<IMG SRC=X>"));

  // A refused save keeps the values and says why.
  panel->flush();
  EXPECT_EQ(indicator->text(), QStringLiteral("Enregistrement…"));
  core.take<Fn::save_procedure>()->fail(api::CoreErrorCode::invalidDate);
  deliver();
  EXPECT_EQ(indicator->text(), QStringLiteral("Échec de l’enregistrement"));
  // The tooltip gives the reason for the refusal, not just the label again.
  EXPECT_NE(indicator->toolTip(), indicator->text());
  EXPECT_FALSE(indicator->toolTip().isEmpty());
  EXPECT_EQ(patient()->lastName()->text(), QStringLiteral("<img src=x>"));
  // The title changes with the first save that succeeds, not with the first attempt.
  EXPECT_EQ(panel->title(), QStringLiteral("Nouvelle intervention"));

  // Flushed again with no new edit: the refused values are still pending, so they are sent once
  // more.
  panel->flush();
  answerSave();
  EXPECT_EQ(indicator->text(), QStringLiteral("Enregistré"));
  EXPECT_EQ(indicator->toolTip(), QStringLiteral("Enregistré"));
  EXPECT_EQ(panel->title(), QStringLiteral("Intervention du 14/03/2025"));
  EXPECT_EQ(labels(), (QStringList{QStringLiteral("Dupliquer"), QStringLiteral("Enregistrer comme modèle"),
                                   QStringLiteral("Supprimer l’intervention")}));
  // Three items and one separator.
  EXPECT_EQ(panel->menu()->actions().size(), 4) << "a separator before the delete item";
  // Delete is the last item, so triggering it must report that action and no other.
  panel->menu()->actions().last()->trigger();
  EXPECT_EQ(actions, std::vector<EditorAction>{EditorAction::delete_});
}

TEST_F(PanelFixture, TheToDoSubsetShowsItsCardsOnlyAndDeleteAlone) {
  api::ProcedureInput input;
  EditorPanelOptions options;
  options.actions = {EditorAction::delete_};
  // Given out of order on purpose of the check below: the chain starts with the billing card
  // although follow-up is named first, so the panel keeps its own card order.
  options.sections = {EditorSection::followUp, EditorSection::billing, EditorSection::payments};
  openPanel(input, options);
  EXPECT_EQ(panel->card(EditorSection::patient), nullptr);
  EXPECT_NE(panel->card(EditorSection::billing), nullptr);
  EXPECT_EQ(panel->tabChain().front(), billingCard()->picker()->field());
  // The delete item needs a saved entry, so the test makes a change and saves it before reading
  // the menu.
  controller->update(F::notes, std::string("x"));
  panel->flush();
  answerSave();
  // Delete is the only item here, so a separator would stand above it with nothing to separate.
  EXPECT_EQ(panel->menu()->actions().size(), 1) << "no separator before a lone delete item";
}

// The save indicator announces each change of state, not the first one.
TEST_F(PanelFixture, TheSaveIndicatorIsAnnounced) {
  openPanel();
  QStringList announced;
  QObject::connect(panel->saveIndicator(), &SaveIndicator::announced, [&](const QString& text) { announced << text; });
  controller->update(F::lastName, std::string("Durand"));
  panel->flush();
  answerSave();
  // The edit itself is not announced: the state moves only when the flush starts the save, then
  // again on the answer.
  EXPECT_EQ(announced, (QStringList{QStringLiteral("Enregistrement…"), QStringLiteral("Enregistré")}));
  EXPECT_EQ(panel->saveIndicator()->accessibleName(), QStringLiteral("Enregistré"));
}

// The open editor saves before the vault locks, until it is disposed.
TEST_F(PanelFixture, TheOpenEditorSavesBeforeALock) {
  // One variable stands for the vault's status: the lock handler writes it and the access handler
  // reports it, so the session sees the effect of its own lock.
  api::AccessStatus status = api::AccessStatus::unlocked;
  core.handle<Fn::access_state>(
      [&](const auto&) -> api::CallResult<api::AccessState> { return api::AccessState{status, std::nullopt}; });
  core.handle<Fn::lock>([&](const auto&) -> api::CallResult<void> {
    status = api::AccessStatus::locked;
    return {};
  });
  // Each object below holds on to the ones before it, so the order of declaration matters; locals
  // are destroyed in reverse, the session first.
  CoreVaultRepository repository{core.client()};
  MemoryDeviceSecretStore secrets;
  MethodChannels channels;
  PlatformBiometricKeyStore biometrics{QStringLiteral("default"), channels};
  VaultService vault{repository, secrets, biometrics};
  AppSession session(vault, SessionServices{});
  EditorPanelOptions options;
  // The session reaches the panel through its options, which is how the open editor gets its say
  // before a lock.
  options.session = &session;
  openPanel({}, options);
  controller->update(F::lastName, std::string("Durand"));
  bool locked = false;
  // Nobody calls flush here: the lock itself makes the editor send its pending change, and waits
  // for the answer.
  session.lock(LockReason::manual, [&] { locked = true; });
  EXPECT_FALSE(locked);
  EXPECT_EQ(answerSave().patient_last_name, "Durand");
  // The answer to the save is what lets the lock finish.
  EXPECT_TRUE(locked);

  // Disposed, it no longer holds a lock back.
  status = api::AccessStatus::unlocked;
  // Puts the session back to unlocked from the handler's status, so the second lock has something
  // to lock.
  session.refresh();
  // Leaves an unsaved change in place, so the second lock would wait if the panel still took part.
  controller->update(F::lastName, std::string("Dupont"));
  panel->dispose();
  locked = false;
  session.lock(LockReason::manual, [&] { locked = true; });
  // The lock finishes at once and no save is sent: dispose does not save the pending name, so a
  // caller that wants it kept must flush before.
  EXPECT_TRUE(locked);
  EXPECT_FALSE(core.waiting(Fn::save_procedure));
}

}  // namespace
}  // namespace client::procedure_log
