// Renders arbitrary sheet names and texts as a workbook, then reads it back: the archive's
// central directory agrees with every local header and CRC, every part parses as XML,
// worksheets carry the cleaned, distinct names, and each text comes back, escapes
// decoded, as the input repaired (ill-formed UTF-8 as U+FFFD) and cut at 32,767
// characters. The only refusal allowed is a name holding a control character.
//
// Input: a byte for the number of sheets (1 to 3); per sheet, its name, a byte for the
// number of texts (0 to 15) and the texts. Each item is a length byte and that many
// bytes; the length 255 stands for the next item (at most 254 bytes) repeated 200 times.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "modules/procedure_log/application/export/xlsx.h"
#include "read_back.h"
#include "xlsx/text.h"

namespace {

namespace exports = procedure_log::exports;

struct Input {
  std::string_view rest;

  std::uint8_t byte() {
    if (rest.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest.front());
    rest.remove_prefix(1);
    return b;
  }

  std::string item() {
    const std::uint8_t length = byte();
    if (length != 255) return plain(length);
    // Repeated once only: nesting would grow the input without bound.
    const std::string piece = plain(byte());
    std::string repeated;
    for (int i = 0; i < 200; ++i) repeated += piece;
    return repeated;
  }

  std::string plain(std::uint8_t length) {
    const std::string_view taken = rest.substr(0, length);
    rest.remove_prefix(taken.size());
    return std::string(taken);
  }
};

bool has_control(std::string_view name) {
  for (std::size_t at = 0; at < name.size();) {
    const auto d = spreadsheet::decode_utf8(name, at);
    if (d.code_point < 0x20 || d.code_point == 0x7F || d.code_point == 0xFFFE || d.code_point == 0xFFFF) return true;
    at += d.length;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{std::string_view(reinterpret_cast<const char*>(data), size)};
  std::vector<exports::Sheet> sheets(1 + in.byte() % 3);
  std::vector<std::string> names;
  bool refusable = false;
  for (auto& sheet : sheets) {
    sheet.name = in.item();
    sheet.header = {"Texte"};
    sheet.filter = true;
    std::vector<exports::Cell> row;
    for (int n = in.byte() % 16; n > 0; --n) row.push_back(exports::Cell::text(in.item()));
    sheet.rows.push_back(std::move(row));
    names.push_back(exports::xlsx::worksheet_name(sheet.name, names));
    refusable = refusable || has_control(names.back());
  }

  auto bytes = exports::xlsx::render(sheets, "yyyy-mm-dd");
  if (!bytes) {
    if (!refusable || bytes.error().kind() != exports::ExportError::Kind::Write) std::abort();
    return 0;
  }
  const auto parts = read_back::unzip(*bytes);
  if (!parts) std::abort();
  const auto workbook = read_back::parse(parts->at("xl/workbook.xml"));
  if (!workbook) std::abort();
  const auto& listed = workbook->elements.at("sheet");
  if (listed.size() != sheets.size()) std::abort();
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    if (listed[i].at("name") != names[i]) std::abort();
    const auto sheet = read_back::parse(parts->at("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml"));
    if (!sheet) std::abort();
    const auto& row = sheets[i].rows[0];
    if (sheet->cells.size() != 1 + row.size()) std::abort();
    for (std::size_t c = 0; c < row.size(); ++c) {
      const auto& cell = sheet->cells[c + 1];
      const std::string expected = spreadsheet::repaired_utf8(exports::xlsx::truncated(row[c].text_value()));
      if (cell.row != 1 || cell.column != c || cell.value != expected) std::abort();
    }
  }
  return 0;
}
