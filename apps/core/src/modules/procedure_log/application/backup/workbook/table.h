// One sheet of a backup workbook read as a table: the header row found, the requested
// columns mapped by name, and each data row's cells as a few value kinds. Values are
// never judged here; the readers of each sheet decide what a value may be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "calendar/date.h"
#include "calendar/date_time.h"
#include "modules/procedure_log/application/backup/error.h"
#include "modules/procedure_log/domain/values/error.h"
#include "modules/procedure_log/domain/values/values.h"
#include "result/result.h"
#include "uuid/uuid.h"

namespace spreadsheet {
class WorkbookReader;
struct Cell;
}  // namespace spreadsheet

namespace procedure_log::application::backup {

class TextParts;

// One cell as a table delivers it.
class Value {
 public:
  enum class Kind : std::uint8_t { empty, text, number, boolean, date, unsupported };

  Value() = default;
  static Value text(std::string text) { return Value(std::move(text)); }
  static Value number(double number) { return Value(number); }
  static Value boolean(bool value) { return Value(value); }
  static Value date(calendar::CalendarDate date) { return Value(date); }
  static Value unsupported() { return Value(Unsupported{}); }
  // What the workbook reader's cell is (`date1904` from the workbook); its text is moved.
  static Value of(spreadsheet::Cell cell, bool date1904);

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool is_empty() const { return kind() == Kind::empty; }
  // Each reads the payload of its kind only.
  const std::string& text_value() const { return std::get<std::string>(value_); }
  double number_value() const { return std::get<double>(value_); }
  bool boolean_value() const { return std::get<bool>(value_); }
  const calendar::CalendarDate& date_value() const { return std::get<calendar::CalendarDate>(value_); }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  struct Unsupported {
    bool operator==(const Unsupported&) const = default;
  };
  template <class T>
  explicit Value(T value) : value_(std::move(value)) {}

  std::variant<std::monostate, std::string, double, bool, calendar::CalendarDate, Unsupported> value_;
};

// The sheet name and the requested columns, shared by every row of one table.
struct TableColumns {
  std::string sheet;
  std::vector<std::string> names;
};

// One data row. It holds only its non-empty cells: a crafted sheet of a million rows of
// one cell each must not cost a million full rows.
class Row {
 public:
  Row(std::shared_ptr<const TableColumns> columns, std::uint32_t number)
      : columns_(std::move(columns)), number_(number) {}

  // The value under the requested column at `position`; empty when the sheet has none.
  const Value& value(std::size_t position) const;
  // The value under the requested column of that name; empty for a name not requested.
  const Value& value(std::string_view column) const;
  // Sets the value at `position` (a requested column's index).
  void set(std::size_t position, Value value);

  const std::string& sheet() const { return columns_->sheet; }
  std::span<const std::string> columns() const { return columns_->names; }
  // The row's number as a spreadsheet program shows it (1-based).
  std::uint32_t number() const { return number_; }

  // Typed readings of one requested column (defined in read/rows.cc). Strict about the
  // kind of cell, lenient about its form: white space around a value is ignored, numbers
  // may come as text. Each fails with `error(column)`.
  template <class T>
  using Read = result::Result<T, BackupError>;
  [[nodiscard]] Read<std::optional<std::string>> text(std::string_view column) const;
  [[nodiscard]] Read<std::optional<calendar::CalendarDate>> date(std::string_view column) const;
  [[nodiscard]] Read<std::optional<calendar::UtcDateTime>> timestamp(std::string_view column) const;
  [[nodiscard]] Read<std::optional<uuid::Uuid>> uuid(std::string_view column) const;
  // Euros to cents, 0 to 1,000,000.00 €.
  [[nodiscard]] Read<std::optional<std::int64_t>> amount(std::string_view column) const;
  // An empty cell is false.
  [[nodiscard]] Read<bool> boolean(std::string_view column) const;
  [[nodiscard]] Read<std::optional<std::int64_t>> integer(std::string_view column) const;
  // One cleaned label per non-blank line, duplicates kept.
  [[nodiscard]] Read<std::vector<std::string>> list(std::string_view column) const;
  // The cell's text followed by its continuation parts; never absent.
  [[nodiscard]] Read<std::string> long_text(std::string_view column, const uuid::Uuid& owner,
                                            const TextParts& parts) const;
  // One of the enumeration's codes, exactly, after trimming (read/rows.h).
  template <class E>
  [[nodiscard]] Read<std::optional<E>> code(std::string_view column) const;
  // One optional side per line: "", "-", "left" or "right".
  [[nodiscard]] Read<std::vector<std::optional<domain::values::LimbSide>>> sides(std::string_view column) const;

  // "<sheet> row <n>: <column>" as a not-valid-backup error.
  BackupError error(std::string_view column) const;
  // "<sheet> row <n>: <the domain's message>".
  BackupError rejected(domain::DomainError error) const;

 private:
  std::shared_ptr<const TableColumns> columns_;
  // By position, ascending.
  std::vector<std::pair<std::uint16_t, Value>> cells_;
  std::uint32_t number_;
};

namespace read {

// The rows of the sheet named exactly `sheet`, in sheet order, with `columns` mapped by
// header; none when the workbook has no such sheet. Fails with the sheet name and the
// reader's text, or with "<sheet>: missing column <name>" for the first required column
// that the header row lacks, or with "<sheet>: more than <n> rows" once more than
// `max_rows` data rows hold a value (a sheet that holds a few rows is not read to its end).
[[nodiscard]] result::Result<std::optional<std::vector<Row>>, BackupError> table(
    const spreadsheet::WorkbookReader& workbook, std::string_view sheet, std::span<const std::string_view> columns,
    std::size_t max_rows = static_cast<std::size_t>(-1));

}  // namespace read

}  // namespace procedure_log::application::backup
