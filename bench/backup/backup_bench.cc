// Times BackupService::create_workbook and read::read on 10,000 entries (2 acts and 2 payments each, 500
// list items, about 600,000 cells) and the guard over a 64 MiB file expanding to 256 MiB;
// then prints, on one line, those times, the largest register of that shape that passes
// the guard, and the peak memory of read::table on a budget-filling sheet of one-cell rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "modules/procedure_log/application/backup/service.h"
#include "modules/procedure_log/application/backup/workbook/format.h"
#include "modules/procedure_log/application/backup/workbook/guard.h"
#include "modules/procedure_log/application/backup/workbook/read/read.h"
#include "modules/procedure_log/application/backup/workbook/table.h"
#include "modules/procedure_log/application/backup/workbook/write.h"
#include "xlsx/reader.h"
#include "zip/writer.h"

// Live and peak bytes of every C++ allocation, for the table's peak memory.
namespace {
// Sums the sizes asked for by callers, not the 16-byte headers added below. It is atomic because
// allocations may come from any thread.
std::atomic<std::int64_t> g_live{0};
// Highest value of g_live since the last reset. table_peak_mib lowers it to the current level just
// before the read it measures.
std::atomic<std::int64_t> g_peak{0};
}  // namespace

// Replaces the global operator new for the whole program, so the vectors and strings of the code
// under test are counted too. Each block carries its size in a 16-byte header, since a plain
// delete is not told it; 16 rather than 8 keeps the returned pointer aligned as malloc's is on
// 64-bit platforms. The default array forms forward here, while the over-aligned forms are not
// replaced and so go uncounted.
void* operator new(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  // fetch_add returns the total before this block, so n is added again to get the level this
  // allocation reached.
  const auto live = g_live.fetch_add(static_cast<std::int64_t>(n)) + static_cast<std::int64_t>(n);
  auto peak = g_peak.load();
  // A failed exchange reloads peak with the current value. The loop thus ends either when this
  // level is stored or when another thread has already recorded one at least as high, and the peak
  // never goes down here.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(p) + 16;
}
// Steps back over the header to find both the recorded size and the address malloc returned. It
// must use the same 16 bytes as operator new, and only works on blocks that came from it.
void operator delete(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  g_live.fetch_sub(static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(base)));
  std::free(base);
}
// Ignores the size passed in and relies on the header, so both forms of delete subtract exactly
// what operator new added.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

namespace backup = procedure_log::application::backup;
namespace domain = procedure_log::domain;
namespace repository = procedure_log::domain::repository;
using Bytes = std::vector<std::uint8_t>;

// The kind goes in the first byte and n, big-endian, in the last four: n = 258 sets b[14] = 1 and
// b[15] = 2. Items, entries and payments pass different kinds, so their ids cannot collide even
// for the same n. Bytes 6 and 8 carry the UUID version and variant bits.
uuid::Uuid make_id(std::uint32_t n, std::uint8_t kind) {
  uuid::Uuid::Bytes b{};
  b[0] = kind;
  b[6] = 0x80;
  b[8] = 0x80;
  for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<std::uint8_t>(n >> (8 * (3 - i)));
  return uuid::Uuid(b);
}

// A register of `count` entries of the benchmark's shape.
struct Register {
  std::vector<domain::entry::ProcedureEntry> entries;
  std::vector<domain::catalog::CatalogItem> items;
};

// Depends on nothing but count, so two calls with the same count build equal registers, ids
// included. Entries refer to list items by recomputing the item's id, not by looking it up.
Register make_register(std::uint32_t count) {
  Register r;
  const auto created = *calendar::UtcDateTime::from_parts(*calendar::CalendarDate::from_ymd(2024, 1, 1), 3600, 0);
  const domain::catalog::CatalogKind kinds[] = {
      domain::catalog::CatalogKind::pathology, domain::catalog::CatalogKind::surgery_type,
      domain::catalog::CatalogKind::laboratory, domain::catalog::CatalogKind::codification,
      domain::catalog::CatalogKind::tag};
  // Kinds cycle with i % 5, giving 100 items of each. The entries below rely on the order of the
  // kinds array: item 5k is a pathology, 5k+1 a surgery type, 5k+2 a laboratory, 5k+3 a
  // codification and 5k+4 a tag. Reordering the array would make their references point to the
  // wrong kind.
  for (std::uint32_t i = 0; i < 500; ++i) {
    domain::catalog::CatalogItem item;
    item.id = make_id(i, 0xC0);
    item.kind = kinds[i % 5];
    item.label = "Élément de liste numéro " + std::to_string(i);
    // Adding 100 keeps the number at three digits, so codes run from ABCD103 (i = 3) to ABCD598 (i
    // = 498), each different.
    if (item.kind == domain::catalog::CatalogKind::codification) item.code = "ABCD" + std::to_string(100 + i);
    item.created_at = created;
    r.items.push_back(std::move(item));
  }
  const auto first = *calendar::CalendarDate::from_ymd(2020, 1, 1);
  for (std::uint32_t n = 0; n < count; ++n) {
    domain::entry::ProcedureEntry e;
    e.id = make_id(n, 0xE0);
    auto& c = e.content;
    // Surgery dates cycle over 1,500 days from 1 January 2020, so a larger register puts more
    // entries on the same days instead of running further into the future.
    c.surgery_date = *first.add_days(n % 1500);
    c.patient_last_name = "Patient" + std::to_string(n);
    c.patient_first_name = "Prénom";
    // The cast keeps the sum signed: added to an unsigned 32-bit value, -20'000 would wrap to a
    // huge day count. Births fall between 20,000 and 11,001 days before 2020.
    c.patient_birth_date = first.add_days(-20'000 + static_cast<std::int64_t>(n % 9000));
    c.patient_sex = domain::values::Sex::female;
    // Reads as (n % 100) * 5 + 4: entry 7 gets item 39, and 39 % 5 = 4 is a tag. The lines below
    // use the same formula with the offset of their own kind.
    c.tag_ids = {make_id(n % 100 * 5 + 4, 0xC0)};
    c.clinical.pathology_ids = {make_id(n % 100 * 5, 0xC0)};
    c.clinical.surgeries = {{make_id(n % 100 * 5 + 1, 0xC0), std::nullopt}};
    c.clinical.laboratory_id = make_id(n % 100 * 5 + 2, 0xC0);
    c.clinical.duration = *domain::values::SurgeryDuration::from_minutes(60 + n % 120);
    c.clinical.notes = "Intervention sans particularité, suites simples.";
    for (std::uint32_t a = 0; a < 2; ++a) {
      // The two acts use neighbouring codifications, wrapping at 100: entry 99 bills items 498 and
      // 3. An entry therefore never bills the same item twice.
      domain::billing::BilledAct act{make_id((n + a) % 100 * 5 + 3, 0xC0), {}};
      act.coding.activity = *domain::billing::ActivityCode::create(1);
      act.coding.phase = 0;
      c.billing.acts.push_back(act);
    }
    c.billing.over_fee = *domain::values::Money::from_cents(15'000);
    for (std::uint32_t p = 0; p < 2; ++p) {
      // Numbering payments n * 2 + p keeps their ids unique over the register: entry 5 owns
      // payments 10 and 11.
      c.payment.payments.push_back({make_id(n * 2 + p, 0xA0), *c.surgery_date.add_days(30), "Virement",
                                    10'000 + p, domain::payment::PaymentKind::ccam});
    }
    e.created_at = created;
    e.updated_at = created;
    r.entries.push_back(std::move(e));
  }
  return r;
}

// Writes report success and drop their data, so every timed run starts from the same register,
// imports included.
struct Entries final : repository::ProcedureRepository {
  // Must be set before all() is called; service_of fills it, with an empty vector rather than
  // nothing when the register is empty.
  repository::EntryList list;
  repository::RepositoryResult<repository::EntryList> all() const override { return list; }
  repository::RepositoryResult<std::optional<domain::entry::ProcedureEntry>> get(const uuid::Uuid&) const override {
    return std::nullopt;
  }
  repository::RepositoryResult<void> save(const domain::entry::ProcedureEntry&) override { return {}; }
  repository::RepositoryResult<void> save_all(std::span<const domain::entry::ProcedureEntry>) override { return {}; }
  repository::RepositoryResult<void> delete_all(std::span<const uuid::Uuid>) override { return {}; }
};
struct Templates final : repository::TemplateRepository {
  repository::RepositoryResult<std::vector<domain::templates::ProcedureTemplate>> all() const override {
    return std::vector<domain::templates::ProcedureTemplate>();
  }
  repository::RepositoryResult<void> save(const domain::templates::ProcedureTemplate&) override { return {}; }
  repository::RepositoryResult<void> save_all(std::span<const domain::templates::ProcedureTemplate>) override {
    return {};
  }
  repository::RepositoryResult<void> remove(const uuid::Uuid&) override { return {}; }
  repository::RepositoryResult<void> delete_all(std::span<const uuid::Uuid>) override { return {}; }
};
struct Catalogs final : repository::CatalogRepository {
  repository::ItemList list;
  repository::RepositoryResult<repository::ItemList> all() const override { return list; }
  repository::RepositoryResult<void> save(const domain::catalog::CatalogItem&) override { return {}; }
  repository::RepositoryResult<void> save_all(std::span<const domain::catalog::CatalogItem>) override { return {}; }
  repository::RepositoryResult<void> remove(const uuid::Uuid&) override { return {}; }
  repository::RepositoryResult<void> delete_all(std::span<const uuid::Uuid>) override { return {}; }
};
// Reports no billing profile and default-constructed settings, so the workbook's size comes from
// the entries and list items.
struct Profile final : repository::ProfileRepository {
  repository::RepositoryResult<std::optional<domain::profile::BillingProfile>> get() const override {
    return std::nullopt;
  }
  repository::RepositoryResult<void> save(const domain::profile::BillingProfile&) override { return {}; }
  repository::RepositoryResult<domain::redevance::RedevanceSchedule> redevance() const override {
    return domain::redevance::RedevanceSchedule{};
  }
  repository::RepositoryResult<void> save_redevance(const domain::redevance::RedevanceSchedule&) override {
    return {};
  }
  repository::RepositoryResult<domain::engagement::OptamEngagement> engagement() const override {
    return domain::engagement::OptamEngagement{};
  }
  repository::RepositoryResult<void> save_engagement(const domain::engagement::OptamEngagement&) override {
    return {};
  }
  repository::RepositoryResult<domain::values::PaymentDelay> payment_delay() const override {
    return domain::values::PaymentDelay{};
  }
  repository::RepositoryResult<void> save_payment_delay(domain::values::PaymentDelay) override { return {}; }
  repository::RepositoryResult<void> clear() override { return {}; }
};
struct Favorites final : repository::FavoriteRepository {
  repository::RepositoryResult<std::vector<std::uint32_t>> chapters() const override {
    return std::vector<std::uint32_t>();
  }
  repository::RepositoryResult<void> set_chapter(std::uint32_t, bool) override { return {}; }
  repository::RepositoryResult<void> add_chapters(std::span<const std::uint32_t>) override { return {}; }
};
// Both values are fixed, so no result depends on the day the benchmark runs.
struct Clock final : foundation::clock::Clock {
  calendar::UtcDateTime now() const override { return {}; }
  calendar::CalendarDate today() const override { return *calendar::CalendarDate::from_ymd(2024, 1, 1); }
};

// Copies the register's vectors into the repositories, so the service does not depend on r
// afterwards; callers pass temporaries.
backup::BackupService service_of(const Register& r) {
  auto entries = std::make_shared<Entries>();
  entries->list = std::make_shared<const std::vector<domain::entry::ProcedureEntry>>(r.entries);
  auto catalogs = std::make_shared<Catalogs>();
  catalogs->list = std::make_shared<const std::vector<domain::catalog::CatalogItem>>(r.items);
  return backup::BackupService(entries, std::make_shared<Templates>(), catalogs, std::make_shared<Profile>(),
                               std::make_shared<Favorites>(), std::make_shared<Clock>());
}

const backup::BackupService& ten_thousand() {
  // Built once, on first use. The benchmarks call this before their loop, which keeps the building
  // out of their times.
  static const backup::BackupService service = service_of(make_register(10'000));
  return service;
}

// 63 MiB of random bytes stored, and deflated zeros making up the rest of 256 MiB.
const Bytes& guard_file() {
  static const Bytes file = [] {
    // 63 MiB divides evenly by 8, so the loop below leaves no tail of zeros.
    constexpr std::size_t kStored = 63u << 20;
    std::string noise(kStored, '\0');
    // The fixed seed gives the same bytes in every run, and random bytes do not shrink, which is
    // why this entry is stored.
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i + 8 <= noise.size(); i += 8) {
      const std::uint64_t v = random();
      std::memcpy(&noise[i], &v, 8);
    }
    zip::Writer writer({.level = 1});
    if (!writer.add("noise.bin", noise, zip::Method::stored)) std::abort();
    if (!writer.begin("zeros.bin")) std::abort();
    const std::string zeros(1u << 20, '\0');
    // The remainder is 256 - 63 = 193 MiB, written as 193 full blocks; the min only matters if the
    // sizes stop being whole MiB.
    for (std::size_t left = (256u << 20) - kStored; left > 0; left -= std::min(left, zeros.size())) {
      if (!writer.write(std::string_view(zeros).substr(0, std::min(left, zeros.size())))) std::abort();
    }
    if (!writer.end()) std::abort();
    auto bytes = writer.finish();
    if (!bytes) std::abort();
    return std::move(*bytes);
  }();
  return file;
}

void BM_CreateWorkbook(benchmark::State& state) {
  const auto& service = ten_thousand();
  for (auto _ : state) {
    auto bytes = service.create_workbook();
    if (!bytes) state.SkipWithError(bytes.error().message().c_str());
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_CreateWorkbook)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Guard(benchmark::State& state) {
  const auto& file = guard_file();
  for (auto _ : state) {
    auto checked = backup::guard::check_within(file);
    if (!checked) state.SkipWithError(checked.error().message().c_str());
  }
}
BENCHMARK(BM_Guard)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same 10,000-entry workbook read back to a snapshot, as the import does first.
void BM_ReadWorkbook(benchmark::State& state) {
  // Made once outside the loop, so only the reading is timed.
  const auto bytes = ten_thousand().create_workbook();
  if (!bytes) {
    state.SkipWithError(bytes.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    auto snapshot = backup::read::read(*bytes, calendar::UtcDateTime());
    if (!snapshot) state.SkipWithError(snapshot.error().message().c_str());
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_ReadWorkbook)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The import of that workbook (reading, the local summary, the plan and its batches) into
// an empty register, then into the register it came from (every entry skipped); the
// repositories here keep nothing, so storage is not timed.
void BM_Import(benchmark::State& state) {
  const auto bytes = ten_thousand().create_workbook();
  if (!bytes) {
    state.SkipWithError(bytes.error().message().c_str());
    return;
  }
  // Argument 0 selects this empty register, where everything in the workbook is new; argument 1
  // selects the workbook's own source.
  static const backup::BackupService empty = service_of(Register{});
  const auto& service = state.range(0) == 0 ? empty : ten_thousand();
  for (auto _ : state) {
    auto report = service.import(*bytes, std::nullopt);
    if (!report) state.SkipWithError(report.error().message().c_str());
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_Import)->Arg(0)->Arg(1)->ArgName("again")->Unit(benchmark::kMillisecond)->MinTime(2.0);

template <class F>
double best_seconds(int runs, F f) {
  // The minimum is kept because other load on the machine can only lengthen a run. It also
  // discards a first run that had to build the static inputs, as happens when a filter left out
  // the benchmarks that use them.
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Any error from create_workbook counts as not passing, whatever its cause.
bool passes(std::uint32_t count) {
  const Register r = make_register(count);
  const auto service = service_of(r);
  return service.create_workbook().has_value();
}

// The largest register of the benchmark's shape that passes the guard, to 1,000 entries.
std::uint32_t largest_register() {
  // Neither bound is tried: the search takes 10,000 as passing and 200,000 as failing, so the
  // answer always lies between them.
  std::uint32_t low = 10'000;  // passes
  std::uint32_t high = 200'000;
  // Bisection, which needs passing to be monotonic in the count. The first trial is 105,000
  // entries, and eight trials bring the gap of 190,000 under 1,000. Each one builds a full
  // register and its workbook.
  while (high - low > 1'000) {
    const std::uint32_t mid = low + (high - low) / 2;
    (passes(mid) ? low : high) = mid;
  }
  return low;
}

// A "procedures" sheet of one-cell rows, as many as a sheet holds, their texts filling
// the 256 MiB budget; the peak of live C++ bytes while read::table reads it.
double table_peak_mib() {
  zip::Writer writer({.level = 1});
  const auto add = [&](std::string_view name, std::string_view data) {
    if (!writer.add(name, data)) std::abort();
  };
  add("_rels/.rels",
      R"(<Relationships><Relationship Id="r1" Type="x/officeDocument" Target="xl/workbook.xml"/></Relationships>)");
  add("xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="procedures" r:id="r1"/></sheets></workbook>)");
  // Targets here are relative to xl/, so sheet.xml is the xl/sheet.xml part written below.
  add("xl/_rels/workbook.xml.rels",
      R"(<Relationships><Relationship Id="r1" Type="x/worksheet" Target="sheet.xml"/></Relationships>)");
  if (!writer.begin("xl/sheet.xml")) std::abort();
  std::string chunk = "<worksheet><sheetData><row>";
  // The header row names every expected column, although the data rows fill only the first.
  for (const auto name : backup::format::kProcedureColumns) {
    chunk += "<c t=\"inlineStr\"><is><t>" + std::string(name) + "</t></is></c>";
  }
  chunk += "</row>";
  constexpr std::size_t kBudget = 256u << 20;
  // One row of the sheet's limit is taken by the header.
  const std::size_t rows = spreadsheet::max_rows - 1;
  const std::string overhead = "<row><c t=\"inlineStr\"><is><t></t></is></c></row>";
  // Each row gets an equal share of the budget, less its markup and one spare byte; the spare
  // bytes make room for the header row and closing tags. With Excel's limit of 1,048,576 rows the
  // share is 256 bytes and the markup 48, leaving 207 characters of text. The subtraction is
  // unsigned, so the share must stay above the markup.
  const std::string text(kBudget / rows - overhead.size() - 1, 'x');
  std::size_t written = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    chunk += "<row><c t=\"inlineStr\"><is><t>" + text + "</t></is></c></row>";
    // Flushing at about 1 MiB avoids holding the whole XML text in memory.
    if (chunk.size() > (1u << 20)) {
      written += chunk.size();
      if (!writer.write(chunk)) std::abort();
      chunk.clear();
    }
  }
  chunk += "</sheetData></worksheet>";
  written += chunk.size();
  if (!writer.write(chunk) || !writer.end()) std::abort();
  auto bytes = writer.finish();
  if (!bytes) std::abort();
  auto book = spreadsheet::WorkbookReader::open(*bytes);
  if (!book) std::abort();
  // Taken after the workbook is opened, so the file's bytes and the reader's own memory form the
  // baseline and only what read::table adds is measured.
  const auto before = g_live.load();
  g_peak.store(before);
  auto table = backup::read::table(*book, "procedures", backup::format::kProcedureColumns);
  // Checks in turn for an error, a missing sheet and a short table; a partial read would give a
  // peak that is too low.
  if (!table || !*table || (*table)->size() != rows) std::abort();
  std::printf("sheet: %zu one-cell rows, %.0f MiB of XML\n", rows, static_cast<double>(written) / (1 << 20));
  return static_cast<double>(g_peak.load() - before) / (1 << 20);
}

}  // namespace

// Runs the registered benchmarks first, then measures the summary figures on its own, so they are
// printed even when a filter skips benchmarks. The goals are only printed beside the figures:
// missing one does not change the exit code.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double create = best_seconds(5, [] { benchmark::DoNotOptimize(ten_thousand().create_workbook()); });
  const double guard = best_seconds(5, [] { benchmark::DoNotOptimize(backup::guard::check_within(guard_file())); });
  const std::uint32_t largest = largest_register();
  const double peak = table_peak_mib();
  std::printf(
      "create_workbook 10,000 entries: %.3f s (goal <= 0.5); guard 64 MiB -> 256 MiB: %.3f s (goal <= 1); largest "
      "register passing the guard: %u entries (goal >= 30,000); read::table peak on one-cell rows: %.0f MiB (goal < "
      "1024)\n",
      create, guard, largest, peak);
  return 0;
}
