// The import of whole releases from their ZIP archives: the public release 81 rebuilt in
// the official layout, and a synthetic release the size of an official one (8,300 acts of
// six versions, 16 grids, about 1.6 million price rows, in a nested archive). Peak memory
// is the resident high-water mark of the import beyond what the process held before it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "ingest/entry.h"
#include "support/csv_reference.h"
#include "support/release.h"

namespace {

using Archives = std::vector<std::vector<std::uint8_t>>;

// Gives freed memory back to the system, so that the import cannot reuse pages that the
// input's making left resident, then resets the resident high-water mark.
void reset_peak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Resident kibibytes now and at the high-water mark.
std::pair<double, double> resident() {
  std::ifstream in("/proc/self/status");
  double now = 0;
  double peak = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmRSS:")) now = std::stod(line.substr(6));
    if (line.starts_with("VmHWM:")) peak = std::stod(line.substr(6));
  }
  return {now, peak};
}

void run(benchmark::State& state, const Archives& archives, const ccam::domain::Date& since) {
  double peak_mib = 0;
  for (auto _ : state) {
    reset_peak();
    const double before = resident().first;
    auto reference = ccam::ingest::from_archives(archives, since, ccam::ingest::kReleaseLimits);
    peak_mib = std::max(peak_mib, (resident().second - before) / 1024.0);
    if (!reference) {
      state.SkipWithError(reference.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(reference->acts().size());
  }
  state.counters["peak_MiB_beyond_input"] = peak_mib;
  std::size_t bytes = 0;
  for (const auto& a : archives) bytes += a.size();
  state.counters["archive_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

void BM_ImportRelease81(benchmark::State& state) {
  static const std::optional<Archives> archives = []() -> std::optional<Archives> {
    const auto csv = std::filesystem::path(VELDRIN_SHARED_DATA) / ccam::testing::kCsvReferencePath;
    auto expected = ccam::testing::csv_reference(csv);
    if (!expected) return std::nullopt;
    return Archives{ccam::testing::release_zip(ccam::testing::release_of(*expected, "CCAM\r\n8100\r\n"))};
  }();
  if (!archives) {
    state.SkipWithError("missing shared data file ccam/instamedsolutions-rpps_api/v81/ccam.csv");
    return;
  }
  run(state, *archives, *ccam::domain::Date::from_ymd(2025, 1, 1));
}
BENCHMARK(BM_ImportRelease81)->Unit(benchmark::kMillisecond);

void BM_ImportOfficialSize(benchmark::State& state) {
  static const Archives archives = [] {
    ccam::testing::Synthetic shape;
    shape.acts = 8300;
    shape.versions = 6;
    shape.twice = 0;
    shape.grids = 16;
    shape.second_activity = 1;
    return Archives{ccam::testing::release_zip(ccam::testing::synthetic_release(shape))};
  }();
  run(state, archives, *ccam::domain::Date::from_ymd(2015, 1, 1));
}
BENCHMARK(BM_ImportOfficialSize)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
