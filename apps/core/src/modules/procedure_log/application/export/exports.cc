/*
 * Chooses the XLSX or the CSV writer for a set of sheets and gives both the same result type.
 */
#include "modules/procedure_log/application/export/exports.h"

#include <new>

#include "modules/procedure_log/application/export/csv.h"
#include "modules/procedure_log/application/export/xlsx.h"

namespace procedure_log::exports {

result::Result<std::vector<std::uint8_t>, ExportError> render(std::vector<Sheet> sheets, bool xlsx,
                                                              std::string_view decimal_separator,
                                                              std::string_view date_format) {
  if (xlsx) return xlsx::render(sheets, date_format);
  // csv::render returns plain bytes and has no way to report an error, so running out of memory is
  // turned into a Write error here.
  try {
    return csv::render(sheets, decimal_separator);
  } catch (const std::bad_alloc&) {
    return result::unexpected(ExportError::write("out of memory"));
  }
}

}  // namespace procedure_log::exports
