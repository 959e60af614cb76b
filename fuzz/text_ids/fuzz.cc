// Parses arbitrary text as a date, a date-time and an identifier; whatever parses
// prints back to a text that parses to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "calendar/date.h"
#include "calendar/date_time.h"
#include "uuid/uuid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto date = calendar::CalendarDate::parse(text)) {
    if (date->to_string() != text) std::abort();
    if (calendar::CalendarDate::from_days_since_epoch(date->days_since_epoch()) != date) std::abort();
  }
  if (const auto t = calendar::UtcDateTime::parse_rfc3339(text)) {
    const auto again = calendar::UtcDateTime::parse_rfc3339(t->to_rfc3339_millis());
    if (!again || again->unix_millis() != t->unix_millis()) std::abort();
  }
  if (const auto id = uuid::Uuid::parse(text)) {
    if (uuid::Uuid::parse(id->to_string()) != id) std::abort();
  }
  return 0;
}
