// The OPTAM engagement: dated steps of the commitments on the average over-fee rate and
// the share billed at the regulated tariff, with their stored one-line text
// ("optam_engagement" in the profile document and in backups): one
// "YYYY-MM-DD:over_fee/opposable" word per step.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/date.h"
#include "modules/procedure_log/domain/values/error.h"
#include "result/result.h"

namespace procedure_log::domain::engagement {

inline constexpr std::uint16_t kMaxRate = 10000;

// Basis points, each 0 to 10000.
struct EngagementRates {
  std::uint16_t over_fee_rate = 0;   // the highest average over-fee rate allowed
  std::uint16_t opposable_rate = 0;  // the lowest share billed without over-fee

  friend bool operator==(const EngagementRates&, const EngagementRates&) = default;
};

using Step = std::pair<calendar::CalendarDate, EngagementRates>;

class OptamEngagement {
 public:
  static constexpr std::size_t kMaxSteps = 24;

  // No step.
  OptamEngagement() = default;
  // Steps in any order: `InvalidDate` for a year outside 1900 to 2100,
  // `InvalidEngagement` for a rate above 100 %, a repeated date or a 25th step; the first
  // failing step decides.
  [[nodiscard]] static result::Result<OptamEngagement, DomainError> create(const std::vector<Step>& steps);
  // None for anything but a valid stored text; a text without words is the empty one.
  static std::optional<OptamEngagement> decode(std::string_view text);

  const std::map<calendar::CalendarDate, EngagementRates>& steps() const { return steps_; }
  // Canonical: single spaces, steps by date; the empty engagement is the empty text.
  std::string encode() const;
  // The step in force: the latest starting on or before the date.
  std::optional<EngagementRates> rates_on(const calendar::CalendarDate& date) const;

  friend bool operator==(const OptamEngagement&, const OptamEngagement&) = default;

 private:
  std::map<calendar::CalendarDate, EngagementRates> steps_;
};

// One "YYYY-MM-DD:over_fee/opposable" word, both rates at most 10000.
std::optional<Step> parse_step(std::string_view word);
// A canonical decimal text of 0 to 65535.
std::optional<std::uint16_t> parse_rate(std::string_view text);

}  // namespace procedure_log::domain::engagement
