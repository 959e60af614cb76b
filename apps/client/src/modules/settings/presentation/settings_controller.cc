/*
 * Holds what the settings page shows and passes its actions on to the sync repository, the vault
 * service and the session. Construction starts the loads; answers arrive through callbacks that
 * update the fields and then notify the listeners. The device list is asked for again after a
 * remote change, a change in the number of linked peers, a rename or a successful removal. Most
 * vault actions are handed straight on, and their results go to the caller without being kept
 * here.
 */
#include "modules/settings/presentation/settings_controller.h"

#include <algorithm>
#include <utility>

#include "app/session/app_session.h"
#include "client_foundation/sync/sync_monitor.h"

namespace client {

namespace {

// No status yet gives no count, which differs from a count of 0, so a first status with no peers
// still counts as a change in followConnections.
std::optional<std::uint32_t> peerCountOf(const SyncMonitor& monitor) {
  if (!monitor.status()) return std::nullopt;
  return monitor.status()->linked_peers;
}

}  // namespace

SettingsController::SettingsController(SyncRepository& sync, VaultService& vault, AppSession& session,
                                       SyncMonitor& monitor, QObject* parent)
    : ChangeNotifier(parent), sync_(sync), vault_(vault), session_(session), monitor_(&monitor) {
  // The device registry changed on another device ("system", or "*" when any may have).
  remoteChanges_ = monitor.changesOf(QStringLiteral("system"));
  connect(remoteChanges_.get(), &RemoteChangeSubscription::changed, this, [this] { loadDevices(); });
  // The count is taken before connecting, so that followConnections has a starting value and a
  // status signal with the same count does not reload the list.
  knownPeerCount_ = peerCountOf(monitor);
  connect(&monitor, &SyncMonitor::statusChanged, this, &SettingsController::followConnections);
  load();
  refreshBiometricUnlock();
}

// Defined here because the header only declares RemoteChangeSubscription, and the unique_ptr needs
// the whole type to delete it.
SettingsController::~SettingsController() = default;

const api::LinkedDevice* SettingsController::currentDevice() const {
  // The pointer returned leads into `devices_`, so it must not be kept across a reload, which
  // replaces the vector.
  const auto found = std::find_if(devices_.begin(), devices_.end(), [](const auto& d) { return d.current; });
  return found == devices_.end() ? nullptr : &*found;
}

bool SettingsController::everyOtherDeviceIsConnected() const {
  return std::all_of(devices_.begin(), devices_.end(), [](const auto& d) { return d.current || d.online; });
}

int SettingsController::pinLength() const {
  const auto length = vault_.pinLength();
  return length ? static_cast<int>(*length) : 6;
}

void SettingsController::load() {
  sync_.settings(this, [this](api::CallResult<api::SyncSettings> settings) {
    // Runs after a settings failure, or once the devices request has answered in whatever way, so
    // `loading_` falls in both cases. On full success listeners hear twice: first with the devices
    // while still loading, then with loading over.
    const auto finish = [this] {
      loading_ = false;
      notify();
    };
    if (!settings) return finish();
    syncSettings_ = std::move(*settings);
    loadDevices(finish);
  });
}

void SettingsController::loadDevices(std::function<void()> then) {
  const std::uint64_t request = ++devicesRequest_;
  sync_.linkedDevices(this, [this, request, then = std::move(then)](api::CallResult<std::vector<api::LinkedDevice>> devices) {
    // With requests 1 and 2 under way, answer 1 is dropped whether it comes before or after answer
    // 2. A failed answer keeps the list already held. `then` runs in all these cases, since load()
    // relies on it to finish.
    if (devices && request == devicesRequest_) {
      devices_ = std::move(*devices);
      notify();
    }
    if (then) then();
  });
}

void SettingsController::followConnections() {
  if (!monitor_) return;
  const auto count = peerCountOf(*monitor_);
  if (count == knownPeerCount_) return;
  knownPeerCount_ = count;
  loadDevices();
}

void SettingsController::refreshBiometricUnlock() {
  // The vault call takes no context object, so the QPointer is what stops a late answer from
  // touching a destroyed controller.
  vault_.biometricUnlock([self = QPointer<SettingsController>(this)](VaultResult<BiometricUnlock> unlock) {
    if (!self) return;
    self->biometricUnlock_ = unlock ? *unlock : BiometricUnlock{};
    self->notify();
  });
}

void SettingsController::saveSync(bool enabled, const QString& relay, Done done) {
  saving_ = true;
  notify();
  std::optional<std::string> relayUrl;
  if (!relay.trimmed().isEmpty()) relayUrl = relay.toStdString();
  sync_.updateSettings(relayUrl, enabled, this, [this, done = std::move(done)](api::CallResult<api::SyncSettings> saved) {
    api::CallResult<void> result;
    if (saved) {
      syncSettings_ = std::move(*saved);
    } else {
      result = result::unexpected(std::move(saved.error()));
    }
    // The flag is cleared and the listeners told before `done` runs, so that the caller's code
    // already sees the saved state and can start another save.
    saving_ = false;
    notify();
    if (done) done(std::move(result));
  });
}

void SettingsController::syncNow(Done done) { sync_.syncNow(this, std::move(done)); }

void SettingsController::renameDevice(const QString& name, Done done) {
  sync_.renameCurrentDevice(name.toStdString(), this, [this, done = std::move(done)](api::CallResult<void> renamed) {
    // Reloads after a failure too. The reload is only started here: `done` does not wait for it,
    // so devices() may still show the old name.
    loadDevices();
    if (done) done(std::move(renamed));
  });
}

void SettingsController::removeDevice(const api::LinkedDevice& device, Done done) {
  // The reply does not capture `device`, which may be an element of `devices_` and would dangle
  // once a reload replaced the list.
  sync_.removeLinkedDevice(device.id, this, [this, done = std::move(done)](api::CallResult<void> removed) {
    if (removed) loadDevices();
    if (done) done(std::move(removed));
  });
}

void SettingsController::changePin(api::SecretText currentPin, api::SecretText newPin, VaultReply<void> done) {
  vault_.changePin(std::move(currentPin), std::move(newPin), std::move(done));
}

void SettingsController::revealRecoveryCode(api::SecretText pin, VaultReply<api::SecretText> done) {
  vault_.revealRecoveryCode(std::move(pin), std::move(done));
}

void SettingsController::pairingPayload(api::SecretText pin, VaultReply<api::SecretText> done) {
  vault_.pairingPayload(std::move(pin), std::move(done));
}

void SettingsController::renewRecoveryKey(api::SecretText pin, VaultReply<api::SecretText> done) {
  vault_.renewRecoveryKey(std::move(pin), std::move(done));
}

api::CallResult<SettingsController::RenewedKey> SettingsController::renewedKeyOf(const QString& input) {
  // Copies of a QString share their buffer. Building from the characters gives `typed` a buffer of
  // its own, so that takeSecretText does not work on the one `input` uses.
  QString typed(input.constData(), input.size());
  api::SecretText text = takeSecretText(typed);
  auto parsed = vault_.parsePairingPayload(text);
  if (!parsed) return result::unexpected(std::move(parsed).error());
  return RenewedKey{std::move(text), parsed->renewal_proofs};
}

void SettingsController::adoptRecoveryKey(api::SecretText pin, RenewedKey key, bool unprovenAccepted,
                                          VaultReply<void> done) {
  // Only the key's text goes on. `carriesProofs` is for the caller, who passes the user's decision
  // as `unprovenAccepted`.
  vault_.adoptRecoveryKey(std::move(pin), std::move(key.text), unprovenAccepted, std::move(done));
}

void SettingsController::enableBiometricUnlock(api::SecretText pin, BiometricPrompt prompt, VaultReply<void> done) {
  vault_.enableBiometricUnlock(std::move(pin), std::move(prompt),
                               [self = QPointer<SettingsController>(this), done = std::move(done)](VaultResult<void> r) {
                                 // The refresh needs the controller, but `done` does not: it is
                                 // still called when the page has gone before the vault answers.
                                 if (self) self->refreshBiometricUnlock();
                                 if (done) done(std::move(r));
                               });
}

void SettingsController::disableBiometricUnlock(VaultReply<void> done) {
  vault_.disableBiometricUnlock(
      [self = QPointer<SettingsController>(this), done = std::move(done)](VaultResult<void> r) {
        if (self) self->refreshBiometricUnlock();
        if (done) done(std::move(r));
      });
}

void SettingsController::resetDevice(api::SecretText pin, VaultReply<void> done) {
  vault_.resetDevice(std::move(pin), std::move(done));
}

void SettingsController::eraseEverywhere(api::SecretText pin, VaultReply<void> done) {
  vault_.eraseEverywhere(std::move(pin), std::move(done));
}

void SettingsController::lock() { session_.lock(); }

void SettingsController::dispose() {
  // Both sources of device reloads are cut before the base class is disposed, so that neither a
  // status signal nor a remote change starts a request afterwards.
  if (monitor_) disconnect(monitor_, nullptr, this, nullptr);
  remoteChanges_.reset();
  ChangeNotifier::dispose();
}

}  // namespace client
