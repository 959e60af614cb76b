// The items of the user's lists in the document "procedure_log.catalogs", one map per
// item. Nearly every service starts by reading all items, so the decoded list is cached
// under the document heads.
#pragma once

#include <span>
#include <vector>

#include "crdt/document.h"
#include "foundation/crdt/document_handle.h"
#include "modules/procedure_log/domain/catalog/catalog.h"
#include "modules/procedure_log/domain/repository/repository.h"
#include "modules/procedure_log/infrastructure/documents/fault.h"
#include "modules/procedure_log/infrastructure/documents/heads_cache.h"

namespace procedure_log::infrastructure {

// Every item with a known kind, in key order.
[[nodiscard]] ::crdt::Result<std::vector<domain::catalog::CatalogItem>> read_items(const ::crdt::Document& doc);
// A stored "created_at" is never overwritten; "archived" is always written, 0 or 1.
[[nodiscard]] ::crdt::Result<void> write_item(::crdt::Document& doc, const domain::catalog::CatalogItem& item);

class DocumentCatalogRepository final : public domain::repository::CatalogRepository {
 public:
  explicit DocumentCatalogRepository(foundation::crdt::DocumentHandle handle) : handle_(std::move(handle)) {}

  domain::repository::RepositoryResult<domain::repository::ItemList> all() const override;
  domain::repository::RepositoryResult<void> save(const domain::catalog::CatalogItem& item) override;
  domain::repository::RepositoryResult<void> save_all(std::span<const domain::catalog::CatalogItem> items) override;
  domain::repository::RepositoryResult<void> remove(const uuid::Uuid& id) override;
  domain::repository::RepositoryResult<void> delete_all(std::span<const uuid::Uuid> ids) override;

  void set_write_fault(WriteFault fault) { fault_ = std::move(fault); }

 private:
  foundation::crdt::DocumentHandle handle_;
  WriteFault fault_;
  HeadsCache<domain::catalog::CatalogItem> cache_;
};

}  // namespace procedure_log::infrastructure
