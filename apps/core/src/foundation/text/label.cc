/*
 * Cleans and measures UTF-8 labels without converting them. One walker splits the text into code
 * points and flags the white ones; the trimming, collapsing and counting functions are small
 * visitors over it that work with byte offsets, so kept bytes are copied exactly as they came.
 */
#include "foundation/text/label.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace foundation::text {
namespace {

// Calls `visit(start, end, is_white)` for each code point of `text`; ill-formed bytes
// count as one non-white unit each and pass through untouched.
template <class Visit>
void for_each_code_point(std::string_view text, Visit&& visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT gives a negative value for ill-formed input, which must not reach the property
    // lookup; ASCII is settled by comparison alone.
    const bool white =
        c >= 0 && (c < 0x80 ? (c == ' ' || (c >= 0x09 && c <= 0x0D)) : u_isUWhiteSpace(c) != 0);
    visit(static_cast<std::size_t>(start), static_cast<std::size_t>(i), white);
  }
}

}  // namespace

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

std::string_view trim(std::string_view text) {
  // text.size() stands for "nothing kept yet", as no code point can start there. For " ab " the
  // walk ends with first 1 and last 3, giving the two bytes "ab".
  std::size_t first = text.size(), last = 0;
  for_each_code_point(text, [&](std::size_t start, std::size_t end, bool white) {
    if (white) return;
    if (first == text.size()) first = start;
    last = end;
  });
  return first == text.size() ? std::string_view() : text.substr(first, last - first);
}

std::optional<std::string> clean_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for_each_code_point(text, [&](std::size_t start, std::size_t end, bool white) {
    if (white) {
      // White space is remembered, not written, so leading and trailing runs vanish and inner ones
      // become a single space.
      pending_space = !out.empty();
      return;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(text.substr(start, end - start));
  });
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> clean_optional(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return clean_label(*text);
}

std::vector<std::string> clean_lines(std::string_view text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  // With <=, a text that is empty or ends in a newline yields one last empty piece, which
  // clean_label drops; end + 1 then passes the size and stops the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // The '\r' of a CRLF line end is white space, so it goes too.
    if (auto item = clean_label(text.substr(start, end - start))) items.push_back(std::move(*item));
    start = end + 1;
  }
  return items;
}

std::string trim_end(std::string_view text) {
  // Stays 0 when all is white, giving an empty string.
  std::size_t keep = 0;
  for_each_code_point(text, [&](std::size_t, std::size_t end, bool white) {
    if (!white) keep = end;
  });
  return std::string(text.substr(0, keep));
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for_each_code_point(text, [&](std::size_t, std::size_t, bool) { ++count; });
  return count;
}

}  // namespace foundation::text
