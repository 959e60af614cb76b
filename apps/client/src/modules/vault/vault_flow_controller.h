// The vault gate's state machine: creating the vault (a PIN twice, then the recovery
// code), unlocking it (PIN or biometrics) and restoring it onto this device from a
// recovery code or a pairing link. One controller per visit of the gate; its page
// renders `step()` and forwards every control here; `unlocked` tells the page to leave.
#pragma once

#include <QtCore/qpointer.h>
#include <QtCore/qstring.h>
#include <QtCore/qtimer.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "api/client.h"
#include "api/records.h"
#include "api/secret.h"
#include "app/session/app_session.h"
#include "client_foundation/security/vault_service.h"
#include "router/change_notifier.h"

namespace client {

class CoreSyncRepository;

namespace vault {

enum class VaultStep : std::uint8_t {
  welcome,
  choosePin,
  confirmPin,
  creating,
  recoveryCode,
  restoreCode,
  restoreChoosePin,
  restoreConfirmPin,
  restoring,
  unlock,
  unlocking,
};
// "welcome" …, for diagnostics and tests.
const char* toString(VaultStep step);

// Switching sync on after a restore from a pairing link; answers whether it worked.
using SyncSwitch = std::function<void(const std::optional<std::string>& relay, QObject* context,
                                      std::function<void(bool switchedOn)> done)>;
// Through the core's update_sync_settings.
SyncSwitch syncSwitchOver(CoreSyncRepository& repository);

class VaultFlowController : public ChangeNotifier {
  Q_OBJECT

 public:
  // `sync` switches sync on after a restore from a pairing link (syncSwitchOver).
  VaultFlowController(VaultService& service, AppSession& session, SyncSwitch sync, QObject* parent = nullptr);
  ~VaultFlowController() override;

  VaultStep step() const { return step_; }
  // The digits typed so far on the current PIN step.
  const QString& pin() const { return pin_; }
  const std::optional<VaultFailure>& error() const { return error_; }
  bool pinMismatch() const { return pinMismatch_; }
  // The creation's recovery code, as the user must keep it.
  QString recoveryCode() const;
  const QString& restoreInput() const { return restoreInput_; }
  bool recoveryAcknowledged() const { return recoveryAcknowledged_; }
  bool replaceRequested() const { return replaceRequested_; }
  int lockoutSeconds() const { return lockoutSeconds_; }
  const BiometricUnlock& biometricUnlock() const { return biometricUnlock_; }
  std::optional<BiometricFailureReason> biometricFailure() const { return biometricFailure_; }
  bool restoreSync() const { return restoreSync_; }
  const std::optional<std::string>& restoreRelay() const { return restoreRelay_; }
  bool promptDue() const { return promptDue_; }
  bool biometricBusy() const { return biometricBusy_; }
  bool inForeground() const { return inForeground_; }

  // On the unlock step, with biometrics enabled and no lock-out running.
  bool canUnlockWithBiometrics() const;
  // A vault exists on this device (read now).
  bool canLeaveRestore() const;
  static constexpr int pinLength = 6;

  void startCreate();
  void startRestore();
  void back();
  void updatePin(const QString& text);
  void submitPin(const QString& pin);
  void acknowledgeRecovery(bool acknowledged);
  void finish();
  void updateRestoreInput(const QString& text);
  void submitRestoreCode();
  void confirmReplace(bool replace);
  void unlockWithBiometrics(const BiometricPrompt& prompt);
  void appMoved(bool inForeground);
  void promptBiometricsIfDue(const BiometricPrompt& prompt);
  void dispose() override;

  // One second of the lock-out countdown (the countdown's timer calls it).
  void lockoutTick();
  const QTimer& countdown() const { return countdown_; }

 signals:
  // The vault is open: the page leaves for the root route.
  void unlocked();

 private:
  void go(VaultStep step, bool keepError = false);
  bool confirm(const api::SecretText& pin, VaultStep retry);
  void create(api::SecretText pin);
  // The answer of a call this controller started, unless it was disposed meanwhile.
  template <class T>
  VaultReply<T> whileOpen(std::function<void(VaultResult<T>)> then);
  void unlockWith(api::SecretText pin);
  void restore(bool replace);
  void restored();
  void startLockout(std::uint32_t seconds);
  void lockoutFrom(const VaultFailure& failure);
  void loadBiometricUnlock();

  VaultService& service_;
  QPointer<AppSession> session_;
  SyncSwitch sync_;
  QTimer countdown_;

  VaultStep step_ = VaultStep::unlock;
  QString pin_;
  std::optional<VaultFailure> error_;
  bool pinMismatch_ = false;
  std::optional<api::SecretText> recoveryCode_;
  QString restoreInput_;
  bool recoveryAcknowledged_ = false;
  bool replaceRequested_ = false;
  int lockoutSeconds_ = 0;
  int lockoutStart_ = 0;
  BiometricUnlock biometricUnlock_;
  std::optional<BiometricFailureReason> biometricFailure_;
  std::optional<api::SecretText> firstPin_;
  std::optional<api::SecretText> restoreCode_;
  bool restoreSync_ = false;
  std::optional<std::string> restoreRelay_;
  bool promptDue_ = true;
  bool biometricBusy_ = false;
  bool inForeground_ = false;
  bool leftWhileIdle_ = false;
};

// The sentence the gate shows for a failure (a cancelled biometric prompt: none).
QString failureMessage(const VaultFailure& failure);

}  // namespace vault
}  // namespace client
