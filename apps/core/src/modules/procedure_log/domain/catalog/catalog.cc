/*
 * Checks and normalises the user's catalog values, derives their ids and sets the fields that
 * belong to one kind of item. CatalogValue::create is the gate for labels and codes; identity()
 * then reduces a value to the text that makes it unique within its kind, and deterministic_id()
 * hashes that text. The with_ methods consume the item and return it changed, or return an error
 * before touching it.
 */
#include "modules/procedure_log/domain/catalog/catalog.h"

#include <array>
#include <map>

#include "blake3/blake3.h"
#include "foundation/crypto/contexts.h"
#include "foundation/text/fold.h"
#include "foundation/text/label.h"

namespace procedure_log::domain::catalog {

std::string normalize_code(std::string_view text) {
  // Text that cannot be cleaned becomes an empty string, which create reports as a missing code.
  return foundation::text::to_upper(foundation::text::clean_label(text).value_or(std::string()));
}

result::Result<CatalogValue, DomainError> CatalogValue::create(CatalogKind kind, std::string_view label,
                                                               std::optional<std::string_view> code) {
  // A label that fails to clean counts as empty: accepted for a codification, refused below for
  // other kinds.
  auto cleaned = foundation::text::clean_label(label).value_or(std::string());
  const auto limit = kind == CatalogKind::codification ? kMaxCodificationLabelChars : kMaxLabelChars;
  // The label's length is tested first, so a value with both a long label and a missing code
  // reports the label.
  if (foundation::text::char_count(cleaned) > limit) return result::unexpected(DomainError::LabelTooLong);
  if (kind == CatalogKind::codification) {
    if (!code) return result::unexpected(DomainError::CodeRequired);
    auto normalized = normalize_code(*code);
    if (normalized.empty()) return result::unexpected(DomainError::CodeRequired);
    if (foundation::text::char_count(normalized) > kMaxCodeChars)
      return result::unexpected(DomainError::CodeTooLong);
    return CatalogValue(kind, std::move(cleaned), std::move(normalized));
  }
  if (cleaned.empty()) return result::unexpected(DomainError::LabelRequired);
  return CatalogValue(kind, std::move(cleaned), std::nullopt);
}

// A codification's label plays no part here, so two with the same code and different labels share
// one id.
std::string CatalogValue::identity() const { return code_ ? *code_ : foundation::text::fold(label_); }

uuid::Uuid CatalogValue::deterministic_id() const {
  // The kind prefix keeps the same label in two lists apart. Changing this format or the
  // derivation context would change the id of every value, and devices would no longer agree.
  const std::string material = std::string(domain::code(kind_)) + ":" + identity();
  const auto derived =
      blake3::derive_key(foundation::crypto::contexts::kCatalogItemId,
                         std::span(reinterpret_cast<const std::uint8_t*>(material.data()), material.size()));
  return uuid::v8_from(derived);
}

std::string CatalogItem::display() const {
  if (!code) return label;
  if (label.empty()) return *code;
  return *code + " — " + label;
}

result::Result<CatalogItem, DomainError> CatalogItem::with_acts(std::vector<uuid::Uuid> acts) && {
  // An empty list passes for every kind.
  if (!acts.empty() && kind != CatalogKind::surgery_type)
    return result::unexpected(DomainError::ActsNotAllowed);
  std::map<uuid::Uuid, int> seen;
  // The count includes the current element, so the third and later copies go and order is kept: A,
  // A, B, A becomes A, A, B. The map is captured by reference, so the counts hold even if the
  // predicate is copied.
  std::erase_if(acts, [&](const uuid::Uuid& act) { return ++seen[act] > 2; });
  act_ids = std::move(acts);
  return std::move(*this);
}

result::Result<CatalogItem, DomainError> CatalogItem::with_color(TagColor new_color) && {
  if (kind != CatalogKind::tag) return result::unexpected(DomainError::ColorNotAllowed);
  color = new_color;
  return std::move(*this);
}

TagColor next_tag_color(std::span<const CatalogItem> items) {
  constexpr std::size_t kPalette = value_count<TagColor>;
  std::array<std::size_t, kPalette> counts{};
  for (const CatalogItem& item : items) {
    // Archived tags do not hold on to their colour.
    if (item.kind == CatalogKind::tag && !item.archived && item.color) ++counts[static_cast<std::size_t>(*item.color)];
  }
  // Nothing counted leaves blue, the first colour, the least used.
  std::size_t best = 0;
  for (std::size_t i = 1; i < kPalette; ++i) {
    // Strictly less keeps the earliest colour on a tie: counts 2, 1, 1 choose index 1.
    if (counts[i] < counts[best]) best = i;
  }
  return static_cast<TagColor>(best);
}

}  // namespace procedure_log::domain::catalog
