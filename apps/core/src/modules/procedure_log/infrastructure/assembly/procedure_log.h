// The register module of one unlocked session: the repositories over the session's five
// register documents, and the services built over them, sharing one act reference and
// the clock. Built at each session start, released when the vault locks.
#pragma once

#include <memory>

#include "foundation/clock/clock.h"
#include "foundation/crdt/document_handle.h"
#include "foundation/storage/sealed_store.h"
#include "modules/procedure_log/application/accounting/accounting_service.h"
#include "modules/procedure_log/application/backup/service.h"
#include "modules/procedure_log/application/billing/billing_service.h"
#include "modules/procedure_log/application/catalog_service/catalog_service.h"
#include "modules/procedure_log/application/compliance/compliance_service.h"
#include "modules/procedure_log/application/erase/erase_service.h"
#include "modules/procedure_log/application/error/procedure_log_error.h"
#include "modules/procedure_log/application/export/procedure_export.h"
#include "modules/procedure_log/application/favorites/favorites.h"
#include "modules/procedure_log/application/service/procedure_log_service.h"
#include "modules/procedure_log/domain/repository/repository.h"
#include "modules/procedure_log/infrastructure/ccam/ccam_act_reference.h"

namespace procedure_log {

struct Repositories {
  std::shared_ptr<domain::repository::ProcedureRepository> procedures;
  std::shared_ptr<domain::repository::TemplateRepository> templates;
  std::shared_ptr<domain::repository::CatalogRepository> catalogs;
  std::shared_ptr<domain::repository::ProfileRepository> profile;
  std::shared_ptr<domain::repository::FavoriteRepository> favorites;
  std::shared_ptr<domain::repository::RegisterHistory> history;

  // Wraps the session's register documents; a document missing from the set ends the
  // process (the session opens all of them first).
  static Repositories open(const foundation::crdt::Documents& documents);
};

// The register module. Every service holds shared references to the same repositories,
// act reference and clock; nothing is copied.
struct ProcedureLog {
  Repositories repositories;
  std::shared_ptr<application::service::ProcedureLogService> service;
  std::shared_ptr<application::catalog_service::CatalogService> catalogs;
  std::shared_ptr<application::billing::BillingService> billing;
  std::shared_ptr<application::compliance::ComplianceService> compliance;
  std::shared_ptr<application::accounting::AccountingService> accounting;
  std::shared_ptr<application::procedure_export::ExportService> exports;
  std::shared_ptr<application::backup::BackupService> backup;
  std::shared_ptr<application::erase::EraseService> erase;
  std::shared_ptr<application::favorites::FavoriteService> favorites;
  // The session's one act reference; no coding reference is loaded until first use.
  std::shared_ptr<infrastructure::ccam::CcamActReference> reference;
};

// How an imported official release is read. Reading releases is not assembled yet, so
// every import is refused as unreadable until it is.
infrastructure::ccam::Ingest release_ingest();

// Builds the module; takes no lock and reads no document. `store` is the session's own
// copy of the sealed store, for the act reference. On the mobile edition the register's
// analytics, accounting and exports refuse. `backup_kdf` is the key stretching of sealed
// backups (tests lighten it).
ProcedureLog build(Repositories repositories, foundation::storage::SealedStore store,
                   std::shared_ptr<const foundation::clock::Clock> clock, application::Edition edition,
                   foundation::crypto::KdfParams backup_kdf = application::backup::kBackupKdf);

}  // namespace procedure_log
