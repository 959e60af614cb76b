/*
 * Hands vault operations to the core's typed calls, holding no state but a reference to the
 * client. State queries, locking and parsing a pairing text return their result directly; the
 * others wrap `done` with answer() and report later. Arguments are passed on unchecked and no
 * order of calls is enforced here, so refusals by the core come back as errors in the result.
 */
#include "client_foundation/security/core_vault_repository.h"

#include <utility>

#include "api/calls.h"

namespace client {

api::CallResult<api::AccessState> CoreVaultRepository::accessState() {
  return api::calls::access_state(client_);
}

api::CallResult<std::uint32_t> CoreVaultRepository::pinLength() { return api::calls::pin_length(client_); }

// The outcome is returned directly, so the caller knows whether locking succeeded before its next
// step.
api::CallResult<void> CoreVaultRepository::lock() { return api::calls::lock(client_); }

// Takes no device secret, unlike unlock; the core's Enrollment comes back through `done`. If
// `context` dies first, that reply is dropped although the call was made, so `context` should
// outlive it.
void CoreVaultRepository::createVault(const api::SecretText& pin, QObject* context,
                                      Reply<api::Enrollment> done) {
  api::calls::create_vault(client_, pin, answer(context, std::move(done)));
}

// The recovery code and the PIN have the same type, so swapping them would compile: the code comes
// first. `replaceExisting` is passed on without any question to the user, which the caller must
// settle beforehand.
void CoreVaultRepository::restoreVault(const api::SecretText& recoveryCode, const api::SecretText& pin,
                                       bool replaceExisting, QObject* context, Reply<api::Enrollment> done) {
  api::calls::restore_vault(client_, recoveryCode, pin, replaceExisting, answer(context, std::move(done)));
}

// A wrong PIN reaches `done` as a core error in the result.
void CoreVaultRepository::unlock(const api::SecretText& pin, const api::SecretBytes& deviceSecret,
                                 QObject* context, Reply<void> done) {
  api::calls::unlock(client_, pin, deviceSecret, answer(context, std::move(done)));
}

// Takes the key alone, with neither PIN nor device secret; it is the one that
// enableBiometricUnlock delivered.
void CoreVaultRepository::unlockWithBiometrics(const api::SecretBytes& key, QObject* context,
                                               Reply<void> done) {
  api::calls::unlock_with_biometrics(client_, key, answer(context, std::move(done)));
}

api::CallResult<bool> CoreVaultRepository::biometricUnlockEnabled() {
  return api::calls::biometric_unlock_enabled(client_);
}

// The key in the reply is not stored here. The caller must pass it to the biometric key store, and
// a reply dropped with its `context` takes the key with it.
void CoreVaultRepository::enableBiometricUnlock(const api::SecretText& pin,
                                                const api::SecretBytes& deviceSecret, QObject* context,
                                                Reply<api::SecretBytes> done) {
  api::calls::enable_biometric_unlock(client_, pin, deviceSecret, answer(context, std::move(done)));
}

// Only the core is told; removing the key from the biometric key store is a separate step for the
// caller.
void CoreVaultRepository::disableBiometricUnlock(QObject* context, Reply<void> done) {
  api::calls::disable_biometric_unlock(client_, answer(context, std::move(done)));
}

// `pin` is the current PIN and `newPin` its replacement; the device secret stands between them.
// The reply carries secret bytes, not just success, so `done` must deal with them.
void CoreVaultRepository::changePin(const api::SecretText& pin, const api::SecretBytes& deviceSecret,
                                    const api::SecretText& newPin, QObject* context,
                                    Reply<api::SecretBytes> done) {
  api::calls::change_pin(client_, pin, deviceSecret, newPin, answer(context, std::move(done)));
}

void CoreVaultRepository::revealRecoveryCode(const api::SecretText& pin, const api::SecretBytes& deviceSecret,
                                             QObject* context, Reply<api::SecretText> done) {
  api::calls::reveal_recovery_code(client_, pin, deviceSecret, answer(context, std::move(done)));
}

// Has the same arguments and reply type as revealRecoveryCode, so the compiler would not notice
// one used for the other.
void CoreVaultRepository::renewRecoveryKey(const api::SecretText& pin, const api::SecretBytes& deviceSecret,
                                           QObject* context, Reply<api::SecretText> done) {
  api::calls::renew_recovery_key(client_, pin, deviceSecret, answer(context, std::move(done)));
}

// `unprovenAccepted` goes to the core as given; the decision to accept belongs to the caller.
void CoreVaultRepository::adoptRecoveryKey(const api::SecretText& pin, const api::SecretBytes& deviceSecret,
                                           const api::SecretText& renewedKey, bool unprovenAccepted,
                                           QObject* context, Reply<void> done) {
  api::calls::adopt_recovery_key(client_, pin, deviceSecret, renewedKey, unprovenAccepted,
                                 answer(context, std::move(done)));
}

void CoreVaultRepository::pairingPayload(const api::SecretText& pin, const api::SecretBytes& deviceSecret,
                                         QObject* context, Reply<api::SecretText> done) {
  api::calls::pairing_payload(client_, pin, deviceSecret, answer(context, std::move(done)));
}

// Needs only the text, and a failure comes back in the returned result, not through a callback.
api::CallResult<api::PairingInfo> CoreVaultRepository::parsePairingPayload(const api::SecretText& text) {
  return api::calls::parse_pairing_payload(client_, text);
}

void CoreVaultRepository::resetDevice(const api::SecretText& pin, const api::SecretBytes& deviceSecret,
                                      QObject* context, Reply<void> done) {
  api::calls::reset_device(client_, pin, deviceSecret, answer(context, std::move(done)));
}

// Shares its signature with resetDevice but makes a different core call. Neither asks for
// confirmation, so the caller must have it already.
void CoreVaultRepository::eraseEverywhere(const api::SecretText& pin, const api::SecretBytes& deviceSecret,
                                          QObject* context, Reply<void> done) {
  api::calls::erase_everywhere(client_, pin, deviceSecret, answer(context, std::move(done)));
}

}  // namespace client
