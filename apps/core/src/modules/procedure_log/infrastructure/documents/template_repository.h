// The user's entry templates in the document "procedure_log.templates": one map per
// template with the entries' value layouts. Every listing reads the document.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "crdt/document.h"
#include "foundation/crdt/document_handle.h"
#include "modules/procedure_log/domain/entry/template.h"
#include "modules/procedure_log/domain/repository/repository.h"
#include "modules/procedure_log/infrastructure/documents/fault.h"

namespace procedure_log::infrastructure {

// Every template of the document, in key order, as stored (neither normalised nor checked).
[[nodiscard]] ::crdt::Result<std::vector<domain::templates::ProcedureTemplate>> read_templates(
    const ::crdt::Document& doc);
[[nodiscard]] ::crdt::Result<void> write_template(::crdt::Document& doc,
                                                  const domain::templates::ProcedureTemplate& item);

class DocumentTemplateRepository final : public domain::repository::TemplateRepository {
 public:
  explicit DocumentTemplateRepository(foundation::crdt::DocumentHandle handle) : handle_(std::move(handle)) {}

  domain::repository::RepositoryResult<std::vector<domain::templates::ProcedureTemplate>> all() const override;
  domain::repository::RepositoryResult<void> save(const domain::templates::ProcedureTemplate& item) override;
  domain::repository::RepositoryResult<void> save_all(
      std::span<const domain::templates::ProcedureTemplate> items) override;
  domain::repository::RepositoryResult<void> remove(const uuid::Uuid& id) override;
  domain::repository::RepositoryResult<void> delete_all(std::span<const uuid::Uuid> ids) override;

  void set_write_fault(WriteFault fault) { fault_ = std::move(fault); }

 private:
  foundation::crdt::DocumentHandle handle_;
  WriteFault fault_;
};

}  // namespace procedure_log::infrastructure
