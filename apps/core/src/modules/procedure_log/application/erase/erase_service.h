// EraseService: erases chosen parts of the register for good, previews such an erasure
// and takes the inventory of the register. The decisions are the plan's; the service reads
// the register, writes the plan in bounded chunks and then rebuilds the documents in scope
// without their history.
#pragma once

#include <cstddef>
#include <memory>

#include "modules/procedure_log/application/erase/plan.h"
#include "modules/procedure_log/application/error/procedure_log_error.h"
#include "modules/procedure_log/domain/repository/repository.h"

namespace procedure_log::application::erase {

// The most identifiers or items one repository call carries.
inline constexpr std::size_t kEraseChunk = 1000;

class EraseService {
 public:
  EraseService(std::shared_ptr<domain::repository::ProcedureRepository> entries,
               std::shared_ptr<domain::repository::TemplateRepository> templates,
               std::shared_ptr<domain::repository::CatalogRepository> catalogs,
               std::shared_ptr<domain::repository::ProfileRepository> profile,
               std::shared_ptr<domain::repository::RegisterHistory> history)
      : entries_(std::move(entries)),
        templates_(std::move(templates)),
        catalogs_(std::move(catalogs)),
        profile_(std::move(profile)),
        history_(std::move(history)) {}

  // `ErasedElsewhere`, with nothing read or written, while a document in scope is still
  // taking over another device's newer generation. A failing step ends the erasure: the
  // steps before it stay done, none after it runs.
  [[nodiscard]] ProcedureLogResult<ErasureReport> erase(const EraseScope& scope) const;
  // What `erase` would do now; writes nothing.
  [[nodiscard]] ProcedureLogResult<ErasureReport> preview(const EraseScope& scope) const;
  [[nodiscard]] ProcedureLogResult<RegisterInventory> inventory() const;

 private:
  struct Snapshot;
  [[nodiscard]] ProcedureLogResult<Snapshot> read() const;

  std::shared_ptr<domain::repository::ProcedureRepository> entries_;
  std::shared_ptr<domain::repository::TemplateRepository> templates_;
  std::shared_ptr<domain::repository::CatalogRepository> catalogs_;
  std::shared_ptr<domain::repository::ProfileRepository> profile_;
  std::shared_ptr<domain::repository::RegisterHistory> history_;
};

}  // namespace procedure_log::application::erase
