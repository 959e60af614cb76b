#include "modules/procedure_log/application/analytics/period.h"

namespace procedure_log::application::analytics::period {

namespace {

calendar::CalendarDate january_first(std::int32_t year, const calendar::CalendarDate& fallback) {
  return calendar::CalendarDate::from_ymd(year, 1, 1).value_or(fallback);
}

}  // namespace

DateRange resolve_preset(TimeframePreset preset, const calendar::CalendarDate& today) {
  const auto first = today.first_of_month();
  switch (preset) {
    case TimeframePreset::this_month:
      return {first, today.last_of_month()};
    case TimeframePreset::year_to_date:
      return {january_first(today.year(), first), today};
    case TimeframePreset::last_12_months:
      // Only at the very first representable year is there no month to go back to.
      return {first.add_months(-11).value_or(calendar::CalendarDate::min()), today};
    case TimeframePreset::last_year: {
      const auto year = today.year() - 1;
      const auto start = calendar::CalendarDate::from_ymd(year, 1, 1);
      const auto end = calendar::CalendarDate::from_ymd(year, 12, 31);
      if (!start || !end) return {january_first(today.year(), first), january_first(today.year(), first)};
      return {*start, *end};
    }
  }
  return {today, today};
}

}  // namespace procedure_log::application::analytics::period
