/*
 * Tests the workbook reader mostly on small packages built in memory. A test takes a valid set of
 * parts, replaces or erases some, zips them and reads one sheet back, getting either its cells in
 * order or the first error. Two functions, for escapes and for date serials, are tested directly
 * with tables of cases. The last tests read files from the project's own writer, from openpyxl and
 * from LibreOffice; the latter two skip themselves when the program is not installed.
 */
#include "xlsx/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "testing/result_matchers.h"
#include "testing/temp_folder.h"
#include "xlsx/text.h"
#include "xlsx/writer.h"
#include "zip/writer.h"

namespace {

using calendar::CalendarDate;
using spreadsheet::Cell;
using spreadsheet::CellKind;
using testing::HasSubstr;

}  // namespace

namespace spreadsheet {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of Cell.
// Without it a failed comparison would not show the cells in this readable form.
void PrintTo(const Cell& c, std::ostream* out) {
  *out << "{" << c.row << "," << c.column << " kind " << static_cast<int>(c.kind) << " " << testing::PrintToString(c.text)
       << " " << c.number << (c.boolean ? " true" : "") << (c.duration ? " duration" : "") << "}";
}
}  // namespace spreadsheet

namespace {

// Applies the inner matcher to the error's text field. A plain string must equal the whole text,
// while HasSubstr accepts a part of it.
MATCHER_P(ErrorText, inner, "") { return testing::ExplainMatchResult(inner, arg.text, result_listener); }

// Fields not set here keep their defaults, so an expected cell states only what its kind uses.
Cell at(std::uint32_t row, std::uint32_t column, CellKind kind) {
  Cell c;
  c.row = row;
  c.column = column;
  c.kind = kind;
  return c;
}
// Also builds error cells and ISO dates, which carry their text as it stood in the file.
Cell text_cell(std::uint32_t row, std::uint32_t column, std::string text, CellKind kind = CellKind::string) {
  Cell c = at(row, column, kind);
  c.text = std::move(text);
  return c;
}
// For date_time cells the value is the serial in days, not a calendar date; duration marks formats
// of elapsed time.
Cell number_cell(std::uint32_t row, std::uint32_t column, double value, CellKind kind = CellKind::number,
                 bool duration = false) {
  Cell c = at(row, column, kind);
  c.number = value;
  c.duration = duration;
  return c;
}
Cell bool_cell(std::uint32_t row, std::uint32_t column, bool value) {
  Cell c = at(row, column, CellKind::boolean);
  c.boolean = value;
  return c;
}

// Entry point of the package: the reader finds the workbook through this relationship. Its target
// is relative to the package root.
const std::string kRootRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
// The sheet names no file, only rId1, which is looked up in the workbook's own relationships.
const std::string kWorkbook =
    R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
    R"(<sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>)";
// Holds both forms of target: worksheets/sheet1.xml is relative to xl/, the folder of the
// workbook, while /xl/sharedStrings.xml starts at the package root.
const std::string kWorkbookRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="/xl/sharedStrings.xml"/></Relationships>)";
// Formats: 0 general, 1 built-in date (14), 2 custom date, 3 custom elapsed time, 4 a
// number format whose quoted text holds date letters, 5 built-in [h]:mm:ss (46).
const std::string kStyles =
    R"(<?xml version="1.0"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="3">)"
    R"(<numFmt numFmtId="164" formatCode="dd/mm/yyyy\ hh:mm"/><numFmt numFmtId="165" formatCode="[h]:mm"/>)"
    R"(<numFmt numFmtId="166" formatCode="[Red]0.00&quot; days&quot;"/></numFmts>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs><cellXfs count="6"><xf numFmtId="0"/><xf numFmtId="14"/>)"
    R"(<xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="166"/><xf numFmtId="46"/></cellXfs></styleSheet>)";

// The count is text of the caller's choice, so that a test can declare a number that disagrees
// with the items.
std::string shared_strings(const std::string& items, const std::string& count = "3") {
  return R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" uniqueCount=")" +
         count + R"(">)" + items + "</sst>";
}
// The second argument goes ahead of sheetData, the place where a worksheet declares its dimension.
std::string sheet(const std::string& data, const std::string& before = "") {
  return R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
         before + "<sheetData>" + data + "</sheetData></worksheet>";
}

using Parts = std::map<std::string, std::string>;

// A complete package with an empty sheet, copied afresh for each change. The shared strings cover
// three shapes: 0 is plain, 1 joins two runs into "beta" and must leave out the phonetic run "x",
// and 2 decodes to "A" and a carriage return.
Parts base_parts() {
  return {{"_rels/.rels", kRootRels},
          {"xl/workbook.xml", kWorkbook},
          {"xl/_rels/workbook.xml.rels", kWorkbookRels},
          {"xl/styles.xml", kStyles},
          {"xl/sharedStrings.xml", shared_strings("<si><t>alpha</t></si><si><r><t>be</t></r><r><t>ta</t></r>"
                                                  "<rPh><t>x</t></rPh></si><si><t>_x0041__x000D_</t></si>")},
          {"xl/worksheets/sheet1.xml", sheet("")}};
}

std::vector<std::uint8_t> package(const Parts& parts) {
  zip::Writer writer;
  // Names the part that could not be added, since the caller sees only the finished bytes.
  for (const auto& [name, data] : parts) EXPECT_TRUE(writer.add(name, data).has_value()) << name;
  auto bytes = writer.finish();
  EXPECT_TRUE(bytes.has_value());
  // A failed finish has already been reported, so empty bytes are returned instead of
  // dereferencing a missing value.
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// Every cell of the first sheet, or the first error.
result::Result<std::vector<Cell>, spreadsheet::Error> read_cells(const std::vector<std::uint8_t>& bytes,
                                                                 const spreadsheet::ReadLimits& limits = {},
                                                                 std::size_t sheet_index = 0) {
  RESULT_TRY(auto book, spreadsheet::WorkbookReader::open(bytes, limits));
  RESULT_TRY(auto cells, book.cells(sheet_index));
  std::vector<Cell> out;
  // The reader hands out one cell per call and an empty optional after the last. An error in a
  // later cell discards the cells gathered so far.
  for (;;) {
    RESULT_TRY(auto cell, cells.next());
    if (!cell) return out;
    out.push_back(std::move(*cell));
  }
}

TEST(XlsxReader, ReadsEveryKindWithPositionsFromReferencesOrOrder) {
  Parts parts = base_parts();
  // References are left out on purpose in places. After C1 the next cell is column 3, counted from
  // zero, and the row without a number follows row 3, so it has index 3. The dimension claims the
  // whole grid, yet must not produce cells.
  parts["xl/worksheets/sheet1.xml"] = sheet(
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c><c t="s"><v>2</v></c></row>)"
      R"(<row r="3"><c r="B3"><v>2.5</v></c><c t="b"><v>1</v></c><c t="b"><v>0</v></c><c t="e"><v>#DIV/0!</v></c></row>)"
      R"(<row><c t="inlineStr"><is><r><t xml:space="preserve"> in</t></r><r><t>line_x005F_x0041_</t></r></is></c>)"
      R"(<c t="str"><f>A1</f><v>formula</v></c><c t="d"><v>2024-03-01T10:20:30</v></c><c s="1"/><c><v></v></c></row>)"
      R"(<row r="10"><c s="1"><v>45000</v></c><c s="2"><v>45000.5</v></c><c s="3"><v>1.25</v></c>)"
      R"(<c s="4"><v>3</v></c><c s="5"><v>0.5</v></c><c s="99"><v>7</v></c><c r="XFD10"><v>-1E3</v></c></row>)",
      R"(<dimension ref="A1:XFD1048576"/>)");
  // Some less obvious results: the formula cell gives its stored value, not "A1"; a styled cell
  // without a value and one with an empty v are both empty; style 4 stays a number although
  // "[Red]" and " days" hold date letters; style 99 is past the six formats and falls back to a
  // number. XFD is 24 * 676 + 6 * 26 + 4 = 16384, hence column 16383. Style numbers index cellXfs
  // alone: counting the xf in cellStyleXfs too would shift them all by one.
  const std::vector<Cell> expected = {
      text_cell(0, 0, "alpha"),
      text_cell(0, 2, "beta"),
      text_cell(0, 3, "A\r"),
      number_cell(2, 1, 2.5),
      bool_cell(2, 2, true),
      bool_cell(2, 3, false),
      text_cell(2, 4, "#DIV/0!", CellKind::error),
      text_cell(3, 0, " inline_x0041_"),
      text_cell(3, 1, "formula"),
      text_cell(3, 2, "2024-03-01T10:20:30", CellKind::iso_text),
      at(3, 3, CellKind::empty),
      at(3, 4, CellKind::empty),
      number_cell(9, 0, 45000, CellKind::date_time),
      number_cell(9, 1, 45000.5, CellKind::date_time),
      number_cell(9, 2, 1.25, CellKind::date_time, true),
      number_cell(9, 3, 3),
      number_cell(9, 4, 0.5, CellKind::date_time, true),
      number_cell(9, 5, 7),
      number_cell(9, 16383, -1000),
  };
  EXPECT_THAT(read_cells(package(parts)), IsOkAnd(expected));
}

TEST(XlsxReader, FollowsRelationshipsToSheetsAndKeepsTheirOrder) {
  Parts parts = base_parts();
  // Workbook order is Zeta, Chart, Alpha, which differs from the order of the sheetId values, of
  // the names and of the relationships, so sorting by any of these would show.
  parts["xl/workbook.xml"] =
      R"(<workbook xmlns:r="r"><workbookPr date1904="1"/><sheets><sheet name="Zeta" sheetId="1" r:id="rId7"/>)"
      R"(<sheet name="Chart" sheetId="3" r:id="rId8"/><sheet name="Alpha" sheetId="2" r:id="rId1"/></sheets></workbook>)";
  // Seen from xl/, the target ../xl/other/./Z.XML becomes xl/other/Z.XML once the dots are
  // resolved. The external hyperlink must not be taken for a part.
  parts["xl/_rels/workbook.xml.rels"] =
      R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)"
      R"(<Relationship Id="rId7" Type="x/worksheet" Target="../xl/other/./Z.XML"/>)"
      R"(<Relationship Id="rId8" Type="x/chartsheet" Target="chartsheets/sheet1.xml"/>)"
      R"(<Relationship Id="rId9" Type="x/hyperlink" Target="http://example.invalid/" TargetMode="External"/></Relationships>)";
  // These relationships name neither styles nor shared strings, so the workbook has to open
  // without both parts.
  parts.erase("xl/styles.xml");
  parts.erase("xl/sharedStrings.xml");
  // Stored in lower case while the target says Z.XML: the lookup must ignore case.
  parts["xl/other/z.xml"] = sheet(R"(<row><c><v>1</v></c></row>)");
  const auto bytes = package(parts);
  auto book = spreadsheet::WorkbookReader::open(bytes);
  ASSERT_TRUE(book.has_value()) << book.error();
  // The chart sheet holds no cells and is left out, so Alpha has index 1, not 2.
  ASSERT_EQ(book->sheets().size(), 2u);
  EXPECT_EQ(book->sheets()[0].name, "Zeta");
  // The part name keeps the spelling of the target, not that of the archive entry.
  EXPECT_EQ(book->sheets()[0].part, "xl/other/Z.XML");
  EXPECT_EQ(book->sheets()[1].name, "Alpha");
  EXPECT_TRUE(book->date1904());
  EXPECT_THAT(read_cells(bytes), IsOkAnd(std::vector<Cell>{number_cell(0, 0, 1)}));
  // An empty sheet succeeds with no cells, which differs from the error for an index past the end.
  EXPECT_THAT(read_cells(bytes, {}, 1), IsOkAnd(std::vector<Cell>{}));
  EXPECT_THAT(book->cells(2), IsErrorThat(ErrorText(HasSubstr("no sheet"))));
}

TEST(XlsxReader, RefusesHostileParts) {
  // Declares an entity that the sheet case goes on to use. Each DOCTYPE case expects the error
  // about the DOCTYPE itself, not one about the entity.
  const std::string doctype = R"(<?xml version="1.0"?><!DOCTYPE x [<!ENTITY a "aaaaaaaa">]>)";
  struct Case {
    std::string label;
    std::string part;  // replaced, or removed when `data` is empty
    std::string data;
    std::string error;
  };
  // Many cases sit just past a limit. XFE follows XFD, the last column, and 1048577 follows the
  // last row. 4294967297 is 2^32 + 1, which would wrap to row 1 in 32 bits, and the twenty nines
  // of the huge reference overflow even 64 bits. In the case by position, XFD1 is valid but the
  // cell after it would be column 16385. Shared string 3 is one past the table, whose indexes run
  // from 0 to 2. The last target climbs two folders from xl/, one more than there are.
  const std::vector<Case> cases = {
      {"doctype in the sheet", "xl/worksheets/sheet1.xml", doctype + sheet("<row><c><v>&a;</v></c></row>"),
       "xl/worksheets/sheet1.xml: holds a DOCTYPE"},
      {"doctype in the strings", "xl/sharedStrings.xml", doctype + shared_strings(""), "holds a DOCTYPE"},
      {"doctype in the workbook", "xl/workbook.xml", doctype + kWorkbook, "holds a DOCTYPE"},
      {"doctype in the relationships", "_rels/.rels", doctype + kRootRels, "holds a DOCTYPE"},
      {"column past XFD", "xl/worksheets/sheet1.xml", sheet(R"(<row><c r="XFE1"><v>1</v></c></row>)"),
       "cell reference XFE1 out of range"},
      {"row past the last", "xl/worksheets/sheet1.xml", sheet(R"(<row><c r="A1048577"><v>1</v></c></row>)"),
       "cell reference A1048577 out of range"},
      {"huge reference", "xl/worksheets/sheet1.xml",
       sheet(R"(<row><c r="AAAAAAAAAA99999999999999999999"><v>1</v></c></row>)"), "out of range"},
      {"row zero", "xl/worksheets/sheet1.xml", sheet(R"(<row><c r="A0"><v>1</v></c></row>)"), "out of range"},
      {"row number past the last", "xl/worksheets/sheet1.xml", sheet(R"(<row r="4294967297"/>)"),
       "row number 4294967297 out of range"},
      {"columns by position past XFD", "xl/worksheets/sheet1.xml",
       sheet(R"(<row><c r="XFD1"><v>1</v></c><c><v>2</v></c></row>)"), "more than 16384 columns"},
      {"shared string past the table", "xl/worksheets/sheet1.xml",
       sheet(R"(<row><c t="s"><v>3</v></c></row>)"), "shared string 3 out of range"},
      {"bad number", "xl/worksheets/sheet1.xml", sheet(R"(<row><c><v>1,5</v></c></row>)"), "number 1,5 unreadable"},
      {"infinite number", "xl/worksheets/sheet1.xml", sheet(R"(<row><c><v>1e999</v></c></row>)"), "unreadable"},
      {"bad boolean", "xl/worksheets/sheet1.xml", sheet(R"(<row><c t="b"><v>2</v></c></row>)"), "boolean 2"},
      {"unknown type", "xl/worksheets/sheet1.xml", sheet(R"(<row><c t="q"><v>2</v></c></row>)"), "cell type q"},
      {"broken XML", "xl/worksheets/sheet1.xml", sheet("<row><c></row>"), "xl/worksheets/sheet1.xml: mismatched tag"},
      {"no package relationships", "_rels/.rels", "", "missing part _rels/.rels"},
      {"no workbook relationships", "xl/_rels/workbook.xml.rels", "", "missing part xl/_rels/workbook.xml.rels"},
      {"no workbook named", "_rels/.rels", "<Relationships/>", "no workbook in the package relationships"},
      {"sheet part missing", "xl/worksheets/sheet1.xml", "", "missing part xl/worksheets/sheet1.xml"},
      {"sheet without relationship", "xl/workbook.xml",
       R"(<workbook xmlns:r="r"><sheets><sheet name="S" r:id="rId5"/></sheets></workbook>)",
       "sheet S: no relationship rId5"},
      {"target above the root", "xl/_rels/workbook.xml.rels",
       R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="../../s.xml"/></Relationships>)",
       "outside the package"},
  };
  for (const Case& c : cases) {
    // Fresh parts for each case, so that one change cannot hide or cause the error of another.
    Parts parts = base_parts();
    // Empty data means the part is absent, which is not the same as a part with no content.
    if (c.data.empty()) {
      parts.erase(c.part);
    } else {
      parts[c.part] = c.data;
    }
    // The label tells which case failed, as all share this line.
    EXPECT_THAT(read_cells(package(parts)), IsErrorThat(ErrorText(HasSubstr(c.error)))) << c.label;
  }
  // Begins like a local file header but ends after six bytes, so it is no archive at all.
  const std::vector<std::uint8_t> not_zip = {'P', 'K', 3, 4, 0, 0};
  EXPECT_THAT(read_cells(not_zip), IsErrorThat(ErrorText(HasSubstr("not a workbook"))));
}

// The limits must apply to the items really present. Trusting a declared count would let a small
// file ask for a huge table, or hide a large one behind a low number.
TEST(XlsxReader, SharedStringsAndSheetsAreCountedAsLoadedNotAsDeclared) {
  Parts parts = base_parts();
  // Only this limit is set; the others keep their defaults.
  const spreadsheet::ReadLimits three{.shared_strings = 3};
  // A declared count far past the limit costs nothing and decides nothing.
  parts["xl/sharedStrings.xml"] = shared_strings("<si><t>a</t></si>", "18446744073709551615");
  EXPECT_TRUE(read_cells(package(parts), three).has_value());
  // Three strings reach the limit exactly and pass, although the part declares one. Empty items
  // count too.
  parts["xl/sharedStrings.xml"] = shared_strings("<si/><si/><si/>", "1");
  EXPECT_TRUE(read_cells(package(parts), three).has_value());
  // The fourth string crosses the limit, again with a declared count of one.
  parts["xl/sharedStrings.xml"] = shared_strings("<si/><si/><si/><si/>", "1");
  EXPECT_THAT(read_cells(package(parts), three),
              IsErrorThat(ErrorText("xl/sharedStrings.xml: more than 3 shared strings")));
  // Sheets are counted as named too.
  parts = base_parts();
  // All three names share rId1, so the count follows the sheet entries and not the distinct parts.
  parts["xl/workbook.xml"] =
      R"(<workbook xmlns:r="r"><sheets><sheet name="A" r:id="rId1"/><sheet name="B" r:id="rId1"/>)"
      R"(<sheet name="C" r:id="rId1"/></sheets></workbook>)";
  // The same workbook passes at a limit of exactly three and fails at two.
  EXPECT_TRUE(read_cells(package(parts), {.sheets = 3}).has_value());
  EXPECT_THAT(read_cells(package(parts), {.sheets = 2}),
              IsErrorThat(ErrorText("xl/workbook.xml: more than 2 sheets")));
  // The part budget holds whatever the part is.
  EXPECT_THAT(read_cells(package(base_parts()), {.part_bytes = 100}), IsErrorThat(ErrorText(HasSubstr("too large"))));
}

// The decoder must return valid UTF-8 whatever code units the escapes spell.
TEST(XlsxReader, EscapesDecodeToWellFormedText) {
  struct Case {
    std::string in, out;
  };
  // Decoding is a single pass: _x005F_ gives an underscore, and the x0041_ after it stays as text
  // instead of becoming "A". The pair D83D DE00 joins into U+1F600, while each half without its
  // partner becomes U+FFFD. Sequences with too few digits, digits that are not hexadecimal or no
  // closing underscore are left as they are.
  const std::vector<Case> cases = {
      {"_x0041_", "A"},
      {"_x005F_x0041_", "_x0041_"},
      {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},         // a surrogate pair makes one character
      {"_xD83D_", "\xEF\xBF\xBD"},                    // a lone high surrogate
      {"_xDE00__xD83D_", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // the wrong order
      {"_xD83D_x", "\xEF\xBF\xBD" "x"},
      {"_x12_ _xZZZZ_ _x0041", "_x12_ _xZZZZ_ _x0041"},
  };
  for (const Case& c : cases) EXPECT_EQ(spreadsheet::decode_escapes(c.in), c.out) << c.in;
}

TEST(XlsxReader, SerialsGiveDatesInBothSystems) {
  // An absent date means that the serial must be refused; the time defaults to midnight.
  struct Case {
    double serial;
    bool date1904;
    std::optional<std::string> date;
    std::uint32_t ms = 0;
  };
  // Serial 60 in the 1900 system stands for 29 February 1900, a day that never existed, so it has
  // no date and 61 is 1 March. In the 1904 system day 0 is valid and serials are 1462 lower: 45000
  // - 1462 = 43538 for the same day. The fraction 0.75 is 0.75 * 86,400,000 = 64,800,000 ms.
  // 0.99999999999 rounds up to serial 1 and is accepted, although 0 is refused, so rounding comes
  // before the range check.
  const std::vector<Case> cases = {
      {1, false, "1900-01-01"},        {59, false, "1900-02-28"},  {60, false, std::nullopt},
      {61, false, "1900-03-01"},       {45000, false, "2023-03-15"}, {45000.75, false, "2023-03-15", 64'800'000},
      {0.99999999999, false, "1900-01-01"},  // rounds up to the next midnight
      {0, false, std::nullopt},        {-1, false, std::nullopt},  {2958465, false, "9999-12-31"},
      {2958466, false, std::nullopt},  {0, true, "1904-01-01"},    {43538, true, "2023-03-15"},
  };
  for (const Case& c : cases) {
    const auto got = spreadsheet::date_time_of_serial(c.serial, c.date1904);
    // Fatal on a mismatch, because the lines below dereference both values.
    ASSERT_EQ(got.has_value(), c.date.has_value()) << c.serial;
    if (!got) continue;
    EXPECT_EQ(got->date.to_string(), *c.date) << c.serial;
    EXPECT_EQ(got->millisecond_of_day, c.ms) << c.serial;
  }
}

// Shared by the direct round trip and the one through LibreOffice, so a change here must be
// matched in kOurFirstSheet and in the checks of the second sheet.
std::vector<std::uint8_t> sample_from_our_writer() {
  spreadsheet::Workbook book;
  // The reader tells dates from durations by the number format alone, so these two formats decide
  // the kinds expected for the third row.
  const auto date = book.add_format({.bold = false, .number_format = "dd/mm/yyyy"});
  const auto elapsed = book.add_format({.bold = true, .number_format = "[h]:mm"});
  auto first = book.add_worksheet("Actes");
  auto second = book.add_worksheet("Données");
  EXPECT_TRUE(first.has_value() && second.has_value());
  (*first)->write_string(0, 0, "texte");
  (*first)->write_string(0, 1, "a_x0041_\r\nb\x01 & <c>");
  (*first)->write_number(1, 0, 12.5);
  (*first)->write_bool(1, 1, true);
  EXPECT_TRUE((*first)->write_date(2, 0, *CalendarDate::from_ymd(2023, 3, 15), date).has_value());
  (*first)->write_number(2, 1, 1.5, elapsed);
  (*second)->write_string(4, 3, "  espaces  ");
  auto bytes = book.save();
  EXPECT_TRUE(bytes.has_value());
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// What the sample must read back as. The second string holds text that looks like an escape, a CR
// LF, a control character that XML 1.0 cannot carry and markup characters, so it fails if writer
// and reader disagree on any of these. The date 2023-03-15 comes back as its serial, 45000.
const std::vector<Cell> kOurFirstSheet = {
    text_cell(0, 0, "texte"),
    text_cell(0, 1, "a_x0041_\r\nb\x01 & <c>"),
    number_cell(1, 0, 12.5),
    bool_cell(1, 1, true),
    number_cell(2, 0, 45000, CellKind::date_time),
    number_cell(2, 1, 1.5, CellKind::date_time, true),
};

TEST(XlsxReader, ReadsBackOurWriter) {
  const auto bytes = sample_from_our_writer();
  auto book = spreadsheet::WorkbookReader::open(bytes);
  ASSERT_TRUE(book.has_value()) << book.error();
  ASSERT_EQ(book->sheets().size(), 2u);
  // Checks that a sheet name outside ASCII survives the trip.
  EXPECT_EQ(book->sheets()[1].name, "Données");
  EXPECT_FALSE(book->date1904());
  EXPECT_THAT(read_cells(bytes), IsOkAnd(kOurFirstSheet));
  // Leading and trailing spaces must be kept, and the cell must stay at row 4, column 3 with
  // nothing filled in before it.
  EXPECT_THAT(read_cells(bytes, {}, 1), IsOkAnd(std::vector<Cell>{text_cell(4, 3, "  espaces  ")}));
}

// A file that cannot be opened gives an empty vector, which then fails when the workbook is
// opened.
std::vector<std::uint8_t> load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Checks the reader against a writer that shares no code with it, in both date systems.
TEST(XlsxReader, ReadsWhatOpenpyxlWrites) {
  // Tries the import with the same interpreter that runs the script below, since another Python
  // might have different modules.
  if (testing_support::run_command("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null").status != 0) {
    GTEST_SKIP() << "missing python3-openpyxl for /usr/bin/python3";
  }
  testing_support::TempFolder folder;
  // Writes the same content twice, once for each date system. The data type of E1 is set so that
  // "#N/A" is stored as an error, and the formats set on B2, C2 and D2 decide whether their
  // numbers read as durations or dates.
  const auto script = folder.write("make.py", R"(import sys, datetime, openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904
for name, epoch in (("1900.xlsx", None), ("1904.xlsx", CALENDAR_MAC_1904)):
    wb = openpyxl.Workbook()
    if epoch:
        wb.epoch = epoch
    ws = wb.active
    ws.title = "Feuille"
    ws.append(["texte", "texte", True, False, "#N/A"])
    ws["E1"].data_type = "e"
    ws.append([datetime.datetime(2023, 3, 15, 18, 0), datetime.timedelta(hours=30, minutes=15), 60, 45000, 2.5])
    ws["B2"].number_format = "[h]:mm"
    ws["C2"].number_format = "yyyy-mm-dd"
    ws["D2"].number_format = "yyyy-mm-dd"
    wb.create_sheet("Vide")
    wb.save(sys.argv[1] + "/" + name)
)");
  // Both paths are quoted because they pass through a shell.
  const auto made = testing_support::run_command("/usr/bin/python3 " + testing_support::shell_quote(script.string()) +
                                                 " " + testing_support::shell_quote(folder.path().string()));
  // Stops here with the script's output if it failed, instead of failing later on a missing file.
  ASSERT_EQ(made.status, 0) << made.out;
  for (const bool system1904 : {false, true}) {
    const auto bytes = load(folder.path() / (system1904 ? "1904.xlsx" : "1900.xlsx"));
    auto book = spreadsheet::WorkbookReader::open(bytes);
    ASSERT_TRUE(book.has_value()) << book.error();
    EXPECT_EQ(book->date1904(), system1904);
    ASSERT_EQ(book->sheets().size(), 2u);
    EXPECT_EQ(book->sheets()[0].name, "Feuille");
    auto cells = read_cells(bytes);
    ASSERT_TRUE(cells.has_value()) << cells.error();
    // Two rows of five cells. The check is fatal because the lines below index up to 9.
    ASSERT_EQ(cells->size(), 10u);
    const auto& c = *cells;
    EXPECT_EQ(c[0], text_cell(0, 0, "texte"));
    EXPECT_EQ(c[1], text_cell(0, 1, "texte"));
    EXPECT_EQ(c[2], bool_cell(0, 2, true));
    EXPECT_EQ(c[3], bool_cell(0, 3, false));
    EXPECT_EQ(c[4], text_cell(0, 4, "#N/A", CellKind::error));
    ASSERT_EQ(c[5].kind, CellKind::date_time);
    // The stored serial depends on the system, 45000.75 or 43538.75 for the same moment, so the
    // check converts it and compares the date and time instead of the number.
    const auto when = spreadsheet::date_time_of_serial(c[5].number, system1904);
    ASSERT_TRUE(when.has_value());
    EXPECT_EQ(when->date.to_string(), "2023-03-15");
    EXPECT_EQ(when->millisecond_of_day, 18u * 3'600'000);
    EXPECT_EQ(c[6].kind, CellKind::date_time);
    EXPECT_TRUE(c[6].duration);
    // 30 hours 15 minutes are 30.25 / 24 days, about 1.2604. The division is not exact in binary,
    // hence the tolerance.
    EXPECT_NEAR(c[6].number, 30.25 / 24, 1e-9);
    // Reading a cell does not convert it: 60 comes back as a date_time with its serial, although
    // the 1900 system has no date for it.
    EXPECT_EQ(c[7], number_cell(1, 2, 60, CellKind::date_time));
    EXPECT_EQ(c[8], number_cell(1, 3, 45000, CellKind::date_time));
    EXPECT_EQ(c[9], number_cell(1, 4, 2.5));
    EXPECT_THAT(read_cells(bytes, {}, 1), IsOkAnd(std::vector<Cell>{}));
  }
}

TEST(XlsxReader, ReadsOurWorkbookResavedByLibreOffice) {
  if (testing_support::run_command("command -v soffice >/dev/null 2>&1").status != 0) {
    GTEST_SKIP() << "missing soffice (libreoffice-calc)";
  }
  testing_support::TempFolder folder;
  const auto original = folder.write("in.xlsx", sample_from_our_writer());
  std::filesystem::create_directory(folder.path() / "out");
  // A profile of its own keeps the conversion apart from the user's settings and from an office
  // instance already running.
  const auto profile = "file://" + (folder.path() / "profile").string();
  const auto made = testing_support::run_command(
      "soffice --headless --norestore -env:UserInstallation=" + testing_support::shell_quote(profile) +
      " --convert-to xlsx:'Calc MS Excel 2007 XML' --outdir " +
      testing_support::shell_quote((folder.path() / "out").string()) + " " +
      testing_support::shell_quote(original.string()) + " 2>&1");
  // The output folder holds nothing to read unless the conversion worked, so a failure ends the
  // test with the program's messages.
  ASSERT_EQ(made.status, 0) << made.out;
  const auto bytes = load(folder.path() / "out" / "in.xlsx");
  auto book = spreadsheet::WorkbookReader::open(bytes);
  ASSERT_TRUE(book.has_value()) << book.error();
  ASSERT_EQ(book->sheets().size(), 2u);
  EXPECT_EQ(book->sheets()[1].name, "Données");
  auto cells = read_cells(bytes);
  ASSERT_TRUE(cells.has_value()) << cells.error();
  // LibreOffice may add styled empty cells; the values must come back the same.
  std::vector<Cell> values;
  // Drops the empty cells and keeps the order of the others, so the comparison below still checks
  // positions, kinds and values.
  for (auto& cell : *cells) {
    if (cell.kind != CellKind::empty) values.push_back(std::move(cell));
  }
  // Calc keeps line breaks as LF alone.
  auto expected = kOurFirstSheet;
  // Only the line break changes, from CR LF to LF; the literal escape text and the control
  // character must still survive.
  expected[1].text = "a_x0041_\nb\x01 & <c>";
  EXPECT_EQ(values, expected);
  auto second = read_cells(bytes, {}, 1);
  ASSERT_TRUE(second.has_value()) << second.error();
  // Looks for the one cell among any others, since this sheet is not filtered for styled empty
  // cells.
  EXPECT_THAT(*second, testing::Contains(text_cell(4, 3, "  espaces  ")));
}

}  // namespace
