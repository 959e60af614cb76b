// The interface's one road to the vault. It adds to the core's vault calls the two secrets
// the core does not keep: the device secret (in the DeviceSecretStore, sent with every PIN)
// and the biometric key (in the BiometricKeyStore). Every operation runs its steps in
// order on the GUI thread; the first failing step ends it with that failure.
#pragma once

#include <QtCore/qobject.h>
#include <QtCore/qstring.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

#include "api/client.h"
#include "api/codec.h"
#include "client_foundation/security/biometric_key_store.h"
#include "client_foundation/security/core_vault_repository.h"
#include "client_foundation/security/device_secret_store.h"
#include "client_foundation/security/pin_credential.h"
#include "result/result.h"

namespace client {

class AppLocalizations;

// Why a vault operation failed: the core (a CoreError passed unchanged, or a fault), the
// biometric key store, or the device-secret store underneath.
struct VaultFailure {
  std::variant<api::CallError, BiometricFailure, KeyStoreError> cause;
  // Set by `create` alone, when the vault was created but its device secret could not be
  // stored anywhere: that recovery code is then the only way back in.
  std::optional<api::SecretText> recoveryCode;

  // The core's error, when the core refused.
  const api::CoreError* coreError() const;
  bool isCore(api::CoreErrorCode code) const;
  const BiometricFailure* biometric() const;
};

template <class T>
using VaultResult = result::Result<T, VaultFailure>;
template <class T>
using VaultReply = std::function<void(VaultResult<T>)>;

// What the unlock screen offers: the sensor, and whether the vault holds a biometric slot
// the sensor can open.
struct BiometricUnlock {
  BiometricSupport support;
  bool enabled = false;
  friend bool operator==(const BiometricUnlock&, const BiometricUnlock&) = default;
};

// The gate's prompt, and the settings' (for every kind of sensor).
BiometricPrompt biometricUnlockPrompt();
BiometricPrompt biometricEnablePrompt();

// The sentence for a failed biometric step; none for a cancelled prompt.
std::optional<QString> biometricFailureMessage(BiometricFailureReason reason, BiometricKind kind,
                                               const AppLocalizations& messages);
// The sentence for any failed vault operation: the core's by its code, a biometric
// failure's for a sensor of unknown kind (a cancelled prompt: none), the general one else.
std::optional<QString> errorMessage(const VaultFailure& failure, const AppLocalizations& messages);

// A PIN typed into a text field becomes a secret once: the text's storage is overwritten
// (when nothing else shares it) and emptied.
api::SecretText takeSecretText(QString& text);

class VaultService : public QObject {
  Q_OBJECT

 public:
  VaultService(VaultRepository& repository, DeviceSecretStore& secrets, BiometricKeyStore& biometrics,
               QObject* parent = nullptr);

  virtual api::CallResult<api::AccessState> accessState();
  virtual api::CallResult<std::uint32_t> pinLength();
  virtual api::CallResult<void> lock();
  // Answers the recovery code.
  virtual void create(api::SecretText pin, VaultReply<api::SecretText> done);
  // A pairing link or a bare recovery code.
  virtual api::CallResult<api::PairingInfo> parsePairingPayload(const api::SecretText& text);
  virtual void restore(api::SecretText pin, api::SecretText recoveryCode, bool replaceExisting,
                       VaultReply<api::Enrollment> done);
  virtual void unlockWithPin(api::SecretText pin, VaultReply<void> done);
  virtual void biometricUnlock(VaultReply<BiometricUnlock> done);
  // A key the vault no longer takes, or none to read, turns biometric unlock off and
  // fails with `invalidated`.
  virtual void unlockWithBiometrics(BiometricPrompt prompt, VaultReply<void> done);
  // When the key cannot be stored, the core's slot is removed again.
  virtual void enableBiometricUnlock(api::SecretText pin, BiometricPrompt prompt, VaultReply<void> done);
  virtual void disableBiometricUnlock(VaultReply<void> done);
  virtual void changePin(api::SecretText currentPin, api::SecretText newPin, VaultReply<void> done);
  virtual void revealRecoveryCode(api::SecretText pin, VaultReply<api::SecretText> done);
  virtual void renewRecoveryKey(api::SecretText pin, VaultReply<api::SecretText> done);
  // Takes over the key renewed on another device (its pairing link, or its bare recovery
  // code once the user accepted a key that nothing proves to be a renewal of this vault):
  // this device's data is sealed again under it, biometric unlock is off and the vault
  // locked, as after a renewal. A key the core refuses (another vault's, the one in use)
  // changes nothing.
  virtual void adoptRecoveryKey(api::SecretText pin, api::SecretText renewedKey, bool unprovenAccepted,
                                VaultReply<void> done);
  virtual void pairingPayload(api::SecretText pin, VaultReply<api::SecretText> done);
  virtual void pinCredential(api::SecretText pin, VaultReply<PinCredential> done);
  virtual void resetDevice(api::SecretText pin, VaultReply<void> done);
  virtual void eraseEverywhere(api::SecretText pin, VaultReply<void> done);

 protected:
  // For test doubles that answer every operation themselves.
  explicit VaultService(QObject* parent = nullptr) : QObject(parent) {}

 private:
  // The stored device secret, else `deviceSecretInvalid` without asking the core.
  void requireSecret(std::function<void(VaultResult<api::SecretBytes>)> next);
  // Runs `next` with the secret, or hands the failure to `done`.
  template <class T>
  void withSecret(VaultReply<T> done, std::function<void(api::SecretBytes, VaultReply<T>)> next);
  // The secret, then the core call that takes the PIN with it; its answer is passed on, or
  // handed to `after`.
  template <class T>
  using PinCall = void (VaultRepository::*)(const api::SecretText&, const api::SecretBytes&, QObject*, Reply<T>);
  template <class T>
  using After = std::function<void(api::CallResult<T>, VaultReply<T>)>;
  template <class T>
  void withPin(api::SecretText pin, PinCall<T> call, VaultReply<T> done, After<T> after = {});
  // Deletes the biometric key, whatever that answers, then `next`.
  void forgetBiometricKey(std::function<void()> next);
  // After a reset or an erasure: the device secret, then the biometric key.
  void forgetDevice(VaultReply<void> done);
  // Stores a device secret the core now expects.
  void storeSecret(api::SecretBytes secret, std::function<void(VaultResult<void>)> next);

  VaultRepository* repository_ = nullptr;
  DeviceSecretStore* secrets_ = nullptr;
  BiometricKeyStore* biometrics_ = nullptr;
};

}  // namespace client
