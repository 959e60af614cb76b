/*
 * Checks the modifier toggle against a table, and that `ActPricing` comes out the same from a
 * quote line and from a simulation line. The second test takes one expected value, copies its
 * parts into both kinds of line, and compares what each conversion returns with it.
 */
#include <gtest/gtest.h>

#include <string>

#include "modules/procedure_log/presentation/billing/act_pricing.h"

namespace client::procedure_log {
namespace {

TEST(ToggledModifiers, Table) {
  struct Case {
    const char* modifiers;
    const char* code;
    const char* expected;
  };
  // A code already present is removed, an absent one is added, and the result is sorted without
  // repeats. For "UF7" and "A" the set becomes U, F, 7, A, which sorts to "7AFU".
  const Case cases[] = {
      {"", "F", "F"},      // added to nothing
      {"FF", "F", ""},     // repeats collapse, then the code goes
      {"7F", "7", "F"},    // taken out
      {"F", "7", "7F"},    // digits before letters
      {"UF7", "A", "7AFU"},  // the rest sorted
      {"F", "", "F"},      // no code: only sorted
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since all the rows share one expectation.
    SCOPED_TRACE(std::string(c.modifiers) + " ^ " + c.code);
    EXPECT_EQ(toggledModifiers(c.modifiers, c.code), c.expected);
  }
}

api::BillingIssue issue(api::BillingIssueKind kind) {
  api::BillingIssue i;
  i.kind = kind;
  i.rule_broken = true;
  return i;
}

// Every one of the thirteen values differs from its default and from the others.
ActPricing expectedPricing() {
  // The values are positional and follow the member order of `ActPricing`, so a member added or
  // moved there must be matched here. 6172 is half of 12345 with the fraction dropped, but the
  // test only checks that it is copied.
  return ActPricing{true,
                    std::uint8_t{4},
                    std::uint8_t{2},
                    api::AssociationCode::half,
                    api::LimbSide::right,
                    std::int64_t{12345},
                    500,
                    6172,
                    true,
                    {{1, "Acte"}, {4, "Anesthésie"}},
                    {{0, "Phase 0"}, {1, "Phase 1"}},
                    {{"F", "Férié"}},
                    {issue(api::BillingIssueKind::notInReference)}};
}

TEST(ActPricing, CopiesTheSameValuesFromAQuoteAndASimulation) {
  const ActPricing e = expectedPricing();
  api::QuoteLine q;
  q.codification_id = "item";
  q.code = "ABCD001";
  q.in_reference = e.inForce;
  q.activity = e.activity;
  q.phase = e.phase;
  q.association = e.association;
  q.association_automatic = true;
  q.side = e.side;
  q.base_price = e.baseCents;
  q.rate = e.rate;
  q.amount = e.amountCents;
  q.priced = e.priced;
  q.activities = e.activities;
  q.phases = e.phases;
  q.modifier_choices = e.modifiers;
  q.issues = e.issues;
  // Has no counterpart in the expected value; it is filled to show that the comparison holds
  // regardless.
  q.suggestions = {{"XYZW002", "Autre"}};
  EXPECT_EQ(ActPricing::ofQuote(q), e);

  api::SimulationLine s;
  s.code = "ABCD001";
  s.label = "Libellé";
  s.in_reference = e.inForce;
  s.activity = e.activity;
  s.phase = e.phase;
  s.association = e.association;
  s.association_automatic = true;
  s.side = e.side;
  s.base_price = e.baseCents;
  // Differs on purpose from `modifier_choices`: the expected modifiers hold "F", not this "U".
  s.modifiers = {{"U", "Urgence", 1000, 2500}};
  s.rate = e.rate;
  s.amount = e.amountCents;
  s.priced = e.priced;
  s.activities = e.activities;
  s.phases = e.phases;
  s.modifier_choices = e.modifiers;
  s.issues = e.issues;
  s.suggestions = {{"XYZW002", "Autre"}};
  EXPECT_EQ(ActPricing::ofSimulation(s), e);
}

}  // namespace
}  // namespace client::procedure_log
