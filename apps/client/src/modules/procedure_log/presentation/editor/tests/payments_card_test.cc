// The payments card inside the editor panel, over its controller and the fake core: the
// draft's values, what the form accepts, where it opens, what the lines and figures show,
// removal with its undo, and the limit of fifty payments.
#include <QtTest/qtest.h>

#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qlineedit.h>

#include <functional>

#include "client_foundation/formatting/formats.h"
#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/selection.h"
#include "design_system/display_zoom.h"
#include "design_system/theme.h"
#include "editor_fixture.h"
#include "ui_test.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/editor/procedure_editor_panel.h"
#include "modules/procedure_log/presentation/payments/payment_status_badge.h"
#include "modules/procedure_log/presentation/payments/payments_card.h"

namespace client::procedure_log {
namespace {

using namespace editor_testing;

// Fills the struct by position, so the values must stay in the order of its members: id, day,
// reference, cents, kind.
api::PaymentInput paid(const char* id, api::CalendarDate day, std::int64_t cents, std::string reference = {},
                       std::optional<api::PaymentKind> kind = std::nullopt) {
  return {id, day, std::move(reference), cents, kind};
}

// Works out the figures that follow from the amounts, while the status is taken as given and may
// disagree with them. With 12000 due and 13000 received the balance is -1000 and the outstanding
// amount is held at 0; with nothing known to be due the balance stays empty and the outstanding
// amount is 0.
api::PaymentSummary summaryOf(std::optional<std::int64_t> due, std::int64_t received,
                              api::PaymentStatus status = api::PaymentStatus::partial,
                              std::vector<api::PaymentSuggestion> suggestions = {}) {
  api::PaymentSummary s;
  s.expected_cents = due;
  s.received_cents = received;
  if (due) s.balance_cents = *due - received;
  s.outstanding_cents = due ? std::max<std::int64_t>(*due - received, 0) : 0;
  s.status = status;
  s.suggestions = std::move(suggestions);
  return s;
}

// The panel showing the payments card alone, in a window with its messenger.
struct CardFixture : EditorFixture {
  QWidget window;
  std::unique_ptr<ProcedureEditorController> controller;
  // Panel and card are owned by the window through Qt's parent chain. A test that opens the card
  // several times deletes the panel itself before the next opening.
  ProcedureEditorPanel* panel = nullptr;
  PaymentsCard* card = nullptr;
  int closes = 0;
  // Counts the ids given out, so a test can tell that an edit asked for none.
  int ids = 0;
  // Read at the moment an id is asked for, so a test can switch it on after the card is open.
  bool idsFail = false;

  // Can be called several times in one test: the layout and the message host are kept from the
  // first call, while the controller and the panel are made anew.
  void openCard(api::ProcedureInput input = {}, std::optional<api::PaymentSummary> summary = std::nullopt) {
    input.surgery_date = {2025, 3, 14};
    // A standing answer, unlike the calls taken one by one elsewhere: an id is given at once
    // whenever the card asks for it.
    core.handle<Fn::new_payment_id>([this](const auto&) -> api::CallResult<std::string> {
      if (idsFail)
        return result::unexpected(
            api::CallError::of(api::CoreError{api::CoreErrorCode::notInitialized, {}, {}, {}}));
      return "pay-" + std::to_string(++ids);
    });
    // Set before open(), which answers the controller's first quote with it. It starts from a
    // blank quote so that the summary of an earlier call does not stay behind.
    firstQuote = quoteOf(0);
    if (summary) firstQuote.payment_summary = *summary;
    controller = open(std::move(input));
    window.resize(540, 900);
    // A widget can have one layout only, so the second opening reuses the first one.
    if (window.layout() == nullptr) new QVBoxLayout(&window);
    window.layout()->setContentsMargins(0, 0, 0, 0);
    EditorPanelOptions options;
    options.sections = {EditorSection::payments};
    panel = new ProcedureEditorPanel(*controller, std::move(options), &window);
    window.layout()->addWidget(panel);
    // A child added to a window already on screen stays hidden until it is shown itself, which is
    // the case from the second opening on.
    panel->show();
    if (SnackBarHost::of(&window) == nullptr) new SnackBarHost(&window);
    QObject::connect(panel, &ProcedureEditorPanel::closeRequested, [this] { ++closes; });
    card = panel->cardOf<PaymentsCard>(EditorSection::payments);
    ASSERT_NE(card, nullptr);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // Answers every quote asked so far with a quote carrying `summary`.
  void answerQuotesWith(const api::PaymentSummary& summary) {
    deliver();
    while (core.waiting(Fn::quote_procedure)) {
      api::ProcedureQuote q = quoteOf(0);
      q.payment_summary = summary;
      core.take<Fn::quote_procedure>()->answer(q);
    }
    deliver();
  }

  // A test that has already disposed and reset its controller leaves nothing to do here.
  void TearDown() override {
    if (controller) controller->dispose();
  }

  PaymentComposer* composer() const { return card->composer(); }
  QLineEdit* amountEdit() const { return composer()->amountField()->lineEdit(); }
  SnackBarHost* messenger() const { return SnackBarHost::of(panel); }
  // Selects the old amount so that the first key replaces it. With an empty text no key is sent,
  // and the old amount stays there, selected.
  void typeAmount(const QString& text) {
    amountEdit()->setFocus();
    amountEdit()->selectAll();
    QTest::keyClicks(amountEdit(), text);
  }
};

TEST(PaymentDraft, ValuesAndTheStoredPayment) {
  PaymentDraft d;
  d.id = "p1";
  d.date = QDate(2025, 3, 2);
  // The spaces at both ends are there to be trimmed by toInput; the draft itself keeps them.
  d.reference = QStringLiteral("  Chèque 12 ");
  d.kind = api::PaymentKind::overFee;
  d.amountCents = 100;
  // A suggestion replaces amount and kind only; one without kind clears the kind.
  const PaymentDraft s = d.withSuggestion({std::nullopt, 4500});
  EXPECT_EQ(s.id, d.id);
  EXPECT_EQ(s.date, d.date);
  EXPECT_EQ(s.reference, d.reference);
  EXPECT_EQ(s.amountCents, 4500);
  EXPECT_EQ(s.kind, std::nullopt);
  EXPECT_EQ(d.withCents(std::nullopt).amountCents, std::nullopt);

  // Stored trimmed, under its own id; a new draft takes the given one.
  EXPECT_EQ(d.toInput("fresh"), paid("p1", {2025, 3, 2}, 100, "Chèque 12", api::PaymentKind::overFee));
  PaymentDraft fresh = d;
  fresh.id.reset();
  EXPECT_EQ(fresh.toInput("fresh").id.str(), "fresh");
  // A draft read from a stored payment equals the one it came from, except for the trimmed
  // reference.
  EXPECT_EQ(PaymentDraft::of(d.toInput("x")), d.withReference(QStringLiteral("Chèque 12")));

  const struct {
    std::optional<QDate> date;
    std::optional<std::int64_t> cents;
    // Ready takes a date and an amount above zero: one cent is enough, while zero, no amount or a
    // negative amount is not.
    bool ready;
  } cases[] = {{QDate(2025, 1, 1), 1, true},
               {std::nullopt, 100, false},
               {QDate(2025, 1, 1), 0, false},
               {QDate(2025, 1, 1), std::nullopt, false},
               {QDate(2025, 1, 1), -5, false}};
  for (const auto& c : cases) EXPECT_EQ(PaymentDraft{}.withDate(c.date).withCents(c.cents).ready(), c.ready);
}

TEST(PaymentDraft, TheReferenceStopsAtEightyScalarsWithoutCuttingAPair) {
  const QString clef = QString::fromUcs4(U"\U0001D11E");  // two UTF-16 units
  // The clef is the 80th scalar and is kept whole, which makes 81 UTF-16 units; only the "b" is
  // cut. A limit counted in units would have split the pair.
  EXPECT_EQ(cutToScalars(QString(79, QLatin1Char('a')) + clef + QStringLiteral("b"), 80),
            QString(79, QLatin1Char('a')) + clef);
  // Eighty letters already fill the limit, so the clef goes entirely.
  EXPECT_EQ(cutToScalars(QString(80, QLatin1Char('a')) + clef, 80), QString(80, QLatin1Char('a')));
  EXPECT_EQ(cutToScalars(clef.repeated(3), 80), clef.repeated(3));
}

TEST(PaymentSummaryPanel, FiguresAndGauge) {
  const struct {
    std::optional<std::int64_t> due;
    std::int64_t received;
    // The fraction may go above 1, but the bar stops at full: 15000 received of 10000 gives 1.5
    // and is drawn as 1. Nothing due is a case of its own, with no division: 0 when nothing was
    // received, 1 when something was.
    double fraction;
    double shown;
  } cases[] = {{0, 0, 0, 0},
               {std::nullopt, 0, 0, 0},
               {0, 100, 1, 1},
               {10000, 2500, 0.25, 0.25},
               {10000, 15000, 1.5, 1}};
  for (const auto& c : cases) {
    PaymentSummaryPanel panel;
    const api::PaymentSummary s = summaryOf(c.due, c.received);
    panel.setSummary(s);
    EXPECT_DOUBLE_EQ(PaymentSummaryPanel::fractionOf(s), c.fraction);
    EXPECT_DOUBLE_EQ(panel.bar()->shownFraction(), c.shown);
  }
  const AppFormats formats = AppFormats::of();
  PaymentSummaryPanel panel;
  panel.setSummary(summaryOf(10000, 15000, api::PaymentStatus::paid));
  // 15000 received of 10000 due: the label changes and the difference is shown as a positive 5000
  // cents, not as a negative rest.
  EXPECT_EQ(panel.restLabel()->text(), QStringLiteral("Excédent"));
  EXPECT_EQ(panel.rest()->shownText(), formats.money(5000));
  panel.setSummary(summaryOf(std::nullopt, 300, api::PaymentStatus::unpaid));
  EXPECT_EQ(panel.restLabel()->text(), QStringLiteral("Reste à encaisser"));
  EXPECT_TRUE(panel.due()->shownText().isEmpty() || panel.due()->shownText() == QStringLiteral("—"));
}

TEST(PaymentRow, ReferenceAreaAndWidths) {
  const struct {
    std::string reference;
    std::optional<api::PaymentKind> kind;
    // The reference comes first and the kind second; without a reference the kind moves up to the
    // first place, and with neither a dash stands there.
    QString first, second;
  } cases[] = {
      {"Chèque 12", api::PaymentKind::ccam, QStringLiteral("Chèque 12"), QStringLiteral("Tarif CCAM")},
      {"Chèque 12", std::nullopt, QStringLiteral("Chèque 12"), {}},
      {"", api::PaymentKind::other, QStringLiteral("Autre"), {}},
      {"", std::nullopt, QStringLiteral("—"), {}}};
  for (const auto& c : cases) {
    PaymentRow row(paid("p", {2025, 3, 2}, 12345, c.reference, c.kind));
    EXPECT_EQ(row.referenceText(), c.first);
    EXPECT_EQ(row.kindText(), c.second);
  }
  PaymentRow row(paid("p", {2025, 3, 2}, 12345));
  EXPECT_EQ(row.accessibleName(), AppLocalizations::fr().paymentRowLabel(QStringLiteral("02/03/2025"),
                                                                         AppFormats::of().money(12345)));
  // The two widths sit on either side of the limit: 379 still takes two lines, 380 is the first to
  // fit on one. The row is shown before the check because Qt holds back the resize event of a
  // hidden widget.
  row.resize(379, 60);
  row.show();
  EXPECT_FALSE(row.oneLine());
  row.resize(380, 60);
  EXPECT_TRUE(row.oneLine());

  // On one line the date fits its 88 px column and the reference starts after it.
  PaymentRow cheque(paid("p", {2026, 12, 18}, 12345, "Chèque n°1234567", api::PaymentKind::ccam));
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    Theme::instance().setMode(mode);
    testing::saveSheet(cheque, 480, 56, QStringLiteral("payment_row"));
    // Brings the positions up to date before they are measured.
    cheque.layout()->activate();
    QLabel* date = cheque.dateLabel();
    EXPECT_EQ(date->font().pixelSize(), dp(13));
    EXPECT_LE(date->fontMetrics().horizontalAdvance(date->text()), dp(88));
    EXPECT_GE(cheque.referenceArea()->x(), date->x() + dp(88));
  }
  Theme::instance().setMode(ThemeMode::light);
}

// The form proposes what is still to be paid: 12000 due less 2000 received gives 10000.
TEST_F(CardFixture, RecordsANewPaymentWithTheBalanceAndTodayAndOnlyWhenReady) {
  openCard({}, summaryOf(12000, 2000));
  EXPECT_TRUE(card->badge()->isVisible());
  EXPECT_EQ(card->badge()->status(), api::PaymentStatus::partial);
  EXPECT_TRUE(card->emptyNote()->isVisible());
  QTest::mouseClick(card->addButton(), Qt::LeftButton);
  ASSERT_NE(composer(), nullptr);
  EXPECT_FALSE(card->addButton()->isVisible());
  EXPECT_FALSE(card->emptyNote()->isVisible());
  EXPECT_EQ(card->draft()->date, QDate::currentDate());
  EXPECT_EQ(card->draft()->amountCents, 10000);
  EXPECT_EQ(composer()->submitButton()->label(), QStringLiteral("Ajouter"));
  // The focus is checked only after the waiting events have been delivered.
  deliver();
  EXPECT_EQ(QApplication::focusWidget(), amountEdit());

  // Zero, nothing or no date: disabled, and Enter records nothing.
  typeAmount(QStringLiteral("0"));
  EXPECT_FALSE(composer()->submitButton()->isEnabled());
  // Enter does not go through the button, so the disabled button alone would not prove that
  // nothing is recorded.
  QTest::keyClick(amountEdit(), Qt::Key_Return);
  // An empty text only selects the amount; the Backspace that follows erases it.
  typeAmount(QString());
  QTest::keyClick(amountEdit(), Qt::Key_Backspace);
  EXPECT_FALSE(composer()->submitButton()->isEnabled());
  QTest::keyClick(amountEdit(), Qt::Key_Return);
  EXPECT_TRUE(controller->input().payments.empty());
  EXPECT_NE(composer(), nullptr);

  // A grouped amount with a decimal comma, as it is written in French, is read as 123450 cents.
  typeAmount(QStringLiteral("1 234,50"));
  composer()->referenceField()->lineEdit()->setFocus();
  QTest::keyClicks(composer()->referenceField()->lineEdit(), QStringLiteral("  Virement "));
  QTest::keyClick(composer()->referenceField()->lineEdit(), Qt::Key_Return);
  ASSERT_EQ(controller->input().payments.size(), 1U);
  const api::PaymentInput& stored = controller->input().payments.front();
  // The first id ever given: the refused attempts above did not use one up.
  EXPECT_EQ(stored.id.str(), "pay-1");
  EXPECT_EQ(stored.amount_cents, 123450);
  EXPECT_EQ(stored.reference, "Virement");
  EXPECT_EQ(stored.kind, std::nullopt);
  EXPECT_EQ(composer(), nullptr);
  EXPECT_TRUE(card->addButton()->isVisible());
  ASSERT_EQ(card->paymentRows().size(), 1U);
}

// However the form closes (its button pressed from the keyboard, Enter, Escape), the focus
// stays in the card on the button for the next payment, not on the panel's header.
TEST_F(CardFixture, TheFocusGoesOnToTheNextPaymentOnceTheFormCloses) {
  openCard({}, summaryOf(12000, 2000));
  // Each way looks up the form when it runs and not when the list is built, since every turn of
  // the loop opens a new form.
  const std::vector<std::pair<const char*, std::function<void()>>> ways{
      {"the button",
       [this] {
         composer()->submitButton()->setFocus(Qt::TabFocusReason);
         QTest::keyClick(composer()->submitButton(), Qt::Key_Space);
       }},
      {"Enter", [this] { QTest::keyClick(amountEdit(), Qt::Key_Return); }},
      {"Escape", [this] { QTest::keyClick(amountEdit(), Qt::Key_Escape); }}};
  for (const auto& [name, close] : ways) {
    SCOPED_TRACE(name);
    QTest::mouseClick(card->addButton(), Qt::LeftButton);
    deliver();
    ASSERT_EQ(QApplication::focusWidget(), amountEdit());
    close();
    EXPECT_EQ(composer(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), card->addButton());
  }
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    Theme::instance().setMode(mode);
    // Lets the card repaint in the new theme before its picture is taken.
    QApplication::processEvents();
    testing::savePicture(*card, mode == ThemeMode::light ? QStringLiteral("payments_after_adding_light")
                                                         : QStringLiteral("payments_after_adding_dark"));
  }
  Theme::instance().setMode(ThemeMode::light);
  // Three closings but two payments: the button and Enter recorded one each, Escape none.
  EXPECT_EQ(controller->input().payments.size(), 2U);
  EXPECT_EQ(closes, 0) << "Escape closed the form, not the editor";
}

TEST_F(CardFixture, TheAmountOfANewPaymentIsLeftEmptyWithoutABalance) {
  // Paid exactly or overpaid: the balance is 0, then -3000, and neither is proposed as an amount.
  for (const std::int64_t received : {12000, 15000}) {
    openCard({}, summaryOf(12000, received, api::PaymentStatus::paid));
    card->addButton()->click();
    EXPECT_EQ(card->draft()->amountCents, std::nullopt) << received;
    EXPECT_TRUE(amountEdit()->text().isEmpty());
    // The panel goes before the controller it shows, so that it does not react to the disposal.
    delete panel;
    controller->dispose();
    controller.reset();
    // Answers what the closed controller still had waiting, so that the next turn starts with its
    // own first quote.
    answerQuotesWith(summaryOf(0, 0));
  }
}

TEST_F(CardFixture, AChipKeepsDateAndReferenceAndReplacesTypedAmountAndKind) {
  openCard({}, summaryOf(12000, 0, api::PaymentStatus::unpaid,
                         {{api::PaymentKind::ccam, 7000}, {api::PaymentKind::overFee, 5000}}));
  ASSERT_EQ(card->chips()->chips().size(), 2U);
  EXPECT_TRUE(card->chips()->isVisible());
  card->addButton()->click();
  composer()->dateField()->setValue(QDate(2025, 2, 1));
  // Emitted by hand to stand for a user's choice, so the test does not rely on setValue telling
  // the form.
  emit composer()->dateField()->changed(QDate(2025, 2, 1));
  composer()->referenceField()->lineEdit()->setFocus();
  QTest::keyClicks(composer()->referenceField()->lineEdit(), QStringLiteral("Cheque"));
  typeAmount(QStringLiteral("99"));
  // The second chip carries the over-fee of 5000 cents and must win over the 99 € just typed.
  card->chips()->chips()[1]->click();
  EXPECT_EQ(card->draft()->date, QDate(2025, 2, 1));
  EXPECT_EQ(card->draft()->reference, QStringLiteral("Cheque"));
  EXPECT_EQ(card->draft()->amountCents, 5000);
  EXPECT_EQ(card->draft()->kind, api::PaymentKind::overFee);
  // Compared after parsing, so that the check does not depend on how the amount is written in the
  // field.
  EXPECT_EQ(MoneyInput::parse(amountEdit()->text()), 5000);
  EXPECT_EQ(composer()->kindChoice()->value().toInt(), static_cast<int>(api::PaymentKind::overFee));

  // Choosing the selected type again clears it: stored without kind.
  composer()->kindChoice()->segments()[1]->click();
  EXPECT_EQ(card->draft()->kind, std::nullopt);
  composer()->submitButton()->click();
  ASSERT_EQ(card->paymentRows().size(), 1U);
  EXPECT_EQ(controller->input().payments.front().kind, std::nullopt);
  EXPECT_EQ(card->paymentRows().front()->referenceText(), QStringLiteral("Cheque"));
}

TEST_F(CardFixture, EditingAPaymentInPlaceHidesChipsAndAddingUntilClosed) {
  api::ProcedureInput input;
  // Given with the later date first on purpose: the rows are sorted by date, while the list in the
  // input keeps its own order, so "b" is the second row but still the first payment after the
  // edit.
  input.payments = {paid("b", {2025, 3, 5}, 2000, "B"), paid("a", {2025, 3, 1}, 1000, "A")};
  openCard(input, summaryOf(12000, 3000, api::PaymentStatus::partial, {{std::nullopt, 9000}}));
  ASSERT_EQ(card->paymentRows().size(), 2U);
  EXPECT_EQ(card->paymentRows()[0]->payment().id.str(), "a");  // by date
  card->paymentRows()[1]->click();
  ASSERT_NE(composer(), nullptr);
  EXPECT_EQ(composer()->submitButton()->label(), QStringLiteral("Enregistrer"));
  EXPECT_EQ(card->paymentRows().size(), 1U);  // the form stands in its line
  EXPECT_FALSE(card->chips()->isVisible());
  EXPECT_FALSE(card->addButton()->isVisible());
  EXPECT_EQ(MoneyInput::parse(amountEdit()->text()), 2000);

  // Typed in euros, so the stored amount becomes 2500 cents.
  typeAmount(QStringLiteral("25"));
  QTest::keyClick(amountEdit(), Qt::Key_Return);
  EXPECT_EQ(ids, 0);  // an edited payment keeps its id
  EXPECT_EQ(controller->input().payments.size(), 2U);
  EXPECT_EQ(controller->input().payments[0], paid("b", {2025, 3, 5}, 2500, "B"));
  EXPECT_TRUE(card->chips()->isVisible());
  EXPECT_TRUE(card->addButton()->isVisible());

  // Escape closes the form, not the editor.
  card->paymentRows()[0]->editButton()->click();
  // The form must have the focus before Escape is sent, as the key goes to whichever widget holds
  // it.
  deliver();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(composer(), nullptr);
  EXPECT_EQ(closes, 0);
  EXPECT_EQ(controller->input().payments.size(), 2U);
}

TEST_F(CardFixture, RemovingTheEditedPaymentClosesTheFormAndUndoPutsItBackOnce) {
  api::ProcedureInput input;
  input.payments = {paid("a", {2025, 3, 1}, 1000, "A")};
  openCard(input, summaryOf(12000, 1000));
  card->paymentRows()[0]->click();
  ASSERT_NE(composer(), nullptr);
  // The form's line has no remove button: remove through another way in, the row rebuilt.
  controller->removePayment("a");
  EXPECT_EQ(composer(), nullptr);
  EXPECT_TRUE(controller->input().payments.empty());

  // Put back through the controller so that there is a row with a remove button again.
  controller->addPayment(paid("a", {2025, 3, 1}, 1000, "A"));
  card->paymentRows()[0]->removeButton()->click();
  EXPECT_TRUE(controller->input().payments.empty());
  EXPECT_EQ(messenger()->message(), QStringLiteral("Paiement supprimé"));
  EXPECT_EQ(messenger()->actionLabel(), QStringLiteral("Annuler"));
  messenger()->actionButton()->click();
  ASSERT_EQ(controller->input().payments.size(), 1U);
  EXPECT_EQ(controller->input().payments[0], paid("a", {2025, 3, 1}, 1000, "A"));
  // The message is gone with its action, so the same undo cannot be pressed a second time and add
  // the payment twice.
  EXPECT_TRUE(messenger()->message().isEmpty());
}

TEST_F(CardFixture, FiftyPaymentsDisableAddingAndTheUndoThatWouldMakeFiftyOne) {
  api::ProcedureInput input;
  // One below the limit of fifty, so that adding is still open and the next payment closes it.
  for (int i = 0; i < 49; ++i)
    input.payments.push_back(paid(("p" + std::to_string(i)).c_str(), {2025, 1, 1}, 100));
  openCard(input, summaryOf(100000, 4900));
  EXPECT_TRUE(card->addButton()->isEnabled());
  card->addButton()->click();
  typeAmount(QStringLiteral("1"));
  QTest::keyClick(amountEdit(), Qt::Key_Return);
  ASSERT_EQ(controller->input().payments.size(), 50U);
  EXPECT_FALSE(card->addButton()->isEnabled());
  EXPECT_FALSE(card->chips()->isVisible() && card->addButton()->isEnabled());

  // Removed, then the place taken again: its undo is refused.
  card->paymentRows()[0]->removeButton()->click();
  EXPECT_TRUE(card->addButton()->isEnabled());
  // The count goes from 50 to 49 by the removal and back to 50 here, so the undo would make 51 and
  // must leave the list as it is.
  controller->addPayment(paid("late", {2025, 1, 2}, 100));
  messenger()->actionButton()->click();
  EXPECT_EQ(controller->input().payments.size(), 50U);
  EXPECT_FALSE(card->addButton()->isEnabled());
}

TEST_F(CardFixture, AFailedIdentifierKeepsTheFormAndSaysWhy) {
  openCard({}, summaryOf(5000, 0, api::PaymentStatus::unpaid));
  card->addButton()->click();
  // Switched on after the form is open: the id is asked for on submitting, not on opening.
  idsFail = true;
  composer()->submitButton()->click();
  EXPECT_TRUE(controller->input().payments.empty());
  // The form stays with its draft, so the user can try again without typing the amount once more.
  ASSERT_NE(composer(), nullptr);
  EXPECT_EQ(card->draft()->amountCents, 5000);
  EXPECT_FALSE(messenger()->message().isEmpty());
}

TEST_F(CardFixture, TheSettledSwitchAndItsNotice) {
  const AppFormats formats = AppFormats::of();
  const struct {
    const char* name;
    bool settled;
    std::optional<api::PaymentSummary> summary;
    // The switch is hidden in one case only, when the payments cover the amount due and the flag
    // is off. A flag already on keeps it in view, so that it can be taken off.
    bool switchShown;
    QString notice;
  } cases[] = {
      {"flagged with 30 € due", true, summaryOf(12000, 9000, api::PaymentStatus::paid), true,
       AppLocalizations::fr().paymentSettledShort(formats.money(3000))},
      {"paid in full", false, summaryOf(12000, 12000, api::PaymentStatus::paid), false, {}},
      {"partial", false, summaryOf(12000, 100), true, {}},
      {"flagged and overpaid", true, summaryOf(12000, 13000, api::PaymentStatus::paid), true, {}},
      {"nothing due yet", false, std::nullopt, true, {}},
  };
  for (const auto& c : cases) {
    // Made anew for each case, so the click on the switch in one case does not carry over to the
    // next.
    api::ProcedureInput input;
    input.payments_settled = c.settled;
    openCard(input, c.summary);
    EXPECT_EQ(card->settledSwitch()->isVisible(), c.switchShown) << c.name;
    EXPECT_EQ(card->settledSwitch()->value(), c.settled) << c.name;
    EXPECT_EQ(card->settledNotice()->isVisible(), !c.notice.isEmpty()) << c.name;
    if (!c.notice.isEmpty()) {
      EXPECT_EQ(card->settledNotice()->message(), c.notice) << c.name;
    }
    if (c.switchShown) {
      card->settledSwitch()->click();
      // One click turns the flag to the opposite of its starting value, in the controller's input
      // and not just on the switch.
      EXPECT_EQ(controller->input().payments_settled, !c.settled) << c.name;
    }
    delete panel;
    controller->dispose();
    controller.reset();
    // Clears the quotes left by this case before the next one opens its own controller.
    answerQuotesWith(summaryOf(0, 0));
  }
}

}  // namespace
}  // namespace client::procedure_log
