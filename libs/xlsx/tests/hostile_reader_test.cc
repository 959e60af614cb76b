// Small workbooks that once cost gigabytes or minutes: each is read or refused in a child
// process whose address space and CPU time are capped, so that a regression fails the
// test by a crash or a kill instead of slowing the suite.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hostile_workbooks.h"
#include "testing/bounded_memory.h"
#include "xlsx/reader.h"

namespace {

using namespace xlsx_hostile;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Every cell of every sheet, none kept: the first error's text, or absent when all read.
std::optional<std::string> drain(const std::vector<std::uint8_t>& bytes, const spreadsheet::ReadLimits& limits = {}) {
  auto book = spreadsheet::WorkbookReader::open(bytes, limits);
  if (!book) return book.error().text;
  for (std::size_t i = 0; i < book->sheets().size(); ++i) {
    auto cells = book->cells(i);
    if (!cells) return cells.error().text;
    for (;;) {
      auto cell = cells->next();
      if (!cell) return cell.error().text;
      if (!*cell) break;
    }
  }
  return std::nullopt;
}

// The error expected (a part of its text), or empty when the workbook reads.
struct Case {
  std::string label;
  Book book;
  std::string error;
  spreadsheet::ReadLimits limits = {};
};

void expect_within_bounds(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto bytes = build(c.book);
    EXPECT_WITHIN_MEMORY_AND_TIME(64 * kMiB, 1, [&] {
      const auto error = drain(bytes, c.limits);
      // An error quotes the input briefly, however long the input.
      if (error && error->size() > 200) return false;
      return c.error.empty() ? !error : error && error->find(c.error) != std::string::npos;
    });
  }
}

std::string letters(std::size_t n, std::string_view letter = "x") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += letter;
  return out;
}

Book inline_cell(const std::string& text) {
  return Book{{{"Data", [row = inline_row({text})](PartWriter& out) { out(row); }}}, {}, {}};
}

// A shared string is copied into a cell only as it is handed out, against one budget for
// the workbook; no text, shared or in the cell, passes 32,767 characters.
TEST(XlsxHostile, CellTextsAreBoundedPerCellAndPerWorkbook) {
  expect_within_bounds({
      {"a string of 64 KiB named by 100,000 cells", shared_string_cells("Data", {"key"}, 64 * 1024, 100'000),
       "xl/sharedStrings.xml: a text longer than 32767 characters"},
      {"a string of 4 MiB", shared_string_cells("Data", {"key"}, 4 * kMiB, 10), "a text longer than 32767"},
      {"the longest string, named by 100,000 cells", shared_string_cells("Data", {"key"}, 32'767, 100'000),
       "the cells hold more than 16777216 bytes of text", {.cell_text_bytes = 16 * kMiB}},
      {"the longest string, named within the budget", shared_string_cells("Data", {"key"}, 32'767, 500), "",
       {.cell_text_bytes = 16 * kMiB}},
      {"an inline text of 32,767 two-byte characters", inline_cell(letters(32'767, "\xC3\xA9")), ""},
      {"an inline text of 32,768 characters", inline_cell(letters(32'768)), "a text longer than 32767 characters"},
      {"a formula text of 100,000 characters",
       Book{{{"Data", [](PartWriter& out) {
                out(R"(<row><c t="str"><v>)");
                out.fill('x', 100'000);
                out("</v></c></row>");
              }}},
            {},
            {}},
       "a text longer than 32767 characters"},
      {"a number of 4,000,000 digits", long_number(4'000'000), "a text longer than 32767 characters"},
  });
}

// A token past a megabyte is refused, and one below is read in linear time however the
// pieces fall: expat rescans an unfinished token on every call.
TEST(XlsxHostile, HugeTokensAreRefusedInLinearTime) {
  std::vector<Case> cases;
  for (const Token kind : {Token::comment, Token::instruction, Token::start_tag}) {
    cases.push_back({"8 MiB token in the sheet, kind " + std::to_string(static_cast<int>(kind)),
                     token_in_sheet(kind, 8 * kMiB), "xl/sheet1.xml: a token longer than 1048576 bytes"});
  }
  cases.push_back({"8 MiB comment before the strings' root", token_in_strings(Token::comment, 8 * kMiB),
                   "xl/sharedStrings.xml: a token longer than 1048576 bytes"});
  cases.push_back({"900 KiB tag in the sheet", token_in_sheet(Token::start_tag, 900 * 1024), ""});
  expect_within_bounds(cases);
}

TEST(XlsxHostile, StylesAreBounded) {
  expect_within_bounds({
      {"2,000,000 cell formats", Book{{{"Data", [](PartWriter&) {}}}, {}, many_formats(2'000'000)},
       "xl/styles.xml: more than 1000000 elements"},
      {"formats within the bound", Book{{{"Data", [](PartWriter&) {}}}, {}, many_formats(100'000)}, ""},
  });
}

// Memory running out inside a parser callback becomes the part's error: an exception
// crossing expat's C frames would end the process.
TEST(XlsxHostile, RunningOutOfMemoryInsideTheParserIsAnError) {
  if (!veldrin_testing::kAddressSpaceLimited) GTEST_SKIP() << "sanitizer builds cannot cap their address space";
  Book book{{{"Data", [](PartWriter&) {}}}, [](PartWriter& out) {
              out("<sst>");
              out.repeat("<si><t>" + letters(30'000) + "</t></si>", 2'000);
              out("</sst>");
            }, {}};
  const auto bytes = build(book);
  EXPECT_WITHIN_MEMORY(32 * kMiB, [&] {
    const auto error = drain(bytes);
    return error && *error == "xl/sharedStrings.xml: out of memory";
  });
}

}  // namespace
