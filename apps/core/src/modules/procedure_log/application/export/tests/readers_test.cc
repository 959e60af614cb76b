// Workbooks of the renderer read by independent programs: openpyxl (Debian's python3) for
// values, formats, panes, filters, widths and names; LibreOffice, started once for the
// whole program with a profile of its own, for texts of every character class and dates.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "modules/procedure_log/application/export/sheet.h"
#include "modules/procedure_log/application/export/xlsx.h"
#include "testing/temp_folder.h"
#include "xlsx/text.h"

namespace {

using calendar::CalendarDate;
using procedure_log::exports::Cell;
using procedure_log::exports::Sheet;
using testing_support::run_command;
using testing_support::shell_quote;
using testing_support::TempFolder;
namespace xlsx = procedure_log::exports::xlsx;

// Fixed paths, so the tests do not depend on PATH. The require_ helpers look for each program
// before running it.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kOffice = "/usr/bin/soffice";

// Dereferences the result without a check, so only real calendar dates may be passed.
CalendarDate date_of(int y, unsigned m, unsigned d) { return *CalendarDate::from_ymd(y, m, d); }

Sheet sheet(std::string name, std::vector<std::string> header, std::vector<std::vector<Cell>> rows, bool filter) {
  return Sheet{std::move(name), std::move(header), std::move(rows), filter};
}

// Each sheet is one case, and the tests find cells by sheet name and address, such as
// "Valeurs|D2". Moving a row, a column or a sheet means changing the expectations of both readers.
// The third row of the first sheet has nine cells for eight headers, to show that the extra cell
// is kept.
std::vector<Sheet> kinds_workbook() {
  std::vector<Sheet> sheets;
  sheets.push_back(sheet("Valeurs",
                         {"Texte", "Date", "Nombre", "Montant", "Durée", "Pourcentage", "Taux", "Oui/non"},
                         {{Cell::text("Dupont"), Cell::date(date_of(2024, 3, 7)), Cell::count(42), Cell::amount(123456),
                           Cell::duration(95), Cell::percent(0.125), Cell::basis_points(1250), Cell::boolean(true)},
                          {Cell::empty(), Cell::empty(), Cell::count(-7), Cell::amount(-995), Cell::duration(0),
                           Cell::percent(std::nan("")), Cell::basis_points(0), Cell::boolean(false)},
                          {Cell::text(std::string(200, 'W')), Cell::empty(), Cell::empty(), Cell::empty(),
                           Cell::empty(), Cell::empty(), Cell::empty(), Cell::empty(), Cell::text("au-delà")}},
                         true));
  // Asks for a filter with no rows below the header, while the sheet without a header asks for a
  // filter that has nothing to attach to.
  sheets.push_back(sheet("Sans lignes", {"A", "B", "C"}, {}, true));
  sheets.push_back(sheet("Sans filtre", {"A"}, {{Cell::count(1)}}, false));
  sheets.push_back(sheet("Sans en-tête", {}, {{Cell::count(1)}}, true));
  // Excel compares sheet names without regard to case, so these three clash. The renderer is
  // expected to keep the first and rename the others "ACTES (2)" and "actes (3)".
  sheets.push_back(sheet("Actes", {"A"}, {}, false));
  sheets.push_back(sheet("ACTES", {"A"}, {}, false));
  sheets.push_back(sheet("actes", {"A"}, {}, false));
  // These dates surround 29 February 1900, a day that Excel's numbering counts although it never
  // existed. 28 February has serial 59 and 1 March has 61.
  sheets.push_back(sheet("Premiers jours", {"Date"},
                         {{Cell::date(date_of(1900, 1, 1))}, {Cell::date(date_of(1900, 2, 28))}, {Cell::date(date_of(1900, 3, 1))}},
                         false));
  return sheets;
}

// Texts over every character class that a cell can hold.
std::vector<std::string> texts() {
  // The NUL text needs an explicit length, or it would end at its first NUL; 11 also takes in the
  // literal's terminator, so a NUL ends the text too. The "_x0041_" texts look like the workbook
  // format's own escapes and must come back as written, not as "A". The last text is not valid
  // UTF-8, so the test compares it after repair. When adding a text, end each hex escape with a
  // character that is not a hex digit.
  return {
      "plain",
      "  spaces at both ends  ",
      "tab\tand line\nfeed",
      "carriage\rreturn and CR LF\r\n",
      std::string("\x01\x02\x08\x0B\x0C\x0E\x1F controls"),
      std::string("nul\0inside", 11),
      "\x7F delete and \xC2\x85 next line",
      "<&>\"' markup",
      "_x0041_ literal escape, _x005F_ too, _xABCD",
      "_x0041\x01 before an escaped character",
      "__x0041__x0042_",
      "\xEF\xBF\xBE\xEF\xBF\xBF non-characters \xEF\xBF\xBD",
      "\xF0\x9F\x98\x80 astral, \xE2\x80\xAF narrow no-break, \xC3\xA9\xC3\xA8 accents",
      "=1+1 formula-like",
      "bad \xFF\xC3 bytes \xE2\x82",
  };
}

// Starts at 1 March 1900, the first day on which both readers agree, and ends at the last date a
// spreadsheet can hold. Between them lie leap days, one of them in the century year 2000.
std::vector<CalendarDate> late_dates() {
  return {date_of(1900, 3, 1), date_of(1904, 2, 29), date_of(2000, 2, 29), date_of(2024, 12, 31), date_of(9999, 12, 31)};
}

// Writes one value per row under a header, so item i of texts() or late_dates() is row i + 1 when
// read back. The test calls the same two functions again for its expectations.
std::vector<Sheet> texts_workbook() {
  std::vector<Sheet> sheets;
  std::vector<std::vector<Cell>> text_rows;
  for (const auto& t : texts()) text_rows.push_back({Cell::text(t)});
  sheets.push_back(sheet("Textes", {"Texte"}, std::move(text_rows), false));
  std::vector<std::vector<Cell>> date_rows;
  for (const auto& d : late_dates()) date_rows.push_back({Cell::date(d)});
  sheets.push_back(sheet("Dates", {"Date"}, std::move(date_rows), false));
  return sheets;
}

// Fields of a CSV file with "," and quoted texts (LibreOffice's form).
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  // Starts with one open row. A comma closes a field and a line end closes both the field and the
  // row, except inside quotes, where both are ordinary characters. For example, a,"x""y" gives the
  // fields a and x"y.
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  bool in_quotes = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_quotes) {
      // Two quotes inside a quoted field stand for one, so the second is skipped. This must be
      // tested before the single quote, which ends the field.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        in_quotes = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      in_quotes = quoted = true;
    } else if (c == ',') {
      rows.back().push_back(field);
      field.clear();
    } else if (c == '\n' || c == '\r') {
      // CR LF is one line end; without the skip, the LF would add an empty row.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      rows.back().push_back(field);
      field.clear();
      rows.emplace_back();
    } else {
      field += c;
    }
  }
  (void)quoted;
  // A last line without a line end still counts, even if its last field is empty. Otherwise the
  // row opened after the final line end is dropped, and an empty text gives no rows at all.
  if (!field.empty() || !rows.back().empty()) {
    rows.back().push_back(field);
  } else {
    rows.pop_back();
  }
  return rows;
}

// Opened as binary so that line ends reach the parser unchanged. A file that cannot be opened
// gives an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Writes both workbooks once for the suite, then runs each reader when a test first asks for it. A
// test starts with its require_ helper, since openpyxl() reads a map that exists only after the
// run, and office_csv() reads files that the run creates. The state is static because GoogleTest
// builds a new fixture object for each test.
class Readers : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder();
    const auto write = [](const std::string& name, const std::vector<Sheet>& sheets) {
      auto bytes = xlsx::render(sheets, "yyyy-mm-dd");
      if (!bytes) {
        // ADD_FAILURE records the error without returning, which the ASSERT macros cannot do in a
        // function that returns a value.
        ADD_FAILURE() << bytes.error();
        return std::filesystem::path();
      }
      return folder_->write(name, *bytes);
    };
    // The file names matter: LibreOffice names its output after the workbook and the sheet, as in
    // "kinds-Valeurs.csv".
    kinds_ = write("kinds.xlsx", kinds_workbook());
    texts_ = write("texts.xlsx", texts_workbook());
  }

  // Each reader runs at most once per test program, when a test first needs it.
  static void run_openpyxl() {
    // The map doubles as the mark that the reader has run. It is created before the command, so a
    // failed run is not repeated by the next test.
    if (openpyxl_) return;
    openpyxl_ = new std::map<std::string, std::string>();
    // Error output is merged into the normal output, because require_openpyxl() searches the log
    // for Python's message about a missing module.
    const auto out = run_command(std::string(kPython) + " " +
                                 shell_quote(VELDRIN_SOURCE_DIR
                                             "/apps/core/src/modules/procedure_log/application/export/tests/"
                                             "openpyxl_dump.py") +
                                 " " + shell_quote(kinds_.string()) + " 2>&1");
    openpyxl_ran_ = out.status == 0;
    std::istringstream lines(out.out);
    for (std::string line; std::getline(lines, line);) {
      openpyxl_log_ += line + "\n";
      // The key is everything but the last field (cells: the last three; sheets: all but the name).
      std::size_t cut = line.rfind('|');
      // In "cell|Valeurs|A1|s:Texte|General|1" the search starts after "cell|", passes the bar
      // behind the sheet name and cuts at the one behind the address. The key is "cell|Valeurs|A1"
      // and the value "s:Texte|General|1".
      if (line.rfind("cell|", 0) == 0) {
        cut = line.find('|', line.find('|', 5) + 1);
      } else if (line.rfind("sheet|", 0) == 0) {
        cut = line.find('|', 6);
      }
      // Lines without a bar, such as error messages, are kept in the log alone.
      if (cut != std::string::npos) (*openpyxl_)[line.substr(0, cut)] = line.substr(cut + 1);
    }
  }

  static void run_office() {
    if (office_started_) return;
    // Set before the start, so a run that fails or times out is not tried again.
    office_started_ = true;
    // One start for every file: LibreOffice takes seconds to start. Token 12 = -1 writes
    // every sheet to its own file; 1033 shows numbers in en-US formats.
    const auto profile = folder_->path() / "profile";
    // The profile inside the temporary folder keeps the run apart from the user's own LibreOffice
    // settings. In the filter options 44 and 34 are the character codes of the comma and the
    // double quote, the form that parse_csv() expects. A run stopped by timeout ends with a status
    // other than 0 and so counts as failed.
    const auto out = run_command(
        std::string("timeout 240 ") + kOffice + " --headless --norestore --nolockcheck " +
        shell_quote("-env:UserInstallation=file://" + profile.string()) +
        " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,true,true,true,false,false,-1' --outdir " +
        shell_quote((folder_->path() / "csv").string()) + " " + shell_quote(kinds_.string()) + " " +
        shell_quote(texts_.string()) + " 2>&1");
    office_log_ = out.out;
    office_ran_ = out.status == 0;
  }

  static void TearDownTestSuite() {
    // Either pointer may still be null, for example when no test needed openpyxl; deleting a null
    // pointer does nothing.
    delete folder_;
    delete openpyxl_;
  }

  static std::string openpyxl(const std::string& key) {
    const auto found = openpyxl_->find(key);
    // A missing key becomes a visible text, so a table of expectations can also state that a cell
    // must not exist.
    return found == openpyxl_->end() ? "(absent)" : found->second;
  }

  static std::vector<std::vector<std::string>> office_csv(const std::string& name) {
    const auto path = folder_->path() / "csv" / name;
    // A missing file is reported with LibreOffice's log, and the function then returns no rows.
    // Callers that index into the result assert its size first.
    EXPECT_TRUE(std::filesystem::exists(path)) << path << "\n" << office_log_;
    return parse_csv(read_file(path));
  }

  void require_openpyxl() {
    if (!std::filesystem::exists(kPython)) GTEST_SKIP() << "missing " << kPython;
    run_openpyxl();
    // A missing module also ends Python with an error status, so it has to be recognised before
    // the assertion, which treats any other failure as a real one.
    if (!openpyxl_ran_ && openpyxl_log_.find("No module named 'openpyxl'") != std::string::npos) {
      GTEST_SKIP() << "missing python3-openpyxl";
    }
    ASSERT_TRUE(openpyxl_ran_) << openpyxl_log_;
  }

  void require_office() {
    if (!std::filesystem::exists(kOffice)) GTEST_SKIP() << "missing " << kOffice << " (libreoffice-calc)";
    run_office();
    ASSERT_TRUE(office_ran_) << office_log_;
  }

  static inline TempFolder* folder_ = nullptr;
  static inline std::map<std::string, std::string>* openpyxl_ = nullptr;
  static inline std::string openpyxl_log_;
  static inline bool openpyxl_ran_ = false;
  static inline std::filesystem::path kinds_;
  static inline std::filesystem::path texts_;
  static inline bool office_started_ = false;
  static inline std::string office_log_;
  static inline bool office_ran_ = false;
};

TEST_F(Readers, OpenpyxlReadsValuesAndFormats) {
  require_openpyxl();
  // Values read as type and value, then number format, then a mark that is 1 on the header cells
  // listed and 0 on the others. Amounts are stored in hundredths, so 123456 is read as 1234.56; 95
  // minutes become 1:35:00, and 1250 basis points become 0.125. Empty cells are not written at
  // all, hence the absent ones.
  const std::vector<std::pair<std::string, std::string>> cells = {
      {"Valeurs|A1", "s:Texte|General|1"},
      {"Valeurs|H1", "s:Oui/non|General|1"},
      {"Valeurs|A2", "s:Dupont|General|0"},
      {"Valeurs|B2", "d:2024-03-07T00:00:00|yyyy-mm-dd|0"},
      {"Valeurs|C2", "n:42|General|0"},
      {"Valeurs|D2", "n:1234.56|#,##0.00 \"€\"|0"},
      {"Valeurs|E2", "t:1:35:00|[h]:mm|0"},
      {"Valeurs|F2", "n:0.125|0.0%|0"},
      {"Valeurs|G2", "n:0.125|0.00%|0"},
      {"Valeurs|H2", "b:True|General|0"},
      {"Valeurs|A3", "(absent)"},
      {"Valeurs|C3", "n:-7|General|0"},
      {"Valeurs|D3", "n:-9.95|#,##0.00 \"€\"|0"},
      {"Valeurs|E3", "t:0:00:00|[h]:mm|0"},
      {"Valeurs|F3", "(absent)"},  // a percent that is not a number
      {"Valeurs|G3", "n:0|0.00%|0"},
      {"Valeurs|H3", "b:False|General|0"},
      {"Valeurs|I4", "s:au-delà|General|0"},
      {"Sans en-tête|A1", "(absent)"},
      {"Sans en-tête|A2", "n:1|General|0"},
      // Serials below 61, which LibreOffice reads a day early.
      {"Premiers jours|A2", "d:1900-01-01T00:00:00|yyyy-mm-dd|0"},
      {"Premiers jours|A3", "d:1900-02-28T00:00:00|yyyy-mm-dd|0"},
      {"Premiers jours|A4", "d:1900-03-01T00:00:00|yyyy-mm-dd|0"},
  };
  for (const auto& [key, expected] : cells) EXPECT_EQ(openpyxl("cell|" + key), expected) << key;
}

TEST_F(Readers, OpenpyxlReadsNamesPanesFiltersAndWidths) {
  require_openpyxl();
  // Order, frozen top row and filter range of each worksheet.
  const std::vector<std::pair<std::string, std::string>> sheets = {
      {"Valeurs", "0|A2|A1:H4"},        // rows longer than the header: the header's columns
      {"Sans lignes", "1|A2|A1:C1"},    // the header alone
      {"Sans filtre", "2|A2|None"},
      {"Sans en-tête", "3|A2|None"},    // no header, no filter
      {"Actes", "4|A2|None"},
      {"ACTES (2)", "5|A2|None"},
      {"actes (3)", "6|A2|None"},
      {"Premiers jours", "7|A2|None"},
  };
  for (const auto& [name, expected] : sheets) EXPECT_EQ(openpyxl("sheet|" + name), expected) << name;
  std::size_t widths = 0;
  for (const auto& [key, value] : *openpyxl_) {
    // rfind with position 0 matches only at the start of the key, so this keeps the width lines
    // and skips cells and sheets.
    if (key.rfind("width|", 0) != 0) continue;
    ++widths;
    EXPECT_LE(std::stod(value), 420.0) << key;
    EXPECT_GT(std::stod(value), 0.0) << key;
  }
  // Without this count the loop would also pass if the dump held no widths.
  EXPECT_GT(widths, 10u);
  EXPECT_EQ(openpyxl("width|Valeurs|A"), "420");  // 200 wide letters, at the limit
}

// One test for LibreOffice, which CTest would otherwise start once per case.
TEST_F(Readers, LibreOfficeReadsTextsDatesAndNumbers) {
  require_office();
  const auto rows = office_csv("texts-Textes.csv");
  const auto expected = texts();
  // One more row for the header. The loop below indexes by this size, so a mismatch stops the
  // test.
  ASSERT_EQ(rows.size(), expected.size() + 1);
  EXPECT_THAT(rows[0], testing::ElementsAre("Texte"));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // LibreOffice keeps line breaks in cells as LF: CR LF and CR come back as LF. The
    // project's own reading checks that CR itself is written.
    std::string text = spreadsheet::repaired_utf8(expected[i]);
    // CR LF must be reduced before lone CRs are replaced; in the other order each pair would turn
    // into two line feeds.
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    std::replace(text.begin(), text.end(), '\r', '\n');
    EXPECT_THAT(rows[i + 1], testing::ElementsAre(text)) << i;
  }

  const auto dates = office_csv("texts-Dates.csv");
  const auto expected_dates = late_dates();
  ASSERT_EQ(dates.size(), expected_dates.size() + 1);
  for (std::size_t i = 0; i < expected_dates.size(); ++i) {
    // Matches because the workbook was rendered with the format yyyy-mm-dd, the same form that
    // to_string() gives.
    EXPECT_THAT(dates[i + 1], testing::ElementsAre(expected_dates[i].to_string())) << i;
  }
  // Shown in LibreOffice's en-US formats; the row longer than the header keeps its cell.
  const auto values = office_csv("kinds-Valeurs.csv");
  ASSERT_EQ(values.size(), 4u);
  // Nine fields for eight headers: the ninth cell of the last row widens the exported sheet, so
  // shorter rows end with an empty field.
  EXPECT_THAT(values[1], testing::ElementsAre("Dupont", "2024-03-07", "42", "1,234.56 €", "1:35", "12.5%", "12.50%",
                                              "TRUE", ""));
  // The percentage that is not a number comes back as an empty field, while a real zero is shown
  // as 0.00%.
  EXPECT_THAT(values[2], testing::ElementsAre("", "", "-7", "-9.95 €", "0:00", "", "0.00%", "FALSE", ""));
  EXPECT_EQ(values[3].at(8), "au-delà");
  // The renamed sheet carries its suffix into the file name, and a sheet without rows still gives
  // its header line.
  EXPECT_THAT(office_csv("kinds-ACTES (2).csv"), testing::ElementsAre(testing::ElementsAre("A")));
}

}  // namespace
