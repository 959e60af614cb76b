/*
 * Reads the companion table from text and looks acts up in it. The parse goes line by line,
 * appends the companions to one flat list and records for each act where its run ends; it stops at
 * the first fault with an error that gives the line. The lookup is a binary search, so it relies
 * on the ascending order that the parse enforces.
 */
#include "companions/table.h"

#include <algorithm>
#include <ostream>
#include <set>

#include "domain/text.h"

namespace ccam::companions {

namespace {

using Kind = CompanionsError::Kind;

result::Unexpected<CompanionsError> fail(Kind kind, std::size_t line, std::string value = {}) {
  return result::unexpected(CompanionsError{kind, line, std::move(value)});
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 1 to 3 digits, a point and exactly 2 digits, from 0.01 to 100.00, in hundredths.
std::optional<std::uint16_t> frequency(std::string_view text) {
  const auto point = text.find('.');
  if (point == std::string_view::npos || point == 0 || point > 3 || text.size() != point + 3)
    return std::nullopt;
  // Read as one number with the point skipped: "98.07" becomes 9807. Up to five digits pass the
  // length test, so the range is checked before narrowing to 16 bits.
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == point) continue;
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  if (value < 1 || value > 10'000) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

// Raw input text goes through domain::quoted; Repeated and Unranked show a code that has already
// been parsed, so it is written as it is.
std::string CompanionsError::message() const {
  const std::string at = "line " + std::to_string(line) + ": ";
  switch (kind) {
    case Kind::Malformed: return at + "an act, a tabulation and its companions are expected";
    case Kind::InvalidCode: return at + domain::quoted(value) + " is not an act code";
    case Kind::InvalidFrequency:
      return at + domain::quoted(value) + " is not an act and its frequency, as in `NDCA002:98.07`";
    case Kind::Unordered: return at + "the acts are not in ascending order";
    case Kind::NoCompanion: return at + "the act has no companion";
    case Kind::TooMany: return at + "the act has more than " + std::to_string(kMaxCompanions) + " companions";
    case Kind::SelfReference: return at + "the act is among its own companions";
    case Kind::Repeated: return at + value + " is listed twice";
    case Kind::Unranked: return at + value + " is more frequent than the act listed before it";
  }
  return at;
}

std::ostream& operator<<(std::ostream& out, const CompanionsError& e) { return out << e.message(); }

namespace table {

result::Result<domain::ActCode, CompanionsError> code(std::string_view text, std::size_t line) {
  // The length is tested first because the span of fixed extent 7 would read past the end of a
  // shorter text.
  if (text.size() == 7) {
    std::span<const std::uint8_t, 7> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), 7);
    if (auto parsed = domain::ActCode::from_bytes(bytes)) return *parsed;
  }
  return fail(Kind::InvalidCode, line, std::string(text));
}

}  // namespace table

result::Result<Companions, CompanionsError> Companions::parse(std::string_view text) {
  Companions out;
  std::size_t number = 0;
  while (!text.empty()) {
    // Counted before any skip, so an error gives the position in the text with comments and empty
    // lines included.
    ++number;
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) return fail(Kind::Malformed, number);
    RESULT_TRY(const domain::ActCode act, table::code(line.substr(0, tab), number));
    // The order is strict, so an act with two lines is refused here as well.
    if (!out.acts_.empty() && !(out.acts_.back().first < act)) return fail(Kind::Unordered, number);

    const std::size_t begin = out.listed_.size();
    std::set<domain::ActCode> seen;
    std::string_view rest = line.substr(tab + 1);
    while (!rest.empty()) {
      const auto space = rest.find(' ');
      const std::string_view piece = rest.substr(0, space);
      rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
      // Repeated or trailing spaces give empty pieces, which are ignored.
      if (piece.empty()) continue;

      const auto colon = piece.find(':');
      if (colon == std::string_view::npos) return fail(Kind::InvalidFrequency, number, std::string(piece));
      RESULT_TRY(const domain::ActCode companion, table::code(piece.substr(0, colon), number));
      const auto f = frequency(piece.substr(colon + 1));
      if (!f) return fail(Kind::InvalidFrequency, number, std::string(piece));
      if (companion == act) return fail(Kind::SelfReference, number);
      if (!seen.insert(companion).second) return fail(Kind::Repeated, number, companion.str());
      // The size test keeps the first companion from being compared with the last one of the
      // previous act. Equal frequencies are accepted.
      if (out.listed_.size() > begin && *f > out.listed_.back().frequency)
        return fail(Kind::Unranked, number, companion.str());
      out.listed_.push_back({companion, *f});
    }
    const std::size_t count = out.listed_.size() - begin;
    if (count == 0) return fail(Kind::NoCompanion, number);
    if (count > kMaxCompanions) return fail(Kind::TooMany, number);
    // The end is exclusive and doubles as the next act's start: runs of 3 and 2 companions store 3
    // and 5, so the second covers positions 3 and 4.
    out.acts_.emplace_back(act, out.listed_.size());
  }
  return out;
}

// The span points into this table's own list and is valid only while the table lives unchanged.
std::span<const Listed> Companions::of(const domain::ActCode& act) const {
  const auto it =
      std::lower_bound(acts_.begin(), acts_.end(), act,
                       [](const auto& entry, const domain::ActCode& c) { return entry.first < c; });
  // lower_bound stops at the first act not below the one sought, which may be a greater one.
  if (it == acts_.end() || it->first != act) return {};
  const std::size_t index = static_cast<std::size_t>(it - acts_.begin());
  return std::span<const Listed>(listed_).subspan(start(index), it->second - start(index));
}

}  // namespace ccam::companions
