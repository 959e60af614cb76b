// The items of the user's six lists. Entries and templates refer to them by id only; an
// item created from a label (or a codification's code) takes an id derived from its kind
// and identity, so two devices that create the same item independently hold one item.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date_time.h"
#include "modules/procedure_log/domain/values/values.h"
#include "result/result.h"
#include "uuid/uuid.h"

namespace procedure_log::domain::catalog {

// Label limits in Unicode scalar values, after cleaning.
inline constexpr std::size_t kMaxLabelChars = 200;
inline constexpr std::size_t kMaxCodificationLabelChars = 1000;
// A codification's code after normalisation.
inline constexpr std::size_t kMaxCodeChars = 24;

// Runs of white space become one space, the ends go, then full Unicode upper case.
std::string normalize_code(std::string_view text);

struct CatalogItem;

// A label and code that have passed the rules of their kind.
class CatalogValue {
 public:
  // Label cleaned (`LabelTooLong` above the kind's limit). A codification needs a code
  // (`CodeRequired`, `CodeTooLong`) and may have an empty label; every other kind needs a
  // label (`LabelRequired`) and drops any code.
  [[nodiscard]] static result::Result<CatalogValue, DomainError> create(CatalogKind kind,
                                                                        std::string_view label,
                                                                        std::optional<std::string_view> code);

  CatalogKind kind() const { return kind_; }
  const std::string& label() const { return label_; }
  const std::optional<std::string>& code() const { return code_; }

  // The code, or the folded label: equal identities within a kind are one item.
  std::string identity() const;
  // Version 8, derived from the kind's code, ":" and the identity; the same on every device.
  uuid::Uuid deterministic_id() const;

  friend bool operator==(const CatalogValue&, const CatalogValue&) = default;

 private:
  friend struct CatalogItem;
  CatalogValue(CatalogKind kind, std::string label, std::optional<std::string> code)
      : kind_(kind), label_(std::move(label)), code_(std::move(code)) {}

  CatalogKind kind_;
  std::string label_;
  std::optional<std::string> code_;
};

struct CatalogItem {
  uuid::Uuid id;
  CatalogKind kind = CatalogKind::pathology;
  std::string label;                // may be empty for a codification
  std::optional<std::string> code;  // codifications only
  std::vector<uuid::Uuid> act_ids;  // surgery types only: codification items, each at most twice
  std::optional<TagColor> color;    // tags only
  bool archived = false;
  calendar::UtcDateTime created_at;

  CatalogValue value() const { return CatalogValue(kind, label, code); }
  // The label; the code when the label is empty; otherwise the code, " — " and the label.
  std::string display() const;
  // `ActsNotAllowed` for a non-empty list on anything but a surgery type; each id kept at
  // most twice.
  [[nodiscard]] result::Result<CatalogItem, DomainError> with_acts(std::vector<uuid::Uuid> acts) &&;
  // `ColorNotAllowed` on anything but a tag.
  [[nodiscard]] result::Result<CatalogItem, DomainError> with_color(TagColor color) &&;

  friend bool operator==(const CatalogItem&, const CatalogItem&) = default;
};

// The colour proposed for a new tag: the palette colour that the live tags use least,
// the earliest in palette order on a tie; blue when no live tag has a colour.
TagColor next_tag_color(std::span<const CatalogItem> items);

}  // namespace procedure_log::domain::catalog
