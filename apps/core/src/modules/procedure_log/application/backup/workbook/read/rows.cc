/*
 * Converts the cells of a row into typed values and joins long texts that are split over the rows
 * of another sheet. Each reader accepts the cell kinds that can stand for its type and otherwise
 * returns an error with the sheet, row and column. Empty cells come back as nothing, false, or an
 * empty text or list, so the caller decides whether a value is required. TextParts is read once,
 * and long_text then appends the pieces it holds for an owner and field.
 */
#include "modules/procedure_log/application/backup/workbook/read/rows.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "foundation/text/label.h"
#include "modules/procedure_log/domain/values/codes.h"
#include "xlsx/reader.h"

namespace procedure_log::application::backup {

namespace {

using result::unexpected;
using foundation::text::trim;

// Shortest decimal that reads back as the same number, never with an exponent.
std::optional<std::string> number_text(double number) {
  if (!std::isfinite(number)) return std::nullopt;
  // Room for the longest fixed form: the largest double has 309 digits before the point, and
  // 5e-324 takes 326 characters.
  std::array<char, 400> buffer{};
  const auto done = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, std::chars_format::fixed);
  if (done.ec != std::errc()) return std::nullopt;
  return std::string(buffer.data(), done.ptr);
}

bool all_digits(std::string_view text) {
  // Empty text is refused here, so callers need no check of their own for a bare sign or a point
  // with nothing after it.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "HH:MM:SS" with an optional fraction, as the time part of a date-time text.
bool is_time_text(std::string_view text) {
  // The length is tested first, as the separators are read by index.
  if (text.size() < 8 || text[2] != ':' || text[5] != ':') return false;
  const auto two = [&](std::size_t at, int limit) {
    const auto digits = text.substr(at, 2);
    return all_digits(digits) && (digits[0] - '0') * 10 + (digits[1] - '0') < limit;
  };
  // Seconds may be 60, which leaves room for a leap second.
  if (!two(0, 24) || !two(3, 60) || !two(6, 61)) return false;
  const auto rest = text.substr(8);
  // "10:30:00.5" passes; "10:30:00." and "10:30:00Z" do not.
  return rest.empty() || (rest.front() == '.' && all_digits(rest.substr(1)));
}

// A decimal number as text: optional sign, fraction and exponent; the words of infinity
// and NaN too (the range check refuses them).
std::optional<double> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // from_chars takes a minus sign but no plus. Once the plus is removed, "+-5" would otherwise
    // read as -5.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  double value = 0;
  const auto done = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The whole text must be used up, or "12abc" would read as 12.
  if (done.ec != std::errc() || done.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // One sign at most has been removed, so a second one is refused here.
  if (!all_digits(text)) return std::nullopt;
  // Read with the sign so that the most negative value fits.
  const std::string signed_text = (negative ? "-" : "") + std::string(text);
  std::int64_t value = 0;
  const auto done = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  // Also refuses overflow: 9223372036854775808 is one too many, while the same digits with a minus
  // sign fit.
  if (done.ec != std::errc() || done.ptr != signed_text.data() + signed_text.size()) return std::nullopt;
  return value;
}

// Pieces of a text at every line feed, empty ones kept.
std::vector<std::string_view> lines(std::string_view text) {
  // Empty text gives one empty piece, and a final line feed adds one at the end. Row::sides relies
  // on the empty pieces to keep its places.
  std::vector<std::string_view> out;
  while (true) {
    const auto end = text.find('\n');
    out.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace

// The message names the column and leaves out the content of the cell, as in "catalog row 7:
// kind".
BackupError Row::error(std::string_view column) const {
  return BackupError::invalid(sheet() + " row " + std::to_string(number_) + ": " + std::string(column));
}

// For a row whose cells were read but whose values the domain refuses: its message stands where
// error has the column.
BackupError Row::rejected(domain::DomainError error) const {
  return BackupError::invalid(sheet() + " row " + std::to_string(number_) + ": " + domain::message(error));
}

Row::Read<std::optional<std::string>> Row::text(std::string_view column) const {
  const Value& cell = value(column);
  switch (cell.kind()) {
    case Value::Kind::empty: return std::optional<std::string>();
    // Returned as it stands, without trimming; callers that compare or parse the text trim it
    // themselves.
    case Value::Kind::text: return std::optional(cell.text_value());
    case Value::Kind::number:
      // A code typed as a number still reads as text: 1234567 gives "1234567", without an
      // exponent. Cells of the remaining kinds are refused.
      if (auto text = number_text(cell.number_value())) return text;
      break;
    default: break;
  }
  return unexpected(error(column));
}

Row::Read<std::optional<calendar::CalendarDate>> Row::date(std::string_view column) const {
  const Value& cell = value(column);
  if (cell.is_empty()) return std::optional<calendar::CalendarDate>();
  if (cell.kind() == Value::Kind::date) return std::optional(cell.date_value());
  if (cell.kind() == Value::Kind::text) {
    const auto text = trim(cell.text_value());
    if (auto day = calendar::CalendarDate::parse(text)) return day;
    // A date-time text is cut to its day. The T stands at index 10, so the time starts at 11, and
    // it must be well formed although it is then dropped. A text ending in a zone is refused.
    if (text.size() > 11 && text[10] == 'T' && is_time_text(text.substr(11))) {
      if (auto day = calendar::CalendarDate::parse(text.substr(0, 10))) return day;
    }
  }
  return unexpected(error(column));
}

Row::Read<std::optional<calendar::UtcDateTime>> Row::timestamp(std::string_view column) const {
  const Value& cell = value(column);
  if (cell.is_empty()) return std::optional<calendar::UtcDateTime>();
  // A date cell has no time of day, so it counts as midnight UTC.
  if (cell.kind() == Value::Kind::date) return std::optional(calendar::UtcDateTime::midnight(cell.date_value()));
  if (cell.kind() == Value::Kind::text) {
    if (auto at = calendar::UtcDateTime::parse_rfc3339(trim(cell.text_value()))) return at;
  }
  return unexpected(error(column));
}

Row::Read<std::optional<uuid::Uuid>> Row::uuid(std::string_view column) const {
  RESULT_TRY(auto text, this->text(column));
  if (!text) return std::optional<uuid::Uuid>();
  if (auto id = uuid::Uuid::parse(trim(*text))) return id;
  return unexpected(error(column));
}

Row::Read<std::optional<std::int64_t>> Row::amount(std::string_view column) const {
  const Value& cell = value(column);
  std::optional<double> euros;
  switch (cell.kind()) {
    case Value::Kind::empty: return std::optional<std::int64_t>();
    case Value::Kind::number: euros = cell.number_value(); break;
    case Value::Kind::text: {
      std::string text(trim(cell.text_value()));
      // A decimal comma is read as a point: "12,50" gives 12.5 euros, or 1250 cents. With two
      // separators, "1.234,50" becomes "1.234.50", which parse_decimal refuses.
      std::replace(text.begin(), text.end(), ',', '.');
      euros = parse_decimal(text);
      break;
    }
    default: break;
  }
  if (!euros) return unexpected(error(column));
  // Rounded because the product can fall just short of the cent: 1.15 times 100 is
  // 114.99999999999999 in a double, and truncation would give 114.
  const double cents = std::round(*euros * 100.0);
  // Must come before the cast, as converting a double outside the integer's range is undefined
  // behaviour.
  if (!std::isfinite(cents) || cents < 0 || cents > static_cast<double>(domain::values::Money::kMaxCents)) {
    return unexpected(error(column));
  }
  // A tiny negative value rounds to -0, which is 0 cents.
  return std::optional(static_cast<std::int64_t>(cents));
}

Row::Read<bool> Row::boolean(std::string_view column) const {
  const Value& cell = value(column);
  switch (cell.kind()) {
    case Value::Kind::empty: return false;
    case Value::Kind::boolean: return cell.boolean_value();
    case Value::Kind::number:
      // Only 0 and 1 stand for a boolean; another number is an error rather than true.
      if (cell.number_value() == 0) return false;
      if (cell.number_value() == 1) return true;
      break;
    case Value::Kind::text: {
      std::string text(trim(cell.text_value()));
      // Lowers ASCII letters only, whatever the locale, so "TRUE" and "True" match below.
      std::transform(text.begin(), text.end(), text.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
      if (text == "1" || text == "true") return true;
      if (text == "0" || text == "false") return false;
      break;
    }
    default: break;
  }
  return unexpected(error(column));
}

Row::Read<std::optional<std::int64_t>> Row::integer(std::string_view column) const {
  const Value& cell = value(column);
  switch (cell.kind()) {
    case Value::Kind::empty: return std::optional<std::int64_t>();
    case Value::Kind::number: {
      const double number = cell.number_value();
      // Below 1e15 a double holds whole numbers exactly and the cast cannot overflow. 3.0 gives 3,
      // 3.5 is refused, and NaN fails the first comparison. Integers written as text may use the
      // full 64-bit range.
      if (std::fabs(number) < 1e15 && std::trunc(number) == number) {
        return std::optional(static_cast<std::int64_t>(number));
      }
      break;
    }
    case Value::Kind::text:
      if (auto value = parse_integer(trim(cell.text_value()))) return value;
      break;
    default: break;
  }
  return unexpected(error(column));
}

Row::Read<std::vector<std::string>> Row::list(std::string_view column) const {
  RESULT_TRY(auto text, this->text(column));
  std::vector<std::string> out;
  if (!text) return out;
  for (const auto line : lines(*text)) {
    // A line for which clean_label gives nothing is dropped without an error.
    if (auto label = foundation::text::clean_label(line)) out.push_back(std::move(*label));
  }
  return out;
}

Row::Read<std::string> Row::long_text(std::string_view column, const uuid::Uuid& owner,
                                      const TextParts& parts) const {
  RESULT_TRY(auto text, this->text(column));
  std::string out = text ? std::move(*text) : std::string();
  // The pieces follow the cell's text with nothing in between, and the column name serves as the
  // field name. With an empty cell the result is the pieces alone.
  out += parts.joined(owner, column);
  return out;
}

Row::Read<std::vector<std::optional<domain::values::LimbSide>>> Row::sides(std::string_view column) const {
  using domain::values::LimbSide;
  RESULT_TRY(auto text, this->text(column));
  std::vector<std::optional<LimbSide>> out;
  if (!text) return out;
  for (const auto line : lines(*text)) {
    const auto piece = trim(line);
    // A blank line or a dash holds the place of a missing side, so the sides after it keep their
    // index. The words match in lower case only.
    if (piece.empty() || piece == "-") {
      out.emplace_back();
    } else if (piece == "left") {
      out.emplace_back(LimbSide::left);
    } else if (piece == "right") {
      out.emplace_back(LimbSide::right);
    } else {
      return unexpected(error(column));
    }
  }
  return out;
}

// Groups the pieces by owner and field as the rows come, then sorts each group, so the rows may
// stand in any order in the sheet.
result::Result<TextParts, BackupError> TextParts::read(std::span<const Row> rows) {
  TextParts out;
  for (const Row& row : rows) {
    RESULT_TRY(const auto owner, row.uuid("owner_id"));
    if (!owner) return unexpected(row.error("owner_id"));
    RESULT_TRY(const auto field, row.text("field"));
    if (!field) return unexpected(row.error("field"));
    RESULT_TRY(const auto part, row.integer("part"));
    if (!part) return unexpected(row.error("part"));
    RESULT_TRY(auto text, row.text("text"));
    // An empty piece is kept as empty text, while an empty owner, field or part number fails the
    // read.
    out.parts_[{*owner, std::string(trim(*field))}].emplace_back(*part, text ? std::move(*text) : std::string());
  }
  for (auto& [key, pieces] : out.parts_) {
    // Parts 3, 1, 2 are put in the order 1, 2, 3. The sort is stable, so pieces with the same
    // number stay in sheet order.
    std::stable_sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  return out;
}

std::string TextParts::joined(const uuid::Uuid& owner, std::string_view field) const {
  std::string out;
  const auto found = parts_.find(std::pair<uuid::Uuid, std::string>(owner, std::string(field)));
  // Most texts need no parts, so finding none gives empty text, which long_text can append as it
  // is.
  if (found == parts_.end()) return out;
  for (const auto& [number, text] : found->second) out += text;
  return out;
}

namespace read {

BackupError invalid(std::string detail) { return BackupError::invalid(std::move(detail)); }

result::Result<std::vector<Row>, BackupError> rows(const spreadsheet::WorkbookReader& workbook,
                                                   std::string_view sheet,
                                                   std::span<const std::string_view> columns) {
  RESULT_TRY(auto table, read::table(workbook, sheet, columns));
  // An absent table becomes an empty list, so an import goes on without that sheet.
  if (!table) return std::vector<Row>();
  return std::move(*table);
}

}  // namespace read

}  // namespace procedure_log::application::backup
