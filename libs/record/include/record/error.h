// The error of every record decoding: what went wrong and at which byte.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

namespace record {

enum class DecodeErrorKind {
  truncated,         // the input ends inside a field
  varint_too_long,   // more bytes than the field's width allows
  out_of_range,      // the value does not fit the field's width
  invalid_bool,      // a boolean byte other than 0 or 1
  invalid_tag,       // an optional tag other than 0 or 1, or an unknown variant
  invalid_utf8,      // a text that is not valid UTF-8
  count_too_large,   // a count larger than the remaining bytes could hold
  trailing_bytes,    // bytes after a complete record where none may follow
  invalid_value,     // a field the caller rejected
};

struct DecodeError {
  DecodeErrorKind kind;
  std::size_t offset = 0;

  std::string message() const;
  bool operator==(const DecodeError&) const = default;
};

const char* to_string(DecodeErrorKind kind);
std::ostream& operator<<(std::ostream& out, const DecodeError& e);
std::ostream& operator<<(std::ostream& out, DecodeErrorKind kind);

}  // namespace record
