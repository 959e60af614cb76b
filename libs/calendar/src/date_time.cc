/*
 * Converts between Unix time, RFC 3339 text and the stored date, second of day and nanoseconds.
 * Both from_unix_millis and parse_rfc3339 end in from_unix, which splits the seconds into a day
 * and a second of that day and leaves the year range to CalendarDate. The time of day counts
 * forward from midnight even before 1970, so the way back only adds.
 */
#include "calendar/date_time.h"

#include <ostream>

namespace calendar {
namespace {

constexpr std::int64_t kSecondsPerDay = UtcDateTime::seconds_per_day;

// Rounds down where / would truncate toward zero: -1 by 1000 gives -1, not 0. The divisor must not
// be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

std::optional<std::uint32_t> two_digits(std::string_view text, std::size_t at) {
  if (at + 2 > text.size()) return std::nullopt;
  const char a = text[at];
  const char b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
  return static_cast<std::uint32_t>((a - '0') * 10 + (b - '0'));
}

void put2(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>('0' + v / 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

std::optional<UtcDateTime> UtcDateTime::from_parts(CalendarDate date, std::uint32_t seconds_of_day,
                                                   std::uint32_t nanoseconds) {
  if (seconds_of_day >= seconds_per_day || nanoseconds >= 1'000'000'000u) return std::nullopt;
  return UtcDateTime(date, seconds_of_day, nanoseconds);
}

std::optional<UtcDateTime> UtcDateTime::from_unix(std::int64_t seconds, std::uint32_t nanoseconds) {
  if (nanoseconds >= 1'000'000'000u) return std::nullopt;
  // Rounding down keeps the second of day in 0 to 86,399: second -1 is day -1 at 86,399, or
  // 23:59:59.
  const std::int64_t days = floor_div(seconds, kSecondsPerDay);
  const auto date = CalendarDate::from_days_since_epoch(days);
  if (!date) return std::nullopt;
  return UtcDateTime(*date, static_cast<std::uint32_t>(seconds - days * kSecondsPerDay), nanoseconds);
}

std::optional<UtcDateTime> UtcDateTime::from_unix_millis(std::int64_t millis) {
  // The remainder is taken directly: seconds × 1000 overflows near the ends of the range.
  const std::int64_t seconds = floor_div(millis, 1000);
  const std::int64_t rest = millis % 1000;
  return from_unix(seconds, static_cast<std::uint32_t>(rest < 0 ? rest + 1000 : rest) * 1'000'000u);
}

std::optional<UtcDateTime> UtcDateTime::parse_rfc3339(std::string_view text) {
  // The shortest form has 19 characters of date and time plus "Z", so the fixed indexes up to 18
  // need no further test.
  if (text.size() < 20) return std::nullopt;
  const auto date = CalendarDate::parse(text.substr(0, 10));
  if (!date) return std::nullopt;
  const char sep = text[10];
  if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
  const auto h = two_digits(text, 11);
  const auto m = two_digits(text, 14);
  const auto s = two_digits(text, 17);
  if (!h || !m || !s || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (*h > 23 || *m > 59 || *s > 59) return std::nullopt;

  std::size_t at = 19;
  std::uint32_t nanos = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t count = 0;
    std::uint32_t scale = 100'000'000;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // The first digit is worth 100,000,000 ns, so ".25" gives 250,000,000. Digits past the ninth
      // are still consumed, so that the offset is found after them.
      if (count < 9) {
        nanos += static_cast<std::uint32_t>(text[at] - '0') * scale;
        scale /= 10;
      }
      ++count;
      ++at;
    }
    if (count == 0) return std::nullopt;
  }

  std::int64_t offset = 0;
  if (at >= text.size()) return std::nullopt;
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    const auto oh = two_digits(text, at + 1);
    const auto om = two_digits(text, at + 4);
    if (!oh || !om || at + 3 >= text.size() || text[at + 3] != ':' || *oh > 23 || *om > 59)
      return std::nullopt;
    offset = (static_cast<std::int64_t>(*oh) * 60 + *om) * 60;
    if (text[at] == '-') offset = -offset;
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;

  // Local time minus offset is UTC: 23:30 at -05:30 becomes 05:00 the next day. The range is
  // checked in from_unix after this shift, so a valid local date in year 0 can still be refused.
  const std::int64_t local = date->days_since_epoch() * kSecondsPerDay + *h * 3600 + *m * 60 + *s;
  return from_unix(local - offset, nanos);
}

std::int64_t UtcDateTime::unix_seconds() const {
  return date_.days_since_epoch() * kSecondsPerDay + seconds_;
}

// Adding the fraction to a rounded-down second keeps the floor: -1 s and 999 ms give -1000 + 999 =
// -1.
std::int64_t UtcDateTime::unix_millis() const { return unix_seconds() * 1000 + nanos_ / 1'000'000; }

std::string UtcDateTime::to_rfc3339_millis() const {
  std::string out = date_.to_string();
  out.push_back('T');
  put2(out, hour());
  out.push_back(':');
  put2(out, minute());
  out.push_back(':');
  put2(out, second());
  out.push_back('.');
  // Digits below a millisecond are cut, not rounded, so the text does not carry the full stored
  // value.
  const std::uint32_t millis = nanos_ / 1'000'000;
  out.push_back(static_cast<char>('0' + millis / 100));
  put2(out, millis % 100);
  out.push_back('Z');
  return out;
}

std::ostream& operator<<(std::ostream& out, const UtcDateTime& t) { return out << t.to_rfc3339_millis(); }

}  // namespace calendar
