// The gate's flow over a vault service the test answers: its transitions, the lock-out
// countdown, the automatic biometric prompt, the restore's consent and sync, and the
// failures that leave a vault behind.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modules/vault/tests/fake_vault_service.h"
#include "modules/vault/vault_flow_controller.h"

namespace client::vault {
namespace {

using testing::coreError;
using testing::biometricFailure;
using testing::FakeVaultService;
using testing::keyStoreFailure;

// Everything one scenario needs, with counters for what the controller emits. The controller is
// declared last and so destroyed first, before the session and the service it was built on.
struct Flow {
  FakeVaultService service;
  std::unique_ptr<AppSession> session;
  int refreshes = 0;
  int outcomes = 0;
  std::vector<std::optional<std::string>> syncRequests;
  // The reply of the latest sync request, kept so that a test decides when and how the switch
  // ends.
  std::function<void(bool)> syncDone;
  std::unique_ptr<VaultFlowController> c;

  // The gate opens on a core in `status`; with `lastLock`, after a lock of that reason.
  VaultFlowController& open(api::AccessStatus status = api::AccessStatus::locked,
                            std::optional<LockReason> lastLock = std::nullopt) {
    // Taken before the lock is played below, because opened() and lock() both overwrite
    // service.state and would lose the seconds a test has set.
    const api::AccessState state{status, service.state.retry_after_seconds};
    session = std::make_unique<AppSession>(service, SessionServices{});
    if (lastLock) {
      // The session must see an open vault before it can be locked for the given reason, hence the
      // opening and the refresh first.
      service.opened();
      session->refresh();
      bool locked = false;
      session->lock(*lastLock, [&] { locked = true; });
      // The fake locks at once, so the callback must have run by the time lock() returns.
      EXPECT_TRUE(locked);
    }
    service.state = state;
    // Connected after the played lock, so that `refreshes` counts from zero what the gate itself
    // causes.
    QObject::connect(session.get(), &AppSession::changed, [this] { ++refreshes; });
    // Built once service.state is final: the controller takes its first step and any running
    // lock-out from it, so a later change would come too late.
    c = std::make_unique<VaultFlowController>(
        service, *session,
        [this](const std::optional<std::string>& relay, QObject*, std::function<void(bool)> done) {
          syncRequests.push_back(relay);
          syncDone = std::move(done);
        });
    QObject::connect(c.get(), &VaultFlowController::unlocked, [this] { ++outcomes; });
    return *c;
  }
  // Gives the PIN as the field does, first as typed text and then as a complete entry. What it
  // means depends on the current step: a first choice, its confirmation, or an unlock.
  void type(const QString& pin) {
    c->updatePin(pin);
    c->submitPin(pin);
  }
  // From a fresh start to the restore's confirmation step with `input`.
  void toRestoreConfirm(const QString& input, api::AccessStatus status = api::AccessStatus::uninitialized) {
    open(status);
    c->startRestore();
    c->updateRestoreInput(input);
    c->submitRestoreCode();
    // This is the first entry of the PIN. The flow now waits for the confirmation, so a test types
    // 246810 once more to start the restore, or another PIN to cause a mismatch.
    type(QStringLiteral("246810"));
  }
};

// Null both without an error and with a cause that is not the core's, such as the key store's.
const api::CoreErrorCode* codeOf(const std::optional<VaultFailure>& error) {
  if (!error) return nullptr;
  const api::CoreError* core = error->coreError();
  return core ? &core->code : nullptr;
}

// One row of the table: `act` opens the gate and drives it, `to` is the step it must then show,
// and `check` looks at the rest. `check` runs after the step was compared, so it may drive the
// flow further.
struct Transition {
  const char* name;
  std::function<void(Flow&)> act;
  VaultStep to;
  std::function<void(Flow&)> check = [](Flow&) {};
};

// Each row starts from a fresh Flow, so rows do not depend on their order.
TEST(VaultFlow, FollowsItsTransitionTable) {
  const QString pin = QStringLiteral("135790");
  const std::vector<Transition> table = {
      {"no vault opens on welcome", [](Flow& f) { f.open(api::AccessStatus::uninitialized); }, VaultStep::welcome},
      {"a vault opens on unlock", [](Flow& f) { f.open(api::AccessStatus::locked); }, VaultStep::unlock},
      {"an unreadable state opens on unlock",
       [](Flow& f) {
         // Set before open(), since the state is read while the controller is being built.
         f.service.stateFailure = api::CallError::of(api::CoreError{api::CoreErrorCode::notInitialized, {}, {}, {}});
         f.open();
       },
       VaultStep::unlock},
      {"create", [](Flow& f) { f.open(api::AccessStatus::uninitialized).startCreate(); }, VaultStep::choosePin},
      {"restore from welcome", [](Flow& f) { f.open(api::AccessStatus::uninitialized).startRestore(); },
       VaultStep::restoreCode},
      {"six digits chosen",
       [&](Flow& f) {
         f.open(api::AccessStatus::uninitialized).startCreate();
         f.type(pin);
       },
       VaultStep::confirmPin, [](Flow& f) { EXPECT_TRUE(f.c->pin().isEmpty()); }},
      {"back from choosing",
       [](Flow& f) {
         f.open(api::AccessStatus::uninitialized).startCreate();
         f.c->back();
       },
       VaultStep::welcome},
      {"back from confirming",
       [&](Flow& f) {
         f.open(api::AccessStatus::uninitialized).startCreate();
         f.type(pin);
         // Going back from the confirmation leaves the creation altogether; it does not return to
         // the choice of the PIN.
         f.c->back();
       },
       VaultStep::welcome},
      {"the same PIN creates",
       [&](Flow& f) {
         f.open(api::AccessStatus::uninitialized).startCreate();
         f.type(pin);
         // The second entry equals the first, which is what sends create() to the service.
         f.type(pin);
       },
       VaultStep::creating, [&](Flow& f) { EXPECT_EQ(f.service.take("create").pin, pin.toStdString()); }},
      {"another PIN starts the choice again, forgetting the first",
       [&](Flow& f) {
         f.open(api::AccessStatus::uninitialized).startCreate();
         f.type(pin);
         f.type(QStringLiteral("000000"));
       },
       VaultStep::choosePin,
       [&](Flow& f) {
         EXPECT_TRUE(f.c->pinMismatch());
         EXPECT_TRUE(f.c->pin().isEmpty());
         // The mismatch is settled in the controller: 135790 against 000000 sends nothing to the
         // service.
         EXPECT_TRUE(f.service.calls.empty());
         f.type(QStringLiteral("000000"));  // a new first PIN: the old one no longer counts
         EXPECT_EQ(f.c->step(), VaultStep::confirmPin);
         EXPECT_FALSE(f.c->pinMismatch());
       }},
      {"created",
       [&](Flow& f) {
         f.open(api::AccessStatus::uninitialized).startCreate();
         f.type(pin);
         f.type(pin);
         // The reply runs inside this line, so the step has already changed when the row's `act`
         // returns.
         f.service.take("create").created(api::SecretText("ABCD-EFGH"));
       },
       VaultStep::recoveryCode,
       [](Flow& f) {
         EXPECT_EQ(f.c->recoveryCode(), QStringLiteral("ABCD-EFGH"));
         EXPECT_FALSE(f.c->error());
       }},
      {"creation failed",
       [&](Flow& f) {
         f.open(api::AccessStatus::uninitialized).startCreate();
         f.type(pin);
         f.type(pin);
         // This failure carries no recovery code, so no vault was left behind and the user chooses
         // a PIN again.
         f.service.take("create").created(result::unexpected((coreError(api::CoreErrorCode::storage))));
       },
       VaultStep::choosePin, [](Flow& f) { EXPECT_EQ(*codeOf(f.c->error()), api::CoreErrorCode::storage); }},
      {"the recovery code kept",
       [&](Flow& f) {
         f.open(api::AccessStatus::uninitialized).startCreate();
         f.type(pin);
         f.type(pin);
         f.service.take("create").created(api::SecretText("ABCD"));
         // The acknowledgement comes before finish(), in the order the user gives them on the
         // recovery step.
         f.c->acknowledgeRecovery(true);
         f.c->finish();
       },
       VaultStep::recoveryCode,
       [](Flow& f) {
         // Leaving is told by the `unlocked` signal and not by a step, which is why the row still
         // ends on recoveryCode.
         EXPECT_EQ(f.outcomes, 1);
         EXPECT_EQ(f.refreshes, 1);
       }},
      {"a valid code", [](Flow& f) { f.toRestoreConfirm(QStringLiteral("ABCD")); }, VaultStep::restoreConfirmPin},
      {"an invalid code",
       [](Flow& f) {
         f.open(api::AccessStatus::uninitialized).startRestore();
         // The '!' makes the fake refuse the text.
         f.c->updateRestoreInput(QStringLiteral("no!"));
         f.c->submitRestoreCode();
       },
       VaultStep::restoreCode,
       [](Flow& f) {
         EXPECT_EQ(*codeOf(f.c->error()), api::CoreErrorCode::invalidRecoveryCode);
         // The refused text stays in the field to be corrected, and the first edit clears the
         // error.
         EXPECT_EQ(f.c->restoreInput(), QStringLiteral("no!"));
         f.c->updateRestoreInput(QStringLiteral("no"));
         EXPECT_FALSE(f.c->error());
       }},
      {"back from the code without a vault",
       [](Flow& f) {
         f.open(api::AccessStatus::uninitialized).startRestore();
         f.c->back();
       },
       VaultStep::welcome},
      {"back from the code with a vault",
       [](Flow& f) {
         // Same call as in the row before, but with a vault on the device: back leads to where the
         // gate opened, here unlock.
         f.open(api::AccessStatus::locked).startRestore();
         f.c->back();
       },
       VaultStep::unlock},
      {"back from the restore's PIN",
       [](Flow& f) {
         f.toRestoreConfirm(QStringLiteral("ABCD"));
         f.c->back();
       },
       VaultStep::restoreCode},
      {"the restore's PIN differs",
       [](Flow& f) {
         f.open(api::AccessStatus::uninitialized).startRestore();
         f.c->updateRestoreInput(QStringLiteral("ABCD"));
         f.c->submitRestoreCode();
         f.type(QStringLiteral("111111"));
         // The mismatch returns to the restore's own choice of PIN; the code entered before is not
         // asked for again.
         f.type(QStringLiteral("222222"));
       },
       VaultStep::restoreChoosePin, [](Flow& f) { EXPECT_TRUE(f.c->pinMismatch()); }},
      {"the restore runs with the code before the PIN",
       [](Flow& f) {
         f.toRestoreConfirm(QStringLiteral("ABCD"));
         f.type(QStringLiteral("246810"));
       },
       VaultStep::restoring,
       [](Flow& f) {
         const auto call = f.service.take("restore");
         EXPECT_EQ(call.code, "ABCD");
         EXPECT_EQ(call.pin, "246810");
         // The first attempt does not ask to replace anything; the flag needs the user's consent.
         EXPECT_FALSE(call.replace);
       }},
      {"restored",
       [](Flow& f) {
         f.toRestoreConfirm(QStringLiteral("ABCD"));
         f.type(QStringLiteral("246810"));
         // The bare code asked for no sync, so the outcome follows the reply directly.
         f.service.take("restore").restored(testing::enrollment());
       },
       VaultStep::restoring, [](Flow& f) { EXPECT_EQ(f.outcomes, 1); }},
      {"another core failure of the restore",
       [](Flow& f) {
         f.toRestoreConfirm(QStringLiteral("ABCD"));
         f.type(QStringLiteral("246810"));
         f.service.take("restore").restored(result::unexpected((coreError(api::CoreErrorCode::storage))));
       },
       VaultStep::restoreCode,
       [](Flow& f) {
         EXPECT_EQ(*codeOf(f.c->error()), api::CoreErrorCode::storage);
         // The code is kept after the failure, so the user can try again without entering it anew.
         EXPECT_EQ(f.c->restoreInput(), QStringLiteral("ABCD"));
       }},
      {"the device secret could not be kept after the restore",
       [](Flow& f) {
         f.toRestoreConfirm(QStringLiteral("ABCD"));
         f.type(QStringLiteral("246810"));
         f.service.take("restore").restored(result::unexpected(keyStoreFailure()));
       },
       VaultStep::restoreCode,
       [](Flow& f) {
         ASSERT_TRUE(f.c->error());
         EXPECT_TRUE(std::holds_alternative<KeyStoreError>(f.c->error()->cause));
         // The restore did not complete for this device, so the gate must not be left.
         EXPECT_EQ(f.outcomes, 0);
       }},
      {"six digits unlock",
       [](Flow& f) {
         f.open();
         f.type(QStringLiteral("123456"));
       },
       VaultStep::unlocking, [](Flow& f) { EXPECT_EQ(f.service.take("unlockWithPin").pin, "123456"); }},
      {"unlocked",
       [](Flow& f) {
         f.open();
         f.type(QStringLiteral("123456"));
         // An empty value is the success of a reply that carries nothing.
         f.service.take("unlockWithPin").done({});
       },
       VaultStep::unlocking,
       [](Flow& f) {
         EXPECT_EQ(f.outcomes, 1);
         // The session is refreshed once, so the rest of the application learns that the vault is
         // open.
         EXPECT_EQ(f.refreshes, 1);
       }},
      {"a wrong PIN",
       [](Flow& f) {
         f.open();
         f.type(QStringLiteral("123456"));
         f.service.take("unlockWithPin").done(result::unexpected((coreError(api::CoreErrorCode::wrongPin, 2))));
       },
       VaultStep::unlock,
       [](Flow& f) {
         EXPECT_EQ(*codeOf(f.c->error()), api::CoreErrorCode::wrongPin);
         // A wrong PIN with 2 attempts left is no lock-out yet, so no countdown starts.
         EXPECT_EQ(f.c->lockoutSeconds(), 0);
         f.c->updatePin(QStringLiteral("1"));  // typing again clears the message
         EXPECT_FALSE(f.c->error());
       }},
      {"PIN forgotten", [](Flow& f) { f.open().startRestore(); }, VaultStep::restoreCode},
      {"PIN steps ignore nothing else: a PIN on the code step",
       [](Flow& f) {
         f.open().startRestore();
         // The code step takes no PIN: the entry is dropped, and no unlock is sent although a
         // vault exists.
         f.c->submitPin(QStringLiteral("123456"));
       },
       VaultStep::restoreCode, [](Flow& f) { EXPECT_TRUE(f.service.calls.empty()); }},
  };
  for (const Transition& t : table) {
    SCOPED_TRACE(t.name);
    Flow f;
    t.act(f);
    // Stops here if `act` did not open the gate, as the lines below use the controller.
    ASSERT_TRUE(f.c);
    // Compared as text so that a failing row prints the names of the steps.
    EXPECT_EQ(toString(f.c->step()), std::string(toString(t.to)));
    t.check(f);
  }
}

// Covers where the seconds come from: the core's answer, the default when it gives none, and a
// lock-out already running at the start. The timer is checked but not waited for; the ticks are
// made by hand.
TEST(VaultFlow, ALockOutCountsDownEachSecondAndThenLetsThePinIn) {
  struct Case {
    const char* name;
    std::function<void(Flow&)> act;
    int seconds;
  };
  const std::vector<Case> cases = {
      {"the core's seconds",
       [](Flow& f) {
         f.open();
         f.type(QStringLiteral("123456"));
         // The empty braces leave out the attempts, so that 3 is taken as the seconds.
         f.service.take("unlockWithPin").done(result::unexpected((coreError(api::CoreErrorCode::lockedOut, {}, 3))));
       },
       3},
      {"none given",
       [](Flow& f) {
         f.open();
         f.type(QStringLiteral("123456"));
         // Without seconds from the core the controller counts from its own 30.
         f.service.take("unlockWithPin").done(result::unexpected((coreError(api::CoreErrorCode::lockedOut))));
       },
       30},
      {"still running when the gate opens",
       [](Flow& f) {
         // open() carries this value over into the state it sets, so the countdown runs before any
         // PIN is typed.
         f.service.state.retry_after_seconds = 4;
         f.open();
       },
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flow f;
    c.act(f);
    EXPECT_EQ(f.c->step(), VaultStep::unlock);
    EXPECT_EQ(f.c->lockoutSeconds(), c.seconds);
    EXPECT_TRUE(f.c->countdown().isActive());
    EXPECT_EQ(f.c->countdown().interval(), 1000);
    // Starting from 3, the loop checks 2 and 1; the tick after it reaches 0, stops the timer and
    // clears the error.
    for (int left = c.seconds - 1; left >= 1; --left) {
      f.c->lockoutTick();
      EXPECT_EQ(f.c->lockoutSeconds(), left);
    }
    f.c->lockoutTick();
    EXPECT_EQ(f.c->lockoutSeconds(), 0);
    EXPECT_FALSE(f.c->countdown().isActive());
    EXPECT_FALSE(f.c->error());
  }
}

// The automatic prompt needs three things at once: a due start, the foreground, and no lock-out.
// Each block holds one of them back or changes how the gate was reached.
TEST(VaultFlow, TheBiometricPromptIsDueAtStartAndAfterAwayOnly) {
  const BiometricPrompt prompt = biometricUnlockPrompt();
  // Due at start (no lock yet, or away): it runs once in the foreground.
  {
    Flow f;
    // Set before open(), so that the controller's first read already finds an enabled fingerprint.
    f.service.capability = testing::enabledFingerprint();
    f.open(api::AccessStatus::locked);
    f.c->promptBiometricsIfDue(prompt);
    EXPECT_TRUE(f.service.calls.empty()) << "not in the foreground yet";
    f.c->appMoved(true);
    f.c->promptBiometricsIfDue(prompt);
    EXPECT_EQ(f.c->step(), VaultStep::unlocking);
    EXPECT_TRUE(f.c->biometricBusy());
    // The system's own prompt takes the foreground and gives it back: no second prompt.
    f.c->appMoved(false);
    // The answer arrives while the application is still in the background, as with a system prompt
    // closing. The move away happened during the attempt, so it does not count as leaving.
    f.service.take("unlockWithBiometrics").done(result::unexpected(biometricFailure(BiometricFailureReason::cancelled)));
    f.c->appMoved(true);
    f.c->promptBiometricsIfDue(prompt);
    EXPECT_EQ(f.c->step(), VaultStep::unlock);
    // A cancelled prompt is kept apart from error(), and the user is back on the PIN.
    EXPECT_EQ(f.c->biometricFailure(), BiometricFailureReason::cancelled);
    EXPECT_FALSE(f.c->error());
    EXPECT_TRUE(f.service.calls.empty());
    // Leaving while idle and coming back re-arms it, with the capability read again.
    const int reads = f.service.capabilityReads;
    f.c->appMoved(false);
    f.c->appMoved(true);
    // One trip away and back costs exactly one new read.
    EXPECT_EQ(f.service.capabilityReads, reads + 1);
    f.c->promptBiometricsIfDue(prompt);
    EXPECT_EQ(f.service.take("unlockWithBiometrics").name, "unlockWithBiometrics");
  }
  // After an away lock: due again.
  {
    Flow f;
    f.service.capability = testing::enabledFingerprint();
    // An away lock was not asked for by the user, so the prompt comes up by itself on return.
    f.open(api::AccessStatus::locked, LockReason::away);
    f.c->appMoved(true);
    f.c->promptBiometricsIfDue(prompt);
    EXPECT_EQ(f.service.take("unlockWithBiometrics").name, "unlockWithBiometrics");
  }
  // After a manual or idle lock: nothing by itself, the key still works.
  for (const LockReason reason : {LockReason::manual, LockReason::idle}) {
    Flow f;
    f.service.capability = testing::enabledFingerprint();
    f.open(api::AccessStatus::locked, reason);
    f.c->appMoved(true);
    f.c->promptBiometricsIfDue(prompt);
    // After a manual or idle lock, being in the foreground is not enough to make the prompt due.
    EXPECT_TRUE(f.service.calls.empty());
    // The user's own request does not go through the due check, so it works after these locks too.
    f.c->unlockWithBiometrics(prompt);
    f.service.take("unlockWithBiometrics").done({});
    EXPECT_EQ(f.outcomes, 1);
  }
  // A lock-out holds the prompt back until its countdown ends.
  {
    Flow f;
    f.service.capability = testing::enabledFingerprint();
    // One second, so that a single tick below ends the lock-out.
    f.service.state.retry_after_seconds = 1;
    f.open(api::AccessStatus::locked);
    f.c->appMoved(true);
    f.c->promptBiometricsIfDue(prompt);
    EXPECT_TRUE(f.service.calls.empty());
    EXPECT_FALSE(f.c->canUnlockWithBiometrics());
    f.c->lockoutTick();
    // No new move to the foreground is needed: the prompt held back by the lock-out was still due.
    f.c->promptBiometricsIfDue(prompt);
    EXPECT_EQ(f.service.take("unlockWithBiometrics").name, "unlockWithBiometrics");
  }
}

TEST(VaultFlow, BiometricFailuresLeaveTheUserOnThePin) {
  const BiometricPrompt prompt = biometricUnlockPrompt();
  Flow f;
  f.service.capability = testing::enabledFingerprint();
  f.open();
  // An invalidated key: the capability is read again and no longer offered.
  f.c->unlockWithBiometrics(prompt);
  // Changed before the reply, because the controller reads the capability again while handling the
  // failure.
  f.service.capability.enabled = false;
  f.service.take("unlockWithBiometrics").done(result::unexpected(biometricFailure(BiometricFailureReason::invalidated)));
  EXPECT_EQ(f.c->step(), VaultStep::unlock);
  EXPECT_EQ(f.c->biometricFailure(), BiometricFailureReason::invalidated);
  EXPECT_FALSE(f.c->canUnlockWithBiometrics());
  EXPECT_FALSE(f.c->biometricBusy());
  // The core's lock-out through biometrics starts the countdown.
  f.service.capability.enabled = true;
  // The trip away and back makes the controller read the capability, which is enabled again;
  // without it the earlier refusal would stand.
  f.c->appMoved(false);
  f.c->appMoved(true);
  f.c->unlockWithBiometrics(prompt);
  f.service.take("unlockWithBiometrics").done(result::unexpected((coreError(api::CoreErrorCode::lockedOut))));
  // The core gave no seconds, so the same default of 30 applies as for a PIN.
  EXPECT_EQ(f.c->lockoutSeconds(), 30);
  EXPECT_EQ(*codeOf(f.c->error()), api::CoreErrorCode::lockedOut);
}

TEST(VaultFlow, ACodeOfAnotherVaultAsksConsentOnceAndReplacesOnlyWithIt) {
  for (const bool consent : {true, false}) {
    SCOPED_TRACE(consent ? "consent" : "refusal");
    Flow f;
    // A vault is already on the device here, which is what the entered code can disagree with.
    f.toRestoreConfirm(QStringLiteral("ABCD"), api::AccessStatus::locked);
    f.type(QStringLiteral("246810"));
    f.service.take("restore").restored(
        result::unexpected((coreError(api::CoreErrorCode::recoveryCodeMismatch))));
    // The mismatch is turned into a question and not an error, and the flow waits on the
    // confirmation step for the answer.
    EXPECT_EQ(f.c->step(), VaultStep::restoreConfirmPin);
    EXPECT_TRUE(f.c->replaceRequested());
    EXPECT_FALSE(f.c->error());
    f.c->confirmReplace(consent);
    EXPECT_FALSE(f.c->replaceRequested());
    if (consent) {
      EXPECT_EQ(f.c->step(), VaultStep::restoring);
      const auto call = f.service.take("restore");
      EXPECT_TRUE(call.replace);
      // The PIN was kept across the question, so consent alone repeats the restore, now with the
      // flag set.
      EXPECT_EQ(call.pin, "246810");
      call.restored(testing::enrollment());
      EXPECT_EQ(f.outcomes, 1);
    } else {
      EXPECT_EQ(f.c->step(), VaultStep::restoreCode);
      EXPECT_EQ(f.c->restoreInput(), QStringLiteral("ABCD"));
      // A refusal sends nothing, and the code stays in the field.
      EXPECT_TRUE(f.service.calls.empty());
    }
  }
}

TEST(VaultFlow, APairingLinkSwitchesSyncOnWithItsRelayAfterTheRestore) {
  for (const bool switched : {true, false}) {
    SCOPED_TRACE(switched ? "switched on" : "refused");
    Flow f;
    // Answers the same for any text, so the link's own contents do not matter; what counts is the
    // code, the wish for sync and the relay given here.
    f.service.parse = [](const std::string&) {
      return api::CallResult<api::PairingInfo>(
          api::PairingInfo{api::SecretText("WXYZ-1234"), true, std::string("https://relay.example.test"), true});
    };
    f.toRestoreConfirm(QStringLiteral("veldrin://pair?code=wxyz1234&sync=1"));
    EXPECT_EQ(f.c->restoreInput(), QStringLiteral("WXYZ-1234")) << "the field shows the canonical code";
    f.type(QStringLiteral("246810"));
    const auto call = f.service.take("restore");
    // The restore gets the code the parser returned and not the text that was typed.
    EXPECT_EQ(call.code, "WXYZ-1234");
    call.restored(testing::enrollment());
    // The request is made once the restore has succeeded, with the relay passed on unchanged.
    ASSERT_EQ(f.syncRequests.size(), 1u);
    EXPECT_EQ(f.syncRequests[0], std::optional<std::string>("https://relay.example.test"));
    EXPECT_EQ(f.outcomes, 0) << "the switch is awaited first";
    // Ends the switch by hand; the outcome that was held back follows inside this call.
    f.syncDone(switched);
    EXPECT_EQ(f.c->restoreSync(), switched);
    EXPECT_EQ(f.outcomes, 1) << "a refused switch still completes the restore";
  }
  // A bare code asks nothing of sync.
  Flow f;
  // The default parser returns no wish for sync and no relay, so the outcome does not wait for a
  // switch.
  f.toRestoreConfirm(QStringLiteral("ABCD"));
  f.type(QStringLiteral("246810"));
  f.service.take("restore").restored(testing::enrollment());
  EXPECT_TRUE(f.syncRequests.empty());
  EXPECT_EQ(f.outcomes, 1);
}

TEST(VaultFlow, AVaultWhoseSecretCouldNotBeKeptShowsItsCodeWithTheError) {
  Flow f;
  f.open(api::AccessStatus::uninitialized).startCreate();
  f.type(QStringLiteral("135790"));
  f.type(QStringLiteral("135790"));
  // Unlike a plain failed creation, this failure carries a code: the vault exists, and its code
  // must reach the user although the device could not keep the secret.
  f.service.take("create").created(
      result::unexpected(VaultFailure{KeyStoreError{QStringLiteral("refused")}, api::SecretText("ABCD-EFGH")}));
  EXPECT_EQ(f.c->step(), VaultStep::recoveryCode);
  EXPECT_EQ(f.c->recoveryCode(), QStringLiteral("ABCD-EFGH"));
  ASSERT_TRUE(f.c->error());
  EXPECT_EQ(failureMessage(*f.c->error()), QStringLiteral("Une erreur s’est produite. Réessayez."));
  // The code moves to recoveryCode() and is taken out of the stored error.
  EXPECT_FALSE(f.c->error()->recoveryCode) << "the code is shown once, not kept with the error";
}

TEST(VaultFlow, AnswersAfterDisposalChangeNothing) {
  Flow f;
  f.open();
  f.type(QStringLiteral("123456"));
  // Taken before the disposal, so the test still holds a reply that arrives late.
  auto call = f.service.take("unlockWithPin");
  int changes = 0;
  // Connected after the PIN was typed, so the count covers what happens from here on.
  QObject::connect(f.c.get(), &Listenable::changed, [&] { ++changes; });
  f.c->dispose();
  // On a live controller this answer would return to the unlock step and start a countdown; here
  // the step stays on unlocking and nothing is emitted.
  call.done(result::unexpected((coreError(api::CoreErrorCode::lockedOut))));
  EXPECT_EQ(f.c->step(), VaultStep::unlocking);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(f.outcomes, 0);
}

}  // namespace
}  // namespace client::vault
