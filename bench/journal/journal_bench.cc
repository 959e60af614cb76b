// The journal's table over 10,000 entries, as the screen shows them, 1,400 × 900 on the
// offscreen platform. Prints
//   veldrin-journal first_rows_ms=… scroll_p99_ms=… keystroke_ui_ms=… listing_ui_ms=…
// the time from the listing's reply reaching the GUI thread to the first rows painted
// (median), the repaint of one page of scrolling (99th percentile), and the GUI thread's
// CPU time per keystroke in the search, the debounced reload's delivery and repaint
// included (median), and its CPU time per reload of the whole listing (median).
#include <time.h>

#include <QtCore/qcoreapplication.h>
#include <QtCore/qeventloop.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qscrollbar.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "../api_vault.h"
#include "client_foundation/platform/core_adapter.h"
#include "client_foundation/sync/core_sync_repository.h"
#include "client_foundation/sync/sync_monitor.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"
#include "modules/procedure_log/presentation/journal/journal_controller.h"
#include "modules/procedure_log/presentation/journal/procedure_draft_inbox.h"
#include "modules/procedure_log/presentation/journal/table/journal_columns_controller.h"
#include "modules/procedure_log/presentation/journal/table/procedure_table.h"

using namespace client::procedure_log;

namespace {

double quantile(std::vector<double> samples, double q) {
  std::sort(samples.begin(), samples.end());
  return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * static_cast<double>(samples.size())))];
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <class Done>
void runUntil(Done done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  auto library = api::CoreLibrary::open(TALLIS_CORE_PATH);
  if (!library) {
    std::fprintf(stderr, "%s\n", library.error().c_str());
    return 1;
  }
  api::CoreClient core(*library, client::coreExecutor());
  bench::filled(core);

  client::CoreSyncRepository sync(core);
  client::SyncMonitor monitor(sync);
  LocalChanges changes;
  ProcedureLogRepository entries(core, monitor, changes);
  BillingRepository billing(core, monitor, changes);
  CatalogRepository catalogRepository(core);
  CatalogStore catalogs(catalogRepository, nullptr);
  BillingProfileStore profile(billing);
  JournalLayoutRepository layouts(core);
  ProcedureDraftInbox inbox;
  JournalColumnsController columns(layouts);

  // The first rows: from the listing's arrival to their first paint.
  std::vector<double> firstRows;
  for (int round = 0; round < 5; ++round) {
    JournalController journal(entries, catalogs, billing, profile, inbox);
    ProcedureTable table(journal, columns, nullptr);
    table.resize(1400, 900);
    table.show();
    double painted = 0;
    QObject::connect(&journal, &JournalController::changed, &table, [&] {
      if (painted != 0 || !journal.listing()) return;
      const double arrived = nowMs();
      table.viewport()->repaint();
      painted = nowMs() - arrived;
    });
    runUntil([&] { return painted != 0; });
    firstRows.push_back(painted);
    journal.dispose();
  }

  JournalController journal(entries, catalogs, billing, profile, inbox);
  ProcedureTable table(journal, columns, nullptr);
  table.resize(1400, 900);
  table.show();
  runUntil([&] { return journal.listing().has_value(); });
  table.viewport()->repaint();

  // A page of scrolling at a time, down the whole listing.
  std::vector<double> scrolls;
  QScrollBar* bar = table.verticalScrollBar();
  const int page = table.viewport()->height();
  for (int i = 0; i < 400; ++i) {
    const int next = bar->value() + page > bar->maximum() ? 0 : bar->value() + page;
    const double start = nowMs();
    bar->setValue(next);
    table.viewport()->repaint();
    scrolls.push_back(nowMs() - start);
  }

  // Keystrokes: each one's GUI-thread CPU until its debounced reload is painted.
  std::vector<double> keystrokes;
  const char* typed[] = {"d", "du", "dur", "dura", "duran", "durand", "duran", "dura", "dur", "du", "d", ""};
  for (int round = 0; round < 3; ++round) {
    for (const char* text : typed) {
      const std::uint64_t before = journal.listingRevision();
      const double cpu = threadCpuMs();
      journal.setSearch(QString::fromUtf8(text));
      runUntil([&] { return journal.listingRevision() != before; });
      table.viewport()->repaint();
      keystrokes.push_back(threadCpuMs() - cpu);
    }
  }

  // The whole listing again (as after a change from another device): the GUI thread's CPU
  // from the reload to the rows repainted. The reply is decoded where the core posts it,
  // and the listing it replaces is freed on the thread pool, so neither is counted here.
  std::vector<double> reloads;
  for (int i = 0; i < 15; ++i) {
    bool done = false;
    const double cpu = threadCpuMs();
    journal.reload([&] { done = true; });
    runUntil([&] { return done; });
    table.viewport()->repaint();
    reloads.push_back(threadCpuMs() - cpu);
  }

  std::printf("veldrin-journal first_rows_ms=%.2f scroll_p99_ms=%.2f keystroke_ui_ms=%.2f listing_ui_ms=%.2f\n",
              quantile(firstRows, 0.5), quantile(scrolls, 0.99), quantile(keystrokes, 0.5), quantile(reloads, 0.5));
  journal.dispose();
  return 0;
}
