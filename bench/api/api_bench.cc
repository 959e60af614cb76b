// Round trips through the loaded core library: an asynchronous call answered on the
// worker pool and posted back, and a synchronous call answered inline. The p50 counter
// is the median of the measured calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "api/calls.h"
#include "api/client.h"

namespace {

api::CoreClient& client() {
  static api::CoreClient* const instance = [] {
    auto library = api::CoreLibrary::open(TALLIS_CORE_PATH);
    if (!library) {
      std::fprintf(stderr, "%s\n", library.error().c_str());
      std::exit(1);
    }
    return new api::CoreClient(*library, [](std::function<void()> job) { job(); });
  }();
  return *instance;
}

double median(std::vector<double>& samples) {
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

void BM_AsyncRoundTrip(benchmark::State& state) {
  auto& core = client();
  std::mutex mutex;
  std::condition_variable answered;
  std::vector<double> samples;
  for (auto _ : state) {
    bool done = false;
    const auto start = std::chrono::steady_clock::now();
    api::calls::init_app(core, [&](api::CallResult<void>) {
      std::lock_guard hold(mutex);
      done = true;
      answered.notify_one();
    });
    std::unique_lock hold(mutex);
    answered.wait(hold, [&] { return done; });
    samples.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["p50_us"] = median(samples);
}
BENCHMARK(BM_AsyncRoundTrip);

void BM_SyncRoundTrip(benchmark::State& state) {
  auto& core = client();
  for (auto _ : state) benchmark::DoNotOptimize(api::calls::pin_length(core));
}
BENCHMARK(BM_SyncRoundTrip);

}  // namespace

BENCHMARK_MAIN();
