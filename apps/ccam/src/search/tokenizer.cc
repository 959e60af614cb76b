/*
 * Folds text to a plain lower-case form and splits it into search words. Labels and queries go
 * through the same two steps, which is what makes them comparable. Folding decomposes each
 * character, then drops or maps the pieces one at a time; splitting works on the folded result and
 * filters stop words last.
 */
#include "search/tokenizer.h"

#include <algorithm>
#include <array>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace ccam::search::tokenizer {

namespace {

// Compared with folded tokens, so an entry with a capital or an accent would never match. The
// single letters catch elisions: "l'epaule" splits into "l" and "epaule".
constexpr std::array<std::string_view, 24> kStopWords = {
    "a",  "d",   "l",   "au",  "ce",  "de",  "du",  "en",  "et",   "la",   "le",   "ou",
    "un", "aux", "ces", "des", "les", "par", "sur", "une", "avec", "dans", "pour", "sans"};

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void append_utf8(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  std::int32_t len = 0;
  UBool error = false;
  U8_APPEND(buf, len, U8_MAX_LENGTH, c, error);
  if (!error) out.append(buf, static_cast<std::size_t>(len));
}

// The full lower-case mapping of one character on its own (no context rule).
void append_lower(std::string& out, UChar32 c) {
  // Two units are enough for one code point, as those above U+FFFF take a surrogate pair.
  UChar source[2];
  std::int32_t length = 0;
  U16_APPEND_UNSAFE(source, length, c);
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t written = u_strToLower(lowered, 8, source, length, "", &status);
  // If the mapping fails or does not fit, the character is kept unchanged rather than lost.
  if (U_FAILURE(status) || written > 8) {
    append_utf8(out, c);
    return;
  }
  for (std::int32_t i = 0; i < written;) {
    UChar32 l;
    U16_NEXT_UNSAFE(lowered, i, l);
    append_utf8(out, l);
  }
}

void fold_char(std::string& out, UChar32 c) {
  // After decomposition "é" arrives as "e" and a combining accent; dropping the accent here leaves
  // "e".
  if ((U_GET_GC_MASK(c) & U_GC_M_MASK) != 0) return;
  switch (c) {
    case 0x00C6:
    case 0x00E6: out += "ae"; return;
    case 0x0152:
    case 0x0153: out += "oe"; return;
    case 0x2018:
    case 0x2019: out += '\''; return;
    default: append_lower(out, c);
  }
}

bool is_word_char(UChar32 c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

}  // namespace

std::string fold(std::string_view text) {
  std::string out;
  // Pure ASCII has nothing to decompose, so lowering the letters gives the same result without
  // ICU.
  if (is_ascii(text)) {
    out.reserve(text.size());
    for (const char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // ICU offsets are 32-bit signed, so longer text is cut at INT32_MAX bytes.
  const auto size = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  icu::UnicodeString decomposition;
  for (std::int32_t i = 0; i < size;) {
    UChar32 c;
    U8_NEXT(bytes, i, size, c);
    if (c < 0) c = 0xFFFD;
    // False also means that the character has no decomposition, and it is then folded as it is.
    if (U_SUCCESS(status) && nfd->getDecomposition(c, decomposition)) {
      for (std::int32_t j = 0; j < decomposition.length();) {
        const UChar32 d = decomposition.char32At(j);
        j += U16_LENGTH(d);
        fold_char(out, d);
      }
    } else {
      fold_char(out, c);
    }
  }
  return out;
}

std::vector<std::string> tokens(std::string_view text) {
  const std::string folded = fold(text);
  std::vector<std::string> all;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(folded.data());
  const auto size = static_cast<std::int32_t>(std::min<std::size_t>(folded.size(), INT32_MAX));
  std::int32_t start = -1;
  for (std::int32_t i = 0; i < size;) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, size, c);
    const bool word = c >= 0 && is_word_char(c);
    if (word && start < 0) start = at;
    if (!word && start >= 0) {
      all.emplace_back(folded, static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
      start = -1;
    }
  }
  // A word that runs to the end meets no separator, so it is added here.
  if (start >= 0) all.emplace_back(folded, static_cast<std::size_t>(start));

  std::vector<std::string> kept;
  for (const auto& t : all)
    if (std::find(kStopWords.begin(), kStopWords.end(), t) == kStopWords.end()) kept.push_back(t);
  // A query such as "la" keeps its stop words, so it still has something to search.
  return kept.empty() ? all : kept;
}

}  // namespace ccam::search::tokenizer
