// The CCAM codes: act, activity, phase, modifier, association, price grid and the
// two billing contexts, the modifier set of an activity, and InvalidCode, the
// error of every code parser. A code value that exists is always valid.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result/result.h"

namespace ccam::domain {

struct InvalidCode {
  std::string value;  // the rejected input, as a rule the caller's text unchanged
  std::string kind;   // "act code", "activity code", "phase code", "modifier code", "association code"

  // "{value quoted} is not a valid {kind}".
  std::string message() const;
  bool operator==(const InvalidCode&) const = default;
};
std::ostream& operator<<(std::ostream& out, const InvalidCode& e);  // the debug form

template <class T>
using Parsed = result::Result<T, InvalidCode>;

class ActCode {
 public:
  // Trims Unicode white space and upper-cases ASCII letters first.
  static Parsed<ActCode> from_str(std::string_view text);
  // Exactly the 7 bytes: no trimming, no case folding.
  static Parsed<ActCode> from_bytes(std::span<const std::uint8_t, 7> bytes);

  std::string_view as_str() const { return {bytes_.data(), bytes_.size()}; }
  std::string str() const { return std::string(as_str()); }
  std::span<const std::uint8_t, 7> bytes() const {
    return std::span<const std::uint8_t, 7>(reinterpret_cast<const std::uint8_t*>(bytes_.data()), 7);
  }
  std::string debug() const;  // ActCode(AAFA001)

  auto operator<=>(const ActCode&) const = default;

 private:
  explicit ActCode(const std::array<char, 7>& b) : bytes_(b) {}
  std::array<char, 7> bytes_;
};
std::ostream& operator<<(std::ostream& out, const ActCode& c);

class ActivityCode {
 public:
  static Parsed<ActivityCode> create(std::uint8_t n);
  static Parsed<ActivityCode> from_str(std::string_view text);
  std::uint8_t value() const { return v_; }
  auto operator<=>(const ActivityCode&) const = default;

 private:
  explicit ActivityCode(std::uint8_t v) : v_(v) {}
  std::uint8_t v_;
};
std::ostream& operator<<(std::ostream& out, ActivityCode c);

class PhaseCode {
 public:
  static Parsed<PhaseCode> create(std::uint8_t n);
  static Parsed<PhaseCode> from_str(std::string_view text);
  std::uint8_t value() const { return v_; }
  auto operator<=>(const PhaseCode&) const = default;

 private:
  explicit PhaseCode(std::uint8_t v) : v_(v) {}
  std::uint8_t v_;
};
std::ostream& operator<<(std::ostream& out, PhaseCode c);

class ModifierCode {
 public:
  // One character: 0-9 or A-Z, a-z taken as capitals.
  static Parsed<ModifierCode> create(char32_t c);
  static Parsed<ModifierCode> from_str(std::string_view text);
  // 0-9 for the digits, 10-35 for A-Z; nothing otherwise.
  static std::optional<ModifierCode> from_index(std::uint32_t index);

  char character() const { return c_; }
  std::uint32_t index() const {
    return c_ <= '9' ? static_cast<std::uint32_t>(c_ - '0') : static_cast<std::uint32_t>(c_ - 'A' + 10);
  }
  std::string debug() const;  // ModifierCode(A)
  auto operator<=>(const ModifierCode&) const = default;

 private:
  explicit ModifierCode(char c) : c_(c) {}
  char c_;
};
std::ostream& operator<<(std::ostream& out, ModifierCode c);

class AssociationCode {
 public:
  static Parsed<AssociationCode> from_value(std::uint8_t n);
  std::uint8_t value() const { return v_; }
  auto operator<=>(const AssociationCode&) const = default;

 private:
  explicit AssociationCode(std::uint8_t v) : v_(v) {}
  std::uint8_t v_;
};
std::ostream& operator<<(std::ostream& out, AssociationCode c);

// Plain numbered codes: every value is valid.
struct GridCode {
  std::uint16_t value = 0;
  auto operator<=>(const GridCode&) const = default;
};
std::ostream& operator<<(std::ostream& out, GridCode c);

struct PsContext {
  std::uint16_t value = 0;
  auto operator<=>(const PsContext&) const = default;
};
std::ostream& operator<<(std::ostream& out, PsContext c);

struct BeneficiaryContext {
  std::uint16_t value = 0;
  auto operator<=>(const BeneficiaryContext&) const = default;
};

// The modifiers allowed on one activity: bit i for the modifier of index i.
// Bits 36 to 63 may be set in stored data and stand for nothing.
struct ModifierSet {
  std::uint64_t bits = 0;

  bool contains(ModifierCode m) const { return (bits >> m.index()) & 1u; }
  // The modifiers of the set in index order: digits, then A to Z.
  std::vector<ModifierCode> iter() const;
  bool operator==(const ModifierSet&) const = default;
};

}  // namespace ccam::domain
