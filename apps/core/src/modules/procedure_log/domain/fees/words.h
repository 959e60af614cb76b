// Reading the one-line texts of the profile document: words at runs of Unicode white
// space, and the canonical decimal numbers inside them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace procedure_log::domain::fees {

// The words of `text`; leading and trailing white space ignored, no empty word.
std::vector<std::string> split_words(std::string_view text);

// The canonical decimal text of a number from 0 to 65535: ASCII digits, no sign, no
// leading zero (zero is "0"). Anything else is none.
std::optional<std::uint16_t> parse_canonical_u16(std::string_view text);

}  // namespace procedure_log::domain::fees
