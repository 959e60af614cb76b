/*
 * Checks the calendar arithmetic behind a report's period with fixed dates, so no result depends
 * on the day the tests run. The path goes from a preset and a given today to a date range, then to
 * the bucket size for that range, the range it is compared with, and the buckets that cover it.
 * Ranges include both end dates throughout. The cases sit at the edges where such arithmetic tends
 * to slip: leap days, year ends, Sundays and the last length before a coarser granularity.
 */
#include "modules/procedure_log/application/analytics/period.h"

#include <gtest/gtest.h>

namespace procedure_log::application::analytics {
namespace {

// The result of from_ymd is dereferenced unchecked, so pass real calendar dates here.
calendar::CalendarDate date(std::int32_t y, std::uint32_t m, std::uint32_t d) {
  return *calendar::CalendarDate::from_ymd(y, m, d);
}

TEST(Period, PresetsResolveAgainstToday) {
  struct Case {
    TimeframePreset preset;
    calendar::CalendarDate today;
    DateRange expected;
  };
  // The last twelve months count the current month as the twelfth: from 15 February 2024 they
  // start on 1 March 2023, not 15 February 2023. This month runs to its last day, even past today,
  // while year to date stops at today.
  const Case cases[] = {
      {TimeframePreset::this_month, date(2024, 2, 15), {date(2024, 2, 1), date(2024, 2, 29)}},
      {TimeframePreset::year_to_date, date(2024, 2, 15), {date(2024, 1, 1), date(2024, 2, 15)}},
      {TimeframePreset::last_12_months, date(2024, 2, 15), {date(2023, 3, 1), date(2024, 2, 15)}},
      {TimeframePreset::last_year, date(2024, 2, 15), {date(2023, 1, 1), date(2023, 12, 31)}},
      {TimeframePreset::last_12_months, date(2024, 12, 31), {date(2024, 1, 1), date(2024, 12, 31)}},
      {TimeframePreset::this_month, date(2023, 12, 1), {date(2023, 12, 1), date(2023, 12, 31)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(period::resolve_preset(c.preset, c.today), c.expected) << c.today << " " << int(c.preset);
  }
}

TEST(Period, GranularityFollowsTheLengthOfTheRange) {
  struct Case {
    calendar::CalendarDate end;
    Granularity expected;
  };
  const auto start = date(2022, 1, 1);
  // Pairs on either side of each limit, counted with both ends: 14 days is still day and 15 is
  // week, 92 is week and 93 is month, 731 is month and 732 is quarter.
  const Case cases[] = {
      {date(2022, 1, 1), Granularity::day},      {date(2022, 1, 14), Granularity::day},
      {date(2022, 1, 15), Granularity::week},    {date(2022, 4, 2), Granularity::week},
      {date(2022, 4, 3), Granularity::month},    {date(2023, 12, 31), Granularity::month},
      {date(2024, 1, 1), Granularity::month},    {date(2024, 1, 2), Granularity::quarter},
  };
  for (const auto& c : cases) EXPECT_EQ(period::granularity_for(start, c.end), c.expected) << c.end;
}

TEST(Period, ComparisonRanges) {
  struct Case {
    DateRange range;
    Comparison comparison;
    std::optional<DateRange> expected;
  };
  // A range of whole months moves back by as many months, so March to May gives December to
  // February whatever their lengths. Other ranges move by days: 10 to 19 March 2023 is 10 days,
  // hence 28 February to 9 March. A year back from 29 February falls on the 28th.
  const Case cases[] = {
      {{date(2024, 3, 1), date(2024, 5, 31)}, Comparison::previous_period, DateRange{date(2023, 12, 1), date(2024, 2, 29)}},
      {{date(2023, 3, 1), date(2023, 5, 31)}, Comparison::previous_period, DateRange{date(2022, 12, 1), date(2023, 2, 28)}},
      {{date(2024, 2, 1), date(2024, 2, 29)}, Comparison::previous_period, DateRange{date(2024, 1, 1), date(2024, 1, 31)}},
      {{date(2023, 3, 10), date(2023, 3, 19)}, Comparison::previous_period, DateRange{date(2023, 2, 28), date(2023, 3, 9)}},
      {{date(2024, 2, 29), date(2024, 3, 31)}, Comparison::previous_year, DateRange{date(2023, 2, 28), date(2023, 3, 31)}},
      {{date(2024, 2, 1), date(2024, 2, 29)}, Comparison::none, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(period::comparison_range(c.range.start, c.range.end, c.comparison), c.expected) << c.range.start;
  }
}

TEST(Period, BucketsCoverTheRange) {
  using V = std::vector<calendar::CalendarDate>;
  // Buckets carry their full start, which may precede the range: Wednesday 3 January belongs to
  // the week of Monday the 1st. The parentheses around V keep the macro from splitting at the
  // commas within the braces.
  EXPECT_EQ(period::buckets(date(2024, 1, 3), date(2024, 1, 14), Granularity::week), (V{date(2024, 1, 1), date(2024, 1, 8)}));
  EXPECT_EQ(period::buckets(date(2024, 2, 15), date(2024, 8, 20), Granularity::quarter),
            (V{date(2024, 1, 1), date(2024, 4, 1), date(2024, 7, 1)}));
  EXPECT_EQ(period::buckets(date(2024, 1, 31), date(2024, 3, 1), Granularity::month),
            (V{date(2024, 1, 1), date(2024, 2, 1), date(2024, 3, 1)}));
  EXPECT_EQ(period::buckets(date(2024, 5, 5), date(2024, 5, 5), Granularity::day), (V{date(2024, 5, 5)}));
  EXPECT_EQ(period::bucket_end(date(2024, 1, 1), Granularity::week), date(2024, 1, 7));
  EXPECT_EQ(period::bucket_end(date(2024, 2, 1), Granularity::month), date(2024, 2, 29));
  EXPECT_EQ(period::bucket_end(date(2024, 10, 1), Granularity::quarter), date(2024, 12, 31));
  EXPECT_EQ(period::bucket_start(date(2024, 11, 30), Granularity::quarter), date(2024, 10, 1));
  // 3 March 2024 is a Sunday, the last day of its week, so the start lies six days back, across
  // the leap day.
  EXPECT_EQ(period::bucket_start(date(2024, 3, 3), Granularity::week), date(2024, 2, 26));
}

TEST(Period, DaysCountBothEnds) {
  EXPECT_EQ((DateRange{date(2024, 3, 1), date(2024, 3, 1)}.days()), 1);
  EXPECT_EQ((DateRange{date(2024, 1, 1), date(2024, 12, 31)}.days()), 366);
}

}  // namespace
}  // namespace procedure_log::application::analytics
