// The backup writer: a snapshot becomes the sheets of the backup workbook (typed cells of
// the exports' table model), rendered by the exports' XLSX renderer. Free texts longer
// than a cell holds continue in "text_parts".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/date.h"
#include "calendar/date_time.h"
#include "modules/procedure_log/application/backup/error.h"
#include "modules/procedure_log/application/backup/snapshot.h"
#include "modules/procedure_log/application/export/sheet.h"
#include "modules/procedure_log/domain/catalog/catalog_index.h"
#include "modules/procedure_log/domain/entry/surgery.h"
#include "result/result.h"
#include "uuid/uuid.h"

namespace procedure_log::application::backup {

// The "text_parts" rows met so far: owner, field, part number, piece.
class LongTexts {
 public:
  // The cell of the text's first 32,767 characters (empty for an empty text); each
  // further piece of 32,767 characters becomes a row numbered from 1.
  exports::Cell cell(const uuid::Uuid& owner, std::string_view field, std::string_view text);

  std::vector<std::vector<exports::Cell>>& rows() { return rows_; }

 private:
  std::vector<std::vector<exports::Cell>> rows_;
};

namespace write {

// The workbook's bytes, or the could-not-be-written error carrying the renderer's text.
[[nodiscard]] result::Result<std::vector<std::uint8_t>, BackupError> write(const BackupSnapshot& snapshot);

// A sheet with the autofilter on.
exports::Sheet sheet(std::string_view name, std::span<const std::string_view> headers,
                     std::vector<std::vector<exports::Cell>> rows);
// "%Y-%m-%d" as text; empty when absent.
exports::Cell date(const std::optional<calendar::CalendarDate>& date);
// RFC 3339 with milliseconds and "Z", as text.
exports::Cell timestamp(const calendar::UtcDateTime& at);
// The display names of the ids the index knows, one per line; empty when none is known.
exports::Cell references(const domain::catalog::CatalogIndex& index, std::span<const uuid::Uuid> ids);
// The surgery types whose item is known, one per line, and their sides ("left", "right",
// "-" for none), the sides empty when no kept surgery has one.
std::pair<exports::Cell, exports::Cell> surgeries(const domain::catalog::CatalogIndex& index,
                                                  std::span<const domain::surgery::PerformedSurgery> surgeries);

}  // namespace write

}  // namespace procedure_log::application::backup
