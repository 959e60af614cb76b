// A calendar day (proleptic Gregorian, no time of day, no time zone), shared by the
// core and the coding reference. Dates are stored and exchanged as "%Y-%m-%d" text.
#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace calendar {

enum class Weekday : std::uint8_t { monday, tuesday, wednesday, thursday, friday, saturday, sunday };

bool is_leap_year(std::int32_t year);
// 28 to 31; 0 for a month outside 1 to 12.
std::uint32_t days_in_month(std::int32_t year, std::uint32_t month);

class CalendarDate {
 public:
  // Representable years: every date prints as "%Y-%m-%d" with exactly four year digits.
  static constexpr std::int32_t min_year = 0;
  static constexpr std::int32_t max_year = 9999;

  // 1970-01-01, so that a default value is a valid date.
  constexpr CalendarDate() = default;

  // Absent unless the three numbers form a representable calendar day.
  static std::optional<CalendarDate> from_ymd(std::int32_t year, std::uint32_t month, std::uint32_t day);
  // Exactly "YYYY-MM-DD": ten characters, ASCII digits, no sign, no spaces.
  static std::optional<CalendarDate> parse(std::string_view text);
  // Days since 1970-01-01 (negative before); absent outside the representable years.
  static std::optional<CalendarDate> from_days_since_epoch(std::int64_t days);
  static CalendarDate min();
  static CalendarDate max();

  std::int32_t year() const { return year_; }
  std::uint32_t month() const { return month_; }
  std::uint32_t day() const { return day_; }

  // "%Y-%m-%d", for example "2025-03-01".
  std::string to_string() const;
  std::int64_t days_since_epoch() const;
  Weekday weekday() const;
  // 1 for 1 January, up to 366.
  std::uint32_t day_of_year() const;

  // Absent when the result falls outside the representable years.
  std::optional<CalendarDate> add_days(std::int64_t days) const;
  std::optional<CalendarDate> next_day() const { return add_days(1); }
  std::optional<CalendarDate> previous_day() const { return add_days(-1); }
  // Moves by whole months, keeping the day where the target month has it and taking the
  // month's last day otherwise (31 January plus one month is 28 or 29 February).
  std::optional<CalendarDate> add_months(std::int64_t months) const;
  CalendarDate first_of_month() const { return CalendarDate(year_, month_, 1); }
  CalendarDate last_of_month() const { return CalendarDate(year_, month_, days_in_month(year_, month_)); }

  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
  friend std::strong_ordering operator<=>(const CalendarDate& a, const CalendarDate& b) {
    if (auto c = a.year_ <=> b.year_; c != 0) return c;
    if (auto c = a.month_ <=> b.month_; c != 0) return c;
    return a.day_ <=> b.day_;
  }

 private:
  constexpr CalendarDate(std::int32_t y, std::uint32_t m, std::uint32_t d) : year_(y), month_(m), day_(d) {}

  std::int32_t year_ = 1970;
  std::uint32_t month_ = 1;
  std::uint32_t day_ = 1;
};

// later − earlier in days (negative when `later` comes first).
std::int64_t days_between(const CalendarDate& earlier, const CalendarDate& later);

std::ostream& operator<<(std::ostream& out, const CalendarDate& date);

}  // namespace calendar
