// The gate's page over its flow: what each step offers, the lock-out, the recovery
// step's box, the consent dialog and the scanner reached from the restore step.
#include <gtest/gtest.h>

#include <QtCore/qprocess.h>
#include <QtCore/qstandardpaths.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qdialog.h>
#include <QtWidgets/qlabel.h>

#include <memory>

#include "client_foundation/links/link_opener.h"
#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "design_system/theme.h"
#include "modules/vault/presentation/vault_gate_page.h"
#include "modules/vault/tests/fake_vault_service.h"
#include "ui_test.h"

namespace client::vault {
namespace {

using testing::coreError;

// Answers false to whatever link it is given, so the page gets the LinkOpener it needs and no
// browser starts.
struct NoBrowser : LinkOpener {
  bool open(const QUrl&) override { return false; }
};

// Runs the real page, controller and session over a fake service. A test sets up the service's
// fields first, calls open(), then drives the page by input events or the controller by its
// methods, and answers the service calls itself.
class GatePage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The theme is one object for the whole process, so a mode or zoom left by an earlier test
    // would carry over without this reset.
    Theme::instance().setMode(ThemeMode::light);
    Theme::instance().setZoom(1.0);
  }

  // The gate after the user's own lock (no biometric prompt by itself).
  VaultGatePage& open(api::AccessStatus status, QrImageChooser chooser = {}) {
    // Taken before the session is opened and locked, so the retry_after_seconds the test set
    // beforehand is kept aside and can be put back afterwards.
    const api::AccessState state{status, service.state.retry_after_seconds};
    session = std::make_unique<AppSession>(service, SessionServices{});
    service.opened();
    session->refresh();
    session->lock(LockReason::manual);
    // Must come before the controller and page are built: this is the only way the status passed
    // to open() reaches them.
    service.state = state;
    controller = std::make_unique<VaultFlowController>(service, *session, SyncSwitch{});
    // A loaded machine may take over a second to show the window: the lock-out's seconds
    // then pass by the test's own ticks only.
    if (ticksByHand) QObject::disconnect(&controller->countdown(), nullptr, controller.get(), nullptr);
    window = std::make_unique<QWidget>();
    window->resize(800, 760);
    // The window is the page's parent and deletes it, so the fixture keeps a plain pointer. The
    // callback just counts how often the page asks to be left.
    page = new VaultGatePage(*controller, opener, [this](VaultGatePage&) { ++left; }, window.get(), std::move(chooser));
    page->resize(window->size());
    window->show();
    window->activateWindow();
    // Key clicks and focus need an active window. EXPECT is used because ASSERT returns without a
    // value and so can't stand in a function that returns a reference.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return *page;
  }

  // Searches the current step's screen only, so a widget of another step is not found. A miss
  // records a failure but still returns null, so a test must check the pointer before using it.
  template <class T>
  T* find(const QString& name) const {
    T* found = page->screen() ? page->screen()->findChild<T*>(name) : nullptr;
    EXPECT_NE(found, nullptr) << name.toStdString() << " on " << toString(page->shownStep());
    return found;
  }
  // Gives an empty string both when the notice is absent and when it is hidden. Unlike find(), it
  // needs page->screen() to be non-null.
  QString message() const {
    auto* notice = page->screen()->findChild<InlineNotice*>(QStringLiteral("vault.message"));
    return notice && notice->isVisibleTo(page) ? notice->message() : QString();
  }

  // Members are destroyed in reverse order: the window takes the page with it first, then go the
  // controller, the opener and the session, and the service they rely on goes last.
  FakeVaultService service;
  std::unique_ptr<AppSession> session;
  NoBrowser opener;
  std::unique_ptr<VaultFlowController> controller;
  std::unique_ptr<QWidget> window;
  VaultGatePage* page = nullptr;
  int left = 0;
  // Read once inside open(), so it has to be set before that call.
  bool ticksByHand = false;
};

TEST_F(GatePage, ALockOutDisablesTheKeypadAndTheDigitKeysAndHidesTheBiometricKey) {
  service.capability = testing::enabledFingerprint();
  // Two seconds need exactly two ticks by hand: the message goes from 2 to 1, then the second tick
  // ends the lock-out.
  service.state.retry_after_seconds = 2;
  ticksByHand = true;
  open(api::AccessStatus::locked);
  auto* entry = find<PinEntry>(QStringLiteral("vault.pin"));
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->inputEnabled());
  EXPECT_EQ(entry->keys().size(), 11u) << "ten digits and the delete key, no biometric key";
  for (KeypadButton* key : entry->keys()) EXPECT_FALSE(key->isEnabled());
  EXPECT_EQ(message(), QStringLiteral("Trop de tentatives. Réessayez dans 2\u00A0s."));
  // Keyboard and mouse reach the entry by different routes, so both are tried; the empty PIN
  // afterwards covers the two together.
  entry->setFocus();
  QTest::keyClicks(entry, QStringLiteral("12"));
  QTest::mouseClick(entry->keys()[0], Qt::LeftButton);
  EXPECT_TRUE(controller->pin().isEmpty());

  controller->lockoutTick();
  EXPECT_EQ(message(), QStringLiteral("Trop de tentatives. Réessayez dans 1\u00A0s."));
  controller->lockoutTick();
  // Looked up again, so the checks hold whether or not the page rebuilt its screen when the
  // lock-out ended.
  entry = find<PinEntry>(QStringLiteral("vault.pin"));
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->inputEnabled());
  EXPECT_TRUE(message().isEmpty());
  // Fatal on purpose, because index 10 is read next. The biometric key is back, which makes 12
  // keys instead of 11.
  ASSERT_EQ(entry->keys().size(), 12u);
  EXPECT_EQ(entry->keys()[10]->accessibleName(), QStringLiteral("Déverrouiller avec l’empreinte digitale"));
  entry->setFocus();
  QTest::keyClicks(entry, QStringLiteral("4"));
  EXPECT_EQ(controller->pin(), QStringLiteral("4"));
  QTest::mouseClick(entry->keys()[10], Qt::LeftButton);
  EXPECT_EQ(service.take("unlockWithBiometrics").name, "unlockWithBiometrics");
}

TEST_F(GatePage, TheRecoveryStepsContinueFollowsItsBox) {
  open(api::AccessStatus::uninitialized);
  controller->startCreate();
  // The same PIN goes in twice, once to choose it and once to confirm it; only then is there a
  // create call to take.
  controller->submitPin(QStringLiteral("135790"));
  controller->submitPin(QStringLiteral("135790"));
  // The fake leaves the call pending until the test answers it here, which is what brings the
  // recovery step.
  service.take("create").created(api::SecretText("7KQ2-MX4P-99TZ"));
  QCoreApplication::processEvents();
  auto* panel = find<SecretCodePanel>(QStringLiteral("vault.recovery.code"));
  auto* box = find<AppCheckbox>(QStringLiteral("vault.recovery.acknowledged"));
  auto* next = find<AppButton>(QStringLiteral("vault.continue"));
  ASSERT_TRUE(panel && box && next);
  EXPECT_EQ(panel->shownText(), QStringLiteral("7KQ2 MX4P 99TZ"));
  EXPECT_FALSE(next->isEnabled());
  // The box is ticked, cleared and ticked again: this shows that the button follows it both ways,
  // and leaves it ticked for the click on continue.
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(next->isEnabled());
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_FALSE(next->isEnabled());
  QTest::mouseClick(box, Qt::LeftButton);
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(left, 1);
}

TEST_F(GatePage, ConsentIsAskedOnceAndADismissalRefuses) {
  open(api::AccessStatus::locked);
  controller->startRestore();
  controller->updateRestoreInput(QStringLiteral("ABCD"));
  controller->submitRestoreCode();
  controller->submitPin(QStringLiteral("246810"));
  controller->submitPin(QStringLiteral("246810"));
  // The mismatch error is what brings up the consent dialog; the restore had been sent without
  // asking.
  service.take("restore").restored(result::unexpected((coreError(api::CoreErrorCode::recoveryCodeMismatch))));
  QDialog* dialog = page->consentDialog();
  ASSERT_NE(dialog, nullptr);
  auto* panel = qobject_cast<AppDialog*>(dialog);
  EXPECT_EQ(panel->titleLabel()->text(), QStringLiteral("Remplacer les données de cet appareil\u202f?"));
  EXPECT_EQ(panel->actions()->confirmButton()->label(), QStringLiteral("Remplacer"));
  EXPECT_EQ(panel->panel()->width(), 440);
  controller->updatePin(QStringLiteral("1"));  // a change while it is open
  int open = 0;
  // A second dialog would be another top-level window with the same name, so visible ones are
  // counted across the application.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->objectName() == QStringLiteral("vault.consent") && top->isVisible()) ++open;
  EXPECT_EQ(open, 1);
  QTest::keyClick(dialog, Qt::Key_Escape);
  EXPECT_EQ(controller->step(), VaultStep::restoreCode);
  // The first restore was already taken, so an empty list shows that Escape sent nothing more to
  // the service.
  EXPECT_TRUE(service.calls.empty());
  EXPECT_EQ(find<BoundTextField>(QStringLiteral("vault.restore.input"))->text(), QStringLiteral("ABCD"));
}

TEST_F(GatePage, TheRestoreStepReadsAPairingCodeFromAPicture) {
  if (QStandardPaths::findExecutable(QStringLiteral("qrencode")).isEmpty())
    GTEST_SKIP() << "qrencode is not installed (scripts/setup installs it)";
  QTemporaryDir dir;
  const QString png = dir.filePath(QStringLiteral("code.png"));
  QProcess qrencode;
  qrencode.start(QStringLiteral("qrencode"), {QStringLiteral("-s"), QStringLiteral("6"), QStringLiteral("-o"), png,
                                              QStringLiteral("veldrin://pair?code=ABCD")});
  ASSERT_TRUE(qrencode.waitForFinished(10000));
  // Checks the text decoded from the picture, then answers with a different code. The last check
  // can thus tell that the input shows the parsed code and not the raw link.
  service.parse = [](const std::string& input) {
    EXPECT_EQ(input, "veldrin://pair?code=ABCD");
    return api::CallResult<api::PairingInfo>(
        api::PairingInfo{api::SecretText("ABCD-2345"), false, std::nullopt, false});
  };
  // The chooser stores its answer callback instead of calling it, so the test decides when the
  // picture is picked.
  std::function<void(const QString&)> chosen;
  open(api::AccessStatus::uninitialized,
       [&](QWidget*, std::function<void(const QString&)> answer) { chosen = std::move(answer); });
  QTest::mouseClick(find<AppButton>(QStringLiteral("vault.restore")), Qt::LeftButton);
  QTest::mouseClick(find<AppButton>(QStringLiteral("vault.restore.scan")), Qt::LeftButton);
  // The scanner is a window of its own, not part of the step's screen, so find() would miss it.
  auto* scanner = qobject_cast<AppDialog*>(QApplication::activeModalWidget());
  ASSERT_NE(scanner, nullptr);
  for (auto* pick : scanner->findChildren<AppButton*>())
    if (pick->label() == QStringLiteral("Choisir une image…")) QTest::mouseClick(pick, Qt::LeftButton);
  // Proves that the chooser was reached; calling an empty std::function would throw.
  ASSERT_TRUE(chosen);
  chosen(png);
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller->step() == VaultStep::restoreChoosePin; }, 10000));
  EXPECT_EQ(controller->restoreInput(), QStringLiteral("ABCD-2345"));
}

// The steps the scenarios do not reach, in both themes, for review.
TEST_F(GatePage, StepsWithTheirFailuresPictured) {
  open(api::AccessStatus::uninitialized);
  window->resize(720, 820);
  page->resize(window->size());
  // Saves the current state in light and then dark, and goes back to light so the next state
  // starts from the same mode. Pending events run before saving, so the new theme is applied.
  const auto picture = [&](const QString& name) {
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      Theme::instance().setMode(mode);
      QCoreApplication::processEvents();
      EXPECT_FALSE(client::testing::savePicture(*window, QStringLiteral("vault_gate_") + name +
                                                             (mode == ThemeMode::dark ? QStringLiteral("_dark")
                                                                                      : QStringLiteral("_light")))
                       .isEmpty());
    }
    Theme::instance().setMode(ThemeMode::light);
  };
  controller->startCreate();
  controller->submitPin(QStringLiteral("135790"));
  controller->submitPin(QStringLiteral("135790"));
  // The failure carries a recovery code along with the key store error, so this step has both a
  // code and a problem to show.
  service.take("create").created(result::unexpected(
      VaultFailure{KeyStoreError{QStringLiteral("refused")}, api::SecretText("7KQ2-MX4P-99TZ-AB3D-XY12-34ZT")}));
  picture(QStringLiteral("recovery_code_unsaved"));
  controller->startRestore();
  controller->updateRestoreInput(QStringLiteral("not a code!"));
  controller->submitRestoreCode();
  picture(QStringLiteral("restore_invalid"));
  // Changed before back(), so that going back leads to the unlock step and the next PIN goes out
  // as unlockWithPin.
  service.state.status = api::AccessStatus::locked;
  controller->back();
  controller->submitPin(QStringLiteral("123456"));
  service.take("unlockWithPin").done(result::unexpected((coreError(api::CoreErrorCode::wrongPin, 2))));
  picture(QStringLiteral("unlock_wrong_pin"));
}

}  // namespace
}  // namespace client::vault
