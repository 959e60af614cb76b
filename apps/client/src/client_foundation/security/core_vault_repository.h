// The vault: creation, unlocking, PIN and recovery code, biometric unlock, pairing and
// reset. Used by the vault service only.
// Each operation forwards to the one Core API function of the same name and arguments;
// asynchronous ones answer on the GUI thread through `done` unless `context` is gone.
#pragma once

#include <QtCore/qobject.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/codec.h"
#include "client_foundation/platform/core_reply.h"

namespace client {

class CoreVaultRepository {
 public:
  explicit CoreVaultRepository(api::CoreClient& client) : client_(client) {}

  api::CallResult<api::AccessState> accessState();
  api::CallResult<std::uint32_t> pinLength();
  api::CallResult<void> lock();
  void createVault(const api::SecretText& pin, QObject* context, Reply<api::Enrollment> done);
  void restoreVault(const api::SecretText& recoveryCode, const api::SecretText& pin, bool replaceExisting,
                    QObject* context, Reply<api::Enrollment> done);
  void unlock(const api::SecretText& pin, const api::SecretBytes& deviceSecret, QObject* context,
              Reply<void> done);
  void unlockWithBiometrics(const api::SecretBytes& key, QObject* context, Reply<void> done);
  api::CallResult<bool> biometricUnlockEnabled();
  void enableBiometricUnlock(const api::SecretText& pin, const api::SecretBytes& deviceSecret,
                             QObject* context, Reply<api::SecretBytes> done);
  void disableBiometricUnlock(QObject* context, Reply<void> done);
  void changePin(const api::SecretText& pin, const api::SecretBytes& deviceSecret,
                 const api::SecretText& newPin, QObject* context, Reply<api::SecretBytes> done);
  void revealRecoveryCode(const api::SecretText& pin, const api::SecretBytes& deviceSecret, QObject* context,
                          Reply<api::SecretText> done);
  void renewRecoveryKey(const api::SecretText& pin, const api::SecretBytes& deviceSecret, QObject* context,
                        Reply<api::SecretText> done);
  // `renewedKey`: a pairing link or a recovery code, as typed or scanned.
  void adoptRecoveryKey(const api::SecretText& pin, const api::SecretBytes& deviceSecret,
                        const api::SecretText& renewedKey, bool unprovenAccepted, QObject* context,
                        Reply<void> done);
  void pairingPayload(const api::SecretText& pin, const api::SecretBytes& deviceSecret, QObject* context,
                      Reply<api::SecretText> done);
  api::CallResult<api::PairingInfo> parsePairingPayload(const api::SecretText& text);
  void resetDevice(const api::SecretText& pin, const api::SecretBytes& deviceSecret, QObject* context,
                   Reply<void> done);
  void eraseEverywhere(const api::SecretText& pin, const api::SecretBytes& deviceSecret, QObject* context,
                       Reply<void> done);

 private:
  api::CoreClient& client_;
};
using VaultRepository = CoreVaultRepository;

}  // namespace client
