/*
 * Gives each candidate act an association code and a rate. Candidates are split by activity; a
 * lone act takes a short path, while a larger group goes through three passes in a fixed order:
 * forced codes, complementary acts, then the remaining acts ranked by amount. The forced pass
 * records which codes are taken and which sides are in use, and the ranked pass depends on that
 * record. Results are finally put back in line order.
 */
#include "billing/association.h"

#include <algorithm>
#include <map>

namespace ccam::billing::association {

namespace {

using domain::ActKind;
using domain::AssociationCode;

// Dereferences the lookup unchecked, so n must be a value that from_value accepts; callers here
// pass only 1, 2 or 3.
AssociationCode code(std::uint8_t n) { return *AssociationCode::from_value(n); }

// The rate of a code, or 0 with NoAssociationRate.
void rate_of(Assignment& a, AssociationCode c, const domain::Rules& rules, domain::GridCode grid,
             const domain::Date& date) {
  a.association = c;
  if (auto rate = rules.association_rate(c, grid, date)) {
    a.rate = *rate;
  } else {
    a.rate = domain::Rate{0};
    a.issue = Issue::NoAssociationRate{c};
  }
}

// An act alone in its activity gets no code at all unless one was forced, in which case the rate
// comes from the rules.
Assignment single(const Candidate& c, const domain::Rules& rules, domain::GridCode grid,
                  const domain::Date& date) {
  Assignment a{.line = c.line,
               .association = std::nullopt,
               .rate = domain::Rate{1000},
               .automatic = true,
               .issue = std::nullopt};
  if (c.association) {
    a.automatic = false;
    rate_of(a, *c.association, rules, grid, date);
  }
  return a;
}

}  // namespace

std::vector<Assignment> assign_group(std::span<const Candidate> group, const domain::Rules& rules,
                                     domain::GridCode grid, const domain::Date& date) {
  std::vector<Assignment> out(group.size());
  for (std::size_t i = 0; i < group.size(); ++i) out[i].line = group[i].line;

  // Forced codes.
  bool principal_counted = false;
  // Code 3 can be given automatically once per group, and a forced 3 on any act uses it up.
  bool third_open = true;
  std::vector<Side> sides;
  for (std::size_t i = 0; i < group.size(); ++i) {
    const Candidate& c = group[i];
    if (!c.association) continue;
    Assignment& a = out[i];
    a.automatic = false;
    rate_of(a, *c.association, rules, grid, date);
    const bool complementary = c.kind == ActKind::complementary;
    if (c.association->value() == 1 && !complementary) {
      // A missing rate found by rate_of is kept in preference to the duplicate issue, since an
      // assignment holds one issue.
      if (principal_counted && !a.issue) a.issue = Issue::DuplicatePrincipal{};
      principal_counted = true;
    }
    if (c.association->value() == 3) third_open = false;
    // Sides of forced acts must be known before ranking, because code 3 needs an earlier act on a
    // different side.
    if (!complementary && c.side) sides.push_back(*c.side);
  }

  // Complementary acts.
  for (std::size_t i = 0; i < group.size(); ++i) {
    const Candidate& c = group[i];
    // Complementary acts take code 1 without using up the principal place, and their rate comes
    // from complement_rate.
    if (c.association || c.kind != ActKind::complementary) continue;
    Assignment& a = out[i];
    a.association = code(1);
    a.automatic = true;
    if (auto rate = rules.complement_rate(grid, date)) {
      a.rate = *rate;
    } else {
      a.rate = domain::Rate{0};
      a.issue = Issue::NoAssociationRate{code(1)};
    }
  }

  // Ranked acts: dearest first, then line order.
  std::vector<std::size_t> ranked;
  for (std::size_t i = 0; i < group.size(); ++i)
    if (!group[i].association && group[i].kind != ActKind::complementary) ranked.push_back(i);
  // Stability keeps equal amounts in line order: 50, 80, 80 at indexes 0, 1, 2 ranks as 1, 2, 0.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [&](std::size_t x, std::size_t y) { return group[x].amount > group[y].amount; });

  bool principal_open = !principal_counted;
  bool second_open = true;
  // Unforced acts of 100 left, 80 right, 60 without side and 40 left get codes 1, 3, 2 and none:
  // the last finds both 2 and 3 taken.
  for (const std::size_t i : ranked) {
    const Candidate& c = group[i];
    Assignment& a = out[i];
    a.automatic = true;
    std::optional<std::uint8_t> n;
    if (principal_open) {
      n = 1;
      principal_open = false;
    } else if (!c.side) {
      if (second_open) {
        n = 2;
        second_open = false;
      }
    } else if (third_open && std::any_of(sides.begin(), sides.end(), [&](Side s) { return s != *c.side; })) {
      n = 3;
      third_open = false;
    } else if (second_open) {
      n = 2;
      second_open = false;
    }
    if (!n) {
      a.association = std::nullopt;
      a.rate = domain::Rate{0};
      a.issue = Issue::ExcludedByAssociation{};
      continue;
    }
    rate_of(a, code(*n), rules, grid, date);
    // Excluded acts never reach this point, so their side cannot open code 3 for a later act.
    if (c.side) sides.push_back(*c.side);
  }
  return out;
}

std::vector<Assignment> assign(std::span<const Candidate> candidates, const domain::Rules& rules,
                               domain::GridCode grid, const domain::Date& date) {
  // Acts of different activities never affect each other.
  std::map<domain::ActivityCode, std::vector<Candidate>> groups;
  // Appending in input order keeps each group in line order, as assign_group expects.
  for (const auto& c : candidates) groups[c.activity].push_back(c);

  std::vector<Assignment> out;
  for (const auto& [activity, group] : groups) {
    if (group.size() == 1) {
      out.push_back(single(group.front(), rules, grid, date));
    } else {
      auto assigned = assign_group(group, rules, grid, date);
      out.insert(out.end(), assigned.begin(), assigned.end());
    }
  }
  // Groups were appended in activity order, so the lines have to be interleaved again.
  std::stable_sort(out.begin(), out.end(),
                   [](const Assignment& a, const Assignment& b) { return a.line < b.line; });
  return out;
}

}  // namespace ccam::billing::association
