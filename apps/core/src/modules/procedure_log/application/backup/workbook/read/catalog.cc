/*
 * Builds the list of catalog items for an import and turns labels or act codes named in other
 * sheets into item ids. Items live in one vector, with an index by id and another by kind and
 * identity, and add is the one place where all three grow. The rows of the catalog sheet go in
 * first through read, so that a later resolve matches them before it creates an item. Another map
 * remembers texts already resolved.
 */
#include "modules/procedure_log/application/backup/workbook/read/catalog.h"

#include <algorithm>

#include "foundation/text/label.h"
#include "modules/procedure_log/domain/values/codes.h"

namespace procedure_log::application::backup {

namespace {

using domain::catalog::CatalogItem;
using domain::catalog::CatalogKind;
using domain::catalog::CatalogValue;
using result::unexpected;

// A surgery type's act codes, resolved once every catalog row is in.
struct PendingActs {
  std::vector<std::string> codes;
  uuid::Uuid id;
  // Points into the span handed to read, so a PendingActs must not outlive that call.
  const Row* row;  // its error is made only when the acts are refused
};

CatalogItem item_of(const CatalogValue& value, const uuid::Uuid& id, calendar::UtcDateTime created_at) {
  CatalogItem item;
  item.id = id;
  item.kind = value.kind();
  item.label = value.label();
  item.code = value.code();
  item.created_at = created_at;
  return item;
}

}  // namespace

void Catalog::add(CatalogItem item) {
  // The index stored is the size before the push: with 3 items held, the new one is recorded at 3
  // and lands there. A taken id returns before keys_ and items_ are touched.
  if (!ids_.emplace(item.id, items_.size()).second) return;
  // An item whose key is already held still joins items_ below; only lookups by key go to the
  // earlier one.
  keys_.try_emplace({item.kind, item.value().identity()}, item.id);
  items_.push_back(std::move(item));
}

result::Result<void, BackupError> Catalog::read(std::span<const Row> rows) {
  std::vector<PendingActs> pending;
  items_.reserve(items_.size() + rows.size());
  ids_.reserve(ids_.size() + rows.size());
  for (const Row& row : rows) {
    RESULT_TRY(const auto kind_text, row.text("kind"));
    const auto kind =
        kind_text ? domain::from_code<CatalogKind>(foundation::text::trim(*kind_text)) : std::nullopt;
    if (!kind) return unexpected(row.error("kind"));
    RESULT_TRY(auto label, row.text("label"));
    if (!label) label.emplace();
    std::optional<std::string> code;
    if (*kind == CatalogKind::codification) {
      RESULT_TRY(code, row.text("code"));
      // A codification row without a code uses its label as the code.
      if (!code) code = *label;
    }
    auto value = CatalogValue::create(*kind, *label, code);
    if (!value) return unexpected(row.rejected(value.error()));
    RESULT_TRY(const auto id_cell, row.uuid("id"));
    // Without an id cell the id is derived from the value, and add drops the row if that id is
    // already held.
    const uuid::Uuid id = id_cell ? *id_cell : value->deterministic_id();
    RESULT_TRY(auto acts, row.list("acts"));
    if (!acts.empty()) {
      if (*kind != CatalogKind::surgery_type) return unexpected(row.error("acts"));
      // Resolving the acts here could create a codification that a later row defines with its own
      // id and label.
      pending.push_back({std::move(acts), id, &row});
    }
    RESULT_TRY(const auto color_text, row.text("color"));
    std::optional<domain::catalog::TagColor> color;
    // The color is checked for rows of every kind, though only a tag keeps it.
    if (color_text) {
      color = domain::from_code<domain::catalog::TagColor>(foundation::text::trim(*color_text));
      if (!color) return unexpected(row.error("color"));
    }
    RESULT_TRY(const bool archived, row.boolean("archived"));
    RESULT_TRY(const auto created_at, row.timestamp("created_at"));

    CatalogItem item = item_of(*value, id, created_at.value_or(default_stamp_));
    if (*kind == CatalogKind::tag) item.color = color;
    item.archived = archived;
    add(std::move(item));
  }

  for (auto& acts : pending) {
    std::vector<uuid::Uuid> ids;
    ids.reserve(acts.codes.size());
    for (const auto& code : acts.codes) {
      auto id = resolve(CatalogKind::codification, code, {});
      if (!id) return unexpected(acts.row->error("acts"));
      ids.push_back(*id);
    }
    // Looked up after the codes are resolved: resolve may push onto items_, which would leave an
    // earlier reference dangling.
    const auto at = ids_.find(acts.id);
    if (at == ids_.end()) continue;
    CatalogItem& item = items_[at->second];
    auto with = CatalogItem(item).with_acts(std::move(ids));
    if (!with) return unexpected(acts.row->error("acts"));
    item = std::move(*with);
  }
  return {};
}

result::Result<uuid::Uuid, domain::DomainError> Catalog::resolve(CatalogKind kind, std::string_view text,
                                                                 std::string_view label) {
  // The cache is keyed by the text as given, so two spellings of one label have an entry each.
  const auto known = resolved_.find(std::pair(kind, std::string(text)));
  if (known != resolved_.end()) return known->second;
  // For a codification the text is the code and label its label; for the other kinds label is
  // ignored.
  auto value = kind == CatalogKind::codification ? CatalogValue::create(kind, label, text)
                                                 : CatalogValue::create(kind, text, std::nullopt);
  // A codification label too long to keep is dropped rather than refused.
  if (!value && kind == CatalogKind::codification) value = CatalogValue::create(kind, {}, text);
  if (!value) return unexpected(value.error());

  const auto key = value->identity();
  if (const auto found = keys_.find(std::pair(kind, key)); found != keys_.end()) {
    resolved_.emplace(std::pair(kind, std::string(text)), found->second);
    return found->second;
  }

  uuid::Uuid id = value->deterministic_id();
  // A catalog row may carry any id, so the derived one can belong to an item with another
  // identity. add would then drop the new item and the id returned would name the wrong one.
  if (ids_.contains(id)) id = fresh_id_();
  add(item_of(*value, id, default_stamp_));
  resolved_.emplace(std::pair(kind, std::string(text)), id);
  return id;
}

result::Result<std::vector<uuid::Uuid>, BackupError> Catalog::references(const Row& row, std::string_view column,
                                                                         CatalogKind kind) {
  RESULT_TRY(const auto labels, row.list(column));
  std::vector<uuid::Uuid> ids;
  ids.reserve(labels.size());
  for (const auto& label : labels) {
    auto id = resolve(kind, label, {});
    // One refused line fails the whole cell, and the error names the column rather than the line.
    if (!id) return unexpected(row.error(column));
    ids.push_back(*id);
  }
  return ids;
}

}  // namespace procedure_log::application::backup
