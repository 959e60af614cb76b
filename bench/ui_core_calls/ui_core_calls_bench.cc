// The core's answers as the screens get them: called on the GUI thread, decoded where the
// core posts them, handed back to the GUI thread by the adapter. Prints
//   veldrin-ui-calls round_trip_p50_us=… listing_gui_ms=…
// the median time of an empty call from the GUI thread back to it, and the median GUI-thread
// CPU time of delivering the journal's 10,000-entry listing (its decoding happens on the
// core's thread and is not counted; neither is freeing it afterwards).
#include <time.h>

#include <QtCore/qcoreapplication.h>
#include <QtCore/qeventloop.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "../api_vault.h"
#include "api/calls.h"
#include "client_foundation/platform/core_adapter.h"

namespace {

double median(std::vector<double> samples) {
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Spins the GUI thread's event loop until `done`.
template <class Done>
void runUntil(Done done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  auto library = api::CoreLibrary::open(TALLIS_CORE_PATH);
  if (!library) {
    std::fprintf(stderr, "%s\n", library.error().c_str());
    return 1;
  }
  api::CoreClient core(*library, client::coreExecutor());
  QObject owner;

  // An empty call, GUI to GUI.
  std::vector<double> roundTrips;
  for (int i = 0; i < 2'000; ++i) {
    bool answered = false;
    const auto start = std::chrono::steady_clock::now();
    api::calls::init_app(core, client::bind(&owner, [&](api::CallResult<void>) { answered = true; }));
    runUntil([&] { return answered; });
    if (i >= 100)  // the first calls warm the pool up
      roundTrips.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }

  // The journal's listing of 10,000 entries: what delivering it costs the GUI thread.
  bench::filled(core);
  api::ProcedureQuery query;
  query.sort_direction = api::SortDirection::descending;
  std::vector<double> guiCpu;
  for (int i = 0; i < 12; ++i) {
    std::optional<api::ProcedureListing> held;
    const double cpuStart = threadCpuMs();
    api::calls::list_procedures(
        core, query, client::bind(&owner, [&](api::CallResult<api::ProcedureListing> result) {
          if (!result) {
            std::fprintf(stderr, "listing failed: %s\n", result.error().message().c_str());
            std::exit(1);
          }
          held = std::move(*result);
        }));
    runUntil([&] { return held.has_value(); });
    const double cpu = threadCpuMs() - cpuStart;
    if (held->procedures.size() != 10'000) {
      std::fprintf(stderr, "listing holds %zu entries\n", held->procedures.size());
      return 1;
    }
    if (i >= 2) guiCpu.push_back(cpu);
  }

  std::printf("veldrin-ui-calls round_trip_p50_us=%.1f listing_gui_ms=%.3f\n", median(roundTrips),
              median(guiCpu));
  return 0;
}
