/*
 * Turns sheets of typed cells into the bytes of one workbook. render guards render_workbook, which
 * registers the number formats, then for each sheet in turn settles a name, adds the worksheet,
 * writes the header and then the rows through write_cell, and saves once all sheets are in. The
 * first refusal by the writer ends the run as an ExportError, so a caller gets either the whole
 * workbook or none of it. Names are handled as lists of whole characters taken from repaired
 * UTF-8, so neither the length limit nor the trimming can split one.
 */
#include "modules/procedure_log/application/export/xlsx.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/text/label.h"
#include "xlsx/text.h"
#include "xlsx/writer.h"

namespace procedure_log::exports::xlsx {

namespace {

using result::Result;
using result::unexpected;

constexpr std::string_view kFallbackName = "Export";
// Single-byte characters only: worksheet_name looks up one-byte characters here and lets longer
// ones through.
constexpr std::string_view kForbidden = "*/:?[\\]";
// Bounds autofit, so that one long text cannot stretch its column without end.
constexpr std::uint32_t kMaxColumnPixels = 420;
// Level 1 keeps files smaller than common writers' level-6 files (cells that follow their
// neighbour carry no reference) at a fraction of the time.
constexpr int kDeflateLevel = 1;

struct Formats {
  spreadsheet::FormatId header, date, amount, duration, percent, basis_points;
};

// Registers the formats once per workbook; every sheet then shares the returned ids.
Formats add_formats(spreadsheet::Workbook& book, std::string_view date_format) {
  const auto number = [&](std::string_view code) {
    return book.add_format({.bold = false, .number_format = std::string(code)});
  };
  Formats f{};
  f.header = book.add_format({.bold = true, .number_format = {}});
  f.date = number(date_format);
  f.amount = number("#,##0.00 \"\xE2\x82\xAC\"");
  // The brackets let hours run past 24 instead of starting again: 1,500 minutes show as 25:00.
  f.duration = number("[h]:mm");
  f.percent = number("0.0%");
  f.basis_points = number("0.00%");
  return f;
}

// Splits a text into its characters (ill-formed bytes already replaced).
std::vector<std::string_view> characters(std::string_view text) {
  // The views point into the text, which must outlive them.
  std::vector<std::string_view> out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = spreadsheet::decode_utf8(text, at).length;
    out.push_back(text.substr(at, n));
    at += n;
  }
  return out;
}

bool white_space(std::string_view c) {
  return foundation::text::is_white_space(spreadsheet::decode_utf8(c, 0).code_point);
}

void trim(std::vector<std::string_view>& chars) {
  while (!chars.empty() && white_space(chars.back())) chars.pop_back();
  // For an empty list, or one without leading white space, this is begin() and the erase below
  // removes nothing.
  const auto first = std::find_if_not(chars.begin(), chars.end(), white_space);
  chars.erase(chars.begin(), first);
}

std::string joined(const std::vector<std::string_view>& chars, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < std::min(count, chars.size()); ++i) out += chars[i];
  return out;
}

// Compares lowered names, so two names that differ only in case count as the same.
bool taken_by(const std::string& name, const std::vector<std::string>& taken) {
  const std::string lower = spreadsheet::lower_name(name);
  return std::any_of(taken.begin(), taken.end(),
                     [&](const std::string& other) { return spreadsheet::lower_name(other) == lower; });
}

// The text as cut by truncated, without a copy.
std::string_view cut(std::string_view text) { return text.substr(0, spreadsheet::prefix_length(text, max_cell_chars)); }

Result<void, ExportError> write_cell(spreadsheet::Worksheet& ws, std::uint32_t row, std::uint32_t column,
                                     const Cell& cell, const Formats& f) {
  using Kind = Cell::Kind;
  switch (cell.kind()) {
    case Kind::Empty: break;
    case Kind::Text: ws.write_string(row, column, cut(cell.text_value())); break;
    case Kind::Date: {
      // The one write here whose result is checked: a refused date ends the whole render with the
      // writer's text.
      auto written = ws.write_date(row, column, cell.date_value(), f.date);
      if (!written) return unexpected(ExportError::write(std::move(written).error().text));
      break;
    }
    case Kind::Count: ws.write_number(row, column, static_cast<double>(cell.integer_value())); break;
    // The integer counts hundredths: 12345 is written as 123.45.
    case Kind::Amount: ws.write_number(row, column, static_cast<double>(cell.integer_value()) / 100.0, f.amount); break;
    case Kind::Duration:
      // A spreadsheet time is a fraction of a day, so minutes are divided by 1,440: 90 becomes
      // 0.0625 and shows as 1:30.
      ws.write_number(row, column, static_cast<double>(cell.integer_value()) / 1440.0, f.duration);
      break;
    case Kind::Percent:
      // Written as nothing when not finite: such a number would make readers refuse the file.
      if (std::isfinite(cell.percent_value())) ws.write_number(row, column, cell.percent_value(), f.percent);
      break;
    case Kind::BasisPoints:
      // Percent formats multiply by 100 on display, so the cell holds the ratio: 250 becomes 0.025
      // and shows as 2.50%.
      ws.write_number(row, column, cell.basis_points_value() / 10'000.0, f.basis_points);
      break;
    case Kind::Bool: ws.write_bool(row, column, cell.bool_value()); break;
  }
  return {};
}

// Rows and columns past the sheet's limits are refused by the writer at save; the
// indexes here only need to stay in range of their type.
std::uint32_t index(std::size_t i) {
  // A bare cast could wrap a huge size round to a small index that looks valid; the clamp comes
  // before the narrowing.
  return static_cast<std::uint32_t>(std::min<std::size_t>(i, spreadsheet::max_rows));
}

Result<std::vector<std::uint8_t>, ExportError> render_workbook(std::span<const Sheet> sheets,
                                                               std::string_view date_format, Texts texts) {
  spreadsheet::Workbook book(spreadsheet::BookOptions{.shared_strings = texts == Texts::shared});
  const Formats f = add_formats(book, date_format);
  std::vector<std::string> names;
  for (const Sheet& sheet : sheets) {
    std::string name = worksheet_name(sheet.name, names);
    auto added = book.add_worksheet(name);
    if (!added) return unexpected(ExportError::write(std::move(added).error().text));
    // The cleaned name is kept, not the wanted one, since that is what the names of later sheets
    // must not repeat.
    names.push_back(std::move(name));
    spreadsheet::Worksheet& ws = **added;
    for (std::size_t c = 0; c < sheet.header.size(); ++c) {
      ws.write_string(0, index(c), cut(sheet.header[c]), f.header);
    }
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
      const auto& row = sheet.rows[r];
      for (std::size_t c = 0; c < row.size(); ++c) {
        // Row 0 belongs to the header, even when the header is empty, so data row r lands on r +
        // 1.
        RESULT_TRY_VOID(write_cell(ws, index(r + 1), index(c), row[c], f));
      }
    }
    ws.freeze_panes(1, 0);
    if (sheet.filter && !sheet.header.empty()) {
      // Both corners are inclusive: 10 rows under 3 headers give 0,0 to 10,2. The test for an
      // empty header keeps size() - 1 from wrapping.
      ws.autofilter(0, 0, index(sheet.rows.size()), index(sheet.header.size() - 1));
    }
    ws.autofit(kMaxColumnPixels);
  }
  auto bytes = book.save(spreadsheet::SaveOptions{.level = kDeflateLevel});
  if (!bytes) return unexpected(ExportError::write(std::move(bytes).error().text));
  return std::move(bytes).value();
}

}  // namespace

std::string truncated(std::string_view text) { return std::string(cut(text)); }

// Repairs the text, drops forbidden characters up to the length limit, strips the ends, falls back
// to a fixed name if nothing is left, and only then looks for duplicates, so the fallback is
// numbered like any other name.
std::string worksheet_name(std::string_view wanted, const std::vector<std::string>& taken) {
  const std::string repaired = spreadsheet::repaired_utf8(wanted);
  std::vector<std::string_view> chars;
  for (std::string_view c : characters(repaired)) {
    // Counts the characters kept so far, so forbidden ones do not use up the limit.
    if (chars.size() == spreadsheet::max_name_chars) break;
    if (c.size() == 1 && kForbidden.find(c[0]) != std::string_view::npos) continue;
    chars.push_back(c);
  }
  // Until neither end has white space or an apostrophe: one round leaves "'x'" of
  // "' 'x' '", which no spreadsheet accepts as a name.
  for (std::size_t before = chars.size() + 1; chars.size() != before;) {
    // The loop starts from size + 1 to run at least once; a round that removes nothing leaves the
    // size equal to this and ends it.
    before = chars.size();
    trim(chars);
    while (!chars.empty() && chars.front() == "'") chars.erase(chars.begin());
    while (!chars.empty() && chars.back() == "'") chars.pop_back();
  }
  std::string name = chars.empty() ? std::string(kFallbackName) : joined(chars, chars.size());
  if (!taken_by(name, taken)) return name;
  const std::vector<std::string_view> base = characters(name);
  // With "Acts" taken this tries "Acts (2)", then "Acts (3)". It ends because the list of taken
  // names is finite.
  for (std::size_t n = 2;; ++n) {
    const std::string suffix = " (" + std::to_string(n) + ")";
    // Cuts the base, never the suffix, to stay within the limit. The suffix is ASCII, so its byte
    // size is also its character count.
    std::string candidate = joined(base, spreadsheet::max_name_chars - suffix.size()) + suffix;
    if (!taken_by(candidate, taken)) return candidate;
  }
}

Result<std::vector<std::uint8_t>, ExportError> render(std::span<const Sheet> sheets, std::string_view date_format,
                                                      Texts texts) {
  // Running out of memory anywhere in the render becomes an ordinary export error; other
  // exceptions pass through.
  try {
    return render_workbook(sheets, date_format, texts);
  } catch (const std::bad_alloc&) {
    return unexpected(ExportError::write("out of memory"));
  }
}

}  // namespace procedure_log::exports::xlsx
