// Tables, CSV texts, worksheet names, cuts and failures of the renderers, read back with
// the project's own ZIP and XML reading (the independent readers are in readers_test.cc).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "modules/procedure_log/application/export/csv.h"
#include "modules/procedure_log/application/export/exports.h"
#include "modules/procedure_log/application/export/sheet.h"
#include "modules/procedure_log/application/export/xlsx.h"
#include "read_back.h"
#include "testing/result_matchers.h"
#include "zip/writer.h"

// Allocation failures on demand: the nth operator new from when it is armed throws. The
// replacements pair malloc with free, which GCC cannot see through once inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
// Zero means disarmed; 1 makes the next allocation throw. Being thread-local, it counts only the
// allocations of the thread that armed it.
thread_local std::uint64_t new_countdown = 0;
}  // namespace

// The countdown is back at zero when it fires, so exactly one allocation fails and the code that
// handles the failure can allocate again. A size of zero asks for one byte, since malloc(0) may
// return null, which would be taken here for a failure.
void* operator new(std::size_t size) {
  if (new_countdown != 0 && --new_countdown == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Both forms must be replaced along with operator new: its memory comes from malloc, so free has
// to release it whether or not the compiler passes the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using calendar::CalendarDate;
using procedure_log::exports::Cell;
using procedure_log::exports::ExportError;
using procedure_log::exports::Sheet;
namespace csv = procedure_log::exports::csv;
namespace xlsx = procedure_log::exports::xlsx;
using testing::ElementsAre;
using testing::HasSubstr;

// Dereferences the result without a check, so pass only dates that exist.
CalendarDate day(int y, unsigned m, unsigned d) { return *CalendarDate::from_ymd(y, m, d); }

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(CsvTexts, CellsPerKind) {
  // The smallest 64-bit value has no positive counterpart in its type, so these cases catch a
  // magnitude obtained by plain negation. As a duration, 9223372036854775808 minutes are
  // 153722867280912930 hours and 8 minutes.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const std::vector<std::pair<Cell, std::string>> cases = {
      {Cell::empty(), ""},
      {Cell::text("plain"), "plain"},
      {Cell::text("=1+1;2"), "\"'=1+1;2\""},
      {Cell::date(day(2024, 3, 7)), "2024-03-07"},
      {Cell::date(std::nullopt), ""},
      {Cell::count(42), "42"},
      {Cell::count(-7), "-7"},
      {Cell::amount(995), "9,95"},
      {Cell::amount(7), "0,07"},
      {Cell::amount(0), "0,00"},
      {Cell::amount(123456789), "1234567,89"},
      // Negatives: the sign, then the magnitude.
      {Cell::amount(-995), "-9,95"},
      {Cell::amount(-5), "-0,05"},
      {Cell::amount(kMin), "-92233720368547758,08"},
      {Cell::duration(95), "1:35"},
      {Cell::duration(1440), "24:00"},
      {Cell::duration(0), "0:00"},
      {Cell::duration(-95), "-1:35"},
      {Cell::duration(kMin), "-153722867280912930:08"},
      {Cell::percent(0.1234), "12,3%"},
      {Cell::percent(1.0), "100,0%"},
      {Cell::percent(0.25), "25,0%"},
      {Cell::percent(0.0625), "6,2%"},  // 6.25 exactly: the tie goes to even
      {Cell::percent(0.0045), "0,4%"},  // 0.44999... below the tie
      {Cell::percent(std::nan("")), ""},
      {Cell::percent(std::numeric_limits<double>::infinity()), ""},
      {Cell::basis_points(10000), "100%"},
      {Cell::basis_points(10), "0,1%"},
      {Cell::boolean(true), "true"},
      {Cell::boolean(false), "false"},
  };
  for (const auto& [cell, text] : cases) EXPECT_EQ(csv::cell_text(cell, ","), text) << cell;
  // The decimal separator is the caller's; 0.125 gives 12.5 exactly, so no rounding blurs the
  // check.
  EXPECT_EQ(csv::cell_text(Cell::percent(0.125), "."), "12.5%");
}

TEST(CsvTexts, FieldsAndBasisPoints) {
  // Two rules combine here. A leading =, +, -, @, tab or carriage return gets an apostrophe, so
  // that a spreadsheet does not read the text as a formula; then a semicolon, quote or line break
  // puts the field in quotes, with inner quotes doubled. Only the first character counts for the
  // apostrophe, hence "a-b=c" is unchanged. The text "-5" gets one, whereas the count -7 above
  // stays a bare number.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"", ""},
      {"Dupont", "Dupont"},
      {"=SUM(A1)", "'=SUM(A1)"},
      {"+33 6", "'+33 6"},
      {"-5", "'-5"},
      {"@cmd", "'@cmd"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"=a;b", "\"'=a;b\""},
      {"il a dit \"oui\"", "\"il a dit \"\"oui\"\"\""},
      {"a\nb", "\"a\nb\""},
      {"a;b", "\"a;b\""},
      {"a-b=c", "a-b=c"},
  };
  for (const auto& [text, field] : fields) EXPECT_EQ(csv::field(text), field) << text;

  // 5 needs its padding zero (0,05), 1250 drops its last one, and 65535 is the largest rate the
  // type holds.
  const std::vector<std::pair<std::uint16_t, std::string>> rates = {
      {1200, "12%"}, {0, "0%"}, {1234, "12,34%"}, {5, "0,05%"}, {1250, "12,5%"}, {65535, "655,35%"}};
  for (const auto& [rate, text] : rates) EXPECT_EQ(procedure_log::exports::sheet::basis_points_text(rate, ","), text);
}

TEST(CsvRender, FramesTheFirstSheetOnly) {
  std::vector<Sheet> sheets(2);
  sheets[0].header = {"Nom", "Montant;€"};
  // One row is shorter than the header and one longer: neither is padded or cut, and the empty
  // first cell still leaves its semicolon.
  sheets[0].rows = {{Cell::text("A"), Cell::amount(150)}, {Cell::text("B")}, {Cell::empty(), Cell::count(1), Cell::boolean(true)}};
  sheets[1].header = {"Ignorée"};
  auto bytes = procedure_log::exports::render(sheets, false, ",", "yyyy-mm-dd");
  ASSERT_THAT(bytes, IsOk());
  // The three leading bytes are the UTF-8 byte order mark, which lets spreadsheet programs
  // recognise the encoding; lines end in CR LF.
  EXPECT_EQ(as_text(*bytes), "\xEF\xBB\xBFNom;\"Montant;€\"\r\nA;1,50\r\nB\r\n;1;true\r\n");

  // Without a sheet there are no bytes at all, not even the mark; a sheet with an empty header
  // still yields the mark and one line end.
  EXPECT_THAT(procedure_log::exports::render({}, false, ",", ""), IsOkAnd(testing::IsEmpty()));
  std::vector<Sheet> bare(1);
  EXPECT_THAT(procedure_log::exports::render(bare, false, ",", ""),
              IsOkAnd(ElementsAre(0xEF, 0xBB, 0xBF, '\r', '\n')));
}

TEST(XlsxNames, CleanedAndMadeDistinct) {
  // Forbidden characters are dropped, not replaced, so "Actes / Janvier" keeps both spaces. Names
  // stop at 31 characters, a name with nothing left becomes "Export", and an invalid UTF-8 byte
  // becomes U+FFFD.
  const std::vector<std::pair<std::string, std::string>> alone = {
      {"Actes", "Actes"},
      {"Actes / Janvier", "Actes  Janvier"},
      {"0123456789012345678901234567890123456789", "0123456789012345678901234567890"},
      {"  'Journal'  ", "Journal"},
      {"  ' 'Journal' '  ", "Journal"},  // apostrophes and spaces in turn go as well
      {"*/:?[\\] ' '", "Export"},
      {"", "Export"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
  };
  for (const auto& [wanted, name] : alone) EXPECT_EQ(xlsx::worksheet_name(wanted, {}), name) << wanted;

  // Each name is added before the next is asked for, as distinctness depends on the names already
  // taken. The comparison ignores case, accented letters included, while the result keeps the
  // wanted case: "actes" finds both "Actes" and "ACTES (2)" in its way and becomes "actes (3)".
  std::vector<std::string> taken;
  for (const char* wanted : {"Actes", "ACTES", "actes", "\xC3\x89t\xC3\xA9", "\xC3\x89T\xC3\x89", "", "export"}) {
    taken.push_back(xlsx::worksheet_name(wanted, taken));
  }
  EXPECT_THAT(taken, ElementsAre("Actes", "ACTES (2)", "actes (3)", "\xC3\x89t\xC3\xA9", "\xC3\x89T\xC3\x89 (2)",
                                 "Export", "export (2)"));
  // The suffix counts towards the 31 characters: " (2)" takes 4, so 27 of the name remain.
  const std::string long_name(31, 'x');
  EXPECT_EQ(xlsx::worksheet_name(long_name, {long_name}), std::string(27, 'x') + " (2)");
}

TEST(XlsxTexts, CutAtACharacterBoundary) {
  // One character short of the 32,767 a cell may hold. The limit counts characters, not bytes: the
  // four-byte emoji below still fits as one.
  const std::string a(32'766, 'a');
  EXPECT_EQ(xlsx::truncated(a + "\xC3\xA9" "b"), a + "\xC3\xA9");    // the last character kept is two bytes
  EXPECT_EQ(xlsx::truncated(a + "a\xE2\x82\xAC"), a + "a");            // the cut falls before the euro sign
  EXPECT_EQ(xlsx::truncated(a + "\xF0\x9F\x98\x80"), a + "\xF0\x9F\x98\x80");  // exactly 32,767: unchanged
  EXPECT_EQ(xlsx::truncated("court"), "court");
}

// An unreadable archive gives an empty map; callers check for that before `at()`, which would
// throw on a missing part.
std::map<std::string, std::string> parts_of(const std::vector<std::uint8_t>& bytes) {
  auto parts = read_back::unzip(bytes);
  return parts ? *parts : std::map<std::string, std::string>{};
}

TEST(XlsxRender, CellsOfEveryKind) {
  std::vector<Sheet> sheets(1);
  sheets[0].name = "Valeurs";
  sheets[0].header = {"Texte", "Date"};
  sheets[0].filter = true;
  // The first row is wider than the two-column header and ends in a NaN, which must write no cell;
  // the second starts with two empty cells, which must be left out without shifting the third.
  sheets[0].rows = {
      {Cell::text("x"), Cell::date(day(2024, 1, 1)), Cell::count(-3), Cell::amount(995), Cell::duration(0),
       Cell::percent(0.125), Cell::basis_points(1250), Cell::boolean(false), Cell::percent(std::nan(""))},
      {Cell::empty(), Cell::empty(), Cell::text(std::string(40'000, 'z'))},
  };
  auto bytes = xlsx::render(sheets, "yyyy-mm-dd");
  ASSERT_THAT(bytes, IsOk());
  const auto parts = parts_of(*bytes);
  ASSERT_FALSE(parts.empty());
  const auto sheet = read_back::parse(parts.at("xl/worksheets/sheet1.xml"));
  ASSERT_TRUE(sheet.has_value());
  std::vector<std::string> cells;
  for (const auto& c : sheet->cells) {
    // Row and column count from zero. Numbers have no type, hence the double space in "1,1  2
    // 45292", and a value over 20 characters is shown by its length, so the 40,000 letters appear
    // as 32767.
    cells.push_back(std::to_string(c.row) + "," + std::to_string(c.column) + " " + c.type + " " + c.style + " " +
                    (c.value.size() > 20 ? std::to_string(c.value.size()) : c.value));
  }
  // Styles: 1 header, 2 date, 3 amount, 4 duration, 5 percent, 6 basis points.
  EXPECT_THAT(cells, ElementsAre("0,0 inlineStr 1 Texte", "0,1 inlineStr 1 Date", "1,0 inlineStr  x",
                                 "1,1  2 45292", "1,2   -3", "1,3  3 9.95", "1,4  4 0", "1,5  5 0.125",
                                 "1,6  6 0.125", "1,7 b  0", "2,2 inlineStr  32767"));
  // The filter covers the header's two columns and all three rows, not the extra cells of the
  // wider row.
  EXPECT_EQ(sheet->elements.at("autoFilter").at(0).at("ref"), "A1:B3");
  // The pane starts at A2, which keeps the header row in view while scrolling.
  EXPECT_EQ(sheet->elements.at("pane").at(0).at("topLeftCell"), "A2");
  EXPECT_THAT(parts.at("xl/styles.xml"), HasSubstr("formatCode=\"#,##0.00 &quot;€&quot;\""));
}

TEST(XlsxRender, WriterRefusalsBecomeWrite) {
  std::vector<Sheet> early(1);
  // The day before the first one a worksheet can number.
  early[0].rows = {{Cell::date(day(1899, 12, 31))}};
  EXPECT_THAT(xlsx::render(early, "yyyy-mm-dd"),
              IsError(ExportError::write("the date 1899-12-31 is before 1900")));
  EXPECT_EQ(ExportError::write("x").message(), "the file could not be written: x");
  EXPECT_EQ(ExportError::nothing_selected().message(), "nothing is selected to export");

  std::vector<Sheet> control(1);
  control[0].name = "a\x01";
  EXPECT_THAT(xlsx::render(control, ""),
              IsErrorThat(testing::Property(&ExportError::message, HasSubstr("control character"))));
  // Unlike the CSV, which is then empty, a workbook without any sheet is an error.
  EXPECT_THAT(xlsx::render({}, ""), IsErrorThat(testing::Property(&ExportError::kind, ExportError::Kind::Write)));
}

// Deflate, zlib's allocations or the program's own failing at the nth call, for every n
// until the rendering succeeds: each failure is Write and gives no bytes.
TEST(XlsxRender, FailuresAtEveryCallGiveWrite) {
  // Built before any fault is armed, so that only the rendering's own calls are counted.
  std::vector<Sheet> sheets(2);
  sheets[0].name = "Journal";
  sheets[0].header = {"Patient", "Date", "Montant"};
  sheets[0].filter = true;
  for (int r = 0; r < 8; ++r) {
    sheets[0].rows.push_back({Cell::text("Patient " + std::to_string(r)), Cell::date(day(2024, 1, 1 + r % 28)),
                              Cell::amount(r * 1234)});
  }
  sheets[1].name = "Actes";
  sheets[1].header = {"Code"};
  enum Fault { deflate_call, zlib_allocation, allocation };
  for (const Fault fault : {deflate_call, zlib_allocation, allocation}) {
    // Starts at 1 because zero disarms the faults.
    std::uint64_t n = 1;
    for (;; ++n) {
      if (fault == deflate_call) zip::fault_injection::fail_deflate_call(n);
      if (fault == zlib_allocation) zip::fault_injection::fail_zlib_allocation(n);
      if (fault == allocation) new_countdown = n;
      auto bytes = xlsx::render(sheets, "yyyy-mm-dd");
      // Disarm everything before the result is examined: a rendering that succeeds can leave a
      // countdown pending, which would otherwise strike the assertions or the unzipping.
      new_countdown = 0;
      zip::fault_injection::fail_deflate_call(0);
      zip::fault_injection::fail_zlib_allocation(0);
      // Success means n has passed the last call that could fail, so every earlier one has been
      // tried.
      if (bytes.has_value()) {
        EXPECT_FALSE(parts_of(*bytes).empty());
        break;
      }
      ASSERT_EQ(bytes.error().kind(), ExportError::Kind::Write) << fault << " " << n;
      ASSERT_THAT(bytes.error().detail(), HasSubstr(fault == deflate_call ? "compression failed" : "out of memory"))
          << fault << " " << n;
    }
    // Guards against a fault that never fires: the loop would then end at n = 1 without testing
    // anything. Passing requires at least three failed renderings per kind.
    EXPECT_GT(n, 3u) << fault;
  }
}

}  // namespace
