/*
 * Sorts already classified entries into three date windows and measures each window against the
 * engagement. The report resolves the windows from today's date, then one pass over the entries
 * per window counts statuses and adds up amounts. Sums stay in 128 bits until the pass ends and
 * are then clamped to 64 bits, and the respect position is worked out from those clamped totals.
 * Nothing here reads a repository or a clock.
 */
#include "modules/procedure_log/application/compliance/tracking.h"

#include <algorithm>
#include <limits>

#include "modules/procedure_log/application/analytics/period.h"

namespace procedure_log::application::compliance::tracking {

namespace {

// The marker keeps pedantic builds from warning about a type outside standard C++.
__extension__ typedef __int128 Int128;

using analytics::TimeframePreset;

// Clamps before narrowing, so a sum beyond the 64-bit range becomes its nearest limit and does not
// wrap to another sign.
std::int64_t clamped(Int128 value) {
  return static_cast<std::int64_t>(std::clamp<Int128>(value, std::numeric_limits<std::int64_t>::min(),
                                                      std::numeric_limits<std::int64_t>::max()));
}

// Window sums in 128 bits: ten thousand large quotes must not wrap.
struct Sums {
  Int128 base = 0;
  Int128 over_fee = 0;
  Int128 opposable = 0;
};

TrackingWindow window_of(TrackingWindowKind kind, const analytics::DateRange& range,
                         domain::profile::PracticeOption option, const domain::engagement::OptamEngagement& engagement,
                         std::span<const TrackedEntry> entries) {
  TrackingWindow out;
  out.kind = kind;
  out.start = range.start;
  out.end = range.end;
  Sums sums;
  for (const TrackedEntry& entry : entries) {
    // Entries outside the window are left out of every counter, including those to complete and
    // unpriced.
    if (!range.contains(entry.date)) continue;
    switch (entry.status) {
      case TrackedStatus::to_complete: ++out.to_complete; break;
      case TrackedStatus::unpriced: ++out.unpriced; break;
      case TrackedStatus::counted:
        ++out.counted;
        sums.base += entry.base;
        sums.over_fee += entry.over_fee;
        // A recorded over-fee of zero makes the whole base opposable; any other amount contributes
        // nothing to that part.
        if (entry.over_fee == 0) {
          sums.opposable += entry.base;
        } else {
          ++out.over_fee_entries;
        }
        // Compares over-fee / base with 150 % by cross-multiplying, which avoids division and
        // rounding. For a base of 26000 the threshold is reached at 39000. The products need 128
        // bits, since amounts near the 64-bit limit would overflow.
        if (static_cast<Int128>(entry.over_fee) * 10000 >= static_cast<Int128>(entry.base) * 15000) ++out.above_reference;
        break;
    }
  }
  out.totals = {clamped(sums.base), clamped(sums.over_fee), clamped(sums.opposable)};
  // The rates of the window's last day apply to the whole window, even if a step changed them
  // midway.
  const auto rates = engagement.rates_on(out.end);
  out.rates = rates.value_or(domain::engagement::EngagementRates{});
  out.engaged = option != domain::profile::PracticeOption::none && rates.has_value();
  // A base of zero has no rate to compare, so the position stays empty even under an engagement.
  if (out.engaged && out.totals.base > 0)
    out.position = domain::compliance::respect::position(out.rates, out.totals,
                                                         domain::compliance::ConventionTerms::on(out.end));
  return out;
}

}  // namespace

std::pair<calendar::CalendarDate, calendar::CalendarDate> span(const calendar::CalendarDate& today) {
  const auto rolling = analytics::period::resolve_preset(TimeframePreset::last_12_months, today);
  const auto year = analytics::period::resolve_preset(TimeframePreset::year_to_date, today);
  const auto previous = analytics::period::resolve_preset(TimeframePreset::last_year, today);
  return {std::min({rolling.start, year.start, previous.start}), std::max({rolling.end, year.end, previous.end})};
}

TrackingReport report(domain::profile::PracticeOption option, const domain::engagement::OptamEngagement& engagement,
                      std::span<const TrackedEntry> entries, const calendar::CalendarDate& today) {
  TrackingReport out;
  // The mode asks whether any step exists at all, whereas a window is engaged only if rates are in
  // force on its last day. An engaged report can therefore hold windows that are not.
  out.mode = option != domain::profile::PracticeOption::none && !engagement.steps().empty()
                 ? TrackingMode::engaged
                 : TrackingMode::observed_only;
  // Readers pick windows by index, so keep the order: rolling, year to date, previous year.
  out.windows.push_back(window_of(TrackingWindowKind::rolling_12_months,
                                  analytics::period::resolve_preset(TimeframePreset::last_12_months, today), option,
                                  engagement, entries));
  out.windows.push_back(window_of(TrackingWindowKind::year_to_date,
                                  analytics::period::resolve_preset(TimeframePreset::year_to_date, today), option,
                                  engagement, entries));
  out.windows.push_back(window_of(TrackingWindowKind::previous_year,
                                  analytics::period::resolve_preset(TimeframePreset::last_year, today), option,
                                  engagement, entries));
  return out;
}

}  // namespace procedure_log::application::compliance::tracking
