// StorageError: the one error of the database and of the sealed store.
#pragma once

#include <iosfwd>
#include <string>

#include "foundation/crypto/error.h"

namespace foundation::storage {

class StorageError {
 public:
  enum class Kind { database, undecryptable, resealed, crypto };

  // The store's own message, shown after "database error: ".
  static StorageError database(std::string message) { return StorageError(Kind::database, std::move(message)); }
  static StorageError undecryptable() { return StorageError(Kind::undecryptable, {}); }
  static StorageError resealed() { return StorageError(Kind::resealed, {}); }
  // Sealing a value failed; shown with the crypto error's own text.
  static StorageError crypto(crypto::CryptoError error) {
    StorageError made(Kind::crypto, {});
    made.crypto_error_ = error;
    return made;
  }

  Kind kind() const { return kind_; }
  // The store's message of a `database` error; empty for the other kinds.
  const std::string& database_message() const { return database_message_; }
  // The crypto error of a `crypto` error.
  crypto::CryptoError crypto_error() const { return crypto_error_; }
  std::string message() const;

  bool operator==(const StorageError&) const = default;

 private:
  StorageError(Kind kind, std::string message) : kind_(kind), database_message_(std::move(message)) {}

  Kind kind_;
  std::string database_message_;
  crypto::CryptoError crypto_error_ = crypto::CryptoError::EncryptionFailed;
};

std::ostream& operator<<(std::ostream& out, const StorageError& error);

}  // namespace foundation::storage
