// An act of the reference with its dated versions, down to the unit price of
// each phase in each price grid.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "domain/codes.h"
#include "domain/money.h"
#include "domain/period.h"
#include "domain/text.h"

namespace ccam::domain {

enum class ActKind : std::uint8_t { isolated = 0, procedure = 1, complementary = 2 };
enum class Sex : std::uint8_t { male = 0, female = 1 };
enum class Reimbursement : std::uint8_t { reimbursable = 0, not_reimbursable = 1, under_conditions = 2 };

// Unit prices by grid, ascending, one price a grid.
class GridPrices {
 public:
  GridPrices() = default;
  // Any order; of several prices for one grid the first given survives.
  explicit GridPrices(std::vector<std::pair<GridCode, Cents>> prices);

  std::optional<Cents> get(GridCode grid) const;
  const std::vector<std::pair<GridCode, Cents>>& entries() const { return prices_; }
  bool operator==(const GridPrices&) const = default;

 private:
  std::vector<std::pair<GridCode, Cents>> prices_;
};

struct Phase {
  PhaseCode code;
  GridPrices prices;
  std::optional<std::uint8_t> min_age;  // whole years, inclusive
  std::optional<std::uint8_t> max_age;
  bool operator==(const Phase&) const = default;
};

struct ActivityRef {
  ActCode act;
  ActivityCode activity;
  auto operator<=>(const ActivityRef&) const = default;
};

struct Activity {
  ActivityCode code;
  ModifierSet modifiers;
  std::vector<Phase> phases;
  std::vector<ActivityRef> complements;  // complementary gestures and supplements billable with it

  const Phase* phase(PhaseCode c) const;
  bool accepts_complement(const ActivityRef& ref) const;
  bool operator==(const Activity&) const = default;
};

struct ActVersion {
  Period period;
  SharedText long_label;
  SharedText short_label;
  ActKind kind = ActKind::isolated;
  std::optional<std::uint32_t> chapter;
  std::optional<Sex> sex;
  Reimbursement reimbursement = Reimbursement::reimbursable;
  bool prior_agreement = false;
  std::vector<Activity> activities;

  const Activity* activity(ActivityCode c) const;
  bool operator==(const ActVersion&) const = default;
};

class Act {
 public:
  // Nothing for an empty list; versions are ordered by start, stably.
  static std::optional<Act> create(ActCode code, std::vector<ActVersion> versions);

  const ActCode& code() const { return code_; }
  const std::vector<ActVersion>& versions() const { return versions_; }
  const ActVersion* version_at(const Date& date) const;
  bool operator==(const Act&) const = default;

 private:
  Act(ActCode code, std::vector<ActVersion> versions) : code_(code), versions_(std::move(versions)) {}
  ActCode code_;
  std::vector<ActVersion> versions_;
};

struct PriceRow {
  GridCode grid;
  ActivityCode activity;
  PhaseCode phase;
  Cents amount;
  bool operator==(const PriceRow&) const = default;
};

// The flat price rows of a version's activities: activity, phase, then grid order.
std::vector<PriceRow> prices(const std::vector<Activity>& activities);

}  // namespace ccam::domain
