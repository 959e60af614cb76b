/*
 * Answers billing-rule questions that depend on a date. For keyed rules the key picks a timeline
 * and the date picks the row in force; a missing key and a date without a row give the same empty
 * answer. Ages are counted in completed units, and the choice of modifier labels is the one query
 * that takes no date.
 */
#include "domain/rules.h"

#include <algorithm>

namespace ccam::domain {

namespace {

template <class Map, class Key>
auto lookup(const Map& map, const Key& key, const Date& date) -> decltype(map.begin()->second.at(date)) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second.at(date);
}

template <class T>
std::optional<T> copied(const T* v) {
  return v ? std::optional<T>(*v) : std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> elapsed(AgeUnit unit, const Date& birth, const Date& date) {
  // Returning here keeps the differences below from going negative before the unsigned casts.
  if (date < birth) return std::nullopt;
  switch (unit) {
    case AgeUnit::days: return static_cast<std::uint32_t>(calendar::days_between(birth, date));
    case AgeUnit::months: {
      std::int64_t m = 12 * (static_cast<std::int64_t>(date.year()) - birth.year()) +
                       (static_cast<std::int64_t>(date.month()) - birth.month());
      // A month counts once its day is reached: 31 January to 29 February gives 1, reduced to 0.
      if (date.day() < birth.day()) --m;
      return static_cast<std::uint32_t>(m);
    }
    case AgeUnit::years: break;
  }
  std::int64_t y = static_cast<std::int64_t>(date.year()) - birth.year();
  // For a birth on 29 February 2000, the difference of 1 on 28 February 2001 drops to 0; it stays
  // 1 from 1 March.
  if (std::pair(date.month(), date.day()) < std::pair(birth.month(), birth.day())) --y;
  return static_cast<std::uint32_t>(y);
}

// Both bounds are inclusive in completed units: a maximum of 6 years still allows the day before
// the seventh birthday. A date before birth fails either bound, but passes when neither is set.
bool AgeLimit::allows(const Date& birth, const Date& date) const {
  if (min) {
    auto n = elapsed(min->unit, birth, date);
    if (!n || *n < min->value) return false;
  }
  if (max) {
    auto n = elapsed(max->unit, birth, date);
    if (!n || *n > max->value) return false;
  }
  return true;
}

const ModifierTariff* Rules::modifier_tariff(ModifierCode m, GridCode grid, const Date& date) const {
  return lookup(tariffs, std::pair(m, grid), date);
}

std::optional<Rate> Rules::association_rate(AssociationCode code, GridCode grid, const Date& date) const {
  return copied(lookup(association_rates, std::pair(code, grid), date));
}

std::optional<Rate> Rules::complement_rate(GridCode grid, const Date& date) const {
  return copied(lookup(complement_rates, grid, date));
}

const AgeLimit* Rules::modifier_age_limit(ModifierCode m, const Date& date) const {
  return lookup(age_limits, m, date);
}

bool Rules::modifier_single_use(ModifierCode m, const Date& date) const {
  const bool* v = lookup(single_use, m, date);
  return v && *v;
}

std::optional<std::uint8_t> Rules::max_priced_modifiers(const Date& date) const {
  return copied(max_priced.at(date));
}

bool Rules::modifiers_compatible(ModifierCode a, ModifierCode b, const Date& date) const {
  if (a == b) return true;
  // The pair is looked up lower code first, so the order of the arguments does not matter.
  auto it = compatible_pairs.find(std::minmax(a, b));
  if (it == compatible_pairs.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](const Period& p) { return p.contains(date); });
}

std::optional<GridCode> Rules::grid(PsContext ps, BeneficiaryContext bn, const Date& date) const {
  return copied(lookup(grids, std::pair(ps, bn), date));
}

// The end given here is the first day after the period, not its last day.
void Rules::add_grid(PsContext ps, BeneficiaryContext bn, Date start, std::optional<Date> end, GridCode g) {
  grids[std::pair(ps, bn)].insert(Period{start, end}, g);
}

// Starts are compared across all grids of a modifier, ended periods included; on equal starts the
// row visited later wins.
std::map<ModifierCode, SharedText> Rules::latest_modifier_labels() const {
  std::map<ModifierCode, std::pair<Date, SharedText>> latest;
  for (const auto& [key, timeline] : tariffs) {
    for (const auto& [period, tariff] : timeline.rows()) {
      if (tariff.label.empty_text()) continue;
      auto it = latest.find(key.first);
      if (it == latest.end()) {
        latest.emplace(key.first, std::pair(period.start, tariff.label));
      } else if (!(period.start < it->second.first)) {
        it->second = {period.start, tariff.label};
      }
    }
  }
  std::map<ModifierCode, SharedText> out;
  for (auto& [m, v] : latest) out.emplace(m, std::move(v.second));
  return out;
}

}  // namespace ccam::domain
