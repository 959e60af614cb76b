/*
 * Builds the one line shown for a StorageError: database and crypto errors carry their own detail,
 * the other kinds have fixed text, and streaming an error prints that same line.
 */
#include "foundation/storage/storage_error.h"

#include <ostream>

namespace foundation::storage {

std::string StorageError::message() const {
  switch (kind_) {
    case Kind::database: return "database error: " + database_message_;
    case Kind::undecryptable: return "stored data cannot be decrypted";
    case Kind::resealed: return "the storage was sealed again under another key, or wiped";
    case Kind::crypto: return crypto::message(crypto_error_);
  }
  return {};
}

std::ostream& operator<<(std::ostream& out, const StorageError& error) { return out << error.message(); }

}  // namespace foundation::storage
