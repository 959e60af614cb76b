// The entry repository over an entries document of 10,000 realistic entries: the first
// `all` (decoding every entry), a cached `all`, one `save` of an edited entry with its
// persist, whose tail holds the snapshot rewritten at every 64th chunk, and the writer
// alone without persisting.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../register_entries.h"
#include "../temp_folder.h"
#include "foundation/crdt/document_handle.h"
#include "modules/procedure_log/infrastructure/documents/entry_repository.h"

namespace {

namespace fc = foundation::crdt;
namespace domain = procedure_log::domain;
using bench::entry;
using domain::entry::ProcedureEntry;
using procedure_log::infrastructure::DocumentProcedureRepository;

// Times reads and saves through DocumentProcedureRepository, then write_entry on its own. The
// first three benchmarks share one Fixture whose database is on disk, and each makes its own
// repository over the same document handle. BM_SaveOne changes that shared document, so it is
// registered after the two that read it. BM_WriteOneInMemory leaves the fixture alone and fills a
// document of its own.
constexpr int kEntries = 10'000;
const std::vector<std::string> kNames = {"procedure_log.entries"};

class Fixture {
 public:
  Fixture() {
    auto storage = foundation::storage::Storage::open(folder_.file());
    if (!storage) std::abort();
    foundation::crypto::SecretKey::Bytes key;
    key.fill(7);
    store_ = std::make_shared<foundation::storage::SealedStore>(*storage, foundation::crypto::SecretKey(key));
    auto documents = fc::Documents::open(kNames, store_, ::crdt::ActorId(16, 0x42));
    if (!documents) std::abort();
    documents_.emplace(std::move(*documents));
    DocumentProcedureRepository repository(handle());
    // Twenty batches of 500. The inner loop has no upper clamp, so kEntries must stay a multiple
    // of 500, or the last batch would add entries past it and the size check in BM_FirstAll would
    // fail.
    for (int start = 0; start < kEntries; start += 500) {
      std::vector<ProcedureEntry> batch;
      for (int n = start; n < start + 500; ++n) batch.push_back(entry(n));
      if (!repository.save_all(batch)) std::abort();
    }
  }
  fc::DocumentHandle handle() const { return documents_->expect(kNames[0]); }

 private:
  // Members are destroyed in reverse order, so the documents and this store pointer go before the
  // folder that holds the database file is deleted.
  bench::TempFolder folder_;
  fc::Store store_;
  std::optional<fc::Documents> documents_;
};

// Built at the first call, which the benchmarks make before their timed loop, so the fill is not
// measured. A run filtered to BM_WriteOneInMemory never builds it.
Fixture& fixture() {
  static Fixture made;
  return made;
}

void BM_FirstAll(benchmark::State& state) {
  const fc::DocumentHandle handle = fixture().handle();
  for (auto _ : state) {
    // A new repository in each iteration makes the call below a first `all` again; one kept
    // outside the loop would answer from its cache.
    DocumentProcedureRepository repository(handle);
    auto all = repository.all();
    if (!all || (*all)->size() != kEntries) state.SkipWithError("all failed");
    benchmark::DoNotOptimize(all);
  }
}
BENCHMARK(BM_FirstAll)->Unit(benchmark::kMillisecond);

void BM_CachedAll(benchmark::State& state) {
  DocumentProcedureRepository repository(fixture().handle());
  // This untimed call fills the cache, so the loop measures cached answers from its first
  // iteration.
  if (!repository.all()) state.SkipWithError("all failed");
  for (auto _ : state) {
    auto all = repository.all();
    benchmark::DoNotOptimize(all);
  }
}
BENCHMARK(BM_CachedAll)->Unit(benchmark::kNanosecond);

void BM_SaveOne(benchmark::State& state) {
  DocumentProcedureRepository repository(fixture().handle());
  std::vector<double> micros;
  int n = 0;
  for (auto _ : state) {
    // 37 shares no factor with 10,000, so the 640 saves edit 640 different entries spread over the
    // register: 0, 37, 74, and after 9,990 comes 27.
    ProcedureEntry edited = entry(n * 37 % kEntries);
    edited.content.clinical.notes += " Pansement à J" + std::to_string(n) + ".";
    edited.content.billing.over_fee = domain::values::Money::from_cents(1'000 + n).value();
    edited.updated_at = calendar::UtcDateTime::from_unix_millis(1'700'000'000'000 + n).value();
    // The percentiles start their clock here, after the edit is built, while the benchmark's own
    // mean also includes building it.
    const auto start = std::chrono::steady_clock::now();
    if (!repository.save(edited)) state.SkipWithError("save failed");
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    ++n;
  }
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
}
// With one chunk per save, 640 iterations take in ten snapshot rewrites. The p99 is the sorted
// sample 640 * 99 / 100 = 633, which lies among the ten slowest (630 to 639).
BENCHMARK(BM_SaveOne)->Unit(benchmark::kMicrosecond)->Iterations(640);

// The entry writer alone on an in-memory document of 10,000 entries: what a save costs
// before its persist (whose fsync dominates the save above on most disks).
void BM_WriteOneInMemory(benchmark::State& state) {
  ::crdt::Document doc(::crdt::ActorId(16, 0x43));
  for (int n = 0; n < kEntries; ++n) {
    if (!procedure_log::infrastructure::write_entry(doc, entry(n))) std::abort();
  }
  // Commits the fill before timing, so the first timed commit carries one edit and not 10,000
  // entries.
  doc.commit();
  int n = 0;
  for (auto _ : state) {
    ProcedureEntry edited = entry(n * 37 % kEntries);
    edited.content.billing.over_fee = domain::values::Money::from_cents(1'000 + n).value();
    edited.updated_at = calendar::UtcDateTime::from_unix_millis(1'700'000'000'000 + n).value();
    if (!procedure_log::infrastructure::write_entry(doc, edited)) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(doc.commit());
    ++n;
  }
}
BENCHMARK(BM_WriteOneInMemory)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
