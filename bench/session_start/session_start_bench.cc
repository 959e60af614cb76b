// App::start_session from an unlocked vault (the PIN's key stretching is left out) over a
// register of 10,000 realistic entries: compaction, the six documents' loads, the signing
// identity, the registration, the register module and the idle sync engine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "../register_app.h"
#include "../temp_folder.h"
#include "../timing.h"

namespace {

constexpr int kEntries = 10'000;
constexpr std::string_view kPin = "123456";

class Fixture {
 public:
  Fixture() {
    auto started = runtime::Runtime::start();
    if (!started) std::abort();
    runtime_ = std::move(*started);
    app_ = bench::open_app(folder_.file().parent_path() / "data", *runtime_);
    auto enrollment = app_->create_vault(kPin);
    if (!enrollment) std::abort();
    secret_ = std::move(enrollment->device_secret);
    auto session = app_->session();
    if (!session) std::abort();
    bench::fill_register(**session, kEntries);
    app_->lock();
  }
  ~Fixture() {
    app_.reset();
    runtime_.reset();
  }

  app::App& app() { return *app_; }

  foundation::vault::UnlockedVault unlocked() const {
    auto method = foundation::vault::PinUnlock::create(kPin, secret_.bytes());
    if (!method) std::abort();
    auto vault = app_->vault().unlock(*method);
    if (!vault) std::abort();
    return std::move(*vault);
  }

 private:
  bench::TempFolder folder_;
  std::unique_ptr<runtime::Runtime> runtime_;
  std::unique_ptr<app::App> app_;
  foundation::crypto::SecretKey secret_ = foundation::crypto::SecretKey(foundation::crypto::SecretKey::Bytes{});
};

Fixture& fixture() {
  static Fixture made;
  return made;
}

void BM_StartSession(benchmark::State& state) {
  Fixture& f = fixture();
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
  std::printf("session_start: entries=%d runs=%zu wall_p50_ms=%.1f cpu_p50_ms=%.1f\n", kEntries, times.runs(),
              times.wall_median(), times.cpu_median());
}
BENCHMARK(BM_StartSession)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(21);

}  // namespace
BENCHMARK_MAIN();
