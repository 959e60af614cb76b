// App::rekey (every row of the database sealed again under a new key, in one transaction)
// and App::erase_data of the whole register, on a data folder whose register holds 10,000
// realistic entries. The PIN's key stretching runs at the light test cost. Beside the time:
// the resident memory the operation added at its peak over what the process held before it
// (the kernel's high-water mark is reset before each run), and what it held before.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../register_app.h"
#include "../temp_folder.h"

namespace {

constexpr int kEntries = 10'000;
constexpr std::string_view kPin = "123456";

// A "Vm..." field of /proc/self/status in MiB; 0 when absent.
double status_mib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0;
}

// Measures the resident memory one operation adds at its peak; call `start` and `stop` with
// the timing paused.
class PeakGrowth {
 public:
  void start() {
    before_ = status_mib("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";  // resets VmHWM to the present size
  }
  void stop() { most_ = std::max(most_, status_mib("VmHWM") - before_); }
  void report(benchmark::State& state) const {
    state.counters["op_peak_MiB"] = most_;
    state.counters["rss_before_MiB"] = before_;
  }

 private:
  double before_ = 0;
  double most_ = 0;
};

// A filled data folder kept aside; each run works on a fresh copy of it.
class Fixture {
 public:
  Fixture() {
    auto started = runtime::Runtime::start();
    if (!started) std::abort();
    runtime_ = std::move(*started);
    auto app = bench::open_app(original(), *runtime_);
    auto enrollment = app->create_vault(kPin);
    if (!enrollment) std::abort();
    secret_ = std::move(enrollment->device_secret);
    auto session = app->session();
    if (!session) std::abort();
    bench::fill_register(**session, kEntries);
  }
  ~Fixture() { runtime_.reset(); }

  // A fresh unlocked App over a copy of the filled folder.
  std::unique_ptr<app::App> copy() {
    std::filesystem::remove_all(working());
    std::filesystem::copy(original(), working(), std::filesystem::copy_options::recursive);
    auto app = bench::open_app(working(), *runtime_);
    if (!app->unlock(kPin, secret_.bytes())) std::abort();
    return app;
  }
  std::span<const std::uint8_t> secret() const { return secret_.bytes(); }

 private:
  std::filesystem::path original() const { return folder_.file().parent_path() / "original"; }
  std::filesystem::path working() const { return folder_.file().parent_path() / "working"; }

  bench::TempFolder folder_;
  std::unique_ptr<runtime::Runtime> runtime_;
  foundation::crypto::SecretKey secret_ = foundation::crypto::SecretKey(foundation::crypto::SecretKey::Bytes{});
};

Fixture& fixture() {
  static Fixture made;
  return made;
}

void BM_Rekey(benchmark::State& state) {
  Fixture& f = fixture();
  PeakGrowth peak;
  for (auto _ : state) {
    state.PauseTiming();
    auto app = f.copy();
    auto session = app->session();
    auto method = foundation::vault::PinUnlock::create(kPin, f.secret());
    auto key = foundation::crypto::SecretKey::random();
    if (!session || !method || !key) std::abort();
    peak.start();
    state.ResumeTiming();
    if (!app->rekey((*session)->store, *method, *key)) state.SkipWithError("rekey failed");
    state.PauseTiming();
    peak.stop();
    session->reset();
    app.reset();
    state.ResumeTiming();
  }
  peak.report(state);
}
BENCHMARK(BM_Rekey)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_EraseEverything(benchmark::State& state) {
  Fixture& f = fixture();
  procedure_log::application::erase::EraseScope scope;
  scope.entries = scope.templates = scope.profile = true;
  for (auto kind : procedure_log::application::erase::kCatalogKinds) scope.catalogs.insert(kind);
  PeakGrowth peak;
  for (auto _ : state) {
    state.PauseTiming();
    auto app = f.copy();
    peak.start();
    state.ResumeTiming();
    auto report = app->erase_data(kPin, f.secret(), scope);
    if (!report || report->entries != kEntries) state.SkipWithError("erase failed");
    state.PauseTiming();
    peak.stop();
    app.reset();
    state.ResumeTiming();
  }
  peak.report(state);
}
BENCHMARK(BM_EraseEverything)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
BENCHMARK_MAIN();
