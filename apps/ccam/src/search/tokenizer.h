// The text folding and word splitting of the act search: lower case, no accents,
// ligatures spelled out, French stop words dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ccam::search::tokenizer {

// Canonical decomposition of each character, combining marks dropped, "æ" and "œ"
// spelled "ae" and "oe", typographic single quotes made ASCII, then lower case.
// Separators stay. Invalid UTF-8 reads as U+FFFD.
std::string fold(std::string_view text);

// The folded runs of letters and digits, in order, duplicates kept, French stop
// words removed unless nothing else is left.
std::vector<std::string> tokens(std::string_view text);

}  // namespace ccam::search::tokenizer
