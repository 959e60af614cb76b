// The smallest set of splices turning one text into another, compared by extended
// grapheme clusters so that no cluster is ever cut.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace crdt::detail {

struct TextEdit {
  std::size_t pos = 0;  // code points, in the old text
  std::size_t del = 0;  // code points
  std::u32string insert;
};

// Edits in ascending order of position; apply them from the last to the first.
std::vector<TextEdit> grapheme_diff(const std::u32string& old_text, const std::u32string& new_text);

}  // namespace crdt::detail
