// The journal of a busy practice: 10,000 entries over ten years, with the lists a
// surgeon keeps (pathologies, surgery types, laboratories, codifications, tags). The
// settlements stand in for the fee side with a fixed CCAM total per entry, so the figures
// are those of the query itself. The same listing and facets also go through the register
// service over the real document repositories, caches warm, with its own pricing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../temp_folder.h"
#include "foundation/clock/clock.h"
#include "foundation/crdt/document_handle.h"
#include "modules/procedure_log/application/query/query.h"
#include "modules/procedure_log/application/service/procedure_log_service.h"
#include "modules/procedure_log/infrastructure/ccam/ccam_act_reference.h"
#include "modules/procedure_log/infrastructure/documents/catalog_repository.h"
#include "modules/procedure_log/infrastructure/documents/entry_repository.h"
#include "modules/procedure_log/infrastructure/documents/profile_repository.h"
#include "modules/procedure_log/infrastructure/documents/template_repository.h"

namespace {

using namespace procedure_log;
using application::query::EntryQuery;
using application::query::JournalColumn;
using domain::catalog::CatalogItem;
using domain::catalog::CatalogKind;

constexpr int kEntries = 10'000;

// A linear congruential generator with a fixed start, so every run builds the same practice. The
// low bits of such a state repeat quickly, so the top 31 are used. Results go from 0 to n - 1, and
// n must not be 0.
struct Random {
  std::uint64_t state = 7;
  std::uint32_t below(std::uint32_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>((state >> 33) % n);
  }
};

// Puts the kind in byte 1 and the number in the last four bytes, highest first, so different pairs
// never collide. Number 258 ends in the bytes 1 and 2. The entries rely on this to refer to
// catalog items without looking them up.
uuid::Uuid id_of(std::uint8_t kind, std::uint32_t n) {
  uuid::Uuid::Bytes bytes{};
  bytes[0] = 0x01;
  bytes[1] = kind;
  bytes[12] = static_cast<std::uint8_t>(n >> 24);
  bytes[13] = static_cast<std::uint8_t>(n >> 16);
  bytes[14] = static_cast<std::uint8_t>(n >> 8);
  bytes[15] = static_cast<std::uint8_t>(n);
  return uuid::Uuid(bytes);
}

class FixedSettlements final : public application::settlement::Settlements {
 public:
  domain::payment::Settled of(const domain::entry::ProcedureEntry& entry) const override {
    domain::payment::Settled settled;
    const std::int64_t ccam = entry.content.billing.acts.empty() ? 0 : 31'352;
    // Without acts the total is absent, not zero. With acts it is the same amount whether there is
    // one or three, so no pricing is timed.
    settled.payment = domain::payment::PaymentSummary::of(entry.content.billing.acts.empty()
                                                              ? std::nullopt
                                                              : std::optional<std::int64_t>(ccam),
                                                          entry.content.billing.over_fee, entry.content.payment);
    return settled;
  }
};

// The data set shared by all the benchmarks. Its content depends on the order of the random draws,
// so adding, removing or moving one changes everything generated after it and makes figures hard
// to compare with earlier ones.
struct Practice {
  std::vector<CatalogItem> items;
  std::vector<domain::entry::ProcedureEntry> entries;
  FixedSettlements settlements;
  calendar::CalendarDate today = *calendar::CalendarDate::from_ymd(2026, 6, 30);

  Practice() {
    const char* names[] = {"Martin", "Bernard", "Dubois", "Thomas", "Robert", "Richard", "Petit", "Durand",
                           "Leroy",  "Moreau",  "Simon",  "Laurent", "Lefèvre", "Michel", "García", "Éloi"};
    const char* firsts[] = {"Marie", "Jean", "Anne", "Éric", "Chloé", "Luc", "Inès", "Paul"};
    // Ids follow the item's position within its kind. Only codifications get a code, from MJFA100
    // to MJFA159 for the 60 made here.
    const auto add_items = [this](std::uint8_t kind_code, CatalogKind kind, int count, const char* stem) {
      for (int i = 0; i < count; ++i) {
        CatalogItem item;
        item.id = id_of(kind_code, static_cast<std::uint32_t>(i));
        item.kind = kind;
        item.label = std::string(stem) + " " + std::to_string(i);
        if (kind == CatalogKind::codification) item.code = "MJFA" + std::to_string(100 + i);
        items.push_back(std::move(item));
      }
    };
    // The kind codes and counts must match the id_of and below calls further down. Raising a bound
    // there without adding items here would make entries point to items that do not exist.
    add_items(1, CatalogKind::pathology, 40, "Pathologie de l'épaule");
    add_items(2, CatalogKind::surgery_type, 30, "Arthroscopie");
    add_items(3, CatalogKind::laboratory, 5, "Laboratoire");
    add_items(4, CatalogKind::codification, 60, "Réparation de la coiffe des rotateurs");
    add_items(5, CatalogKind::tag, 10, "Étiquette");
    Random random;
    const auto start = calendar::CalendarDate::from_ymd(2016, 7, 1)->days_since_epoch();
    for (int n = 0; n < kEntries; ++n) {
      domain::entry::ProcedureEntry entry;
      entry.id = id_of(9, static_cast<std::uint32_t>(n));
      auto& c = entry.content;
      // Spreads the entries evenly in date order, with two or three on a day: entries 0 to 2 fall
      // on the first day and entry 3 on the second. The product peaks near 36.5 million, well
      // within an int.
      c.surgery_date = *calendar::CalendarDate::from_days_since_epoch(start + n * 3653 / kEntries);
      c.patient_last_name = names[random.below(16)];
      c.patient_first_name = firsts[random.below(8)];
      c.clinical.notes = "Suites simples, contrôle à six semaines.";
      // The count is drawn once, before the items. It is 1 or 2, and the same pathology can be
      // drawn twice.
      for (std::uint32_t i = 0, k = 1 + random.below(2); i < k; ++i)
        c.clinical.pathology_ids.push_back(id_of(1, random.below(40)));
      for (std::uint32_t i = 0, k = 1 + random.below(2); i < k; ++i)
        c.clinical.surgeries.push_back({id_of(2, random.below(30)), std::nullopt});
      c.clinical.laboratory_id = id_of(3, random.below(5));
      // Zero to three acts, so about a quarter of the entries have none and take the branch
      // without a total.
      for (std::uint32_t i = 0, k = random.below(4); i < k; ++i)
        c.billing.acts.push_back(domain::billing::BilledAct{id_of(4, random.below(60)), {}});
      for (std::uint32_t i = 0, k = random.below(3); i < k; ++i) c.tag_ids.push_back(id_of(5, random.below(10)));
      // About four entries in five have an over-fee, in whole euros from 0 to 399, so a fee of
      // zero occurs as well as no fee at all.
      if (random.below(5) != 0) c.billing.over_fee = *domain::values::Money::from_cents(random.below(400) * 100);
      // About one entry in three has a single payment, equal to the fixed CCAM total. It is drawn
      // independently of the acts, so an entry without acts can have one too.
      if (random.below(3) == 0) {
        domain::payment::Payment p;
        p.id = id_of(6, static_cast<std::uint32_t>(n));
        p.date = c.surgery_date;
        p.amount_cents = 31'352;
        c.payment.payments.push_back(p);
      }
      c.follow_up.satisfaction =
          random.below(2) == 0 ? std::optional(domain::values::Satisfaction::satisfied) : std::nullopt;
      entry.created_at = calendar::UtcDateTime::midnight(c.surgery_date);
      entry.updated_at = entry.created_at;
      entries.push_back(std::move(entry));
    }
  }
};

// Built on the first call and then shared, read-only. A benchmark calls it before its loop, so the
// building is not timed.
const Practice& practice() {
  static const Practice p;
  return p;
}

void BM_ListThenTagFacets(benchmark::State& state) {
  const auto& p = practice();
  EntryQuery query;
  query.sort_direction = application::query::SortDirection::descending;
  for (auto _ : state) {
    // The index is rebuilt in each iteration, so its cost is part of the figure, but the listing
    // and the facets share it.
    const domain::catalog::CatalogIndex index(p.items);
    auto listing = application::query::run_query(p.entries, index, p.settlements, p.today, query);
    auto facets = application::query::column_facets(p.entries, index, p.settlements, p.today, query,
                                                    JournalColumn::tags);
    benchmark::DoNotOptimize(listing.rows.data());
    benchmark::DoNotOptimize(facets.data());
  }
}
BENCHMARK(BM_ListThenTagFacets)->Unit(benchmark::kMillisecond);

void BM_TwoWordSearchSortedByPathology(benchmark::State& state) {
  const auto& p = practice();
  EntryQuery query;
  // Typed without accent or capital, while the data holds "épaule" in the pathology labels and
  // "Martin" among the last names.
  query.search = "epaule martin";
  query.sort_field = application::query::SortField::pathology;
  for (auto _ : state) {
    const domain::catalog::CatalogIndex index(p.items);
    auto listing = application::query::run_query(p.entries, index, p.settlements, p.today, query);
    benchmark::DoNotOptimize(listing.rows.data());
  }
}
BENCHMARK(BM_TwoWordSearchSortedByPathology)->Unit(benchmark::kMillisecond);

// Pins the service's date to the practice's own, so results don't change with the day the
// benchmark is run.
class FixedClock final : public foundation::clock::Clock {
 public:
  calendar::UtcDateTime now() const override { return calendar::UtcDateTime::midnight(practice().today); }
  calendar::CalendarDate today() const override { return practice().today; }
};

// The practice written into the register documents of a fresh database.
class Register {
 public:
  // Opens storage, store and documents in turn, saves the practice through the repositories, then
  // builds the service on those same repositories. Any failure aborts, since a figure over a
  // partly filled register would mean nothing.
  Register() {
    namespace fc = foundation::crdt;
    namespace infra = procedure_log::infrastructure;
    auto storage = foundation::storage::Storage::open(folder_.file());
    if (!storage) std::abort();
    foundation::crypto::SecretKey::Bytes key;
    key.fill(7);
    store_ = std::make_shared<foundation::storage::SealedStore>(*storage, foundation::crypto::SecretKey(key));
    auto documents = fc::Documents::open(modules::documents(), store_, ::crdt::ActorId(16, 0x42));
    if (!documents) std::abort();
    documents_.emplace(std::move(*documents));
    auto procedures =
        std::make_shared<infra::DocumentProcedureRepository>(documents_->expect("procedure_log.entries"));
    auto catalogs =
        std::make_shared<infra::DocumentCatalogRepository>(documents_->expect("procedure_log.catalogs"));
    auto profile =
        std::make_shared<infra::DocumentProfileRepository>(documents_->expect("procedure_log.profile"));
    const auto& p = practice();
    for (std::size_t start = 0; start < p.entries.size(); start += 500) {
      // Each batch takes exactly 500 entries, 20 batches for 10,000. The number of entries must
      // stay a multiple of 500, or the last span would run past the end of the vector.
      const std::span<const domain::entry::ProcedureEntry> batch(p.entries.data() + start, 500);
      if (!procedures->save_all(batch)) std::abort();
    }
    if (!catalogs->save_all(p.items)) std::abort();
    using namespace domain::profile;
    if (!profile->save(*BillingProfile::create(Specialty::surgery_obstetrics, Sector::sector_2,
                                               PracticeOption::optam))) {
      std::abort();
    }
    service_.emplace(
        procedures,
        std::make_shared<infra::DocumentTemplateRepository>(documents_->expect("procedure_log.templates")),
        catalogs, profile, std::make_shared<infra::ccam::CcamActReference>(*store_, infra::ccam::Ingest{}),
        std::make_shared<FixedClock>(), application::Edition::desktop);
  }
  application::service::ProcedureLogService& service() { return *service_; }

 private:
  // Members are destroyed in reverse order, so the service goes first and the folder last, after
  // everything that uses the database file in it. Keep this order.
  bench::TempFolder folder_;
  std::shared_ptr<foundation::storage::SealedStore> store_;
  std::optional<foundation::crdt::Documents> documents_;
  std::optional<application::service::ProcedureLogService> service_;
};

void BM_ServiceListThenTagFacets(benchmark::State& state) {
  // Static because the library may call this function several times while it settles on an
  // iteration count. The register is filled once, outside the timed loop.
  static Register made;
  EntryQuery query;
  query.sort_direction = application::query::SortDirection::descending;
  for (auto _ : state) {
    auto listing = made.service().list(query);
    auto facets = made.service().facets(query, JournalColumn::tags);
    // The query filters nothing, so every entry must come back. A shorter listing is reported as
    // an error, as it would otherwise look like a faster run.
    if (!listing || !facets || listing->rows.size() != kEntries) state.SkipWithError("the service failed");
    benchmark::DoNotOptimize(listing);
    benchmark::DoNotOptimize(facets);
  }
}
BENCHMARK(BM_ServiceListThenTagFacets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
