/*
 * Translates one issue of the coding library into the register's form by testing its kinds in turn
 * and returning at the first match. Kinds with a payload copy it over, and codes are checked
 * against what the register accepts. A code that does not fit makes the whole issue absent, so
 * callers must expect an empty result.
 */
#include "modules/procedure_log/infrastructure/ccam/mapping.h"

#include <cctype>

namespace procedure_log::infrastructure::ccam::mapping {

namespace {

using domain::reference::BillingIssue;
using Kind = BillingIssue::Kind;
using Issue = ::ccam::billing::Issue;

// Raises the letter to upper case first, so 'a' and 'A' give the same register code. The cast to
// unsigned char is required because toupper is undefined for negative values other than EOF.
std::optional<domain::billing::ModifierCode> modifier_of(::ccam::domain::ModifierCode code) {
  const auto upper = static_cast<char>(std::toupper(static_cast<unsigned char>(code.character())));
  return domain::billing::ModifierCode::from_char(static_cast<unsigned char>(upper));
}

// Gives nothing rather than an issue that lacks its modifier.
std::optional<BillingIssue> with_modifier(Kind kind, ::ccam::domain::ModifierCode code) {
  const auto modifier = modifier_of(code);
  if (!modifier) return std::nullopt;
  BillingIssue out = BillingIssue::of(kind);
  out.modifier = modifier;
  return out;
}

}  // namespace

std::optional<BillingIssue> issue(const Issue& issue) {
  if (const auto* found = issue.get<Issue::OutsideHistory>()) {
    BillingIssue out = BillingIssue::of(Kind::OutsideHistory);
    out.history_start = found->history_start;
    return out;
  }
  if (issue.is<Issue::NotInReference>()) return BillingIssue::of(Kind::NotInReference);
  if (issue.is<Issue::NotInForce>()) return BillingIssue::of(Kind::NotInForce);
  if (issue.is<Issue::NoTariff>()) return BillingIssue::of(Kind::NoTariff);
  if (issue.is<Issue::AgeRestricted>()) return BillingIssue::of(Kind::AgeRestricted);
  if (issue.is<Issue::SexRestricted>()) return BillingIssue::of(Kind::SexRestricted);
  if (const auto* found = issue.get<Issue::ActivityUnavailable>()) {
    const std::uint8_t code = found->activity.value();
    // Activity 0 is refused here, while phase 0 is accepted below.
    if (code < 1 || code > 9) return std::nullopt;
    BillingIssue out = BillingIssue::of(Kind::ActivityUnavailable);
    out.number = code;
    return out;
  }
  if (const auto* found = issue.get<Issue::PhaseUnavailable>()) {
    const std::uint8_t code = found->phase.value();
    // The value is unsigned, so only the upper bound needs a test: 0 and 9 pass, 10 gives nothing.
    if (code > 9) return std::nullopt;
    BillingIssue out = BillingIssue::of(Kind::PhaseUnavailable);
    out.number = code;
    return out;
  }
  if (const auto* found = issue.get<Issue::ModifierNotAllowed>())
    return with_modifier(Kind::ModifierNotAllowed, found->modifier);
  if (const auto* found = issue.get<Issue::ModifierAgeRestricted>())
    return with_modifier(Kind::ModifierAgeRestricted, found->modifier);
  if (const auto* found = issue.get<Issue::ModifierOncePerClaim>())
    return with_modifier(Kind::ModifierOncePerClaim, found->modifier);
  if (const auto* found = issue.get<Issue::IncompatibleModifiers>()) {
    auto out = with_modifier(Kind::IncompatibleModifiers, found->first);
    const auto second = modifier_of(found->second);
    // Both modifiers must convert, since the issue describes a pair; this test also has to come
    // before out is dereferenced.
    if (!out || !second) return std::nullopt;
    out->second_modifier = second;
    return out;
  }
  if (const auto* found = issue.get<Issue::TooManyModifiers>()) {
    BillingIssue out = BillingIssue::of(Kind::TooManyModifiers);
    out.number = found->maximum;
    return out;
  }
  if (const auto* found = issue.get<Issue::IncompatibleActs>()) {
    BillingIssue out = BillingIssue::of(Kind::IncompatibleActs);
    // Act codes are copied as text without a range check, in the library's order.
    out.act = found->first.str();
    out.second_act = found->second.str();
    return out;
  }
  if (issue.is<Issue::ComplementaryWithoutMain>()) return BillingIssue::of(Kind::ComplementaryWithoutMain);
  if (issue.is<Issue::ExcludedByAssociation>()) return BillingIssue::of(Kind::ExcludedByAssociation);
  if (issue.is<Issue::DuplicatePrincipal>()) return BillingIssue::of(Kind::DuplicatePrincipal);
  // Reached by whatever matched no branch above, without a test of its own. A kind added to the
  // library therefore needs its own branch, or it is reported as a missing association rate.
  return BillingIssue::of(Kind::NoAssociationRate);
}

}  // namespace procedure_log::infrastructure::ccam::mapping
