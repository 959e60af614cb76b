// The logbook's repositories and module-wide stores over one fake core, as the screens'
// tests and benchmarks build them: the stores' first loads wait for the caller's answers.
#pragma once

#include "client_foundation/sync/core_sync_repository.h"
#include "client_foundation/sync/sync_monitor.h"
#include "fake_core.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"

namespace client::procedure_log::logbook_testing {

struct LogbookServices {
  client::testing::FakeCore core;
  CoreSyncRepository sync{core.client()};
  SyncMonitor monitor{sync};
  LocalChanges changes;
  AttentionRepository attention{core.client(), changes};
  ProcedureLogRepository entries{core.client(), monitor, changes};
  CatalogRepository catalogRepository{core.client()};
  CatalogStore catalogs{catalogRepository, nullptr};
  BillingRepository billing{core.client(), monitor, changes};
  BillingProfileStore profile{billing};
};

}  // namespace client::procedure_log::logbook_testing
