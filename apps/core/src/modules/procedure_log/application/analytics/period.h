// Periods of the analytics and of the journal filter: the closed date range and the
// timeframe presets offered to the user, resolved against a today given by the caller.
#pragma once

#include <cstdint>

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

namespace period {

// This month: the whole month of today. Year to date: 1 January to today. Last 12 months:
// the first of the month eleven months back to today. Last year: the previous year.
DateRange resolve_preset(TimeframePreset preset, const calendar::CalendarDate& today);

}  // namespace period

}  // namespace procedure_log::application::analytics
