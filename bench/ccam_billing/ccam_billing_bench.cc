// The coding reference's interactive paths: the act search at every keystroke of a
// few typical queries (1 to 3 words, 50 results) on the full public CCAM labels,
// SQLite FTS5 prefix queries over the same folded labels as a reference line, the
// pricing of a 5-act claim and the completeness suggestions.
//   build/bench/ccam_billing/bench_ccam_billing
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "billing/quote.h"
#include "completeness/suggest.h"
#include "search/index.h"
#include "search/tokenizer.h"
#include "storage/snapshot.h"
#include "support/csv_reference.h"

namespace {

namespace d = ccam::domain;

const std::vector<std::string> kQueries = {
    "fracture col femur",     "arthroscopie genou", "pth", "cholecystectomie", "ahqp008", "lca",
    "prothese totale hanche", "oesophage"};

// Every prefix of every query, as typed one key at a time.
std::vector<std::string> keystrokes() {
  // Prefixes that end in a space are left out, so "fracture col femur" gives 16 strings from its
  // 18 characters; the eight queries give 91 in all. Cutting by byte is fine because the queries
  // are plain ASCII.
  std::vector<std::string> out;
  for (const auto& q : kQueries)
    for (std::size_t n = 1; n <= q.size(); ++n)
      if (q[n - 1] != ' ') out.push_back(q.substr(0, n));
  return out;
}

const d::Nomenclature* csv_reference() {
  // Loaded on the first call and kept until the program ends, so the benchmarks share one copy and
  // the returned pointer stays valid. A failed load is remembered too: each later call returns
  // null again, and callers must test for it.
  static const std::unique_ptr<d::Nomenclature> reference = [] {
    const auto path = std::filesystem::path(VELDRIN_SHARED_DATA) / ccam::testing::kCsvReferencePath;
    auto loaded = ccam::testing::csv_reference(path);
    return loaded ? std::make_unique<d::Nomenclature>(std::move(*loaded)) : nullptr;
  }();
  return reference.get();
}

// Median and 99th percentile of the per-call times, in microseconds.
void report(benchmark::State& state, std::vector<double>& micros) {
  // Without samples the indexing below would read past the end, and size() - 1 would wrap around.
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  // With 200 samples the median is at index 100 and the 99th percentile at index 198. The caller's
  // vector is left sorted.
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// Runs call on the keystroke strings in turn, starting over after the last one. Each call is timed
// with its own clock readings because the library reports an average over iterations, while
// report() needs the single times. The end time is read before push_back() stores the sample, so
// growing the vector does not enter these figures.
template <class Call>
void per_keystroke(benchmark::State& state, Call call) {
  const auto typed = keystrokes();
  std::vector<double> micros;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(call(typed[i++ % typed.size()]));
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  report(state, micros);
}

void BM_SearchIndexBuild(benchmark::State& state) {
  const auto* reference = csv_reference();
  if (!reference) return state.SkipWithError("the public CCAM CSV is missing");
  for (auto _ : state) benchmark::DoNotOptimize(ccam::search::SearchIndex::build(reference->acts()));
}
BENCHMARK(BM_SearchIndexBuild)->Unit(benchmark::kMillisecond);

void BM_SearchPerKeystroke(benchmark::State& state) {
  const auto* reference = csv_reference();
  if (!reference) return state.SkipWithError("the public CCAM CSV is missing");
  // The index is built once, outside the loop, and searched with the same acts it was built from.
  // The lambda captures by reference, which holds because per_keystroke() finishes before this
  // function returns.
  const auto index = ccam::search::SearchIndex::build(reference->acts());
  const auto date = *d::Date::from_ymd(2026, 2, 1);
  per_keystroke(state, [&](const std::string& q) { return index.search(reference->acts(), q, 50, date); });
}
BENCHMARK(BM_SearchPerKeystroke)->Unit(benchmark::kMicrosecond);

// FTS5 over the folded latest labels; each word a prefix, all words required, by rank.
class Fts {
 public:
  explicit Fts(const d::Nomenclature& reference) {
    sqlite3_open(":memory:", &db_);
    sqlite3_exec(db_, "CREATE VIRTUAL TABLE acts USING fts5(code UNINDEXED, label, tokenize='unicode61')",
                 nullptr, nullptr, nullptr);
    // One transaction around all the inserts, so that SQLite does not commit each row separately.
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO acts(code, label) VALUES (?, ?)", -1, &insert, nullptr);
    for (const auto& act : reference.acts()) {
      const std::string code(act.code().as_str());
      // Takes the last entry of versions(), so each act must have at least one version.
      const std::string label = ccam::search::tokenizer::fold(act.versions().back().long_label.view());
      // Parameters count from 1. SQLITE_TRANSIENT makes SQLite take its own copy, as code and
      // label end with each pass.
      sqlite3_bind_text(insert, 1, code.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, label.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      // A statement that has been stepped must be reset before new values can be bound to it.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    // Prepared once and reused by each search(), so parsing the SQL is not part of the measured
    // time.
    sqlite3_prepare_v2(db_, "SELECT code FROM acts WHERE acts MATCH ? ORDER BY rank LIMIT 50", -1, &query_,
                       nullptr);
  }
  ~Fts() {
    // The statement has to go first: sqlite3_close() refuses to close a connection that still has
    // unfinalized statements.
    sqlite3_finalize(query_);
    sqlite3_close(db_);
  }
  // A copy would hold the same two handles and release them a second time.
  Fts(const Fts&) = delete;
  Fts& operator=(const Fts&) = delete;

  std::size_t search(const std::string& typed) {
    std::string match;
    // Tokens col and fem become "col"* "fem"*. The quotes keep a token from being read as FTS5
    // query syntax, the star makes it a prefix, and the space between terms means AND.
    for (const auto& t : ccam::search::tokenizer::tokens(typed))
      match += (match.empty() ? "\"" : " \"") + t + "\"*";
    sqlite3_bind_text(query_, 1, match.c_str(), -1, SQLITE_TRANSIENT);
    std::size_t rows = 0;
    while (sqlite3_step(query_) == SQLITE_ROW) ++rows;
    // Ends the finished query so that the next call can bind its own text.
    sqlite3_reset(query_);
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* query_ = nullptr;
};

void BM_Fts5PerKeystroke(benchmark::State& state) {
  const auto* reference = csv_reference();
  if (!reference) return state.SkipWithError("the public CCAM CSV is missing");
  Fts fts(*reference);
  per_keystroke(state, [&](const std::string& q) { return fts.search(q); });
}
BENCHMARK(BM_Fts5PerKeystroke)->Unit(benchmark::kMicrosecond);

// Adds one line per code in the order given, so callers can adjust lines by index. The codes are
// dereferenced unchecked and must be valid act codes.
ccam::billing::Claim claim_of(std::vector<const char*> codes) {
  ccam::billing::Claim c{.lines = {},
                         .date = *d::Date::from_ymd(2026, 2, 1),
                         .grid = d::GridCode{1},
                         .default_activity = *d::ActivityCode::create(1)};
  for (const char* code : codes) c.lines.push_back({.act = *d::ActCode::from_str(code)});
  return c;
}

void BM_QuoteFiveLines(benchmark::State& state) {
  const auto* reference = csv_reference();
  if (!reference) return state.SkipWithError("the public CCAM CSV is missing");
  auto claim = claim_of({"NEKA020", "NBCA005", "NFMC003", "MDCA002", "YYYY188"});
  // Modifiers on the first line and sides on the next two make the quote handle these as well as
  // plain lines.
  claim.lines[0].modifiers = {*d::ModifierCode::create(U'K'), *d::ModifierCode::create(U'F')};
  claim.lines[1].side = ccam::billing::Side::left;
  claim.lines[2].side = ccam::billing::Side::right;
  for (auto _ : state) benchmark::DoNotOptimize(ccam::billing::quote(*reference, claim));
}
BENCHMARK(BM_QuoteFiveLines)->Unit(benchmark::kMicrosecond);

void BM_CompletenessSuggest(benchmark::State& state) {
  // Uses the built-in reference, not the CSV, so this benchmark runs without the shared data.
  const auto reference = ccam::storage::bundled();
  const auto reminders = ccam::completeness::reminders::bundled();
  if (!reference || !reminders) return state.SkipWithError("the built-in data does not load");
  const auto claim = claim_of({"AAJA006", "NBCA005", "MDCA002", "NFMC003", "HMFC004"});
  for (auto _ : state) benchmark::DoNotOptimize(ccam::completeness::suggest(*reference, *reminders, claim));
}
BENCHMARK(BM_CompletenessSuggest)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
