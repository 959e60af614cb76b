#include "modules/procedure_log/application/analytics/period.h"

#include <gtest/gtest.h>

namespace procedure_log::application::analytics {
namespace {

calendar::CalendarDate date(std::int32_t y, std::uint32_t m, std::uint32_t d) {
  return *calendar::CalendarDate::from_ymd(y, m, d);
}

TEST(Period, PresetsResolveAgainstToday) {
  struct Case {
    TimeframePreset preset;
    calendar::CalendarDate today;
    DateRange expected;
  };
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

TEST(Period, DaysCountBothEnds) {
  EXPECT_EQ((DateRange{date(2024, 3, 1), date(2024, 3, 1)}.days()), 1);
  EXPECT_EQ((DateRange{date(2024, 1, 1), date(2024, 12, 31)}.days()), 366);
}

}  // namespace
}  // namespace procedure_log::application::analytics
