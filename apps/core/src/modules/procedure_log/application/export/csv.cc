/*
 * Turns sheets into CSV bytes. render walks the header and the rows of a sheet, passing headers
 * through field and cells through cell_text, which picks the format by cell kind and sends free
 * text through field too. Only text is guarded and quoted; a negative amount therefore keeps its
 * plain minus sign.
 */
#include "modules/procedure_log/application/export/csv.h"

#include <cmath>
#include <cstdio>

namespace procedure_log::exports::csv {

namespace {

// The magnitude of a signed value, INT64_MIN included.
std::uint64_t magnitude(std::int64_t v) { return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v); }

// Expects n below 100 and pads with a zero: 5 gives "05".
void append_two_digits(std::string& out, std::uint64_t n) {
  out += static_cast<char>('0' + n / 10);
  out += static_cast<char>('0' + n % 10);
}

}  // namespace

// The guard comes first, so the apostrophe ends up inside the quotes: =a;b becomes "'=a;b" with
// the quotes written out.
std::string field(std::string_view text) {
  std::string guarded;
  if (!text.empty() && std::string_view("+-=@\t\r").find(text.front()) != std::string_view::npos) guarded = "'";
  guarded += text;
  if (guarded.find_first_of("\n\r\";") == std::string::npos) return guarded;
  std::string quoted = "\"";
  for (char c : guarded) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string cell_text(const Cell& cell, std::string_view separator) {
  using Kind = Cell::Kind;
  switch (cell.kind()) {
    case Kind::Empty: return {};
    case Kind::Text: return field(cell.text_value());
    case Kind::Date: return cell.date_value().to_string();
    case Kind::Count: return std::to_string(cell.integer_value());
    case Kind::Amount: {
      // The sign, then the magnitude: truncating division would put a sign on the cents too.
      const std::int64_t cents = cell.integer_value();
      // Taken from the value itself, because the whole part may be zero: -5 cents gives "-0", the
      // separator, then "05".
      std::string out = cents < 0 ? "-" : "";
      out += std::to_string(magnitude(cents) / 100);
      out += separator;
      append_two_digits(out, magnitude(cents) % 100);
      return out;
    }
    case Kind::Duration: {
      const std::int64_t minutes = cell.integer_value();
      // Hours are not wrapped at 24: 1530 minutes gives "25:30", and -90 gives "-1:30".
      std::string out = minutes < 0 ? "-" : "";
      out += std::to_string(magnitude(minutes) / 60);
      out += ':';
      append_two_digits(out, magnitude(minutes) % 60);
      return out;
    }
    case Kind::Percent: {
      const double scaled = cell.percent_value() * 100.0;
      // "nan" or "inf" would be no number to a spreadsheet program.
      if (!std::isfinite(scaled)) return {};
      // printf rounds the exact binary value correctly (ties to even).
      char buffer[400];
      // The largest finite double has 309 digits before the point, so 400 characters hold any
      // result and n is never cut short.
      const int n = std::snprintf(buffer, sizeof buffer, "%.1f", scaled);
      std::string out;
      for (int i = 0; i < n; ++i) {
        if (buffer[i] == '.') {
          out += separator;
        } else {
          out += buffer[i];
        }
      }
      return out + "%";
    }
    case Kind::BasisPoints: return sheet::basis_points_text(cell.basis_points_value(), separator);
    case Kind::Bool: return cell.bool_value() ? "true" : "false";
  }
  // Reached only by a value outside the enumeration.
  return {};
}

std::vector<std::uint8_t> render(std::span<const Sheet> sheets, std::string_view separator) {
  if (sheets.empty()) return {};
  const Sheet& sheet = sheets.front();
  std::string out = "\xEF\xBB\xBF";
  for (std::size_t i = 0; i < sheet.header.size(); ++i) {
    if (i > 0) out += ';';
    out += field(sheet.header[i]);
  }
  out += "\r\n";
  for (const auto& row : sheet.rows) {
    // A row is written with the cells it has; it is neither padded nor cut to the header's width.
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += ';';
      out += cell_text(row[i], separator);
    }
    out += "\r\n";
  }
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

}  // namespace procedure_log::exports::csv
