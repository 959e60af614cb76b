/*
 * Turns decoding errors into text. The fixed phrase for the kind is the base, message() adds the
 * offset, and the stream operators reuse both, so the wording is kept in one place.
 */
#include "record/error.h"

#include <ostream>

namespace record {

const char* to_string(DecodeErrorKind kind) {
  switch (kind) {
    case DecodeErrorKind::truncated: return "truncated input";
    case DecodeErrorKind::varint_too_long: return "varint too long";
    case DecodeErrorKind::out_of_range: return "value out of range";
    case DecodeErrorKind::invalid_bool: return "invalid boolean";
    case DecodeErrorKind::invalid_tag: return "invalid tag";
    case DecodeErrorKind::invalid_utf8: return "invalid UTF-8";
    case DecodeErrorKind::count_too_large: return "count too large";
    case DecodeErrorKind::trailing_bytes: return "trailing bytes";
    case DecodeErrorKind::invalid_value: return "invalid value";
  }
  // Reached only by a value that matches none of the enumerators.
  return "unknown error";
}

std::string DecodeError::message() const {
  // A truncated field at offset 2 reads "truncated input at byte 2".
  return std::string(to_string(kind)) + " at byte " + std::to_string(offset);
}

std::ostream& operator<<(std::ostream& out, const DecodeError& e) { return out << e.message(); }
std::ostream& operator<<(std::ostream& out, DecodeErrorKind kind) { return out << to_string(kind); }

}  // namespace record
