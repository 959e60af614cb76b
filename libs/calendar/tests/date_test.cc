/*
 * Checks CalendarDate against known dates, malformed text and each day of its range. Many expected
 * dates come from ymd, which itself goes through from_ymd, so fixed day counts, weekdays and texts
 * anchor the results independently.
 */
#include "calendar/date.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace calendar {
namespace {

// An invalid date makes value() throw, so a mistyped expectation fails the test instead of being
// compared.
CalendarDate ymd(std::int32_t y, std::uint32_t m, std::uint32_t d) {
  return CalendarDate::from_ymd(y, m, d).value();
}

TEST(CalendarDate, ParseAcceptsOnlyStrictValidDays) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Some refused rows have the right length, such as "-001-01-01", whose dashes are in place and
  // which fails only at the digits. Among century years, 2000 has a 29 February while 1900 and
  // 2100 do not. Full-width digits take several bytes each in UTF-8, so the length test refuses
  // them.
  const Case cases[] = {
      {"2025-03-01", true},
      {"2024-02-29", true},
      {"2000-02-29", true},
      {"1900-01-01", true},
      {"2100-12-31", true},
      {"0000-01-01", true},
      {"9999-12-31", true},
      {"2025-02-29", false},
      {"1900-02-29", false},
      {"2100-02-29", false},
      {"2025-04-31", false},
      {"2025-13-01", false},
      {"2025-00-10", false},
      {"2025-01-00", false},
      {"2025-1-01", false},
      {"25-01-01", false},
      {"+2025-01-01", false},
      {"-001-01-01", false},
      {"12025-01-01", false},
      {" 2025-01-01", false},
      {"2025-01-01 ", false},
      {"2025/01/01", false},
      {"2025-01-0a", false},
      {"2025-01-01T00:00", false},
      {"", false},
      {"２０２５-01-01", false},
  };
  for (const auto& c : cases) {
    const auto parsed = CalendarDate::parse(c.text);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
    if (parsed) {
      // Only the printed form is accepted, so printing must return the input exactly.
      EXPECT_EQ(parsed->to_string(), c.text);
    }
  }
}

TEST(CalendarDate, FromYmdChecksMonthLengthsAndRange) {
  EXPECT_EQ(days_in_month(2024, 2), 29u);
  EXPECT_EQ(days_in_month(2023, 2), 28u);
  EXPECT_EQ(days_in_month(2023, 0), 0u);
  EXPECT_FALSE(CalendarDate::from_ymd(-1, 12, 31));
  EXPECT_FALSE(CalendarDate::from_ymd(10000, 1, 1));
  EXPECT_FALSE(CalendarDate::from_ymd(2023, 6, 31));
  EXPECT_EQ(ymd(5, 7, 9).to_string(), "0005-07-09");
  EXPECT_EQ(CalendarDate{}, ymd(1970, 1, 1));
}

TEST(CalendarDate, OrdersChronologically) {
  // Year, month and day each decide one pair. In the first two the lower fields run the other way,
  // so comparing them too early would fail.
  EXPECT_LT(ymd(2024, 12, 31), ymd(2025, 1, 1));
  EXPECT_LT(ymd(2025, 1, 31), ymd(2025, 2, 1));
  EXPECT_LT(ymd(2025, 2, 1), ymd(2025, 2, 2));
  EXPECT_EQ(ymd(2025, 2, 2), *CalendarDate::parse("2025-02-02"));
}

TEST(CalendarDate, DayCountsMatchKnownDates) {
  EXPECT_EQ(ymd(1970, 1, 1).days_since_epoch(), 0);
  // The first day of a 400-year era counted from March: 5 × 146,097 - 719,468 = 11,017.
  EXPECT_EQ(ymd(2000, 3, 1).days_since_epoch(), 11'017);
  EXPECT_EQ(ymd(1969, 12, 31).days_since_epoch(), -1);
  EXPECT_EQ(ymd(1900, 1, 1).days_since_epoch(), -25'567);
  EXPECT_EQ(days_between(ymd(2025, 3, 1), ymd(2025, 3, 16)), 15);
  EXPECT_EQ(days_between(ymd(2025, 3, 16), ymd(2025, 3, 1)), -15);
  EXPECT_EQ(ymd(2024, 12, 31).day_of_year(), 366u);
  EXPECT_EQ(ymd(2025, 3, 1).day_of_year(), 60u);
}

// Every representable day converts to its day count and back, and consecutive counts
// are consecutive calendar days.
TEST(CalendarDate, DayCountRoundTripsOverTheWholeRange) {
  // This date advances by month lengths alone, without the day-count formulas, so an error in the
  // two conversions cannot cancel out unnoticed.
  CalendarDate expected = CalendarDate::min();
  for (std::int64_t n = CalendarDate::min().days_since_epoch(); n <= CalendarDate::max().days_since_epoch();
       ++n) {
    const auto date = CalendarDate::from_days_since_epoch(n);
    ASSERT_TRUE(date) << n;
    ASSERT_EQ(*date, expected) << n;
    ASSERT_EQ(date->days_since_epoch(), n);
    const std::uint32_t next_day = expected.day() + 1;
    if (next_day <= days_in_month(expected.year(), expected.month())) {
      expected = ymd(expected.year(), expected.month(), next_day);
    } else if (expected.month() < 12) {
      expected = ymd(expected.year(), expected.month() + 1, 1);
    } else if (expected.year() < CalendarDate::max_year) {
      // On 9999-12-31 no branch applies and the expected date stays put; the loop ends there, so
      // it is not compared again.
      expected = ymd(expected.year() + 1, 1, 1);
    }
  }
  EXPECT_FALSE(CalendarDate::from_days_since_epoch(CalendarDate::min().days_since_epoch() - 1));
  EXPECT_FALSE(CalendarDate::from_days_since_epoch(CalendarDate::max().days_since_epoch() + 1));
}

TEST(CalendarDate, ArithmeticStopsAtTheRepresentableEnds) {
  EXPECT_EQ(ymd(2024, 2, 28).next_day(), ymd(2024, 2, 29));
  EXPECT_EQ(ymd(2025, 12, 31).next_day(), ymd(2026, 1, 1));
  EXPECT_EQ(ymd(2025, 3, 1).previous_day(), ymd(2025, 2, 28));
  EXPECT_EQ(ymd(2025, 3, 1).add_days(-365), ymd(2024, 3, 1));
  EXPECT_FALSE(CalendarDate::max().next_day());
  EXPECT_FALSE(CalendarDate::min().previous_day());
  // The day count of 2025 is positive, so adding INT64_MAX to it would overflow; add_days refuses
  // by size first.
  EXPECT_FALSE(ymd(2025, 1, 1).add_days(INT64_MAX));
  EXPECT_FALSE(ymd(2025, 1, 1).add_days(INT64_MIN));
}

TEST(CalendarDate, AddMonthsClampsToTheMonthEnd) {
  EXPECT_EQ(ymd(2024, 1, 31).add_months(1), ymd(2024, 2, 29));
  EXPECT_EQ(ymd(2025, 1, 31).add_months(1), ymd(2025, 2, 28));
  EXPECT_EQ(ymd(2025, 3, 15).add_months(-11), ymd(2024, 4, 15));
  EXPECT_EQ(ymd(2025, 1, 10).add_months(-1), ymd(2024, 12, 10));
  EXPECT_EQ(ymd(2025, 12, 10).add_months(1), ymd(2026, 1, 10));
  // The month index is -1 here, so this covers rounding down below zero.
  EXPECT_EQ(ymd(0, 1, 1).add_months(-1), std::nullopt);
  EXPECT_EQ(ymd(9999, 12, 1).add_months(1), std::nullopt);
  EXPECT_EQ(ymd(2025, 1, 1).add_months(INT64_MIN), std::nullopt);
  EXPECT_EQ(ymd(2024, 2, 10).first_of_month(), ymd(2024, 2, 1));
  EXPECT_EQ(ymd(2024, 2, 10).last_of_month(), ymd(2024, 2, 29));
}

TEST(CalendarDate, Weekdays) {
  EXPECT_EQ(ymd(1970, 1, 1).weekday(), Weekday::thursday);
  EXPECT_EQ(ymd(2025, 3, 1).weekday(), Weekday::saturday);
  EXPECT_EQ(ymd(2024, 2, 29).weekday(), Weekday::thursday);
  EXPECT_EQ(ymd(1900, 1, 1).weekday(), Weekday::monday);
  // The day count is -719,528; plus 3, its remainder by 7 is -2, which becomes 5, Saturday.
  EXPECT_EQ(ymd(0, 1, 1).weekday(), Weekday::saturday);
}

}  // namespace
}  // namespace calendar
