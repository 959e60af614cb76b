/*
 * Moves the vault gate from step to step: a control calls a method, which changes step_ through
 * go() and, where the vault is needed, hands the work to the vault service. Its callback finishes
 * the visit, shows the recovery code, asks about a replacement, or sets a failure and returns to a
 * step where the user can retry. The first PIN and the restore code wait in members, so a confirm
 * step relies on the steps before it. The lock-out countdown and the re-arming of the biometric
 * prompt run alongside.
 */
#include "modules/vault/vault_flow_controller.h"

#include <QtCore/qbytearray.h>

#include <algorithm>
#include <utility>

#include "client_foundation/errors/error_messages.h"
#include "client_foundation/sync/core_sync_repository.h"
#include "l10n/generated/app_localizations.h"

namespace client::vault {

const char* toString(VaultStep step) {
  // The enum value is the index, so this order must follow VaultStep's declaration: restoring has
  // the value 8, and names[8] is "restoring".
  static const char* const names[] = {"welcome",          "choosePin",         "confirmPin", "creating",
                                      "recoveryCode",     "restoreCode",       "restoreChoosePin",
                                      "restoreConfirmPin", "restoring",        "unlock",     "unlocking"};
  return names[static_cast<int>(step)];
}

namespace {

// Overwrites the characters before letting the text go.
void wipeText(QString& text) {
  // Only a sole owner is overwritten: fill() on a shared QString would first detach and write over
  // a fresh copy, leaving the shared characters as they were.
  if (text.isDetached()) text.fill(QChar());
  text.clear();
}

}  // namespace

QString failureMessage(const VaultFailure& failure) {
  return errorMessage(failure, AppLocalizations::fr()).value_or(QString());
}

SyncSwitch syncSwitchOver(CoreSyncRepository& repository) {
  return [&repository](const std::optional<std::string>& relay, QObject* context, std::function<void(bool)> done) {
    repository.updateSettings(relay, true, context,
                              [done = std::move(done)](api::CallResult<api::SyncSettings> result) {
                                done(result.has_value());
                              });
  };
}

VaultFlowController::VaultFlowController(VaultService& service, AppSession& session, SyncSwitch sync, QObject* parent)
    : ChangeNotifier(parent), service_(service), session_(&session), sync_(std::move(sync)) {
  countdown_.setInterval(1000);
  connect(&countdown_, &QTimer::timeout, this, &VaultFlowController::lockoutTick);
  auto state = service_.accessState();
  // A state that cannot be read leads to the unlock step; only a vault reported as uninitialized
  // gives welcome.
  step_ = state && state->status == api::AccessStatus::uninitialized ? VaultStep::welcome : VaultStep::unlock;
  // Due at the first unlock since start-up and after an away lock; not after the user's own
  // lock or an idle one.
  const std::optional<LockReason> reason = session.lastLockReason();
  promptDue_ = !reason || *reason == LockReason::away;
  if (state && state->retry_after_seconds) startLockout(*state->retry_after_seconds);
  if (step_ == VaultStep::unlock) loadBiometricUnlock();
}

VaultFlowController::~VaultFlowController() { wipeText(pin_); }

QString VaultFlowController::recoveryCode() const {
  if (!recoveryCode_) return {};
  return QString::fromUtf8(recoveryCode_->view().data(), static_cast<qsizetype>(recoveryCode_->size()));
}

bool VaultFlowController::canUnlockWithBiometrics() const {
  return step_ == VaultStep::unlock && biometricUnlock_.enabled && lockoutSeconds_ < 1;
}

bool VaultFlowController::canLeaveRestore() const {
  auto state = service_.accessState();
  return state && state->status != api::AccessStatus::uninitialized;
}

// keepError is for callers that set error_, pinMismatch_ or biometricFailure_ just before the
// move; without it the move erases them. The PIN is wiped either way, so each PIN step starts
// empty.
void VaultFlowController::go(VaultStep step, bool keepError) {
  if (disposed()) return;
  step_ = step;
  wipeText(pin_);
  if (!keepError) {
    error_.reset();
    pinMismatch_ = false;
    biometricFailure_.reset();
  }
  notifyListeners();
}

void VaultFlowController::startCreate() { go(VaultStep::choosePin); }

void VaultFlowController::startRestore() { go(VaultStep::restoreCode); }

void VaultFlowController::back() {
  switch (step_) {
    case VaultStep::choosePin:
    case VaultStep::confirmPin: return go(VaultStep::welcome);
    // The status is read again here: a device with a vault goes back to unlock, one without it, or
    // with an unreadable state, to welcome.
    case VaultStep::restoreCode: return go(canLeaveRestore() ? VaultStep::unlock : VaultStep::welcome);
    case VaultStep::restoreChoosePin:
    case VaultStep::restoreConfirmPin: return go(VaultStep::restoreCode);
    default: return go(step_);
  }
}

void VaultFlowController::updatePin(const QString& text) {
  if (disposed()) return;
  wipeText(pin_);
  // Builds from the characters instead of assigning, which would share the caller's buffer and
  // make wipeText() skip the overwrite.
  pin_ = QString(text.constData(), text.size());
  // An empty text keeps the messages: go() empties the PIN after a failure, and a field that
  // mirrors it would otherwise erase the reason at once.
  if (!text.isEmpty()) {
    error_.reset();
    pinMismatch_ = false;
    biometricFailure_.reset();
  }
  notifyListeners();
}

void VaultFlowController::submitPin(const QString& pin) {
  if (disposed()) return;
  // The PIN becomes a secret once; the texts that carried it are overwritten as they go.
  QString copy(pin.constData(), pin.size());
  api::SecretText secret = takeSecretText(copy);
  switch (step_) {
    case VaultStep::choosePin:
      firstPin_ = std::move(secret);
      return go(VaultStep::confirmPin);
    case VaultStep::restoreChoosePin:
      firstPin_ = std::move(secret);
      return go(VaultStep::restoreConfirmPin);
    case VaultStep::confirmPin:
      if (confirm(secret, VaultStep::choosePin)) create(std::move(secret));
      return;
    case VaultStep::restoreConfirmPin:
      if (confirm(secret, VaultStep::restoreChoosePin)) restore(false);
      return;
    case VaultStep::unlock: return unlockWith(std::move(secret));
    default: return;
  }
}

// A mismatch drops the first PIN too, so both entries are made again from `retry`. The other
// messages are cleared by hand because go() is told to keep pinMismatch_.
bool VaultFlowController::confirm(const api::SecretText& pin, VaultStep retry) {
  if (firstPin_ && *firstPin_ == pin) return true;
  firstPin_.reset();
  error_.reset();
  biometricFailure_.reset();
  pinMismatch_ = true;
  go(retry, true);
  return false;
}

template <class T>
VaultReply<T> VaultFlowController::whileOpen(std::function<void(VaultResult<T>)> then) {
  // The QPointer is tested before the controller is touched, as the answer may come after its
  // deletion; this is also what lets `then` capture a bare `this`.
  return [self = QPointer(this), then = std::move(then)](VaultResult<T> result) {
    if (self && !self->disposed()) then(std::move(result));
  };
}

void VaultFlowController::create(api::SecretText pin) {
  go(VaultStep::creating);
  service_.create(std::move(pin), whileOpen<api::SecretText>([this](VaultResult<api::SecretText> result) {
    if (result) {
      recoveryCode_ = std::move(*result);
      return go(VaultStep::recoveryCode);
    }
    VaultFailure failure = std::move(result).error();
    if (failure.recoveryCode) {
      // The vault exists but its device secret could not be kept anywhere: the code is
      // now the only way back in, so it is shown, with the failure.
      recoveryCode_ = std::move(failure.recoveryCode);
      failure.recoveryCode.reset();
      error_ = std::move(failure);
      return go(VaultStep::recoveryCode, true);
    }
    error_ = std::move(failure);
    go(VaultStep::choosePin, true);
  }));
}

void VaultFlowController::unlockWith(api::SecretText pin) {
  go(VaultStep::unlocking);
  // Not wrapped in whileOpen(): a successful unlock must reach finish() even after dispose(), so
  // that the session is refreshed though no page is left to tell.
  service_.unlockWithPin(std::move(pin), [self = QPointer(this)](VaultResult<void> result) {
    if (!self) return;
    if (result) return self->finish();
    if (self->disposed()) return;
    self->error_ = std::move(result).error();
    self->lockoutFrom(*self->error_);
    self->go(VaultStep::unlock, true);
  });
}

void VaultFlowController::restore(bool replace) {
  // Needs the code from submitRestoreCode() and the PIN from the restoreChoosePin step. Neither is
  // moved out below, so confirmReplace(true) can run the same restore again with `replace` set.
  if (!restoreCode_ || !firstPin_) return;
  go(VaultStep::restoring);
  service_.restore(*firstPin_, *restoreCode_, replace, [self = QPointer(this)](VaultResult<api::Enrollment> result) {
    if (!self) return;
    if (result) return self->restored();
    if (self->disposed()) return;
    VaultFailure failure = std::move(result).error();
    if (failure.isCore(api::CoreErrorCode::recoveryCodeMismatch)) {
      // The code belongs to another vault than this device's: the page asks the user first.
      self->replaceRequested_ = true;
      self->step_ = VaultStep::restoreConfirmPin;
      wipeText(self->pin_);
      return self->notifyListeners();
    }
    // Whatever else failed (the core, or keeping the device secret), the user starts again
    // from the code, which is still filled in.
    self->error_ = std::move(failure);
    self->go(VaultStep::restoreCode, true);
  });
}

void VaultFlowController::restored() {
  if (!restoreSync_ || !sync_) return finish();
  sync_(restoreRelay_, this, [self = QPointer(this)](bool switchedOn) {
    if (!self) return;
    // A failure to switch sync on does not undo the restore: the flag is dropped and the gate
    // still finishes.
    if (!switchedOn) self->restoreSync_ = false;
    self->finish();
  });
}

void VaultFlowController::acknowledgeRecovery(bool acknowledged) {
  if (disposed() || recoveryAcknowledged_ == acknowledged) return;
  recoveryAcknowledged_ = acknowledged;
  notifyListeners();
}

void VaultFlowController::finish() {
  if (session_) session_->refresh();
  // The signal follows the call to refresh(), so that the session hears of the opened vault before
  // the page leaves; a disposed controller stays silent.
  if (!disposed()) emit unlocked();
}

void VaultFlowController::updateRestoreInput(const QString& text) {
  if (disposed()) return;
  restoreInput_ = text;
  error_.reset();
  notifyListeners();
}

void VaultFlowController::submitRestoreCode() {
  if (disposed()) return;
  QString input(restoreInput_.constData(), restoreInput_.size());
  auto parsed = service_.parsePairingPayload(takeSecretText(input));
  if (!parsed) {
    error_ = VaultFailure{std::move(parsed).error(), std::nullopt};
    return notifyListeners();
  }
  restoreCode_ = std::move(parsed->recovery_code);
  restoreSync_ = parsed->sync;
  restoreRelay_ = parsed->relay;
  // The field now holds the bare code, so a return to this step shows it even when a pairing link
  // was entered.
  restoreInput_ = QString::fromUtf8(restoreCode_->view().data(), static_cast<qsizetype>(restoreCode_->size()));
  go(VaultStep::restoreChoosePin);
}

void VaultFlowController::confirmReplace(bool replace) {
  if (disposed()) return;
  replaceRequested_ = false;
  if (replace) return restore(true);
  go(VaultStep::restoreCode);
}

void VaultFlowController::unlockWithBiometrics(const BiometricPrompt& prompt) {
  if (disposed() || biometricBusy_ || !canUnlockWithBiometrics()) return;
  promptDue_ = false;
  // Set before go(), whose notification may lead a listener back into promptBiometricsIfDue(); a
  // second prompt is then refused.
  biometricBusy_ = true;
  go(VaultStep::unlocking);
  service_.unlockWithBiometrics(prompt, [self = QPointer(this)](VaultResult<void> result) {
    if (!self) return;
    self->biometricBusy_ = false;
    if (result) return self->finish();
    if (self->disposed()) return;
    VaultFailure failure = std::move(result).error();
    if (const BiometricFailure* biometric = failure.biometric()) {
      // An invalidated key took the vault's biometric slot with it: no longer offered.
      if (biometric->reason == BiometricFailureReason::invalidated) self->loadBiometricUnlock();
      self->biometricFailure_ = biometric->reason;
    } else {
      self->error_ = std::move(failure);
      self->lockoutFrom(*self->error_);
    }
    self->go(VaultStep::unlock, true);
  });
}

// Leaving with no prompt running and coming back makes a prompt due again; leaving only while one
// is up changes just inForeground_. leftWhileIdle_ holds until the return, so several background
// reports in a row count as one departure.
void VaultFlowController::appMoved(bool inForeground) {
  if (disposed()) return;
  inForeground_ = inForeground;
  if (!inForeground) {
    // The system's own biometric prompt takes the foreground: that departure re-arms nothing.
    leftWhileIdle_ = leftWhileIdle_ || !biometricBusy_;
    return;
  }
  if (!leftWhileIdle_) return;
  leftWhileIdle_ = false;
  promptDue_ = true;
  if (step_ == VaultStep::unlock) loadBiometricUnlock();
  notifyListeners();
}

void VaultFlowController::promptBiometricsIfDue(const BiometricPrompt& prompt) {
  // promptDue_ is cleared only when a prompt really starts, so a call made before
  // loadBiometricUnlock() has its answer leaves it due for the next call.
  if (promptDue_ && inForeground_) unlockWithBiometrics(prompt);
}

void VaultFlowController::dispose() {
  countdown_.stop();
  firstPin_.reset();
  wipeText(pin_);
  ChangeNotifier::dispose();
}

void VaultFlowController::lockoutFrom(const VaultFailure& failure) {
  const api::CoreError* core = failure.coreError();
  if (core && core->code == api::CoreErrorCode::lockedOut) startLockout(core->retry_after_seconds.value_or(30));
}

void VaultFlowController::startLockout(std::uint32_t seconds) {
  // The cap of one day, 86400 seconds, also keeps the unsigned value within int: 4000000000
  // becomes 86400.
  lockoutSeconds_ = static_cast<int>(std::min<std::uint32_t>(seconds, 24 * 3600));
  lockoutStart_ = lockoutSeconds_;
  countdown_.start();
}

void VaultFlowController::lockoutTick() {
  if (disposed()) return;
  // Counts ticks, not clock time: a lock-out of 2 goes to 1, then to 0, where the timer stops. A
  // lock-out of 0 gives clamp(-1, 0, 0) = 0 and ends at the first tick.
  lockoutSeconds_ = std::clamp(lockoutSeconds_ - 1, 0, lockoutStart_);
  if (lockoutSeconds_ == 0) {
    countdown_.stop();
    error_.reset();
  }
  notifyListeners();
}

void VaultFlowController::loadBiometricUnlock() {
  service_.biometricUnlock(whileOpen<BiometricUnlock>([this](VaultResult<BiometricUnlock> unlock) {
    biometricUnlock_ = unlock ? *unlock : BiometricUnlock{};
    notifyListeners();
  }));
}

}  // namespace client::vault
