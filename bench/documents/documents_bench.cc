// The document set at session start, with an entries document of 10,000 entries stored as a
// snapshot and 63 chunks; and one edit with its persist, whose tail is the 64th chunk that
// calls for a fresh snapshot (written by the document's writer thread while edits go on).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../temp_folder.h"
#include "../timing.h"
#include "foundation/crdt/document_handle.h"
#include "foundation/crdt/values.h"

namespace {

using foundation::crdt::Document;
using foundation::crdt::DocumentHandle;
using foundation::crdt::DocumentResult;
using foundation::crdt::Documents;
using foundation::crdt::Store;
using foundation::storage::SealedStore;
using foundation::storage::Storage;
namespace fc = foundation::crdt;

// Only the entries document is written here; the others are opened along with it as part of the
// set.
const std::vector<std::string> kNames = {"system",
                                         "procedure_log.entries",
                                         "procedure_log.templates",
                                         "procedure_log.catalogs",
                                         "procedure_log.profile",
                                         "procedure_log.favorites"};
const ::crdt::ActorId kActor(16, 0x42);

using bench::TempFolder;

// Called twice on each folder, once to fill it and once to measure. The key is the same fixed one
// each time, so the second store can read what the first one sealed.
Store make_store(const TempFolder& folder) {
  auto storage = Storage::open(folder.file());
  if (!storage) std::abort();
  foundation::crypto::SecretKey::Bytes key;
  key.fill(7);
  return std::make_shared<SealedStore>(*storage, foundation::crypto::SecretKey(key));
}

// Builds a UUID-shaped id from i, which appears in the first and last groups: 10 gives
// 0000000a-0000-4000-8000-00000000000a. Ids of related records use offsets of 100000 and 200000,
// well past the entries' own range.
std::string entry_id(int i) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", static_cast<unsigned>(i),
                static_cast<unsigned>(i));
  return text;
}

// An entry map shaped like the logbook's: dates as text, names, ids, a note, times.
::crdt::Result<void> write_entry(::crdt::Document& doc, int i) {
  RESULT_TRY(const ::crdt::ObjId entry, doc.put_object(::crdt::kRoot, entry_id(i), ::crdt::ObjType::map));
  // Month and day each vary in one digit, which keeps the text at ten characters: i = 25 gives
  // 2025-08-15. Months run from 01 to 09 and days from 10 to 19.
  RESULT_TRY_VOID(fc::set_str(doc, entry, "surgery_date",
                              "2025-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10)));
  RESULT_TRY_VOID(fc::set_str(doc, entry, "patient_last_name", "Patient" + std::to_string(i)));
  RESULT_TRY_VOID(fc::set_str(doc, entry, "patient_first_name", "Prénom"));
  RESULT_TRY_VOID(fc::set_str(doc, entry, "patient_sex", i % 2 ? "male" : "female"));
  // Entries share 40 surgery types and 70 codifications, so these ids repeat across the document.
  RESULT_TRY_VOID(fc::set_str(doc, entry, "surgery_type_id", entry_id(i % 40 + 100000)));
  RESULT_TRY_VOID(fc::set_str(doc, entry, "codification_ids", entry_id(i % 70 + 200000)));
  // The key embeds the codification id written just above, so both must use the same expression.
  RESULT_TRY_VOID(fc::set_i64(doc, entry, "act:" + entry_id(i % 70 + 200000) + ":activity", 1));
  RESULT_TRY_VOID(fc::set_i64(doc, entry, "duration_minutes", 30 + i % 90));
  RESULT_TRY_VOID(fc::set_i64(doc, entry, "over_fee_cents", 5000 * (i % 5)));
  RESULT_TRY_VOID(fc::set_text(doc, entry, "notes", "Suites simples, contrôle à six semaines."));
  RESULT_TRY_VOID(fc::set_timestamp(doc, entry, "created_at", 1'700'000'000'000 + i * 60'000LL));
  RESULT_TRY_VOID(fc::set_timestamp(doc, entry, "updated_at", 1'700'000'000'000 + i * 60'000LL));
  return {};
}

// Stores the entries document as a snapshot of 10,000 entries plus 63 chunks of one edit.
void fill(const Store& store) {
  auto documents = Documents::open(kNames, store, kActor);
  if (!documents) std::abort();
  DocumentHandle entries = documents->expect("procedure_log.entries");
  constexpr int kEntries = 10'000;
  constexpr int kBatch = 500;
  // 20 commits of 500 entries, then enough single edits to make the snapshot fold and
  // leave 63 chunks behind it.
  for (int start = 0; start < kEntries; start += kBatch) {
    // An error inside the callback returns through RESULT_TRY_VOID and reaches the check below,
    // which ends the program.
    auto done = entries.change([&](::crdt::Document& doc) -> DocumentResult<void> {
      for (int i = start; i < start + kBatch; ++i) RESULT_TRY_VOID(write_entry(doc, i));
      return {};
    });
    if (!done) std::abort();
  }
  // 107 edits. The first 44 bring the 20 batches to 64 chunks, which fold into a snapshot, and the
  // other 63 stay behind it. The literal 64 has to agree with fc::kChunksPerSnapshot, or the
  // measured runs start from another state.
  for (int i = 0; i < 64 - 20 + 63; ++i) {
    auto done = entries.change([&](::crdt::Document& doc) -> DocumentResult<void> {
      // Entries 0 to 106 were all written by the first batch, so the map is there to dereference.
      RESULT_TRY(const auto entry, fc::get_map(doc, ::crdt::kRoot, entry_id(i)));
      RESULT_TRY_VOID(fc::set_i64(doc, *entry, "duration_minutes", 200 + i));
      return {};
    });
    if (!done) std::abort();
  }
}

void BM_OpenDocumentSet(benchmark::State& state) {
  TempFolder folder;
  {
    // The filling store goes out of scope before the measured one is made, so the benchmark starts
    // from a store opened afresh on the folder.
    const Store store = make_store(folder);
    fill(store);
  }
  const Store store = make_store(folder);
  bench::RunTimes times;
  for (auto _ : state) {
    times.start();
    auto documents = Documents::open(kNames, store, kActor);
    // Stopped before the check and before the set is destroyed at the end of the iteration, so
    // neither counts in the printed medians.
    times.stop();
    if (!documents) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(documents);
  }
  std::printf("documents_open: runs=%zu wall_p50_ms=%.1f cpu_p50_ms=%.1f\n", times.runs(), times.wall_median(),
              times.cpu_median());
}
// A fixed count keeps the library from calling the function again, fill included, to find one of
// its own. Being odd, it has a middle run.
BENCHMARK(BM_OpenDocumentSet)->Unit(benchmark::kMillisecond)->Iterations(21);

// CPU time of the calling thread only, so work done by the document's writer thread does not show
// up in it.
double thread_cpu_us() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Takes a copy to sort, because the caller still needs its samples in edit order to find the
// snapshot edits. With 640 values, 99 picks index 633, and 100 would pick 640 but is capped to
// 639, the maximum.
double percentile(std::vector<double> values, std::size_t per_hundred) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * per_hundred / 100)];
}

void BM_ChangeWithPersist(benchmark::State& state) {
  TempFolder folder;
  {
    const Store store = make_store(folder);
    fill(store);
  }
  const Store store = make_store(folder);
  auto documents = Documents::open(kNames, store, kActor);
  if (!documents) std::abort();
  DocumentHandle entries = documents->expect("procedure_log.entries");
  std::vector<double> wall;
  std::vector<double> cpu;
  std::int64_t n = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The CPU reading sits inside the wall reading, at the start and at the end.
    const double cpu_start = thread_cpu_us();
    auto done = entries.change([&](::crdt::Document& doc) -> DocumentResult<void> {
      // Walks through the entries in order and would wrap after 10,000; the 640 iterations set
      // below stay within those that fill() wrote.
      RESULT_TRY(const auto entry, fc::get_map(doc, ::crdt::kRoot, entry_id(static_cast<int>(n % 10'000))));
      // Values run from 1000 to 1639 and never equal what fill() stored, a multiple of 5000, so
      // each edit really changes the field.
      RESULT_TRY_VOID(fc::set_i64(doc, *entry, "over_fee_cents", 1000 + n));
      return {};
    });
    cpu.push_back(thread_cpu_us() - cpu_start);
    wall.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    if (!done) state.SkipWithError("change failed");
    ++n;
  }
  // The store holds 63 chunks at the start: every 64th edit folds them into a snapshot, and
  // the edit after it shows what a snapshot leaves for the next one.
  double snapshot_max = 0;
  double next_max = 0;
  for (std::size_t i = 0; i < wall.size(); ++i) {
    // Relies on edit 0 being the 64th chunk. With 640 edits, that makes ten snapshot edits, at 0,
    // 64 and so on up to 576, each followed by one counted in next_max.
    if (i % fc::kChunksPerSnapshot == 0) snapshot_max = std::max(snapshot_max, wall[i]);
    if (i % fc::kChunksPerSnapshot == 1) next_max = std::max(next_max, wall[i]);
  }
  const double p50 = percentile(wall, 50);
  // Ten snapshot edits in 640 are about 1.6 percent, so if they are the slowest ones, p99 falls
  // among them.
  const double p99 = percentile(wall, 99);
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = p99;
  std::printf(
      "documents_persist: edits=%zu wall_p50_us=%.0f wall_p99_us=%.0f wall_max_us=%.0f cpu_p50_us=%.0f "
      "cpu_p99_us=%.0f snapshot_edit_max_us=%.0f next_edit_max_us=%.0f\n",
      wall.size(), p50, p99, percentile(wall, 100), percentile(cpu, 50), percentile(cpu, 99), snapshot_max,
      next_max);
}
// Ten full rounds of 64 edits. Another count would change the share of snapshot edits and with it
// what p99 shows.
BENCHMARK(BM_ChangeWithPersist)->Unit(benchmark::kMicrosecond)->Iterations(640);

}  // namespace
BENCHMARK_MAIN();
