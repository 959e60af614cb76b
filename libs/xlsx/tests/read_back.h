// Reads back what the workbook writer wrote, for tests and the fuzz target: every part
// through the central directory (local headers, sizes and CRCs checked, deflate undone by
// zlib), and the cells of a worksheet through expat with their escapes decoded.
#pragma once

#include <expat.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "xlsx/text.h"

namespace read_back {

// Walks from the highest byte down to the lowest, so the bytes 50 4B 05 06 give 0x06054B50. Bounds
// are not checked here: callers compare the offset with the size first.
inline std::uint32_t get(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

// The parts by name, or absent when the archive is inconsistent in any way.
inline std::optional<std::map<std::string, std::string>> unzip(std::span<const std::uint8_t> b) {
  // The end record is 22 bytes long and is read from the very end without a search, so an archive
  // with a trailing comment is refused.
  if (b.size() < 22) return std::nullopt;
  const std::size_t end = b.size() - 22;
  if (get(b, end, 4) != 0x06054B50 || get(b, end + 20, 2) != 0) return std::nullopt;
  const std::uint32_t count = get(b, end + 10, 2);
  const std::size_t dir_size = get(b, end + 12, 4);
  std::size_t at = get(b, end + 16, 4);
  // The directory must stop exactly where the end record starts, and the entry count for this disk
  // must equal the total.
  if (at + dir_size != end || get(b, end + 8, 2) != count) return std::nullopt;
  std::map<std::string, std::string> parts;
  // Offset where the next local header must begin. It starts at 0 and moves past each entry's
  // data, which rules out a prefix, gaps and overlaps.
  std::size_t next_local = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + 46 > end || get(b, at, 4) != 0x02014B50) return std::nullopt;
    const std::uint32_t method = get(b, at + 10, 2), crc = get(b, at + 16, 4);
    const std::size_t csize = get(b, at + 20, 4), usize = get(b, at + 24, 4), name_len = get(b, at + 28, 2);
    const std::size_t local = get(b, at + 42, 4);
    // Extra fields and comments are refused, so the next central header follows the name directly.
    // The name must also fit before the end record, checked before it is read.
    if (get(b, at + 30, 2) != 0 || get(b, at + 32, 2) != 0 || at + 46 + name_len > end) return std::nullopt;
    const std::string name(reinterpret_cast<const char*>(&b[at + 46]), name_len);
    at += 46 + name_len;
    // Entries lie one after the other, each local header repeating the central one.
    if (local != next_local || local + 30 + name_len + csize > b.size()) return std::nullopt;
    if (get(b, local, 4) != 0x04034B50 || get(b, local + 8, 2) != method || get(b, local + 14, 4) != crc ||
        get(b, local + 18, 4) != csize || get(b, local + 22, 4) != usize || get(b, local + 26, 2) != name_len ||
        get(b, local + 28, 2) != 0 || std::memcmp(&b[local + 30], name.data(), name_len) != 0) {
      return std::nullopt;
    }
    const std::uint8_t* data = &b[local + 30 + name_len];
    next_local = local + 30 + name_len + csize;
    std::string out(usize, '\0');
    if (method == 0) {
      if (csize != usize) return std::nullopt;
      if (usize) std::memcpy(out.data(), data, usize);
    } else if (method == 8) {
      z_stream zs{};
      // Negative window bits select raw deflate, since ZIP entries carry no zlib header or
      // trailer.
      if (inflateInit2(&zs, -15) != Z_OK) return std::nullopt;
      zs.next_in = const_cast<Bytef*>(data);
      zs.avail_in = static_cast<uInt>(csize);
      zs.next_out = reinterpret_cast<Bytef*>(out.data());
      zs.avail_out = static_cast<uInt>(usize);
      // One call is enough because the output buffer already has the declared size. A stream that
      // inflates to more, stops short or leaves input unread fails the check on the next line.
      const int rc = inflate(&zs, Z_FINISH);
      const bool whole = rc == Z_STREAM_END && zs.total_out == usize && zs.avail_in == 0;
      inflateEnd(&zs);
      if (!whole) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())) != crc) return std::nullopt;
    // The map does not insert a name twice, so a duplicate part refuses the archive.
    if (!parts.emplace(name, std::move(out)).second) return std::nullopt;
  }
  // The last entry's data must end where the directory begins, so no bytes lie between them.
  if (next_local != get(b, end + 16, 4)) return std::nullopt;
  return parts;
}

// Row and column count from zero, so B3 is row 2, column 1.
struct Cell {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  std::string type;   // the t attribute
  std::string style;  // the s attribute
  std::string value;  // <v>, or the inline string with its escapes decoded
};

struct Sheet {
  std::vector<Cell> cells;
  std::vector<std::string> strings;  // of a shared-strings part, escapes decoded
  std::map<std::string, std::vector<std::map<std::string, std::string>>> elements;  // other elements' attributes
};

// Parses a worksheet or any other part; absent when expat refuses it.
inline std::optional<Sheet> parse(const std::string& xml) {
  struct State {
    Sheet sheet;
    std::uint32_t row = 0;
    // Column of the last cell seen, or -1 before the first, so that a cell without a reference
    // lands one further on, at 0 in a new row.
    std::int64_t column = -1;
    std::string text;
    bool in_text = false;
  } state;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        auto& s = *static_cast<State*>(data);
        std::map<std::string, std::string> attrs;
        // Expat passes names and values alternately and ends the array with a null pointer.
        for (int i = 0; attributes[i]; i += 2) attrs[attributes[i]] = attributes[i + 1];
        const std::string element = name;
        if (element == "row") {
          s.row = static_cast<std::uint32_t>(std::stoul(attrs.at("r"))) - 1;
          s.column = -1;
        } else if (element == "c") {
          Cell cell;
          cell.row = s.row;
          cell.column = static_cast<std::uint32_t>(s.column + 1);
          if (auto r = attrs.find("r"); r != attrs.end()) {
            // Letters are digits from 1 to 26 and row digits are skipped: AA10 gives 1 * 26 + 1 =
            // 27, stored as column 26.
            std::uint32_t column = 0;
            for (char ch : r->second) {
              if (ch >= 'A' && ch <= 'Z') column = column * 26 + static_cast<std::uint32_t>(ch - 'A' + 1);
            }
            cell.column = column - 1;
          }
          s.column = cell.column;
          cell.type = attrs["t"];
          cell.style = attrs["s"];
          s.sheet.cells.push_back(cell);
        } else if (element == "v" || element == "t") {
          s.in_text = true;
          s.text.clear();
        } else {
          s.sheet.elements[element].push_back(attrs);
        }
      },
      [](void* data, const XML_Char* name) {
        auto& s = *static_cast<State*>(data);
        const std::string element = name;
        // Once a cell has been seen, text belongs to the latest one. A shared-strings part has no
        // cells, so each of its t elements becomes a string. Only t is unescaped; v is kept as
        // written.
        if ((element == "v" || element == "t") && !s.sheet.cells.empty()) {
          s.sheet.cells.back().value = element == "t" ? spreadsheet::decode_escapes(s.text) : s.text;
        } else if (element == "t") {
          s.sheet.strings.push_back(spreadsheet::decode_escapes(s.text));
        }
        s.in_text = false;
      });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
    // Expat may deliver one text in several pieces, so they are appended until the element ends.
    auto& s = *static_cast<State*>(data);
    if (s.in_text) s.text.append(text, static_cast<std::size_t>(length));
  });
  const bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  if (!ok) return std::nullopt;
  // A member of a local is not moved implicitly; without the move the whole sheet would be copied.
  return std::move(state.sheet);
}

}  // namespace read_back
