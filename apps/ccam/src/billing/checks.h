// The coding checks that look at a claim as a whole once its lines are resolved and
// priced. They only add issues.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "billing/claim.h"
#include "billing/issue.h"
#include "billing/quote.h"
#include "domain/nomenclature.h"

namespace ccam::billing::checks {

// What a line resolved to: the version in force and the activity used. Lines that
// stopped before their phase have none and are invisible to the checks.
struct Resolution {
  const domain::ActVersion* version = nullptr;
  const domain::Activity* activity = nullptr;
};

struct Input {
  const domain::Nomenclature& reference;
  const Claim& claim;
  std::span<const std::optional<Resolution>> resolutions;  // one per claim line
  std::span<const QuotedLine> lines;
};

struct Output {
  std::vector<Issue>& quote_issues;
  std::vector<std::pair<std::size_t, Issue>>& line_issues;
};

// Acts the reference forbids together: one issue per distinct pair.
void incompatible_acts(const Input& in, Output& out);
// A single-use modifier applied on two lines or more.
void single_use_modifiers(const Input& in, Output& out);
// Two different single-use modifiers on different lines that may not be combined.
void exclusive_modifiers_across_lines(const Input& in, Output& out);
// A complementary act without a main act whose activity accepts it.
void complements_have_a_main_act(const Input& in, Output& out);

}  // namespace ccam::billing::checks
