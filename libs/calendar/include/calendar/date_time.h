// An instant as a UTC date and time of day with nanoseconds: what the clock reports and
// what timestamps (milliseconds since the Unix epoch, RFC 3339 text) convert to and from.
#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/date.h"

namespace calendar {

class UtcDateTime {
 public:
  static constexpr std::uint32_t seconds_per_day = 86'400;

  // 1970-01-01T00:00:00Z.
  constexpr UtcDateTime() = default;

  // Absent when seconds_of_day ≥ 86,400 or nanoseconds ≥ 10^9.
  static std::optional<UtcDateTime> from_parts(CalendarDate date, std::uint32_t seconds_of_day,
                                               std::uint32_t nanoseconds);
  static UtcDateTime midnight(CalendarDate date) { return UtcDateTime(date, 0, 0); }
  // Absent outside the representable years of CalendarDate.
  static std::optional<UtcDateTime> from_unix(std::int64_t seconds, std::uint32_t nanoseconds);
  static std::optional<UtcDateTime> from_unix_millis(std::int64_t millis);
  // RFC 3339 with any offset ("Z", "+01:00", "-05:30"), converted to UTC; "T" or a space
  // between date and time, optional fraction of any length (digits past the ninth ignored).
  static std::optional<UtcDateTime> parse_rfc3339(std::string_view text);

  const CalendarDate& date() const { return date_; }
  std::uint32_t seconds_of_day() const { return seconds_; }
  std::uint32_t nanoseconds() const { return nanos_; }
  std::uint32_t hour() const { return seconds_ / 3600; }
  std::uint32_t minute() const { return seconds_ / 60 % 60; }
  std::uint32_t second() const { return seconds_ % 60; }

  // Whole seconds since the epoch, rounded toward negative infinity.
  std::int64_t unix_seconds() const;
  // Whole milliseconds since the epoch, rounded toward negative infinity.
  std::int64_t unix_millis() const;

  // "2024-03-01T09:05:07.250Z": seconds, exactly three fraction digits, "Z".
  std::string to_rfc3339_millis() const;

  friend bool operator==(const UtcDateTime&, const UtcDateTime&) = default;
  friend std::strong_ordering operator<=>(const UtcDateTime&, const UtcDateTime&) = default;

 private:
  constexpr UtcDateTime(CalendarDate d, std::uint32_t s, std::uint32_t n)
      : date_(d), seconds_(s), nanos_(n) {}

  CalendarDate date_;
  std::uint32_t seconds_ = 0;
  std::uint32_t nanos_ = 0;
};

std::ostream& operator<<(std::ostream& out, const UtcDateTime& t);

}  // namespace calendar
