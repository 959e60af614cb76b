// What pricing a claim found wrong with a line or with the claim as a whole. The
// tag order is fixed: callers map issues by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "domain/codes.h"
#include "domain/date.h"

namespace ccam::billing {

// One finding, held as a variant of small structs so that each kind carries just the data it
// needs. A new kind needs its struct, an alternative in Value and a name at the same index in
// issue.cc; putting it anywhere but last shifts the tags after it.
struct Issue {
  struct OutsideHistory {
    domain::Date history_start;
    bool operator==(const OutsideHistory&) const = default;
  };
  struct NotInReference {
    bool operator==(const NotInReference&) const = default;
  };
  struct NotInForce {
    bool operator==(const NotInForce&) const = default;
  };
  struct ActivityUnavailable {
    domain::ActivityCode activity;
    bool operator==(const ActivityUnavailable&) const = default;
  };
  struct PhaseUnavailable {
    domain::PhaseCode phase;
    bool operator==(const PhaseUnavailable&) const = default;
  };
  // Raised when the phase has no price in the claim's grid. The line is still resolved, so its
  // modifiers are examined too.
  struct NoTariff {
    bool operator==(const NoTariff&) const = default;
  };
  struct AgeRestricted {
    bool operator==(const AgeRestricted&) const = default;
  };
  struct SexRestricted {
    bool operator==(const SexRestricted&) const = default;
  };
  struct ModifierNotAllowed {
    domain::ModifierCode modifier;
    bool operator==(const ModifierNotAllowed&) const = default;
  };
  // Raised only when the claim gives a birth date; the modifier is then left out of the line's
  // price.
  struct ModifierAgeRestricted {
    domain::ModifierCode modifier;
    bool operator==(const ModifierAgeRestricted&) const = default;
  };
  struct IncompatibleModifiers {
    domain::ModifierCode first;  // the lower code
    domain::ModifierCode second;
    bool operator==(const IncompatibleModifiers&) const = default;
  };
  struct TooManyModifiers {
    std::uint8_t maximum;
    bool operator==(const TooManyModifiers&) const = default;
  };
  struct ModifierOncePerClaim {
    domain::ModifierCode modifier;
    bool operator==(const ModifierOncePerClaim&) const = default;
  };
  struct IncompatibleActs {
    domain::ActCode first;  // the lower code
    domain::ActCode second;
    bool operator==(const IncompatibleActs&) const = default;
  };
  struct ComplementaryWithoutMain {
    bool operator==(const ComplementaryWithoutMain&) const = default;
  };
  struct ExcludedByAssociation {
    bool operator==(const ExcludedByAssociation&) const = default;
  };
  struct DuplicatePrincipal {
    bool operator==(const DuplicatePrincipal&) const = default;
  };
  struct NoAssociationRate {
    domain::AssociationCode association;
    bool operator==(const NoAssociationRate&) const = default;
  };

  // In tag order: the variant index is the tag.
  using Value =
      std::variant<OutsideHistory, NotInReference, NotInForce, ActivityUnavailable, PhaseUnavailable,
                   NoTariff, AgeRestricted, SexRestricted, ModifierNotAllowed, ModifierAgeRestricted,
                   IncompatibleModifiers, TooManyModifiers, ModifierOncePerClaim, IncompatibleActs,
                   ComplementaryWithoutMain, ExcludedByAssociation, DuplicatePrincipal, NoAssociationRate>;

  Value value;

  // Implicit, so a kind can be pushed straight into a vector of issues. The constraint keeps Issue
  // itself out, leaving copies and moves to the implicit constructors, and rejects types that
  // Value cannot be built from.
  template <class Kind>
  requires(!std::is_same_v<std::remove_cvref_t<Kind>, Issue> && std::is_constructible_v<Value, Kind>)
      Issue(Kind kind)
      : value(std::move(kind)) {}

  std::size_t tag() const { return value.index(); }
  template <class Kind>
  bool is() const {
    return std::holds_alternative<Kind>(value);
  }
  // Null when the issue is of another kind; otherwise it points into this issue and is valid only
  // while the issue lives and keeps its value.
  template <class Kind>
  const Kind* get() const {
    return std::get_if<Kind>(&value);
  }
  // The kind's name, as in "ModifierNotAllowed".
  std::string_view name() const;

  // Compares the kind, then the payload: two ModifierNotAllowed with different modifiers are not
  // equal.
  bool operator==(const Issue&) const = default;
};

// The kind's name followed by its payload, as in ModifierNotAllowed(A).
std::ostream& operator<<(std::ostream& out, const Issue& issue);

}  // namespace ccam::billing
