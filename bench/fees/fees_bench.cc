// The coding-reference port over a real database file: a cache hit with two threads
// calling, the first fill of a session whose stored release is the full-scale public
// CCAM reference, and `chapter` and `details` on that reference.
//   build/bench/fees/bench_fees
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bench/temp_folder.h"
#include "foundation/storage/sealed_store.h"
#include "modules/procedure_log/infrastructure/ccam/ccam_act_reference.h"
#include "storage/snapshot.h"
#include "support/csv_reference.h"

namespace {

namespace model = ccam::domain;
using model::Date;
using procedure_log::infrastructure::ccam::CcamActReference;
using procedure_log::infrastructure::ccam::Ingest;
using procedure_log::infrastructure::ccam::kReferenceSetting;

namespace profile = procedure_log::domain::profile;
const profile::BillingProfile kSurgeon = *profile::BillingProfile::create(
    profile::Specialty::surgery_obstetrics, profile::Sector::sector_1, profile::PracticeOption::none);

Ingest no_import() {
  return [](auto, const auto&, const auto&) {
    return result::Result<model::Nomenclature, ccam::ingest::IngestError>(
        result::unexpected(ccam::ingest::IngestError::not_zip()));
  };
}

// A database whose setting holds the full-scale reference, or nothing when the public
// data is absent.
struct Session {
  bench::TempFolder folder;
  std::shared_ptr<foundation::storage::Storage> storage;
  std::optional<foundation::storage::SealedStore> store;
  bool full_scale = false;

  Session() {
    storage = std::move(foundation::storage::Storage::open(folder.file())).value();
    foundation::crypto::SecretKey::Bytes key;
    key.fill(7);
    store.emplace(storage, foundation::crypto::SecretKey(key));
    const auto csv = std::filesystem::path(VELDRIN_SHARED_DATA) / ccam::testing::kCsvReferencePath;
    if (auto full = ccam::testing::csv_reference(csv)) {
      full_scale = store->put_setting(kReferenceSetting, ccam::storage::encode(*full)).has_value();
    }
  }

  std::unique_ptr<CcamActReference> port() const {
    return std::make_unique<CcamActReference>(*store, no_import());
  }
};

Session& session() {
  static Session shared;
  return shared;
}

const CcamActReference& warm_port() {
  static const std::unique_ptr<CcamActReference> port = [] {
    auto made = session().port();
    (void)made->current();
    return made;
  }();
  return *port;
}

void BM_CacheHit(benchmark::State& state) {
  const auto& port = warm_port();
  for (auto _ : state) benchmark::DoNotOptimize(port.current());
}
BENCHMARK(BM_CacheHit)->Threads(1)->Threads(2)->UseRealTime();

void BM_FirstFill(benchmark::State& state) {
  if (!session().full_scale)
    state.SkipWithError("missing the public CCAM data: the built-in reference is filled");
  for (auto _ : state) {
    state.PauseTiming();
    auto port = session().port();
    state.ResumeTiming();
    benchmark::DoNotOptimize(port->current());
    state.PauseTiming();
    port.reset();
    state.ResumeTiming();
  }
  state.counters["acts"] = static_cast<double>(warm_port().info().acts_in_force);
}
BENCHMARK(BM_FirstFill)->Unit(benchmark::kMillisecond);

// The chapter of the first act in force, and that act.
std::pair<std::uint32_t, std::string> browsed() {
  const auto loaded = warm_port().current();
  const Date date = loaded->nomenclature.release().effective_date;
  for (const auto& [act, version] : loaded->nomenclature.acts_in_force(date)) {
    if (version->chapter) return {*version->chapter, act->code().str()};
  }
  return {0, {}};
}

void BM_Chapter(benchmark::State& state) {
  const auto& port = warm_port();
  const auto [chapter, act] = browsed();
  const Date date = port.current()->nomenclature.release().effective_date;
  for (auto _ : state) benchmark::DoNotOptimize(port.chapter(chapter, date, kSurgeon));
  state.counters["acts"] = static_cast<double>(port.chapter(chapter, date, kSurgeon)->acts.size());
}
BENCHMARK(BM_Chapter)->Unit(benchmark::kMillisecond);

void BM_Details(benchmark::State& state) {
  const auto& port = warm_port();
  const auto [chapter, act] = browsed();
  const Date date = port.current()->nomenclature.release().effective_date;
  for (auto _ : state) benchmark::DoNotOptimize(port.details(act, date, kSurgeon));
}
BENCHMARK(BM_Details)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
