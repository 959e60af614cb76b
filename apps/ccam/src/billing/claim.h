// A claim: the acts one practitioner bills for one patient on one date, as the
// caller codes them, before any pricing.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "domain/act.h"
#include "domain/codes.h"
#include "domain/date.h"

namespace ccam::billing {

enum class Side : std::uint8_t { left = 0, right = 1 };

struct ClaimLine {
  domain::ActCode act;
  std::vector<domain::ModifierCode> modifiers = {};  // any order; duplicates do not matter
  std::optional<domain::ActivityCode> activity = std::nullopt;
  std::optional<domain::PhaseCode> phase = std::nullopt;
  std::optional<Side> side = std::nullopt;
  std::optional<domain::AssociationCode> association = std::nullopt;  // forced by the user

  ClaimLine& modifier(domain::ModifierCode code) & {
    modifiers.push_back(code);
    return *this;
  }
  ClaimLine&& modifier(domain::ModifierCode code) && { return std::move(modifier(code)); }
  bool operator==(const ClaimLine&) const = default;
};

struct Claim {
  std::vector<ClaimLine> lines;  // a line's index is its position here
  domain::Date date;
  std::optional<domain::Date> birth_date = std::nullopt;
  domain::GridCode grid = {};
  std::optional<domain::Sex> sex = std::nullopt;
  domain::ActivityCode default_activity;  // tried first for a line that names no activity

  Claim& line(ClaimLine l) & {
    lines.push_back(std::move(l));
    return *this;
  }
  Claim&& line(ClaimLine l) && { return std::move(line(std::move(l))); }
};

}  // namespace ccam::billing
