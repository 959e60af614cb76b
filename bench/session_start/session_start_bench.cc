// App::start_session from an unlocked vault (the PIN's key stretching is left out) over a
// register of 10,000 realistic entries: compaction, the six documents' loads, the signing
// identity, the registration, the register module and the idle sync engine.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <vector>

#include "session_fixture.h"

namespace {

// The page faults the process took so far: fresh memory costs one per 4 KiB page at its
// first touch, which weighs on a session start much as its own work does.
double minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt);
}

void BM_StartSession(benchmark::State& state) {
  bench::SessionFixture& f = bench::session_fixture();
  bench::RunTimes times;
  std::vector<double> faults;
  for (auto _ : state) {
    state.PauseTiming();
    auto vault = f.unlocked();
    state.ResumeTiming();
    const double faults_before = minor_faults();
    times.start();
    const bool started = f.app().start_session(std::move(vault)).has_value();
    times.stop();
    faults.push_back(minor_faults() - faults_before);
    if (!started) state.SkipWithError("start failed");
    state.PauseTiming();
    f.app().lock();
    state.ResumeTiming();
  }
  std::printf("session_start: entries=%d runs=%zu wall_p50_ms=%.1f cpu_p50_ms=%.1f page_faults_p50=%.0f\n",
              bench::kEntries, times.runs(), times.wall_median(), times.cpu_median(), bench::median(faults));
}
BENCHMARK(BM_StartSession)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(21);

}  // namespace
BENCHMARK_MAIN();
