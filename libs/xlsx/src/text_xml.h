// The XML side of cell texts, shared by the writer's parts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace spreadsheet::detail {

struct TextMeasure {
  std::size_t chars = 0;
  std::size_t pixels = 0;  // estimated width in the default font
};

// Appends the XML form of a cell text: entities for & < >, _xHHHH_ for NUL, the C0
// controls but TAB and LF, CR, U+FFFE and U+FFFF, _x005F_ for an underscore that would
// otherwise read as the start of an escape, U+FFFD for ill-formed UTF-8.
TextMeasure append_cell_text(std::string& out, std::string_view text);

// Whether a reader must be told to keep the white space at the ends.
bool needs_space_preserve(std::string_view text);

}  // namespace spreadsheet::detail
