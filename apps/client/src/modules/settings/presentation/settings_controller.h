// The settings page's state: the stored sync settings, the vault's devices (kept current
// while devices connect, disconnect or change on another device), what biometric unlock
// offers, and every action of the page, the security ones through the vault service.
// One per visit of the page.
#pragma once

#include <QtCore/qpointer.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "client_foundation/security/vault_service.h"
#include "client_foundation/sync/core_sync_repository.h"
#include "router/change_notifier.h"

namespace client {

class AppSession;
class RemoteChangeSubscription;
class SyncMonitor;

class SettingsController : public ChangeNotifier {
  Q_OBJECT

 public:
  using Done = std::function<void(api::CallResult<void>)>;

  // Starts loading the settings, the devices and biometric unlock.
  SettingsController(SyncRepository& sync, VaultService& vault, AppSession& session, SyncMonitor& monitor,
                     QObject* parent = nullptr);
  ~SettingsController() override;

  const std::optional<api::SyncSettings>& syncSettings() const { return syncSettings_; }
  const std::vector<api::LinkedDevice>& devices() const { return devices_; }
  // Until the first load has finished.
  bool loading() const { return loading_; }
  bool saving() const { return saving_; }
  const BiometricUnlock& biometricUnlock() const { return biometricUnlock_; }
  std::optional<std::uint32_t> knownPeerCount() const { return knownPeerCount_; }

  // The first device marked current.
  const api::LinkedDevice* currentDevice() const;
  // Every device is this one or online (an empty list included).
  bool everyOtherDeviceIsConnected() const;
  int pinLength() const;

  // The sync settings, then the devices; a failure of the first skips the second.
  void load();
  // Any failure reads as unsupported and not enabled.
  void refreshBiometricUnlock();
  // An empty relay (after trimming) is none; any other is sent as typed. On success the
  // answer becomes the stored settings; a failure keeps them and reaches `done`.
  void saveSync(bool enabled, const QString& relay, Done done);
  void syncNow(Done done);
  // The devices are reloaded afterwards.
  void renameDevice(const QString& name, Done done);
  // Reloads the devices on success only.
  void removeDevice(const api::LinkedDevice& device, Done done);

  void changePin(api::SecretText currentPin, api::SecretText newPin, VaultReply<void> done);
  void revealRecoveryCode(api::SecretText pin, VaultReply<api::SecretText> done);
  void pairingPayload(api::SecretText pin, VaultReply<api::SecretText> done);
  void renewRecoveryKey(api::SecretText pin, VaultReply<api::SecretText> done);
  // A typed or scanned key (a pairing link or a bare code) as the core takes it, and
  // whether it carries the proofs that its key renews earlier keys of its vault: a pairing
  // link does, a bare code does not.
  struct RenewedKey {
    api::SecretText text;
    bool carriesProofs = false;
  };
  // The key in a typed or scanned text, or why it is none.
  api::CallResult<RenewedKey> renewedKeyOf(const QString& input);
  // Takes over the key renewed on another device; the vault is locked afterwards. Without
  // proofs, only with `unprovenAccepted` (the user accepted the risk).
  void adoptRecoveryKey(api::SecretText pin, RenewedKey key, bool unprovenAccepted, VaultReply<void> done);
  // Both refresh biometric unlock afterwards, after a failure too.
  void enableBiometricUnlock(api::SecretText pin, BiometricPrompt prompt, VaultReply<void> done);
  void disableBiometricUnlock(VaultReply<void> done);
  void resetDevice(api::SecretText pin, VaultReply<void> done);
  void eraseEverywhere(api::SecretText pin, VaultReply<void> done);
  // Locks with the manual reason; the shell then leaves for the vault gate.
  void lock();

  void dispose() override;

 private:
  // Devices answers are numbered: only the latest request's answer is applied, so that
  // an older list answered late cannot bring back a removed device.
  void loadDevices(std::function<void()> then = {});
  void followConnections();
  void notify() { notifyListeners(); }

  SyncRepository& sync_;
  VaultService& vault_;
  AppSession& session_;
  QPointer<SyncMonitor> monitor_;
  std::unique_ptr<RemoteChangeSubscription> remoteChanges_;

  std::optional<api::SyncSettings> syncSettings_;
  std::vector<api::LinkedDevice> devices_;
  bool loading_ = true;
  bool saving_ = false;
  BiometricUnlock biometricUnlock_;
  std::optional<std::uint32_t> knownPeerCount_;
  std::uint64_t devicesRequest_ = 0;
};

}  // namespace client
