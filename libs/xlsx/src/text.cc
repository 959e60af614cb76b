/*
 * Reads UTF-8 one character at a time and converts cell texts to and from the _xHHHH_ escapes of
 * sheet XML. The loops over characters step by the length decode_utf8 reports, which is at least
 * one byte even for malformed input, so they end. On the way out, append_cell_text writes a text
 * and measures it in the same pass; on the way in, decode_escapes turns escapes back into
 * characters. No function keeps state between calls.
 */
#include "xlsx/text.h"

#include <unicode/uchar.h>

#include "record/utf8.h"
#include "text_xml.h"

namespace spreadsheet {

namespace {

using record::append_utf8;

constexpr char32_t kReplacement = 0xFFFD;

// The bounds are parameters because some lead bytes narrow the range of the byte right after them.
bool continuation(unsigned char b, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return b >= low && b <= high;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether `text` holds "xHHHH" from `at` (the part of an escape after its underscore).
bool escape_body_at(std::string_view text, std::size_t at) {
  // The length test comes first, since the checks read up to text[at + 4].
  if (at + 5 > text.size() || text[at] != 'x') return false;
  for (std::size_t i = 1; i < 5; ++i) {
    if (hex_value(text[at + i]) < 0) return false;
  }
  return true;
}

// Needs all seven characters, closing underscore included; a text that ends early gives false
// without a read past its end.
bool escape_at(std::string_view text, std::size_t at) {
  return at < text.size() && text[at] == '_' && escape_body_at(text, at + 1) && at + 6 < text.size() && text[at + 6] == '_';
}

// Call it only where escape_at is true, as hex_value gives -1 for other characters. Each digit
// shifts in four bits: _x0041_ gives 0x41.
char32_t escape_value(std::string_view text, std::size_t at) {
  char32_t c = 0;
  for (std::size_t i = 2; i < 6; ++i) c = (c << 4) | static_cast<char32_t>(hex_value(text[at + i]));
  return c;
}

}  // namespace

// `at` must lie inside the text. The lead byte gives the number of bytes to follow and the top
// bits, then each further byte adds six: E2 82 AC starts at 2, becomes 0x82, then 0x20AC with
// length 3.
Decoded decode_utf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t left = text.size() - at;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t c = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    // After E0 a lower byte would be an overlong form; after ED a higher one would be a surrogate.
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    // After F0 a lower byte would be overlong; after F4 a higher one would pass U+10FFFF.
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return {kReplacement, 1, false};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    // The length covers just the bytes that fitted, so the offending byte is read afresh: E2 82 41
    // gives one replacement of length 2, then "A".
    if (i >= left || !continuation(byte(i), i == 1 ? low : 0x80, i == 1 ? high : 0xBF)) return {kReplacement, i, false};
    c = (c << 6) | (byte(i) & 0x3F);
  }
  return {c, need + 1};
}

// Valid sequences are copied byte for byte; each malformed stretch becomes a single U+FFFD.
std::string repaired_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decode_utf8(text, at);
    if (!d.valid) {
      append_utf8(out, kReplacement);
    } else {
      out.append(text.substr(at, d.length));
    }
    at += d.length;
  }
  return out;
}

// Gives the bytes taken by the first `chars` characters, so a cut there never splits a sequence. A
// shorter text gives its whole size.
std::size_t prefix_length(std::string_view text, std::size_t chars) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < chars && at < text.size(); ++n) {
    const auto b = static_cast<unsigned char>(text[at]);
    at += b < 0x80 ? 1 : decode_utf8(text, at).length;
  }
  return at;
}

// A malformed stretch counts as one character, so the count is the same before and after
// repaired_utf8.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size(); ++n) {
    const auto b = static_cast<unsigned char>(text[at]);
    at += b < 0x80 ? 1 : decode_utf8(text, at).length;
  }
  return n;
}

// Maps code point by code point, without regard to locale or context. Malformed bytes come out as
// U+FFFD.
std::string lower_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const Decoded d = decode_utf8(name, at);
    append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(d.code_point))));
    at += d.length;
  }
  return out;
}

// An escape is consumed whole and its result is not scanned again: _x005F_x0041_ gives the literal
// text _x0041_.
std::string decode_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (escape_at(text, at)) {
      char32_t c = escape_value(text, at);
      at += 7;
      // A surrogate is no character: a high and low pair make one, a lone one is
      // replaced, so that the text stays well-formed UTF-8.
      if (c >= 0xD800 && c <= 0xDBFF && escape_at(text, at)) {
        const char32_t low = escape_value(text, at);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // For example _xD83D__xDE00_ gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. If the
          // second escape is no low surrogate, it is left for the next turn of the loop.
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          at += 7;
        }
      }
      append_utf8(out, c >= 0xD800 && c <= 0xDFFF ? kReplacement : c);
    } else {
      out += text[at++];
    }
  }
  return out;
}

namespace detail {

namespace {

// Approximate advance widths in pixels of the printable ASCII characters in the default
// font (Calibri 11 at 96 dpi), from the space to the tilde.
constexpr unsigned char kAsciiPixels[95] = {
    3, 5, 6, 7, 7, 11, 10, 3, 5, 5, 7, 7, 4, 5, 4, 6,   // space to /
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7,                       // digits
    4, 4, 7, 7, 7, 7, 13,                               // : to @
    9, 8, 8, 9, 7, 7, 9, 9, 4, 5, 8, 6, 12, 10, 10, 8,  // A to P
    10, 8, 7, 7, 9, 9, 13, 8, 7, 7,                     // Q to Z
    5, 6, 5, 7, 7, 4,                                   // [ to `
    7, 8, 6, 8, 8, 5, 7, 8, 4, 4, 7, 4, 12, 8, 8, 8,    // a to p
    8, 5, 6, 5, 8, 7, 11, 7, 7, 6,                      // q to z
    5, 7, 5, 7};                                        // { to ~

// Whether the character must be written as _xHHHH_.
bool needs_escape(char32_t c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0xFFFE || c == 0xFFFF; }

// Whether the text at `at` starts with a character written as an escape (so as "_").
bool escaped_at(std::string_view text, std::size_t at) {
  // With nothing after it, an escape body stays unclosed and its underscore can be written
  // plainly.
  if (at >= text.size()) return false;
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) return b == '_' || needs_escape(b);
  return needs_escape(decode_utf8(text, at).code_point);
}

constexpr char kHex[] = "0123456789ABCDEF";

void append_escape(std::string& out, char32_t c) {
  const char e[7] = {'_', 'x', kHex[(c >> 12) & 15], kHex[(c >> 8) & 15], kHex[(c >> 4) & 15], kHex[c & 15], '_'};
  out.append(e, 7);
}

}  // namespace

TextMeasure append_cell_text(std::string& out, std::string_view text) {
  TextMeasure m;
  std::size_t plain = 0;  // start of the run of bytes copied as they are
  const auto flush = [&](std::size_t at) {
    out.append(text.data() + plain, at - plain);
  };
  for (std::size_t at = 0; at < text.size();) {
    const auto b = static_cast<unsigned char>(text[at]);
    // Plain printable characters are only measured here; their bytes wait for the next flush,
    // which copies the run in one go.
    if (b >= 0x20 && b < 0x7F && b != '&' && b != '<' && b != '>' && b != '_') {
      m.pixels += kAsciiPixels[b - 0x20];
      ++m.chars;
      ++at;
      continue;
    }
    // The pending run must go out before the replacement for this character, or the order would
    // change.
    flush(at);
    std::size_t length = 1;
    if (b < 0x80) {
      m.pixels += b >= 0x20 && b < 0x7F ? kAsciiPixels[b - 0x20] : 7;
      if (b == '&') {
        out.append("&amp;");
      } else if (b == '<') {
        out.append("&lt;");
      } else if (b == '>') {
        out.append("&gt;");
      } else if (b == '_') {
        // An underscore that begins what a reader would take for an escape is escaped itself.
        if (escape_body_at(text, at + 1) && escaped_at(text, at + 6)) {
          // The text _x0041_ is written as _x005F_x0041_. A control character after the body
          // counts as a closing underscore too, because its own escape begins with one.
          append_escape(out, '_');
        } else {
          out += '_';
        }
      } else if (needs_escape(b)) {
        append_escape(out, b);
      } else {
        out += static_cast<char>(b);
      }
    } else {
      const Decoded d = decode_utf8(text, at);
      length = d.length;
      m.pixels += 8;
      if (needs_escape(d.code_point)) {
        append_escape(out, d.code_point);
      } else if (!d.valid) {
        out.append("\xEF\xBF\xBD");
      } else {
        out.append(text.data() + at, d.length);
      }
    }
    ++m.chars;
    at += length;
    // The next run starts behind this character, whose output has already been written.
    plain = at;
  }
  flush(text.size());
  return m;
}

bool needs_space_preserve(std::string_view text) {
  // front and back may not be called on an empty text.
  if (text.empty()) return false;
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return space(text.front()) || space(text.back());
}

}  // namespace detail

}  // namespace spreadsheet
