// Small builders for the coding reference's tests: dates, codes and acts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/nomenclature.h"

namespace ccam::testing {

// The parts must form a real date: the result is dereferenced with no check, and so are those of
// the four code builders below.
inline domain::Date day(std::int32_t y, std::uint32_t m, std::uint32_t d) { return *domain::Date::from_ymd(y, m, d); }
inline domain::ActCode code(std::string_view s) { return *domain::ActCode::from_str(s); }
inline domain::ModifierCode mod(char c) { return *domain::ModifierCode::create(static_cast<unsigned char>(c)); }
inline domain::ActivityCode activity(std::uint8_t n) { return *domain::ActivityCode::create(n); }
inline domain::PhaseCode phase(std::uint8_t n) { return *domain::PhaseCode::create(n); }

// One activity with one phase priced in the given grids.
inline domain::Activity priced_activity(std::uint8_t activity_code, std::vector<std::pair<std::uint16_t, std::int64_t>> prices,
                                        std::uint64_t modifiers = 0) {
  // Prices come as pairs of grid and cents, so {1, 2500} prices grid 1 at 25.00. `modifiers` is a
  // raw bit set, where bit n stands for the modifier whose index() is n.
  std::vector<std::pair<domain::GridCode, domain::Cents>> list;
  for (auto [g, c] : prices) list.emplace_back(domain::GridCode{g}, domain::Cents{c});
  return {activity(activity_code), domain::ModifierSet{modifiers},
          {domain::Phase{phase(0), domain::GridPrices(std::move(list)), std::nullopt, std::nullopt}}, {}};
}

// Without an `end` the period stays open; one label serves as both the long and the short text.
inline domain::ActVersion version(domain::Date start, std::optional<domain::Date> end, std::string_view label,
                                  std::optional<std::uint32_t> chapter = std::nullopt,
                                  std::vector<domain::Activity> activities = {}) {
  domain::ActVersion v;
  v.period = {start, end};
  v.long_label = domain::SharedText(std::string(label));
  // The cut counts bytes, not characters, so an accented letter must not straddle the tenth byte.
  v.short_label = domain::SharedText(std::string(label.substr(0, 10)));
  v.chapter = chapter;
  v.activities = std::move(activities);
  return v;
}

// The versions must be ones that Act::create accepts, as its result is dereferenced unchecked.
inline domain::Act act(std::string_view c, std::vector<domain::ActVersion> versions) {
  return *domain::Act::create(code(c), std::move(versions));
}

// The last date is fixed, so releases differ by `effective` alone.
inline domain::Release release(domain::Date effective) { return {std::nullopt, effective, day(2025, 1, 1)}; }

}  // namespace ccam::testing
