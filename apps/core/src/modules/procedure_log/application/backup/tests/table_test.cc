// Sheet tables: header rows found and matched, optional and missing columns, row numbers,
// the value kinds of every reader cell.
#include "modules/procedure_log/application/backup/workbook/table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "modules/procedure_log/application/backup/workbook/format.h"
#include "testing/result_matchers.h"
#include "xlsx/reader.h"
#include "xlsx/writer.h"

namespace procedure_log::application::backup {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::IsError;
using testing_support::IsOk;

// A workbook of one sheet "catalog" whose cells `fill` writes.
Bytes workbook(const std::function<void(spreadsheet::Worksheet&, spreadsheet::FormatId date)>& fill,
               std::string_view sheet = "catalog") {
  // Rows and columns passed to the writer count from 0, while Row::number() counts from 1 as a
  // spreadsheet shows it: writer row 2 is row number 3.
  spreadsheet::Workbook book;
  // A date is stored as a plain number, and the number format is what marks it as a date for the
  // reader. `fill` gets this format for the cells that need it.
  const auto date = book.add_format({.bold = false, .number_format = "yyyy-mm-dd"});
  auto ws = book.add_worksheet(sheet);
  // EXPECT is used because the ASSERT macros return without a value, which a function returning
  // bytes cannot do.
  EXPECT_THAT(ws, IsOk());
  fill(**ws, date);
  auto bytes = book.save();
  EXPECT_THAT(bytes, IsOk());
  return *bytes;
}

using Table = result::Result<std::optional<std::vector<Row>>, BackupError>;

// The result has three outcomes: an error for an unusable sheet, an empty optional for an absent
// one, and otherwise the rows. The reader is local and gone when the caller looks at the rows, so
// a Row must not depend on it.
Table read_catalog(const Bytes& bytes) {
  auto book = spreadsheet::WorkbookReader::open(bytes);
  EXPECT_THAT(book, IsOk());
  return read::table(*book, "catalog", format::kCatalogColumns);
}

// Each cell below sits where a simpler lookup would go wrong: by fixed column, by last match or by
// counting data rows.
TEST(BackupTable, HeaderRowAndColumns) {
  // Header on row 2 (1-based), extra and duplicate columns, spaces around a name; data on
  // rows 3 and 5 with an empty row between, and a row with values only in ignored columns.
  const Bytes bytes = workbook([](spreadsheet::Worksheet& ws, spreadsheet::FormatId) {
    // " label " is matched after trimming and, being the first of the two label columns, supplies
    // the value. "color" is left out on purpose.
    const std::vector<std::string> header = {"extra", "id", " label ", "kind", "code", "archived",
                                             "acts",  "created_at", "label"};
    for (std::uint32_t c = 0; c < header.size(); ++c) ws.write_string(1, c, header[c]);
    ws.write_string(2, 1, "a");
    ws.write_string(2, 2, "first");
    ws.write_number(2, 5, 3);
    ws.write_string(2, 8, "second");
    // Columns 0 and 8 are an unknown name and the duplicate label. With nothing in a wanted
    // column, this row counts as empty and is left out.
    ws.write_string(3, 0, "ignored");
    ws.write_string(3, 8, "ignored too");
    ws.write_bool(4, 5, true);
  });
  auto read = read_catalog(bytes);
  ASSERT_THAT(read, IsOk());
  ASSERT_TRUE(read->has_value());
  const std::vector<Row>& rows = **read;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].number(), 3u);
  EXPECT_EQ(rows[0].value("id"), Value::text("a"));
  EXPECT_EQ(rows[0].value("label"), Value::text("first"));
  EXPECT_EQ(rows[0].value("archived"), Value::number(3));
  // An absent optional column and a name that was not asked for both read as an empty value,
  // without an error.
  EXPECT_EQ(rows[0].value("color"), Value());
  EXPECT_EQ(rows[0].value("no such column"), Value());
  // Numbers follow the sheet and not the position in the list, so a message about the second row
  // can point to row 5.
  EXPECT_EQ(rows[1].number(), 5u);
  // The index refers to the list of wanted columns and not to the sheet: "archived" is sheet
  // column 5 but index 4.
  EXPECT_EQ(rows[1].value(4), Value::boolean(true));
  // A row without an id is still returned, so whoever uses the rows has to deal with the empty
  // cell.
  EXPECT_EQ(rows[1].value(0), Value());
  EXPECT_EQ(rows[1].sheet(), "catalog");
  ASSERT_EQ(rows[1].columns().size(), format::kCatalogColumns.size());
  // The rows share one list of names.
  EXPECT_EQ(rows[0].columns().data(), rows[1].columns().data());
}

// Columns are checked even when the sheet has no data rows, as in all the workbooks built here.
TEST(BackupTable, AbsentSheetsAndMissingColumns) {
  const auto headers = [](std::vector<std::string> names) {
    return workbook([names](spreadsheet::Worksheet& ws, spreadsheet::FormatId) {
      for (std::uint32_t c = 0; c < names.size(); ++c) ws.write_string(0, c, names[c]);
    });
  };
  const std::vector<std::string> all(format::kCatalogColumns.begin(), format::kCatalogColumns.end());
  std::vector<std::string> without_color = all;
  std::erase(without_color, "color");
  std::vector<std::string> without_label = all;
  std::erase(without_label, "label");
  // Unlike spaces, case matters in a header: "Id" does not stand for "id".
  std::vector<std::string> capital = all;
  capital[0] = "Id";

  EXPECT_THAT(read_catalog(headers(without_color)), IsOk());
  EXPECT_THAT(read_catalog(headers(without_label)), IsError(BackupError::invalid("catalog: missing column label")));
  EXPECT_THAT(read_catalog(headers(capital)), IsError(BackupError::invalid("catalog: missing column id")));
  // No header row at all: the first required column is the one reported.
  EXPECT_THAT(read_catalog(headers({})), IsError(BackupError::invalid("catalog: missing column id")));
  // Optional columns are optional in every sheet.
  const Bytes only_id = headers({"id"});
  auto book = spreadsheet::WorkbookReader::open(only_id);
  ASSERT_THAT(book, IsOk());
  const std::array<std::string_view, 3> columns = {"id", "tags", "emergency"};
  auto read = read::table(*book, "catalog", columns);
  ASSERT_THAT(read, IsOk());
  // A sheet with a header and no data gives an empty list, which differs from the empty optional
  // of an absent sheet below.
  EXPECT_TRUE(read->has_value());
  // Names are exact: another case is another sheet.
  auto absent = read::table(*book, "Catalog", columns);
  ASSERT_THAT(absent, IsOk());
  EXPECT_FALSE(absent->has_value());
}

// Goes through a saved file, so the reader's recognition of date formats is tested along with the
// conversion.
TEST(BackupTable, DateCellsThroughTheWorkbook) {
  const Bytes bytes = workbook([](spreadsheet::Worksheet& ws, spreadsheet::FormatId date) {
    ws.write_string(0, 0, "id");
    ws.write_string(0, 1, "created_at");
    ws.write_string(1, 0, "zero");
    ws.write_number(1, 1, 0, date);
    ws.write_string(2, 0, "day");
    ws.write_number(2, 1, 45'000, date);
  });
  auto book = spreadsheet::WorkbookReader::open(bytes);
  ASSERT_THAT(book, IsOk());
  const std::array<std::string_view, 2> columns = {"id", "created_at"};
  auto read = read::table(*book, "catalog", columns);
  ASSERT_THAT(read, IsOk());
  ASSERT_EQ((*read)->size(), 2u);
  // A date cell that cannot be converted does not fail the table or drop its row; it is passed on
  // as an unsupported value.
  EXPECT_EQ((**read)[0].value(1), Value::unsupported());
  EXPECT_EQ((**read)[1].value(1), Value::date(*calendar::CalendarDate::from_ymd(2023, 3, 15)));
}

TEST(BackupTable, ValueKinds) {
  using spreadsheet::CellKind;
  // `boolean` is true in every cell, so a conversion that looked at it for another kind would give
  // a wrong value.
  const auto cell = [](CellKind kind, std::string text = {}, double number = 0, bool duration = false) {
    spreadsheet::Cell c;
    c.kind = kind;
    c.text = std::move(text);
    c.number = number;
    c.duration = duration;
    c.boolean = true;
    return c;
  };
  const auto day = [](int y, unsigned m, unsigned d) { return Value::date(*calendar::CalendarDate::from_ymd(y, m, d)); };
  // `date1904` selects the workbook's date system, in which day 0 is 1 January 1904.
  struct Case {
    spreadsheet::Cell cell;
    bool date1904;
    Value value;
  };
  // Serial dates lose their time of day: 45000.75 gives the same day as 45000. Accepted values
  // start at 1 and end below 80000, so 0.5 and 80000 are refused and 79999.9 passes. 60 is refused
  // because the 1900 system gives it to 29 February 1900, a day that did not exist. Durations are
  // refused in both forms, as ISO text and as a flagged number. Text keeps its spaces, unlike
  // header names.
  const std::vector<Case> cases = {
      {cell(CellKind::empty), false, Value()},
      {cell(CellKind::string), false, Value()},
      {cell(CellKind::string, " a "), false, Value::text(" a ")},
      {cell(CellKind::number, {}, 2.5), false, Value::number(2.5)},
      {cell(CellKind::boolean), false, Value::boolean(true)},
      {cell(CellKind::error, "#DIV/0!"), false, Value::unsupported()},
      {cell(CellKind::iso_text, "2024-03-01T10:00:00"), false, Value::text("2024-03-01T10:00:00")},
      {cell(CellKind::iso_text, "PT2H"), false, Value::unsupported()},
      {cell(CellKind::iso_text, "-P1D"), false, Value::unsupported()},
      {cell(CellKind::date_time, {}, 45'000.75), false, day(2023, 3, 15)},
      {cell(CellKind::date_time, {}, 1), false, day(1900, 1, 1)},
      {cell(CellKind::date_time, {}, 1), true, day(1904, 1, 2)},
      {cell(CellKind::date_time, {}, 0.5), false, Value::unsupported()},
      {cell(CellKind::date_time, {}, 60), false, Value::unsupported()},
      {cell(CellKind::date_time, {}, 79'999.9), false, day(2119, 1, 10)},
      {cell(CellKind::date_time, {}, 80'000), false, Value::unsupported()},
      {cell(CellKind::date_time, {}, 45'000, true), false, Value::unsupported()},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The cases have no names, so the index tells which one failed.
    SCOPED_TRACE(i);
    EXPECT_EQ(Value::of(cases[i].cell, cases[i].date1904), cases[i].value);
  }
}

}  // namespace
}  // namespace procedure_log::application::backup
