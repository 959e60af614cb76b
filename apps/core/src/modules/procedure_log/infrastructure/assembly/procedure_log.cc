/*
 * Wires the register module of a session together. `Repositories::open` wraps each register
 * document in its repository, and `build` hands those repositories, the act reference and the
 * clock to the services as shared pointers. The act reference is made before the services that
 * take it, and the repositories are moved into the result last.
 */
#include "modules/procedure_log/infrastructure/assembly/procedure_log.h"

#include "modules/procedure_log/infrastructure/documents/catalog_repository.h"
#include "modules/procedure_log/infrastructure/documents/entry_repository.h"
#include "modules/procedure_log/infrastructure/documents/favorite_repository.h"
#include "modules/procedure_log/infrastructure/documents/history.h"
#include "modules/procedure_log/infrastructure/documents/profile_repository.h"
#include "modules/procedure_log/infrastructure/documents/template_repository.h"

namespace procedure_log {

namespace {

using infrastructure::DocumentCatalogRepository;
using infrastructure::DocumentFavoriteRepository;
using infrastructure::DocumentProcedureRepository;
using infrastructure::DocumentProfileRepository;
using infrastructure::DocumentTemplateRepository;

}  // namespace

Repositories Repositories::open(const foundation::crdt::Documents& documents) {
  // Documents are picked by position, so the order of `kDocuments` is a contract: entries,
  // templates, catalogs, profile, favorites. Reordering that list without changing the indexes
  // here would put a repository over the wrong document.
  const auto& names = modules::kDocuments;
  Repositories made;
  // The history spans the first four documents, in the same order as the repositories below; the
  // favorites at index 4 are not part of it.
  made.history = std::make_shared<infrastructure::history::DocumentRegisterHistory>(
      std::array{documents.expect(names[0]), documents.expect(names[1]), documents.expect(names[2]),
                 documents.expect(names[3])});
  made.procedures = std::make_shared<DocumentProcedureRepository>(documents.expect(names[0]));
  made.templates = std::make_shared<DocumentTemplateRepository>(documents.expect(names[1]));
  made.catalogs = std::make_shared<DocumentCatalogRepository>(documents.expect(names[2]));
  made.profile = std::make_shared<DocumentProfileRepository>(documents.expect(names[3]));
  made.favorites = std::make_shared<DocumentFavoriteRepository>(documents.expect(names[4]));
  return made;
}

ProcedureLog build(Repositories repositories, foundation::storage::SealedStore store,
                   std::shared_ptr<const foundation::clock::Clock> clock, application::Edition edition,
                   foundation::crypto::KdfParams backup_kdf) {
  ProcedureLog log;
  // Reads the built-in reminders now: they are part of the program, so a failure there
  // is an internal fault.
  log.reference = std::make_shared<infrastructure::ccam::CcamActReference>(std::move(store));
  // An alias, not a copy: it refers to the parameter that is moved from at the end, so nothing may
  // read it after that move.
  const Repositories& r = repositories;
  // The pricing is passed in as a factory function, and the edition goes along so that the service
  // can refuse what the mobile edition does not offer.
  log.service = std::make_shared<application::service::ProcedureLogService>(
      r.procedures, r.templates, r.catalogs, r.profile, log.reference, clock, edition,
      application::billing::make_pricing);
  log.catalogs = std::make_shared<application::catalog_service::CatalogService>(
      r.catalogs, r.procedures, r.templates, r.profile, log.reference, clock);
  log.billing = std::make_shared<application::billing::BillingService>(r.catalogs, r.profile, log.reference, clock);
  log.compliance = std::make_shared<application::compliance::ComplianceService>(r.procedures, r.catalogs, r.profile,
                                                                               log.reference, clock);
  log.accounting = std::make_shared<application::accounting::AccountingService>(r.procedures, r.catalogs, r.profile,
                                                                              log.reference, edition);
  log.exports = std::make_shared<application::procedure_export::ExportService>(r.procedures, r.catalogs, r.profile,
                                                                               log.reference, clock, edition);
  // The backup takes the favorites beside the four other repositories, but no act reference. The
  // key stretching parameters are passed through unchanged, which lets a caller choose a lighter
  // setting.
  log.backup = std::make_shared<application::backup::BackupService>(
      r.procedures, r.templates, r.catalogs, r.profile, r.favorites, clock, backup_kdf);
  log.erase = std::make_shared<application::erase::EraseService>(r.procedures, r.templates, r.catalogs, r.profile,
                                                                 r.history);
  log.favorites =
      std::make_shared<application::favorites::FavoriteService>(repositories.favorites, log.reference, clock);
  // Must stay after the last service is built: the move empties the pointers that the constructors
  // above read.
  log.repositories = std::move(repositories);
  return log;
}

}  // namespace procedure_log
