/*
 * Turns an error into text by asking the layer it came from: kind_ picks the optional to read,
 * which the constructors fill together with it, and invalid, having none, gets the fixed sentence.
 */
#include "foundation/crdt/document_error.h"

#include <ostream>

namespace foundation::crdt {

std::string DocumentError::message() const {
  switch (kind_) {
    case Kind::crdt: return "CRDT error: " + crdt_->message();
    case Kind::storage: return storage_->message();
    case Kind::crypto: return crypto::message(*crypto_);
    case Kind::invalid: break;
  }
  return "the document content is invalid";
}

std::ostream& operator<<(std::ostream& out, const DocumentError& error) { return out << error.message(); }

}  // namespace foundation::crdt
