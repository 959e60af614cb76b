// The settings page inside the whole application over the fake core: each flow as the
// dialogs' answers against the core calls it makes and the message it leaves, the PIN
// dialog of a reset, the biometric row, the key-file warning, and pictures of the page.
#include <gtest/gtest.h>

#include <QtCore/qtemporarydir.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qscrollbar.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/tests/app_rig.h"
#include "client_foundation/errors/error_messages.h"
#include "client_foundation/formatting/formats.h"
#include "design_system/data.h"
#include "client_foundation/security/secure_device_secret_store.h"
#include "design_system/actions.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "design_system/theme.h"
#include "l10n/generated/app_localizations.h"
#include "client_foundation/sync/sync_monitor.h"
#include "modules/settings/presentation/settings_page.h"
#include "router/module.h"
#include "ui_test.h"

namespace client {
namespace {

using api::CoreErrorCode;
using api::Fn;
using testing::AppRig;
using testing::settle;
using Calls = std::vector<std::string>;

// Gives every device the same last activity and leaves the last synchronisation at its default, so
// a test that needs one sets it itself.
api::LinkedDevice device(const char* id, const char* name, bool current, bool online, const char* platform = "linux") {
  api::LinkedDevice d;
  d.id = id;
  d.name = name;
  d.platform = platform;
  d.current = current;
  d.online = online;
  d.last_seen_at = 1735914300000;  // 3 January 2025
  return d;
}

// Builds the expected text with the function that turns core errors into messages, in French. The
// flows thus check which error is shown, without copying its wording. The number of attempts is
// needed to match a wrong PIN.
QString messageOf(CoreErrorCode code, std::optional<std::uint32_t> attempts = std::nullopt) {
  return errorMessage(api::CoreError{code, attempts, std::nullopt, std::nullopt}, AppLocalizations::fr());
}

// A key renewed elsewhere, typed bare or as the link of "Ajouter un appareil".
constexpr std::string_view kBareKey = "NEWC-ODEA-BCDE";
// Carries the same code as the bare key; only the proofs tell them apart. They decide whether the
// page goes straight to the PIN or first explains the risk.
constexpr std::string_view kKeyLink =
    "veldrin://pair?code=NEWC-ODEA-BCDE&sync=1&proofs=00112233445566778899aabbccddeeff";

// The calls whose order a flow is judged by.
const std::set<Fn> kJudged = {Fn::reveal_recovery_code, Fn::pairing_payload, Fn::renew_recovery_key,
                              Fn::adopt_recovery_key, Fn::change_pin,
                              Fn::reset_device, Fn::erase_everywhere, Fn::remove_linked_device,
                              Fn::rename_current_device, Fn::update_sync_settings, Fn::lock};

// The application unlocked on the settings page, the core answering every call at once
// (a code in `failures` fails the next call of its function once).
class SettingsPageRig {
 public:
  // Unlocks the application, installs the reading of keys, opens the page and answers what it asks
  // while loading. When the constructor returns the page is at rest, and a test can begin with a
  // click.
  explicit SettingsPageRig(std::vector<api::LinkedDevice> devices, api::SyncSettings settings = {std::nullopt, true},
                           std::shared_ptr<DeviceSecretStore> secrets = {})
      : rig(api::AppEdition::desktop, {1200, 900}, std::move(secrets)), devices_(std::move(devices)), settings_(settings) {
    rig.unlock();
    // A bare code or a pairing link reads as its code, the link with its renewal proofs;
    // anything else is no key.
    rig.core.handle<Fn::parse_pairing_payload>(
        [](const api::parse_pairing_payload_args& args) -> api::CallResult<api::PairingInfo> {
          // Both forms give the same code. The last field is true only for the link, and the
          // adoption flows below depend on that difference.
          const std::string_view text = args.text.view();
          if (text == kBareKey || text == kKeyLink)
            return api::PairingInfo{api::SecretText("NEWC-ODEA-BCDE"), true, std::nullopt, text == kKeyLink};
          return result::unexpected(
              api::CallError::of({CoreErrorCode::invalidRecoveryCode, std::nullopt, std::nullopt, std::nullopt}));
        });
    rig.go("/settings");
    pump();
    // The calls received up to here belong to unlocking and loading, so calls() starts counting
    // after them.
    mark_ = rig.core.received().size();
  }

  // Answers every call waiting, until none waits.
  void pump() {
    // An answer may lead the page to make another call, so rounds go on until one finds nothing
    // waiting. The limit of 50 ends the loop even if the calls never stop.
    for (int round = 0; round < 50; ++round) {
      settle();
      bool answered = false;
      // The function is a template argument that cannot be deduced from the parameters, hence the
      // explicit operator() in the calls below. Each use drains every waiting call of its
      // function.
      const auto on = [&]<Fn F>(auto answer) {
        while (rig.core.waiting(F)) {
          auto call = rig.core.take<F>();
          answered = true;
          // A failure is used up by the first call it meets. With wrongPin set for reset_device,
          // the first attempt is refused and the second, in the same flow, succeeds.
          if (auto failure = failures.find(F); failure != failures.end()) {
            // Only a wrong PIN carries a number of attempts, 4, the same number the expected
            // messages are built with.
            call->fail(failure->second, failure->second == CoreErrorCode::wrongPin ? std::optional<std::uint32_t>(4)
                                                                                     : std::nullopt);
            failures.erase(failure);
          } else {
            answer(*call);
          }
        }
      };
      on.operator()<Fn::sync_settings>([&](auto& c) { c.answer(settings_); });
      // The list stays the one given to the constructor: a removal is answered as a success, but
      // the device is still listed when the page asks again.
      on.operator()<Fn::linked_devices>([&](auto& c) { c.answer(devices_); });
      on.operator()<Fn::reveal_recovery_code>([](auto& c) { c.answer(api::SecretText("ABCD-EFGH-JKMN")); });
      on.operator()<Fn::pairing_payload>([](auto& c) { c.answer(api::SecretText("veldrin://pair?code=ABCD-EFGH-JKMN&sync=1")); });
      on.operator()<Fn::renew_recovery_key>([](auto& c) { c.answer(api::SecretText("NEWC-ODEA-BCDE")); });
      // The arguments are checked here because the flow table compares only the names of the
      // calls. The key must arrive as it was entered, and the acceptance flag must be set for the
      // bare code and for it alone.
      on.operator()<Fn::adopt_recovery_key>([](auto& c) {
        // The key as entered, the link with its proofs; a bare code only once accepted.
        const std::string_view entered = c.args().recovery_code.view();
        EXPECT_TRUE(entered == kKeyLink || entered == kBareKey) << entered;
        EXPECT_EQ(c.args().unproven_accepted, entered == kBareKey);
        c.answer();
      });
      on.operator()<Fn::change_pin>([](auto& c) { c.answer(api::SecretBytes(std::vector<std::uint8_t>(32, 9))); });
      on.operator()<Fn::reset_device>([](auto& c) { c.answer(); });
      on.operator()<Fn::erase_everywhere>([](auto& c) { c.answer(); });
      on.operator()<Fn::remove_linked_device>([](auto& c) { c.answer(); });
      on.operator()<Fn::rename_current_device>([](auto& c) { c.answer(); });
      // Returns what the page sent, as a saved state would look. The settings kept by the rig do
      // not change.
      on.operator()<Fn::update_sync_settings>([](auto& c) {
        c.answer(api::SyncSettings{c.args().relay_url, c.args().enabled});
      });
      // These last calls are not among the judged ones; they are answered so that none is left
      // waiting.
      on.operator()<Fn::sync_now>([](auto& c) { c.answer(); });
      on.operator()<Fn::set_auto_lock_preference>([](auto& c) { c.answer(); });
      on.operator()<Fn::set_theme_preference>([](auto& c) { c.answer(); });
      on.operator()<Fn::set_zoom_preference>([](auto& c) { c.answer(); });
      if (!answered) return;
    }
  }

  // The judged calls since the page settled.
  Calls calls() const {
    // Walks the calls in the order received and keeps the judged ones, so a refresh between two
    // steps does not disturb the comparison.
    Calls made;
    const auto all = rig.core.received();
    for (std::size_t i = mark_; i < all.size(); ++i)
      if (kJudged.count(all[i])) made.push_back(testing::FakeCore::name(all[i]));
    return made;
  }

  SettingsPage* page() { return rig.find<SettingsPage>("settings.page"); }
  // The dialog on top, or null.
  AppDialog* dialog() {
    // Pending closings are carried out first. Of the dialogs still visible, the last one in the
    // window's list counts as the one on top.
    settle();
    AppDialog* top = nullptr;
    for (auto* d : rig.window->findChildren<AppDialog*>())
      if (d->isVisible()) top = d;
    return top;
  }
  // An empty title means that no dialog is open, and the flow table uses it in that sense.
  QString dialogTitle() {
    AppDialog* d = dialog();
    return d ? d->titleLabel()->text() : QString();
  }
  // Clicks a control by its object name, then answers the calls that follow, so the next step
  // finds the page settled. An ASSERT that fails ends this helper, not the flow.
  void click(const QString& objectName) {
    auto* target = rig.find<QAbstractButton>(objectName);
    ASSERT_NE(target, nullptr) << objectName.toStdString();
    QTest::mouseClick(target, Qt::LeftButton);
    pump();
  }
  // Looks for the button in the top dialog only and fetches that dialog afresh at each press,
  // since the previous step may have replaced it.
  void press(const QString& label) {
    AppDialog* d = dialog();
    ASSERT_NE(d, nullptr) << "no dialog for " << label.toStdString();
    AppButton* found = nullptr;
    for (auto* b : d->findChildren<AppButton*>())
      if (b->label() == label) found = b;
    ASSERT_NE(found, nullptr) << label.toStdString();
    QTest::mouseClick(found, Qt::LeftButton);
    pump();
  }
  // Settles without answering calls: ticking the box only changes the dialog's own state.
  void tick() {
    AppDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    auto* box = d->findChild<AppCheckbox*>();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton);
    settle();
  }
  // The last digit submits the PIN, so the core's answer is pumped right after typing. The digits
  // themselves decide nothing here; a refusal comes from `failures`.
  void pin(const QString& digits = QStringLiteral("123456")) {
    AppDialog* d = dialog();
    ASSERT_NE(d, nullptr) << "no PIN dialog";
    auto* entry = d->findChild<PinEntry*>();
    ASSERT_NE(entry, nullptr) << "no PIN entry in " << d->titleLabel()->text().toStdString();
    QTest::keyClicks(entry, digits);
    pump();
  }
  QString snack() { return rig.window->messenger()->message(); }
  // Types into the renewed key's field and presses Enter.
  void enterKey(const QString& typed) {
    AppDialog* d = dialog();
    ASSERT_NE(d, nullptr) << "no key dialog";
    auto* field = d->findChild<BoundTextField*>(QStringLiteral("settings.adoptKey.input"));
    ASSERT_NE(field, nullptr);
    field->editor()->setFocus();
    // Selects and deletes what the field holds, so the key replaces an earlier entry instead of
    // being added to it.
    QTest::keyClick(field->editor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field->editor(), Qt::Key_Delete);
    QTest::keyClicks(field->editor(), typed);
    QTest::keyClick(field->editor(), Qt::Key_Return);
    pump();
  }

  // Filled after construction, so that the calls made while the page loads do not use up a failure
  // meant for a flow.
  std::map<Fn, CoreErrorCode> failures;
  AppRig rig;

 private:
  std::vector<api::LinkedDevice> devices_;
  api::SyncSettings settings_;
  std::size_t mark_ = 0;
};

// The page as it stands, light and dark, once faded in.
void pictures(SettingsPageRig& r, const QString& name) {
  // The fade-in must be over, or the pictures would show a half-transparent page.
  QTest::qWait(400);
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    Theme::instance().setMode(mode);
    settle();
    testing::saveSheet(*r.rig.window, 1200, 900, name);
  }
  // The theme outlives the rig, so it is set back to light for whatever runs next.
  Theme::instance().setMode(ThemeMode::light);
}

// One row of the table: the failures to inject, the user's steps, and what must hold once they are
// done. Only the judged calls are compared, in order; an empty message or title means that none is
// shown.
struct Flow {
  const char* name;
  std::map<Fn, CoreErrorCode> failures;
  std::function<void(SettingsPageRig&)> steps;
  Calls calls;
  QString snack;
  QString dialogTitle;  // on top at the end; empty: none
  QString location = QStringLiteral("/settings");
};

// Every flow runs in a fresh application, so no row depends on another. The steps check the
// dialogs passed through on the way, and the row's other fields the state at the end.
TEST(SettingsPage, EachFlowMakesItsCoreCallsInOrder) {
  const QString wrongPin = messageOf(CoreErrorCode::wrongPin, 4);
  const std::vector<Flow> flows = {
      {"add a device", {}, [](SettingsPageRig& r) { r.click("settings.addDevice"); r.pin(); },
       {"reveal_recovery_code", "pairing_payload"}, {}, "Ajouter un appareil"},
      {"add a device, wrong PIN", {{Fn::reveal_recovery_code, CoreErrorCode::wrongPin}},
       [](SettingsPageRig& r) { r.click("settings.addDevice"); r.pin(); }, {"reveal_recovery_code"}, wrongPin, {}},
      {"show the key", {}, [](SettingsPageRig& r) { r.click("settings.showKey"); r.pin(); }, {"reveal_recovery_code"}, {},
       "Votre clé de récupération"},
      {"renew the key", {},
       [](SettingsPageRig& r) {
         r.click("settings.renewKey");
         r.press("Renouveler");
         r.pin();
         // Only its button closes the new key's dialog; then the application locks.
         QTest::keyClick(r.dialog(), Qt::Key_Escape);
         QTest::mouseClick(r.dialog(), Qt::LeftButton, {}, QPoint(2, 2));
         r.pump();
         ASSERT_EQ(r.dialogTitle(), "Votre nouvelle clé de récupération");
         // The key is renewed, but the lock has not been called: it waits until the user says the
         // key was noted.
         EXPECT_TRUE(r.calls() == (Calls{"renew_recovery_key"}));
         r.press("J’ai noté la clé");
       },
       {"renew_recovery_key", "lock"}, {}, {}, "/vault"},
      {"renew refused", {}, [](SettingsPageRig& r) { r.click("settings.renewKey"); r.press("Annuler"); }, {}, {}, {}},
      {"a renewed key's link: the PIN, then adopted", {},
       [](SettingsPageRig& r) {
         r.click("settings.adoptKey");
         ASSERT_EQ(r.dialogTitle(), "Saisir la clé renouvelée");
         r.enterKey(QString::fromUtf8(kKeyLink));
         // The link carries proofs, so the identity check follows directly, without the warning
         // that a bare code gets.
         ASSERT_EQ(r.dialogTitle(), "Confirmez votre identité");
         r.pin();
       },
       {"adopt_recovery_key", "lock"}, {}, {}, "/vault"},
      {"a bare code: the risk told, then adopted once accepted", {},
       [](SettingsPageRig& r) {
         r.click("settings.adoptKey");
         r.enterKey(QString::fromUtf8(kBareKey));
         // The question mark is preceded by a narrow no-break space (U+202F), as the page writes
         // it. No judged call may have been made while the risk is being explained.
         ASSERT_EQ(r.dialogTitle(), "Utiliser cette clé\u202F?");
         EXPECT_TRUE(r.calls().empty());
         r.press("Utiliser la clé");
         ASSERT_EQ(r.dialogTitle(), "Confirmez votre identité");
         r.pin();
       },
       {"adopt_recovery_key", "lock"}, {}, {}, "/vault"},
      {"a bare code not accepted adopts nothing", {},
       [](SettingsPageRig& r) {
         r.click("settings.adoptKey");
         r.enterKey(QString::fromUtf8(kBareKey));
         r.press("Annuler");
       },
       {}, {}, {}},
      {"no key: the dialog stays with the core's text", {},
       [](SettingsPageRig& r) {
         r.click("settings.adoptKey");
         // The last letter differs from the accepted code, so the rig's reader refuses it. The
         // error stays under the field, and no adoption is called.
         r.enterKey("NEWC-ODEA-BCDX");
         ASSERT_EQ(r.dialogTitle(), "Saisir la clé renouvelée");
         auto* field = r.dialog()->findChild<BoundTextField*>(QStringLiteral("settings.adoptKey.input"));
         EXPECT_EQ(field->errorText(), messageOf(CoreErrorCode::invalidRecoveryCode));
         r.press("Annuler");
       },
       {}, {}, {}},
      {"another vault's key is refused, not taken for a restore",
       {{Fn::adopt_recovery_key, CoreErrorCode::recoveryCodeMismatch}},
       [](SettingsPageRig& r) {
         // The expected message is the settings' own text for a refused key, not the general one
         // for this error code. The adoption fails, so no lock follows and the page stays where it
         // is.
         r.click("settings.adoptKey");
         r.enterKey(QString::fromUtf8(kKeyLink));
         r.pin();
       },
       {"adopt_recovery_key"}, AppLocalizations::fr().settingsRenewedKeyRefused(), {}},
      {"the key in use is nothing to do", {{Fn::adopt_recovery_key, CoreErrorCode::recoveryKeyInUse}},
       [](SettingsPageRig& r) {
         r.click("settings.adoptKey");
         r.enterKey(QString::fromUtf8(kKeyLink));
         r.pin();
       },
       {"adopt_recovery_key"}, messageOf(CoreErrorCode::recoveryKeyInUse), {}},
      {"a wrong PIN adopts nothing", {{Fn::adopt_recovery_key, CoreErrorCode::wrongPin}},
       [](SettingsPageRig& r) {
         r.click("settings.adoptKey");
         r.enterKey(QString::fromUtf8(kKeyLink));
         // The digits are only illustrative: the refusal comes from the failure set for this row,
         // which is reported with 4 attempts.
         r.pin("999999");
       },
       {"adopt_recovery_key"}, wrongPin, {}},
      {"remove a device and renew the key", {},
       [](SettingsPageRig& r) {
         r.click("settings.removeDevice");
         ASSERT_EQ(r.dialogTitle(), "Retirer cet appareil\u202F?");
         r.tick();
         r.press("Retirer");
         // The PIN is asked only once the removal has succeeded.
         EXPECT_TRUE(r.calls() == (Calls{"remove_linked_device"}));
         // The message of the removal is already shown while the PIN dialog of the renewal is
         // open. It has to be read here, because the row's final check expects none.
         EXPECT_EQ(r.snack(), "Appareil retiré");
         r.pin();
         r.press("J’ai noté la clé");
       },
       // The lock that ends the renewal takes the message away with the page.
       {"remove_linked_device", "renew_recovery_key", "lock"}, {}, {}, "/vault"},
      {"a refused removal asks nothing more", {{Fn::remove_linked_device, CoreErrorCode::devicesAway}},
       [](SettingsPageRig& r) {
         // The box is ticked as in the row before, yet the failed removal stops the flow: no PIN
         // dialog is left open and no renewal is called.
         r.click("settings.removeDevice");
         r.tick();
         r.press("Retirer");
       },
       {"remove_linked_device"}, messageOf(CoreErrorCode::devicesAway), {}},
      {"change the PIN", {},
       [](SettingsPageRig& r) {
         // Three PIN dialogs follow one another, for the current PIN, the new one and its
         // repetition. The core is called once, after the third.
         r.click("settings.changePin");
         ASSERT_EQ(r.dialogTitle(), "Code PIN actuel");
         r.pin("111111");
         ASSERT_EQ(r.dialogTitle(), "Nouveau code PIN");
         r.pin("222222");
         ASSERT_EQ(r.dialogTitle(), "Confirmez le nouveau code PIN");
         r.pin("222222");
       },
       {"change_pin"}, "Code PIN modifié", {}},
      {"two different new PINs call nothing", {},
       [](SettingsPageRig& r) {
         // The second and third entries differ, which is found before any call; the current PIN is
         // therefore not tested either.
         r.click("settings.changePin");
         r.pin("111111");
         r.pin("222222");
         r.pin("333333");
       },
       {}, "Les codes PIN ne correspondent pas. Recommencez.", {}},
      {"a wrong current PIN", {{Fn::change_pin, CoreErrorCode::wrongPin}},
       [](SettingsPageRig& r) {
         // The current PIN is judged only by the call at the end, so all three entries are made
         // before the refusal shows.
         r.click("settings.changePin");
         r.pin("111111");
         r.pin("222222");
         r.pin("222222");
       },
       {"change_pin"}, wrongPin, {}},
      {"reset this device after a wrong PIN", {{Fn::reset_device, CoreErrorCode::wrongPin}},
       [](SettingsPageRig& r) {
         r.click("settings.reset");
         r.tick();
         r.press("Réinitialiser…");
         ASSERT_EQ(r.dialogTitle(), "Confirmez la réinitialisation");
         r.pin("999999");
         ASSERT_EQ(r.dialogTitle(), "Confirmez la réinitialisation");  // still open, with the message
         EXPECT_EQ(r.dialog()->findChild<InlineNotice*>()->message(), messageOf(CoreErrorCode::wrongPin, 4));
         // The injected failure was used up by the first attempt, so this one succeeds. That gives
         // the two reset_device calls in the expected list, followed by the lock.
         r.pin();
       },
       {"reset_device", "reset_device", "lock"}, {}, {}, "/vault"},
      {"erase everywhere", {},
       [](SettingsPageRig& r) {
         r.click("settings.erase");
         r.tick();
         r.press("Tout effacer…");
         ASSERT_EQ(r.dialogTitle(), "Confirmez l’effacement");
         r.pin();
       },
       {"erase_everywhere", "lock"}, {}, {}, "/vault"},
      {"a refused rename says why", {{Fn::rename_current_device, CoreErrorCode::invalidInput}},
       [](SettingsPageRig& r) { r.click("settings.rename"); }, {"rename_current_device"},
       messageOf(CoreErrorCode::invalidInput), {}},
      {"a rename", {}, [](SettingsPageRig& r) { r.click("settings.rename"); }, {"rename_current_device"},
       "Réglages enregistrés", {}},
      {"a refused sync save says why and keeps the switch", {{Fn::update_sync_settings, CoreErrorCode::insecureRelayUrl}},
       [](SettingsPageRig& r) {
         r.click("settings.syncSwitch");
         r.click("settings.saveSync");
         // The rig starts with sync on and the click turned it off. After the refusal the switch
         // must still show the user's choice and not fall back to the stored value.
         EXPECT_FALSE(r.rig.find<AppCheckbox>("settings.syncSwitch")->value());
       },
       {"update_sync_settings"}, messageOf(CoreErrorCode::insecureRelayUrl), {}},
  };
  for (const Flow& flow : flows) {
    SCOPED_TRACE(flow.name);
    // The second device is online, so erasing everywhere is allowed. It is also the only one with
    // a remove button, which makes the lookup by name unambiguous.
    SettingsPageRig r({device("a", "Bureau", true, true), device("b", "iPad de Claire", false, true, "ios")});
    r.failures = flow.failures;
    flow.steps(r);
    r.pump();
    EXPECT_EQ(r.calls(), flow.calls);
    EXPECT_EQ(r.snack(), flow.snack);
    EXPECT_EQ(r.dialogTitle(), flow.dialogTitle);
    EXPECT_EQ(r.rig.location(), flow.location);
    // Some flows end with a dialog open, such as the pairing code; it is closed before the rig
    // goes away.
    if (AppDialog* open = r.dialog()) open->reject();
  }
}

// Goes through the error codes after a PIN was sent and checks both places where the text may
// appear. While the dialog stays, the page has no message; when it closes, the page shows it. The
// call used here is the erasure of all devices.
TEST(SettingsPage, ThePinDialogOfAResetStaysOpenOnARefusedPinOnly) {
  const struct {
    CoreErrorCode code;
    bool staysOpen;
  } cases[] = {{CoreErrorCode::wrongPin, true},
               {CoreErrorCode::lockedOut, true},
               {CoreErrorCode::invalidPinFormat, true},
               {CoreErrorCode::deviceSecretInvalid, false},
               {CoreErrorCode::devicesAway, false}};
  // A new rig for each code, because a refused PIN leaves its dialog open.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    SettingsPageRig r({device("a", "Bureau", true, true)});
    r.failures = {{Fn::erase_everywhere, c.code}};
    r.click("settings.erase");
    r.tick();
    r.press("Tout effacer…");
    r.pin();
    EXPECT_EQ(r.dialogTitle(), c.staysOpen ? QStringLiteral("Confirmez l’effacement") : QString());
    EXPECT_EQ(r.snack(), c.staysOpen ? QString() : messageOf(c.code));
    EXPECT_EQ(r.rig.location(), "/settings");
    if (AppDialog* open = r.dialog()) open->reject();
  }
}

TEST(SettingsPage, ErasingEverywhereWaitsForEveryDevice) {
  {
    // The second device is offline. That is enough to stop the erasure before its confirmation: a
    // message appears instead of a dialog, and the core is not called.
    SettingsPageRig r({device("a", "Bureau", true, true), device("b", "iPad", false, false, "ios")});
    r.click("settings.erase");
    EXPECT_EQ(r.dialogTitle(), QString());
    EXPECT_EQ(r.snack(), "Pour effacer les données de tous les appareils, chacun doit être ouvert et connecté. Si un "
                         "appareil n’est plus utilisé, retirez-le d’abord de la liste.");
    EXPECT_TRUE(r.calls().empty());
  }
  // With sync off, no erase row and no immediate sync.
  SettingsPageRig off({device("a", "Bureau", true, true)}, {std::nullopt, false});
  // Visibility is asked relative to the page, so the result depends on the row and its containers
  // inside it. The immediate sync is checked differently: its button is disabled.
  EXPECT_FALSE(off.rig.find("settings.erase")->isVisibleTo(off.page()));
  EXPECT_FALSE(off.rig.find("settings.syncNow")->isEnabled());
}

TEST(SettingsPage, TheDevicesCardAndTheSecurityCardShowWhatThisDeviceHas) {
  SettingsPageRig r({device("a", "Bureau", true, false), device("b", "iPad de Claire", false, true, "ios")});
  const QList<ListRow*> rows = r.page()->findChildren<ListRow*>(QStringLiteral("settings.device"));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0]->titleLabel()->text(), "Bureau");
  EXPECT_EQ(deviceSubtitle(device("a", "Bureau", true, false)),
            "Linux · Dernière activité le " + AppFormats::of().mediumDate(QDateTime::fromMSecsSinceEpoch(1735914300000)));
  EXPECT_EQ(deviceSubtitle(device("b", "iPad", false, true, "ios")), "iOS · Connecté");
  // This device has both dates, since device() sets the last activity. The subtitle must prefer
  // the last synchronisation.
  auto synced = device("c", "Portable", false, false, "windows");
  synced.last_synced_at = 1735914300000;
  EXPECT_TRUE(deviceSubtitle(synced).startsWith("Windows · Dernière synchronisation le "));
  // Two devices but one button: the current device offers no removal of itself.
  EXPECT_EQ(r.page()->findChildren<AppTextButton*>(QStringLiteral("settings.removeDevice")).size(), 1);
  EXPECT_EQ(r.rig.find<BoundTextField>("settings.deviceName")->text(), "Bureau");

  // No biometric plug-in: no biometric row; the secret in memory: no key-file warning.
  EXPECT_FALSE(r.rig.find("settings.biometric")->isVisibleTo(r.page()));
  EXPECT_FALSE(r.rig.find("settings.fileFallback")->isVisibleTo(r.page()));
  EXPECT_EQ(r.rig.find<AppSelect>("settings.autoLock")->value().toInt(), static_cast<int>(api::AutoLockPreference::minutes5));
  for (const auto& [choice, label] : std::vector<std::pair<api::AutoLockPreference, QString>>{
           {api::AutoLockPreference::seconds30, "30 secondes"},
           {api::AutoLockPreference::minutes1, "1 minute"},
           {api::AutoLockPreference::minutes30, "30 minutes"},
           {api::AutoLockPreference::never, "Jamais"}})
    EXPECT_EQ(autoLockLabel(choice), label);
  r.rig.statusStream->push(api::SyncStatus{api::SyncPhase::connected, 1, false, 1735914300000});
  r.pump();
  QTest::qWait(400);  // the page's fade-in
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    Theme::instance().setMode(mode);
    settle();
    testing::saveSheet(*r.rig.window, 1200, 900, QStringLiteral("settings_page"));
    auto* scroll = r.page()->findChild<QScrollArea*>();
    // The page is longer than the window, so a second picture is taken from its end.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settle();
    testing::saveSheet(*r.rig.window, 1200, 900, QStringLiteral("settings_page_end"));
    // The page's column is laid out at the height its rows need at its own width, narrower
    // than the page: the security card, its buttons wrapped on two lines, is not squeezed.
    QWidget* lastButton = r.rig.find("settings.lock");
    // Climbs from the button to the card around it, so the test does not depend on how many
    // containers lie between them.
    QWidget* card = lastButton;
    while (card != nullptr && qobject_cast<AppCard*>(card) == nullptr) card = card->parentWidget();
    ASSERT_NE(card, nullptr);
    // Both positions are expressed in the card's coordinates. The lock button standing lower than
    // the first one proves that the row has wrapped, without which the height check would not
    // exercise the case it is meant for.
    EXPECT_GT(lastButton->mapTo(card, QPoint()).y(), r.rig.find("settings.showKey")->mapTo(card, QPoint()).y());
    EXPECT_GE(card->height(), card->heightForWidth(card->width())) << "the card laid out shorter than it needs";
    // Back to the top, so that the dark picture of the page starts where the light one did.
    scroll->verticalScrollBar()->setValue(0);
  }
  Theme::instance().setMode(ThemeMode::light);
}

// Choosing a delay refreshes the page: its device rows and choices, unchanged, must not be
// built again, which for a moment left the page shorter by their height and scrolled it up.
TEST(SettingsPage, ChoosingAnAutoLockDelayLeavesThePageWhereItIs) {
  SettingsPageRig r({device("a", "Bureau", true, false), device("b", "iPad de Claire", false, true, "ios"),
                     device("c", "Portable", false, false, "windows")});
  QTest::qWait(400);  // the page's fade-in
  auto* scroll = r.page()->findChild<QScrollArea*>();
  QScrollBar* bar = scroll->verticalScrollBar();
  // With nothing to scroll, the rest would pass without proving anything; the three devices are
  // there to make the page long enough.
  ASSERT_GT(bar->maximum(), 0);
  // The end is the most sensitive place: if the page becomes shorter even briefly, the bar must
  // lower its value to the new maximum.
  bar->setValue(bar->maximum());
  settle();
  const int at = bar->value();
  const QList<ListRow*> rows = r.page()->findChildren<ListRow*>(QStringLiteral("settings.device"));
  std::vector<int> moved;
  // Records every move, including one undone at once, which comparing the final value alone would
  // miss.
  QObject::connect(bar, &QScrollBar::valueChanged, bar, [&](int value) { moved.push_back(value); });
  auto* select = r.rig.find<AppSelect>("settings.autoLock");
  // Emits the signal of a choice directly, so no menu has to be opened and the only thing that can
  // move the page is its reaction to the choice.
  emit select->picked(static_cast<int>(api::AutoLockPreference::minutes15));
  r.pump();
  settle();
  EXPECT_EQ(select->value().toInt(), static_cast<int>(api::AutoLockPreference::minutes15));
  // The text after the check is evaluated only when it fails, so front() is not read from an empty
  // list.
  EXPECT_TRUE(moved.empty()) << "the page scrolled to " << moved.front() << " from " << at;
  EXPECT_EQ(bar->value(), at);
  // The lists hold pointers, so equality means the same widgets in the same order, not new rows
  // with the same content.
  EXPECT_EQ(r.page()->findChildren<ListRow*>(QStringLiteral("settings.device")), rows);
}

// Once this device is removed from the sync group, only the reset it needs is offered: the
// switch, the sync buttons and erasing the other devices go, and come back with the group.
TEST(SettingsPage, ARemovedDeviceShowsNoSyncControls) {
  SettingsPageRig r({device("a", "Bureau", true, false), device("b", "iPad de Claire", false, true, "ios")});
  const auto shown = [&](const char* name) { return r.rig.find(name)->isVisibleTo(r.page()); };
  // The order matters: the removed state comes between two others, so the round after it shows
  // that the controls return.
  for (const auto& [phase, removed] : std::vector<std::pair<api::SyncPhase, bool>>{
           {api::SyncPhase::connected, false}, {api::SyncPhase::removed, true}, {api::SyncPhase::searching, false}}) {
    r.rig.statusStream->push(api::SyncStatus{phase, 1, false, 1735914300000});
    r.pump();
    EXPECT_EQ(shown("settings.removedNotice"), removed);
    for (const char* control : {"settings.syncSwitch", "settings.syncNow", "settings.saveSync", "settings.erase"})
      EXPECT_EQ(shown(control), !removed) << control << (removed ? " shown once removed" : " hidden");
    // The reset is expected in all three states, since it is what a removed device still needs.
    EXPECT_TRUE(shown("settings.reset"));
    if (removed) pictures(r, QStringLiteral("settings_removed_device"));
  }
}

// No device met for a while: the sync card points to entering a key renewed elsewhere,
// only while the search lasts, and its link opens that dialog.
TEST(SettingsPage, ALongSearchPointsToAKeyRenewedElsewhere) {
  SettingsPageRig r({device("a", "Bureau", true, false)});
  // Shortens the delay to 200 milliseconds before the first search begins, so the test need not
  // wait for the usual one.
  inject<SyncMonitor>().setLongSearch(std::chrono::milliseconds(200));
  auto* hint = r.rig.find<QWidget>("settings.renewedElsewhere");
  ASSERT_NE(hint, nullptr);
  const auto shown = [&] { return hint->isVisibleTo(r.page()); };
  // Sends a status as the core would, with one device connected in the connected phase and none in
  // the others.
  const auto push = [&](api::SyncPhase phase) {
    r.rig.statusStream->push(api::SyncStatus{phase, phase == api::SyncPhase::connected ? 1u : 0u, false, std::nullopt});
    r.pump();
  };
  push(api::SyncPhase::searching);
  EXPECT_FALSE(shown());
  // A new status within the same search keeps its start.
  QTest::qWait(120);
  push(api::SyncPhase::searching);
  // Checks repeatedly and returns as soon as the hint appears; two seconds is only the upper
  // limit, which leaves room for a slow machine.
  EXPECT_TRUE(QTest::qWaitFor(shown, 2000));
  push(api::SyncPhase::connected);
  EXPECT_FALSE(shown());
  push(api::SyncPhase::searching);
  // Meeting a device ended the earlier search, so the new one counts from zero and the hint does
  // not come back at once.
  EXPECT_FALSE(shown());
  ASSERT_TRUE(QTest::qWaitFor(shown, 2000));

  pictures(r, QStringLiteral("settings_renewed_elsewhere"));

  r.click("settings.renewedElsewhere.enter");
  EXPECT_EQ(r.dialogTitle(), "Saisir la clé renouvelée");
  r.press("Annuler");
  // Turning sync off also ends the search and takes the hint away, like a connection does.
  push(api::SyncPhase::disabled);
  EXPECT_FALSE(shown());
}

TEST(SettingsPage, BiometricsNotEnrolledShowTheRowDisabled) {
  SettingsPageRig r({device("a", "Bureau", true, true)});
  AppRig* rig = &r.rig;
  // The handler is installed after the page has loaded, so the page must be told below to ask for
  // the availability again. Methods other than that one get an empty reply.
  rig->channels.setHandler(PlatformBiometricKeyStore::kChannel, [](const QString& method, const QVariantMap&) {
    if (method == QStringLiteral("availability"))
      return MethodReply::of(QVariantMap{{"status", "notEnrolled"}, {"kind", "touchId"}});
    return MethodReply::nothing();
  });
  r.page()->controller().refreshBiometricUnlock();
  r.pump();
  auto* row = rig->find<AppCheckbox>("settings.biometric");
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->isVisibleTo(r.page()));
  // Visible but disabled: the device has a reader, and the description tells the user what to set
  // up first.
  EXPECT_FALSE(row->isEnabled());
  bool described = false;
  for (auto* label : row->findChildren<QLabel*>())
    described |= label->text() == "Configurez d’abord Touch ID dans les réglages de l’appareil.";
  EXPECT_TRUE(described);
}

TEST(SettingsPage, TheKeyFileWarningShowsOnlyWhenNoKeyringKeepsTheSecret) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // No session bus: the secret goes to the file.
  const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  // Points the session bus at a socket that does not exist inside the temporary folder, so no
  // keyring can be reached. The previous address is put back once the secret is written.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder.filePath("no-bus").toUtf8());
  auto store = std::make_shared<SecureDeviceSecretStore>(QStringLiteral("default"), folder.path());
  bool written = false;
  // The write reports its end through a callback, so the test waits for the flag; until then the
  // store may not yet have turned to the file.
  store->write(api::SecretBytes(std::vector<std::uint8_t>(kDeviceSecretBytes, 7)), [&](auto) { written = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return written; }, 20000));
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
  // Makes sure the fallback really happened; otherwise a missing warning on the page would point
  // to the wrong place.
  ASSERT_TRUE(store->usesFileFallback());
  SettingsPageRig r({device("a", "Bureau", true, true)}, {std::nullopt, true}, store);
  auto* warning = r.rig.find<InlineNotice>("settings.fileFallback");
  ASSERT_NE(warning, nullptr);
  EXPECT_TRUE(warning->isVisibleTo(r.page()));
  EXPECT_EQ(warning->message(), "Aucun trousseau de clés n’est disponible\u202F: le secret de cet appareil est "
                                "conservé dans un fichier de votre dossier personnel.");
}

}  // namespace
}  // namespace client
