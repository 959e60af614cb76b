// The dashboard's report of 2024 (10,000 entries) compared with 2023 (10,000 more), and
// the procedure export of 2024: the full XLSX (journal, acts, statistics) and the CSV
// journal. Entries are priced by the real fee calculator over the built-in coding
// reference in a real database file; BM_Pricing times the pricing of the 20,000 entries
// alone, so that the rest of each figure reads apart.
//   build/bench/analytics/bench_analytics
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/register_entries.h"
#include "bench/temp_folder.h"
#include "foundation/clock/fake_clock.h"
#include "foundation/storage/sealed_store.h"
#include "modules/procedure_log/application/export/procedure_export.h"
#include "modules/procedure_log/application/service/tests/register_fakes.h"
#include "modules/procedure_log/infrastructure/ccam/ccam_act_reference.h"

namespace {

namespace pl = procedure_log;
using pl::application::analytics::Comparison;
using pl::application::analytics::DateRange;
using pl::domain::catalog::CatalogItem;
using pl::domain::entry::ProcedureEntry;

// The date must exist, since the result is dereferenced without a check.
calendar::CalendarDate ymd(int y, unsigned m, unsigned d) { return *calendar::CalendarDate::from_ymd(y, m, d); }

// The data shared by the benchmarks. Members are destroyed in reverse order, so folder comes first
// to outlive the storage whose file lies in it. The clock stands at 15 January 2025, which keeps
// the report's today the same on any day the benchmark runs.
struct Register {
  bench::TempFolder folder;
  std::shared_ptr<foundation::storage::Storage> storage;
  std::shared_ptr<pl::infrastructure::ccam::CcamActReference> reference;
  pl::application::testing::FakeRegister fakes;
  std::shared_ptr<foundation::clock::FakeClock> clock =
      std::make_shared<foundation::clock::FakeClock>(calendar::UtcDateTime::midnight(ymd(2025, 1, 15)));

  Register() {
    storage = std::move(foundation::storage::Storage::open(folder.file())).value();
    foundation::crypto::SecretKey::Bytes key;
    key.fill(7);
    reference = std::make_shared<pl::infrastructure::ccam::CcamActReference>(
        foundation::storage::SealedStore(storage, foundation::crypto::SecretKey(key)));
    const auto loaded = reference->current();
    const auto& nomenclature = loaded->nomenclature;
    std::vector<CatalogItem> items;
    // The acts are those in force on the release's own effective date, so the choice does not
    // depend on the clock.
    for (const auto& [act, version] : nomenclature.acts_in_force(nomenclature.release().effective_date)) {
      CatalogItem item;
      item.kind = pl::domain::catalog::CatalogKind::codification;
      item.label = version->long_label.str();
      item.code = act->code().str();
      // The id is derived from the item's value, so kind, label and code must be set before this
      // line.
      item.id = item.value().deterministic_id();
      items.push_back(std::move(item));
      // At most 600 acts are kept. The entries below pick theirs modulo the list's size, so a
      // shorter list also works, but an empty one would mean a division by zero.
      if (items.size() == 600) break;
    }
    fakes.catalogs->items = items;
    fakes.profile->profile = *pl::domain::profile::BillingProfile::create(
        pl::domain::profile::Specialty::surgery_obstetrics, pl::domain::profile::Sector::sector_2,
        pl::domain::profile::PracticeOption::optam);
    // 10,000 entries in 2024 and 10,000 in 2023, acts taken from the list.
    std::vector<ProcedureEntry> entries;
    entries.reserve(20'000);
    for (int n = 0; n < 20'000; ++n) {
      auto e = bench::entry(n);
      // Dates go round the year day by day: 2024 is a leap year with 366 days, so entry 366 falls
      // on 1 January again. Entry 10,000 opens the 2023 half at 10,000 % 365 = 145 days after 1
      // January, which is 26 May.
      e.content.surgery_date = n < 10'000 ? ymd(2024, 1, 1).add_days(n % 366).value()
                                          : ymd(2023, 1, 1).add_days(n % 365).value();
      for (std::size_t a = 0; a < e.content.billing.acts.size(); ++a) {
        // Spreads the acts over the list in a repeatable way: with 600 items, act 1 of entry 100
        // takes item (700 + 13) % 600 = 113.
        e.content.billing.acts[a].catalog_id = items[(static_cast<std::size_t>(n) * 7 + a * 13) % items.size()].id;
      }
      entries.push_back(std::move(e));
    }
    fakes.procedures->entries = std::move(entries);
  }

  pl::application::procedure_export::ExportService exporter() const {
    return {fakes.procedures, fakes.catalogs, fakes.profile, reference, clock, pl::application::Edition::desktop};
  }
};

// Built on the first call and kept for the whole run, so the 20,000 entries are prepared once.
// Each benchmark calls it before its timed loop, which keeps the setup out of the figures.
// Benchmarks must only read it, as a change would carry over to the next one.
Register& register_() {
  static Register shared;
  return shared;
}

// The sheet names differ from one another, as a workbook requires, while the journal's column
// headers all share one word.
pl::application::procedure_export::ExportLabels labels() {
  pl::application::procedure_export::ExportLabels l;
  l.journal.sheet = "Interventions";
  l.acts.sheet = "Actes";
  l.summary.sheet = "Synthèse";
  l.breakdowns.sheet = "Répartitions";
  l.durations.sheet = "Durées";
  l.trend.sheet = "Évolution";
  for (auto& h : l.journal.headers) h = "Colonne";
  l.values.yes = "Oui";
  l.values.no = "Non";
  l.values.unspecified = "Non renseigné";
  l.decimal_separator = ",";
  l.date_format = "dd/mm/yyyy";
  return l;
}

void BM_Pricing(benchmark::State& state) {
  auto& r = register_();
  // Built outside the loop, so the index is not part of the measured time.
  const pl::domain::catalog::CatalogIndex index(r.fakes.catalogs->items);
  for (auto _ : state) {
    // A new Pricing for each iteration: its construction is timed, and nothing it may hold passes
    // to the next round. DoNotOptimize keeps the compiler from dropping results that are not used.
    const pl::application::billing::Pricing pricing(index, *r.reference, r.fakes.profile->profile);
    for (const auto& e : r.fakes.procedures->entries) benchmark::DoNotOptimize(pricing.of(e));
  }
  state.counters["entries"] = static_cast<double>(r.fakes.procedures->entries.size());
}
BENCHMARK(BM_Pricing)->Unit(benchmark::kMillisecond);

// As the dashboard asks it: the whole report, priced anew.
void BM_AnalyticsReport(benchmark::State& state) {
  auto& r = register_();
  const pl::domain::catalog::CatalogIndex index(r.fakes.catalogs->items);
  const pl::domain::redevance::RedevanceSchedule schedule;
  // The comparison with the previous year brings the 2023 entries into the report, so both halves
  // of the data are used.
  const pl::application::analytics::AnalyticsRequest request{
      DateRange{ymd(2024, 1, 1), ymd(2024, 12, 31)}, Comparison::previous_year, {}, false};
  for (auto _ : state) {
    // Made inside the loop, so the report's time includes the pricing that BM_Pricing measures
    // alone.
    const pl::application::billing::Pricing pricing(index, *r.reference, r.fakes.profile->profile);
    const pl::application::analytics::PricingContext context{pricing, schedule, true};
    benchmark::DoNotOptimize(pl::application::analytics::report::build_report(
        r.fakes.procedures->entries, index, request, r.clock->today(), context));
  }
}
BENCHMARK(BM_AnalyticsReport)->Unit(benchmark::kMillisecond);

// Common body of the two export benchmarks. The request's last three flags all follow xlsx; the
// period, the comparison and the labels are the same for both, so the figures can be set side by
// side.
void export_of(benchmark::State& state, bool xlsx) {
  auto& r = register_();
  const auto service = r.exporter();
  const auto l = labels();
  const pl::application::procedure_export::ExportRequest request{
      DateRange{ymd(2024, 1, 1), ymd(2024, 12, 31)}, Comparison::previous_year, true, xlsx, xlsx, xlsx};
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto file = service.export_file(request, l);
    if (!file) state.SkipWithError("the export failed");
    // Overwritten at each iteration, so the counter gives the size of the last file and not a sum;
    // a failed export counts as 0.
    bytes = file ? file->size() : 0;
    benchmark::DoNotOptimize(file);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_ExportXlsx(benchmark::State& state) { export_of(state, true); }
BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond);

void BM_ExportCsvJournal(benchmark::State& state) { export_of(state, false); }
BENCHMARK(BM_ExportCsvJournal)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
