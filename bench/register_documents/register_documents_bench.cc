// The entry repository over an entries document of 10,000 realistic entries: the first
// `all` (decoding every entry), a cached `all`, one `save` of an edited entry with its
// persist, whose tail holds the snapshot rewritten at every 64th chunk, and the writer
// alone without persisting.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../temp_folder.h"
#include "foundation/crdt/document_handle.h"
#include "modules/procedure_log/infrastructure/documents/entry_repository.h"

namespace {

namespace fc = foundation::crdt;
namespace domain = procedure_log::domain;
using domain::entry::ProcedureEntry;
using procedure_log::infrastructure::DocumentProcedureRepository;

constexpr int kEntries = 10'000;
const std::vector<std::string> kNames = {"procedure_log.entries"};

uuid::Uuid id_of(std::uint32_t kind, std::uint32_t n) {
  uuid::Uuid::Bytes bytes{};
  bytes[0] = static_cast<std::uint8_t>(kind);
  bytes[6] = 0x70;
  bytes[8] = 0x80;
  for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  return uuid::Uuid(bytes);
}

calendar::CalendarDate day(int n) { return calendar::CalendarDate::from_ymd(2023, 1, 1)->add_days(n % 1000).value(); }

// An entry as a surgeon's logbook holds them: a patient, one to three surgeries, acts with
// their coding, a note, tags and pathologies, payments for most, follow-up for some.
ProcedureEntry entry(int n) {
  using namespace domain;
  static const char* kLast[] = {"Martin", "Bernard", "Dubois", "Thomas", "Robert", "Richard", "Petit", "Durand"};
  static const char* kFirst[] = {"Camille", "Louis", "Léa", "Hugo", "Chloé", "Jules", "Manon", "Gabriel"};
  ProcedureEntry e;
  e.id = id_of(1, static_cast<std::uint32_t>(n));
  entry::ProcedureContent& c = e.content;
  c.surgery_date = day(n);
  c.patient_last_name = kLast[n % 8];
  c.patient_first_name = kFirst[(n / 8) % 8];
  c.patient_birth_date = calendar::CalendarDate::from_ymd(1940 + n % 70, 1 + n % 12, 1 + n % 28);
  c.patient_sex = n % 2 ? values::Sex::male : values::Sex::female;
  c.tag_ids = {id_of(2, n % 6)};
  c.clinical.pathology_ids = {id_of(3, n % 40)};
  c.clinical.laterality = n % 3 == 0 ? values::Laterality::left : values::Laterality::right;
  for (int s = 0; s <= n % 3; ++s) c.clinical.surgeries.push_back({id_of(4, (n + s * 7) % 60), std::nullopt});
  c.clinical.laboratory_id = id_of(5, n % 4);
  c.clinical.duration = values::SurgeryDuration::from_minutes(30 + n % 150).value();
  c.clinical.notes = "Voie d'abord antérieure, suites simples. Contrôle radiologique à six semaines.";
  for (int a = 0; a <= n % 3; ++a) {
    billing::BilledAct act{id_of(6, (n + a * 11) % 120), {}};
    act.coding.activity = billing::ActivityCode::create(a == 2 ? 4 : 1).value();
    act.coding.phase = 0;
    if (a == 1) act.coding.association = billing::AssociationCode::from_value(2);
    if (n % 5 == 0) act.coding.modifiers = billing::ModifierCode::parse_all("J").value();
    c.billing.acts.push_back(std::move(act));
  }
  c.billing.over_fee = values::Money::from_cents(10'000 + (n % 20) * 1'000).value();
  c.billing.over_fee_reason = fees::OverFeeReason::patient_requirement;
  c.billing.estimate_given = n % 4 == 0;
  if (n % 10 != 0) {
    c.payment.payments.push_back({id_of(7, n), day(n + 20), "", 25'000, payment::PaymentKind::ccam});
    if (n % 3 == 0) c.payment.payments.push_back({id_of(8, n), day(n + 40), "Chèque 1042", 12'000, payment::PaymentKind::over_fee});
  }
  if (n % 7 == 0) {
    c.follow_up.post_op_outcome = values::PostOpOutcome::uneventful;
    c.follow_up.follow_up_notes = "Revu à six semaines, reprise de l'appui.";
    c.follow_up.satisfaction = values::Satisfaction::satisfied;
  }
  e.created_at = calendar::UtcDateTime::from_unix_millis(1'672'560'000'000 + n * 3'600'000LL).value();
  e.updated_at = e.created_at;
  e.content = std::move(e.content).normalized();
  return e;
}

class Fixture {
 public:
  Fixture() {
    auto storage = foundation::storage::Storage::open(folder_.file());
    if (!storage) std::abort();
    foundation::crypto::SecretKey::Bytes key;
    key.fill(7);
    store_ = std::make_shared<foundation::storage::SealedStore>(*storage, foundation::crypto::SecretKey(key));
    auto documents = fc::Documents::open(kNames, store_, ::crdt::ActorId(16, 0x42));
    if (!documents) std::abort();
    documents_.emplace(std::move(*documents));
    DocumentProcedureRepository repository(handle());
    for (int start = 0; start < kEntries; start += 500) {
      std::vector<ProcedureEntry> batch;
      for (int n = start; n < start + 500; ++n) batch.push_back(entry(n));
      if (!repository.save_all(batch)) std::abort();
    }
  }
  fc::DocumentHandle handle() const { return documents_->expect(kNames[0]); }

 private:
  bench::TempFolder folder_;
  fc::Store store_;
  std::optional<fc::Documents> documents_;
};

Fixture& fixture() {
  static Fixture made;
  return made;
}

void BM_FirstAll(benchmark::State& state) {
  const fc::DocumentHandle handle = fixture().handle();
  for (auto _ : state) {
    DocumentProcedureRepository repository(handle);
    auto all = repository.all();
    if (!all || (*all)->size() != kEntries) state.SkipWithError("all failed");
    benchmark::DoNotOptimize(all);
  }
}
BENCHMARK(BM_FirstAll)->Unit(benchmark::kMillisecond);

void BM_CachedAll(benchmark::State& state) {
  DocumentProcedureRepository repository(fixture().handle());
  if (!repository.all()) state.SkipWithError("all failed");
  for (auto _ : state) {
    auto all = repository.all();
    benchmark::DoNotOptimize(all);
  }
}
BENCHMARK(BM_CachedAll)->Unit(benchmark::kNanosecond);

void BM_SaveOne(benchmark::State& state) {
  DocumentProcedureRepository repository(fixture().handle());
  std::vector<double> micros;
  int n = 0;
  for (auto _ : state) {
    ProcedureEntry edited = entry(n * 37 % kEntries);
    edited.content.clinical.notes += " Pansement à J" + std::to_string(n) + ".";
    edited.content.billing.over_fee = domain::values::Money::from_cents(1'000 + n).value();
    edited.updated_at = calendar::UtcDateTime::from_unix_millis(1'700'000'000'000 + n).value();
    const auto start = std::chrono::steady_clock::now();
    if (!repository.save(edited)) state.SkipWithError("save failed");
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    ++n;
  }
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
}
BENCHMARK(BM_SaveOne)->Unit(benchmark::kMicrosecond)->Iterations(640);

// The entry writer alone on an in-memory document of 10,000 entries: what a save costs
// before its persist (whose fsync dominates the save above on most disks).
void BM_WriteOneInMemory(benchmark::State& state) {
  ::crdt::Document doc(::crdt::ActorId(16, 0x43));
  for (int n = 0; n < kEntries; ++n) {
    if (!procedure_log::infrastructure::write_entry(doc, entry(n))) std::abort();
  }
  doc.commit();
  int n = 0;
  for (auto _ : state) {
    ProcedureEntry edited = entry(n * 37 % kEntries);
    edited.content.billing.over_fee = domain::values::Money::from_cents(1'000 + n).value();
    edited.updated_at = calendar::UtcDateTime::from_unix_millis(1'700'000'000'000 + n).value();
    if (!procedure_log::infrastructure::write_entry(doc, edited)) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(doc.commit());
    ++n;
  }
}
BENCHMARK(BM_WriteOneInMemory)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
