/*
 * Checks UtcDateTime conversions with fixed instants and a table of accepted and refused texts.
 * Results are compared mostly as millisecond text, which shows date, time and fraction in one
 * value.
 */
#include "calendar/date_time.h"

#include <gtest/gtest.h>

namespace calendar {
namespace {

TEST(UtcDateTime, ConvertsMillisecondsBothWays) {
  const auto t = UtcDateTime::from_unix_millis(1'709'283'907'250).value();
  EXPECT_EQ(t.to_rfc3339_millis(), "2024-03-01T09:05:07.250Z");
  EXPECT_EQ(t.unix_millis(), 1'709'283'907'250);
  EXPECT_EQ(t.unix_seconds(), 1'709'283'907);

  // One millisecond before the epoch needs rounding down in both steps: second -1 with 999 ms,
  // then day -1 with second 86,399.
  const auto before = UtcDateTime::from_unix_millis(-1).value();
  EXPECT_EQ(before.to_rfc3339_millis(), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(before.unix_millis(), -1);
  EXPECT_LT(before, UtcDateTime{});

  // These counts lie far beyond the representable years, and the refusal comes from the date range
  // after the milliseconds are split off.
  EXPECT_FALSE(UtcDateTime::from_unix_millis(INT64_MAX));
  EXPECT_FALSE(UtcDateTime::from_unix_millis(INT64_MIN));
  EXPECT_FALSE(UtcDateTime::from_unix(0, 1'000'000'000));
  EXPECT_FALSE(UtcDateTime::from_parts(CalendarDate{}, 86'400, 0));
}

TEST(UtcDateTime, ParsesRfc3339WithOffsets) {
  struct Case {
    const char* text;
    const char* utc;  // nullptr: refused
  };
  // Offsets push the instant across a year end in both directions. The year 0 row is a valid local
  // time whose UTC instant falls before the first representable day.
  const Case cases[] = {
      {"2024-03-01T09:05:07.250Z", "2024-03-01T09:05:07.250Z"},
      {"2024-03-01t09:05:07z", "2024-03-01T09:05:07.000Z"},
      {"2024-03-01 09:05:07.1+01:00", "2024-03-01T08:05:07.100Z"},
      {"2024-12-31T23:30:00-05:30", "2025-01-01T05:00:00.000Z"},
      {"2025-01-01T00:30:00+01:00", "2024-12-31T23:30:00.000Z"},
      {"2024-03-01T09:05:07.1234567891234Z", "2024-03-01T09:05:07.123Z"},
      {"2024-03-01T09:05:07", nullptr},
      {"2024-03-01T09:05:07.Z", nullptr},
      {"2024-03-01T24:00:00Z", nullptr},
      {"2024-03-01T09:60:00Z", nullptr},
      {"2024-03-01T09:05:60Z", nullptr},
      {"2024-02-30T09:05:07Z", nullptr},
      {"2024-03-01T09:05:07+0100", nullptr},
      {"2024-03-01T09:05:07+01:00 ", nullptr},
      {"2024-03-01T09:05:07Zx", nullptr},
      {"2024-03-01T9:05:07Z", nullptr},
      {"0000-01-01T00:30:00+01:00", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto parsed = UtcDateTime::parse_rfc3339(c.text);
    if (c.utc == nullptr) {
      EXPECT_FALSE(parsed) << c.text;
    } else {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(parsed->to_rfc3339_millis(), c.utc) << c.text;
    }
  }
  // The millisecond text would hide the last six digits, so the field is read directly.
  EXPECT_EQ(UtcDateTime::parse_rfc3339("2024-03-01T09:05:07.123456789Z")->nanoseconds(), 123'456'789u);
}

}  // namespace
}  // namespace calendar
