// Writes small dBASE III tables for the import's tests: character columns, texts given in
// UTF-8 and stored in code page 850, padded with spaces.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "domain/text.h"
#include "ingest/cp850.h"

namespace ccam::testing {

// `length` counts bytes of the code page, one per character; of the name, the first 11 bytes are
// stored.
struct DbfColumn {
  std::string name;
  std::uint8_t length = 0;
};

// Values match columns by position, and missing ones at the end are stored as blanks.
struct DbfRow {
  std::vector<std::string> values;
  bool deleted = false;
};

// Characters outside the code page become '?', so the output has one byte per input character. The
// input must be valid UTF-8, as the lead byte alone decides the length.
inline std::string to_cp850(std::string_view utf8) {
  std::string out;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const char32_t c = domain::decode_utf8(utf8.substr(at, len), len);
    at += len;
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    // The code page's upper half, by code point, built once.
    static const std::map<char32_t, char> upper = [] {
      std::map<char32_t, char> m;
      for (unsigned b = 0x80; b < 0x100; ++b) m[ingest::cp850::code_point(static_cast<std::uint8_t>(b))] = static_cast<char>(b);
      return m;
    }();
    const auto found = upper.find(c);
    out += found == upper.end() ? '?' : found->second;
  }
  return out;
}

inline std::vector<std::uint8_t> dbf_table(const std::vector<DbfColumn>& columns, const std::vector<DbfRow>& rows,
                                           std::uint8_t version = 0x03) {
  // The leading 1 is the deletion flag: columns of 13 and 8 bytes make records of 22.
  std::size_t record = 1;
  for (const auto& c : columns) record += c.length;
  // File header, one descriptor per column and the 0x0D terminator: two columns give 97 bytes.
  const std::size_t header = 32 + 32 * columns.size() + 1;
  std::vector<std::uint8_t> out(32, 0);
  out[0] = version;
  out[1] = 126;
  out[2] = 1;
  out[3] = 1;
  // Numbers are stored low byte first; deleted rows count too.
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(rows.size() >> (8 * i));
  out[8] = static_cast<std::uint8_t>(header);
  out[9] = static_cast<std::uint8_t>(header >> 8);
  out[10] = static_cast<std::uint8_t>(record);
  out[11] = static_cast<std::uint8_t>(record >> 8);
  for (const auto& c : columns) {
    std::uint8_t d[32] = {};
    for (std::size_t i = 0; i < c.name.size() && i < 11; ++i) d[i] = static_cast<std::uint8_t>(c.name[i]);
    d[11] = 'C';
    d[16] = c.length;
    out.insert(out.end(), d, d + 32);
  }
  out.push_back(0x0D);
  for (const auto& row : rows) {
    out.push_back(row.deleted ? '*' : ' ');
    for (std::size_t i = 0; i < columns.size(); ++i) {
      std::string value = i < row.values.size() ? to_cp850(row.values[i]) : std::string();
      // Pads or cuts to the exact width after conversion, since readers find a record by
      // multiplying its index by the record size.
      value.resize(columns[i].length, ' ');
      out.insert(out.end(), value.begin(), value.end());
    }
  }
  out.push_back(0x1A);
  return out;
}

}  // namespace ccam::testing
