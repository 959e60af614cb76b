// A keystroke in the user-list filter over 5,000 values, on the page itself: the
// controller filters, the page's list model resets and its view lays out and paints its
// rows again. Prints
// "veldrin-lists filter_p50_ms=…" (CPU time; the machine is shared).
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qlineedit.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "client_foundation/sync/core_sync_repository.h"
#include "client_foundation/sync/sync_monitor.h"
#include "design_system/forms.h"
#include "fake_core.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/catalogs/catalogs_page.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"
#include "modules/procedure_log/presentation/catalogs/catalogs_controller.h"
#include "../timing.h"

namespace pl = client::procedure_log;

int main(int argc, char** argv) {
  // Must be set before QApplication is constructed, which is when Qt picks its platform plugin;
  // offscreen lets this run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  client::testing::FakeCore core;
  // Each object here is built from earlier ones, and destruction runs in reverse order, so keep
  // the declaration order when adding one.
  pl::CatalogRepository catalogs(core.client());
  client::CoreSyncRepository sync(core.client());
  client::SyncMonitor monitor(sync);
  pl::LocalChanges changes;
  pl::BillingRepository billingRepository(core.client(), monitor, changes);
  pl::CatalogStore store(catalogs, nullptr);
  pl::BillingProfileStore billing(billingRepository);
  pl::CatalogsController controller(store, billing, catalogs);

  const char* words[] = {"Arthroscopie", "Cholécystectomie", "Suture", "Exérèse", "Réduction", "Ostéosynthèse",
                         "Prothèse", "Biopsie", "Drainage", "Ablation"};
  std::vector<api::CatalogItem> acts;
  for (int n = 0; n < 5000; ++n) {
    api::CatalogItem item;
    item.id = "act-" + std::to_string(n);
    item.kind = api::CatalogKind::codification;
    item.code = "ABCD" + std::to_string(1000 + n);
    // For n = 12 the code is ABCD1012, the label "Suture du genou 12" and the display text joins
    // the two with a dash.
    item.label = std::string(words[n % 10]) + " du genou " + std::to_string(n);
    item.display = *item.code + " — " + item.label;
    acts.push_back(std::move(item));
  }
  // Answers each catalogue request that is waiting: the codification kind gets the 5,000 items,
  // any other kind an empty list. The conditional passes a copy of acts, so acts.size() is still
  // right in the final line.
  while (core.waiting(api::Fn::list_catalog)) {
    auto call = core.take<api::Fn::list_catalog>();
    call->answer(call->args().kind == api::CatalogKind::codification
                     ? acts
                     : std::vector<api::CatalogItem>{});
  }
  client::testing::deliver();
  controller.selectKind(api::CatalogKind::codification);

  pl::CatalogsPage page(controller);
  page.resize(1100, 800);
  page.show();
  // Handles the events left by show() before timing starts, so that they do not count in the first
  // sample.
  QApplication::processEvents();

  const QString typed = QStringLiteral("osteo genou 12");
  std::vector<double> samples;
  for (int round = 0; round < 5; ++round) {
    // Fourteen characters over five rounds give 70 samples. The event processing is inside the
    // timed part so that work queued by setText() is charged to its keystroke.
    for (int i = 1; i <= typed.size(); ++i) {
      const double start = bench::process_cpu_ms();
      page.filterField()->setText(typed.left(i));
      QApplication::processEvents();
      samples.push_back(bench::process_cpu_ms() - start);
    }
    // Emptied outside the timed part, so each round starts again from an unfiltered list.
    page.filterField()->clear();
    QApplication::processEvents();
  }
  std::sort(samples.begin(), samples.end());
  // With 70 sorted samples this is index 35, the upper of the two middle values.
  std::printf("veldrin-lists filter_p50_ms=%.2f items=%zu\n", samples[samples.size() / 2], acts.size());
  return 0;
}
