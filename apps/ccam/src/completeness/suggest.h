// Completeness suggestions: the complementary acts that a reminder proposes after
// a billed act, that the act accepts, and that can join the claim without raising
// any billing issue.
#pragma once

#include <cstddef>
#include <vector>

#include "billing/claim.h"
#include "completeness/reminders.h"
#include "domain/nomenclature.h"

namespace ccam::completeness {

struct Suggestion {
  std::size_t line = 0;  // the billed act's line in the claim
  domain::ActCode act;   // the proposed complementary act
  bool operator==(const Suggestion&) const = default;
};

// By billed line, then in the order of that line's complements; no act twice and
// none already coded. Never fails.
std::vector<Suggestion> suggest(const domain::Nomenclature& reference, const reminders::Reminders& reminders,
                                const billing::Claim& claim);

}  // namespace ccam::completeness
