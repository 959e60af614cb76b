/*
 * Builds and searches an act's data: dated versions, their activities, phases and grid prices.
 * GridPrices sorts once on construction so that get can search by halves, while activities and
 * phases are scanned in order and the first match wins. Lookups by pointer give null when nothing
 * matches, and otherwise point into the object searched, so they must not outlive it.
 */
#include "domain/act.h"

#include <algorithm>

namespace ccam::domain {

GridPrices::GridPrices(std::vector<std::pair<GridCode, Cents>> prices) : prices_(std::move(prices)) {
  // Stability matters because unique keeps the first of each equal run: (2, 500), (1, 300), (2,
  // 700) becomes (1, 300), (2, 500).
  std::stable_sort(prices_.begin(), prices_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  prices_.erase(std::unique(prices_.begin(), prices_.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                prices_.end());
}

std::optional<Cents> GridPrices::get(GridCode grid) const {
  auto it = std::lower_bound(prices_.begin(), prices_.end(), grid,
                             [](const auto& p, GridCode g) { return p.first < g; });
  // The search stops at the first grid not below the wanted one, which may be a higher grid.
  if (it == prices_.end() || it->first != grid) return std::nullopt;
  return it->second;
}

const Phase* Activity::phase(PhaseCode c) const {
  for (const auto& p : phases)
    if (p.code == c) return &p;
  return nullptr;
}

bool Activity::accepts_complement(const ActivityRef& ref) const {
  return std::find(complements.begin(), complements.end(), ref) != complements.end();
}

const Activity* ActVersion::activity(ActivityCode c) const {
  for (const auto& a : activities)
    if (a.code == c) return &a;
  return nullptr;
}

std::optional<Act> Act::create(ActCode code, std::vector<ActVersion> versions) {
  if (versions.empty()) return std::nullopt;
  std::stable_sort(versions.begin(), versions.end(),
                   [](const ActVersion& a, const ActVersion& b) { return a.period.start < b.period.start; });
  return Act(code, std::move(versions));
}

const ActVersion* Act::version_at(const Date& date) const {
  return in_force(versions_, date, [](const ActVersion& v) -> const Period& { return v.period; });
}

std::vector<PriceRow> prices(const std::vector<Activity>& activities) {
  std::vector<PriceRow> rows;
  for (const auto& a : activities)
    for (const auto& p : a.phases)
      for (const auto& [grid, amount] : p.prices.entries()) rows.push_back({grid, a.code, p.code, amount});
  return rows;
}

}  // namespace ccam::domain
