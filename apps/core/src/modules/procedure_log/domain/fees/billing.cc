/*
 * Turns raw numbers and text into the checked codes of a billed act, brings a coding into one
 * canonical form, and counts or unites id lists in which repeats carry meaning. The factories
 * refuse input out of range instead of clamping it. The list helpers work on counts per id, not on
 * sets, so an act billed twice stays twice.
 */
#include "modules/procedure_log/domain/fees/billing.h"

#include <algorithm>

#include "modules/procedure_log/domain/fees/words.h"

namespace procedure_log::domain::billing {

result::Result<ActivityCode, DomainError> ActivityCode::create(std::uint8_t value) {
  if (value < 1 || value > 9) return result::unexpected(DomainError::InvalidActCoding);
  return ActivityCode(value);
}

std::optional<AssociationCode> AssociationCode::from_value(std::uint8_t value) {
  if (value < 1 || value > 5) return std::nullopt;
  // Kept as a position from 0, to which value() adds 1 again: 5 is stored as 4 and read back as 5.
  return AssociationCode(static_cast<std::uint8_t>(value - 1));
}

std::optional<ModifierCode> ModifierCode::from_char(char32_t c) {
  if ((c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z')) return ModifierCode(c);
  return std::nullopt;
}

result::Result<std::vector<ModifierCode>, DomainError> ModifierCode::parse_all(std::string_view text) {
  std::vector<ModifierCode> modifiers;
  for (const auto& word : fees::split_words(text)) {
    for (const char byte : word) {
      // Going through unsigned char keeps bytes from 0x80 up positive where char is signed.
      // from_char then refuses them, so an accented letter in UTF-8 fails the whole text.
      char32_t c = static_cast<unsigned char>(byte);
      if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
      const auto modifier = from_char(c);
      if (!modifier) return result::unexpected(DomainError::InvalidActCoding);
      modifiers.push_back(*modifier);
    }
  }
  return modifiers;
}

std::string ModifierCode::join(std::span<const ModifierCode> modifiers) {
  std::string text;
  text.reserve(modifiers.size());
  for (const auto& m : modifiers) text.push_back(static_cast<char>(m.character()));
  return text;
}

ActCoding ActCoding::normalized() && {
  // std::unique drops adjacent repeats only, so the sort must come first: B, A, B becomes A, B, B
  // and then A, B.
  std::sort(modifiers.begin(), modifiers.end());
  modifiers.erase(std::unique(modifiers.begin(), modifiers.end()), modifiers.end());
  return std::move(*this);
}

CountMap occurrences(std::span<const uuid::Uuid> ids) {
  CountMap counts;
  for (const auto& id : ids) ++counts[id];
  return counts;
}

CountMap occurrences(std::span<const BilledAct> acts) {
  CountMap counts;
  for (const auto& act : acts) ++counts[act.catalog_id];
  return counts;
}

std::vector<uuid::Uuid> union_acts(std::vector<uuid::Uuid> first, std::vector<uuid::Uuid> second) {
  auto counts = occurrences(first);
  for (const auto& id : second) {
    const auto found = counts.find(id);
    if (found != counts.end() && found->second > 0) {
      // Each match uses up one occurrence. With a, a in first and a, a, b, a in second, two are
      // absorbed and b, a are appended.
      --found->second;
    } else {
      first.push_back(id);
    }
  }
  return first;
}

}  // namespace procedure_log::domain::billing
