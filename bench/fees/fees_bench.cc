// The coding-reference port over a real database file: a cache hit with two threads
// calling, the first fill of a session whose stored release is the full-scale public
// CCAM reference, and `chapter` and `details` on that reference; over the same reference
// and in-memory repositories, the quote of a 3-act entry, the yearly tracking and the
// attention listing of 10,000 entries spread over two years; over the same entries, half
// of them settled, the fee collection listing of a keystroke, the accounting report of
// the last year by month and its XLSX export, and the pricing of every entry alone.
//   build/bench/fees/bench_fees
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bench/temp_folder.h"
#include "foundation/clock/fake_clock.h"
#include "foundation/storage/sealed_store.h"
#include "modules/procedure_log/application/attention/attention.h"
#include "modules/procedure_log/application/billing/pricing.h"
#include "modules/procedure_log/application/compliance/compliance_service.h"
#include "modules/procedure_log/application/accounting/accounting_service.h"
#include "modules/procedure_log/application/collection/collection.h"
#include "modules/procedure_log/application/service/procedure_log_service.h"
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
// Used by the chapter and details benchmarks only; the register further down carries its own
// sector 2 profile. The result of create is dereferenced unchecked, so the three values must form
// a combination it accepts.
const profile::BillingProfile kSurgeon = *profile::BillingProfile::create(
    profile::Specialty::surgery_obstetrics, profile::Sector::sector_1, profile::PracticeOption::none);

// An importer that fails on whatever it is given. The port's constructor asks for one, and here
// the reference comes from the stored setting.
Ingest no_import() {
  return [](auto, const auto&, const auto&) {
    return result::Result<model::Nomenclature, ccam::ingest::IngestError>(
        result::unexpected(ccam::ingest::IngestError::not_zip()));
  };
}

// A database whose setting holds the full-scale reference, or nothing when the public
// data is absent.
struct Session {
  // Declared first, so destroyed last: the folder outlives the storage and the store that work
  // inside it.
  bench::TempFolder folder;
  std::shared_ptr<foundation::storage::Storage> storage;
  // Optional because it can be built only once the constructor body has opened the storage.
  std::optional<foundation::storage::SealedStore> store;
  // Stays false both when the CSV cannot be read and when the setting cannot be written. The
  // benchmarks that need real data read it to skip themselves.
  bool full_scale = false;

  Session() {
    storage = std::move(foundation::storage::Storage::open(folder.file())).value();
    foundation::crypto::SecretKey::Bytes key;
    // Any constant key will do, as this store is created, written and read within the one process.
    key.fill(7);
    store.emplace(storage, foundation::crypto::SecretKey(key));
    const auto csv = std::filesystem::path(VELDRIN_SHARED_DATA) / ccam::testing::kCsvReferencePath;
    if (auto full = ccam::testing::csv_reference(csv)) {
      full_scale = store->put_setting(kReferenceSetting, ccam::storage::encode(*full)).has_value();
    }
  }

  // Builds a separate port on every call, over the same store. BM_FirstFill relies on this to meet
  // a port that has loaded nothing yet.
  std::unique_ptr<CcamActReference> port() const {
    return std::make_unique<CcamActReference>(*store, no_import());
  }
};

// Built on first use, and by one thread only even if several arrive together, as the language
// guarantees for a local static. A failure to open the storage surfaces here.
Session& session() {
  static Session shared;
  return shared;
}

// Loads the reference once before handing the port out, so callers find it filled. Building it
// calls session() first, which means the session is completed earlier and destroyed later than the
// port that reads from it.
const CcamActReference& warm_port() {
  static const std::unique_ptr<CcamActReference> port = [] {
    auto made = session().port();
    (void)made->current();
    return made;
  }();
  return *port;
}

// The one- and two-thread runs call current() on the same port, so comparing them shows what
// sharing it costs. Real time is used because the threads run side by side.
void BM_CacheHit(benchmark::State& state) {
  const auto& port = warm_port();
  for (auto _ : state) benchmark::DoNotOptimize(port.current());
}
BENCHMARK(BM_CacheHit)->Threads(1)->Threads(2)->UseRealTime();

void BM_FirstFill(benchmark::State& state) {
  // SkipWithError does not leave the function: the timed loop runs no iteration, but the lines
  // after it still execute. The same holds for the other benchmarks that skip this way.
  if (!session().full_scale)
    state.SkipWithError("missing the public CCAM data: the built-in reference is filled");
  for (auto _ : state) {
    // Only the first current() of a new port is timed; building and destroying the port happen
    // while the clock is paused.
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
  // The release's own effective date is used instead of the machine's, so the choice depends only
  // on the loaded reference.
  const Date date = loaded->nomenclature.release().effective_date;
  for (const auto& [act, version] : loaded->nomenclature.acts_in_force(date)) {
    if (version->chapter) return {*version->chapter, act->code().str()};
  }
  // Reached when no act in force has a chapter: the caller gets chapter 0 and an empty code.
  return {0, {}};
}

void BM_Chapter(benchmark::State& state) {
  const auto& port = warm_port();
  // Chapter and date are settled before the loop, which leaves only the lookup in the measurement.
  // The counter below asks once more, outside it.
  const auto [chapter, act] = browsed();
  const Date date = port.current()->nomenclature.release().effective_date;
  for (auto _ : state) benchmark::DoNotOptimize(port.chapter(chapter, date, kSurgeon));
  state.counters["acts"] = static_cast<double>(port.chapter(chapter, date, kSurgeon)->acts.size());
}
BENCHMARK(BM_Chapter)->Unit(benchmark::kMillisecond);

void BM_Details(benchmark::State& state) {
  const auto& port = warm_port();
  // Only the act's code is used here; the chapter comes along because browsed() returns the pair.
  const auto [chapter, act] = browsed();
  const Date date = port.current()->nomenclature.release().effective_date;
  for (auto _ : state) benchmark::DoNotOptimize(port.details(act, date, kSurgeon));
}
BENCHMARK(BM_Details)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- quotes and tracking

namespace repo = procedure_log::domain::repository;
using procedure_log::domain::catalog::CatalogItem;
using procedure_log::domain::entry::ProcedureEntry;

// A register held in memory: all() hands out the same shared list on each call, so reading it
// costs next to nothing and the times belong to the code above the repository. Writes report
// success and change nothing, and get() finds no entry, whatever the id.
class Entries final : public repo::ProcedureRepository {
 public:
  // Starts as an empty list, not a null pointer, so it can be read before it is filled.
  repo::EntryList list = std::make_shared<const std::vector<ProcedureEntry>>();
  repo::RepositoryResult<repo::EntryList> all() const override { return list; }
  repo::RepositoryResult<std::optional<ProcedureEntry>> get(const uuid::Uuid&) const override {
    return std::optional<ProcedureEntry>();
  }
  repo::RepositoryResult<void> save(const ProcedureEntry&) override { return {}; }
  repo::RepositoryResult<void> save_all(std::span<const ProcedureEntry>) override { return {}; }
  repo::RepositoryResult<void> delete_all(std::span<const uuid::Uuid>) override { return {}; }
};

class Catalogs final : public repo::CatalogRepository {
 public:
  // The same arrangement as in Entries: replacing the pointer replaces the whole catalogue, and
  // the save and delete calls leave it alone.
  repo::ItemList list = std::make_shared<const std::vector<CatalogItem>>();
  repo::RepositoryResult<repo::ItemList> all() const override { return list; }
  repo::RepositoryResult<void> save(const CatalogItem&) override { return {}; }
  repo::RepositoryResult<void> save_all(std::span<const CatalogItem>) override { return {}; }
  repo::RepositoryResult<void> remove(const uuid::Uuid&) override { return {}; }
  repo::RepositoryResult<void> delete_all(std::span<const uuid::Uuid>) override { return {}; }
};

class Profiles final : public repo::ProfileRepository {
 public:
  // These two fields are what the register sets; the redevance schedule and the payment delay are
  // fixed by the methods below. Left empty, this one reads as no stored profile.
  std::optional<profile::BillingProfile> stored;
  procedure_log::domain::engagement::OptamEngagement engaged;
  repo::RepositoryResult<std::optional<profile::BillingProfile>> get() const override { return stored; }
  repo::RepositoryResult<void> save(const profile::BillingProfile&) override { return {}; }
  repo::RepositoryResult<procedure_log::domain::redevance::RedevanceSchedule> redevance() const override {
    return procedure_log::domain::redevance::RedevanceSchedule();
  }
  repo::RepositoryResult<void> save_redevance(const procedure_log::domain::redevance::RedevanceSchedule&) override {
    return {};
  }
  repo::RepositoryResult<procedure_log::domain::engagement::OptamEngagement> engagement() const override {
    return engaged;
  }
  repo::RepositoryResult<void> save_engagement(const procedure_log::domain::engagement::OptamEngagement&) override {
    return {};
  }
  repo::RepositoryResult<procedure_log::domain::values::PaymentDelay> payment_delay() const override {
    return *procedure_log::domain::values::PaymentDelay::from_days(15);
  }
  repo::RepositoryResult<void> save_payment_delay(procedure_log::domain::values::PaymentDelay) override { return {}; }
  repo::RepositoryResult<void> clear() override { return {}; }
};

// A register over the warm port: one codification item per act in force with a price
// for the surgeon's activity, and entries of one to three of them.
struct Register {
  // Shared pointers because the services below are built with them, and several benchmarks pass
  // the same repositories.
  std::shared_ptr<Entries> entries = std::make_shared<Entries>();
  std::shared_ptr<Catalogs> catalogs = std::make_shared<Catalogs>();
  std::shared_ptr<Profiles> profiles = std::make_shared<Profiles>();
  std::shared_ptr<foundation::clock::FakeClock> clock;
  // The catalogue again, as a plain vector, so that entries and the 3-act quote can pick acts by
  // position.
  std::vector<CatalogItem> acts;
  Date today;

  Register() {
    const auto loaded = warm_port().current();
    const model::Nomenclature& reference = loaded->nomenclature;
    // 20 November of the year after the release. For a release of March 2025 that is 2026-11-20,
    // and surgery dates going back up to 729 days then start at 2024-11-21. The whole calendar
    // year before today is therefore covered, which last_year() counts on.
    today = *Date::from_ymd(reference.release().effective_date.year() + 1, 11, 20);
    // The services that take a clock see this same day, so their results do not drift with the
    // machine's date.
    clock = std::make_shared<foundation::clock::FakeClock>(calendar::UtcDateTime::midnight(today));
    std::vector<CatalogItem> items;
    for (const auto& [act, version] : reference.acts_in_force(reference.release().effective_date)) {
      const auto* activity = version->activity(*model::ActivityCode::create(1));
      // Keeps only acts that have activity 1 with at least one phase, since the others carry no
      // price for it.
      if (activity == nullptr || activity->phases.empty()) continue;
      CatalogItem item;
      item.kind = procedure_log::domain::catalog::CatalogKind::codification;
      item.label = version->long_label.str();
      item.code = act->code().str();
      // Comes after the kind, the label and the code, because the id is derived from the item's
      // value: the same act gets the same id on each run.
      item.id = item.value().deterministic_id();
      items.push_back(std::move(item));
      // Caps the catalogue at 600 items; a smaller reference simply gives fewer.
      if (items.size() == 600) break;
    }
    // Copied before the next statement moves the items away.
    acts = items;
    catalogs->list = std::make_shared<const std::vector<CatalogItem>>(std::move(items));
    profiles->stored = *profile::BillingProfile::create(profile::Specialty::surgery_obstetrics,
                                                        profile::Sector::sector_2, profile::PracticeOption::optam);
    // The engagement starts on 1 January of the year before today, so it covers the whole of
    // last_year(). The oldest entries, from the last weeks of the year before that, precede it.
    profiles->engaged = *procedure_log::domain::engagement::OptamEngagement::create(
        {{*Date::from_ymd(today.year() - 1, 1, 1), {3000, 4000}}});

    // 10,000 entries over the two years before today, deterministic.
    std::vector<ProcedureEntry> made;
    made.reserve(10000);
    // A fixed seed: the same reference produces the same 10,000 entries on each run.
    std::uint64_t state = 42;
    // Holds the state by reference, so every draw advances one common sequence. The product wraps
    // modulo 2^64, and the shift leaves 31 bits, which fit the 32-bit result.
    const auto next = [&state] {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<std::uint32_t>(state >> 33);
    };
    // The entries are drawn one after the other from that sequence; a draw added or removed in
    // entry() changes those that follow.
    for (std::uint32_t i = 0; i < 10000; ++i) made.push_back(entry(i, next));
    entries->list = std::make_shared<const std::vector<ProcedureEntry>>(std::move(made));
  }

  template <class Next>
  ProcedureEntry entry(std::uint32_t n, Next& next) {
    ProcedureEntry out;
    uuid::Uuid::Bytes bytes{};
    // Writes the four bytes of n, lowest first, into the end of the id: 258 sets byte 12 to 2 and
    // byte 13 to 1. Distinct numbers thus give distinct ids.
    for (int b = 0; b < 4; ++b) bytes[12 + b] = static_cast<std::uint8_t>(n >> (8 * b));
    out.id = uuid::Uuid(bytes);
    // From 0 to 729 days back, so no surgery lies after today.
    out.content.surgery_date = *today.add_days(-static_cast<std::int64_t>(next() % 730));
    // A draw of 8 leaves remainder 2 and gives three acts.
    const std::uint32_t count = 1 + next() % 3;
    for (std::uint32_t a = 0; a < count; ++a) {
      procedure_log::domain::billing::BilledAct act;
      // Acts are drawn independently, so an entry may bill the same one twice. The list must not
      // be empty, or the remainder would divide by zero.
      act.catalog_id = acts[next() % acts.size()].id;
      out.content.billing.acts.push_back(act);
    }
    // About one entry in ten keeps no over-fee at all, which differs from an amount of zero. Of
    // the others, about a third get an explicit zero and the rest 0 to 39,999 cents.
    if (next() % 10 != 0) {
      const std::int64_t over_fee = next() % 3 == 0 ? 0 : static_cast<std::int64_t>(next() % 40000);
      out.content.billing.over_fee = *procedure_log::domain::values::Money::from_cents(over_fee);
    }
    // Both timestamps fall at midnight of the surgery day, so they need no further draw.
    out.created_at = calendar::UtcDateTime::midnight(out.content.surgery_date);
    out.updated_at = out.created_at;
    return out;
  }
};

// The trailing underscore is needed because register is a reserved word. Built on first use, which
// also loads the warm port.
Register& register_() {
  static Register shared;
  return shared;
}

void BM_Quote3Acts(benchmark::State& state) {
  if (!session().full_scale) state.SkipWithError("missing the public CCAM data");
  auto& reg = register_();
  // The index and the pricing are built once, before the loop, so the measurement covers quoting
  // alone.
  const procedure_log::domain::catalog::CatalogIndex index(*reg.catalogs->list);
  const procedure_log::application::billing::Pricing pricing(index, warm_port(), reg.profiles->stored);
  procedure_log::domain::entry::ProcedureContent content;
  content.surgery_date = *reg.today.add_days(-30);
  for (std::size_t i = 0; i < 3; ++i) {
    procedure_log::domain::billing::BilledAct act;
    // Picks the items at positions 0, 7 and 14: three different acts, for which the catalogue must
    // hold at least 15.
    act.catalog_id = reg.acts[i * 7].id;
    content.billing.acts.push_back(act);
  }
  content.billing.over_fee = *procedure_log::domain::values::Money::from_cents(5000);
  for (auto _ : state) benchmark::DoNotOptimize(pricing.quote(content));
  // An absent total is reported as -1, which keeps it apart from a quote of zero.
  state.counters["total"] = static_cast<double>(pricing.quote(content).total.value_or(-1));
}
BENCHMARK(BM_Quote3Acts)->Unit(benchmark::kMicrosecond);

void BM_Tracking10k(benchmark::State& state) {
  if (!session().full_scale) state.SkipWithError("missing the public CCAM data");
  auto& reg = register_();
  // The port is a static that the service must not delete, hence the deleter that does nothing.
  const std::shared_ptr<const CcamActReference> port(&warm_port(), [](const CcamActReference*) {});
  const procedure_log::application::compliance::ComplianceService service(reg.entries, reg.catalogs, reg.profiles,
                                                                           port, reg.clock);
  // No date is passed: the service has the register's fake clock, so today is the register's day.
  for (auto _ : state) benchmark::DoNotOptimize(service.tracking());
  const auto report = service.tracking();
  state.counters["counted"] = report ? static_cast<double>(report->windows[0].counted) : -1;
}
BENCHMARK(BM_Tracking10k)->Unit(benchmark::kMillisecond);

void BM_Attention10k(benchmark::State& state) {
  if (!session().full_scale) state.SkipWithError("missing the public CCAM data");
  auto& reg = register_();
  const procedure_log::domain::catalog::CatalogIndex index(*reg.catalogs->list);
  // Takes the port directly by reference, where the services want a shared pointer.
  const procedure_log::application::billing::Pricing pricing(index, warm_port(), reg.profiles->stored);
  namespace attention = procedure_log::application::attention;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        attention::run_attention(*reg.entries->list, pricing, attention::AttentionFilter::all, 15, reg.today));
  }
  state.counters["rows"] = static_cast<double>(
      attention::run_attention(*reg.entries->list, pricing, attention::AttentionFilter::all, 15, reg.today).rows.size());
}
BENCHMARK(BM_Attention10k)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- collection and accounting

// The register with every other entry settled: half of it awaits payment; payments on
// the rest so that the receipts have something to add.
const std::vector<ProcedureEntry>& half_awaiting() {
  static const std::vector<ProcedureEntry> entries = [] {
    // Works on a copy, so the shared register stays without payments for the tracking and
    // attention benchmarks.
    std::vector<ProcedureEntry> out = *register_().entries->list;
    for (std::size_t i = 0; i < out.size(); ++i) {
      auto& content = out[i].content;
      // Even positions are settled: 5,000 entries of the 10,000.
      content.payment.settled = i % 2 == 0;
      // Settled or not, every entry receives one payment, dated 20 days after the surgery. Amounts
      // cycle through seven values from 10,000 to 16,000: entry 8 gets 11,000.
      content.payment.payments.push_back(
          {uuid::Uuid(), *content.surgery_date.add_days(20), "", 10'000 + static_cast<std::int64_t>(i % 7) * 1'000,
           procedure_log::domain::payment::PaymentKind::ccam});
    }
    return out;
  }();
  return entries;
}

// What every listing and report spends on quoting: each entry priced once.
void BM_PricingOnly10k(benchmark::State& state) {
  if (!session().full_scale) state.SkipWithError("missing the public CCAM data");
  auto& reg = register_();
  const procedure_log::domain::catalog::CatalogIndex index(*reg.catalogs->list);
  const procedure_log::application::billing::Pricing pricing(index, warm_port(), reg.profiles->stored);
  // Serves as a baseline: set against the collection and accounting times, which run over the same
  // entries, it shows how much of them is pricing.
  for (auto _ : state) {
    for (const auto& entry : half_awaiting()) benchmark::DoNotOptimize(pricing.of(entry));
  }
}
BENCHMARK(BM_PricingOnly10k)->Unit(benchmark::kMillisecond);

// One keystroke of the fee collection page: a name and an amount typed.
void BM_Collection10k(benchmark::State& state) {
  if (!session().full_scale) state.SkipWithError("missing the public CCAM data");
  auto& reg = register_();
  const procedure_log::domain::catalog::CatalogIndex index(*reg.catalogs->list);
  const procedure_log::application::billing::Pricing pricing(index, warm_port(), reg.profiles->stored);
  namespace collection = procedure_log::application::collection;
  for (auto _ : state) {
    // The text joins a name to an amount written with a space and a decimal comma, so both sorts
    // of term are parsed and matched.
    benchmark::DoNotOptimize(collection::run_collection(half_awaiting(), index, pricing, "martin 1 234,50", reg.today));
  }
  // Counted by a separate call with an empty text, outside the timed loop.
  state.counters["awaiting"] = static_cast<double>(
      collection::run_collection(half_awaiting(), index, pricing, "", reg.today).awaiting);
}
BENCHMARK(BM_Collection10k)->Unit(benchmark::kMillisecond);

// Gives the service a repository of its own; changing the list inside the shared one would alter
// what the other benchmarks read.
std::shared_ptr<Entries> half_awaiting_repository() {
  auto repository = std::make_shared<Entries>();
  repository->list = std::make_shared<const std::vector<ProcedureEntry>>(half_awaiting());
  return repository;
}

// The service is returned by value while the repositories stay shared. It takes no clock, so the
// period has to come with each request.
procedure_log::application::accounting::AccountingService accounting_service() {
  auto& reg = register_();
  const std::shared_ptr<const CcamActReference> port(&warm_port(), [](const CcamActReference*) {});
  return procedure_log::application::accounting::AccountingService(half_awaiting_repository(), reg.catalogs,
                                                                   reg.profiles, port,
                                                                   procedure_log::application::Edition::desktop);
}

// The full calendar year before the register's today, from 1 January to 31 December: 2025 when
// today is 2026-11-20.
procedure_log::application::accounting::AccountingRequest last_year() {
  const auto& today = register_().today;
  return {{*Date::from_ymd(today.year() - 1, 1, 1), *Date::from_ymd(today.year() - 1, 12, 31)},
          procedure_log::application::accounting::AccountingGrouping::month};
}

void BM_AccountingYearByMonth(benchmark::State& state) {
  if (!session().full_scale) state.SkipWithError("missing the public CCAM data");
  const auto service = accounting_service();
  for (auto _ : state) benchmark::DoNotOptimize(service.report(last_year()));
  const auto report = service.report(last_year());
  // The count of the report's totals, or -1 when the report fails.
  state.counters["rows"] = report ? static_cast<double>(report->totals.count) : -1;
}
BENCHMARK(BM_AccountingYearByMonth)->Unit(benchmark::kMillisecond);

void BM_AccountingXlsxYear(benchmark::State& state) {
  if (!session().full_scale) state.SkipWithError("missing the public CCAM data");
  const auto service = accounting_service();
  // The texts, the decimal separator and the date format of the file are supplied by the caller;
  // the service gets them with each export.
  procedure_log::application::accounting::AccountingLabels labels;
  labels.summary_name = "Récapitulatif";
  labels.detail_name = "Détail";
  labels.total_label = "Total";
  labels.complete_label = "Complète";
  labels.pending_label = "À compléter";
  // The three labels go by position, so their order matters: unpaid, partly paid, paid.
  labels.payment_status_labels = {"Impayé", "Partiel", "Payé"};
  labels.decimal_separator = ",";
  labels.date_format = "dd/mm/yyyy";
  const auto year = last_year();
  // One iteration covers the whole path, from the year's entries to the finished bytes of the
  // workbook.
  for (auto _ : state) benchmark::DoNotOptimize(service.export_file({year.range, year.grouping, true, true, true}, labels));
  const auto bytes = service.export_file({year.range, year.grouping, true, true, true}, labels);
  state.counters["bytes"] = bytes ? static_cast<double>(bytes->size()) : -1;
}
BENCHMARK(BM_AccountingXlsxYear)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- the journal, priced

class NoTemplates final : public repo::TemplateRepository {
 public:
  // The service's constructor takes a template repository, but this benchmark lists entries only,
  // so an empty one is enough.
  repo::RepositoryResult<std::vector<procedure_log::domain::templates::ProcedureTemplate>> all() const override {
    return std::vector<procedure_log::domain::templates::ProcedureTemplate>();
  }
  repo::RepositoryResult<void> save(const procedure_log::domain::templates::ProcedureTemplate&) override { return {}; }
  repo::RepositoryResult<void> save_all(std::span<const procedure_log::domain::templates::ProcedureTemplate>) override {
    return {};
  }
  repo::RepositoryResult<void> remove(const uuid::Uuid&) override { return {}; }
  repo::RepositoryResult<void> delete_all(std::span<const uuid::Uuid>) override { return {}; }
};

// The journal's listing then one column's facets through the register service with the
// real pricing, its kept payment states warm: what the journal screen asks on each change
// of filter.
void BM_ServiceListThenFacets10k(benchmark::State& state) {
  if (!session().full_scale) state.SkipWithError("missing the public CCAM data");
  auto& reg = register_();
  const std::shared_ptr<const CcamActReference> port(&warm_port(), [](const CcamActReference*) {});
  namespace app = procedure_log::application;
  // Here the service receives make_pricing itself, not a finished pricing, so building one is left
  // to the service and is part of what gets measured.
  const app::service::ProcedureLogService service(reg.entries, std::make_shared<NoTemplates>(), reg.catalogs,
                                                 reg.profiles, port, reg.clock, app::Edition::desktop,
                                                 app::billing::make_pricing);
  app::query::EntryQuery query;
  // Only the direction is set; the other criteria keep their defaults. The untimed listing that
  // follows warms the service, so the first measured iteration resembles the later ones.
  query.sort_direction = app::query::SortDirection::descending;
  (void)service.list(query);
  std::size_t rows = 0;
  for (auto _ : state) {
    auto listing = service.list(query);
    // Uses the same query as the listing, as a screen does when it refreshes both together.
    auto facets = service.facets(query, app::query::JournalColumn::codification);
    // Both results are checked before the rows are read; a failure ends the loop with an error.
    if (!listing || !facets) state.SkipWithError("the service failed");
    rows = listing ? listing->rows.size() : 0;
    benchmark::DoNotOptimize(facets);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ServiceListThenFacets10k)->Unit(benchmark::kMillisecond);

}  // namespace

// The session, the port and the register are built by the first benchmark that needs them, so a
// run filtered to a few benchmarks prepares only what those use.
BENCHMARK_MAIN();
