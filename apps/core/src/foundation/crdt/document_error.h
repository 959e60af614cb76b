// DocumentError: the one error of the CRDT document layer, built implicitly from the errors
// of the layers below so that they pass through unchanged.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "crdt/types.h"
#include "foundation/crypto/error.h"
#include "foundation/storage/storage_error.h"

namespace foundation::crdt {

class DocumentError {
 public:
  enum class Kind { crdt, storage, crypto, invalid };

  DocumentError(::crdt::Error error) : kind_(Kind::crdt), crdt_(std::move(error)) {}
  DocumentError(storage::StorageError error) : kind_(Kind::storage), storage_(std::move(error)) {}
  DocumentError(crypto::CryptoError error) : kind_(Kind::crypto), crypto_(error) {}
  // Encoding a generation failed.
  static DocumentError invalid() { return DocumentError(Kind::invalid); }

  Kind kind() const { return kind_; }
  // The library's error of a `crdt` error: the only kind with a source.
  const ::crdt::Error* source() const { return crdt_ ? &*crdt_ : nullptr; }
  const std::optional<storage::StorageError>& storage_error() const { return storage_; }
  std::string message() const;

  bool operator==(const DocumentError&) const = default;

 private:
  explicit DocumentError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::optional<::crdt::Error> crdt_;
  std::optional<storage::StorageError> storage_;
  std::optional<crypto::CryptoError> crypto_;
};

std::ostream& operator<<(std::ostream& out, const DocumentError& error);

}  // namespace foundation::crdt
