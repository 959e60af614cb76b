// Reading rows of a backup workbook: the optional sheets, the continuation parts of long
// texts and the enumeration codes of a row's cells.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/procedure_log/application/backup/error.h"
#include "modules/procedure_log/application/backup/workbook/table.h"
#include "modules/procedure_log/domain/values/codes.h"
#include "foundation/text/label.h"
#include "result/result.h"
#include "uuid/uuid.h"

namespace spreadsheet {
class WorkbookReader;
}

namespace procedure_log::application::backup {

// The pieces that continue long texts (sheet "text_parts"), by owner and field, each
// field's pieces ordered by part number (rows of one number keep their sheet order).
class TextParts {
 public:
  [[nodiscard]] static result::Result<TextParts, BackupError> read(std::span<const Row> rows);

  // The pieces joined; empty when the field has none.
  std::string joined(const uuid::Uuid& owner, std::string_view field) const;

 private:
  std::map<std::pair<uuid::Uuid, std::string>, std::vector<std::pair<std::int64_t, std::string>>, std::less<>>
      parts_;
};

namespace read {

// The not-valid-backup error with that detail.
BackupError invalid(std::string detail);

// The rows of an optional sheet: none when the workbook lacks it.
[[nodiscard]] result::Result<std::vector<Row>, BackupError> rows(const spreadsheet::WorkbookReader& workbook,
                                                                std::string_view sheet,
                                                                std::span<const std::string_view> columns);

}  // namespace read

template <class E>
Row::Read<std::optional<E>> Row::code(std::string_view column) const {
  auto text = this->text(column);
  if (!text) return result::unexpected(std::move(text).error());
  if (!*text) return std::optional<E>();
  const auto value = domain::from_code<E>(foundation::text::trim(**text));
  if (!value) return result::unexpected(error(column));
  return value;
}

}  // namespace procedure_log::application::backup
