// Reading and building the one-line texts of the profile document: words at runs of
// Unicode white space, canonical decimal numbers and dates inside them, and the dated
// maps they describe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/date.h"
#include "modules/procedure_log/domain/values/values.h"
#include "result/result.h"

namespace procedure_log::domain::fees {

// The words of `text`; leading and trailing white space ignored, no empty word.
std::vector<std::string> split_words(std::string_view text);

// The canonical decimal text of a number from 0 to 65535: ASCII digits, no sign, no
// leading zero (zero is "0"). Anything else is none.
std::optional<std::uint16_t> parse_canonical_u16(std::string_view text);

// A "YYYY-MM-DD:rest" word split at its first colon: the date, which must print back as
// the same text, and the rest. None without a colon or with any other date text.
std::optional<std::pair<calendar::CalendarDate, std::string_view>> split_dated(std::string_view word);

// Adds one dated value: `InvalidDate` for a year outside 1900 to 2100, `refused` for a
// date already there or for one entry more than `max_entries`.
template <class V>
[[nodiscard]] result::Result<void, DomainError> add_dated(std::map<calendar::CalendarDate, V>& map,
                                                          const calendar::CalendarDate& date, const V& value,
                                                          std::size_t max_entries, DomainError refused) {
  RESULT_TRY_VOID(values::require_supported_date(date));
  if (!map.emplace(date, value).second || map.size() > max_entries) return result::unexpected(refused);
  return {};
}

}  // namespace procedure_log::domain::fees
