// The yearly tracking of the over-fee and opposable rates over three windows (the last
// 12 months, the year to date, the previous year) against the OPTAM engagement.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "calendar/date.h"
#include "modules/procedure_log/domain/compliance/respect.h"
#include "modules/procedure_log/domain/fees/engagement.h"
#include "modules/procedure_log/domain/fees/profile.h"

namespace procedure_log::application::compliance {

enum class TrackedStatus : std::uint8_t { to_complete, unpriced, counted };

// One selected entry as the tracking sees it; base and over-fee count only when counted.
struct TrackedEntry {
  TrackedStatus status = TrackedStatus::to_complete;
  std::int64_t base = 0;
  std::int64_t over_fee = 0;
  calendar::CalendarDate date;
  friend bool operator==(const TrackedEntry&, const TrackedEntry&) = default;
};

enum class TrackingWindowKind : std::uint8_t { rolling_12_months, year_to_date, previous_year };
enum class TrackingMode : std::uint8_t { not_applicable, observed_only, engaged };

struct TrackingWindow {
  TrackingWindowKind kind = TrackingWindowKind::rolling_12_months;
  calendar::CalendarDate start;
  calendar::CalendarDate end;
  domain::compliance::Totals totals;  // clamped to the 64-bit range
  std::uint32_t counted = 0;
  std::uint32_t over_fee_entries = 0;
  std::uint32_t above_reference = 0;
  std::uint32_t to_complete = 0;
  std::uint32_t unpriced = 0;
  bool engaged = false;
  domain::engagement::EngagementRates rates;  // in force at the end; meaningful when engaged
  std::optional<domain::compliance::RespectPosition> position;
  friend bool operator==(const TrackingWindow&, const TrackingWindow&) = default;
};

struct TrackingReport {
  std::int64_t reference_rate = 15000;
  TrackingMode mode = TrackingMode::not_applicable;
  std::vector<TrackingWindow> windows;  // none, or the three in order

  static TrackingReport not_applicable() { return {}; }
  friend bool operator==(const TrackingReport&, const TrackingReport&) = default;
};

namespace tracking {

// The first day of the earliest window and the last of the latest: 1 January of the
// previous year to today.
std::pair<calendar::CalendarDate, calendar::CalendarDate> span(const calendar::CalendarDate& today);

TrackingReport report(domain::profile::PracticeOption option, const domain::engagement::OptamEngagement& engagement,
                      std::span<const TrackedEntry> entries, const calendar::CalendarDate& today);

}  // namespace tracking

}  // namespace procedure_log::application::compliance
