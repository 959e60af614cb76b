// Round trips through the loaded core library: an asynchronous call answered on the
// worker pool and posted back, and a synchronous call answered inline. The p50 counter
// is the median of the measured calls. With them, the codec over a journal listing of
// 10,000 entries, encoded and decoded as the boundary carries it (the listing's and the
// asynchronous round trip's figures are printed again on the last line); and the register's
// heavy calls over a vault of 10,000 entries saved through the library: the journal
// listing, the dashboard's report, the to-do list, the full XLSX export and the quote of a
// 5-act entry; then the act sheet of an imported official-layout release (about 8,000
// acts), App::start_session over a register of 10,000 entries (outside the library: the
// PIN's key stretching left out), and last the journal listing just after one entry changed,
// over the vault grown to 20,000 entries with 2 KB notes, with the resident memory. The
// goals' figures end the output on one line, "veldrin-api ...".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "../api_vault.h"
#include "../session_start/session_fixture.h"
#include "../timing.h"
#include "api/calls.h"
#include "api/client.h"
#include "support/csv_reference.h"
#include "support/release.h"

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

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The figures that the goals name, printed on one line after the run (negative: not run).
struct Summary {
  double listing_p50_ms = -1;
  double listing_cpu_p50_ms = -1;
  double listing_encode_cpu_ms = -1;
  double listing_free_cpu_ms = -1;
  double async_p50_us = -1;
  double list_procedures_p50_ms = -1;
  double attention_p50_ms = -1;
  double export_p50_ms = -1;
  double act_sheet_p50_us = -1;
  double session_start_ms = -1;
} summary;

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
  state.counters["p50_us"] = summary.async_p50_us = median(samples);
}
BENCHMARK(BM_AsyncRoundTrip);

void BM_SyncRoundTrip(benchmark::State& state) {
  auto& core = client();
  for (auto _ : state) benchmark::DoNotOptimize(api::calls::pin_length(core));
}
BENCHMARK(BM_SyncRoundTrip);

// An entry as the journal lists it: a patient, two tags, a pathology, a surgery, two
// billed acts, a payment, labels, one finding.
api::ProcedureRecord listed_entry(int i) {
  const std::string id = "0190a5b2-7c4e-7d3a-9f21-3b5c8e6d" + std::to_string(1000 + i % 9000);
  api::ProcedureRecord r;
  r.id = id;
  auto& in = r.input;
  in.surgery_date = {2024, static_cast<std::uint32_t>(1 + i % 12), static_cast<std::uint32_t>(1 + i % 28)};
  in.patient_last_name = "Patient " + std::to_string(i);
  in.patient_first_name = "Jeanne";
  in.patient_birth_date = api::CalendarDate{1960, 5, 4};
  in.tag_ids = {id, id};
  in.pathology_ids = {id};
  in.surgeries = {{id, api::LimbSide::left}};
  in.duration_minutes = 75;
  in.notes = "Suites simples.";
  in.acts = {{id, 1, 0, "7J", api::AssociationCode::principal, std::nullopt}, {id, 1, 0, "", {}, {}}};
  in.over_fee_cents = 15'000;
  in.payments = {{id, {2024, 6, 1}, "chèque 1234", 9'000, api::PaymentKind::ccam}};
  r.patient_age = 63;
  r.labels = {{{"Urgent", api::TagColor::red}, {"Ambulatoire", api::TagColor::teal}},
              {"Rupture du LCA"},
              {{"Ligamentoplastie", api::LimbSide::left}},
              std::nullopt,
              {"NFMC003", "NFKA008"},
              std::nullopt};
  r.payment_summary = {27'000,
                       15'000,
                       42'000,
                       9'000,
                       33'000,
                       33'000,
                       false,
                       api::PaymentStatus::partial,
                       {{api::PaymentKind::ccam, 18'000}, {api::PaymentKind::overFee, 15'000}}};
  r.findings = {{api::ComplianceRule::writtenEstimate, api::ComplianceSeverity::warning, 7'000}};
  r.created_at = 1'717'000'000'000 + i;
  r.updated_at = r.created_at;
  return r;
}

void BM_ListingEncodeDecode(benchmark::State& state) {
  // The library sets the process's allocator when its client is made, as in the App: without
  // it, glibc's sliding mmap threshold can leave each decoded listing to fault its pages in
  // afresh, depending on what ran before (a case run alone).
  client();
  api::ProcedureListing listing;
  for (int i = 0; i < 10'000; ++i) listing.procedures.push_back(listed_entry(i));
  listing.counts = {10'000, 10, 20, 30};
  // Wall and thread CPU time of encode + decode; then the CPU time of freeing the buffer and
  // the decoded listing, which the client pays when it drops a listing.
  std::vector<double> samples, cpu, encoded, freed;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_ms();
    double cpu_end = 0;
    {
      api::Writer w;
      api::put(w, listing);
      encoded.push_back(thread_cpu_ms() - cpu_start);
      api::Reader r(w.data(), w.size());
      api::ProcedureListing back;
      if (!api::get(r, back) || back.procedures.size() != listing.procedures.size())
        state.SkipWithError("codec");
      benchmark::DoNotOptimize(back);
      samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      cpu_end = thread_cpu_ms();
      cpu.push_back(cpu_end - cpu_start);
    }
    freed.push_back(thread_cpu_ms() - cpu_end);
  }
  state.counters["p50_ms"] = summary.listing_p50_ms = median(samples);
  state.counters["cpu_p50_ms"] = summary.listing_cpu_p50_ms = median(cpu);
  state.counters["encode_cpu_ms"] = summary.listing_encode_cpu_ms = median(encoded);
  state.counters["free_cpu_ms"] = summary.listing_free_cpu_ms = median(freed);
}
BENCHMARK(BM_ListingEncodeDecode)->Unit(benchmark::kMillisecond);

using bench::await_call;

const bench::Register& filled() { return bench::filled(client()); }

// Runs `call` once per iteration and reports the median in milliseconds, also returned,
// with the median CPU time of the whole process (the worker's part above all), which a
// loaded machine disturbs less than the wall time.
template <class Call>
double timed(benchmark::State& state, Call call) {
  filled();
  std::vector<double> samples, cpu;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = bench::process_cpu_ms();
    call();
    cpu.push_back(bench::process_cpu_ms() - cpu_start);
    samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["cpu_p50_ms"] = median(cpu);
  return state.counters["p50_ms"] = median(samples);
}

void BM_ListProcedures10k(benchmark::State& state) {
  auto& core = client();
  api::ProcedureQuery query;
  query.sort_direction = api::SortDirection::descending;
  summary.list_procedures_p50_ms = timed(state, [&] {
    auto listing = await_call<api::ProcedureListing>(
        [&](auto done) { api::calls::list_procedures(core, query, std::move(done)); });
    if (listing.procedures.size() != 10'000) state.SkipWithError("listing");
  });
}
BENCHMARK(BM_ListProcedures10k)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Analytics10k(benchmark::State& state) {
  auto& core = client();
  const api::AnalyticsRequest request{{{2025, 1, 1}, {2025, 12, 31}}, api::Comparison::previousYear, {}};
  timed(state, [&] {
    auto report = await_call<api::AnalyticsReport>(
        [&](auto done) { api::calls::analytics(core, request, std::move(done)); });
    if (report.procedures.value != 10'000) state.SkipWithError("report");
  });
}
BENCHMARK(BM_Analytics10k)->Unit(benchmark::kMillisecond)->Iterations(20);

// The to-do list over the same vault: twice the 5,000 entries its goal names.
void BM_ListAttention10k(benchmark::State& state) {
  auto& core = client();
  summary.attention_p50_ms = timed(state, [&] {
    benchmark::DoNotOptimize(await_call<api::AttentionListing>(
        [&](auto done) { api::calls::list_attention(core, api::AttentionFilter::all, std::move(done)); }));
  });
}
BENCHMARK(BM_ListAttention10k)->Unit(benchmark::kMillisecond)->Iterations(20);

std::vector<std::string> blank_texts(std::size_t n) { return std::vector<std::string>(n, "Colonne"); }

void BM_ExportXlsx10k(benchmark::State& state) {
  auto& core = client();
  api::ExportLabels labels;
  labels.journal = {"Interventions", blank_texts(32)};
  labels.acts = {"Actes", blank_texts(14)};
  labels.summary = {{"Synthèse", blank_texts(4)}, blank_texts(15)};
  labels.breakdowns = {{"Répartitions", blank_texts(4)}, blank_texts(14)};
  labels.durations = {"Durées", blank_texts(3)};
  labels.trend = {"Évolution", blank_texts(8)};
  labels.values = {blank_texts(2), blank_texts(3), blank_texts(2), blank_texts(2), blank_texts(5), "Non renseignée",
                   blank_texts(6), blank_texts(3), blank_texts(2), blank_texts(3), blank_texts(5), blank_texts(3),
                   blank_texts(3), blank_texts(8), blank_texts(4), "Non renseigné",                 "Oui",
                   "Non"};
  labels.decimal_separator = ",";
  labels.date_format = "dd/mm/yyyy";
  const api::ExportRequest request{
      {{2025, 1, 1}, {2025, 12, 31}}, api::Comparison::previousYear, api::ExportFormat::xlsx, {true, true, true}};
  std::size_t bytes = 0;
  summary.export_p50_ms = timed(state, [&] {
    bytes = await_call<std::vector<std::uint8_t>>([&](auto done) {
              api::calls::export_procedures(core, request, labels, std::move(done));
            }).size();
  });
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ExportXlsx10k)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_QuoteFiveActs(benchmark::State& state) {
  auto& core = client();
  const auto& acts = filled().acts;
  api::ProcedureInput in;
  in.surgery_date = {2025, 6, 2};
  in.patient_birth_date = api::CalendarDate{1960, 5, 4};
  for (int a = 0; a < 5; ++a) in.acts.push_back({acts[a], 1, 0, "", {}, {}});
  in.over_fee_cents = 20'000;
  timed(state, [&] {
    benchmark::DoNotOptimize(
        await_call<api::ProcedureQuote>([&](auto done) { api::calls::quote_procedure(core, in, std::move(done)); }));
  });
}
BENCHMARK(BM_QuoteFiveActs)->Unit(benchmark::kMillisecond)->Iterations(200);

// The act sheets of the built-in reference, the public release 81 (about 8,000 acts), an act
// after another: the call with its decoding. The codes are those of the shared table.
void BM_ReferenceActSheet(benchmark::State& state) {
  auto& core = client();
  filled();
  static const std::vector<std::string> codes = [&] {
    const auto csv = std::filesystem::path(VELDRIN_SHARED_DATA) / ccam::testing::kCsvReferencePath;
    auto reference = ccam::testing::csv_reference(csv);
    std::vector<std::string> out;
    if (!reference) return out;
    for (const auto& act : reference->acts()) out.push_back(act.code().str());
    return out;
  }();
  if (codes.empty()) {
    state.SkipWithError("missing shared data file ccam/instamedsolutions-rpps_api/v81/ccam.csv");
    return;
  }
  std::vector<double> samples;
  std::size_t n = 0;
  for (auto _ : state) {
    const std::string& code = codes[n++ * 7919 % codes.size()];
    const auto start = std::chrono::steady_clock::now();
    auto sheet = await_call<std::optional<api::ReferenceActDetails>>(
        [&](auto done) { api::calls::reference_act_details(core, code, std::nullopt, std::move(done)); });
    samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    if (!sheet) state.SkipWithError("no act sheet");
  }
  state.counters["p50_us"] = summary.act_sheet_p50_us = median(samples);
  state.counters["acts"] = static_cast<double>(codes.size());
}
BENCHMARK(BM_ReferenceActSheet)->Unit(benchmark::kMicrosecond)->Iterations(300);

// App::start_session over 10,000 entries, in a vault of its own outside the library.
void BM_SessionStart10k(benchmark::State& state) {
  bench::session_fixture();
  for (auto _ : state) {
    const bench::RunTimes times = bench::time_session_starts(11);
    state.counters["wall_p50_ms"] = summary.session_start_ms = times.wall_median();
    state.counters["cpu_p50_ms"] = times.cpu_median();
  }
}
BENCHMARK(BM_SessionStart10k)->Unit(benchmark::kMillisecond)->Iterations(1);

// The journal's listing just after one entry changed, as the journal lists again after a
// save or a change from another device, over a larger register: 20,000 entries with notes of
// 2 KB, the 10,000 of the other cases given long notes and 10,000 more added (so it runs
// last). After a save the saved entry is patched into the kept list (a peer's change has
// every entry read again), the records of the others are the bytes kept from the listing
// before, and only the saved one is made again. The save is timed apart; the resident
// memory of the process (the library's included) is read after the last listing, and
// before the first one, once the register is written.
void BM_ListProceduresAfterSave20k(benchmark::State& state) {
  auto& core = client();
  const auto& vault = filled();
  const std::string long_notes = [] {
    std::string text;
    for (int k = 0; text.size() < 2048; ++k)
      text += "Voie d'abord anterieure, suites simples, controle a " + std::to_string(6 + k % 6) + " semaines. ";
    return text.substr(0, 2048);
  }();
  for (int n = 0; n < 20'000; ++n) {
    api::ProcedureInput in;
    if (n < 10'000) {
      in = await_call<std::optional<api::ProcedureRecord>>([&](auto done) {
             api::calls::get_procedure(core, bench::entry_id(n), std::move(done));
           }).value().input;
    } else {
      in.surgery_date = {2025, static_cast<std::uint32_t>(1 + n % 12), static_cast<std::uint32_t>(1 + n % 28)};
      in.patient_last_name = "Moreau";
      in.patient_first_name = "Louise";
      in.duration_minutes = 30 + n % 150;
      for (int a = 0; a <= n % 3; ++a) in.acts.push_back({vault.acts[(n + a) % vault.acts.size()], 1, 0, "", {}, {}});
    }
    in.notes = long_notes;
    await_call<api::ProcedureRecord>(
        [&](auto done) { api::calls::save_procedure(core, bench::entry_id(n), in, std::move(done)); });
  }
  api::ProcedureQuery query;
  query.sort_direction = api::SortDirection::descending;
  const std::string id = bench::entry_id(0);
  auto in = await_call<std::optional<api::ProcedureRecord>>([&](auto done) {
              api::calls::get_procedure(core, id, std::move(done));
            }).value().input;
  const double written_mib = bench::status_mb("VmRSS");
  std::vector<double> samples, saves;
  int n = 0;
  for (auto _ : state) {
    in.notes = long_notes.substr(0, 2000) + " Revu " + std::to_string(++n) + " fois.";
    const auto saving = std::chrono::steady_clock::now();
    await_call<api::ProcedureRecord>([&](auto done) { api::calls::save_procedure(core, id, in, std::move(done)); });
    saves.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - saving).count());
    const auto start = std::chrono::steady_clock::now();
    auto listing = await_call<api::ProcedureListing>(
        [&](auto done) { api::calls::list_procedures(core, query, std::move(done)); });
    samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (listing.procedures.size() != 20'000) state.SkipWithError("listing");
  }
  state.counters["p50_ms"] = median(samples);
  state.counters["save_p50_ms"] = median(saves);
  state.counters["rss_written_mib"] = written_mib;
  state.counters["rss_mib"] = bench::status_mb("VmRSS");
}
BENCHMARK(BM_ListProceduresAfterSave20k)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf(
      "api_summary: listing10k_encode_decode_p50_ms=%.2f listing10k_cpu_p50_ms=%.2f listing10k_encode_cpu_ms=%.2f "
      "listing10k_free_cpu_ms=%.2f async_round_trip_p50_us=%.1f\n",
      summary.listing_p50_ms, summary.listing_cpu_p50_ms, summary.listing_encode_cpu_ms, summary.listing_free_cpu_ms,
      summary.async_p50_us);
  std::printf(
      "veldrin-api listing_p50_ms=%.1f listing_encode_decode_p50_ms=%.2f listing_free_cpu_ms=%.2f "
      "attention_p50_ms=%.1f export_p50_ms=%.1f act_sheet_p50_us=%.0f session_start_ms=%.1f\n",
      summary.list_procedures_p50_ms, summary.listing_p50_ms, summary.listing_free_cpu_ms, summary.attention_p50_ms,
      summary.export_p50_ms, summary.act_sheet_p50_us, summary.session_start_ms);
  return 0;
}
