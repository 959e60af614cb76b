// The vault gate end to end: the real App and its core, the gate mounted under its window
// (as its route will mount it), driven as a user would, a picture per step.
#include <gtest/gtest.h>

#include <QtCore/qdir.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qprocess.h>
#include <QtCore/qstandardpaths.h>
#include <QtTest/qtest.h>

#include "api/calls.h"
#include "app_scenario.h"
#include "design_system/forms.h"
#include "design_system/overlays.h"
#include "client_foundation/security/secure_device_secret_store.h"
#include "modules/vault/tests/gate_driver.h"
#include "private_keyring.h"

namespace client::vault {
namespace {

using testing::GateDriver;

// Declared above the registrations because namespace-scope objects in one source file are
// initialised in order. The tests and the registered steps share it, so a vault made by one can be
// opened by the other.
const QString kPin = QStringLiteral("135790");

using client::testing::await;

// A new user: a PIN that differs at first, then the recovery code kept.
bool createThroughTheGate(GateDriver& gate, const std::function<void(const QString&)>& shot) {
  // Returns false at the first step that fails to appear, so the caller can stop there. The EXPECT
  // checks on the way record a failure without ending the walk.
  if (!gate.waitFor(VaultStep::welcome)) return false;
  shot(QStringLiteral("01-welcome"));
  gate.click(QStringLiteral("vault.create"));
  if (!gate.waitFor(VaultStep::choosePin)) return false;
  gate.typePin(kPin);
  if (!gate.waitFor(VaultStep::confirmPin)) return false;
  // Differs from kPin on purpose: the gate must drop both entries and go back to choosing, so the
  // PIN is then typed twice more.
  gate.typePin(QStringLiteral("000000"));
  if (!gate.waitFor(VaultStep::choosePin)) return false;
  EXPECT_EQ(gate.message(), QStringLiteral("Les codes PIN ne correspondent pas. Recommencez."));
  shot(QStringLiteral("02-pin-mismatch"));
  gate.typePin(kPin);
  if (!gate.waitFor(VaultStep::confirmPin)) return false;
  gate.typePin(kPin);
  if (!gate.waitFor(VaultStep::recoveryCode)) return false;
  EXPECT_FALSE(gate.controller().recoveryCode().isEmpty());
  EXPECT_TRUE(gate.message().isEmpty()) << gate.message().toStdString();
  shot(QStringLiteral("03-recovery-code"));
  // Has to come before the click on continue, which stays disabled until the box is ticked.
  gate.click(QStringLiteral("vault.recovery.acknowledged"));
  gate.click(QStringLiteral("vault.continue"));
  return gate.waitUnlocked();
}

// The bool exists only so that the registration runs during static initialisation, before any test
// asks for the step by name. The returned notes are how the step reports to the test that started
// it.
const bool kCreateAndLock = client::testing::registerOtherAppStep(
    QStringLiteral("create-and-lock"), [](client::testing::OtherAppContext& app) -> QStringList {
      GateDriver gate(*app.window);
      if (!createThroughTheGate(gate, app.shot)) return {QStringLiteral("not created")};
      return {gate.lock() ? QStringLiteral("locked") : QStringLiteral("not locked")};
    });

// Expects a vault already made with kPin in its folder. It notes the message after a wrong PIN,
// then whether the right PIN unlocked.
const bool kUnlock = client::testing::registerOtherAppStep(QStringLiteral("unlock"), [](client::testing::OtherAppContext& app) {
  QStringList notes;
  GateDriver gate(*app.window);
  if (!gate.waitFor(VaultStep::unlock)) return QStringList{QStringLiteral("no unlock step")};
  gate.typePin(QStringLiteral("111111"));
  // A wrong PIN leaves the gate on the same step, so waiting for the step alone could succeed
  // before the answer arrives. The message appearing is the real signal.
  if (!gate.waitFor(VaultStep::unlock) || !QTest::qWaitFor([&] { return !gate.message().isEmpty(); })) return notes;
  notes << gate.message();
  app.shot(QStringLiteral("05-new-process-wrong-pin"));
  gate.typePin(kPin);
  (void)gate.waitUnlocked();
  // The result of the wait above is dropped because the core is asked directly, so the note
  // reflects its state and not what the gate displays.
  auto state = api::calls::access_state(*app.client);
  notes << (state && state->status == api::AccessStatus::unlocked ? QStringLiteral("unlocked")
                                                                    : QStringLiteral("still locked"));
  return notes;
});

class VaultGateScenario : public client::testing::AppScenario {};

TEST_F(VaultGateScenario, ANewUserCreatesLocksAndUnlocksInANewProcess) {
  APP_SCENARIO();
  // Null when no keyring could be used, which selects the file branch below.
  client::testing::PrivateKeyring* keyring = useKeyring();
  const client::testing::OtherApp first = runOtherApp(folder(), {}, 30000, QStringLiteral("create-and-lock"));
  ASSERT_TRUE(first.shown);
  ASSERT_EQ(first.notes.join(QStringLiteral(" | ")).toStdString(), "locked");
  // The device secret is in the keyring where one runs, else in the file only this user reads.
  const QString file = SecureDeviceSecretStore(QStringLiteral("default")).fallbackFile();
  if (keyring) {
    const std::optional<QString> stored = keyring->lookup(QStringLiteral("tallis.device_secret.default"));
    ASSERT_TRUE(stored.has_value());
    // Base64 writes 4 characters for each group of up to 3 bytes: 32 bytes make 11 groups, hence
    // 44 characters.
    EXPECT_EQ(stored->size(), 44) << "the base64 of 32 bytes";
    EXPECT_FALSE(QFileInfo::exists(file));
  } else {
    // Qt keeps one hex digit per class of user, and 0x0077 covers the group and others digits. A
    // file for its owner alone, 0x6600, gives 0. A missing file would give 0 as well, which is why
    // existence is checked next.
    EXPECT_EQ(QFileInfo(file).permissions() & 0x0077, 0) << file.toStdString();
    EXPECT_TRUE(QFileInfo::exists(file));
  }
  // Uses the same folder as the first run, so the new process finds the vault that run created and
  // locked.
  const client::testing::OtherApp second = runOtherApp(folder(), QStringLiteral("06-new-process-unlocked"), 30000,
                                               QStringLiteral("unlock"));
  ASSERT_TRUE(second.shown);
  // Two notes are expected: the message after one wrong PIN, with 4 attempts left, and the state
  // after the right one.
  EXPECT_EQ(second.notes.join(QStringLiteral(" | ")).toStdString(),
            "Code PIN incorrect. Il vous reste 4 tentatives avant un blocage temporaire. | unlocked");
}

TEST_F(VaultGateScenario, WrongPinsLeadToTheCountdownThatDisablesTheKeypad) {
  APP_SCENARIO();
  QWidget* window = startApp();
  ASSERT_NE(window, nullptr);
  GateDriver gate(*window);
  ASSERT_TRUE(createThroughTheGate(gate, [this](const QString& name) { shot(name); }));
  ASSERT_TRUE(gate.lock());
  ASSERT_TRUE(gate.waitFor(VaultStep::unlock));
  shot(QStringLiteral("04-unlock"));
  // Stops at the first lock-out instead of assuming how many attempts the core allows. The limit
  // of 10 keeps the loop finite; without a lock-out the check after it fails.
  for (int attempt = 0; attempt < 10 && gate.controller().lockoutSeconds() == 0; ++attempt) {
    gate.typePin(QStringLiteral("000000"));
    ASSERT_TRUE(gate.waitFor(VaultStep::unlock));
  }
  ASSERT_GE(gate.controller().lockoutSeconds(), 1);
  EXPECT_TRUE(gate.message().startsWith(QStringLiteral("Trop de tentatives. Réessayez dans "))) << gate.message().toStdString();
  auto* entry = gate.find<PinEntry>(QStringLiteral("vault.pin"));
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->inputEnabled());
  shot(QStringLiteral("05-locked-out"));
  // The keys do nothing meanwhile; the core would refuse anyway.
  gate.typePin(kPin);
  // The PIN just typed was the right one, so a keypad that still took keys would have left this
  // step or put digits in pin().
  EXPECT_EQ(gate.controller().step(), VaultStep::unlock);
  EXPECT_TRUE(gate.controller().pin().isEmpty());
}

// Another vault, made in its own folder: its recovery code.
const bool kOtherVault = client::testing::registerOtherAppStep(QStringLiteral("other-vault"), [](client::testing::OtherAppContext& app) {
  // The call reports through a callback; await hands that result back as a value that can be
  // tested for failure.
  auto enrollment = await<api::Enrollment>([&](auto done) {
    api::calls::create_vault(*app.client, api::SecretText("975310"), std::move(done));
  });
  if (!enrollment) return QStringList{QStringLiteral("no vault")};
  // The code travels as the step's single note, and the test hands it on to the restores step
  // through the environment.
  return QStringList{QString::fromStdString(std::string(enrollment->recovery_code.view()))};
});

// On a folder without a vault: restores from a typed link, then (locked, PIN forgotten)
// from the link's picture, then from another vault's code with consent.
const bool kRestores = client::testing::registerOtherAppStep(QStringLiteral("restores"), [](client::testing::OtherAppContext& app) {
  // Notes build up in order: the canonical code, the sync state, then one for each later restore.
  // On a failure the last note names the point reached, so the test's comparison shows where it
  // stopped.
  QStringList notes;
  const QString picture = qEnvironmentVariable("VELDRIN_TEST_LINK_PICTURE");
  // Answers at once with the prepared picture in place of a file dialog. The path is captured by
  // value, so the chooser does not depend on this function's local variable.
  GateDriver gate(*app.window, [picture](QWidget*, std::function<void(const QString&)> chosen) {
    chosen(picture);
  });
  // True means only that the PIN was typed twice, not that the restore succeeded. Callers must
  // then wait for the unlock, or for the consent dialog in the third case.
  const auto restoreWith = [&](const QString& pin) {
    if (!gate.waitFor(VaultStep::restoreChoosePin)) return false;
    gate.typePin(pin);
    if (!gate.waitFor(VaultStep::restoreConfirmPin)) return false;
    gate.typePin(pin);
    return true;
  };
  const auto unlocked = [&] { return gate.waitUnlocked(); };

  // 1. A typed pairing link.
  if (!gate.waitFor(VaultStep::welcome)) return QStringList{QStringLiteral("no welcome")};
  gate.click(QStringLiteral("vault.restore"));
  if (!gate.waitFor(VaultStep::restoreCode)) return QStringList{QStringLiteral("no restore step")};
  auto* field = gate.find<BoundTextField>(QStringLiteral("vault.restore.input"));
  field->editor()->setFocus();
  // Typed as key events into the inner editor, so the link goes through the field as a user's
  // typing would.
  QTest::keyClicks(field->editor(), qEnvironmentVariable("VELDRIN_TEST_LINK"));
  app.shot(QStringLiteral("08-typed-link"));
  gate.click(QStringLiteral("vault.continue"));
  // Read after continue, when the input holds the canonical code in place of the link; the test
  // compares it with the first vault's recovery code.
  notes << gate.controller().restoreInput();
  if (!restoreWith(QStringLiteral("246810")) || !unlocked()) return notes << QStringLiteral("link refused");
  {
    // Nothing on this device set up sync, so an enabled state and a relay address can only have
    // come with the link.
    auto settings = await<api::SyncSettings>([&](auto done) { api::calls::sync_settings(*app.client, std::move(done)); });
    notes << (settings && settings->enabled ? QStringLiteral("sync on, relay ") +
                                                  QString::fromStdString(settings->relay_url.value_or("none"))
                                            : QStringLiteral("sync off"));
  }

  // 2. The link's picture, from the unlock step's "Code PIN oublié ?".
  gate.lock();
  if (!gate.waitFor(VaultStep::unlock)) return notes << QStringLiteral("no unlock step");
  gate.click(QStringLiteral("vault.forgot"));
  if (!gate.waitFor(VaultStep::restoreCode)) return notes << QStringLiteral("no restore step");
  gate.click(QStringLiteral("vault.restore.scan"));
  // Looked up by title, and photographed before the button is clicked, since picking an image
  // moves the gate on.
  if (AppDialog* scanner = gate.dialog(QStringLiteral("Scanner le QR code"))) {
    app.shotOf(QStringLiteral("09-scanner"), *scanner);
    for (auto* pick : scanner->findChildren<AppButton*>())
      if (pick->label() == QStringLiteral("Choisir une image…")) QTest::mouseClick(pick, Qt::LeftButton);
  } else {
    return notes << QStringLiteral("no scanner");
  }
  // A PIN other than 246810 is chosen here, as the user at this point has forgotten the old one.
  if (!restoreWith(QStringLiteral("112233")) || !unlocked()) return notes << QStringLiteral("picture refused");
  notes << QStringLiteral("restored from the picture");

  // 3. Another vault's code: consent first.
  gate.lock();
  if (!gate.waitFor(VaultStep::unlock)) return notes << QStringLiteral("no unlock step");
  gate.click(QStringLiteral("vault.forgot"));
  gate.waitFor(VaultStep::restoreCode);
  // Set through the controller instead of typed; typing was already covered by the link.
  gate.controller().updateRestoreInput(qEnvironmentVariable("VELDRIN_TEST_OTHER_CODE"));
  gate.click(QStringLiteral("vault.continue"));
  if (!restoreWith(QStringLiteral("445566"))) return notes << QStringLiteral("code refused");
  // The question comes after both PIN entries, once the restore has met a vault with a different
  // code. Hence the wait for the dialog here and not for the unlock.
  if (!QTest::qWaitFor([&] { return gate.page()->consentDialog() != nullptr; }, 15000))
    return notes << QStringLiteral("no consent asked");
  auto* consent = qobject_cast<AppDialog*>(gate.page()->consentDialog());
  app.shotOf(QStringLiteral("10-consent"), *consent);
  // Confirming lets the restore replace this folder's vault; the gate then has to unlock with the
  // PIN 445566.
  QTest::mouseClick(consent->actions()->confirmButton(), Qt::LeftButton);
  if (!unlocked()) return notes << QStringLiteral("not replaced");
  notes << QStringLiteral("replaced");
  return notes;
});

TEST_F(VaultGateScenario, ASecondFolderRestoresFromALinkItsPictureAndAnotherVaultsCode) {
  APP_SCENARIO();
  if (QStandardPaths::findExecutable(QStringLiteral("qrencode")).isEmpty())
    GTEST_SKIP() << "qrencode is not installed (scripts/setup installs it)";
  QWidget* window = startApp();
  ASSERT_NE(window, nullptr);
  // The first device: a vault and its pairing link.
  auto enrollment = await<api::Enrollment>([&](auto done) {
    api::calls::create_vault(client(), api::SecretText(kPin.toStdString()), std::move(done));
  });
  ASSERT_TRUE(enrollment) << enrollment.error().message();
  // Sync on, with a relay on this machine's loopback (nothing listens there).
  auto sync = await<api::SyncSettings>([&](auto done) {
    // Must precede the pairing link, which carries the relay to the second device. The address is
    // given with a trailing slash and is expected back without it.
    api::calls::update_sync_settings(client(), std::string("ws://127.0.0.1:9/"), true, std::move(done));
  });
  ASSERT_TRUE(sync) << sync.error().message();
  auto link = await<api::SecretText>([&](auto done) {
    api::calls::pairing_payload(client(), api::SecretText(kPin.toStdString()), enrollment->device_secret,
                                std::move(done));
  });
  ASSERT_TRUE(link) << link.error().message();
  const QString linkText = QString::fromStdString(std::string(link->view()));
  // The folder's parent, so the picture and the third vault sit beside the first vault's folder
  // and not inside it.
  const QString scratch = QFileInfo(folder()).path();
  const QString picture = scratch + QStringLiteral("/link.png");
  QProcess qrencode;
  qrencode.start(QStringLiteral("qrencode"), {QStringLiteral("-s"), QStringLiteral("6"), QStringLiteral("-o"), picture, linkText});
  ASSERT_TRUE(qrencode.waitForFinished(10000));
  // waitForFinished tells that the process ended, not that it succeeded, so the file itself is
  // checked.
  ASSERT_TRUE(QFileInfo::exists(picture));
  // Another vault, elsewhere.
  const client::testing::OtherApp other = runOtherApp(scratch + QStringLiteral("/third"), {}, 30000,
                                              QStringLiteral("other-vault"));
  ASSERT_EQ(other.notes.size(), 1);
  // Set before the next app is started, because a child process gets a copy of the environment as
  // it is at launch.
  qputenv("VELDRIN_TEST_LINK", linkText.toUtf8());
  qputenv("VELDRIN_TEST_LINK_PICTURE", picture.toUtf8());
  qputenv("VELDRIN_TEST_OTHER_CODE", other.notes[0].toUtf8());

  // Runs on a folder without a vault, and with a longer limit than the other runs since it does
  // three restores in a row.
  const client::testing::OtherApp second = runOtherApp(otherFolder(), QStringLiteral("11-replaced"), 50000, QStringLiteral("restores"));
  ASSERT_TRUE(second.shown);
  ASSERT_GE(second.notes.size(), 1);
  EXPECT_EQ(second.notes[0], QString::fromStdString(std::string(enrollment->recovery_code.view())))
      << "the field shows the canonical code";
  // Skips the code compared above; the remaining notes must match in full, so a restore that
  // stopped early shows its own note here.
  EXPECT_EQ(second.notes.mid(1).join(QStringLiteral(" | ")).toStdString(),
            "sync on, relay ws://127.0.0.1:9 | restored from the picture | replaced");
}

}  // namespace
}  // namespace client::vault
