// Strict UTF-8 validation: no overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace record {

bool valid_utf8(std::string_view text);

// Length in bytes of the first scalar value of valid UTF-8 `text`, or 0 when the
// text is empty or does not start with a valid sequence.
std::size_t utf8_first_length(std::string_view text);

// Appends the UTF-8 form of one scalar value (at most U+10FFFF, no surrogate).
void append_utf8(std::string& out, char32_t c);

}  // namespace record
