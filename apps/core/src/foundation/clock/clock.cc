#include "foundation/clock/clock.h"

#include <time.h>

namespace foundation::clock {

calendar::UtcDateTime SystemClock::now() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (auto t = calendar::UtcDateTime::from_unix(ts.tv_sec, static_cast<std::uint32_t>(ts.tv_nsec))) return *t;
  // A system time beyond year 9999 (or before year 0) is pinned to the nearest end.
  const auto end = ts.tv_sec < 0 ? calendar::CalendarDate::min() : calendar::CalendarDate::max();
  return calendar::UtcDateTime::midnight(end);
}

calendar::CalendarDate SystemClock::today() const { return local_date(now()); }

calendar::CalendarDate SystemClock::local_date(const calendar::UtcDateTime& instant) {
  const time_t seconds = static_cast<time_t>(instant.unix_seconds());
  tm local{};
  // localtime_r does not read TZ again by itself; tzset keeps a changed zone in effect.
  tzset();
  if (localtime_r(&seconds, &local) != nullptr) {
    if (auto date = calendar::CalendarDate::from_ymd(local.tm_year + 1900,
                                                     static_cast<std::uint32_t>(local.tm_mon + 1),
                                                     static_cast<std::uint32_t>(local.tm_mday))) {
      return *date;
    }
  }
  return instant.date();
}

}  // namespace foundation::clock
