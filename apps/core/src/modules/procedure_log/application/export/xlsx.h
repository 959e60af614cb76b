// The XLSX half of the exports, also called directly by the backup writer: one worksheet
// per sheet, in order, under its cleaned name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modules/procedure_log/application/export/error.h"
#include "modules/procedure_log/application/export/sheet.h"
#include "result/result.h"

namespace procedure_log::exports::xlsx {

// The most characters a cell holds.
inline constexpr std::size_t max_cell_chars = 32'767;

// The first 32,767 characters (Unicode scalar values) of the text, cut at a character
// boundary; the text itself when shorter.
std::string truncated(std::string_view text);

// The worksheet name that a sheet's wanted name becomes, given the names (as cleaned)
// of the worksheets before it.
std::string worksheet_name(std::string_view wanted, const std::vector<std::string>& taken);

// Where the workbook keeps its texts: in each cell (the exports: quicker to write), or
// once each in the shared-strings part (the backup workbook).
enum class Texts { inline_cells, shared };

// The workbook's bytes; `date_format` is the number format of date cells ("yyyy-mm-dd"),
// an empty text giving the general format.
[[nodiscard]] result::Result<std::vector<std::uint8_t>, ExportError> render(std::span<const Sheet> sheets,
                                                                            std::string_view date_format,
                                                                            Texts texts = Texts::inline_cells);

}  // namespace procedure_log::exports::xlsx
