// The logbook's repositories: each operation forwards to the one Core API function of the
// same name and arguments, and answers on the GUI thread through `done`, unless `context`
// is gone by then. The core's errors come back unchanged. The operations that change the
// user's entries, payments, billing profile, payment delay or whole data also fire
// `LocalChanges` once they have succeeded, whether or not `context` is still there. The
// entries, the billing profile and the favourite chapters follow their documents' changes
// made on other devices through the `SyncMonitor`.
#pragma once

#include <QtCore/qobject.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/codec.h"
#include "client_foundation/platform/core_reply.h"
#include "client_foundation/security/pin_credential.h"
#include "client_foundation/sync/sync_monitor.h"
#include "modules/procedure_log/domain/journal_table_layout.h"
#include "modules/procedure_log/domain/local_changes.h"

namespace client::procedure_log {

// Entries, templates, periods and the dashboard. Saving, deleting and restoring an entry signal local
// changes.
class CoreProcedureLogRepository {
 public:
  CoreProcedureLogRepository(api::CoreClient& client, SyncMonitor& monitor, LocalChanges& changes)
      : client_(client), monitor_(monitor), changes_(changes) {}

  // Changes of any register document made on another device.
  [[nodiscard]] std::unique_ptr<RemoteChangeSubscription> remoteChanges() {
    return monitor_.changesOf(QStringLiteral("procedure_log."));
  }

  void save(const std::string& id, const api::ProcedureInput& input, QObject* context,
            Reply<api::ProcedureRecord> done);
  void remove(const std::string& id, QObject* context, Reply<void> done);
  void restore(const std::string& id, QObject* context, Reply<api::ProcedureRecord> done);
  void list(const api::ProcedureQuery& query, QObject* context, Reply<api::ProcedureListing> done);
  void facets(const api::ProcedureQuery& query, api::JournalColumn column, QObject* context,
              Reply<std::vector<api::ColumnFacet>> done);
  void get(const std::string& id, QObject* context, Reply<std::optional<api::ProcedureRecord>> done);
  void blankDraft(QObject* context, Reply<api::ProcedureInput> done);
  api::CallResult<std::string> newProcedureId();
  api::CallResult<std::string> newPaymentId();
  void duplicate(const std::string& id, QObject* context, Reply<api::ProcedureInput> done);
  void duplicateLast(QObject* context, Reply<std::optional<api::ProcedureInput>> done);
  void listTemplates(QObject* context, Reply<std::vector<api::ProcedureTemplate>> done);
  void saveTemplate(const std::string& name, const api::ProcedureInput& input, QObject* context,
                    Reply<api::ProcedureTemplate> done);
  void deleteTemplate(const std::string& id, QObject* context, Reply<void> done);
  void fromTemplate(const std::string& id, QObject* context, Reply<api::ProcedureInput> done);
  void resolveTimeframe(api::TimeframePreset preset, QObject* context, Reply<api::DateRange> done);
  void analytics(const api::AnalyticsRequest& input, QObject* context, Reply<api::AnalyticsReport> done);

 private:
  api::CoreClient& client_;
  SyncMonitor& monitor_;
  LocalChanges& changes_;
};
using ProcedureLogRepository = CoreProcedureLogRepository;

// The user's lists and the coding reference.
class CoreCatalogRepository {
 public:
  explicit CoreCatalogRepository(api::CoreClient& client) : client_(client) {}

  void list(api::CatalogKind kind, bool includeArchived, const std::vector<std::string>& contextIds,
            QObject* context, Reply<std::vector<api::CatalogItem>> done);
  void ensure(api::CatalogKind kind, const std::string& label, const std::optional<std::string>& code,
              QObject* context, Reply<api::CatalogItem> done);
  void rename(const std::string& id, const std::string& label, const std::optional<std::string>& code,
              QObject* context, Reply<api::CatalogItem> done);
  void setActs(const std::string& id, const std::vector<std::string>& actIds, QObject* context,
               Reply<api::CatalogItem> done);
  void setColor(const std::string& id, api::TagColor color, QObject* context, Reply<api::CatalogItem> done);
  void setArchived(const std::string& id, bool archived, QObject* context, Reply<api::CatalogItem> done);
  void merge(const std::string& sourceId, const std::string& targetId, QObject* context,
             Reply<std::uint32_t> done);
  void remove(const std::string& id, QObject* context, Reply<void> done);
  void nextTagColor(QObject* context, Reply<api::TagColor> done);
  void addReferenceAct(const std::string& code, QObject* context, Reply<api::CatalogItem> done);
  void referenceInfo(QObject* context, Reply<api::ReferenceInfo> done);
  void resetReference(QObject* context, Reply<api::ReferenceInfo> done);
  void searchReferenceActs(const std::string& query, std::uint32_t limit,
                           const std::optional<api::CalendarDate>& date, QObject* context,
                           Reply<std::vector<api::ReferenceAct>> done);
  void actDetails(const std::string& code, const std::optional<api::CalendarDate>& date, QObject* context,
                  Reply<std::optional<api::ReferenceActDetails>> done);
  void chapter(const std::optional<std::uint32_t>& chapter, const std::optional<api::CalendarDate>& date,
               QObject* context, Reply<std::optional<api::ReferenceChapterListing>> done);

 private:
  api::CoreClient& client_;
};
using CatalogRepository = CoreCatalogRepository;

// The billing profile, the clinic fee, quotes and simulations. Updating the profile signals local changes.
class CoreBillingRepository {
 public:
  CoreBillingRepository(api::CoreClient& client, SyncMonitor& monitor, LocalChanges& changes)
      : client_(client), monitor_(monitor), changes_(changes) {}

  // Changes of the billing profile made on another device.
  [[nodiscard]] std::unique_ptr<RemoteChangeSubscription> remoteChanges() {
    return monitor_.changesOf(QStringLiteral("procedure_log.profile"));
  }

  void profile(QObject* context, Reply<api::BillingProfileState> done);
  void redevance(QObject* context, Reply<api::RedevanceState> done);
  void updateProfile(const api::BillingProfile& profile, QObject* context,
                     Reply<api::BillingProfileState> done);
  void saveRedevance(const api::RedevanceSchedule& schedule, QObject* context,
                     Reply<api::RedevanceState> done);
  void quote(const api::ProcedureInput& input, QObject* context, Reply<api::ProcedureQuote> done);
  void simulate(const api::SimulationInput& input, QObject* context, Reply<api::SimulationQuote> done);

 private:
  api::CoreClient& client_;
  SyncMonitor& monitor_;
  LocalChanges& changes_;
};
using BillingRepository = CoreBillingRepository;

// The CCAM explorer's favourite chapters.
class CoreFavoriteChapterRepository {
 public:
  CoreFavoriteChapterRepository(api::CoreClient& client, SyncMonitor& monitor)
      : client_(client), monitor_(monitor) {}

  // Changes of the favourite chapters made on another device.
  [[nodiscard]] std::unique_ptr<RemoteChangeSubscription> remoteChanges() {
    return monitor_.changesOf(QStringLiteral("procedure_log.favorites"));
  }

  void favorites(const std::optional<api::CalendarDate>& date, QObject* context,
                 Reply<std::vector<api::ReferenceChapter>> done);
  void setFavorite(std::uint32_t chapter, bool favorite, QObject* context, Reply<void> done);

 private:
  api::CoreClient& client_;
  SyncMonitor& monitor_;
};
using FavoriteChapterRepository = CoreFavoriteChapterRepository;

// The to-do list and its counts. Saving the payment delay signals local changes.
class CoreAttentionRepository {
 public:
  CoreAttentionRepository(api::CoreClient& client, LocalChanges& changes)
      : client_(client), changes_(changes) {}

  void counts(QObject* context, Reply<api::AttentionCounts> done);
  void list(api::AttentionFilter filter, QObject* context, Reply<api::AttentionListing> done);
  void forProcedure(const std::string& procedureId, QObject* context,
                    Reply<std::optional<api::AttentionRow>> done);
  void paymentDelay(QObject* context, Reply<api::PaymentDelayState> done);
  void savePaymentDelay(std::uint16_t days, QObject* context, Reply<api::PaymentDelayState> done);

 private:
  api::CoreClient& client_;
  LocalChanges& changes_;
};
using AttentionRepository = CoreAttentionRepository;

// Fee collection. Recording and removing a payment signal local changes.
class CoreCollectionRepository {
 public:
  CoreCollectionRepository(api::CoreClient& client, LocalChanges& changes)
      : client_(client), changes_(changes) {}

  void list(const std::string& search, QObject* context, Reply<api::CollectionListing> done);
  void pricedActs(const std::string& procedureId, QObject* context, Reply<std::vector<api::PricedAct>> done);
  void record(const std::string& procedureId, const api::PaymentInput& payment, QObject* context,
              Reply<api::PaymentSummary> done);
  void remove(const std::string& procedureId, const std::string& paymentId, QObject* context,
              Reply<api::PaymentSummary> done);

 private:
  api::CoreClient& client_;
  LocalChanges& changes_;
};
using CollectionRepository = CoreCollectionRepository;

// Accounting reports and their export.
class CoreAccountingRepository {
 public:
  explicit CoreAccountingRepository(api::CoreClient& client) : client_(client) {}

  void report(const api::AccountingRequest& input, QObject* context, Reply<api::AccountingReport> done);
  void exportReport(const api::AccountingExportRequest& input, const api::AccountingExportLabels& labels,
                    QObject* context, Reply<std::vector<std::uint8_t>> done);

 private:
  api::CoreClient& client_;
};
using AccountingRepository = CoreAccountingRepository;

// Fee-rule tracking and the OPTAM engagement.
class CoreComplianceRepository {
 public:
  explicit CoreComplianceRepository(api::CoreClient& client) : client_(client) {}

  void obligations(QObject* context, Reply<api::ObligationsState> done);
  void tracking(QObject* context, Reply<api::TrackingReport> done);
  void engagement(QObject* context, Reply<api::EngagementState> done);
  void saveEngagement(const std::vector<api::EngagementStep>& steps, QObject* context,
                      Reply<api::EngagementState> done);

 private:
  api::CoreClient& client_;
};
using ComplianceRepository = CoreComplianceRepository;

// The journal exports.
class CoreExportRepository {
 public:
  explicit CoreExportRepository(api::CoreClient& client) : client_(client) {}

  void preview(const api::DateRange& range, QObject* context, Reply<api::ExportPreview> done);
  void exportProcedures(const api::ExportRequest& input, const api::ExportLabels& labels, QObject* context,
                        Reply<std::vector<std::uint8_t>> done);

 private:
  api::CoreClient& client_;
};
using ExportRepository = CoreExportRepository;

// Backups. Importing one signals local changes.
class CoreBackupRepository {
 public:
  CoreBackupRepository(api::CoreClient& client, LocalChanges& changes) : client_(client), changes_(changes) {}

  void fileKind(const std::vector<std::uint8_t>& bytes, QObject* context, Reply<api::BackupFileKind> done);
  api::CallResult<std::uint32_t> maxBytes();
  api::CallResult<std::uint32_t> minPasswordChars();
  void createWorkbook(QObject* context, Reply<std::vector<std::uint8_t>> done);
  void createEncrypted(const api::SecretText& password, QObject* context,
                       Reply<std::vector<std::uint8_t>> done);
  void importBackup(const std::vector<std::uint8_t>& bytes, const std::optional<api::SecretText>& password,
                    QObject* context, Reply<api::BackupImportReport> done);

 private:
  api::CoreClient& client_;
  LocalChanges& changes_;
};
using BackupRepository = CoreBackupRepository;

// Erasing data. Erasing signals local changes.
class CoreEraseRepository {
 public:
  CoreEraseRepository(api::CoreClient& client, LocalChanges& changes) : client_(client), changes_(changes) {}

  void inventory(QObject* context, Reply<api::DataInventory> done);
  void preview(const api::EraseScope& scope, QObject* context, Reply<api::EraseReport> done);
  void erase(const api::EraseScope& scope, const PinCredential& credential, QObject* context,
             Reply<api::EraseReport> done);

 private:
  api::CoreClient& client_;
  LocalChanges& changes_;
};
using EraseRepository = CoreEraseRepository;

// The journal's column layout, a preference of this device (not synchronised).
class CoreJournalLayoutRepository {
 public:
  explicit CoreJournalLayoutRepository(api::CoreClient& client) : client_(client) {}

  // The stored layout; the standard one when none is stored or it cannot be read.
  api::CallResult<JournalTableLayout> load();
  void save(const JournalTableLayout& layout, QObject* context, Reply<void> done);

 private:
  api::CoreClient& client_;
};
using JournalLayoutRepository = CoreJournalLayoutRepository;

}  // namespace client::procedure_log
