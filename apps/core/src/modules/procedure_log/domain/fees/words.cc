/*
 * Cuts a stored text into words and reads numbers or dated values from single words, answering
 * with an empty list or none when the text does not fit.
 */
#include "modules/procedure_log/domain/fees/words.h"

#include <charconv>

#include "foundation/text/label.h"

namespace procedure_log::domain::fees {

std::vector<std::string> split_words(std::string_view text) {
  // A cleaned label holds single spaces exactly where the text had runs of white space.
  std::vector<std::string> words;
  const auto cleaned = foundation::text::clean_label(text);
  // Blank text has to stop here: the loop adds a word before it looks for the end, so an empty
  // label would yield one empty word.
  if (!cleaned) return words;
  std::string_view rest = *cleaned;
  while (true) {
    const auto space = rest.find(' ');
    words.emplace_back(rest.substr(0, space));
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return words;
}

std::optional<std::uint16_t> parse_canonical_u16(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  std::uint16_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports 65536 as out of range and stops at the first non-digit, so "25x" ends early
  // and is refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::pair<calendar::CalendarDate, std::string_view>> split_dated(std::string_view word) {
  const auto colon = word.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto text = word.substr(0, colon);
  const auto date = calendar::CalendarDate::parse(text);
  if (!date || date->to_string() != text) return std::nullopt;
  // The rest is a view into `word` and must not outlive its characters. Later colons stay in it:
  // "2024-01-01:10:20" leaves "10:20".
  return std::pair(*date, word.substr(colon + 1));
}

}  // namespace procedure_log::domain::fees
