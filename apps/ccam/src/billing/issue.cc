/*
 * Turns an issue into text: its kind's name, then its payload in parentheses when it carries one.
 * The variant index picks the name from a table, and a visitor writes the payload to the same
 * stream.
 */
#include "billing/issue.h"

#include <array>
#include <ostream>

namespace ccam::billing {

namespace {

// Looked up by variant index, so the order must be that of Issue::Value: two swapped names would
// still compile, and a missing last one would leave an empty name.
constexpr std::array<std::string_view, std::variant_size_v<Issue::Value>> kNames = {
    "OutsideHistory",        "NotInReference",        "NotInForce",
    "ActivityUnavailable",   "PhaseUnavailable",      "NoTariff",
    "AgeRestricted",         "SexRestricted",         "ModifierNotAllowed",
    "ModifierAgeRestricted", "IncompatibleModifiers", "TooManyModifiers",
    "ModifierOncePerClaim",  "IncompatibleActs",      "ComplementaryWithoutMain",
    "ExcludedByAssociation", "DuplicatePrincipal",    "NoAssociationRate"};

struct Payload {
  std::ostream& out;
  void operator()(const Issue::OutsideHistory& i) { out << '(' << i.history_start << ')'; }
  void operator()(const Issue::ActivityUnavailable& i) { out << '(' << i.activity << ')'; }
  void operator()(const Issue::PhaseUnavailable& i) { out << '(' << i.phase << ')'; }
  void operator()(const Issue::ModifierNotAllowed& i) { out << '(' << i.modifier << ')'; }
  void operator()(const Issue::ModifierAgeRestricted& i) { out << '(' << i.modifier << ')'; }
  void operator()(const Issue::IncompatibleModifiers& i) { out << '(' << i.first << ", " << i.second << ')'; }
  // Widened to unsigned because a std::uint8_t would be streamed as a character; a maximum of 4
  // must print as (4).
  void operator()(const Issue::TooManyModifiers& i) { out << '(' << unsigned{i.maximum} << ')'; }
  void operator()(const Issue::ModifierOncePerClaim& i) { out << '(' << i.modifier << ')'; }
  void operator()(const Issue::IncompatibleActs& i) { out << '(' << i.first << ", " << i.second << ')'; }
  void operator()(const Issue::NoAssociationRate& i) { out << '(' << i.association << ')'; }
  // Takes the kinds without an overload above, so a new kind with a payload prints its name alone
  // until it gets one.
  template <class Plain>
  void operator()(const Plain&) {}
};

}  // namespace

std::string_view Issue::name() const { return kNames[value.index()]; }

std::ostream& operator<<(std::ostream& out, const Issue& issue) {
  out << issue.name();
  std::visit(Payload{out}, issue.value);
  return out;
}

}  // namespace ccam::billing
