// The dated billing rules of a release (modifier tariffs and combinations, age
// limits, single use, the cap on priced modifiers, association and complement
// rates, the grid of each billing context) and its display labels.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "domain/codes.h"
#include "domain/money.h"
#include "domain/period.h"
#include "domain/text.h"

namespace ccam::domain {

struct ModifierTariff {
  SharedText label;         // may be empty
  Rate coefficient{1000};   // 1000 leaves the price unchanged
  Cents fixed{0};           // added once to the line
  bool operator==(const ModifierTariff&) const = default;
};

enum class AgeUnit : std::uint8_t { days = 0, months = 1, years = 2 };

// Completed units from birth to date, by calendar arithmetic; nothing when the
// date is before the birth.
std::optional<std::uint32_t> elapsed(AgeUnit unit, const Date& birth, const Date& date);

struct AgeBound {
  std::uint16_t value = 0;
  AgeUnit unit = AgeUnit::years;
  bool operator==(const AgeBound&) const = default;
};

struct AgeLimit {
  std::optional<AgeBound> min;  // both inclusive
  std::optional<AgeBound> max;

  bool allows(const Date& birth, const Date& date) const;
  bool operator==(const AgeLimit&) const = default;
};

struct Rules {
  std::map<std::pair<ModifierCode, GridCode>, Timeline<ModifierTariff>> tariffs;
  // Keyed (lower, higher); a pair that is not listed may not be combined.
  std::map<std::pair<ModifierCode, ModifierCode>, std::vector<Period>> compatible_pairs;
  std::map<ModifierCode, Timeline<AgeLimit>> age_limits;
  std::map<ModifierCode, Timeline<bool>> single_use;
  Timeline<std::uint8_t> max_priced;
  std::map<std::pair<AssociationCode, GridCode>, Timeline<Rate>> association_rates;
  std::map<GridCode, Timeline<Rate>> complement_rates;
  std::map<std::pair<PsContext, BeneficiaryContext>, Timeline<GridCode>> grids;

  const ModifierTariff* modifier_tariff(ModifierCode m, GridCode grid, const Date& date) const;
  std::optional<Rate> association_rate(AssociationCode code, GridCode grid, const Date& date) const;
  std::optional<Rate> complement_rate(GridCode grid, const Date& date) const;
  const AgeLimit* modifier_age_limit(ModifierCode m, const Date& date) const;
  bool modifier_single_use(ModifierCode m, const Date& date) const;
  std::optional<std::uint8_t> max_priced_modifiers(const Date& date) const;
  bool modifiers_compatible(ModifierCode a, ModifierCode b, const Date& date) const;
  std::optional<GridCode> grid(PsContext ps, BeneficiaryContext bn, const Date& date) const;

  // Adds one row; an end not after the start adds none (the key is still created).
  void add_grid(PsContext ps, BeneficiaryContext bn, Date start, std::optional<Date> end, GridCode grid);
  // For each modifier, the non-empty tariff label with the latest start (the last
  // visited on a tie).
  std::map<ModifierCode, SharedText> latest_modifier_labels() const;

  bool operator==(const Rules&) const = default;
};

struct Labels {
  std::map<GridCode, SharedText> grids;
  std::map<PsContext, SharedText> practitioner_contexts;
  std::map<BeneficiaryContext, SharedText> beneficiary_contexts;
  std::map<ActivityCode, SharedText> activities;
  std::map<PhaseCode, SharedText> phases;
  std::map<ModifierCode, SharedText> modifiers;
  bool operator==(const Labels&) const = default;
};

}  // namespace ccam::domain
