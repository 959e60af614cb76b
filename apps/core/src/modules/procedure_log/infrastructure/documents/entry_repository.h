// The logbook's entries in the document "procedure_log.entries": the tolerant entry
// reader, the entry writer (key by key, only what differs) and DocumentProcedureRepository,
// which caches the decoded list under the document heads it was decoded at.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "crdt/document.h"
#include "foundation/crdt/document_handle.h"
#include "modules/procedure_log/domain/entry/entry.h"
#include "modules/procedure_log/domain/repository/repository.h"
#include "modules/procedure_log/infrastructure/documents/fault.h"
#include "modules/procedure_log/infrastructure/documents/heads_cache.h"
#include "modules/procedure_log/infrastructure/documents/schema.h"

namespace procedure_log::infrastructure {

// The entry under the root key; none when the key is not an id in the writers' form, holds
// no map, or the map has no readable "surgery_date". Only the bounds of the layout apply.
[[nodiscard]] ::crdt::Result<std::optional<domain::entry::ProcedureEntry>> read_entry(const ::crdt::Document& doc,
                                                                                      std::string_view key);
// The same for a root map already found; `fields` is scratch space, reused between maps.
[[nodiscard]] ::crdt::Result<std::optional<domain::entry::ProcedureEntry>> read_entry_map(
    const ::crdt::Document& doc, const uuid::Uuid& id, ::crdt::ObjId map, schema::MapFields& fields);
// Every entry of the document, in key order.
[[nodiscard]] ::crdt::Result<std::vector<domain::entry::ProcedureEntry>> read_entries(const ::crdt::Document& doc);

// Writes one entry inside an open change; a stored "created_at" is never overwritten.
[[nodiscard]] ::crdt::Result<void> write_entry(::crdt::Document& doc, const domain::entry::ProcedureEntry& entry);

class DocumentProcedureRepository final : public domain::repository::ProcedureRepository {
 public:
  explicit DocumentProcedureRepository(foundation::crdt::DocumentHandle handle) : handle_(std::move(handle)) {}

  domain::repository::RepositoryResult<domain::repository::EntryList> all() const override;
  domain::repository::RepositoryResult<std::optional<domain::entry::ProcedureEntry>> get(
      const uuid::Uuid& id) const override;
  domain::repository::RepositoryResult<void> save(const domain::entry::ProcedureEntry& entry) override;
  domain::repository::RepositoryResult<void> save_all(std::span<const domain::entry::ProcedureEntry> entries) override;
  domain::repository::RepositoryResult<void> delete_all(std::span<const uuid::Uuid> ids) override;

  void set_write_fault(WriteFault fault) { fault_ = std::move(fault); }
  void set_read_back_fault(ReadBackFault fault) { read_back_fault_ = std::move(fault); }

 private:
  // Runs `edit` (which writes the entries of `ids`, or deletes them) as one change.
  template <class Edit>
  domain::repository::RepositoryResult<void> write_patching(std::span<const uuid::Uuid> ids, Edit&& edit);

  foundation::crdt::DocumentHandle handle_;
  WriteFault fault_;
  ReadBackFault read_back_fault_;
  HeadsCache<domain::entry::ProcedureEntry> cache_;
};

}  // namespace procedure_log::infrastructure
