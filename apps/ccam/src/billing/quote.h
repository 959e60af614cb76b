// Pricing a claim against a reference and one price grid: each line's version,
// activity, phase, unit price and modifiers, the association rule, the line
// amounts and the total, then the coding checks. Never fails: every refusal is an
// issue on a line or on the quote.
#pragma once

#include <optional>
#include <vector>

#include "billing/claim.h"
#include "billing/issue.h"
#include "billing/pricing.h"
#include "domain/nomenclature.h"

namespace ccam::billing {

struct QuotedLine {
  domain::ActCode act;
  std::optional<domain::ActKind> kind = std::nullopt;
  std::optional<domain::ActivityCode> activity = std::nullopt;
  std::optional<domain::PhaseCode> phase = std::nullopt;
  std::optional<domain::Cents> unit_price = std::nullopt;
  std::vector<AppliedModifier> modifiers = {};  // ascending by code
  std::optional<domain::AssociationCode> association = std::nullopt;
  bool automatic = true;  // the code and rate come from the association step
  domain::Rate rate = {};
  domain::Cents amount = {};
  bool priced = false;
  std::vector<Issue> issues = {};
  bool operator==(const QuotedLine&) const = default;
};

struct Quote {
  std::vector<QuotedLine> lines;  // one per claim line, same order
  std::vector<Issue> issues;      // about the claim as a whole
  domain::Cents total;            // saturating sum of the priced amounts
  domain::Date date;
  domain::GridCode grid;
};

// Reads the reference and the claim only.
Quote quote(const domain::Nomenclature& reference, const Claim& claim);

}  // namespace ccam::billing
