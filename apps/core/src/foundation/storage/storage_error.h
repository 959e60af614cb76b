// StorageError: the one error of the database and of the sealed store.
#pragma once

#include <iosfwd>
#include <string>

namespace foundation::storage {

class StorageError {
 public:
  enum class Kind { database, undecryptable, resealed };

  // The store's own message, shown after "database error: ".
  static StorageError database(std::string message) { return StorageError(Kind::database, std::move(message)); }
  static StorageError undecryptable() { return StorageError(Kind::undecryptable, {}); }
  static StorageError resealed() { return StorageError(Kind::resealed, {}); }

  Kind kind() const { return kind_; }
  // The store's message of a `database` error; empty for the other kinds.
  const std::string& database_message() const { return database_message_; }
  std::string message() const;

  bool operator==(const StorageError&) const = default;

 private:
  StorageError(Kind kind, std::string message) : kind_(kind), database_message_(std::move(message)) {}

  Kind kind_;
  std::string database_message_;
};

std::ostream& operator<<(std::ostream& out, const StorageError& error);

}  // namespace foundation::storage
