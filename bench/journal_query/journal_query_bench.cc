// The journal of a busy practice: 10,000 entries over ten years, with the lists a
// surgeon keeps (pathologies, surgery types, laboratories, codifications, tags). The
// settlements stand in for the fee side with a fixed CCAM total per entry, so the figures
// are those of the query itself.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "modules/procedure_log/application/query/query.h"

namespace {

using namespace procedure_log;
using application::query::EntryQuery;
using application::query::JournalColumn;
using domain::catalog::CatalogItem;
using domain::catalog::CatalogKind;

constexpr int kEntries = 10'000;

struct Random {
  std::uint64_t state = 7;
  std::uint32_t below(std::uint32_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>((state >> 33) % n);
  }
};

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
    settled.payment = domain::payment::PaymentSummary::of(entry.content.billing.acts.empty()
                                                              ? std::nullopt
                                                              : std::optional<std::int64_t>(ccam),
                                                          entry.content.billing.over_fee, entry.content.payment);
    return settled;
  }
};

struct Practice {
  std::vector<CatalogItem> items;
  std::vector<domain::entry::ProcedureEntry> entries;
  FixedSettlements settlements;
  calendar::CalendarDate today = *calendar::CalendarDate::from_ymd(2026, 6, 30);

  Practice() {
    const char* names[] = {"Martin", "Bernard", "Dubois", "Thomas", "Robert", "Richard", "Petit", "Durand",
                           "Leroy",  "Moreau",  "Simon",  "Laurent", "Lefèvre", "Michel", "García", "Éloi"};
    const char* firsts[] = {"Marie", "Jean", "Anne", "Éric", "Chloé", "Luc", "Inès", "Paul"};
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
      c.surgery_date = *calendar::CalendarDate::from_days_since_epoch(start + n * 3653 / kEntries);
      c.patient_last_name = names[random.below(16)];
      c.patient_first_name = firsts[random.below(8)];
      c.clinical.notes = "Suites simples, contrôle à six semaines.";
      for (std::uint32_t i = 0, k = 1 + random.below(2); i < k; ++i)
        c.clinical.pathology_ids.push_back(id_of(1, random.below(40)));
      for (std::uint32_t i = 0, k = 1 + random.below(2); i < k; ++i)
        c.clinical.surgeries.push_back({id_of(2, random.below(30)), std::nullopt});
      c.clinical.laboratory_id = id_of(3, random.below(5));
      for (std::uint32_t i = 0, k = random.below(4); i < k; ++i)
        c.billing.acts.push_back(domain::billing::BilledAct{id_of(4, random.below(60)), {}});
      for (std::uint32_t i = 0, k = random.below(3); i < k; ++i) c.tag_ids.push_back(id_of(5, random.below(10)));
      if (random.below(5) != 0) c.billing.over_fee = *domain::values::Money::from_cents(random.below(400) * 100);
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

const Practice& practice() {
  static const Practice p;
  return p;
}

void BM_ListThenTagFacets(benchmark::State& state) {
  const auto& p = practice();
  EntryQuery query;
  query.sort_direction = application::query::SortDirection::descending;
  for (auto _ : state) {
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
  query.search = "epaule martin";
  query.sort_field = application::query::SortField::pathology;
  for (auto _ : state) {
    const domain::catalog::CatalogIndex index(p.items);
    auto listing = application::query::run_query(p.entries, index, p.settlements, p.today, query);
    benchmark::DoNotOptimize(listing.rows.data());
  }
}
BENCHMARK(BM_TwoWordSearchSortedByPathology)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
