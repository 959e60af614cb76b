/*
 * Turns reference errors and billing issues into text, and tells issues of wrong coding from those
 * of a missing or reduced price. A storage error passes on the text it carries, while the other
 * error kinds have sentences written here. An issue prints as its kind's name, followed for some
 * kinds by the fields that kind uses.
 */
#include "modules/procedure_log/domain/reference/act_reference.h"

#include <ostream>

namespace procedure_log::domain::reference {

std::string ReferenceError::message() const {
  switch (kind_) {
    case Kind::Unreadable: return "the file is not a readable CCAM release";
    case Kind::MissingTables: {
      std::string text = "the release lacks tables: ";
      for (std::size_t i = 0; i < tables_.size(); ++i) {
        if (i > 0) text += ", ";
        text += tables_[i];
      }
      return text;
    }
    case Kind::TooLarge: return "the archive exceeds the size limits";
    case Kind::Outdated: return "the release is older than the one in use";
    // Leaves the switch for the return below, which also gives a value outside the enumeration a
    // defined result.
    case Kind::Storage: break;
  }
  return storage_text_;
}

// The non-halting kinds are listed and the rest halt, so a kind added later halts until it is
// named here. NotInReference does not halt, but NotInForce does.
bool BillingIssue::is_halting() const {
  switch (kind) {
    case Kind::ProfileMissing:
    case Kind::OutsideHistory:
    case Kind::NotInReference:
    case Kind::NoTariff:
    case Kind::ExcludedByAssociation:
    case Kind::NoAssociationRate: return false;
    default: return true;
  }
}

std::ostream& operator<<(std::ostream& out, const BillingIssue& issue) {
  // Indexed by the kind's numeric value, so the names must keep the order of BillingIssue::Kind:
  // NotInForce is 3 and reads kNames[3]. A kind added there without a name here would read past
  // the end.
  static constexpr const char* kNames[] = {
      "ProfileMissing",        "OutsideHistory",        "NotInReference",       "NotInForce",
      "NoTariff",              "AgeRestricted",         "SexRestricted",        "ActivityUnavailable",
      "PhaseUnavailable",      "ModifierNotAllowed",    "ModifierAgeRestricted", "ModifierOncePerClaim",
      "TooManyModifiers",      "IncompatibleModifiers", "IncompatibleActs",     "ComplementaryWithoutMain",
      "ExcludedByAssociation", "DuplicatePrincipal",    "NoAssociationRate"};
  out << kNames[static_cast<std::size_t>(issue.kind)];
  switch (issue.kind) {
    case BillingIssue::Kind::OutsideHistory:
      if (issue.history_start) out << "(" << issue.history_start->to_string() << ")";
      break;
    case BillingIssue::Kind::ActivityUnavailable:
    case BillingIssue::Kind::PhaseUnavailable:
    // The number is a std::uint8_t, which a stream would write as a character; widened to int, 4
    // prints as "(4)".
    case BillingIssue::Kind::TooManyModifiers: out << "(" << int{issue.number} << ")"; break;
    case BillingIssue::Kind::ModifierNotAllowed:
    case BillingIssue::Kind::ModifierAgeRestricted:
    case BillingIssue::Kind::ModifierOncePerClaim:
    case BillingIssue::Kind::IncompatibleModifiers:
      out << "(";
      if (issue.modifier) out << static_cast<char>(issue.modifier->character());
      if (issue.second_modifier) out << ", " << static_cast<char>(issue.second_modifier->character());
      out << ")";
      break;
    case BillingIssue::Kind::IncompatibleActs: out << "(" << issue.act << ", " << issue.second_act << ")"; break;
    default: break;
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const ReferenceError& e) { return out << e.message(); }

}  // namespace procedure_log::domain::reference
