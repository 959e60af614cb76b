// The lookup from list-item ids back to items and their display texts, built from the
// whole list (archived items included) for one operation, or for as long as the list is
// unchanged. A listing looks up several items per row, so the lookup is a flat table
// probed in place and each item's display text is made once, when the index is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "modules/procedure_log/domain/catalog/catalog.h"
#include "uuid/uuid.h"

namespace procedure_log::domain::catalog {

class CatalogIndex {
 public:
  CatalogIndex() = default;
  // A later item with an id already held replaces the earlier one (its copies zeroed).
  explicit CatalogIndex(std::span<const CatalogItem> items);
  CatalogIndex(const CatalogIndex&) = default;
  CatalogIndex(CatalogIndex&&) noexcept = default;
  // Both zero the entries they replace.
  CatalogIndex& operator=(const CatalogIndex& other);
  CatalogIndex& operator=(CatalogIndex&& other) noexcept;
  // Zeroes its copies of the labels and codes (an index may live as long as the session).
  ~CatalogIndex();

  const CatalogItem* get(const uuid::Uuid& id) const;
  // `code` and `display` without a copy: null for an unknown id.
  const std::string* code_text(const uuid::Uuid& id) const;
  const std::string* display_text(const uuid::Uuid& id) const;
  // The item's code, or its label when it has none.
  std::optional<std::string> code(const uuid::Uuid& id) const;
  // `CatalogItem::display` of the item.
  std::optional<std::string> display(const uuid::Uuid& id) const;
  std::optional<std::string> display_opt(const std::optional<uuid::Uuid>& id) const;
  // The texts of the known ids, in order, duplicates kept; unknown ids are skipped.
  std::vector<std::string> display_all(std::span<const uuid::Uuid> ids) const;

  std::size_t size() const { return entries_.size(); }

  // For maps keyed by item id; seeded per process, so that ids chosen by a file's author or
  // a peer cannot be made to collide.
  struct IdHash {
    std::size_t operator()(const uuid::Uuid& id) const noexcept;
  };

 private:
  struct Entry {
    CatalogItem item;
    std::string display;
  };
  const Entry* find(const uuid::Uuid& id) const;
  static void wipe(Entry& entry) noexcept;

  std::vector<Entry> entries_;
  // Open addressing with linear probing over a power-of-two table at most half full:
  // each slot holds an entry's position plus one, 0 when empty.
  std::vector<std::uint32_t> slots_;
};

}  // namespace procedure_log::domain::catalog
