/*
 * Checks, decodes, escapes and trims UTF-8 text held as raw bytes. record::utf8_first_length
 * measures the sequence at the front of a view, and 0 means it is invalid; decode_utf8 then turns
 * those bytes into a scalar value. quoted runs lossy_utf8 first, so its own loop meets only valid
 * sequences and can advance by each length. trim_unicode returns a view into the caller's bytes
 * and copies nothing.
 */
#include "domain/text.h"

#include <cstdint>
#include <cstdio>

#include "record/utf8.h"

namespace ccam::domain {

namespace {

}  // namespace

// Does no checking: `s` must hold `len` bytes, and a length other than 1 to 3 is read as 4. The
// bytes C3 A9 give (3 << 6) | 0x29 = 0xE9.
char32_t decode_utf8(std::string_view s, std::size_t len) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  switch (len) {
    case 1: return b[0];
    case 2: return ((b[0] & 0x1Fu) << 6) | (b[1] & 0x3Fu);
    case 3: return ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu);
    default: return ((b[0] & 0x07u) << 18) | ((b[1] & 0x3Fu) << 12) | ((b[2] & 0x3Fu) << 6) | (b[3] & 0x3Fu);
  }
}

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the maximal subpart at the start of `s`, which does not begin with a
// valid sequence: the lead byte and the continuation bytes that could still
// complete it. One replacement character stands for the whole subpart.
std::size_t invalid_length(std::string_view s) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char lead = b[0];
  std::size_t needed = 0;
  // These bounds apply to the second byte only. E0 and F0 raise the low one to shut out overlong
  // forms, ED lowers the high one to shut out surrogates, and F4 to stay within U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  // Starts at 1 so that lossy_utf8 moves forward even on a stray continuation byte. E2 82 41 gives
  // 2: the 41 is outside the bounds and is left for the next round.
  std::size_t len = 1;
  while (len <= needed && len < s.size() && b[len] >= low && b[len] <= high) {
    ++len;
    low = 0x80;
    high = 0xBF;
  }
  return len;
}

// Length of the valid sequence ending at `end`, or 0.
std::size_t last_length(std::string_view s) {
  // A continuation byte cannot start a sequence, so a shorter tail of a longer character does not
  // match by itself.
  for (std::size_t len = 1; len <= 4 && len <= s.size(); ++len) {
    if (record::utf8_first_length(s.substr(s.size() - len)) == len) return len;
  }
  return 0;
}

}  // namespace

const std::shared_ptr<const std::string>& SharedText::empty() {
  // Built on first use, so a default SharedText made during static initialization elsewhere still
  // finds it.
  static const auto e = std::make_shared<const std::string>();
  return e;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    const std::size_t len = record::utf8_first_length(bytes);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(invalid_length(bytes));
    } else {
      out.append(bytes.substr(0, len));
      bytes.remove_prefix(len);
    }
  }
  return out;
}

std::string quoted(std::string_view text) {
  const std::string valid = lossy_utf8(text);
  std::string_view rest = valid;
  std::string out = "\"";
  while (!rest.empty()) {
    const std::size_t len = record::utf8_first_length(rest);
    const char32_t c = decode_utf8(rest, len);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == 0) {
      out += "\\0";
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else {
      out.append(rest.substr(0, len));
    }
    rest.remove_prefix(len);
  }
  out += '"';
  return out;
}

std::string_view trim_unicode(std::string_view text) {
  while (!text.empty()) {
    const std::size_t len = record::utf8_first_length(text);
    if (len == 0 || !is_white_space(decode_utf8(text, len))) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    const std::size_t len = last_length(text);
    if (len == 0 || !is_white_space(decode_utf8(text.substr(text.size() - len), len))) break;
    text.remove_suffix(len);
  }
  return text;
}

}  // namespace ccam::domain
