/*
 * Gives each kind of snapshot error its English text, which the stream operator prints unchanged.
 */
#include "storage/error.h"

#include <ostream>

namespace ccam::storage {

std::string SnapshotError::message() const {
  switch (kind) {
    case Kind::NotASnapshot: return "the data is not a CCAM snapshot";
    case Kind::UnsupportedFormat: return "the snapshot format " + std::to_string(format) + " is not supported";
    // Leaves the switch so that the function ends in a return.
    case Kind::Corrupted: break;
  }
  return "the snapshot is corrupted";
}

std::ostream& operator<<(std::ostream& out, const SnapshotError& e) { return out << e.message(); }

}  // namespace ccam::storage
