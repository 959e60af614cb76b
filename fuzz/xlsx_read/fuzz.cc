// Reads the input two ways: as a whole workbook, and as the one worksheet part of a
// fixed workbook (so that the sheet parser sees the input without the ZIP layer in the
// way). Any input either reads or fails with an error; every cell stays within limits.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "xlsx/reader.h"
#include "zip/writer.h"

namespace {

void read_all(std::span<const std::uint8_t> bytes) {
  auto book = spreadsheet::WorkbookReader::open(bytes, {.shared_strings = 10'000, .part_bytes = 8u << 20});
  if (!book) return;
  for (std::size_t i = 0; i < book->sheets().size() && i < 16; ++i) {
    auto cells = book->cells(i);
    if (!cells) continue;
    for (;;) {
      auto cell = cells->next();
      if (!cell || !*cell) break;
      if ((*cell)->row >= spreadsheet::max_rows || (*cell)->column >= spreadsheet::max_columns) std::abort();
      (void)spreadsheet::date_time_of_serial((*cell)->number, book->date1904());
    }
  }
}

std::vector<std::uint8_t> with_sheet(std::string_view sheet) {
  zip::Writer writer({.level = 1});
  const auto add = [&](std::string_view name, std::string_view data) {
    if (!writer.add(name, data, zip::Method::stored)) std::abort();
  };
  add("_rels/.rels",
      R"(<Relationships><Relationship Id="r1" Type="x/officeDocument" Target="xl/workbook.xml"/></Relationships>)");
  add("xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="S" r:id="r1"/></sheets></workbook>)");
  add("xl/_rels/workbook.xml.rels",
      R"(<Relationships><Relationship Id="r1" Type="x/worksheet" Target="sheet.xml"/>)"
      R"(<Relationship Id="r2" Type="x/styles" Target="styles.xml"/>)"
      R"(<Relationship Id="r3" Type="x/sharedStrings" Target="strings.xml"/></Relationships>)");
  add("xl/styles.xml",
      R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="[h]:mm"/></numFmts>)"
      R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/></cellXfs></styleSheet>)");
  add("xl/strings.xml", R"(<sst><si><t>a</t></si><si><t>_x0042_</t></si></sst>)");
  add("xl/sheet.xml", sheet);
  auto bytes = writer.finish();
  if (!bytes) std::abort();
  return std::move(*bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  read_all({data, size});
  const auto workbook = with_sheet({reinterpret_cast<const char*>(data), size});
  read_all(workbook);
  return 0;
}
