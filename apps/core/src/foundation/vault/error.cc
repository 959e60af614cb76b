/*
 * Builds the vault errors that carry data and words every kind as one English sentence. Each
 * factory sets the kind together with the one field that kind uses, and message() reads that same
 * field back, so the two must change together.
 */
#include "foundation/vault/error.h"

#include <ostream>

#include "foundation/vault/unlock.h"

namespace foundation::vault {

VaultError VaultError::WrongCredential(std::uint32_t attempts_left) {
  VaultError e(Kind::WrongCredential);
  // The number shares its field with LockedOut's seconds; the kind tells which it is. Equality
  // covers it, so errors with 2 and 3 attempts left differ.
  e.number_ = attempts_left;
  return e;
}

VaultError VaultError::LockedOut(std::uint64_t seconds) {
  VaultError e(Kind::LockedOut);
  e.number_ = seconds;
  return e;
}

VaultError VaultError::Storage(storage::StorageError error) {
  VaultError e(Kind::Storage);
  e.storage_ = std::move(error);
  return e;
}

VaultError VaultError::Crypto(crypto::CryptoError error) {
  VaultError e(Kind::Crypto);
  e.crypto_ = error;
  return e;
}

std::string VaultError::message() const {
  // Without a default case, compilers can warn when a new kind has no text.
  switch (kind_) {
    case Kind::AlreadyExists: return "a vault already exists on this device";
    case Kind::Missing: return "no vault exists on this device";
    case Kind::InvalidPinFormat:
      return "the PIN must contain exactly " + std::to_string(kPinLength) + " digits";
    case Kind::DeviceSecretInvalid: return "the device secret is missing or invalid";
    case Kind::WrongCredential:
      return "wrong credential, " + std::to_string(number_) + " attempts left before lockout";
    case Kind::LockedOut: return "too many failed attempts, retry in " + std::to_string(number_) + " s";
    case Kind::KeyRejected: return "the key opens no slot of the vault";
    case Kind::InvalidRecoveryCode: return "invalid recovery code";
    case Kind::RecoveryCodeMismatch: return "the recovery code belongs to another vault";
    case Kind::CorruptRecord: return "the vault record is corrupted";
    // An error made from the bare kind holds no storage error, and its message is then empty.
    case Kind::Storage: return storage_ ? storage_->message() : std::string();
    case Kind::Crypto: return crypto::message(crypto_);
  }
  return {};
}

std::ostream& operator<<(std::ostream& out, const VaultError& e) { return out << e.message(); }

}  // namespace foundation::vault
