// App::start_session from an unlocked vault (the PIN's key stretching is left out) over a
// register of 10,000 realistic entries: compaction, the six documents' loads, the signing
// identity, the registration, the register module and the idle sync engine.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "session_fixture.h"

namespace {

void BM_StartSession(benchmark::State& state) {
  bench::SessionFixture& f = bench::session_fixture();
  bench::RunTimes times;
  for (auto _ : state) {
    state.PauseTiming();
    auto vault = f.unlocked();
    state.ResumeTiming();
    times.start();
    const bool started = f.app().start_session(std::move(vault)).has_value();
    times.stop();
    if (!started) state.SkipWithError("start failed");
    state.PauseTiming();
    f.app().lock();
    state.ResumeTiming();
  }
  std::printf("session_start: entries=%d runs=%zu wall_p50_ms=%.1f cpu_p50_ms=%.1f\n", bench::kEntries, times.runs(),
              times.wall_median(), times.cpu_median());
}
BENCHMARK(BM_StartSession)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(21);

}  // namespace
BENCHMARK_MAIN();
