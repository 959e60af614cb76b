// The settings' dialogs: the pairing code read back by an independent reader (zbarimg),
// the answers of the confirmations, and the PIN dialog of the destructive actions.
#include <gtest/gtest.h>

#include <QtCore/qpointer.h>
#include <QtCore/qprocess.h>
#include <QtCore/qstandardpaths.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qdialog.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qscrollbar.h>

#include <vector>

#include "design_system/actions.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "design_system/theme.h"
#include "modules/settings/presentation/pairing_qr_code.h"
#include "modules/settings/presentation/settings_dialogs.h"
#include "ui_test.h"

namespace client::settings {
namespace {

// Two passes are needed: the plain call delivers queued events but may hold back deferred
// deletions, so the second names DeferredDelete to have them carried out. After it, a pointer to a
// closed dialog may dangle, which is why the tests stop using such a pointer or guard it.
void settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Each test gets its own shown and active window as the parent of its dialogs. The theme is shared
// by the whole process, so it is set before a test and put back afterwards.
class SettingsDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Theme::instance().setMode(ThemeMode::light);
    // The zoom is fixed as well as the mode, since the size of the panel and of the code's modules
    // is measured in pixels below.
    Theme::instance().setZoom(1.0);
    window_.resize(900, 700);
    window_.show();
    window_.activateWindow();
    // Keys and focus depend on an active window. A fatal failure here makes gtest skip the test's
    // body, so no dialog is opened over a window that never became active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }
  void TearDown() override {
    // The search is recursive and may list a dialog inside another one. Deferring the deletions
    // keeps every pointer of the list valid during the loop; settle() then carries them out while
    // the window still exists.
    for (auto* dialog : window_.findChildren<QDialog*>()) dialog->deleteLater();
    settle();
    // A test that ends early on an ASSERT may leave the dark theme on, so the light one is
    // restored here and not only in the tests.
    Theme::instance().setMode(ThemeMode::light);
  }

  // Finds a button by the label the user reads and returns the first match. Null is a valid
  // answer: the renewed key's test uses it to show that a dialog has no cancel button.
  static AppButton* button(QWidget* within, const QString& label) {
    for (auto* b : within->findChildren<AppButton*>())
      if (b->label() == label) return b;
    return nullptr;
  }
  // The ASSERTs leave this helper only; the calling test goes on after a failure.
  static void click(QWidget* within, const QString& label) {
    AppButton* b = button(within, label);
    ASSERT_NE(b, nullptr) << label.toStdString();
    // A disabled button ignores the mouse, so without this check the failure would only appear
    // later, as a missing answer.
    ASSERT_TRUE(b->isEnabled()) << label.toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
  }
  // A click on the scrim, beside the panel.
  static void clickBeside(QDialog* dialog) { QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3)); }
  // Sends the digits to the entry and presses nothing afterwards: with a length of 6, the sixth
  // digit submits the PIN.
  static void typePin(QDialog* dialog, const QString& pin) {
    auto* entry = dialog->findChild<PinEntry*>();
    ASSERT_NE(entry, nullptr);
    QTest::keyClicks(entry, pin);
  }

  QWidget window_;
};

// In each theme the panel is grabbed as the user sees it, saved as a PNG and decoded by a separate
// program, whose output must equal the link character for character. The pixels of the code are
// then checked one by one, because a picture can still decode when its modules are blurred.
TEST_F(SettingsDialogsTest, ZbarimgReadsExactlyThePairingLinkInBothThemes) {
  if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
    GTEST_SKIP() << "zbarimg is not installed (scripts/setup installs zbar-tools)";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The relay is percent-encoded inside the link, %3A and %2F standing for the colon and the
  // slashes. The comparison below therefore also shows that nothing decodes or re-encodes the link
  // on its way into the picture.
  const QString link = QStringLiteral(
      "veldrin://pair?code=ABCD-EFGH-JKMN-PQRS-TVWX-YZ23-4567-89AB-CDEF-GHJK-MNPQ-RSTV&sync=1&relay=tcp%3A%2F%2F10.0.0.2%3A7000");
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    Theme::instance().setMode(mode);
    // The code given for display is shorter than the one in the link, so a picture made from the
    // displayed text could not pass.
    QDialog* dialog = showPairing(&window_, QStringLiteral("ABCD-EFGH"), link);
    auto* panel = qobject_cast<AppDialog*>(dialog);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->titleLabel()->text(), QStringLiteral("Ajouter un appareil"));
    auto* qr = dialog->findChild<PairingQrCode*>();
    ASSERT_NE(qr, nullptr);
    ASSERT_TRUE(qr->encoded());
    // Lets the event loop run for a moment, so that layout and painting have happened before the
    // scroll bar is queried and the panel grabbed.
    QTest::qWait(20);
    // The whole dialog fits the window: no scroll bar beside its content.
    auto* body = panel->panel()->findChild<QScrollArea*>();
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(body->verticalScrollBar()->isVisible());
    const QImage picture = panel->panel()->grab().toImage();
    testing::saveSheet(*panel->panel(), panel->panel()->width(), panel->panel()->height(),
                       QStringLiteral("settings_pairing"));
    const QString path = dir.filePath(mode == ThemeMode::dark ? QStringLiteral("dark.png") : QStringLiteral("light.png"));
    ASSERT_TRUE(picture.save(path, "PNG"));
    QProcess zbar;
    // With --raw, zbarimg prints the content without the symbol type in front of it. Only the
    // final line break is left to trim before the comparison.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), path});
    // False when the program did not finish within 20 seconds, or did not start at all; its exit
    // code and output would then mean nothing.
    ASSERT_TRUE(zbar.waitForFinished(20000));
    EXPECT_EQ(zbar.exitCode(), 0) << zbar.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), link);

    // Whole pixels per module: the code's square holds pure black and pure white only.
    const QImage code = qr->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int module = qr->modulePixels();
    ASSERT_GE(module, 2);
    // The link is encoded a second time only to learn how many modules the code has on a side.
    const auto matrix = encodeQr(link);
    ASSERT_TRUE(matrix.has_value());
    // The quiet zone counts on both sides. For example, 45 modules with a quiet zone of 4 at 3
    // pixels each would give (45 + 8) * 3 = 159 pixels.
    const int side = (matrix->side + 2 * PairingQrCode::kQuietModules) * module;
    // The square is taken as centred in the widget. An odd remainder is rounded down, so the
    // square may be one pixel off; the loops leave out one pixel along each edge to absorb that.
    const int left = (code.width() - side) / 2;
    const int top = (code.height() - side) / 2;
    int other = 0;
    for (int y = top + 1; y < top + side - 1; ++y)
      for (int x = left + 1; x < left + side - 1; ++x) {
        const QRgb pixel = code.pixel(x, y) & 0xFFFFFF;
        // The comparison adds 0 or 1. Counting gives a single failure with a total, where an
        // expectation per pixel could print thousands.
        other += pixel != 0 && pixel != 0xFFFFFF;
      }
    EXPECT_EQ(other, 0);
    dialog->reject();
    settle();
  }
}

// The key must not disappear by accident: Escape and a click on the scrim leave the dialog open
// and the callback uncalled. The button then calls it exactly once.
TEST_F(SettingsDialogsTest, TheRenewedKeyClosesOnlyThroughItsButton) {
  int noted = 0;
  QDialog* dialog = showRenewedKey(&window_, QStringLiteral("7KQ2MX4P99TZAB3D"), [&] { ++noted; });
  EXPECT_EQ(qobject_cast<AppDialog*>(dialog)->titleLabel()->text(), QStringLiteral("Votre nouvelle clé de récupération"));
  EXPECT_EQ(button(dialog, QStringLiteral("Annuler")), nullptr);
  QTest::keyClick(dialog, Qt::Key_Escape);
  clickBeside(dialog);
  settle();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(noted, 0);
  click(dialog, QStringLiteral("J’ai noté la clé"));
  settle();
  EXPECT_EQ(noted, 1);
}

// Covers the ways a key comes in, typed with Enter, typed with the button, or scanned, in front of
// a check and a scanner the test controls. An unreadable key keeps the dialog open without an
// answer; a readable key or a cancel each gives one.
TEST_F(SettingsDialogsTest, ARenewedKeyIsTypedOrScannedAndOnlyAReadableOneCloses) {
  const QString invalid = QStringLiteral("Clé de récupération non valide. Vérifiez chaque caractère.");
  // The check answers with no text for a readable key and with the error to show otherwise. It
  // takes a bare code only when it matches whole, but a link by its beginning, so further
  // parameters do not matter.
  const RenewedKeyCheck check = [&](const QString& input) -> std::optional<QString> {
    if (input == QStringLiteral("NEWC-ODEA-BCDE") ||
        input.startsWith(QStringLiteral("veldrin://pair?code=NEWC")))
      return std::nullopt;
    return invalid;
  };
  // The scanner below holds this by reference, so each step chooses what the next scan reads by
  // assigning it first.
  std::optional<QString> scannedText;
  int scans = 0;
  // The fake scanner calls back before it returns, so the dialog receives the result while the
  // click is still being handled.
  const RenewedKeyScan scan = [&](QWidget* over, std::function<void(std::optional<QString>)> scanned) {
    ++scans;
    EXPECT_NE(over, nullptr);
    scanned(scannedText);
  };
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    Theme::instance().setMode(mode);
    int answers = 0;
    std::optional<QString> answered;
    QDialog* dialog = askRenewedKey(&window_, check, scan, [&](std::optional<QString> key) {
      ++answers;
      answered = std::move(key);
    });
    auto* panel = qobject_cast<AppDialog*>(dialog);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->titleLabel()->text(), QStringLiteral("Saisir la clé renouvelée"));
    auto* field = dialog->findChild<BoundTextField*>(QStringLiteral("settings.adoptKey.input"));
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(button(dialog, QStringLiteral("Continuer"))->isEnabled()) << "nothing typed yet";

    // A code that does not read: the core's text under the field, the dialog stays.
    QTest::keyClicks(field->editor(), QStringLiteral("NEWC-ODEA-BCDX"));
    // Any text enables the button, readable or not; the check comes only on confirmation. The
    // typed code differs from the accepted one in its last letter alone.
    EXPECT_TRUE(button(dialog, QStringLiteral("Continuer"))->isEnabled());
    QTest::keyClick(field->editor(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(field->errorText(), invalid);
    EXPECT_EQ(field->text(), QStringLiteral("NEWC-ODEA-BCDX")) << "Enter adds no line";
    EXPECT_EQ(answers, 0);
    QTest::qWait(20);
    testing::saveSheet(*panel->panel(), panel->panel()->width(), panel->panel()->height(),
                       QStringLiteral("settings_adopt_key"));

    // A scan that reads nothing changes nothing; one that reads a pairing link closes it.
    scannedText = std::nullopt;
    click(dialog, QStringLiteral("Scanner le QR code"));
    EXPECT_TRUE(dialog->isVisible());
    scannedText = QStringLiteral("veldrin://pair?code=NEWC-ODEA-BCDE&sync=1");
    // The pointer turns null when the dialog is deleted, so its state can be asked after closing
    // without touching freed memory. Hidden and deleted both count as closed.
    const QPointer<QDialog> open(dialog);
    click(dialog, QStringLiteral("Scanner le QR code"));
    settle();
    EXPECT_TRUE(open.isNull() || !open->isVisible());
    EXPECT_EQ(answers, 1);
    // The answer is the whole link with its parameters, not the code cut out of it.
    EXPECT_EQ(answered, scannedText);
  }
  // Two scans in each of the two themes, one that read nothing and one that read the link.
  EXPECT_EQ(scans, 4);

  // Typed and confirmed by the button; cancelled: none.
  std::optional<QString> typed;
  QDialog* dialog =
      askRenewedKey(&window_, check, scan, [&](std::optional<QString> key) { typed = std::move(key); });
  QTest::keyClicks(dialog->findChild<BoundTextField*>()->editor(), QStringLiteral("NEWC-ODEA-BCDE"));
  click(dialog, QStringLiteral("Continuer"));
  settle();
  EXPECT_EQ(typed, QStringLiteral("NEWC-ODEA-BCDE"));
  // A marker value: had the cancel not called back at all, it would still be here, and the last
  // check would fail.
  typed = QStringLiteral("unchanged");
  dialog = askRenewedKey(&window_, check, scan, [&](std::optional<QString> key) { typed = std::move(key); });
  // A readable key is typed before cancelling, so the empty answer comes from the cancel and not
  // from an empty field.
  QTest::keyClicks(dialog->findChild<BoundTextField*>()->editor(), QStringLiteral("NEWC-ODEA-BCDE"));
  click(dialog, QStringLiteral("Annuler"));
  settle();
  EXPECT_EQ(typed, std::nullopt);
}

// Runs a table of dialogs and user actions and compares all the answers collected. The openers
// turn each dialog's own answer type into words, so that both kinds fit the same table.
TEST_F(SettingsDialogsTest, ConfirmationsAnswerTheirChoiceAndADismissalRefuses) {
  using Answers = std::vector<std::string>;
  using Open = std::function<QDialog*(QWidget*, Answers&)>;
  // The callback keeps a reference to the answers, so the vector must live until the dialog has
  // answered.
  const Open renew = [](QWidget* parent, Answers& answers) {
    return confirmRenewKey(parent, [&answers](bool yes) { answers.push_back(yes ? "yes" : "no"); });
  };
  // The answer has three outcomes: nothing when dismissed, the removal alone, or the removal
  // followed by a new key.
  const Open remove = [](QWidget* parent, Answers& answers) {
    return confirmRemoveDevice(parent, QStringLiteral("iPad de Claire"), [&answers](std::optional<DeviceRemoval> r) {
      answers.push_back(!r ? "none" : *r == DeviceRemoval::remove ? "remove" : "removeAndRenewKey");
    });
  };
  struct Case {
    const char* name;
    Open open;
    std::function<void(QDialog*)> act;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"renew confirmed", renew, [](QDialog* d) { click(d, QStringLiteral("Renouveler")); }, "yes"},
      {"renew cancelled", renew, [](QDialog* d) { click(d, QStringLiteral("Annuler")); }, "no"},
      {"renew dismissed", renew, [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, "no"},
      {"remove", remove, [](QDialog* d) { click(d, QStringLiteral("Retirer")); }, "remove"},
      {"remove and renew", remove,
       [](QDialog* d) {
         // The box changes what the same button answers: ticked, "Retirer" gives removeAndRenewKey
         // instead of remove.
         QTest::mouseClick(d->findChild<AppCheckbox*>(QStringLiteral("settings.dialog.renew")), Qt::LeftButton);
         click(d, QStringLiteral("Retirer"));
       },
       "removeAndRenewKey"},
      {"remove dismissed", remove, [](QDialog* d) { clickBeside(d); }, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answers answers;
    QDialog* dialog = c.open(&window_, answers);
    c.act(dialog);
    settle();
    // Comparing with a list of one entry fails both when no answer came and when the dialog
    // answered twice.
    EXPECT_EQ(answers, Answers{c.expected});
  }
  Answers answers;
  QDialog* dialog = remove(&window_, answers);
  bool named = false;
  // Any label may carry the sentence, so all are searched. The spaces inside the quotation marks
  // are no-break ones (U+00A0); ordinary spaces would not match.
  for (auto* label : dialog->findChildren<QLabel*>())
    named |= label->text().startsWith(QStringLiteral("«\u00A0iPad de Claire\u00A0» ne sera plus synchronisé. "));
  EXPECT_TRUE(named);
}

// The two rounds differ in the warning shown and in how the dialog ends, so together they cover
// both answers.
TEST_F(SettingsDialogsTest, TheResetButtonFollowsTheAcknowledgement) {
  for (const bool pending : {false, true}) {
    std::vector<bool> answers;
    QDialog* dialog = confirmResetDevice(&window_, pending, [&](bool yes) { answers.push_back(yes); });
    auto* box = dialog->findChild<AppCheckbox*>(QStringLiteral("settings.dialog.acknowledge"));
    ASSERT_NE(box, nullptr);
    const QString note = pending ? QStringLiteral("Elles seront perdues.") : QStringLiteral("Sans autre appareil");
    bool shown = false;
    for (auto* label : dialog->findChildren<QLabel*>()) shown |= label->text().contains(note);
    EXPECT_TRUE(shown);
    AppButton* confirm = button(dialog, QStringLiteral("Réinitialiser…"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_FALSE(confirm->isEnabled());
    // Three clicks in all: ticked, unticked, ticked again. They show that the button follows the
    // box both ways, and leave it enabled for the end of the round.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(confirm->isEnabled());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(confirm->isEnabled());
    QTest::mouseClick(box, Qt::LeftButton);
    // Only the round with pending changes confirms. The other clicks beside the panel with the box
    // still ticked, which must count as a refusal all the same.
    if (pending) {
      click(dialog, QStringLiteral("Réinitialiser…"));
    } else {
      clickBeside(dialog);
    }
    settle();
    // Braces make a list of one element here: {true} for the confirmed round and {false} for the
    // dismissed one.
    EXPECT_EQ(answers, std::vector<bool>{pending});
  }
  std::vector<bool> erase;
  QDialog* dialog = confirmEraseEverywhere(&window_, [&](bool yes) { erase.push_back(yes); });
  EXPECT_FALSE(button(dialog, QStringLiteral("Tout effacer…"))->isEnabled());
  QTest::mouseClick(dialog->findChild<AppCheckbox*>(QStringLiteral("settings.dialog.acknowledge")), Qt::LeftButton);
  click(dialog, QStringLiteral("Tout effacer…"));
  settle();
  EXPECT_EQ(erase, std::vector<bool>{true});
}

// Goes through the ways the dialog can end: a success after a refused PIN, a failure that no other
// PIN is asked for, and a cancel. Each end reports exactly one outcome; the refused PIN reports
// none.
TEST_F(SettingsDialogsTest, ThePinDialogOfAResetStaysOpenOnlyOnARefusedPin) {
  // The action's answers, in turn; each call records the PIN it was given.
  std::vector<std::optional<PinActionFailure>> answers = {
      PinActionFailure{QStringLiteral("Code PIN incorrect."), true}, std::nullopt};
  std::vector<QString> pins;
  std::vector<PinActionOutcome> outcomes;
  // Answers from the front of the queue, before returning. The queue must hold one entry for each
  // PIN submitted, since front() of an empty vector is undefined.
  const PinAction action = [&](const QString& pin, std::function<void(std::optional<PinActionFailure>)> finished) {
    pins.push_back(pin);
    std::optional<PinActionFailure> next = answers.front();
    answers.erase(answers.begin());
    finished(next);
  };
  QDialog* dialog = resetWithPin(&window_, QStringLiteral("Saisissez votre code PIN pour réinitialiser cet appareil."), 6,
                                 action, QStringLiteral("Confirmez la réinitialisation"),
                                 [&](PinActionOutcome outcome) { outcomes.push_back(outcome); });
  // A click on the scrim does not close this dialog, unlike the confirmations, where it counts as
  // a refusal.
  clickBeside(dialog);
  settle();
  EXPECT_TRUE(dialog->isVisible());
  typePin(dialog, QStringLiteral("111111"));
  settle();
  EXPECT_TRUE(dialog->isVisible());
  auto* notice = dialog->findChild<InlineNotice*>();
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->message(), QStringLiteral("Code PIN incorrect."));
  EXPECT_TRUE(outcomes.empty());
  // Nothing is cleared by hand. That the action receives exactly these six digits shows that the
  // refusal emptied the entry.
  typePin(dialog, QStringLiteral("222222"));
  settle();
  EXPECT_EQ(pins, (std::vector<QString>{QStringLiteral("111111"), QStringLiteral("222222")}));
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].succeeded);
  EXPECT_FALSE(outcomes[0].failure);

  // Another failure closes the dialog and hands its message back.
  outcomes.clear();
  // The flag is false this time: the dialog closes at once, and the message travels in the outcome
  // instead of the notice.
  answers = {PinActionFailure{QStringLiteral("Appareils absents."), false}};
  dialog = resetWithPin(&window_, {}, 6, action, QStringLiteral("Confirmez l’effacement"),
                        [&](PinActionOutcome outcome) { outcomes.push_back(outcome); });
  typePin(dialog, QStringLiteral("333333"));
  settle();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0].succeeded);
  EXPECT_EQ(outcomes[0].failure, QStringLiteral("Appareils absents."));

  // Cancelled: neither.
  outcomes.clear();
  dialog = resetWithPin(&window_, {}, 6, action, QStringLiteral("Confirmez l’effacement"),
                        [&](PinActionOutcome outcome) { outcomes.push_back(outcome); });
  click(dialog, QStringLiteral("Annuler"));
  settle();
  // A cancel is still reported, as an outcome with neither success nor message, which lets the
  // caller tell it from a failure.
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0].succeeded);
  EXPECT_FALSE(outcomes[0].failure);
}

}  // namespace
}  // namespace client::settings
