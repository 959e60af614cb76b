// The error of reading a reference snapshot.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace ccam::storage {

struct SnapshotError {
  enum class Kind : std::uint8_t { NotASnapshot, UnsupportedFormat, Corrupted };
  Kind kind = Kind::Corrupted;
  std::uint16_t format = 0;  // the format number read, for UnsupportedFormat

  static SnapshotError not_a_snapshot() { return {Kind::NotASnapshot, 0}; }
  static SnapshotError unsupported_format(std::uint16_t f) { return {Kind::UnsupportedFormat, f}; }
  static SnapshotError corrupted() { return {Kind::Corrupted, 0}; }

  std::string message() const;
  bool operator==(const SnapshotError&) const = default;
};
std::ostream& operator<<(std::ostream& out, const SnapshotError& e);

}  // namespace ccam::storage
