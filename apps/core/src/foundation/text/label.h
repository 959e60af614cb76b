// How labels typed by the user are cleaned before they are stored: runs of Unicode white
// space become one space and the ends are trimmed; nothing else changes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation::text {

// True for the characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

// The cleaned label, or absent when nothing but white space is left.
std::optional<std::string> clean_label(std::string_view text);
std::optional<std::string> clean_optional(const std::optional<std::string>& text);
// A list kept in one text, one item per line: each line cleaned, empty ones dropped.
std::vector<std::string> clean_lines(std::string_view text);
// The text without the white space at its ends, as a view into it.
std::string_view trim(std::string_view text);
// Free texts (notes): only the trailing white space goes.
std::string trim_end(std::string_view text);
// The number of Unicode scalar values (the unit of every length limit on labels).
std::size_t char_count(std::string_view text);

}  // namespace foundation::text
