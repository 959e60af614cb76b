// The shell and the settings end to end: the real App over its core, from creating the
// vault at the gate to resetting this device, and two computers paired, in sync and
// parted; a picture per screen.
#include <gtest/gtest.h>

#include <QtCore/qfileinfo.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qscrollarea.h>

#include <algorithm>
#include <cstdlib>

#include "api/calls.h"
#include "app_scenario.h"
#include "app/app_root.h"
#include "app/shell/app_shell.h"
#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/navigation.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "design_system/theme.h"
#include "l10n/generated/app_localizations.h"
#include "modules/settings/presentation/settings_dialogs.h"
#include "modules/settings/presentation/settings_page.h"
#include "modules/vault/tests/gate_driver.h"

namespace client {
namespace {

const QString kPin = QStringLiteral("135790");
const QString kNewPin = QStringLiteral("246801");
const QString kOtherPin = QStringLiteral("864200");

// Drives the App in a window as a user would: by object names and dialog titles.
class Driver {
 public:
  explicit Driver(QWidget* window) : window_(window) {}

  template <class T = QWidget>
  T* find(const QString& name, int waitMs = 5000) {
    T* found = nullptr;
    (void)QTest::qWaitFor([&] { return (found = window_->findChild<T*>(name)) != nullptr; }, waitMs);
    return found;
  }
  // Types digits on the PIN entry shown, the gate's or a dialog's (an empty name).
  void typePin(const QString& digits, const QString& entryName = QStringLiteral("vault.pin")) {
    for (const QChar digit : digits) {
      PinEntry* entry = entryName.isEmpty() ? dialogEntry() : find<PinEntry>(entryName);
      ASSERT_NE(entry, nullptr) << "no PIN entry for " << digits.toStdString();
      QTest::keyClick(entry, digit.toLatin1());
    }
  }
  PinEntry* dialogEntry() {
    AppDialog* shown = dialog();
    return shown ? shown->findChild<PinEntry*>() : nullptr;
  }
  // The dialog on top, waiting for one.
  AppDialog* dialog(const QString& title = {}, int waitMs = 5000) {
    AppDialog* found = nullptr;
    (void)QTest::qWaitFor([&] {
      found = nullptr;
      for (auto* d : window_->findChildren<AppDialog*>())
        if (d->isVisible() && (title.isEmpty() || d->titleLabel()->text() == title)) found = d;
      return found != nullptr;
    }, waitMs);
    return found;
  }
  // The shown button so named (a replaced one may linger until deleted).
  void click(const QString& name) {
    QAbstractButton* button = nullptr;
    (void)QTest::qWaitFor([&] {
      button = nullptr;
      for (auto* candidate : window_->findChildren<QAbstractButton*>(name))
        if (candidate->isVisible()) button = candidate;
      return button != nullptr;
    }, 5000);
    ASSERT_NE(button, nullptr) << name.toStdString();
    // A page fades in over the picture of the one it replaced, which takes clicks meanwhile.
    pause();
    QTest::mouseClick(button, Qt::LeftButton);
  }
  void press(const QString& label) {
    AppDialog* shown = dialog();
    ASSERT_NE(shown, nullptr) << label.toStdString();
    for (auto* b : shown->findChildren<AppButton*>())
      if (b->label() == label) return QTest::mouseClick(b, Qt::LeftButton);
    FAIL() << "no button " << label.toStdString();
  }
  bool gateShown(int waitMs = 10000) {
    return QTest::qWaitFor([&] { return window_->findChild<QWidget*>("vault.pin") && !window_->findChild<QWidget*>("shell"); },
                           waitMs);
  }
  AppShell* shell() { return find<AppShell>(QStringLiteral("shell"), 10000); }
  QString snack() { return static_cast<AppRoot*>(window_)->messenger()->message(); }
  // Settles a moment (page fades, dialogs).
  static void pause() { QTest::qWait(300); }

  // Back at the gate: unlocks with `pin` and opens the settings; true once they show.
  bool unlockToSettings(const QString& pin) {
    if (!gateShown()) return false;
    typePin(pin);
    if (!shell()) return false;
    click(QStringLiteral("shell.nav:/settings"));
    return find(QStringLiteral("settings.page"), 10000) != nullptr;
  }

  // Creates the vault at the gate and opens the settings; true once they show.
  bool createToSettings() {
    if (!create()) return false;
    click(QStringLiteral("shell.nav:/settings"));
    return find(QStringLiteral("settings.page"), 10000) != nullptr;
  }
  // Renews the key from the settings with `pin`, notes the new one and opens again; true
  // once the settings show.
  bool renewKey(const QString& pin) {
    click(QStringLiteral("settings.renewKey"));
    press(QStringLiteral("Renouveler"));
    typePin(pin, {});
    if (!dialog(QStringLiteral("Votre nouvelle clé de récupération"))) return false;
    press(QStringLiteral("J’ai noté la clé"));
    return unlockToSettings(pin);
  }
  // In the key dialog of the settings: reads the picture that `page` is set to choose
  // through the scanner; false when no scanner showed.
  bool scanPicture() {
    click(QStringLiteral("settings.adoptKey.scan"));
    AppDialog* scanner = dialog(QStringLiteral("Scanner le QR code"));
    if (!scanner) return false;
    for (auto* pick : scanner->findChildren<AppButton*>())
      if (pick->label() == QStringLiteral("Choisir une image…")) QTest::mouseClick(pick, Qt::LeftButton);
    return true;
  }

  // Creates the vault at the gate; true once the shell shows.
  bool create() {
    click(QStringLiteral("vault.create"));
    typePin(kPin);
    pause();
    typePin(kPin);
    if (!find(QStringLiteral("vault.recovery.acknowledged"), 20000)) return false;
    click(QStringLiteral("vault.recovery.acknowledged"));
    click(QStringLiteral("vault.continue"));
    return shell() != nullptr;
  }

 private:
  QWidget* window_;
};

// Another App process: creates the vault, chooses dark, 110 % and one minute.
const bool kChooseAppearance = testing::registerOtherAppStep(
    QStringLiteral("choose-appearance"), [](testing::OtherAppContext& app) -> QStringList {
      app.window->resize(1280, 860);
      Driver user(app.window);
      if (!user.createToSettings()) return {QStringLiteral("not created")};
      auto* theme = user.find<SegmentedChoice>(QStringLiteral("settings.theme"));
      auto* zoom = user.find<SegmentedChoice>(QStringLiteral("settings.zoom"));
      auto* delay = user.find<AppSelect>(QStringLiteral("settings.autoLock"));
      if (!theme || !zoom || !delay) return {QStringLiteral("no settings")};
      QTest::mouseClick(theme->segments()[1], Qt::LeftButton);
      QTest::mouseClick(zoom->segments()[3], Qt::LeftButton);
      emit delay->picked(static_cast<int>(api::AutoLockPreference::minutes1));
      const bool stored = QTest::qWaitFor([&] {
        auto lock = api::calls::auto_lock_preference(*app.client);
        auto mode = api::calls::theme_preference(*app.client);
        auto factor = api::calls::zoom_preference(*app.client);
        return lock && *lock == api::AutoLockPreference::minutes1 && mode && *mode == api::ThemePreference::dark &&
               factor && *factor == api::ZoomPreference::percent110;
      }, 10000);
      return {stored ? QStringLiteral("stored") : QStringLiteral("not stored")};
    });

// Another App process on the same folder: what the first frame shows, still locked.
const bool kReadAppearance = testing::registerOtherAppStep(
    QStringLiteral("read-appearance"), [](testing::OtherAppContext& app) -> QStringList {
      Driver user(app.window);
      const bool gate = user.gateShown();
      auto lock = api::calls::auto_lock_preference(*app.client);
      return {gate ? QStringLiteral("gate") : QStringLiteral("no gate"),
              Theme::instance().mode() == ThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("not dark"),
              QString::number(Theme::instance().zoom()),
              lock && *lock == api::AutoLockPreference::minutes1 ? QStringLiteral("1 minute") : QStringLiteral("other")};
    });

// The linked devices the settings list under `window`, one text each: the name, then the
// platform and state.
QStringList deviceRows(const QWidget* window) {
  QStringList rows;
  for (const auto* row : window->findChildren<ListRow*>(QStringLiteral("settings.device"))) {
    if (!row->isVisible()) continue;
    QStringList texts;
    for (const auto* label : row->findChildren<QLabel*>())
      if (label->isVisible() && !label->text().isEmpty()) texts << label->text();
    rows << texts.join(QStringLiteral(" / "));
  }
  return rows;
}
// Before a picture of the list: the page scrolled down to it, and no message over it.
void showDevices(QWidget* window) {
  const auto rows = window->findChildren<ListRow*>(QStringLiteral("settings.device"));
  if (rows.isEmpty()) return;
  for (QWidget* up = rows.last(); up; up = up->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(up)) {
      area->ensureWidgetVisible(rows.last(), 0, dp(24));
      break;
    }
  }
  if (SnackBarHost* messenger = SnackBarHost::of(window)) messenger->dismiss();
}
// The list holds this device and another one, shown "Connecté" (this one never is).
bool seesTheOtherConnected(const QStringList& rows) {
  return rows.size() == 2 &&
         std::count_if(rows.begin(), rows.end(), [](const QString& row) { return row.endsWith(QStringLiteral("Connecté")); }) == 1;
}

// A second computer: restores the vault from the pairing QR code's picture through the
// gate's scanner, then names itself in the settings.
const bool kRestoreFromThePairingPicture = testing::registerOtherAppStep(
    QStringLiteral("restore-from-the-pairing-picture"), [](testing::OtherAppContext& app) -> QStringList {
      const QString picture = qEnvironmentVariable("VELDRIN_TEST_PAIRING_PICTURE");
      vault::testing::GateDriver gate(*app.window, [picture](QWidget*, std::function<void(const QString&)> chosen) {
        chosen(picture);
      });
      if (!gate.waitFor(vault::VaultStep::welcome)) return {QStringLiteral("no welcome")};
      gate.click(QStringLiteral("vault.restore"));
      if (!gate.waitFor(vault::VaultStep::restoreCode)) return {QStringLiteral("no restore step")};
      gate.click(QStringLiteral("vault.restore.scan"));
      AppDialog* scanner = gate.dialog(QStringLiteral("Scanner le QR code"));
      if (!scanner) return {QStringLiteral("no scanner")};
      app.shotOf(QStringLiteral("11-second-scanner"), *scanner);
      for (auto* pick : scanner->findChildren<AppButton*>())
        if (pick->label() == QStringLiteral("Choisir une image…")) QTest::mouseClick(pick, Qt::LeftButton);
      if (!gate.waitFor(vault::VaultStep::restoreChoosePin)) return {QStringLiteral("picture refused")};
      gate.typePin(kOtherPin);
      if (!gate.waitFor(vault::VaultStep::restoreConfirmPin)) return {QStringLiteral("no confirmation")};
      gate.typePin(kOtherPin);
      if (!gate.waitUnlocked(30000)) return {QStringLiteral("not restored")};
      app.window->resize(1280, 860);
      Driver user(app.window);
      user.click(QStringLiteral("shell.nav:/settings"));
      auto* name = user.find<BoundTextField>(QStringLiteral("settings.deviceName"), 10000);
      if (!name || !QTest::qWaitFor([&] { return !deviceRows(app.window).isEmpty(); }, 10000))
        return {QStringLiteral("no settings")};
      // The field keeps what is typed while it has focus, which needs the window active.
      app.window->activateWindow();
      (void)QTest::qWaitForWindowActive(app.window);
      name->editor()->setFocus();
      QTest::keyClick(name->editor(), Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(name->editor(), QStringLiteral("Poste du bloc"));
      if (name->text() != QStringLiteral("Poste du bloc")) return {QStringLiteral("typed ") + name->text()};
      user.click(QStringLiteral("settings.rename"));
      if (!QTest::qWaitFor([&] { return user.snack() == QStringLiteral("Réglages enregistrés"); }, 10000))
        return {QStringLiteral("not renamed")};
      return {QStringLiteral("restored")};
    });

// The second computer's settings: waits until the first one shows "Connecté".
const bool kAwaitConnected = testing::registerOtherAppStep(
    QStringLiteral("await-connected"), [](testing::OtherAppContext& app) -> QStringList {
      if (!QTest::qWaitFor([&] { return seesTheOtherConnected(deviceRows(app.window)); }, 40000))
        return QStringList{QStringLiteral("not connected")} << deviceRows(app.window);
      showDevices(app.window);
      app.shot(QStringLiteral("13-second-connected"));
      return deviceRows(app.window);
    });

// The second computer, removed: its settings say so.
const bool kAwaitRemoved = testing::registerOtherAppStep(
    QStringLiteral("await-removed"), [](testing::OtherAppContext& app) -> QStringList {
      const QString notice =
          QStringLiteral("Cet appareil a été retiré. Pour le synchroniser de nouveau, réinitialisez-le, puis associez-le.");
      const auto shown = [&] {
        for (const auto* candidate : app.window->findChildren<InlineNotice*>())
          if (candidate->isVisible() && candidate->message() == notice) return true;
        return false;
      };
      if (!QTest::qWaitFor(shown, 30000)) return QStringList{QStringLiteral("no notice")} << deviceRows(app.window);
      showDevices(app.window);
      app.shot(QStringLiteral("16-second-removed"));
      return {QStringLiteral("removed")};
    });

// The second computer, once the first has renewed the key: a code that is no key is
// refused under the field; the renewed key's pairing picture, read through the settings'
// scanner, is adopted with its own PIN; it unlocks again and finds the first connected.
const bool kAdoptTheRenewedKey = testing::registerOtherAppStep(
    QStringLiteral("adopt-the-renewed-key"), [](testing::OtherAppContext& app) -> QStringList {
      const QString picture = qEnvironmentVariable("VELDRIN_TEST_RENEWED_PICTURE");
      Driver user(app.window);
      auto* page = user.find<SettingsPage>(QStringLiteral("settings.page"), 10000);
      if (!page) return {QStringLiteral("no settings")};
      page->setImageChooser(
          [picture](QWidget*, std::function<void(const QString&)> chosen) { chosen(picture); });
      // Still on the old key: the first one is no longer seen.
      if (!QTest::qWaitFor([&] { return !seesTheOtherConnected(deviceRows(app.window)); }, 20000))
        return {QStringLiteral("still connected on the old key")};
      user.click(QStringLiteral("settings.adoptKey"));
      AppDialog* dialog = user.dialog(QStringLiteral("Saisir la clé renouvelée"));
      if (!dialog) return {QStringLiteral("no key dialog")};
      auto* field = dialog->findChild<BoundTextField*>(QStringLiteral("settings.adoptKey.input"));
      if (!field) return {QStringLiteral("no key field")};
      app.window->activateWindow();
      (void)QTest::qWaitForWindowActive(app.window);
      field->editor()->setFocus();
      QTest::keyClicks(field->editor(), QStringLiteral("ABCD-EFGH"));
      QTest::keyClick(field->editor(), Qt::Key_Return);
      if (!QTest::qWaitFor([&] { return !field->errorText().isEmpty(); }, 5000))
        return {QStringLiteral("a short code was taken")};
      app.shotOf(QStringLiteral("18-second-renewed-key-refused"), *dialog);
      if (!user.scanPicture()) return {QStringLiteral("no scanner")};
      AppDialog* pin = user.dialog(settings::kDefaultPinTitle);
      if (!pin) return {QStringLiteral("no PIN asked: ") + field->errorText()};
      user.typePin(kOtherPin, {});
      if (!user.unlockToSettings(kOtherPin)) return {QStringLiteral("not unlocked again")};
      if (!QTest::qWaitFor([&] { return seesTheOtherConnected(deviceRows(app.window)); }, 40000))
        return QStringList{QStringLiteral("not connected")} << deviceRows(app.window);
      showDevices(app.window);
      app.shot(QStringLiteral("19-second-connected-again"));
      return deviceRows(app.window);
    });

// Another user's computer, with a vault of its own: its pairing QR code saved where
// VELDRIN_TEST_OTHER_PICTURE says; reports its recovery code.
const bool kOtherVaultPairing = testing::registerOtherAppStep(
    QStringLiteral("other-vault-pairing"), [](testing::OtherAppContext& app) -> QStringList {
      app.window->resize(1280, 860);
      Driver user(app.window);
      if (!user.createToSettings()) return {QStringLiteral("not created")};
      user.click(QStringLiteral("settings.addDevice"));
      user.typePin(kPin, {});
      AppDialog* pairing = user.dialog(QStringLiteral("Ajouter un appareil"));
      auto* code = pairing ? pairing->findChild<QWidget*>(QStringLiteral("settings.pairing.qr")) : nullptr;
      auto* panel = pairing ? pairing->findChild<SecretCodePanel*>() : nullptr;
      if (!code || !panel || !code->grab().save(qEnvironmentVariable("VELDRIN_TEST_OTHER_PICTURE")))
        return {QStringLiteral("no pairing picture")};
      return {panel->shownText()};
    });

// Reads the renewed key's picture through the settings' scanner, then types the PIN when
// one is asked; whether a PIN was asked.
bool adoptPicture(Driver& user, SettingsPage& page, const QString& picture) {
  page.setImageChooser([picture](QWidget*, std::function<void(const QString&)> chosen) { chosen(picture); });
  user.click(QStringLiteral("settings.adoptKey"));
  if (!user.dialog(QStringLiteral("Saisir la clé renouvelée")) || !user.scanPicture()) return false;
  if (!user.dialog(settings::kDefaultPinTitle)) return false;
  user.typePin(kOtherPin, {});
  return true;
}

// The second computer, paired with the first, which renewed its key twice meanwhile: the
// other vault's pairing picture is refused and changes nothing; the first's is adopted;
// the same again is the key in use; the other vault's code typed bare asks first.
const bool kTellsTheVaultsApart = testing::registerOtherAppStep(
    QStringLiteral("tell-the-vaults-apart"), [](testing::OtherAppContext& app) -> QStringList {
      Driver user(app.window);
      auto* page = user.find<SettingsPage>(QStringLiteral("settings.page"), 10000);
      if (!page) return {QStringLiteral("no settings")};
      const auto snackSays = [&](const QString& text) {
        return QTest::qWaitFor([&] { return user.snack() == text; }, 20000);
      };
      const AppLocalizations& m = AppLocalizations::fr();
      QStringList notes;

      if (!adoptPicture(user, *page, qEnvironmentVariable("VELDRIN_TEST_OTHER_PICTURE")))
        return {QStringLiteral("other vault: no PIN asked")};
      if (!snackSays(m.settingsRenewedKeyRefused())) return {QStringLiteral("other vault: ") + user.snack()};
      app.shot(QStringLiteral("22-second-other-vault-refused"));
      // Still open on its own key.
      if (user.gateShown(1000)) return {QStringLiteral("locked by another vault's key")};
      notes << QStringLiteral("other vault refused");

      if (!adoptPicture(user, *page, qEnvironmentVariable("VELDRIN_TEST_RENEWED_PICTURE")))
        return {QStringLiteral("renewed: no PIN asked")};
      if (!user.unlockToSettings(kOtherPin))
        return {QStringLiteral("renewed key not adopted: ") + user.snack()};
      notes << QStringLiteral("renewed twice adopted");

      page = user.find<SettingsPage>(QStringLiteral("settings.page"), 10000);
      if (!page || !adoptPicture(user, *page, qEnvironmentVariable("VELDRIN_TEST_RENEWED_PICTURE")))
        return notes << QStringLiteral("in use: no PIN asked");
      if (!snackSays(m.errorRecoveryKeyInUse())) return notes << QStringLiteral("in use: ") + user.snack();
      notes << QStringLiteral("key in use refused");

      // A bare code: the risk first; declined, nothing more is asked.
      user.click(QStringLiteral("settings.adoptKey"));
      AppDialog* dialog = user.dialog(QStringLiteral("Saisir la clé renouvelée"));
      auto* field =
          dialog ? dialog->findChild<BoundTextField*>(QStringLiteral("settings.adoptKey.input")) : nullptr;
      if (!field) return notes << QStringLiteral("no key field");
      app.window->activateWindow();
      (void)QTest::qWaitForWindowActive(app.window);
      field->editor()->setFocus();
      QTest::keyClicks(field->editor(), qEnvironmentVariable("VELDRIN_TEST_OTHER_CODE"));
      QTest::keyClick(field->editor(), Qt::Key_Return);
      AppDialog* risk = user.dialog(m.settingsUnprovenKeyTitle());
      if (!risk) return notes << QStringLiteral("bare code: no warning ") + field->errorText();
      app.shotOf(QStringLiteral("23-second-bare-code-warning"), *risk);
      user.press(QStringLiteral("Annuler"));
      Driver::pause();
      if (user.dialog(settings::kDefaultPinTitle, 500))
        return notes << QStringLiteral("bare code declined, PIN asked");
      if (user.gateShown(1000)) return notes << QStringLiteral("bare code declined, locked");
      return notes << QStringLiteral("bare code asks first");
    });

class ShellScenario : public testing::AppScenario {
 protected:
  // The second computer, started on the other folder, restored from the pairing picture;
  // the first's renewed key will be pictured beside the folders. Null when it failed.
  std::unique_ptr<testing::OtherAppProcess> secondJoins(const QString& pairing) {
    qputenv("VELDRIN_TEST_PAIRING_PICTURE", pairing.toUtf8());
    qputenv("VELDRIN_TEST_RENEWED_PICTURE",
            (QFileInfo(folder()).path() + QStringLiteral("/renewed.png")).toUtf8());
    std::unique_ptr<testing::OtherAppProcess> second = startOtherApp(otherFolder());
    if (!second->waitShown()) return nullptr;
    const std::optional<QStringList> restored =
        second->run(QStringLiteral("restore-from-the-pairing-picture"), 40000);
    if (!restored || restored->join(QStringLiteral(" | ")) != QStringLiteral("restored")) {
      ADD_FAILURE() << (restored ? restored->join(QStringLiteral(" | ")).toStdString() : "no answer");
      return nullptr;
    }
    return second;
  }
  // The App started in this process, its window 1280 by 860.
  QWidget* startWide() {
    QWidget* shown = startApp();
    if (shown) shown->resize(1280, 860);
    return shown;
  }
  // The first of two computers of one user in the scenario's namespace, multicast on its
  // loopback (the test is skipped where it cannot be): the App started on a new vault, its
  // settings shown with sync switched on (once the page has loaded: its fields take the
  // stored values then).
  void startSyncing() {
    if (!enableMulticast()) GTEST_SKIP() << "multicast cannot be routed through this namespace's loopback";
    ::setenv("VELDRIN_MDNS_INTERFACE", "127.0.0.1", 1);
    ASSERT_NE(startWide(), nullptr);
    Driver user(window());
    ASSERT_TRUE(user.createToSettings());
    ASSERT_TRUE(waitFor([&] { return deviceRows(window()).size() == 1; }, 10000));
    auto* sync = user.find<AppSwitchRow>(QStringLiteral("settings.syncSwitch"));
    ASSERT_NE(sync, nullptr);
    QTest::mouseClick(sync, Qt::LeftButton);
    ASSERT_TRUE(sync->value());
    user.click(QStringLiteral("settings.saveSync"));
    ASSERT_TRUE(waitFor([&] { return user.snack() == QStringLiteral("Réglages enregistrés"); }, 10000));
  }
  // The pairing QR code behind the PIN, saved as `name` beside the scenario's folder (the
  // dialog pictured as `shotName` when one is given); its path, empty when it failed.
  QString pairingPicture(Driver& user, const QString& name, const QString& shotName = {}) {
    user.click(QStringLiteral("settings.addDevice"));
    user.typePin(kPin, {});
    AppDialog* pairing = user.dialog(QStringLiteral("Ajouter un appareil"));
    auto* code = pairing ? pairing->findChild<QWidget*>(QStringLiteral("settings.pairing.qr")) : nullptr;
    const QString picture = QFileInfo(folder()).path() + QLatin1Char('/') + name;
    if (!code || !code->grab().save(picture)) return {};
    if (!shotName.isEmpty()) shot(shotName);
    user.press(QStringLiteral("Fermer"));
    return picture;
  }
};

TEST_F(ShellScenario, TheAppearanceAndTheAutoLockSurviveARestart) {
  APP_SCENARIO();
  const testing::OtherApp first = runOtherApp(folder(), {}, 40000, QStringLiteral("choose-appearance"));
  ASSERT_TRUE(first.shown);
  ASSERT_EQ(first.notes.join(QStringLiteral(" | ")).toStdString(), "stored");
  const testing::OtherApp second = runOtherApp(folder(), QStringLiteral("09-restarted"), 40000,
                                               QStringLiteral("read-appearance"));
  ASSERT_TRUE(second.shown);
  EXPECT_EQ(second.notes.join(QStringLiteral(" | ")).toStdString(), "gate | dark | 1.1 | 1 minute");
}

TEST_F(ShellScenario, FromTheGateToTheShellAndTheSettingsToAReset) {
  APP_SCENARIO();
  ASSERT_NE(startWide(), nullptr);
  Driver user(window());

  // Create at the gate: the shell shows every destination.
  ASSERT_TRUE(user.create());
  AppShell* home = user.shell();
  ASSERT_NE(home, nullptr);
  Driver::pause();
  QStringList labels;
  for (auto* item : home->sidebar()->findChildren<NavItem*>()) labels.append(item->entry().label);
  EXPECT_EQ(labels, (QStringList{"Journal", "À traiter", "Analyses", "Comptabilité", "Encaissements", "Suivi tarifaire",
                                 "CCAM", "Référentiels", "Mes données", "Réglages", "Verrouiller"}));
  shot(QStringLiteral("01-shell"), QStringLiteral("/procedures"));

  // 899 logical pixels: the bottom bar.
  window()->resize(dp(899), 860);
  ASSERT_TRUE(waitFor([&] { return home->bottomNav()->isVisible(); }));
  shot(QStringLiteral("02-compact"));
  window()->resize(1280, 860);
  ASSERT_TRUE(waitFor([&] { return home->showsSidebar(); }));

  // "Verrouiller", then the PIN again.
  user.click(QStringLiteral("shell.lock"));
  ASSERT_TRUE(waitFor([&] { return user.gateShown(); }, 10000));
  shot(QStringLiteral("03-locked"), QStringLiteral("/vault"));
  user.typePin(kPin);
  ASSERT_NE(user.shell(), nullptr);

  // The settings: theme, zoom and auto-lock.
  user.click(QStringLiteral("shell.nav:/settings"));
  ASSERT_NE(user.find(QStringLiteral("settings.page"), 10000), nullptr);
  shot(QStringLiteral("04-settings"), QStringLiteral("/settings"));
  auto* theme = user.find<SegmentedChoice>(QStringLiteral("settings.theme"));
  ASSERT_NE(theme, nullptr);
  QTest::mouseClick(theme->segments()[1], Qt::LeftButton);  // "Sombre"
  ASSERT_TRUE(waitFor([] { return Theme::instance().mode() == ThemeMode::dark; }));
  auto* zoom = user.find<SegmentedChoice>(QStringLiteral("settings.zoom"));
  QTest::mouseClick(zoom->segments()[3], Qt::LeftButton);  // 110 %
  ASSERT_TRUE(waitFor([] { return Theme::instance().zoom() > 1.05; }));
  auto* delay = user.find<AppSelect>(QStringLiteral("settings.autoLock"));
  emit delay->picked(static_cast<int>(api::AutoLockPreference::minutes1));
  ASSERT_TRUE(waitFor([&] {
    auto stored = api::calls::auto_lock_preference(client());
    auto storedTheme = api::calls::theme_preference(client());
    auto storedZoom = api::calls::zoom_preference(client());
    return stored && *stored == api::AutoLockPreference::minutes1 && storedTheme &&
           *storedTheme == api::ThemePreference::dark && storedZoom && *storedZoom == api::ZoomPreference::percent110;
  }));
  shot(QStringLiteral("05-settings-dark-110"), QStringLiteral("/settings"));

  // The recovery key, behind the PIN.
  user.click(QStringLiteral("settings.showKey"));
  user.typePin(kPin, {});
  ASSERT_NE(user.dialog(QStringLiteral("Votre clé de récupération")), nullptr);
  shot(QStringLiteral("06-recovery-key"));
  user.press(QStringLiteral("Fermer"));

  // A new PIN: a mismatch first, then one that unlocks.
  user.click(QStringLiteral("settings.changePin"));
  user.typePin(kPin, {});
  Driver::pause();
  user.typePin(kNewPin, {});
  Driver::pause();
  user.typePin(QStringLiteral("000000"), {});
  ASSERT_TRUE(waitFor([&] { return user.snack() == QStringLiteral("Les codes PIN ne correspondent pas. Recommencez."); }));
  user.click(QStringLiteral("settings.changePin"));
  user.typePin(kPin, {});
  Driver::pause();
  user.typePin(kNewPin, {});
  Driver::pause();
  user.typePin(kNewPin, {});
  ASSERT_TRUE(waitFor([&] { return user.snack() == QStringLiteral("Code PIN modifié"); }, 20000));
  user.click(QStringLiteral("settings.lock"));
  ASSERT_TRUE(user.unlockToSettings(kNewPin));

  // Renewing the key: its dialog, then the gate.
  user.click(QStringLiteral("settings.renewKey"));
  user.press(QStringLiteral("Renouveler"));
  user.typePin(kNewPin, {});
  ASSERT_NE(user.dialog(QStringLiteral("Votre nouvelle clé de récupération")), nullptr);
  shot(QStringLiteral("07-renewed-key"));
  user.press(QStringLiteral("J’ai noté la clé"));
  ASSERT_TRUE(user.unlockToSettings(kNewPin));

  // Resetting this device: the welcome step, and the appearance back to its defaults.
  user.click(QStringLiteral("settings.reset"));
  AppDialog* confirm = user.dialog(QStringLiteral("Réinitialiser cet appareil\u202F?"));
  ASSERT_NE(confirm, nullptr);
  QTest::mouseClick(confirm->findChild<AppCheckbox*>(), Qt::LeftButton);
  user.press(QStringLiteral("Réinitialiser…"));
  ASSERT_NE(user.dialog(QStringLiteral("Confirmez la réinitialisation")), nullptr);
  user.typePin(kNewPin, {});
  ASSERT_NE(user.find(QStringLiteral("vault.create"), 20000), nullptr);
  EXPECT_EQ(user.find(QStringLiteral("shell"), 0), nullptr);
  EXPECT_TRUE(waitFor([] { return Theme::instance().mode() == ThemeMode::system; }));
  EXPECT_DOUBLE_EQ(Theme::instance().zoom(), 1.0);
  auto state = api::calls::access_state(client());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, api::AccessStatus::uninitialized);
  shot(QStringLiteral("08-after-reset"), QStringLiteral("/vault"));
}

// Two computers of one user in the scenario's namespace, multicast on its loopback: the
// second restores from the first's pairing QR code, each lists the other "Connecté",
// then the first removes the second.
TEST_F(ShellScenario, TwoAppsPairThroughTheQrCodeSeeEachOtherConnectedAndOneRemovesTheOther) {
  APP_SCENARIO();
  // Sync on, and the pairing QR code behind the PIN.
  startSyncing();
  if (IsSkipped() || HasFatalFailure()) return;
  Driver user(window());
  const QString picture = pairingPicture(user, QStringLiteral("pairing.png"), QStringLiteral("10-pairing"));
  ASSERT_FALSE(picture.isEmpty());

  // The second computer restores from the code's picture.
  qputenv("VELDRIN_TEST_PAIRING_PICTURE", picture.toUtf8());
  const std::unique_ptr<testing::OtherAppProcess> second = startOtherApp(otherFolder());
  ASSERT_TRUE(second->waitShown());
  const std::optional<QStringList> restored = second->run(QStringLiteral("restore-from-the-pairing-picture"), 40000);
  ASSERT_TRUE(restored);
  ASSERT_EQ(restored->join(QStringLiteral(" | ")).toStdString(), "restored");

  // Each finds the other on the link; the second's new name reaches the first.
  second->start(QStringLiteral("await-connected"));
  EXPECT_TRUE(waitFor([&] { return seesTheOtherConnected(deviceRows(window())); }, 30000))
      << deviceRows(window()).join(QStringLiteral(" | ")).toStdString();
  EXPECT_TRUE(waitFor([&] { return deviceRows(window()).join(QLatin1Char('\n')).contains(QStringLiteral("Poste du bloc")); }))
      << deviceRows(window()).join(QStringLiteral(" | ")).toStdString();
  const std::optional<QStringList> seen = second->answer(45000);
  ASSERT_TRUE(seen);
  ASSERT_TRUE(seesTheOtherConnected(*seen)) << seen->join(QStringLiteral(" | ")).toStdString();
  showDevices(window());
  shot(QStringLiteral("12-connected"), QStringLiteral("/settings"));

  // The first removes the second, which learns it.
  user.click(QStringLiteral("settings.removeDevice"));
  ASSERT_NE(user.dialog(QStringLiteral("Retirer cet appareil\u202F?")), nullptr);
  shot(QStringLiteral("14-remove"));
  user.press(QStringLiteral("Retirer"));
  ASSERT_TRUE(waitFor([&] { return user.snack() == QStringLiteral("Appareil retiré"); }, 20000));
  EXPECT_TRUE(waitFor([&] { return deviceRows(window()).size() == 1; }));
  showDevices(window());
  shot(QStringLiteral("15-removed"), QStringLiteral("/settings"));
  const std::optional<QStringList> removed = second->run(QStringLiteral("await-removed"), 45000);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->join(QStringLiteral(" | ")).toStdString(), "removed");
  EXPECT_TRUE(second->quit());
}

// Two computers in sync; the first renews the recovery key, so they part; the second
// adopts the renewed key from its pairing picture in its settings: both unlock with their
// own PIN and find each other again.
TEST_F(ShellScenario, AKeyRenewedOnOneAppIsAdoptedOnTheOtherAndTheySyncAgain) {
  APP_SCENARIO();
  startSyncing();
  if (IsSkipped() || HasFatalFailure()) return;
  Driver user(window());
  const QString pairing = pairingPicture(user, QStringLiteral("pairing.png"));
  ASSERT_FALSE(pairing.isEmpty());
  const std::unique_ptr<testing::OtherAppProcess> second = secondJoins(pairing);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(waitFor([&] { return seesTheOtherConnected(deviceRows(window())); }, 30000))
      << deviceRows(window()).join(QStringLiteral(" | ")).toStdString();

  // The first renews the key, locks, and opens again with its PIN.
  auto* adopt = user.find(QStringLiteral("settings.adoptKey"));
  ASSERT_NE(adopt, nullptr);
  for (QWidget* up = adopt; up; up = up->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(adopt, 0, dp(120));
  static_cast<AppRoot*>(window())->messenger()->dismiss();
  shot(QStringLiteral("17-security"), QStringLiteral("/settings"));
  ASSERT_TRUE(user.renewKey(kPin));
  ASSERT_FALSE(pairingPicture(user, QStringLiteral("renewed.png")).isEmpty());

  // The second adopts it; each finds the other again.
  const std::optional<QStringList> adopted = second->run(QStringLiteral("adopt-the-renewed-key"), 50000);
  ASSERT_TRUE(adopted);
  EXPECT_TRUE(seesTheOtherConnected(*adopted)) << adopted->join(QStringLiteral(" | ")).toStdString();
  EXPECT_TRUE(waitFor([&] { return seesTheOtherConnected(deviceRows(window())); }, 30000))
      << deviceRows(window()).join(QStringLiteral(" | ")).toStdString();
  showDevices(window());
  shot(QStringLiteral("20-connected-again"), QStringLiteral("/settings"));
  EXPECT_TRUE(second->quit());
}

// Two vaults, one user's and a colleague's: the user's second computer tells a renewal of
// its own vault's key, made twice on the first computer meanwhile, from the colleague's key,
// and asks before it takes a code typed bare. No network needed: the keys travel as pictures.
TEST_F(ShellScenario, ARenewedKeyIsToldFromAnotherVaultsKey) {
  APP_SCENARIO();
  ASSERT_NE(startWide(), nullptr);
  Driver user(window());
  ASSERT_TRUE(user.createToSettings());
  const QString pairing = pairingPicture(user, QStringLiteral("pairing.png"));
  ASSERT_FALSE(pairing.isEmpty());

  // The colleague's vault, and its pairing picture.
  const QString pictures = QFileInfo(folder()).path();
  qputenv("VELDRIN_TEST_OTHER_PICTURE", (pictures + QStringLiteral("/other.png")).toUtf8());
  const testing::OtherApp colleague =
      runOtherApp(pictures + QStringLiteral("/colleague"), {}, 40000, QStringLiteral("other-vault-pairing"));
  ASSERT_TRUE(colleague.shown);
  ASSERT_EQ(colleague.notes.size(), 1);
  ASSERT_EQ(colleague.notes[0].count(QLatin1Char(' ')), 13) << colleague.notes[0].toStdString();
  qputenv("VELDRIN_TEST_OTHER_CODE", colleague.notes[0].toUtf8());

  // The user's second computer joins the first's vault.
  const std::unique_ptr<testing::OtherAppProcess> second = secondJoins(pairing);
  ASSERT_NE(second, nullptr);

  // The first renews its key twice, then shows the pairing picture of the last.
  ASSERT_TRUE(user.renewKey(kPin));
  ASSERT_TRUE(user.renewKey(kPin));
  ASSERT_FALSE(pairingPicture(user, QStringLiteral("renewed.png")).isEmpty());

  const std::optional<QStringList> told = second->run(QStringLiteral("tell-the-vaults-apart"), 50000);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->join(QStringLiteral(" | ")).toStdString(),
            "other vault refused | renewed twice adopted | key in use refused | bare code asks first");
  EXPECT_TRUE(second->quit());
}

}  // namespace
}  // namespace client
