// Reads an XLSX workbook held in memory: the sheets found through the workbook's
// relationships, the shared strings, the number formats that make a number a date or a
// duration, the 1904 date system, and the cells of one sheet streamed in document order.
// Nothing is sized from what the file declares (counts, dimensions, cell references); a
// part holding a DOCTYPE is refused, since a workbook has none and entities are how XML
// is made to explode. Work and memory stay bounded by the limits below: a small file that
// names one long shared string from many cells, or holds one huge tag or comment, is
// refused rather than copied or rescanned without end. Errors quote the input briefly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "result/result.h"
#include "xlsx/writer.h"

namespace spreadsheet {

struct ReadLimits {
  // Shared strings loaded; one more fails the workbook.
  std::size_t shared_strings = 1'000'000;
  // Expanded bytes of any one part.
  std::uint64_t part_bytes = 268'435'456;
  // Bytes of text handed out in cells, all sheets of the workbook together: shared
  // strings are counted each time a cell names them.
  std::uint64_t cell_text_bytes = 268'435'456;
  // Characters of one cell's text or one shared string (a spreadsheet program writes no
  // more).
  std::size_t cell_characters = 32'767;
  // Bytes of one XML token (tag, comment, processing instruction); none in a workbook
  // comes near.
  std::size_t token_bytes = 1'048'576;
  // Elements of the styles part.
  std::size_t style_elements = 1'000'000;
  // Sheets the workbook part names; one more fails the workbook (spreadsheet programs
  // stop far below).
  std::size_t sheets = 10'000;
};

enum class CellKind : std::uint8_t {
  empty,      // no value (or an empty string cell that is not a string: see `text`)
  string,     // shared, inline or formula string; `text`
  number,     // `number`
  boolean,    // `boolean`
  error,      // `text` holds the error code, such as #DIV/0!
  date_time,  // `number` is the serial as stored (see `date1904`); `duration` for elapsed time
  iso_text,   // a t="d" cell: `text` holds the ISO 8601 text as stored
};

struct Cell {
  std::uint32_t row = 0;     // zero-based
  std::uint32_t column = 0;  // zero-based
  CellKind kind = CellKind::empty;
  std::string text;
  double number = 0;
  bool boolean = false;
  bool duration = false;

  bool operator==(const Cell&) const = default;
};

struct SheetInfo {
  std::string name;
  std::string part;  // the worksheet's part name in the archive
};

// A date and time from a serial number: whole days and the seconds of the day, rounded
// to the nearest millisecond. The 1900 system counts a 29 February 1900 that never was
// (serial 60), which has no date; serials below 1 (1900) or 0 (1904) have none either.
struct SerialDateTime {
  calendar::CalendarDate date;
  std::uint32_t millisecond_of_day = 0;
};
std::optional<SerialDateTime> date_time_of_serial(double serial, bool date1904);

class SheetCells;

class WorkbookReader {
 public:
  // Reads the package's relationships, the workbook, the styles and the shared strings.
  // The bytes must outlive the reader and its cell streams.
  [[nodiscard]] static result::Result<WorkbookReader, Error> open(std::span<const std::uint8_t> bytes,
                                                                  const ReadLimits& limits = {});

  WorkbookReader(WorkbookReader&&) noexcept;
  WorkbookReader& operator=(WorkbookReader&&) noexcept;
  ~WorkbookReader();

  const std::vector<SheetInfo>& sheets() const;
  bool date1904() const;

  // The cells of the sheet at `index` (of `sheets()`), streamed; the stream must not
  // outlive the reader.
  [[nodiscard]] result::Result<SheetCells, Error> cells(std::size_t index) const;

  struct Impl;

 private:
  explicit WorkbookReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class SheetCells {
 public:
  SheetCells(SheetCells&&) noexcept;
  SheetCells& operator=(SheetCells&&) noexcept;
  ~SheetCells();

  // The next cell in document order, or absent at the end of the sheet. A failure is final.
  [[nodiscard]] result::Result<std::optional<Cell>, Error> next();

  struct State;

 private:
  friend class WorkbookReader;
  explicit SheetCells(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace spreadsheet
