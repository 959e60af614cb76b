// The lookup from list-item ids back to items and their display texts, built for one
// operation from the whole list (archived items included) and dropped when it ends.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "modules/procedure_log/domain/catalog/catalog.h"
#include "uuid/uuid.h"

namespace procedure_log::domain::catalog {

class CatalogIndex {
 public:
  CatalogIndex() = default;
  // A later item with an id already held replaces the earlier one.
  explicit CatalogIndex(std::span<const CatalogItem> items);

  const CatalogItem* get(const uuid::Uuid& id) const;
  // The item's code, or its label when it has none.
  std::optional<std::string> code(const uuid::Uuid& id) const;
  // `CatalogItem::display` of the item.
  std::optional<std::string> display(const uuid::Uuid& id) const;
  std::optional<std::string> display_opt(const std::optional<uuid::Uuid>& id) const;
  // The texts of the known ids, in order, duplicates kept; unknown ids are skipped.
  std::vector<std::string> display_all(std::span<const uuid::Uuid> ids) const;

  std::size_t size() const { return items_.size(); }

  // For maps keyed by item id.
  struct IdHash {
    std::size_t operator()(const uuid::Uuid& id) const noexcept;
  };

 private:
  std::unordered_map<uuid::Uuid, CatalogItem, IdHash> items_;
};

}  // namespace procedure_log::domain::catalog
