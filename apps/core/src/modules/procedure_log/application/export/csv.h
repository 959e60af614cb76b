// CSV texts of the exports: UTF-8 with a byte-order mark, fields separated by ";", lines
// ended by CR LF, numbers with the caller's decimal separator.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modules/procedure_log/application/export/sheet.h"

namespace procedure_log::exports::csv {

// A text as one field: an apostrophe before a leading + - = @ TAB or CR, so that no
// spreadsheet program takes it for a formula; quoted, quotes doubled, when it holds a line
// break, a quote or ";".
std::string field(std::string_view text);

// The text of one cell (Text through field, every other kind as it is).
std::string cell_text(const Cell& cell, std::string_view separator);

// The first sheet only; no sheet gives no bytes at all.
std::vector<std::uint8_t> render(std::span<const Sheet> sheets, std::string_view separator);

}  // namespace procedure_log::exports::csv
