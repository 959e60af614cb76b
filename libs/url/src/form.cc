/*
 * Turns name-value pairs into query text and back, keeping no state between calls. Writing sends
 * both sides of each pair through one encoder that appends to a single string. Reading cuts the
 * query at the raw "&" and "=" first and decodes each side afterwards, so an escaped "%26" or
 * "%3D" stays inside its name or value.
 */
#include "url/form.h"

#include <cstdint>

namespace url {

namespace {

bool kept(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What a lead byte asks of the bytes after it: how many, and the range of the first.
struct Lead {
  std::size_t continuations = 0;
  // Inclusive bounds for the next continuation byte; some leads narrow them for the first one.
  unsigned char lo = 0x80, hi = 0xBF;
};

// False for a byte that starts no sequence (a stray continuation, C0, C1, F5 to FF).
bool lead_of(unsigned char b, Lead& lead) {
  lead = Lead{};
  if (b < 0x80) return true;
  if (b >= 0xC2 && b <= 0xDF) {
    lead.continuations = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    lead.continuations = 2;
    // A lower second byte would be an overlong form: E0 80 AF would spell "/" again.
    if (b == 0xE0) lead.lo = 0xA0;
    if (b == 0xED) lead.hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    lead.continuations = 3;
    if (b == 0xF0) lead.lo = 0x90;
    // F4 90 and above would pass U+10FFFF.
    if (b == 0xF4) lead.hi = 0x8F;
  } else {
    return false;
  }
  return true;
}

// Each maximal ill-formed part becomes one U+FFFD, as the Encoding Standard's decoder does.
std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    Lead lead;
    const std::size_t start = i++;
    bool whole = lead_of(static_cast<unsigned char>(s[start]), lead);
    for (std::size_t k = 0; whole && k < lead.continuations; ++k) {
      const auto b = i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
      // The offending byte is not consumed, so the outer loop tries it as a lead: E2 82 41 gives
      // one U+FFFD, then "A".
      if (i >= s.size() || b < lead.lo || b > lead.hi) {
        whole = false;
        break;
      }
      // A narrowed range holds for the first continuation only.
      lead.lo = 0x80;
      lead.hi = 0xBF;
      ++i;
    }
    if (whole)
      out.append(s.substr(start, i - start));
    else
      out.append("\xEF\xBF\xBD");
  }
  return out;
}

std::string form_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  // Repair waits until all escapes are bytes, since one character may span several: "%C3%A9" is a
  // single "é".
  return utf8_lossy(bytes);
}

}  // namespace

void form_encode_to(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    // Where char is signed, a byte from 80 up would be negative and index outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    if (kept(c)) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
}

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  form_encode_to(out, text);
  return out;
}

std::string form_serialize(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Every pair writes at least "=", so only the first finds the string empty.
    if (!out.empty()) out.push_back('&');
    form_encode_to(out, name);
    out.push_back('=');
    form_encode_to(out, value);
  }
  return out;
}

FormPairs form_parse(std::string_view query) {
  FormPairs pairs;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view piece = query.substr(start, end - start);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      const std::string_view name = piece.substr(0, eq);
      // Without the npos case, eq + 1 would wrap to 0 and "a" would become its own value. "a=b=c"
      // gives the value "b=c".
      const std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      pairs.emplace_back(form_decode(name), form_decode(value));
    }
    // After the last piece this is size + 1, which ends the loop.
    start = end + 1;
  }
  return pairs;
}

}  // namespace url
