/*
 * Turns user text into a comparison key, composed form or upper case through ICU's UTF-16 strings.
 * The key comes from one of two paths, a byte loop for pure ASCII and a decompose, filter and
 * lower loop for the rest, which must agree on ASCII characters. When ICU reports an error, the
 * text is carried on less transformed instead of the call failing.
 */
#include "foundation/text/fold.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace foundation::text {
namespace {

// Ill-formed UTF-8 becomes U+FFFD here, so texts that differ only in bad bytes can get the same
// key.
icu::UnicodeString from_utf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// These six are the ASCII characters with the White_Space property, so both paths split words
// alike.
bool is_ascii_white(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// ASCII is its own NFD, has no marks and lowers one byte to one byte.
std::string fold_ascii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (const char c : text) {
    if (is_ascii_white(c)) {
      // A space is only owed once something has been written, and only paid before the next kept
      // character: " A  b " gives "a b", with nothing at either end.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

// The full lower-case mapping of one character on its own, so that no neighbour (the
// final-sigma rule) changes it.
void append_lower(icu::UnicodeString& out, UChar32 c) {
  // A code point above U+FFFF needs two UTF-16 units.
  UChar source[2];
  std::int32_t length = 0;
  U16_APPEND_UNSAFE(source, length, c);
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t written = u_strToLower(lowered, 8, source, length, "", &status);
  // A mapping that fails or overflows the buffer leaves the character as it was.
  if (U_FAILURE(status) || written > 8) {
    out.append(c);
    return;
  }
  out.append(lowered, written);
}

}  // namespace

std::string fold(std::string_view text) {
  if (is_ascii(text)) return fold_ascii(text);

  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString source = from_utf8(text);
  icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
  // Without decomposition, precomposed letters keep their accents: "É" would fold to "é", not "e".
  if (U_FAILURE(status)) decomposed = source;

  icu::UnicodeString out;
  bool pending_space = false;
  for (std::int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    // Skipped before the white space test, so a mark between a space and a letter leaves the owed
    // space pending.
    if ((U_GET_GC_MASK(c) & U_GC_M_MASK) != 0) continue;
    if (u_isUWhiteSpace(c)) {
      pending_space = !out.isEmpty();
      continue;
    }
    if (pending_space) out.append(static_cast<UChar>(' '));
    pending_space = false;
    append_lower(out, c);
  }
  return to_utf8(out);
}

std::string nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* composer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  const icu::UnicodeString composed = composer->normalize(from_utf8(text), status);
  if (U_FAILURE(status)) return std::string(text);
  return to_utf8(composed);
}

std::string to_upper(std::string_view text) {
  icu::UnicodeString value = from_utf8(text);
  // The root locale keeps "i" to "I" whatever the device's language.
  value.toUpper(icu::Locale::getRoot());
  return to_utf8(value);
}

}  // namespace foundation::text
