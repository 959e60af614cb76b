// How the workbook writer reads and writes texts. A text is UTF-8; an ill-formed sequence
// counts as one character and is written as U+FFFD (one replacement per maximal
// ill-formed subpart, as Unicode recommends). Characters that XML cannot carry, and CR,
// which an XML parser turns into LF, are written as the spreadsheet escape _xHHHH_.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace spreadsheet {

// The character at `at`: its code point (U+FFFD when ill-formed) and its length in bytes
// (for an ill-formed sequence, the length of its maximal subpart, at least 1).
struct Decoded {
  char32_t code_point;
  std::size_t length;
  bool valid = true;
};
Decoded decode_utf8(std::string_view text, std::size_t at);

// The text with each ill-formed sequence replaced by U+FFFD.
std::string repaired_utf8(std::string_view text);

// The byte length of the first `chars` characters of `text` (all of it when shorter).
std::size_t prefix_length(std::string_view text, std::size_t chars);

// The number of characters.
std::size_t char_count(std::string_view text);

// Each code point replaced by its simple Unicode lower case (locale-independent). Sheet
// names that agree after this are the same name.
std::string lower_name(std::string_view name);

// Reads the escapes of cell texts (after XML parsing): each _xHHHH_ becomes U+HHHH, so
// _x005F_ gives back an underscore.
std::string decode_escapes(std::string_view text);

}  // namespace spreadsheet
