// The clinic fee ("redevance"): a rate in basis points applied to fee amounts, kept as a
// base rate and dated changes, with its stored one-line text ("redevance" in the profile
// document and in backups): the base, then one "YYYY-MM-DD:rate" word per change.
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

namespace procedure_log::domain::redevance {

// 0 to 10000 basis points (0 % to 100 %).
class Redevance {
 public:
  static constexpr std::uint16_t kMax = 10000;

  constexpr Redevance() = default;
  static std::optional<Redevance> from_basis_points(std::uint16_t basis_points);
  // Exactly the canonical decimal texts of 0 to 10000.
  static std::optional<Redevance> parse(std::string_view text);

  std::uint16_t basis_points() const { return basis_points_; }
  // The fee on an amount, rounded half up (towards minus infinity after adding half);
  // the largest value when the result does not fit.
  std::int64_t of(std::int64_t amount_cents) const;

  auto operator<=>(const Redevance&) const = default;

 private:
  explicit constexpr Redevance(std::uint16_t basis_points) : basis_points_(basis_points) {}
  std::uint16_t basis_points_ = 0;
};

// The lowest and highest rates in force over a period.
struct RateSpan {
  Redevance low;
  Redevance high;

  RateSpan including(Redevance rate) const;
  friend bool operator==(const RateSpan&, const RateSpan&) = default;
};

using Change = std::pair<calendar::CalendarDate, Redevance>;

class RedevanceSchedule {
 public:
  static constexpr std::size_t kMaxChanges = 24;

  // Base 0 %, no change: what is used when nothing valid is stored.
  RedevanceSchedule() = default;
  // Changes in any order: `InvalidDate` for a year outside 1900 to 2100,
  // `InvalidRedevance` for a repeated date or a 25th change; the first failing change
  // decides.
  [[nodiscard]] static result::Result<RedevanceSchedule, DomainError> create(
      Redevance base, const std::vector<Change>& changes);
  // None for anything but a valid stored text; changes may come in any order.
  static std::optional<RedevanceSchedule> decode(std::string_view text);

  Redevance base() const { return base_; }
  const std::map<calendar::CalendarDate, Redevance>& changes() const { return changes_; }
  // Canonical: single spaces, changes by date.
  std::string encode() const;
  // The rate of the latest change on or before the date, else the base.
  Redevance rate_on(const calendar::CalendarDate& date) const;
  // The rates in force on any day from `first` to `last`, both included; a period that
  // ends before it starts gives the rate of its first day.
  RateSpan span(const calendar::CalendarDate& first, const calendar::CalendarDate& last) const;

  friend bool operator==(const RedevanceSchedule&, const RedevanceSchedule&) = default;

 private:
  Redevance base_;
  std::map<calendar::CalendarDate, Redevance> changes_;
};

// One "YYYY-MM-DD:rate" word.
std::optional<Change> parse_change(std::string_view word);

}  // namespace procedure_log::domain::redevance
