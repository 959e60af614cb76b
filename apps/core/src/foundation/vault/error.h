// The error of the vault: its record, its unlock methods and its service.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "foundation/crypto/error.h"
#include "foundation/storage/storage_error.h"

namespace foundation::vault {

class VaultError {
 public:
  enum class Kind : std::uint8_t {
    AlreadyExists,
    Missing,
    InvalidPinFormat,
    DeviceSecretInvalid,
    WrongCredential,
    LockedOut,
    KeyRejected,
    InvalidRecoveryCode,
    RecoveryCodeMismatch,
    CorruptRecord,
    Storage,
    Crypto,
  };

  // The variants that carry nothing.
  VaultError(Kind kind) : kind_(kind) {}  // NOLINT: implicit, like an enumerator
  static VaultError WrongCredential(std::uint32_t attempts_left);
  static VaultError LockedOut(std::uint64_t seconds);
  static VaultError Storage(storage::StorageError error);
  static VaultError Crypto(crypto::CryptoError error);

  Kind kind() const { return kind_; }
  // Attempts left (WrongCredential) or seconds to wait (LockedOut); 0 otherwise.
  std::uint64_t number() const { return number_; }
  const std::optional<storage::StorageError>& storage_error() const { return storage_; }
  crypto::CryptoError crypto_error() const { return crypto_; }

  std::string message() const;
  bool operator==(const VaultError&) const = default;

 private:
  Kind kind_;
  std::uint64_t number_ = 0;
  std::optional<storage::StorageError> storage_;
  crypto::CryptoError crypto_{};
};

std::ostream& operator<<(std::ostream& out, const VaultError& e);

}  // namespace foundation::vault
