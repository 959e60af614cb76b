/*
 * Writes small workbooks with the spreadsheet writer, then checks either the error it reports or
 * the bytes it saves. The saved bytes are unzipped and their XML parsed by the read_back helpers,
 * so cells, styles and names are compared as a reader would find them. The first test instead
 * calls the UTF-8 and escape helpers directly, and the text round trip uses the same repair
 * function to work out what it expects. Failed writes surface again from save(), which several
 * tests rely on.
 */
#include "xlsx/writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read_back.h"
#include "testing/result_matchers.h"
#include "xlsx/text.h"

namespace {

using calendar::CalendarDate;
using testing::ElementsAre;
using testing::HasSubstr;

// Dereferences the result unchecked, so pass only dates that exist in the calendar.
CalendarDate day(int y, unsigned m, unsigned d) { return *CalendarDate::from_ymd(y, m, d); }

// Applies the inner matcher to the error's text and hands on the listener, so a failure shows the
// inner matcher's explanation too.
MATCHER_P(WriterErrorText, inner, "") {
  return testing::ExplainMatchResult(inner, arg.text, result_listener);
}

TEST(XlsxText, Utf8RepairCountsAndCuts) {
  struct Case {
    std::string text, repaired;
    std::size_t chars;
  };
  // Some literals are split in two because a hex escape takes in following hex digits: unsplit,
  // the b after \xFF would join the escape.
  const std::vector<Case> cases = {
      {"abc", "abc", 3},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", 3},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b", 3},
      {"\xE2\x82", "\xEF\xBF\xBD", 1},                         // truncated sequence: one replacement
      {"\xF0\x90\x80" "A", "\xEF\xBF\xBD" "A", 2},             // maximal subpart of three bytes
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 3},  // a surrogate: three bytes
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", 2},             // overlong
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD", 1},                     // U+FFFD itself
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spreadsheet::repaired_utf8(c.text), c.repaired) << c.text;
    EXPECT_EQ(spreadsheet::char_count(c.text), c.chars) << c.text;
    // The prefix is measured in bytes of the unrepaired text: the lone \xE2\x82 is one character
    // but two bytes, though its replacement takes three.
    EXPECT_EQ(spreadsheet::prefix_length(c.text, c.chars), c.text.size()) << c.text;
  }
  EXPECT_EQ(spreadsheet::prefix_length("\xC3\xA9t\xC3\xA9", 1), 2u);
  EXPECT_EQ(spreadsheet::lower_name("\xC3\x89T\xC3\x89 ACTES"), "\xC3\xA9t\xC3\xA9 actes");
  // Decoding is a single pass: _x005F_ yields an underscore, and the _x0042_ this forms is not
  // decoded again. _x00zz_ has no hex digits in its last two places and stays as it is.
  EXPECT_EQ(spreadsheet::decode_escapes("_x0041__x005F_x0042_ _x00zz_"), "A_x0042_ _x00zz_");
}

TEST(XlsxWriter, SerialDatesCountThePhantomLeapDay) {
  // Serial 60 belongs to 29 February 1900, a day that never existed, so 28 February is 59 and 1
  // March is 61. Later dates carry the extra day: 1904-01-01 is 1 + 4 * 365 + 1 = 1462.
  const std::vector<std::pair<CalendarDate, std::int64_t>> cases = {
      {day(1900, 1, 1), 1},         {day(1900, 2, 28), 59},   {day(1900, 3, 1), 61},
      {day(1904, 1, 1), 1462},      {day(2024, 1, 1), 45292}, {day(2024, 2, 29), 45351},
      {day(9999, 12, 31), 2958465},
  };
  for (const auto& [date, serial] : cases) EXPECT_THAT(spreadsheet::serial_date(date), IsOkAnd(serial)) << date;
  EXPECT_THAT(spreadsheet::serial_date(day(1899, 12, 31)), IsErrorThat(WriterErrorText(HasSubstr("before 1900"))));

  spreadsheet::Workbook book;
  auto sheet = book.add_worksheet("Dates");
  ASSERT_THAT(sheet, IsOk());
  EXPECT_THAT((*sheet)->write_date(0, 0, day(1850, 6, 1), 0), IsErrorThat(WriterErrorText(HasSubstr("before 1900"))));
  // The failed write_date() is remembered by the book, so save() gives the same reason even if a
  // caller ignored the first error.
  EXPECT_THAT(book.save(), IsErrorThat(WriterErrorText(HasSubstr("before 1900"))));
}

TEST(XlsxWriter, ChecksWorksheetNames) {
  spreadsheet::Workbook book;
  // These names stay in the book, and the "already taken" cases below collide with them.
  for (const char* good : {"Actes", "\xC3\x89t\xC3\xA9", "a'b", "Journal 2024 (2)", "\xE2\x82\xAC\xE2\x82\xAC"}) {
    EXPECT_THAT(book.add_worksheet(good), IsOk()) << good;
  }
  // 31 accented letters take 62 bytes, so this name passes only if the limit counts characters;
  // adding one x makes 32.
  const std::string thirty_one_accents = [] {
    std::string s;
    for (int i = 0; i < 31; ++i) s += "\xC3\xA9";
    return s;
  }();
  EXPECT_THAT(book.add_worksheet(thirty_one_accents), IsOk());
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"", "cannot be empty"},
      {thirty_one_accents + "x", "longer than 31"},
      {"a/b", "[ ] : * ? / \\"},
      {"a[1]", "[ ] : * ? / \\"},
      {"'quoted", "apostrophe"},
      {"quoted'", "apostrophe"},
      {"tab\there", "control character"},
      {"ACTES", "already taken"},
      {"\xC3\x89T\xC3\x89", "already taken"},  // the lower case of É is é
  };
  for (const auto& [name, why] : bad) {
    EXPECT_THAT(book.add_worksheet(name), IsErrorThat(WriterErrorText(HasSubstr(why)))) << name;
  }
}

// Every class of character comes back unchanged (ill-formed UTF-8 as U+FFFD), through the
// archive, expat and the escapes.
TEST(XlsxWriter, TextsComeBackUnchanged) {
  // The explicit length 7 keeps the bytes after the embedded NUL. The text _x0041 followed by \x01
  // guards a join: with the control character written as _x0001_, its first underscore would
  // complete _x0041_ and read back as an A.
  const std::vector<std::string> texts = {
      "plain",
      "  spaces at both ends  ",
      "tab\tline\nfeed\r\ncarriage\rreturn",
      std::string("nul\0end", 7),
      "\x01\x02\x1F\x7F controls",
      "<&>\"' markup",
      "_x0041_ literal escape, _x005F_ too, _xABCD",
      "_x0041\x01 before an escaped character",
      "__x0041__",
      "\xEF\xBF\xBE\xEF\xBF\xBF non-characters \xEF\xBF\xBD",
      "\xF0\x9F\x98\x80 astral, \xE2\x80\xAF narrow no-break",
      "bad \xFF\xC3 bytes \xE2\x82",
  };
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "inline");
    spreadsheet::Workbook book(spreadsheet::BookOptions{.shared_strings = shared});
    auto sheet = *book.add_worksheet("Textes");
    // Every text twice, in two columns: a shared text is stored once.
    for (std::uint32_t i = 0; i < texts.size(); ++i) {
      sheet->write_string(i, 0, texts[i]);
      sheet->write_string(i, 1, texts[i]);
    }
    auto bytes = book.save();
    ASSERT_THAT(bytes, IsOk());
    const auto parts = read_back::unzip(*bytes);
    ASSERT_TRUE(parts.has_value());
    const auto parsed = read_back::parse(parts->at("xl/worksheets/sheet1.xml"));
    ASSERT_TRUE(parsed.has_value());
    // Stops here on a wrong count, since the loop below indexes texts by half the cell number.
    ASSERT_EQ(parsed->cells.size(), 2 * texts.size());
    EXPECT_EQ(parts->count("xl/sharedStrings.xml"), shared ? 1u : 0u);
    std::vector<std::string> strings;
    if (shared) {
      const auto sst = read_back::parse(parts->at("xl/sharedStrings.xml"));
      ASSERT_TRUE(sst.has_value());
      // The 12 texts are all different, so 12 are stored and 24 cells refer to them.
      EXPECT_EQ(sst->elements.at("sst").at(0).at("uniqueCount"), std::to_string(texts.size()));
      EXPECT_EQ(sst->elements.at("sst").at(0).at("count"), std::to_string(2 * texts.size()));
      strings = sst->strings;
      ASSERT_EQ(strings.size(), texts.size());
      // The shared strings part must also be declared in the content types and in the workbook's
      // relationships.
      for (const char* part : {"[Content_Types].xml", "xl/_rels/workbook.xml.rels"})
        EXPECT_NE(parts->at(part).find("sharedStrings"), std::string::npos) << part;
    }
    for (std::size_t i = 0; i < parsed->cells.size(); ++i) {
      const auto& cell = parsed->cells[i];
      EXPECT_EQ(cell.type, shared ? "s" : "inlineStr");
      // A shared cell holds an index into the string table, an inline one the text itself.
      const std::string value = shared ? strings.at(std::stoul(cell.value)) : cell.value;
      // Cells come row by row, two to a row, so cells 4 and 5 both hold texts[2].
      EXPECT_EQ(value, spreadsheet::repaired_utf8(texts[i / 2])) << i;
    }
  }
}

TEST(XlsxWriter, WritesLayoutStylesAndFilter) {
  spreadsheet::Workbook book;
  // Formats are numbered from 1 in the order added, which gives the s1, s2 and s3 expected below.
  const auto bold = book.add_format({.bold = true, .number_format = {}});
  const auto date = book.add_format({.bold = false, .number_format = "yyyy-mm-dd"});
  const auto percent = book.add_format({.bold = false, .number_format = "0.00%"});
  auto sheet = *book.add_worksheet("L'été");
  sheet->write_string(0, 0, "Nom", bold);
  sheet->write_string(0, 1, "Date", bold);
  sheet->write_number(1, 0, 12.5);
  ASSERT_THAT(sheet->write_date(1, 1, day(2024, 1, 1), date), IsOk());
  sheet->write_bool(1, 3, true);
  sheet->write_number(2, 2, 0.125, percent);
  sheet->freeze_panes(1, 0);
  sheet->autofilter(0, 0, 2, 1);
  sheet->autofit(420);
  // A sheet with no cells must still get its own part in the archive.
  auto second = *book.add_worksheet("Vide");
  (void)second;
  auto bytes = book.save();
  ASSERT_THAT(bytes, IsOk());
  const auto parts = *read_back::unzip(*bytes);
  EXPECT_THAT(parts, testing::Contains(testing::Key("xl/worksheets/sheet2.xml")));

  const auto cells = read_back::parse(parts.at("xl/worksheets/sheet1.xml"))->cells;
  // Each cell is flattened to one string, so a single match covers position, type, style, value
  // and order.
  std::vector<std::string> seen;
  for (const auto& c : cells) {
    seen.push_back(std::to_string(c.row) + "," + std::to_string(c.column) + " " + c.type + " s" + c.style + " " +
                   c.value);
  }
  // Numbers and dates carry no type, and cells written without a format carry no style, hence the
  // gaps. 45292 is the serial of 2024-01-01.
  EXPECT_THAT(seen, ElementsAre("0,0 inlineStr s1 Nom", "0,1 inlineStr s1 Date", "1,0  s 12.5",
                                "1,1  s2 45292", "1,3 b s 1", "2,2  s3 0.125"));
  const auto sheet_xml = *read_back::parse(parts.at("xl/worksheets/sheet1.xml"));
  // With one row frozen, the scrolling pane starts at the second row. Calls count rows and columns
  // from 0, references count rows from 1.
  EXPECT_EQ(sheet_xml.elements.at("pane").at(0).at("topLeftCell"), "A2");
  EXPECT_EQ(sheet_xml.elements.at("pane").at(0).at("state"), "frozen");
  EXPECT_EQ(sheet_xml.elements.at("autoFilter").at(0).at("ref"), "A1:B3");
  // The limit of 420 at 7 per width unit allows a width of at most 60.
  for (const auto& col : sheet_xml.elements.at("col")) EXPECT_LE(std::stod(col.at("width")) * 7, 420.0);

  const std::string& workbook = parts.at("xl/workbook.xml");
  EXPECT_THAT(workbook, HasSubstr("<sheet name=\"L'été\" sheetId=\"1\""));
  // Inside the quoted sheet name the apostrophe is doubled, while the sheet's name attribute keeps
  // it single. localSheetId counts from 0, sheetId from 1.
  EXPECT_THAT(workbook, HasSubstr("<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"0\" "
                                  "hidden=\"1\">'L''été'!$A$1:$B$3</definedName>"));
  const std::string& styles = parts.at("xl/styles.xml");
  EXPECT_THAT(styles, HasSubstr("<numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"));
  EXPECT_THAT(styles, HasSubstr("<xf numFmtId=\"10\""));  // the built-in 0.00%
}

TEST(XlsxWriter, ReportsWritingFaultsAtSave) {
  // Runs one faulty write in a fresh workbook and ignores what the write returns, so the fault has
  // to come out of save().
  const auto fails = [](auto write, const std::string& why) {
    spreadsheet::Workbook book;
    auto sheet = *book.add_worksheet("S");
    write(*sheet);
    EXPECT_THAT(book.save(), IsErrorThat(WriterErrorText(HasSubstr(why)))) << why;
  };
  fails([](spreadsheet::Worksheet& s) { s.write_number(1, 0, 1), s.write_number(0, 0, 1); }, "row after row");
  // Writing the same cell twice breaks the order as well: columns must strictly increase within a
  // row.
  fails([](spreadsheet::Worksheet& s) { s.write_number(0, 1, 1), s.write_number(0, 1, 1); }, "left to right");
  fails([](spreadsheet::Worksheet& s) { s.write_number(0, 0, 0.0 / 0.0); }, "not finite");
  // Rows count from 0, so max_rows is the first index past the last row.
  fails([](spreadsheet::Worksheet& s) { s.write_number(spreadsheet::max_rows, 0, 1); }, "outside");
  // One character more than the 32,767 a cell can hold.
  fails([](spreadsheet::Worksheet& s) { s.write_string(0, 0, std::string(32'768, 'x')); }, "32,767");
  // No format was added to this book, so 7 refers to nothing.
  fails([](spreadsheet::Worksheet& s) { s.write_number(0, 0, 1, 7); }, "unknown cell format");
  spreadsheet::Workbook empty;
  EXPECT_THAT(empty.save(), IsErrorThat(WriterErrorText(HasSubstr("at least one worksheet"))));
}

}  // namespace
