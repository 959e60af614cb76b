/*
 * Turns one sheet of a workbook into rows that can be asked for a value by column position or
 * name. The table function pulls cells from the reader one at a time, converts each with
 * Value::of, takes the row of the first non-empty cell as the header, and files later values under
 * the position their sheet column was mapped to. The rows of one table share a single
 * TableColumns, whose names the lookup by name searches. Rows are sparse, so a lookup that finds
 * nothing gives a shared empty value, not a failure.
 */
#include "modules/procedure_log/application/backup/workbook/table.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "modules/procedure_log/application/backup/workbook/format.h"
#include "foundation/text/label.h"
#include "xlsx/reader.h"
#include "xlsx/text.h"

namespace procedure_log::application::backup {

namespace {

using result::Result;
using result::unexpected;

// Serials from 1 up to this bound are dates; others are not what a backup writes.
constexpr double kLastSerial = 80'000;

// An ISO 8601 duration ("P1D", "-PT2H") rather than a date-time.
bool is_duration_text(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  return !text.empty() && text.front() == 'P';
}

// Without Unicode white space at either end.
std::string_view trimmed(std::string_view text) {
  // With these starting values, text that is blank throughout leaves first at or after end, which
  // the last line turns into an empty view.
  std::size_t first = text.size();
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto c = spreadsheet::decode_utf8(text, at);
    if (!foundation::text::is_white_space(c.code_point)) {
      first = std::min(first, at);
      end = at + c.length;
    }
    at += c.length;
  }
  return first < end ? text.substr(first, end - first) : std::string_view();
}

// A static, because Row::value returns a reference that must outlive the call even when the row
// has no such cell.
const Value& empty_value() {
  static const Value empty;
  return empty;
}

}  // namespace

Value Value::of(spreadsheet::Cell cell, bool date1904) {
  using spreadsheet::CellKind;
  switch (cell.kind) {
    case CellKind::empty: return Value();
    // Empty text counts as an empty cell, so table skips it and it cannot start the header or
    // create a row.
    case CellKind::string: return cell.text.empty() ? Value() : Value::text(std::move(cell.text));
    case CellKind::number: return Value::number(cell.number);
    case CellKind::boolean: return Value::boolean(cell.boolean);
    case CellKind::error: return Value::unsupported();
    case CellKind::iso_text:
      if (cell.text.empty()) return Value();
      return is_duration_text(cell.text) ? Value::unsupported() : Value::text(std::move(cell.text));
    case CellKind::date_time: {
      // The range test is negated as a whole so that NaN is refused too. A serial of 0.5, a time
      // without a day, is also unsupported.
      if (cell.duration || !(cell.number >= 1 && cell.number < kLastSerial)) return Value::unsupported();
      const auto at = spreadsheet::date_time_of_serial(cell.number, date1904);
      // Only the day is kept; the serial's time of day is dropped.
      return at ? Value::date(at->date) : Value::unsupported();
    }
  }
  return Value::unsupported();
}

const Value& Row::value(std::size_t position) const {
  // The binary search relies on cells_ being sorted by position, which set keeps true.
  const auto at = std::lower_bound(cells_.begin(), cells_.end(), position,
                                   [](const auto& cell, std::size_t p) { return cell.first < p; });
  return at != cells_.end() && at->first == position ? at->second : empty_value();
}

const Value& Row::value(std::string_view column) const {
  const auto& names = columns_->names;
  const auto at = std::find(names.begin(), names.end(), column);
  return at == names.end() ? empty_value() : value(static_cast<std::size_t>(at - names.begin()));
}

// Inserts in position order, or replaces the value already there. The position is narrowed to 16
// bits, so a table's column list must stay within that range.
void Row::set(std::size_t position, Value value) {
  const auto p = static_cast<std::uint16_t>(position);
  const auto at =
      std::lower_bound(cells_.begin(), cells_.end(), p, [](const auto& cell, std::uint16_t q) { return cell.first < q; });
  if (at != cells_.end() && at->first == p) {
    at->second = std::move(value);
  } else {
    cells_.emplace(at, p, std::move(value));
  }
}

namespace read {

Result<std::optional<std::vector<Row>>, BackupError> table(const spreadsheet::WorkbookReader& workbook,
                                                           std::string_view sheet,
                                                           std::span<const std::string_view> columns,
                                                           std::size_t max_rows) {
  const auto& sheets = workbook.sheets();
  const auto found = std::find_if(sheets.begin(), sheets.end(), [&](const auto& s) { return s.name == sheet; });
  if (found == sheets.end()) return std::optional<std::vector<Row>>();

  const auto reader_failure = [&](const spreadsheet::Error& error) {
    return unexpected(BackupError::invalid(std::string(sheet) + ": " + error.text));
  };
  auto cells = workbook.cells(static_cast<std::size_t>(found - sheets.begin()));
  if (!cells) return reader_failure(cells.error());

  auto shared = std::make_shared<TableColumns>();
  shared->sheet = std::string(sheet);
  shared->names.assign(columns.begin(), columns.end());
  const std::shared_ptr<const TableColumns> names = shared;

  std::optional<std::uint32_t> header_row;
  std::unordered_map<std::uint32_t, std::size_t> mapped;  // sheet column -> requested position
  std::vector<bool> taken(columns.size(), false);
  std::map<std::uint32_t, Row> rows;
  auto last = rows.end();
  const bool date1904 = workbook.date1904();

  while (true) {
    auto next = cells->next();
    if (!next) return reader_failure(next.error());
    if (!*next) break;
    spreadsheet::Cell& cell = **next;
    Value value = Value::of(std::move(cell), date1904);
    if (value.is_empty()) continue;
    // Blank cells were skipped above, so empty rows before the header do no harm.
    if (!header_row) header_row = cell.row;
    if (cell.row == *header_row) {
      if (value.kind() != Value::Kind::text) continue;
      const std::string_view name = trimmed(value.text_value());
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] != name) continue;
        // When two header cells bear the same name, the first one delivered supplies the column
        // and the later one stays unmapped.
        if (!taken[i]) {
          taken[i] = true;
          mapped.emplace(cell.column, i);
        }
        break;
      }
      continue;
    }
    if (cell.row < *header_row) continue;
    const auto column = mapped.find(cell.column);
    if (column == mapped.end()) continue;
    // Cells come row by row, so the row of the previous cell is almost always the one.
    if (last == rows.end() || last->first != cell.row) {
      // A row comes into being only with its first value under a requested column, so rows filled
      // elsewhere neither appear nor count towards max_rows. The reader's row 4 gets number 5, as
      // row numbers shown to people start at 1.
      last = rows.try_emplace(cell.row, names, cell.row + 1).first;
      if (rows.size() > max_rows) {
        return unexpected(
            BackupError::invalid(std::string(sheet) + ": more than " + std::to_string(max_rows) + " rows"));
      }
    }
    last->second.set(column->second, std::move(value));
  }

  // Checked after the cells are read, so a sheet without a single value also fails here, on its
  // first required column.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!taken[i] && !format::is_optional_column(columns[i])) {
      return unexpected(BackupError::invalid(std::string(sheet) + ": missing column " + std::string(columns[i])));
    }
  }

  std::vector<Row> out;
  out.reserve(rows.size());
  // The map is ordered by row number, which gives sheet order even if cells came out of order.
  for (auto& [number, row] : rows) out.push_back(std::move(row));
  return std::optional(std::move(out));
}

}  // namespace read

}  // namespace procedure_log::application::backup
