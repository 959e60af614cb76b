/*
 * Binds the module's repositories, stores and controllers to the factories that build them, and
 * maps each route to a page. Two module definitions share the work: the shell one registers the
 * change hub and the attention types, and the larger one registers the remaining repositories and
 * stores together with the routes. The larger module's factories also resolve LocalChanges and
 * AttentionRepository, which only the shell module registers here, so those bindings must be
 * reachable from its injector. A route's provide callback registers controllers for that route,
 * and several page builders then fetch them with read. The two navigation functions at the end
 * answer from the root injector instead and allow for it being absent.
 */
#include "modules/procedure_log/procedure_log_module.h"

#include <memory>

#include "api/client.h"
#include "api/records.h"
#include "app/session/app_session.h"
#include "client_foundation/files/file_exporter.h"
#include "client_foundation/files/file_importer.h"
#include "client_foundation/security/vault_service.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "modules/procedure_log/domain/local_changes.h"
#include "modules/procedure_log/presentation/accounting/accounting_controller.h"
#include "modules/procedure_log/presentation/accounting/accounting_page.h"
#include "modules/procedure_log/presentation/analytics/analytics_page.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"
#include "modules/procedure_log/presentation/ccam/simulator/simulation_controller.h"
#include "modules/procedure_log/presentation/catalogs/catalogs_controller.h"
#include "modules/procedure_log/presentation/catalogs/catalogs_page.h"
#include "modules/procedure_log/presentation/collection/collection_page.h"
#include "modules/procedure_log/presentation/compliance/compliance_controller.h"
#include "modules/procedure_log/presentation/compliance/compliance_page.h"
#include "modules/procedure_log/presentation/ccam/explorer/ccam_explorer_controller.h"
#include "modules/procedure_log/presentation/ccam/explorer/ccam_page.h"
#include "modules/procedure_log/presentation/ccam/favorites/favorite_chapters_controller.h"
#include "modules/procedure_log/presentation/desktop/on_computer_page.h"
#include "modules/procedure_log/presentation/export/analytics_report.h"
#include "modules/procedure_log/presentation/export/backup_controller.h"
#include "modules/procedure_log/presentation/export/erase_controller.h"
#include "modules/procedure_log/presentation/export/export_controller.h"
#include "modules/procedure_log/presentation/export/export_page.h"
#include "modules/procedure_log/presentation/journal/journal_page.h"
#include "modules/procedure_log/presentation/journal/procedure_draft_inbox.h"
#include "modules/procedure_log/presentation/todo/attention_store.h"
#include "modules/procedure_log/presentation/todo/todo_page.h"
#include "router/injector.h"
#include "router/navigation.h"
#include "router/scoped.h"

namespace client::procedure_log {

namespace {

// Returns a factory rather than an object: the lambda captures nothing, so the client is looked up
// when the factory runs, not when the binding is declared. T is the concrete class, while the
// interface is named at the registration, as in CatalogRepository with CoreCatalogRepository.
template <class T>
auto withClient() {
  return [](Injector& injector) { return std::make_unique<T>(injector.get<api::CoreClient>()); };
}

// For repositories that also take the LocalChanges instance, the one AttentionStore receives too.
template <class T>
auto withClientAndChanges() {
  return [](Injector& injector) {
    // The argument order is part of the contract with T: its constructor must accept the client
    // first, then the changes.
    return std::make_unique<T>(injector.get<api::CoreClient>(), injector.get<LocalChanges>());
  };
}

// The repositories that also follow their documents' remote changes.
template <class T>
auto withMonitor() {
  return [](Injector& injector) {
    return std::make_unique<T>(injector.get<api::CoreClient>(), injector.get<SyncMonitor>());
  };
}

// Combines the two variants above; T must accept client, monitor and changes in that order.
template <class T>
auto withMonitorAndChanges() {
  return [](Injector& injector) {
    return std::make_unique<T>(injector.get<api::CoreClient>(), injector.get<SyncMonitor>(),
                               injector.get<LocalChanges>());
  };
}

}  // namespace

// The module is a function-local static, so it is built on the first call and later calls return
// the same object. Callers can keep the reference without owning it.
const FunctionalModule& procedureLogShellModule() {
  static const FunctionalModule module = createModule([](ModuleContext& m) {
    // This factory resolves nothing from the injector, so it doesn't depend on any other binding
    // being ready.
    m.addSingleton<LocalChanges>([](Injector&) { return std::make_unique<LocalChanges>(); });
    m.addLazySingleton<AttentionRepository>(withClientAndChanges<CoreAttentionRepository>());
    m.addLazySingleton<AttentionStore>([](Injector& injector) {
      return std::make_unique<AttentionStore>(injector.get<AttentionRepository>(), injector.get<AppSession>(),
                                              injector.get<LocalChanges>(), injector.get<SyncMonitor>());
    });
  });
  return module;
}

// Same one-time construction as the shell module. The bindings up to the first route belong to the
// module as a whole, while those inside a provide callback belong to one route.
const FunctionalModule& procedureLogModule() {
  static const FunctionalModule module = createModule(
      [](ModuleContext& m) {
        // The choice of helper decides what a repository can see: this one and BillingRepository
        // get the monitor and the local changes, whereas CatalogRepository gets the client alone.
        // Switching helper means changing the constructor of the concrete class as well.
        m.addLazySingleton<ProcedureLogRepository>(withMonitorAndChanges<CoreProcedureLogRepository>());
        m.addLazySingleton<CatalogRepository>(withClient<CoreCatalogRepository>());
        m.addLazySingleton<AccountingRepository>(withClient<CoreAccountingRepository>());
        m.addLazySingleton<CollectionRepository>(withClientAndChanges<CoreCollectionRepository>());
        m.addLazySingleton<ComplianceRepository>(withClient<CoreComplianceRepository>());
        m.addLazySingleton<ExportRepository>(withClient<CoreExportRepository>());
        m.addLazySingleton<BackupRepository>(withClientAndChanges<CoreBackupRepository>());
        m.addLazySingleton<EraseRepository>(withClientAndChanges<CoreEraseRepository>());
        m.addLazySingleton<JournalLayoutRepository>(withClient<CoreJournalLayoutRepository>());
        m.addLazySingleton<FavoriteChapterRepository>(withMonitor<CoreFavoriteChapterRepository>());
        m.addLazySingleton<BillingRepository>(withMonitorAndChanges<CoreBillingRepository>());
        // The store is handed what changesOf returns for "procedure_log." and not the monitor
        // itself, so that string decides which changes it is told about.
        m.addLazySingleton<CatalogStore>([](Injector& injector) {
          return std::make_unique<CatalogStore>(injector.get<CatalogRepository>(),
                                                injector.get<SyncMonitor>().changesOf(QStringLiteral("procedure_log.")));
        });
        // A module binding because controllers of many routes take it: the journal, to-do,
        // analytics and compliance factories all resolve this same type.
        m.addLazySingleton<BillingProfileStore>(
            [](Injector& injector) { return std::make_unique<BillingProfileStore>(injector.get<BillingRepository>()); });

        // SimulationController and JournalController both resolve this inbox, so it has to outlive
        // either page. Bound per route, the two would no longer share one instance.
        m.addLazySingleton<ProcedureDraftInbox>([](Injector&) { return std::make_unique<ProcedureDraftInbox>(); });
        // The one billing simulation, kept while the user moves between the module's pages.
        m.addLazySingleton<SimulationController>([](Injector& injector) {
          return std::make_unique<SimulationController>(
              injector.get<BillingRepository>(), injector.get<CatalogStore>(), injector.get<BillingProfileStore>(),
              injector.get<ProcedureLogRepository>(), injector.get<ProcedureDraftInbox>());
        });

        // Route paths are relative to the "/procedures" base given at the end of the createModule
        // call, so this one is the module's landing page.
        m.route(
            QStringLiteral("/"),
            [](QWidget* parent, const RouteState& state) -> QWidget* {
              const auto query = state.query();
              // An absent key and an empty one stay distinct: without "filter" the page gets
              // nullopt, while a key present with an empty value gives an optional holding an
              // empty string.
              const auto filter = query.contains(QStringLiteral("filter"))
                                      ? std::optional<QString>(query.value(QStringLiteral("filter")))
                                      : std::nullopt;
              return new JournalPage(filter, parent);
            },
            {.provide = [](Scoped& scoped) {
              // The page builder passes no controller to JournalPage; the two registered here are
              // available through the route's scope instead.
              scoped.addChangeNotifier<JournalController>([](Injector& injector) {
                return std::make_unique<JournalController>(
                    injector.get<ProcedureLogRepository>(), injector.get<CatalogStore>(),
                    injector.get<BillingRepository>(), injector.get<BillingProfileStore>(),
                    injector.get<ProcedureDraftInbox>());
              });
              scoped.addChangeNotifier<JournalColumnsController>([](Injector& injector) {
                return std::make_unique<JournalColumnsController>(injector.get<JournalLayoutRepository>());
              });
            }});
        m.route(
            QStringLiteral("/todo"), [](QWidget* parent, const RouteState&) { return new TodoPage(parent); },
            {.provide = [](Scoped& scoped) {
              scoped.addChangeNotifier<TodoController>([](Injector& injector) {
                return std::make_unique<TodoController>(
                    injector.get<AttentionRepository>(), injector.get<ProcedureLogRepository>(),
                    injector.get<CatalogStore>(), injector.get<BillingRepository>(), injector.get<BillingProfileStore>());
              });
            }});
        m.route(
            QStringLiteral("/analytics"),
            [](QWidget* parent, const RouteState&) -> QWidget* {
              // This test must match the one in provide. When it is false no AnalyticsController
              // is registered, so going on to read one would ask for a missing binding. The
              // explicit QWidget* return type is needed because the two returns have different
              // pointer types.
              if (!navigation::makesReports()) return new OnComputerPage(parent);
              return new AnalyticsPage(read<AnalyticsController>(parent), parent);
            },
            {.provide = [](Scoped& scoped) {
              // The dashboard exists only where the edition makes reports.
              if (!navigation::makesReports()) return;
              scoped.addChangeNotifier<AnalyticsController>([](Injector& injector) {
                return std::make_unique<AnalyticsController>(injector.get<ProcedureLogRepository>(),
                                                             injector.get<BillingProfileStore>());
              });
            }});
        m.route(
            QStringLiteral("/accounting"),
            [](QWidget* parent, const RouteState&) -> QWidget* {
              // The mobile edition has no accounting: its page says so, with no controller behind it.
              if (!navigation::makesReports()) return new OnComputerPage(parent);
              return new AccountingPage(read<AccountingController>(parent), parent);
            },
            {.provide = [](Scoped& scoped) {
              // Pairs with the test in the page builder above: skipping the registration is sound
              // only because that builder returns before reading the controller.
              if (!navigation::makesReports()) return;
              scoped.addChangeNotifier<AccountingController>([](Injector& injector) {
                return std::make_unique<AccountingController>(
                    injector.get<AccountingRepository>(), injector.get<ProcedureLogRepository>(),
                    injector.get<BillingProfileStore>(), injector.get<FileExporter>());
              });
            }});
        m.route(QStringLiteral("/computer"), [](QWidget* parent, const RouteState&) { return new OnComputerPage(parent); });
        m.route(
            QStringLiteral("/collection"), [](QWidget* parent, const RouteState&) { return new CollectionPage(parent); },
            {.provide = [](Scoped& scoped) {
              scoped.addChangeNotifier<CollectionController>([](Injector& injector) {
                return std::make_unique<CollectionController>(injector.get<CollectionRepository>(),
                                                              injector.get<ProcedureLogRepository>());
              });
            }});
        m.route(
            QStringLiteral("/compliance"),
            [](QWidget* parent, const RouteState&) -> QWidget* {
              // Read once and used twice: the page takes the controller and also the profile store
              // that the controller exposes, so the builder needs no lookup of its own for the
              // store.
              ComplianceController& controller = read<ComplianceController>(parent);
              return new CompliancePage(controller, controller.profileStore(), parent);
            },
            {.provide = [](Scoped& scoped) {
              scoped.addChangeNotifier<ComplianceController>([](Injector& injector) {
                // AttentionRepository comes from the shell module's bindings, not from this
                // module's list.
                return std::make_unique<ComplianceController>(injector.get<ComplianceRepository>(),
                                                              injector.get<AttentionRepository>(),
                                                              injector.get<BillingProfileStore>());
              });
            }});
        m.route(
            QStringLiteral("/ccam"),
            [](QWidget* parent, const RouteState& state) -> QWidget* {
              const auto query = state.query();
              // Same rule as the journal's filter: nullopt means no act was asked for, which
              // differs from an act given as an empty string.
              const auto act = query.contains(QStringLiteral("act"))
                                   ? std::optional<QString>(query.value(QStringLiteral("act")))
                                   : std::nullopt;
              return new CcamPage(act, parent);
            },
            {.provide = [](Scoped& scoped) {
              // Both follow the simulation's tariff date.
              const auto tariffDate = [](Injector& injector) {
                auto& simulation = injector.get<SimulationController>();
                // Capturing the local reference by reference binds to the controller itself, so
                // the callback stays valid after this lambda returns, as long as the controller
                // lives. It asks for the date at each call, so a changed date is seen without
                // building a new TariffDate.
                return TariffDate{simulation, [&simulation] { return simulation.date(); }};
              };
              // tariffDate is a local of provide, so it is captured by copy; a reference would
              // dangle if the factory ran after provide had returned.
              scoped.addChangeNotifier<CcamExplorerController>([tariffDate](Injector& injector) {
                return std::make_unique<CcamExplorerController>(injector.get<CatalogRepository>(),
                                                                injector.get<BillingProfileStore>(),
                                                                tariffDate(injector));
              });
              // Builds its own TariffDate, but around the same SimulationController as the
              // explorer's, which keeps both on one date.
              scoped.addChangeNotifier<FavoriteChaptersController>([tariffDate](Injector& injector) {
                return std::make_unique<FavoriteChaptersController>(injector.get<FavoriteChapterRepository>(),
                                                                    tariffDate(injector));
              });
            }});
        m.route(
            QStringLiteral("/export"),
            [](QWidget* parent, const RouteState&) -> QWidget* {
              // The backup and erase controllers are passed as pointers, yet they are never null
              // here because each is the address of a reference that read returned. All three
              // controllers must therefore be registered in provide, whatever makesReports
              // answers.
              return new ExportPage(read<ExportController>(parent), &read<BackupController>(parent),
                                    &read<EraseController>(parent), navigation::makesReports(), parent);
            },
            {.provide = [](Scoped& scoped) {
              scoped.addChangeNotifier<ExportController>([](Injector& injector) {
                return std::make_unique<ExportController>(injector.get<ExportRepository>(),
                                                          injector.get<ProcedureLogRepository>(),
                                                          injector.get<FileExporter>(), analyticsReportPreparer());
              });
              scoped.addChangeNotifier<BackupController>([](Injector& injector) {
                return std::make_unique<BackupController>(
                    injector.get<BackupRepository>(), injector.get<FileExporter>(), injector.get<FileImporter>(),
                    injector.get<CatalogStore>(), injector.get<BillingProfileStore>());
              });
              scoped.addChangeNotifier<EraseController>([](Injector& injector) {
                // Besides the repository that erases, this controller takes the vault service and
                // the shared stores, the same instances the other pages work with.
                return std::make_unique<EraseController>(
                    injector.get<EraseRepository>(), injector.get<VaultService>(),
                    injector.get<ProcedureLogRepository>(), injector.get<CatalogStore>(),
                    injector.get<BillingProfileStore>());
              });
            }});
        m.route(
            QStringLiteral("/catalogs"),
            [](QWidget* parent, const RouteState&) -> QWidget* {
              return new CatalogsPage(read<CatalogsController>(parent), parent);
            },
            {.provide = [](Scoped& scoped) {
              scoped.addChangeNotifier<CatalogsController>([](Injector& injector) {
                // Takes the store and also the repository beneath it; CatalogStore is itself built
                // on that CatalogRepository.
                return std::make_unique<CatalogsController>(injector.get<CatalogStore>(),
                                                            injector.get<BillingProfileStore>(),
                                                            injector.get<CatalogRepository>());
              });
            }});
      },
      QStringLiteral("/procedures"));
  return module;
}

namespace navigation {

// Returns null when there is no root injector or when it has no AttentionStore, so callers must
// check. The pointer is borrowed: the injector keeps ownership. The has test comes first so that
// get is not called for an unregistered type.
BadgeSource* todoBadge() {
  Injector* root = rootInjector();
  return root && root->has<AttentionStore>() ? &root->get<AttentionStore>() : nullptr;
}

// False unless the root injector exists, holds an AppEdition and that edition is desktop, so a
// missing registration behaves like a non-desktop edition. Nothing is cached. The analytics and
// accounting routes call it once in provide and again when building the page, and rely on both
// answers agreeing: with false, no controller is registered and OnComputerPage is shown.
bool makesReports() {
  Injector* root = rootInjector();
  return root && root->has<api::AppEdition>() && root->get<api::AppEdition>() == api::AppEdition::desktop;
}

}  // namespace navigation

}  // namespace client::procedure_log
