// The unlock methods: each rebuilds the key-encryption key of one kind of slot,
// from the PIN with the device secret or from the biometric key. Neither is stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/crypto/kdf.h"
#include "foundation/crypto/secret_key.h"
#include "foundation/vault/error.h"
#include "foundation/vault/record.h"
#include "result/result.h"

namespace foundation::vault {

inline constexpr std::size_t kPinLength = 6;

// The highest Argon2id costs a PIN slot may ask for: 128 MiB, 16 passes, 4 lanes. The
// record is stored unsealed, so a damaged one must not make an unlock allocate
// gigabytes or start thousands of threads; slots are written with far less.
inline constexpr crypto::KdfParams kMaxPinKdf{131'072, 16, 4};

// The stored check of a master key: recognises a key without storing it.
KeyCheck key_check_of(const crypto::SecretKey& master_key);

class UnlockMethod {
 public:
  virtual ~UnlockMethod() = default;
  virtual SlotKind slot_kind() const = 0;
  [[nodiscard]] virtual result::Result<crypto::SecretKey, VaultError> key_encryption_key(
      const Salt& salt, const crypto::KdfParams& kdf) const = 0;
};

// Exactly 6 ASCII digits.
[[nodiscard]] result::Result<void, VaultError> validate_pin(std::string_view pin);

class PinUnlock final : public UnlockMethod {
 public:
  // Checks the PIN first, then the device secret (exactly 32 bytes).
  [[nodiscard]] static result::Result<PinUnlock, VaultError> create(std::string_view pin,
                                                                    std::span<const std::uint8_t> device_secret);
  PinUnlock(PinUnlock&&) noexcept;
  PinUnlock& operator=(PinUnlock&&) = delete;
  ~PinUnlock() override;

  SlotKind slot_kind() const override { return SlotKind::Pin; }
  // Argon2id of the PIN under the slot's salt and costs, then a keyed derivation
  // of the stretched key followed by the device secret. Costs above kMaxPinKdf are
  // `InvalidKdfParams`, before any stretching.
  result::Result<crypto::SecretKey, VaultError> key_encryption_key(const Salt& salt,
                                                                   const crypto::KdfParams& kdf) const override;

 private:
  PinUnlock(std::array<std::uint8_t, kPinLength> pin, crypto::SecretKey device_secret);
  std::array<std::uint8_t, kPinLength> pin_;  // ASCII digits
  crypto::SecretKey device_secret_;
};

class BiometricUnlock final : public UnlockMethod {
 public:
  // The key must be exactly 32 bytes; otherwise KeyRejected.
  [[nodiscard]] static result::Result<BiometricUnlock, VaultError> create(std::span<const std::uint8_t> key);

  SlotKind slot_kind() const override { return SlotKind::Biometric; }
  // Not stretched: a keyed derivation of the key followed by the slot's salt.
  result::Result<crypto::SecretKey, VaultError> key_encryption_key(const Salt& salt,
                                                                   const crypto::KdfParams& kdf) const override;

 private:
  explicit BiometricUnlock(crypto::SecretKey key) : key_(std::move(key)) {}
  crypto::SecretKey key_;
};

}  // namespace foundation::vault
