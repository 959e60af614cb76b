/*
 * Checks how billing issues translate into the module's own issues. Each case is mapped, printed
 * as one line of text and compared, so kind, printed payload and halting flag are verified
 * together.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "modules/procedure_log/infrastructure/ccam/mapping.h"
#include "support/builders.h"

namespace procedure_log::infrastructure::ccam {
namespace {

namespace cb = ::ccam::testing;
using Issue = ::ccam::billing::Issue;

// Appends " halting" when the mapped issue stops the billing line, and returns "dropped" when the
// mapping yields nothing, so a lost issue fails with a readable text instead of a null access.
std::string mapped(const Issue& issue) {
  const auto out = mapping::issue(issue);
  if (!out) return "dropped";
  std::ostringstream text;
  text << *out << (out->is_halting() ? " halting" : "");
  return text.str();
}

TEST(IssueMapping, EveryKindKeepsItsPayload) {
  // The modifier given as 'a' must print as A, and pairs keep their order. NoAssociationRate is
  // built with code 3 but is expected to print without it.
  const std::vector<std::pair<Issue, std::string>> cases = {
      {Issue::OutsideHistory{cb::day(2025, 1, 1)}, "OutsideHistory(2025-01-01)"},
      {Issue::NotInReference{}, "NotInReference"},
      {Issue::NotInForce{}, "NotInForce halting"},
      {Issue::ActivityUnavailable{cb::activity(4)}, "ActivityUnavailable(4) halting"},
      {Issue::PhaseUnavailable{cb::phase(0)}, "PhaseUnavailable(0) halting"},
      {Issue::NoTariff{}, "NoTariff"},
      {Issue::AgeRestricted{}, "AgeRestricted halting"},
      {Issue::SexRestricted{}, "SexRestricted halting"},
      {Issue::ModifierNotAllowed{cb::mod('a')}, "ModifierNotAllowed(A) halting"},
      {Issue::ModifierAgeRestricted{cb::mod('7')}, "ModifierAgeRestricted(7) halting"},
      {Issue::IncompatibleModifiers{cb::mod('F'), cb::mod('U')}, "IncompatibleModifiers(F, U) halting"},
      {Issue::TooManyModifiers{4}, "TooManyModifiers(4) halting"},
      {Issue::ModifierOncePerClaim{cb::mod('J')}, "ModifierOncePerClaim(J) halting"},
      {Issue::IncompatibleActs{cb::code("HMFA007"), cb::code("HMFC004")}, "IncompatibleActs(HMFA007, HMFC004) halting"},
      {Issue::ComplementaryWithoutMain{}, "ComplementaryWithoutMain halting"},
      {Issue::ExcludedByAssociation{}, "ExcludedByAssociation"},
      {Issue::DuplicatePrincipal{}, "DuplicatePrincipal halting"},
      {Issue::NoAssociationRate{*::ccam::domain::AssociationCode::from_value(3)}, "NoAssociationRate"},
  };
  // Adding the issue's name identifies the failing row, as all rows share this one assertion.
  for (const auto& [issue, expected] : cases) EXPECT_EQ(mapped(issue), expected) << issue.name();
}

}  // namespace
}  // namespace procedure_log::infrastructure::ccam
