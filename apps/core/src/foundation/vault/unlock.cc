/*
 * Turns a credential into the key that seals one kind of vault slot. The create functions check
 * lengths and copy the input into fixed arrays, so the derivations can rely on exact sizes. Both
 * derivations join their inputs in one buffer and finish in derive_and_wipe, each under its own
 * label. Temporary copies of secrets are zeroed as soon as they have been used.
 */
#include "foundation/vault/unlock.h"

#include <algorithm>

#include "foundation/crypto/contexts.h"
#include "foundation/crypto/wipe.h"

namespace foundation::vault {

namespace {

// Derives a key from `material` and zeroes `material` afterwards.
template <std::size_t N>
crypto::SecretKey derive_and_wipe(std::string_view label, std::array<std::uint8_t, N>& material) {
  crypto::SecretKey key = crypto::derive_key(label, material);
  crypto::wipe(material);
  return key;
}

}  // namespace

KeyCheck key_check_of(const crypto::SecretKey& master_key) { return master_key.fingerprint(crypto::contexts::kVaultKeyCheck); }

result::Result<void, VaultError> validate_pin(std::string_view pin) {
  // The length is tested in bytes, and the plain range check depends on neither the locale nor the
  // sign of char.
  if (pin.size() != kPinLength || !std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return result::unexpected(VaultError(VaultError::Kind::InvalidPinFormat));
  return {};
}

PinUnlock::PinUnlock(std::array<std::uint8_t, kPinLength> pin, crypto::SecretKey device_secret)
    : pin_(pin), device_secret_(std::move(device_secret)) {}

// Moving an array copies it, so the source would still hold the PIN unless it were wiped here.
PinUnlock::PinUnlock(PinUnlock&& other) noexcept : pin_(other.pin_), device_secret_(std::move(other.device_secret_)) {
  crypto::wipe(other.pin_);
}

PinUnlock::~PinUnlock() { crypto::wipe(pin_); }

result::Result<PinUnlock, VaultError> PinUnlock::create(std::string_view pin,
                                                        std::span<const std::uint8_t> device_secret) {
  RESULT_TRY_VOID(validate_pin(pin));
  // Both refusals come before anything is copied, so these early returns leave no buffer to wipe.
  if (device_secret.size() != 32) return result::unexpected(VaultError(VaultError::Kind::DeviceSecretInvalid));
  std::array<std::uint8_t, kPinLength> digits{};
  std::copy(pin.begin(), pin.end(), digits.begin());
  std::array<std::uint8_t, 32> secret{};
  std::copy(device_secret.begin(), device_secret.end(), secret.begin());
  PinUnlock unlock(digits, crypto::SecretKey(secret));
  // The object now has its own copies; these two would otherwise stay on the stack.
  crypto::wipe(digits);
  crypto::wipe(secret);
  return unlock;
}

result::Result<crypto::SecretKey, VaultError> PinUnlock::key_encryption_key(const Salt& salt,
                                                                            const crypto::KdfParams& kdf) const {
  // One cost above its limit is enough to refuse; costs equal to the limits pass.
  if (kdf.m_cost > kMaxPinKdf.m_cost || kdf.t_cost > kMaxPinKdf.t_cost || kdf.p_cost > kMaxPinKdf.p_cost)
    return result::unexpected(VaultError::Crypto(crypto::CryptoError::InvalidKdfParams));
  auto stretched = crypto::kdf::stretch(pin_, salt, kdf);
  if (!stretched) return result::unexpected(VaultError::Crypto(stretched.error()));
  // Bytes 0 to 31 take the stretched PIN and 32 to 63 the device secret. Changing this order would
  // change the key, and existing slots would no longer open.
  std::array<std::uint8_t, 64> material{};
  std::copy(stretched->bytes().begin(), stretched->bytes().end(), material.begin());
  std::copy(device_secret_.bytes().begin(), device_secret_.bytes().end(), material.begin() + 32);
  return derive_and_wipe(crypto::contexts::kVaultPinSlot, material);
}

result::Result<BiometricUnlock, VaultError> BiometricUnlock::create(std::span<const std::uint8_t> key) {
  if (key.size() != 32) return result::unexpected(VaultError(VaultError::Kind::KeyRejected));
  std::array<std::uint8_t, 32> bytes{};
  std::copy(key.begin(), key.end(), bytes.begin());
  BiometricUnlock unlock{crypto::SecretKey(bytes)};
  crypto::wipe(bytes);
  return unlock;
}

result::Result<crypto::SecretKey, VaultError> BiometricUnlock::key_encryption_key(const Salt& salt,
                                                                                  const crypto::KdfParams&) const {
  // 32 bytes of key followed by 16 of salt. The costs are ignored, so damaged ones do not affect
  // this kind of slot.
  std::array<std::uint8_t, 48> material{};
  std::copy(key_.bytes().begin(), key_.bytes().end(), material.begin());
  std::copy(salt.begin(), salt.end(), material.begin() + 32);
  return derive_and_wipe(crypto::contexts::kVaultBiometricSlot, material);
}

}  // namespace foundation::vault
