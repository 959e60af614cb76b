// Register-shaped documents: entries of 30 keys under UUID-like root keys, one commit
// per entry, as the logbook writes them. Reports commit p50/p99, the full save size and
// the load time, then runs the per-operation benchmarks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../timing.h"
#include "crdt/document.h"

namespace {

std::string entry_key(std::size_t i) {
  // The first group scatters the keys, so entries made one after the other don't sort one after
  // the other: i = 1 starts with 9e3779b1 and i = 2 with 3c6ef363. The remainder stays below 2^32
  // and so fits eight hex digits. The last group is i itself, which keeps the keys distinct. With
  // 36 characters and the terminator, a key fits the buffer.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08zx-1b2c-4d5e-8f90-%012zx", i * 2654435761u % 0xFFFFFFFFu, i);
  return buf;
}

// Fills one entry and leaves the commit to build(). Only the key, the last name (97 variants), the
// duration (45 to 104) and the two times depend on i; the other values repeat in each entry, which
// matters when reading the save size.
void write_entry(crdt::Document& d, std::size_t i) {
  const crdt::ObjId m = d.put_object(crdt::kRoot, entry_key(i), crdt::ObjType::map).value();
  (void)d.put(m, "surgery_date", "2024-03-14");
  (void)d.put(m, "patient_last_name", "Martin" + std::to_string(i % 97));
  (void)d.put(m, "patient_first_name", "Claire");
  (void)d.put(m, "patient_birth_date", "1961-07-02");
  (void)d.put(m, "patient_sex", "female");
  (void)d.put(m, "tag_ids", "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b 0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c");
  (void)d.put(m, "pathology_id", "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a60");
  (void)d.put(m, "laterality", "left");
  (void)d.put(m, "surgery_type_id", "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a61");
  (void)d.put(m, "surgery:0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a61:side", "left");
  (void)d.put(m, "laboratory_id", "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a62");
  (void)d.put(m, "duration_minutes", std::int64_t{45 + static_cast<std::int64_t>(i % 60)});
  // Notes are text objects rather than string values, so each takes two steps: create the object,
  // then insert at position 0 with nothing deleted. The bytes C3 A0 are the UTF-8 form of an
  // accented a, and the space after them ends the hex escape.
  const crdt::ObjId notes = d.put_object(m, "notes", crdt::ObjType::text).value();
  (void)d.splice_text(notes, 0, 0, "Suites simples, revoir \xC3\xA0 J15.");
  (void)d.put(m, "codification_ids", "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a63");
  (void)d.put(m, "act:0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a63:activity", std::int64_t{1});
  (void)d.put(m, "act:0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a63:phase", std::int64_t{0});
  (void)d.put(m, "act:0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a63:modifiers", "AF");
  (void)d.put(m, "over_fee_cents", std::int64_t{15000});
  (void)d.put(m, "emergency", std::int64_t{1});
  (void)d.put(m, "over_fee_reason", "patient_requirement");
  (void)d.put(m, "estimate_given", std::int64_t{1});
  (void)d.put(m, "payment:0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a64:date", "2024-03-20");
  (void)d.put(m, "payment:0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a64:amount_cents", std::int64_t{23000});
  (void)d.put(m, "payment:0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a64:kind", "ccam");
  (void)d.put(m, "payments_settled", std::int64_t{1});
  (void)d.put(m, "post_op_outcome", "uneventful");
  const crdt::ObjId follow = d.put_object(m, "follow_up_notes", crdt::ObjType::text).value();
  (void)d.splice_text(follow, 0, 0, "RAS");
  (void)d.put(m, "created_at", crdt::Timestamp{1710400000000 + static_cast<std::int64_t>(i) * 1000});
  (void)d.put(m, "updated_at", crdt::Timestamp{1710400000000 + static_cast<std::int64_t>(i) * 1000});
}

// Finds the object stored under a root key. A failed read, a missing key and a value that is not
// an object all give kRoot, so a caller with a wrong key reads or writes the root map instead of
// getting an error. Callers must pass keys of entries that were built.
crdt::ObjId child(const crdt::Document& d, const std::string& key) {
  const auto item = d.get(crdt::kRoot, key);
  if (item && *item)
    if (const auto* o = std::get_if<crdt::ObjectValue>(&(*item)->value)) return o->id;
  return crdt::kRoot;
}

// Writes the entries in order, one commit each. With commit_us set, it appends one sample per
// entry in microseconds; callers that only want the document pass null.
crdt::Document build(std::size_t entries, std::vector<double>* commit_us) {
  crdt::Document d(crdt::ActorId(16, 3));
  for (std::size_t i = 0; i < entries; ++i) {
    // The sample covers writing the entry's keys as well as the commit.
    const auto t0 = std::chrono::steady_clock::now();
    write_entry(d, i);
    // Commit times count up from a fixed base, one millisecond per entry, so they don't depend on
    // the clock.
    d.commit(crdt::CommitOptions{std::nullopt, 1710400000000 + static_cast<std::int64_t>(i)});
    if (commit_us != nullptr)
      commit_us->push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  return d;
}

// Measures one document through its life: build, save, first load, repeated loads, then edits and
// saves on the loaded copy. Needs at least 8008 entries, because the later edits reach entry 8007
// and the percentiles index into the samples.
void report(std::size_t entries) {
  std::vector<double> us;
  const auto t0 = std::chrono::steady_clock::now();
  crdt::Document d = build(entries, &us);
  const double build_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::sort(us.begin(), us.end());
  const auto t_save = std::chrono::steady_clock::now();
  const double save_cpu0 = bench::process_cpu_ms();
  const auto bytes = d.save();
  const double save_cpu_ms = bench::process_cpu_ms() - save_cpu0;
  const double save_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t_save).count();
  // The load's peak: how far the resident size rose above where it stood before the load.
  const bool peak_reset = bench::reset_peak_rss();
  // The built document and its bytes are still alive here, so they are part of the baseline and
  // drop out of the differences below.
  const double rss_before = bench::status_mb("VmRSS");
  const auto t1 = std::chrono::steady_clock::now();
  auto loaded = crdt::Document::load(bytes);
  const double load_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count();
  // Must be read before the repeated loads, which could raise the peak. If the peak could not be
  // reset it may still date from the build, so -1 is printed instead.
  const double load_peak_mb = peak_reset ? bench::status_mb("VmHWM") - rss_before : -1;
  // What stays resident after the load, as opposed to its peak.
  const double load_kept_mb = bench::status_mb("VmRSS") - rss_before;
  // Later loads, the heap warm, as a session started again after a lock; each document's
  // drop (as a lock ends the session) timed apart.
  bench::RunTimes warm;
  bench::RunTimes drop;
  // An odd number of runs has a middle one for the median.
  for (int k = 0; k < 11; ++k) {
    warm.start();
    auto again = crdt::Document::load(bytes);
    warm.stop();
    if (!again) std::abort();
    // The document is moved into an inner scope so that its destructor runs between start and
    // stop; only the moved-from shell is left to the end of the loop body.
    drop.start();
    { const crdt::Document gone = std::move(*again); }
    drop.stop();
  }
  // Checked before the edits below, which add a root key and a commit and would make both
  // comparisons fail. A failed load stops at the first operand and reports ok=0.
  const bool ok = loaded && loaded->heads() == d.heads() && loaded->length(crdt::kRoot).value() == entries;
  // A snapshot as the store writes it after edits: the loaded document's full segments stand.
  double resave_ms = 0;
  // Holds the slowest of five saves, made after edits to entries 7, 2007, 4007, 6007 and 8007. It
  // stays 0 if the load failed.
  double snapshot_ms = 0;
  if (loaded) {
    (void)loaded->put(crdt::kRoot, "edited", std::int64_t{1});
    // Committed before the clock starts, so the figure is for the save alone.
    loaded->commit();
    const auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(loaded->save());
    resave_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t2).count();
    // Later snapshots, once the history is read: each after one edit of an entry.
    for (int k = 0; k < 5; ++k) {
      (void)loaded->put(child(*loaded, entry_key(static_cast<std::size_t>(k) * 2000 + 7)), "edited",
                        std::int64_t{1});
      loaded->commit();
      const auto t3 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(loaded->save());
      snapshot_ms = std::max(
          snapshot_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t3).count());
    }
  }
  // The samples were sorted above, so percentiles are plain indexes: with 10,000 entries p50 is
  // us[5000] and p99 is us[9900].
  std::printf(
      "veldrin-crdt-register entries=%zu build_ms=%.1f commit_p50_us=%.1f commit_p99_us=%.1f bytes=%zu "
      "save_ms=%.1f save_cpu_ms=%.1f resave_ms=%.1f snapshot_max_ms=%.1f load_ms=%.1f load_wall_p50_ms=%.1f load_cpu_p50_ms=%.1f "
      "drop_cpu_p50_ms=%.1f load_peak_rss_mb=%.1f load_kept_rss_mb=%.1f peak_rss_mb=%.1f ok=%d\n",
      entries, build_ms, us[us.size() / 2], us[us.size() * 99 / 100], bytes.size(), save_ms, save_cpu_ms, resave_ms, snapshot_ms,
      load_ms, warm.wall_median(), warm.cpu_median(), drop.cpu_median(), load_peak_mb, load_kept_mb, bench::peak_rss_mb(), ok ? 1 : 0);
}

// Reads and empty commits on a 10k-entry document.
void BM_Get(benchmark::State& state) {
  // Static because the library may call this function several times while it settles on an
  // iteration count; the document is then built only once, outside the timed loop.
  static crdt::Document d = build(10000, nullptr);
  const std::string key = entry_key(5000);
  for (auto _ : state) {
    // Each iteration makes two reads: the entry under the root, then the field inside it.
    benchmark::DoNotOptimize(d.get(child(d, key), "surgery_date"));
  }
}
BENCHMARK(BM_Get);

void BM_EmptyCommitAndHeads(benchmark::State& state) {
  static crdt::Document d = build(10000, nullptr);
  for (auto _ : state) {
    // Nothing is put between iterations, so the commit has no pending operations.
    benchmark::DoNotOptimize(d.commit());
    benchmark::DoNotOptimize(d.heads());
  }
}
BENCHMARK(BM_EmptyCommitAndHeads);

// A load of the register's save, the process's heap already warm.
void BM_Load(benchmark::State& state) {
  // Only the bytes are kept; the document they came from is a temporary and is gone before the
  // loop.
  static const std::vector<std::uint8_t> bytes = build(10000, nullptr).save();
  for (auto _ : state) benchmark::DoNotOptimize(crdt::Document::load(bytes));
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

// A load that then reads its history back, as the first sync after unlocking does.
void BM_LoadAndReadHistory(benchmark::State& state) {
  static const std::vector<std::uint8_t> bytes = build(10000, nullptr).save();
  for (auto _ : state) {
    auto d = crdt::Document::load(bytes);
    // An empty list of heads asks for the changes since nothing, which is the whole history.
    benchmark::DoNotOptimize(d->changes_since({}));
  }
}
BENCHMARK(BM_LoadAndReadHistory)->Unit(benchmark::kMillisecond);

void BM_Keys(benchmark::State& state) {
  static crdt::Document d = build(10000, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(d.keys(crdt::kRoot));
}
BENCHMARK(BM_Keys)->Unit(benchmark::kMillisecond);

void BM_EditOneKeyAndSaveIncremental(benchmark::State& state) {
  static crdt::Document d = build(10000, nullptr);
  const crdt::ObjId m = child(d, entry_key(42));
  d.confirm_saved(d.save_incremental());  // as after a load: only the new edit is unsaved
  // Counts up so that each put within the loop writes a value different from the one before.
  std::int64_t n = 0;
  for (auto _ : state) {
    (void)d.put(m, "duration_minutes", ++n);
    d.commit();
    const auto chunk = d.save_incremental();
    // Confirming each chunk keeps the next one down to a single edit; otherwise the unsaved part
    // would grow with the iterations.
    d.confirm_saved(chunk);
    benchmark::DoNotOptimize(chunk.bytes.data());
  }
}
BENCHMARK(BM_EditOneKeyAndSaveIncremental)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Runs before the benchmarks, whose static documents are built on first use, so the memory
  // figures don't include them. It also runs whatever benchmark filter is given.
  report(10000);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
