/*
 * Applies a rate in basis points to amounts in cents, and finds the rate in force on a day or the
 * range of rates over a period. A schedule is a base rate plus a map of changes keyed by date,
 * where each change holds until the next one. Stored text passes through decode and parse_change
 * into create, and span builds on rate_on.
 */
#include "modules/procedure_log/domain/fees/redevance.h"

#include <algorithm>
#include <limits>

#include "modules/procedure_log/domain/fees/words.h"

namespace procedure_log::domain::redevance {

std::optional<Redevance> Redevance::from_basis_points(std::uint16_t basis_points) {
  if (basis_points > kMax) return std::nullopt;
  return Redevance(basis_points);
}

std::optional<Redevance> Redevance::parse(std::string_view text) {
  const auto value = fees::parse_canonical_u16(text);
  if (!value) return std::nullopt;
  return from_basis_points(*value);
}

std::int64_t Redevance::of(std::int64_t amount_cents) const {
  __extension__ typedef __int128 Wide;
  // The product can exceed 64 bits, hence the wide type. Adding 5000, half the divisor, turns the
  // floor division into rounding half up: 150 cents at 100 basis points gives 15000 + 5000 =
  // 20000, so 2 cents.
  const Wide product = Wide{amount_cents} * basis_points_ + 5000;
  // Floor division: rounds towards minus infinity for negative amounts too.
  Wide quotient = product / 10000;
  // C++ division truncates towards zero, so a negative remainder means the quotient is one too
  // high. For -260 cents at 100 basis points, -21000 / 10000 gives -2 with remainder -1000,
  // corrected to -3.
  if (product % 10000 < 0) --quotient;
  if (quotient > std::numeric_limits<std::int64_t>::max() ||
      quotient < std::numeric_limits<std::int64_t>::min()) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(quotient);
}

RateSpan RateSpan::including(Redevance rate) const { return {std::min(low, rate), std::max(high, rate)}; }

result::Result<RedevanceSchedule, DomainError> RedevanceSchedule::create(Redevance base,
                                                                         const std::vector<Change>& changes) {
  RedevanceSchedule schedule;
  schedule.base_ = base;
  for (const auto& [date, rate] : changes) {
    RESULT_TRY_VOID(
        fees::add_dated(schedule.changes_, date, rate, kMaxChanges, DomainError::InvalidRedevance));
  }
  return schedule;
}

std::optional<RedevanceSchedule> RedevanceSchedule::decode(std::string_view text) {
  const auto words = fees::split_words(text);
  // The base is mandatory, so a text without words is refused, while a base alone is a valid
  // schedule without changes.
  if (words.empty()) return std::nullopt;
  const auto base = Redevance::parse(words.front());
  if (!base) return std::nullopt;
  std::vector<Change> changes;
  // More words than changes allowed cannot decode: stop before reading them all.
  if (words.size() - 1 > kMaxChanges) return std::nullopt;
  for (std::size_t i = 1; i < words.size(); ++i) {
    auto change = parse_change(words[i]);
    if (!change) return std::nullopt;
    changes.push_back(*change);
  }
  auto schedule = create(*base, changes);
  if (!schedule) return std::nullopt;
  return std::move(schedule).value();
}

std::string RedevanceSchedule::encode() const {
  // The base is written even when it is 0, so a default schedule becomes "0", which decode can
  // read back.
  std::string text = std::to_string(base_.basis_points());
  for (const auto& [date, rate] : changes_) {
    text += ' ';
    text += date.to_string();
    text += ':';
    text += std::to_string(rate.basis_points());
  }
  return text;
}

Redevance RedevanceSchedule::rate_on(const calendar::CalendarDate& date) const {
  // A change applies from its own date, since upper_bound skips past an equal key. Dates before
  // the first change fall back to the base.
  auto after = changes_.upper_bound(date);
  if (after == changes_.begin()) return base_;
  return std::prev(after)->second;
}

RateSpan RedevanceSchedule::span(const calendar::CalendarDate& first,
                                 const calendar::CalendarDate& last) const {
  // This already accounts for every change up to and including the first day, so the loop starts
  // at the day after.
  const auto rate = rate_on(first);
  RateSpan result{rate, rate};
  const auto next = first.next_day();
  if (!next || *next > last || changes_.empty()) return result;
  // With base 500, 800 from 1 March and 300 from 1 June, the span from 15 February to 31 March is
  // 500 to 800; the June change starts too late to count.
  for (auto it = changes_.lower_bound(*next); it != changes_.end() && it->first <= last; ++it) {
    result = result.including(it->second);
  }
  return result;
}

std::optional<Change> parse_change(std::string_view word) {
  const auto dated = fees::split_dated(word);
  if (!dated) return std::nullopt;
  // The parse also enforces the 10000 limit, which is why create checks no rate itself.
  const auto rate = Redevance::parse(dated->second);
  if (!rate) return std::nullopt;
  return Change(dated->first, *rate);
}

}  // namespace procedure_log::domain::redevance
