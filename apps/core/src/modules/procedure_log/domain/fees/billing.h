// The register's own coding of a billed act (activity, phase, modifiers, side,
// association), kept apart from the coding reference's namesakes, and the list helpers
// that count and unite lists of list-item ids where repeats mean "billed twice".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modules/procedure_log/domain/values/values.h"
#include "result/result.h"
#include "uuid/uuid.h"

namespace procedure_log::domain::billing {

// A CCAM activity, 1 to 9.
class ActivityCode {
 public:
  // `InvalidActCoding` for 0 and for 10 and above.
  [[nodiscard]] static result::Result<ActivityCode, DomainError> create(std::uint8_t value);
  std::uint8_t value() const { return value_; }
  auto operator<=>(const ActivityCode&) const = default;

 private:
  explicit constexpr ActivityCode(std::uint8_t value) : value_(value) {}
  std::uint8_t value_;
};

// A CCAM association code, 1 to 5 (positions 0 to 4).
class AssociationCode {
 public:
  static std::optional<AssociationCode> from_value(std::uint8_t value);
  std::uint8_t value() const { return static_cast<std::uint8_t>(position_ + 1); }
  std::uint8_t position() const { return position_; }
  auto operator<=>(const AssociationCode&) const = default;

 private:
  explicit constexpr AssociationCode(std::uint8_t position) : position_(position) {}
  std::uint8_t position_;
};

// One modifier character: a digit 0-9 or a capital A-Z.
class ModifierCode {
 public:
  // Only the characters above, no case folding.
  static std::optional<ModifierCode> from_char(char32_t c);
  // Unicode white space skipped anywhere, ASCII small letters taken as capitals, every
  // character kept in text order (repeats too); any other character fails the whole
  // text with `InvalidActCoding`.
  [[nodiscard]] static result::Result<std::vector<ModifierCode>, DomainError> parse_all(
      std::string_view text);
  // The characters run together in list order.
  static std::string join(std::span<const ModifierCode> modifiers);

  char32_t character() const { return c_; }
  auto operator<=>(const ModifierCode&) const = default;

 private:
  explicit constexpr ModifierCode(char32_t c) : c_(c) {}
  char32_t c_;
};

struct ActCoding {
  std::vector<ModifierCode> modifiers;
  std::optional<ActivityCode> activity;
  std::optional<std::uint8_t> phase;  // 0 to 9
  std::optional<values::LimbSide> side;
  std::optional<AssociationCode> association;

  // Modifiers sorted by character (digits before letters), each once; the rest unchanged.
  ActCoding normalized() &&;
  friend bool operator==(const ActCoding&, const ActCoding&) = default;
};

// One act billed on an entry or a template: the codification item whose code is the CCAM
// act code, and its coding.
struct BilledAct {
  uuid::Uuid catalog_id;
  ActCoding coding;

  friend bool operator==(const BilledAct&, const BilledAct&) = default;
};

// How often each id occurs in a list. Callers must not rely on its order.
using CountMap = std::map<uuid::Uuid, std::uint32_t>;

CountMap occurrences(std::span<const uuid::Uuid> ids);
CountMap occurrences(std::span<const BilledAct> acts);

// `first` unchanged, then each id of `second`, in its order, that finds no unused
// occurrence in `first`: every id as often as in whichever list holds it more often.
std::vector<uuid::Uuid> union_acts(std::vector<uuid::Uuid> first, std::vector<uuid::Uuid> second);

}  // namespace procedure_log::domain::billing
