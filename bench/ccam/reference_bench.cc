// Snapshot encoding and decoding and the reference's whole-release walks, on a
// full-scale reference read from the public CCAM data (the built-in reference
// when the data is absent).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "storage/snapshot.h"
#include "support/csv_reference.h"

namespace {

using ccam::domain::Nomenclature;

const Nomenclature& reference() {
  static const std::unique_ptr<Nomenclature> loaded = [] {
    const auto csv = std::filesystem::path(VELDRIN_SHARED_DATA) / ccam::testing::kCsvReferencePath;
    if (auto full = ccam::testing::csv_reference(csv)) return std::make_unique<Nomenclature>(std::move(*full));
    return std::make_unique<Nomenclature>(std::move(*ccam::storage::bundled()));
  }();
  return *loaded;
}

void BM_Encode(benchmark::State& state) {
  const auto& n = reference();
  for (auto _ : state) benchmark::DoNotOptimize(ccam::storage::encode(n));
  state.counters["acts"] = static_cast<double>(n.acts().size());
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
  const auto bytes = ccam::storage::encode(reference());
  for (auto _ : state) benchmark::DoNotOptimize(ccam::storage::decode(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_ActsInForce(benchmark::State& state) {
  const auto& n = reference();
  const auto date = n.release().effective_date;
  for (auto _ : state) benchmark::DoNotOptimize(n.acts_in_force(date));
}
BENCHMARK(BM_ActsInForce)->Unit(benchmark::kMicrosecond);

void BM_ChapterActCounts(benchmark::State& state) {
  const auto& n = reference();
  // Two days in turn, so that every call counts anew (the last day's counts are kept).
  const auto day = n.release().effective_date;
  const decltype(day) days[] = {day, day.previous_day().value_or(day)};
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(n.chapter_act_counts(days[i++ % 2]));
}
BENCHMARK(BM_ChapterActCounts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
