// The user-list items of one import: those the "catalog" sheet lists, then those that
// other sheets name by label (by act code for codifications) and no item matches. A
// backup therefore imports without its "catalog" sheet, and references never depend on
// the ids of the device that wrote it.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "calendar/date_time.h"
#include "modules/procedure_log/application/backup/error.h"
#include "modules/procedure_log/application/backup/workbook/table.h"
#include "modules/procedure_log/domain/catalog/catalog.h"
#include "modules/procedure_log/domain/catalog/catalog_index.h"
#include "result/result.h"
#include "uuid/uuid.h"

namespace procedure_log::application::backup {

class Catalog {
 public:
  // `default_stamp` dates the items whose row has none and every item created here;
  // `fresh_id` gives the id of a created item whose derived id is already taken.
  Catalog(calendar::UtcDateTime default_stamp, std::function<uuid::Uuid()> fresh_id)
      : default_stamp_(default_stamp), fresh_id_(std::move(fresh_id)) {}

  // Adds the item unless its id is taken; the first item with a match key keeps it.
  void add(domain::catalog::CatalogItem item);
  // The rows of "catalog"; a surgery type's acts are resolved after the last row.
  [[nodiscard]] result::Result<void, BackupError> read(std::span<const Row> rows);
  // The id of the item of that kind matching `text` (an act code for codifications,
  // whose `label` is then the act's label), created when none does.
  [[nodiscard]] result::Result<uuid::Uuid, domain::DomainError> resolve(domain::catalog::CatalogKind kind,
                                                                        std::string_view text,
                                                                        std::string_view label);
  // One id per line of a list cell, in line order, duplicates kept.
  [[nodiscard]] result::Result<std::vector<uuid::Uuid>, BackupError> references(const Row& row,
                                                                                std::string_view column,
                                                                                domain::catalog::CatalogKind kind);

  const std::vector<domain::catalog::CatalogItem>& items() const { return items_; }
  std::vector<domain::catalog::CatalogItem> take_items() && { return std::move(items_); }

 private:
  std::vector<domain::catalog::CatalogItem> items_;
  // Ids come from the file: the index's hash is seeded so that chosen ids cannot pile into
  // one bucket. A tree here cost a cache miss per level for each of 100,000 rows.
  std::unordered_map<uuid::Uuid, std::size_t, domain::catalog::CatalogIndex::IdHash> ids_;  // id -> index in items_
  std::map<std::pair<domain::catalog::CatalogKind, std::string>, uuid::Uuid, std::less<>> keys_;
  // Texts already resolved: a text, once it names an item, always names that one, so the
  // cleaning and folding run once per distinct text rather than once per reference.
  std::map<std::pair<domain::catalog::CatalogKind, std::string>, uuid::Uuid, std::less<>> resolved_;
  calendar::UtcDateTime default_stamp_;
  std::function<uuid::Uuid()> fresh_id_;
};

}  // namespace procedure_log::application::backup
