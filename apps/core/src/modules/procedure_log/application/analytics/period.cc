/*
 * Turns timeframe presets and comparison choices into date ranges, and cuts a range into chart
 * buckets. A caller picks a granularity from the length of the range and passes it on to the
 * bucket functions, which must all receive the same one for their dates to line up. Nothing here
 * reads the clock. Dates that the calendar cannot represent come back as a fallback or as no
 * value.
 */
#include "modules/procedure_log/application/analytics/period.h"

namespace procedure_log::application::analytics::period {

namespace {

calendar::CalendarDate january_first(std::int32_t year, const calendar::CalendarDate& fallback) {
  return calendar::CalendarDate::from_ymd(year, 1, 1).value_or(fallback);
}

// The next bucket's first day; none past the last representable date.
std::optional<calendar::CalendarDate> step(const calendar::CalendarDate& date, Granularity granularity) {
  switch (granularity) {
    case Granularity::day: return date.add_days(1);
    case Granularity::week: return date.add_days(7);
    case Granularity::month: return date.add_months(1);
    case Granularity::quarter: return date.add_months(3);
  }
  return std::nullopt;
}

}  // namespace

DateRange resolve_preset(TimeframePreset preset, const calendar::CalendarDate& today) {
  const auto first = today.first_of_month();
  switch (preset) {
    case TimeframePreset::this_month:
      return {first, today.last_of_month()};
    case TimeframePreset::year_to_date:
      return {january_first(today.year(), first), today};
    // From 15 June 2024 the range starts on 1 July 2023, so it touches twelve calendar months, the
    // current one included.
    case TimeframePreset::last_12_months:
      // Only at the very first representable year is there no month to go back to.
      return {first.add_months(-11).value_or(calendar::CalendarDate::min()), today};
    case TimeframePreset::last_year: {
      const auto year = today.year() - 1;
      const auto start = calendar::CalendarDate::from_ymd(year, 1, 1);
      const auto end = calendar::CalendarDate::from_ymd(year, 12, 31);
      // Without a representable previous year, the range is the single day of 1 January this year.
      if (!start || !end) return {january_first(today.year(), first), january_first(today.year(), first)};
      return {*start, *end};
    }
  }
  return {today, today};
}

Granularity granularity_for(const calendar::CalendarDate& start, const calendar::CalendarDate& end) {
  // The difference is one less than the days covered: 1 to 14 March gives 13, still shown by day.
  // Below 731 leaves room for two whole years with a leap day.
  const auto d = calendar::days_between(start, end);
  if (d < 14) return Granularity::day;
  if (d < 92) return Granularity::week;
  if (d < 731) return Granularity::month;
  return Granularity::quarter;
}

std::optional<DateRange> comparison_range(const calendar::CalendarDate& start, const calendar::CalendarDate& end,
                                          Comparison comparison) {
  std::optional<calendar::CalendarDate> first;
  std::optional<calendar::CalendarDate> last;
  switch (comparison) {
    case Comparison::none:
      return std::nullopt;
    case Comparison::previous_year:
      first = start.add_months(-12);
      last = end.add_months(-12);
      break;
    case Comparison::previous_period:
      // Whole months move by months, since their lengths differ. February and March 2024 count 3 -
      // 2 + 1 = 2, so the comparison is 1 December to 31 January. A range of 10 to 16 March moves
      // by its 7 days, to 3 to 9 March.
      if (start.day() == 1 && end == end.last_of_month()) {
        const std::int64_t months = (std::int64_t{end.year()} - start.year()) * 12 + std::int64_t{end.month()} -
                                    std::int64_t{start.month()} + 1;
        first = start.add_months(-months);
      } else {
        first = start.add_days(-DateRange{start, end}.days());
      }
      last = start.previous_day();
      break;
  }
  if (!first || !last) return std::nullopt;
  return DateRange{*first, *last};
}

calendar::CalendarDate bucket_start(const calendar::CalendarDate& date, Granularity granularity) {
  switch (granularity) {
    case Granularity::day:
      return date;
    case Granularity::week:
      // The weekday counts from Monday as 0, so a Wednesday goes back 2 days.
      return date.add_days(-static_cast<std::int64_t>(date.weekday())).value_or(calendar::CalendarDate::min());
    case Granularity::month:
      return date.first_of_month();
    case Granularity::quarter:
      // Integer division finds the quarter: August gives (8 - 1) / 3 * 3 + 1 = 7, hence 1 July.
      return *calendar::CalendarDate::from_ymd(date.year(), (date.month() - 1) / 3 * 3 + 1, 1);
  }
  return date;
}

calendar::CalendarDate bucket_end(const calendar::CalendarDate& first, Granularity granularity) {
  const auto next = step(first, granularity);
  // No next bucket means that this one runs to the end of the calendar.
  if (!next) return calendar::CalendarDate::max();
  return next->previous_day().value_or(first);
}

std::vector<calendar::CalendarDate> buckets(const calendar::CalendarDate& start, const calendar::CalendarDate& end,
                                            Granularity granularity) {
  std::vector<calendar::CalendarDate> out;
  // Starting on a bucket's first day keeps later steps aligned. The dates come out ascending,
  // which the binary search in report::aggregate relies on.
  std::optional<calendar::CalendarDate> date = bucket_start(start, granularity);
  while (date && *date <= end) {
    out.push_back(*date);
    date = step(*date, granularity);
  }
  return out;
}

}  // namespace procedure_log::application::analytics::period
