// Writes an XLSX workbook into memory: worksheets with checked names, text (inline or
// shared), number, boolean and date cells, bold and number formats, frozen panes, an autofilter (with the
// hidden name that spreadsheet programs look for) and column widths fitted to the
// contents. Texts are kept exactly (see xlsx/text.h); nothing touches the file system.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date.h"
#include "result/result.h"

namespace spreadsheet {

struct Error {
  std::string text;

  const std::string& message() const { return text; }
  bool operator==(const Error&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Error& error);

inline constexpr std::size_t max_name_chars = 31;
inline constexpr std::size_t max_text_chars = 32'767;
inline constexpr std::uint32_t max_rows = 1'048'576;
inline constexpr std::uint32_t max_columns = 16'384;

// The serial number of a day in the 1900 date system, which counts the 29 February 1900
// that never was: 1900-01-01 is 1, 1900-02-28 is 59, 1900-03-01 is 61. Days before 1900
// have none.
[[nodiscard]] result::Result<std::int64_t, Error> serial_date(const calendar::CalendarDate& date);

struct Format {
  bool bold = false;
  // An Excel number-format code; empty for the general format.
  std::string number_format;
};

// 0 is the default format (no bold, general numbers).
using FormatId = std::uint32_t;

class Worksheet;

struct SaveOptions {
  // zlib's level for the parts, 1 to 9.
  int level = 6;
};

struct BookOptions {
  // Texts go to the shared-strings part, each distinct text once, and cells refer to them;
  // otherwise every text is written inline in its cell (smaller to build, no lookup).
  bool shared_strings = false;
};

class Workbook {
 public:
  explicit Workbook(const BookOptions& options = {});
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  FormatId add_format(const Format& format);

  // A new worksheet after the others. The name (ill-formed UTF-8 repaired) must be 1 to 31
  // characters, without [ ] : * ? / \ or control characters, neither start nor end with an
  // apostrophe and differ from every other worksheet's name, case ignored (lower_name).
  // The worksheet lives as long as the workbook.
  [[nodiscard]] result::Result<Worksheet*, Error> add_worksheet(std::string_view name);

  // The bytes of the .xlsx file, or the first error met while writing cells.
  [[nodiscard]] result::Result<std::vector<std::uint8_t>, Error> save(const SaveOptions& options = {});

  struct Impl;  // opaque

 private:
  std::unique_ptr<Impl> impl_;
};

// Cells are written row by row from the top and from left to right within a row, as the
// sheet's XML is built while they arrive; a cell out of that order, past the sheet's
// limits or holding what the format cannot (a text over 32,767 characters, a number that
// is not finite) is an error that the workbook's save reports.
class Worksheet {
 public:
  const std::string& name() const { return name_; }

  void write_string(std::uint32_t row, std::uint32_t column, std::string_view text, FormatId format = 0);
  void write_number(std::uint32_t row, std::uint32_t column, double value, FormatId format = 0);
  void write_bool(std::uint32_t row, std::uint32_t column, bool value, FormatId format = 0);
  // The serial date of the day, in the given (date) format; no cell before 1900.
  [[nodiscard]] result::Result<void, Error> write_date(std::uint32_t row, std::uint32_t column,
                                                       const calendar::CalendarDate& date, FormatId format);

  // Rows above `row` and columns left of `column` stay in view.
  void freeze_panes(std::uint32_t row, std::uint32_t column);
  // The autofilter's range, corners included.
  void autofilter(std::uint32_t first_row, std::uint32_t first_column, std::uint32_t last_row,
                  std::uint32_t last_column);
  // Every column that holds a cell gets the width of its widest content (estimated in
  // the default font), at most `max_pixels`.
  void autofit(std::uint32_t max_pixels);

  struct State;  // opaque
  ~Worksheet();

 private:
  friend class Workbook;
  Worksheet(std::string name, Workbook::Impl* book);

  bool start_cell(std::uint32_t row, std::uint32_t column, FormatId format);
  void fail(std::string text);

  std::string name_;
  std::unique_ptr<State> state_;
};

}  // namespace spreadsheet
