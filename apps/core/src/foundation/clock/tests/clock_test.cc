/*
 * Checks the system clock's local date in several time zones, and the fake clock against steps
 * worked out by hand. The zone is process-wide state, so tests that depend on it change TZ through
 * a scope object, which puts the old zone back before the next case sets its own.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

#include "foundation/clock/clock.h"
#include "foundation/clock/fake_clock.h"

namespace foundation::clock {
namespace {

using calendar::CalendarDate;
using calendar::UtcDateTime;

UtcDateTime at(const char* rfc3339) { return UtcDateTime::parse_rfc3339(rfc3339).value(); }
CalendarDate day(const char* text) { return CalendarDate::parse(text).value(); }

// Sets TZ for the scope of a test and restores the previous zone after it.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    // The old value is copied because getenv's pointer may go stale once setenv changes the
    // variable. An unset TZ leaves previous_ empty and is unset again at the end.
    if (const char* old = getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    // The C library keeps the zone it has already parsed; tzset makes it read the new TZ.
    tzset();
  }
  ~ZoneScope() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

TEST(SystemClock, TodayFollowsTheLocalZoneAroundMidnight) {
  struct Case {
    const char* zone;
    const char* instant;
    const char* local_day;
  };
  // The first six cases sit in pairs around local midnight: in a Paris winter 23:30Z is 00:30 of
  // the next day, while 22:59:59Z is 23:59:59 of the same day. POSIX zone strings reverse the
  // sign, so <+14>-14 is fourteen hours ahead of UTC and 10:00Z is already midnight of 1 January.
  const Case cases[] = {
      {"Europe/Paris", "2024-12-31T23:30:00Z", "2025-01-01"},  // winter, UTC+1
      {"Europe/Paris", "2024-12-31T22:59:59Z", "2024-12-31"},
      {"Europe/Paris", "2025-06-30T22:00:00Z", "2025-07-01"},  // summer, UTC+2
      {"Europe/Paris", "2025-06-30T21:59:59.999Z", "2025-06-30"},
      {"America/New_York", "2025-01-01T04:59:59Z", "2024-12-31"},
      {"America/New_York", "2025-01-01T05:00:00Z", "2025-01-01"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-12-31T23:30:00Z", "2025-01-01"},  // without the zone database
      {"UTC0", "2024-12-31T23:30:00Z", "2024-12-31"},
      {"<+14>-14", "2024-12-31T10:00:00Z", "2025-01-01"},
  };
  for (const auto& c : cases) {
    ZoneScope zone(c.zone);
    EXPECT_EQ(SystemClock::local_date(at(c.instant)), day(c.local_day)) << c.zone << " " << c.instant;
  }
}

TEST(SystemClock, NowIsTheCurrentUtcInstant) {
  // time() reads the coarse clock, which can still show the previous second
  // after the precise clock has passed it; compare against the precise clock.
  const auto seconds = [] {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
  };
  const SystemClock clock;
  const auto before = seconds();
  const auto now = clock.now();
  const auto after = seconds();
  // Readings on both sides enclose the clock's own, so the test holds even when a second ends
  // between the calls.
  EXPECT_GE(now.unix_seconds(), before);
  EXPECT_LE(now.unix_seconds(), after);
  ZoneScope zone("UTC0");
  EXPECT_EQ(clock.today(), clock.now().date());
}

TEST(FakeClock, MovesOnlyWhenTold) {
  FakeClock clock(at("2024-12-31T23:30:00Z"), 3600);
  EXPECT_EQ(clock.now(), at("2024-12-31T23:30:00Z"));
  EXPECT_EQ(clock.today(), day("2025-01-01"));

  clock.set_utc_offset(-3600);
  EXPECT_EQ(clock.today(), day("2024-12-31"));

  // 1,800.250 s after 23:30:00 lands just past midnight; the 500 ms step back then has to borrow a
  // second and returns to the old year.
  clock.advance_millis(1'800'250);
  EXPECT_EQ(clock.now(), at("2025-01-01T00:00:00.250Z"));
  clock.advance_millis(-500);
  EXPECT_EQ(clock.now(), at("2024-12-31T23:59:59.750Z"));

  clock.set(at("2025-03-01T12:00:00Z"));
  const Clock& as_interface = clock;
  EXPECT_EQ(as_interface.now(), at("2025-03-01T12:00:00Z"));
}

}  // namespace
}  // namespace foundation::clock
