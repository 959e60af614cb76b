/*
 * Builds, reads, writes and queries rate commitments held in a map ordered by date. Stored text is
 * split into words, each word goes through parse_step, and the resulting steps go through create,
 * so text meets the same checks as steps passed in directly. Encoding walks the map, which puts
 * the steps in date order whatever order they arrived in.
 */
#include "modules/procedure_log/domain/fees/engagement.h"

#include <iterator>

#include "modules/procedure_log/domain/fees/words.h"

namespace procedure_log::domain::engagement {

result::Result<OptamEngagement, DomainError> OptamEngagement::create(const std::vector<Step>& steps) {
  OptamEngagement engagement;
  for (const auto& [date, rates] : steps) {
    // The date is checked before the rates, so a step wrong in both reports the date error.
    RESULT_TRY_VOID(values::require_supported_date(date));
    // A rate above 100 % would be written in a text that no longer reads back.
    if (rates.over_fee_rate > kMaxRate || rates.opposable_rate > kMaxRate) {
      return result::unexpected(DomainError::InvalidEngagement);
    }
    RESULT_TRY_VOID(
        fees::add_dated(engagement.steps_, date, rates, kMaxSteps, DomainError::InvalidEngagement));
  }
  return engagement;
}

std::optional<OptamEngagement> OptamEngagement::decode(std::string_view text) {
  const auto words = fees::split_words(text);
  // Counted before parsing, so an overlong text is refused without reading its steps.
  if (words.size() > kMaxSteps) return std::nullopt;
  std::vector<Step> steps;
  for (const auto& word : words) {
    auto step = parse_step(word);
    if (!step) return std::nullopt;
    steps.push_back(*step);
  }
  // parse_step has already bounded the rates, but it looks at one word at a time; a repeated date
  // shows up only here.
  auto engagement = create(steps);
  if (!engagement) return std::nullopt;
  return std::move(engagement).value();
}

std::string OptamEngagement::encode() const {
  std::string text;
  for (const auto& [date, rates] : steps_) {
    if (!text.empty()) text += ' ';
    text += date.to_string();
    text += ':';
    text += std::to_string(rates.over_fee_rate);
    text += '/';
    text += std::to_string(rates.opposable_rate);
  }
  return text;
}

std::optional<EngagementRates> OptamEngagement::rates_on(const calendar::CalendarDate& date) const {
  // upper_bound finds the first step strictly after the date, so the one before it is in force,
  // including on its own start day. With steps on 2024-01-01 and 2025-01-01, 2024-06-30 gets the
  // first, 2025-01-01 the second and 2023-12-31 none.
  auto after = steps_.upper_bound(date);
  if (after == steps_.begin()) return std::nullopt;
  return std::prev(after)->second;
}

std::optional<Step> parse_step(std::string_view word) {
  const auto dated = fees::split_dated(word);
  if (!dated) return std::nullopt;
  const auto rates = dated->second;
  const auto slash = rates.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto over_fee = parse_rate(rates.substr(0, slash));
  // Takes everything after the first slash, so a second slash ends up in this text and makes it
  // fail as a number.
  const auto opposable = parse_rate(rates.substr(slash + 1));
  // parse_rate accepts up to 65535, so the limit of 10000 has to be applied here.
  if (!over_fee || !opposable || *over_fee > kMaxRate || *opposable > kMaxRate) return std::nullopt;
  return Step(dated->first, EngagementRates{*over_fee, *opposable});
}

std::optional<std::uint16_t> parse_rate(std::string_view text) { return fees::parse_canonical_u16(text); }

}  // namespace procedure_log::domain::engagement
