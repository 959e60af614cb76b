// UTF-8 to code points and back, for text runs. Inputs are already validated.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "record/utf8.h"

namespace crdt::detail {

using record::append_utf8;

// Appends the code points of `s` to `out`.
inline void decode_utf8_into(std::string_view s, std::u32string& out) {
  out.reserve(out.size() + s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t c;
    std::size_t n;
    if (b < 0x80) {
      c = b, n = 1;
    } else if (b < 0xE0) {
      c = b & 0x1F, n = 2;
    } else if (b < 0xF0) {
      c = b & 0x0F, n = 3;
    } else {
      c = b & 0x07, n = 4;
    }
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(c);
    i += n;
  }
}

inline std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  decode_utf8_into(s, out);
  return out;
}

inline std::string encode_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

}  // namespace crdt::detail
