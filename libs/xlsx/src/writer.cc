/*
 * Builds a workbook in memory and packs its XML parts into a zip archive. Cell writes append XML
 * straight to their sheet's pieces, so cells must come row after row and left to right, while
 * column widths are gathered along the way. What depends on the finished sheet, such as widths,
 * panes and filter, is written only by save, around those pieces. Sheets share the workbook's
 * formats and, if enabled, its shared strings. Failures in formats and cells are remembered and
 * make save fail, so callers need not check each write.
 */
#include "xlsx/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <ostream>
#include <unordered_map>

#include "text_xml.h"
#include "xlsx/text.h"
#include "zip/writer.h"

namespace spreadsheet {

using result::Result;
using result::unexpected;

namespace {

constexpr std::uint32_t kDigitPixels = 7;
constexpr std::uint32_t kCellPadding = 7;
// Room for the drop-down button of an autofilter in its header cells.
constexpr std::uint32_t kFilterButtonPixels = 16;
constexpr std::size_t kMaxFormatChars = 255;
// Identifiers below this one belong to built-in formats; builtin_format also returns it to say
// that a code is not in its table.
constexpr std::uint32_t kFirstCustomFormat = 164;

constexpr std::string_view kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

Error error(std::string text) { return Error{std::move(text)}; }

// The XML declaration and the opening tag of a part's root in the main namespaces.
void open_root(std::string& out, std::string_view element) {
  out += kXmlHead;
  out += '<';
  out += element;
  out += " xmlns=\"";
  out += kMainNs;
  out += "\" xmlns:r=\"";
  out += kRelNs;
  out += "\">";
}

void append_number(std::string& out, std::uint64_t n) {
  char buffer[24];
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, done.ptr);
}

// Column letters have no zero digit, hence the c - 1 in each step. Index 27 is column 28: it gives
// B, then A, and the letters are written in reverse as AB.
void append_column(std::string& out, std::uint32_t column) {
  char letters[4];
  int n = 0;
  for (std::uint32_t c = column + 1; c > 0; c = (c - 1) / 26) letters[n++] = static_cast<char>('A' + (c - 1) % 26);
  while (n > 0) out += letters[--n];
}

// Takes zero-based indexes: row 0, column 0 is A1, or $A$1 when absolute.
std::string cell_name(std::uint32_t row, std::uint32_t column, bool absolute = false) {
  std::string out;
  if (absolute) out += '$';
  append_column(out, column);
  if (absolute) out += '$';
  append_number(out, std::uint64_t{row} + 1);
  return out;
}

// Escapes a text for an XML attribute or element (names and format codes, whose
// characters were checked beforehand).
std::string xml_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

// Whether XML can carry the character in an attribute at all.
bool xml_char(char32_t c) { return !((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF); }

// Counts the digits before the decimal point: 0.5 gives 1, 1234 gives 4. The limit of 20 also ends
// the loop for infinity, which a percentage of a huge number can reach.
std::size_t digits(double magnitude) {
  std::size_t n = 1;
  for (double v = std::floor(magnitude); v >= 10 && n < 20; v /= 10) ++n;
  return n;
}

// What a number format shows, enough to estimate the width of a number in it.
struct NumberShape {
  enum class Kind { general, numeric, elapsed, date } kind = Kind::general;
  std::size_t decimals = 0;
  bool grouping = false;
  bool percent = false;
  std::size_t fixed = 0;  // characters besides the digits

  // Scans only the section before the first semicolon, the one for positive numbers. Quoted,
  // escaped and other literal characters add to `fixed`, digit placeholders are noted, and the
  // kind is settled at the end.
  static NumberShape of(std::string_view code) {
    NumberShape shape;
    bool placeholders = false;
    bool date = false;
    bool after_point = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
      const char c = code[i];
      if (c == ';') break;
      if (c == '"') {
        const std::size_t close = code.find('"', i + 1);
        // An unclosed quote takes the rest of the code, which ends the loop.
        const std::size_t stop = close == std::string_view::npos ? code.size() : close;
        shape.fixed += char_count(code.substr(i + 1, stop - i - 1));
        i = stop;
      } else if (c == '\\') {
        ++shape.fixed;
        // The character after a backslash is a literal, so it must not be read as a placeholder or
        // date letter.
        ++i;
      } else if (c == '[') {
        const std::size_t close = code.find(']', i);
        const std::string_view inside = code.substr(i + 1, close == std::string_view::npos ? 0 : close - i - 1);
        // [h] and its like ask for elapsed time. Other brackets, such as a colour, show nothing
        // and add no width.
        if (!inside.empty() && (inside[0] == 'h' || inside[0] == 'H' || inside[0] == 'm' || inside[0] == 's')) {
          shape.kind = Kind::elapsed;
        }
        if (close == std::string_view::npos) break;
        i = close;
      } else if (c == '0' || c == '#' || c == '?') {
        placeholders = true;
        // Placeholders before the point need no count, as the value itself gives the whole digits.
        if (after_point) ++shape.decimals;
      } else if (c == '.') {
        after_point = true;
        // In a time the point is a shown character; in a number, pixels() adds it together with
        // the decimals.
        if (shape.kind == Kind::elapsed || date) ++shape.fixed;
      } else if (c == ',') {
        // A comma groups thousands only between digit placeholders of the whole part, as in #,##0.
        shape.grouping = placeholders && !after_point;
      } else if (c == '%') {
        shape.percent = true;
        ++shape.fixed;
      } else if (std::string_view("yYmMdDhHsS").find(c) != std::string_view::npos) {
        date = true;
        // Each date letter counts as one shown character, so yyyy-mm-dd has a `fixed` of 10.
        ++shape.fixed;
      } else if (c == '@' || c == 'G' || c == 'g') {
        // the general part of a code such as "General" counts as general numbers
      } else {
        ++shape.fixed;
      }
    }
    // Elapsed time goes first, since the letters after the bracket in [h]:mm also set `date`.
    if (shape.kind == Kind::elapsed) return shape;
    if (date) {
      shape.kind = Kind::date;
    } else if (placeholders) {
      shape.kind = Kind::numeric;
    } else {
      // Drops what was counted from the letters of General or the like, so that such codes measure
      // as unformatted numbers.
      shape = NumberShape{};
    }
    return shape;
  }

  // Estimates the characters shown, then converts them at one digit width each plus the padding.
  // The value must be finite.
  std::uint32_t pixels(double value) const {
    std::size_t chars = 0;
    const double magnitude = std::fabs(value);
    switch (kind) {
      case Kind::general: {
        char buffer[32];
        const auto done = std::to_chars(buffer, buffer + sizeof buffer, value);
        // The shortest text that reads back as the same number, cut to 11 characters for the
        // estimate.
        chars = std::min<std::size_t>(static_cast<std::size_t>(done.ptr - buffer), 11);
        break;
      }
      case Kind::numeric: {
        const std::size_t whole = digits(percent ? magnitude * 100 : magnitude);
        // For 1234567.891 in #,##0.00: 7 digits, 2 separators and 3 for the point and decimals
        // make 12 characters, so 12 * 7 + 7 = 91 pixels.
        chars = whole + (grouping ? (whole - 1) / 3 : 0) + (decimals ? decimals + 1 : 0) + fixed + (value < 0);
        break;
      }
      // The value is in days, so it is measured in hours: 1.5 in [h]:mm has 2 digits and a `fixed`
      // of 3, as in 36:00.
      case Kind::elapsed: chars = digits(magnitude * 24) + fixed + (value < 0); break;
      case Kind::date: chars = fixed; break;
    }
    return static_cast<std::uint32_t>(chars) * kDigitPixels + kCellPadding;
  }
};

std::uint32_t builtin_format(std::string_view code) {
  static constexpr std::pair<std::string_view, std::uint32_t> kBuiltins[] = {
      {"General", 0}, {"0", 1}, {"0.00", 2}, {"#,##0", 3}, {"#,##0.00", 4},
      {"0%", 9},      {"0.00%", 10}, {"0.00E+00", 11}, {"@", 49}};
  for (const auto& [text, id] : kBuiltins) {
    if (text == code) return id;
  }
  return kFirstCustomFormat;  // not a built-in one
}

// One cell format. Its place in Impl::formats is its FormatId and also its place among the cellXfs
// in the styles part.
struct FormatInfo {
  bool bold = false;
  std::string code;
  std::uint32_t number_format_id = 0;
  NumberShape shape;
};

// Zero-based, with both ends included.
struct Range {
  std::uint32_t first_row, first_column, last_row, last_column;
};

}  // namespace

std::ostream& operator<<(std::ostream& out, const Error& e) { return out << e.text; }

// Serial 1 is 1 January 1900. Spreadsheets also count a 29 February 1900 that never existed, as
// serial 60, so dates from 1 March on get one more: 28 February is 59, 1 March is 60 + 1 = 61.
Result<std::int64_t, Error> serial_date(const calendar::CalendarDate& date) {
  if (date.year() < 1900) return unexpected(error("the date " + date.to_string() + " is before 1900"));
  static const calendar::CalendarDate kDayZero = *calendar::CalendarDate::from_ymd(1899, 12, 31);
  static const calendar::CalendarDate kFirstMarch = *calendar::CalendarDate::from_ymd(1900, 3, 1);
  const std::int64_t days = calendar::days_between(kDayZero, date);
  return date >= kFirstMarch ? days + 1 : days;
}

namespace {

// The shared-strings part as it grows: each distinct text once, in the order first written.
struct SharedStrings {
  struct Entry {
    // Kept from the first write, so a repeated text widens its column without being measured
    // again.
    std::uint32_t index;
    std::uint32_t pixels;
    // Kept so that each use of an overlong text fails its sheet, not only the first.
    bool too_long;
  };
  // Being transparent, it lets the map be searched with a string_view without building a string
  // first.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries;
  std::string xml;  // the <si> elements
  // Counts each use, repeats included, for the part's count attribute.
  std::uint64_t references = 0;

  // The returned reference outlasts later insertions, as an unordered_map does not move its
  // elements. Should memory run out after the XML has grown, the list and the map no longer agree;
  // the error that write_string's guard then records keeps save from using them.
  const Entry& add(std::string_view text) {
    ++references;
    if (const auto found = entries.find(text); found != entries.end()) return found->second;
    xml += detail::needs_space_preserve(text) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
    const detail::TextMeasure m = detail::append_cell_text(xml, text);
    xml += "</t></si>";
    // The index is the map's size before the insertion, which equals the number of <si> elements
    // written earlier. The pixel limit keeps the value within 32 bits, even after padding is
    // added.
    const Entry entry{static_cast<std::uint32_t>(entries.size()),
                      static_cast<std::uint32_t>(std::min<std::size_t>(m.pixels, 1u << 20)),
                      m.chars > max_text_chars};
    return entries.emplace(std::string(text), entry).first->second;
  }

  std::string part() const {
    std::string out(kXmlHead);
    out.reserve(xml.size() + 256);
    out += "<sst xmlns=\"";
    out += kMainNs;
    out += "\" count=\"" + std::to_string(references) + "\" uniqueCount=\"" + std::to_string(entries.size()) +
           "\">";
    out += xml;
    out += "</sst>";
    return out;
  }
};

}  // namespace

// The state behind a workbook. Sheets hold a plain pointer to it, so it must keep its address
// while they exist.
struct Workbook::Impl {
  std::optional<SharedStrings> shared;
  std::vector<FormatInfo> formats;
  std::uint32_t next_custom_format = kFirstCustomFormat;
  // Held by pointer, so the Worksheet handed out by add_worksheet stays in place when this vector
  // grows.
  std::vector<std::unique_ptr<Worksheet>> sheets;
  // Lower-case forms of the sheet names, used to find names that differ only in case.
  std::vector<std::string> lower_names;
  // The first failure of add_format; save reports it before any sheet's.
  std::optional<std::string> error;

  explicit Impl(const BookOptions& options) {
    // Format 0 is the default one; cells that use it carry no style attribute.
    formats.emplace_back();
    if (options.shared_strings) shared.emplace();
  }

  std::string content_types() const;
  std::string workbook_xml() const;
  std::string workbook_rels() const;
  std::string styles_xml() const;
};

// A sheet as it is written. `row` and `column` name the last cell started and enforce the writing
// order; the optional settings are only read when the sheet is saved.
struct Worksheet::State {
  Workbook::Impl* book;
  // The rows' XML in pieces of about a megabyte: growing one string would copy it again
  // and again.
  std::vector<std::string> pieces;
  // Points into `pieces`, whose strings may move when the vector grows, so it must be set again
  // after each new piece.
  std::string* current = nullptr;
  // -1 until the first cell; append_head and append_tail both read it to tell whether any row was
  // opened.
  std::int64_t row = -1;
  std::int64_t column = -1;
  // The current row's one-based number as text, kept so that cell references need not format it
  // again.
  std::string row_label;
  // The widest content of each column in pixels, 0 where nothing was written.
  std::vector<std::uint32_t> widths;
  // The same for row 0 alone, since only header cells need room for a filter button and the filter
  // may be set after the cells.
  std::vector<std::uint32_t> first_row_widths;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> freeze;
  std::optional<Range> filter;
  std::optional<std::uint32_t> autofit_max;
  // Once set, start_cell refuses further cells and save fails.
  std::optional<std::string> error;

  // The piece to write the next cell to, with room for a common cell at least (a longer
  // one grows its piece). Pieces double from 16 KiB to 1 MiB: small sheets stay small.
  void make_room() {
    // Tested once per cell, before its first byte.
    if (current != nullptr && current->capacity() - current->size() >= 4096) return;
    const std::size_t size = current == nullptr ? 16 * 1024 : std::min<std::size_t>(current->capacity() * 2, 1 << 20);
    pieces.emplace_back().reserve(size);
    current = &pieces.back();
  }

  // Both lists grow on demand and fill skipped columns with 0, which append_head leaves at the
  // default width.
  void widen(std::uint32_t row_index, std::uint32_t column_index, std::uint32_t pixels) {
    if (widths.size() <= column_index) widths.resize(column_index + 1, 0);
    widths[column_index] = std::max(widths[column_index], pixels);
    if (row_index == 0) {
      if (first_row_widths.size() <= column_index) first_row_widths.resize(column_index + 1, 0);
      first_row_widths[column_index] = std::max(first_row_widths[column_index], pixels);
    }
  }

  void append_head(std::string& out, bool selected) const;
  void append_tail(std::string& out) const;
};

// Catches an allocation failure inside a cell write: it becomes the sheet's error.
#define SPREADSHEET_GUARD(body)                                       \
  try {                                                               \
    body                                                              \
  } catch (const std::bad_alloc&) {                                   \
    state_->error = "out of memory";                                  \
  }

Worksheet::Worksheet(std::string name, Workbook::Impl* book)
    : name_(std::move(name)), state_(std::make_unique<State>()) {
  state_->book = book;
}

Worksheet::~Worksheet() = default;

// Keeps the first message, since later failures tend to follow from it.
void Worksheet::fail(std::string text) {
  if (!state_->error) state_->error = std::move(text);
}

// Checks position and format, opens a new row where needed and writes the cell's opening tag
// without its closing bracket. After true, the caller must add its type attribute, if any, then
// the bracket, the value and </c>. After false, nothing may be written.
bool Worksheet::start_cell(std::uint32_t row, std::uint32_t column, FormatId format) {
  State& s = *state_;
  if (s.error) return false;
  if (row >= max_rows || column >= max_columns) {
    fail("the cell " + std::to_string(row) + ", " + std::to_string(column) + " lies outside the worksheet \"" +
         name_ + "\"");
    return false;
  }
  // Formats are shared by the whole workbook, so the identifier must come from an earlier
  // add_format of this book, or be 0.
  if (format >= s.book->formats.size()) {
    fail("unknown cell format " + std::to_string(format));
    return false;
  }
  s.make_room();
  if (row != s.row) {
    // Written rows are already in the XML and cannot be reopened.
    if (static_cast<std::int64_t>(row) < s.row) {
      fail("cells of the worksheet \"" + name_ + "\" must be written row after row");
      return false;
    }
    // A row is closed only when the next one starts; append_tail closes the last.
    if (s.row >= 0) (*s.current) += "</row>";
    s.row_label.clear();
    append_number(s.row_label, std::uint64_t{row} + 1);
    (*s.current) += "<row r=\"";
    (*s.current) += s.row_label;
    (*s.current) += "\">";
    s.row = row;
    // With no cell in the row yet, the first one always gets an explicit reference.
    s.column = -1;
  } else if (static_cast<std::int64_t>(column) <= s.column) {
    fail("cells of the worksheet \"" + name_ + "\" must be written from left to right");
    return false;
  }
  (*s.current) += "<c";
  // A cell that follows its neighbour needs no reference: readers count it.
  if (s.column < 0 || column != s.column + 1) {
    (*s.current) += " r=\"";
    append_column((*s.current), column);
    (*s.current) += s.row_label;
    (*s.current) += '"';
  }
  if (format != 0) {
    (*s.current) += " s=\"";
    append_number((*s.current), format);
    (*s.current) += '"';
  }
  // Must follow the neighbour test above, which needs the previous column.
  s.column = column;
  return true;
}

// With shared strings the cell holds only an index into the common list; otherwise the text stands
// in the cell itself. Either way the XML has been written before the length is known, so an
// overlong text leaves its cell behind and fails the sheet, which then cannot be saved.
void Worksheet::write_string(std::uint32_t row, std::uint32_t column, std::string_view text, FormatId format) {
  SPREADSHEET_GUARD({
    if (!start_cell(row, column, format)) return;
    State& s = *state_;
    std::uint32_t pixels = 0;
    bool too_long = false;
    if (s.book->shared) {
      const SharedStrings::Entry& entry = s.book->shared->add(text);
      (*s.current) += " t=\"s\"><v>";
      append_number(*s.current, entry.index);
      (*s.current) += "</v></c>";
      pixels = entry.pixels;
      too_long = entry.too_long;
    } else {
      (*s.current) += detail::needs_space_preserve(text) ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                                                   : " t=\"inlineStr\"><is><t>";
      const detail::TextMeasure m = detail::append_cell_text((*s.current), text);
      (*s.current) += "</t></is></c>";
      // Limited as in SharedStrings::add, so that the padding added below cannot overflow.
      pixels = static_cast<std::uint32_t>(std::min<std::size_t>(m.pixels, 1u << 20));
      too_long = m.chars > max_text_chars;
    }
    if (too_long) {
      fail("a text of the worksheet \"" + name_ + "\" is longer than 32,767 characters");
      return;
    }
    s.widen(row, column, pixels + kCellPadding);
  })
}

// Writes the shortest digits that read back as the same double, which fit the buffer of 32. The
// format affects only the look and the estimated width, not the stored value.
void Worksheet::write_number(std::uint32_t row, std::uint32_t column, double value, FormatId format) {
  SPREADSHEET_GUARD({
    if (!std::isfinite(value)) {
      // A number cell has no form for infinity or NaN. The test precedes start_cell, so no
      // half-open cell is left.
      fail("a number of the worksheet \"" + name_ + "\" is not finite");
      return;
    }
    if (!start_cell(row, column, format)) return;
    State& s = *state_;
    (*s.current) += "><v>";
    char buffer[32];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, value);
    (*s.current).append(buffer, done.ptr);
    (*s.current) += "</v></c>";
    s.widen(row, column, s.book->formats[format].shape.pixels(value));
  })
}

// Stored as 1 or 0 but shown as TRUE or FALSE, so the width counts 4 or 5 letters at 8 pixels: 39
// or 47 with the padding.
void Worksheet::write_bool(std::uint32_t row, std::uint32_t column, bool value, FormatId format) {
  SPREADSHEET_GUARD({
    if (!start_cell(row, column, format)) return;
    State& s = *state_;
    (*s.current) += value ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>";
    s.widen(row, column, (value ? 4 : 5) * 8 + kCellPadding);
  })
}

// The cell holds a plain serial number, so it looks like a date only with a date format. The
// result covers the date alone; a wrong position or format is recorded in the sheet and shows up
// in save.
Result<void, Error> Worksheet::write_date(std::uint32_t row, std::uint32_t column, const calendar::CalendarDate& date,
                                          FormatId format) {
  auto serial = serial_date(date);
  if (!serial) {
    // Also recorded in the sheet, so that save fails even if the caller ignores the result. The
    // text is copied here before the error is moved out below.
    SPREADSHEET_GUARD({ fail(serial.error().text); })
    return unexpected(std::move(serial).error());
  }
  write_number(row, column, static_cast<double>(*serial), format);
  return {};
}

// Takes the number of rows and columns to hold still, not a cell. A later call replaces an earlier
// one, and 0, 0 gives no pane.
void Worksheet::freeze_panes(std::uint32_t row, std::uint32_t column) { state_->freeze.emplace(row, column); }

// The corners may come in any order. The sheet has one filter, so a later call replaces it.
void Worksheet::autofilter(std::uint32_t first_row, std::uint32_t first_column, std::uint32_t last_row,
                           std::uint32_t last_column) {
  if (first_row > last_row) std::swap(first_row, last_row);
  if (first_column > last_column) std::swap(first_column, last_column);
  if (last_row >= max_rows || last_column >= max_columns) {
    SPREADSHEET_GUARD({ fail("the autofilter of the worksheet \"" + name_ + "\" lies outside it"); })
    return;
  }
  state_->filter = Range{first_row, first_column, last_row, last_column};
}

// Only stores the limit; widths are worked out on saving, so it may be called before or after the
// cells are written.
void Worksheet::autofit(std::uint32_t max_pixels) { state_->autofit_max = max_pixels; }

// Writes everything in front of the rows. It must wait until saving, because the column widths
// have to precede the rows in the file but are known only after them.
void Worksheet::State::append_head(std::string& out, bool selected) const {
  open_root(out, "worksheet");
  out += "<sheetViews><sheetView";
  if (selected) out += " tabSelected=\"1\"";
  out += " workbookViewId=\"0\"";
  if (freeze && (freeze->first > 0 || freeze->second > 0)) {
    const auto [rows, columns] = *freeze;
    // The active pane is the one that scrolls: freezing one row and no column gives bottomLeft
    // with top-left cell A2.
    const char* pane = rows > 0 && columns > 0 ? "bottomRight" : rows > 0 ? "bottomLeft" : "topRight";
    const std::string top_left = cell_name(rows, columns);
    out += "><pane";
    if (columns > 0) out += " xSplit=\"" + std::to_string(columns) + "\"";
    if (rows > 0) out += " ySplit=\"" + std::to_string(rows) + "\"";
    out += " topLeftCell=\"" + top_left + "\" activePane=\"" + pane + "\" state=\"frozen\"/>";
    out += "<selection pane=\"" + std::string(pane) + "\" activeCell=\"" + top_left + "\" sqref=\"" + top_left +
           "\"/></sheetView>";
  } else {
    out += "/>";
  }
  out += "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
  if (autofit_max && !widths.empty()) {
    std::string cols;
    for (std::uint32_t c = 0; c < widths.size(); ++c) {
      std::uint32_t pixels = widths[c];
      // Button room is added only for a filter that starts in row 0, the one row whose widths are
      // kept apart, and only where a header cell has content.
      if (filter && filter->first_row == 0 && c >= filter->first_column && c <= filter->last_column &&
          c < first_row_widths.size() && first_row_widths[c] > 0) {
        pixels = std::max(pixels, first_row_widths[c] + kFilterButtonPixels);
      }
      // The limit applies last, so the button cannot push a column past it.
      pixels = std::min(pixels, *autofit_max);
      if (pixels == 0) continue;
      // Widths are in characters of the default font's digit (7 pixels), to 1/256.
      const double width = std::floor(pixels * 256.0 / kDigitPixels) / 256.0;
      char buffer[32];
      const auto done = std::to_chars(buffer, buffer + sizeof buffer, width);
      cols += "<col min=\"" + std::to_string(c + 1) + "\" max=\"" + std::to_string(c + 1) + "\" width=\"" +
              std::string(buffer, done.ptr) + "\" customWidth=\"1\"/>";
    }
    if (!cols.empty()) out += "<cols>" + cols + "</cols>";
  }
  // An empty sheet gets a closed element here, and append_tail then omits the closing tags; both
  // must test `row` alike.
  out += row < 0 ? "<sheetData/>" : "<sheetData>";
}

// Closes the last row and writes what follows the rows. The format fixes the order: the filter
// comes after the sheet data and before the page margins.
void Worksheet::State::append_tail(std::string& out) const {
  if (row >= 0) out += "</row></sheetData>";
  if (filter) {
    out += "<autoFilter ref=\"" + cell_name(filter->first_row, filter->first_column) + ":" +
           cell_name(filter->last_row, filter->last_column) + "\"/>";
  }
  out += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>";
  out += "</worksheet>";
}

// Declares the type of each part. The part names must match those that save gives to the archive,
// with sheets numbered from 1.
std::string Workbook::Impl::content_types() const {
  std::string out(kXmlHead);
  out +=
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
  // Declared only when save also writes the part, as in workbook_rels.
  if (shared) {
    out +=
        "<Override PartName=\"/xl/sharedStrings.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
  }
  for (std::size_t i = 1; i <= sheets.size(); ++i) {
    out += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) +
           ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  }
  out += "</Types>";
  return out;
}

// Lists the sheets in the order they were added. Each r:id must match the relationship that
// workbook_rels writes for the same sheet.
std::string Workbook::Impl::workbook_xml() const {
  std::string out;
  open_root(out, "workbook");
  out += "<bookViews><workbookView/></bookViews><sheets>";
  std::string names;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const Worksheet& sheet = *sheets[i];
    out += "<sheet name=\"" + xml_escaped(sheet.name()) + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"rId" +
           std::to_string(i + 1) + "\"/>";
    if (const auto& f = sheet.state_->filter) {
      // Spreadsheet programs find the filtered range under this hidden name.
      std::string quoted;
      // Inside a quoted sheet name an apostrophe is doubled: Year's end becomes 'Year''s
      // end'!$A$1:$C$9.
      for (char c : sheet.name()) quoted += c == '\'' ? std::string("''") : std::string(1, c);
      // localSheetId counts sheets from 0, unlike sheetId and the relationship numbers.
      names += "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"" + std::to_string(i) +
               "\" hidden=\"1\">" + xml_escaped("'" + quoted + "'!" + cell_name(f->first_row, f->first_column, true) +
                                                ":" + cell_name(f->last_row, f->last_column, true)) +
               "</definedName>";
    }
  }
  out += "</sheets>";
  if (!names.empty()) out += "<definedNames>" + names + "</definedNames>";
  out += "</workbook>";
  return out;
}

// Sheets take rId1 to rIdN, so that numbers agree with workbook_xml; styles and shared strings
// follow as N + 1 and N + 2.
std::string Workbook::Impl::workbook_rels() const {
  std::string out(kXmlHead);
  out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (std::size_t i = 1; i <= sheets.size(); ++i) {
    out += "<Relationship Id=\"rId" + std::to_string(i) +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
           "Target=\"worksheets/sheet" +
           std::to_string(i) + ".xml\"/>";
  }
  out += "<Relationship Id=\"rId" + std::to_string(sheets.size() + 1) +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
         "Target=\"styles.xml\"/>";
  if (shared) {
    out += "<Relationship Id=\"rId" + std::to_string(sheets.size() + 2) +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
           "Target=\"sharedStrings.xml\"/>";
  }
  out += "</Relationships>";
  return out;
}

// Writes custom number formats, the two fonts and one xf per format. The order of the xf elements
// must stay that of `formats`, since cells refer to them by position.
std::string Workbook::Impl::styles_xml() const {
  std::string out;
  open_root(out, "styleSheet");
  std::string custom;
  std::size_t custom_count = 0;
  std::vector<std::uint32_t> seen;
  for (const FormatInfo& f : formats) {
    // Built-in formats need no definition, and a code shared by several formats, say plain and
    // bold, is defined once.
    if (f.number_format_id < kFirstCustomFormat ||
        std::find(seen.begin(), seen.end(), f.number_format_id) != seen.end()) {
      continue;
    }
    seen.push_back(f.number_format_id);
    ++custom_count;
    custom += "<numFmt numFmtId=\"" + std::to_string(f.number_format_id) + "\" formatCode=\"" + xml_escaped(f.code) +
              "\"/>";
  }
  if (custom_count > 0) out += "<numFmts count=\"" + std::to_string(custom_count) + "\">" + custom + "</numFmts>";
  // Font 0 is regular and font 1 bold, which the fontId below relies on. The two fills are the
  // ones spreadsheet programs expect in the first two places.
  out +=
      "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
      "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
  out += "<cellXfs count=\"" + std::to_string(formats.size()) + "\">";
  for (const FormatInfo& f : formats) {
    out += "<xf numFmtId=\"" + std::to_string(f.number_format_id) + "\" fontId=\"" + (f.bold ? "1" : "0") +
           "\" fillId=\"0\" borderId=\"0\" xfId=\"0\"";
    if (f.number_format_id != 0) out += " applyNumberFormat=\"1\"";
    if (f.bold) out += " applyFont=\"1\"";
    out += "/>";
  }
  out +=
      "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
      "</styleSheet>";
  return out;
}

Workbook::Workbook(const BookOptions& options) : impl_(std::make_unique<Impl>(options)) {}
Workbook::~Workbook() = default;

// Returns the position of the new format. On failure it returns 0, a usable format, and records
// the error, so the caller can go on writing but save will fail.
FormatId Workbook::add_format(const Format& format) {
  try {
    FormatInfo info;
    info.bold = format.bold;
    info.code = repaired_utf8(format.number_format);
    if (char_count(info.code) > kMaxFormatChars) {
      if (!impl_->error) impl_->error = "a number format is longer than 255 characters";
      return 0;
    }
    for (std::size_t at = 0; at < info.code.size();) {
      const Decoded d = decode_utf8(info.code, at);
      // Tab and line breaks are refused as well, although XML could carry them.
      if (!xml_char(d.code_point) || d.code_point < 0x20) {
        if (!impl_->error) impl_->error = "a number format holds a control character";
        return 0;
      }
      at += d.length;
    }
    // An empty code and General both mean the default number format, with identifier 0 and the
    // default shape.
    if (!info.code.empty() && info.code != "General") {
      info.number_format_id = builtin_format(info.code);
      if (info.number_format_id == kFirstCustomFormat) {
        // The same custom code reuses its identifier: plain and bold yyyy-mm-dd may both have 164,
        // yet remain two formats.
        const auto same = std::find_if(impl_->formats.begin(), impl_->formats.end(),
                                       [&](const FormatInfo& f) { return f.code == info.code; });
        info.number_format_id =
            same != impl_->formats.end() ? same->number_format_id : impl_->next_custom_format++;
      }
      info.shape = NumberShape::of(info.code);
    } else {
      info.code.clear();
    }
    impl_->formats.push_back(std::move(info));
    return static_cast<FormatId>(impl_->formats.size() - 1);
  } catch (const std::bad_alloc&) {
    if (!impl_->error) impl_->error = "out of memory";
    return 0;
  }
}

// Checks the repaired name and returns a sheet that the workbook owns. Unlike add_format, a
// refusal is only returned and not recorded, so the caller can try another name and still save.
Result<Worksheet*, Error> Workbook::add_worksheet(std::string_view wanted) {
  try {
    std::string name = repaired_utf8(wanted);
    const auto refuse = [&](const char* why) {
      return unexpected(error("the worksheet name \"" + name + "\" " + why));
    };
    const std::size_t chars = char_count(name);
    // Must precede the apostrophe test, which reads the first and last character.
    if (chars == 0) return unexpected(error("a worksheet name cannot be empty"));
    if (chars > max_name_chars) return refuse("is longer than 31 characters");
    if (name.find_first_of("[]:*?/\\") != std::string::npos) return refuse("holds one of [ ] : * ? / \\");
    if (name.front() == '\'' || name.back() == '\'') return refuse("starts or ends with an apostrophe");
    for (std::size_t at = 0; at < name.size();) {
      const Decoded d = decode_utf8(name, at);
      if (d.code_point < 0x20 || d.code_point == 0x7F || !xml_char(d.code_point)) {
        return refuse("holds a control character");
      }
      at += d.length;
    }
    std::string lower = lower_name(name);
    // Compared in lower case, so "Data" and "DATA" cannot both exist.
    if (std::find(impl_->lower_names.begin(), impl_->lower_names.end(), lower) != impl_->lower_names.end()) {
      return refuse("is already taken");
    }
    // The name is moved away here, so `refuse`, which refers to it, may not be used from this
    // point on.
    impl_->sheets.push_back(std::unique_ptr<Worksheet>(new Worksheet(std::move(name), impl_.get())));
    impl_->lower_names.push_back(std::move(lower));
    return impl_->sheets.back().get();
  } catch (const std::bad_alloc&) {
    return unexpected(error("out of memory"));
  }
}

// Reports the workbook's error first, then that of the first failed sheet. It only reads the
// workbook, so the sheets and their texts are still there afterwards.
Result<std::vector<std::uint8_t>, Error> Workbook::save(const SaveOptions& options) {
  try {
    if (impl_->error) return unexpected(error(*impl_->error));
    for (const auto& sheet : impl_->sheets) {
      if (sheet->state_->error) return unexpected(error(*sheet->state_->error));
    }
    if (impl_->sheets.empty()) return unexpected(error("a workbook needs at least one worksheet"));
    // Puts the failing task in front of the archive's own message.
    const auto zip_failed = [](zip::Error e) { return error("the workbook could not be assembled: " + e.text); };
    zip::Writer archive(zip::WriterOptions{.level = options.level});
    const auto add = [&](std::string_view part, const std::string& xml) {
      return archive.add(part, std::string_view(xml)).map_error(zip_failed);
    };
    RESULT_TRY_VOID(add("[Content_Types].xml", impl_->content_types()));
    RESULT_TRY_VOID(add("_rels/.rels",
                        std::string(kXmlHead) +
                            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" "
                            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                            "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"));
    RESULT_TRY_VOID(add("xl/workbook.xml", impl_->workbook_xml()));
    RESULT_TRY_VOID(add("xl/_rels/workbook.xml.rels", impl_->workbook_rels()));
    RESULT_TRY_VOID(add("xl/styles.xml", impl_->styles_xml()));
    // Complete only now, because the sheets' cells fill the common list as they are written.
    if (impl_->shared) RESULT_TRY_VOID(add("xl/sharedStrings.xml", impl_->shared->part()));
    for (std::size_t i = 0; i < impl_->sheets.size(); ++i) {
      const Worksheet::State& s = *impl_->sheets[i]->state_;
      std::string head;
      // Only the first sheet is marked as selected.
      s.append_head(head, i == 0);
      std::string tail;
      s.append_tail(tail);
      // A sheet goes into its archive entry as head, pieces and tail, one after another, which
      // avoids joining its rows into one large string.
      RESULT_TRY_VOID(archive.begin("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml").map_error(zip_failed));
      RESULT_TRY_VOID(archive.write(std::string_view(head)).map_error(zip_failed));
      // The pieces must keep their order: a row may start in one and continue in the next.
      for (const std::string& piece : s.pieces) {
        RESULT_TRY_VOID(archive.write(std::string_view(piece)).map_error(zip_failed));
      }
      RESULT_TRY_VOID(archive.write(std::string_view(tail)).map_error(zip_failed));
      RESULT_TRY_VOID(archive.end().map_error(zip_failed));
    }
    return archive.finish().map_error(zip_failed);
  } catch (const std::bad_alloc&) {
    return unexpected(error("out of memory"));
  }
}

}  // namespace spreadsheet
