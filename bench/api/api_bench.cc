// Round trips through the loaded core library: an asynchronous call answered on the
// worker pool and posted back, and a synchronous call answered inline. The p50 counter
// is the median of the measured calls. With them, the codec over a journal listing of
// 10,000 entries, encoded and decoded as the boundary carries it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "api/calls.h"
#include "api/client.h"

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
  state.counters["p50_us"] = median(samples);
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
  api::ProcedureListing listing;
  for (int i = 0; i < 10'000; ++i) listing.procedures.push_back(listed_entry(i));
  listing.counts = {10'000, 10, 20, 30};
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    api::Writer w;
    api::put(w, listing);
    api::Reader r(w.data(), w.size());
    api::ProcedureListing back;
    if (!api::get(r, back) || back.procedures.size() != listing.procedures.size())
      state.SkipWithError("codec");
    benchmark::DoNotOptimize(back);
    samples.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["p50_ms"] = median(samples);
}
BENCHMARK(BM_ListingEncodeDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
