/*
 * Converts a calendar day between year, month and day, a signed day count from 1970-01-01, and
 * ten-character text. Day arithmetic runs on the count: days_from_civil produces it, the sum or
 * difference is taken there, and from_days_since_epoch turns a count back through civil_from_days.
 * Month arithmetic uses a month index instead. The private constructor checks nothing, so the code
 * here must establish a valid day before calling it.
 */
#include "calendar/date.h"

#include <ostream>

namespace calendar {
namespace {

// Days from 1970-01-01 to the given civil date, counting in 400-year eras of 146,097 days
// with March as the first month so that the leap day ends the year.
std::int64_t days_from_civil(std::int64_t y, std::uint32_t m, std::uint32_t d) {
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so a negative year is lowered first to round down: January of
  // year 0 gives y = -1, era -1 and year_of_era 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  const std::int64_t month_from_march = m > 2 ? m - 3 : m + 9;
  // Five months from March hold 153 days, and the rounding yields the days before each month: 0,
  // 31, 61, 92 and so on.
  const std::int64_t day_of_year = (153 * month_from_march + 2) / 5 + d - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146'097 + day_of_era - 719'468;
}

struct Civil {
  std::int64_t year;
  std::uint32_t month;
  std::uint32_t day;
};

// Inverse of days_from_civil. For z = -1 the era is 4, year_of_era 369 and day_of_year 305, which
// gives 31 December 1969.
Civil civil_from_days(std::int64_t z) {
  z += 719'468;
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const std::int64_t day_of_era = z - era * 146'097;
  // Leap days are taken out before dividing by 365. The last term matters only on an era's final
  // day, 146,096, where it keeps the result at 399 instead of 400.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<std::uint32_t>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  const auto month =
      static_cast<std::uint32_t>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `width` ASCII digits at `at`; absent when any is not a digit.
std::optional<std::uint32_t> digits(std::string_view text, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  return value;
}

// Fills from the last digit back, which pads with zeros: 5 at width 4 gives "0005". The width must
// not exceed the 10-byte buffer.
void put_digits(std::string& out, std::uint32_t value, int width) {
  char buf[10];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, static_cast<std::size_t>(width));
}

}  // namespace

bool is_leap_year(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::uint32_t days_in_month(std::int32_t year, std::uint32_t month) {
  switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12: return 31;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    case 2: return is_leap_year(year) ? 29 : 28;
    default: return 0;
  }
}

std::optional<CalendarDate> CalendarDate::from_ymd(std::int32_t year, std::uint32_t month,
                                                   std::uint32_t day) {
  if (year < min_year || year > max_year) return std::nullopt;
  // A month such as 0 or 13 has length 0, so every day exceeds it and no separate month test is
  // needed.
  if (day < 1 || day > days_in_month(year, month)) return std::nullopt;
  return CalendarDate(year, month, day);
}

std::optional<CalendarDate> CalendarDate::parse(std::string_view text) {
  // The length test comes first: the fixed indexes rely on it, and so does digits, which has no
  // bounds check of its own.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto y = digits(text, 0, 4);
  const auto m = digits(text, 5, 2);
  const auto d = digits(text, 8, 2);
  if (!y || !m || !d) return std::nullopt;
  return from_ymd(static_cast<std::int32_t>(*y), *m, *d);
}

std::optional<CalendarDate> CalendarDate::from_days_since_epoch(std::int64_t days) {
  // Checked before converting, so the addition in civil_from_days cannot overflow and the year
  // fits 32 bits.
  if (days < min().days_since_epoch() || days > max().days_since_epoch()) return std::nullopt;
  const Civil c = civil_from_days(days);
  return CalendarDate(static_cast<std::int32_t>(c.year), c.month, c.day);
}

CalendarDate CalendarDate::min() { return CalendarDate(min_year, 1, 1); }
CalendarDate CalendarDate::max() { return CalendarDate(max_year, 12, 31); }

std::string CalendarDate::to_string() const {
  std::string out;
  out.reserve(10);
  put_digits(out, static_cast<std::uint32_t>(year_), 4);
  out.push_back('-');
  put_digits(out, month_, 2);
  out.push_back('-');
  put_digits(out, day_, 2);
  return out;
}

std::int64_t CalendarDate::days_since_epoch() const { return days_from_civil(year_, month_, day_); }

Weekday CalendarDate::weekday() const {
  // 1970-01-01 was a Thursday (index 3 from Monday).
  const std::int64_t days = days_since_epoch() + 3;
  // The % operator keeps the sign of a negative count, so 7 is added: 1969-12-28 is day -4, giving
  // -1 and then 6, Sunday.
  const std::int64_t index = ((days % 7) + 7) % 7;
  return static_cast<Weekday>(index);
}

std::uint32_t CalendarDate::day_of_year() const {
  return static_cast<std::uint32_t>(days_since_epoch() - CalendarDate(year_, 1, 1).days_since_epoch() + 1);
}

std::optional<CalendarDate> CalendarDate::add_days(std::int64_t days) const {
  const std::int64_t base = days_since_epoch();
  // The representable span is under four million days; anything larger is out of range
  // and must not overflow the sum.
  if (days > 10'000'000 || days < -10'000'000) return std::nullopt;
  return from_days_since_epoch(base + days);
}

std::optional<CalendarDate> CalendarDate::add_months(std::int64_t months) const {
  if (months > 1'000'000 || months < -1'000'000) return std::nullopt;
  // Months counted from January of year 0: 2025-03 minus 11 is 24,302 - 11 = 24,291, which is year
  // 2024 and month 4.
  const std::int64_t index = static_cast<std::int64_t>(year_) * 12 + (month_ - 1) + months;
  // Rounds down below zero: index -1 becomes year -1 and is refused, where plain division would
  // give year 0 and month 0.
  const std::int64_t year = index >= 0 ? index / 12 : (index - 11) / 12;
  if (year < min_year || year > max_year) return std::nullopt;
  const auto y = static_cast<std::int32_t>(year);
  const auto m = static_cast<std::uint32_t>(index - year * 12 + 1);
  const std::uint32_t last = days_in_month(y, m);
  return CalendarDate(y, m, day_ < last ? day_ : last);
}

std::int64_t days_between(const CalendarDate& earlier, const CalendarDate& later) {
  return later.days_since_epoch() - earlier.days_since_epoch();
}

std::ostream& operator<<(std::ostream& out, const CalendarDate& date) { return out << date.to_string(); }

}  // namespace calendar
