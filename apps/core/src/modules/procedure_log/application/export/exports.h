// Renders the sheets of an export as the bytes of one file, XLSX or CSV.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "modules/procedure_log/application/export/error.h"
#include "modules/procedure_log/application/export/sheet.h"
#include "result/result.h"

namespace procedure_log::exports {

// XLSX (`xlsx` set) uses the date format, CSV the decimal separator; CSV writes the first
// sheet only and cannot fail but for want of memory.
[[nodiscard]] result::Result<std::vector<std::uint8_t>, ExportError> render(std::vector<Sheet> sheets, bool xlsx,
                                                                            std::string_view decimal_separator,
                                                                            std::string_view date_format);

}  // namespace procedure_log::exports
