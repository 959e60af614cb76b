// Periods of the analytics and of the journal filter: the closed date range, the
// timeframe presets offered to the user (resolved against a today given by the caller),
// the chart granularity of a range, the comparison periods and the chart buckets (weeks
// start on Monday).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "calendar/date.h"

namespace procedure_log::application::analytics {

// Both ends included; a valid range does not end before it starts.
struct DateRange {
  calendar::CalendarDate start;
  calendar::CalendarDate end;

  // The days covered, both ends included.
  std::int64_t days() const { return calendar::days_between(start, end) + 1; }
  bool contains(const calendar::CalendarDate& date) const { return start <= date && date <= end; }

  friend bool operator==(const DateRange&, const DateRange&) = default;
};

enum class TimeframePreset : std::uint8_t { this_month, year_to_date, last_12_months, last_year };
enum class Granularity : std::uint8_t { day, week, month, quarter };
enum class Comparison : std::uint8_t { none, previous_period, previous_year };

namespace period {

// This month: the whole month of today. Year to date: 1 January to today. Last 12 months:
// the first of the month eleven months back to today. Last year: the previous year.
DateRange resolve_preset(TimeframePreset preset, const calendar::CalendarDate& today);

// Days up to 14 days covered, weeks up to 92, months up to 731, quarters beyond.
Granularity granularity_for(const calendar::CalendarDate& start, const calendar::CalendarDate& end);

// The previous year moves both ends back 12 months. The previous period of whole months
// is the same number of months just before; of any other range, the same number of days
// just before. None for `none` (and for a range at the very start of the calendar).
std::optional<DateRange> comparison_range(const calendar::CalendarDate& start, const calendar::CalendarDate& end,
                                          Comparison comparison);

// The first day of the bucket holding `date`: the day, its week's Monday, the first of its
// month or of its quarter.
calendar::CalendarDate bucket_start(const calendar::CalendarDate& date, Granularity granularity);
// The last day of the bucket that begins on `first`.
calendar::CalendarDate bucket_end(const calendar::CalendarDate& first, Granularity granularity);
// The first days of the buckets covering the range, in date order: the first may begin
// before `start`, the last may end after `end`.
std::vector<calendar::CalendarDate> buckets(const calendar::CalendarDate& start, const calendar::CalendarDate& end,
                                            Granularity granularity);

}  // namespace period

}  // namespace procedure_log::application::analytics
