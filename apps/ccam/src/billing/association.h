// The association rule: within one activity, the dearest act is paid in full and
// the next ones at reduced rates, with codes forced by the user honoured first.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "billing/claim.h"
#include "billing/issue.h"
#include "domain/act.h"
#include "domain/rules.h"

namespace ccam::billing::association {

struct Candidate {
  std::size_t line = 0;
  domain::Cents amount;  // the unit price, for ranking
  domain::ActivityCode activity;
  std::optional<domain::AssociationCode> association;  // forced by the line
  domain::ActKind kind = domain::ActKind::isolated;
  std::optional<Side> side;
};

struct Assignment {
  std::size_t line = 0;
  std::optional<domain::AssociationCode> association;
  domain::Rate rate;
  bool automatic = true;
  std::optional<Issue> issue;
  bool operator==(const Assignment&) const = default;
};

// One assignment per candidate, ordered by line. Candidates are given in line order.
std::vector<Assignment> assign(std::span<const Candidate> candidates, const domain::Rules& rules,
                               domain::GridCode grid, const domain::Date& date);

// The candidates of one activity (two or more), in line order; assignments in the
// same order.
std::vector<Assignment> assign_group(std::span<const Candidate> group, const domain::Rules& rules,
                                     domain::GridCode grid, const domain::Date& date);

}  // namespace ccam::billing::association
