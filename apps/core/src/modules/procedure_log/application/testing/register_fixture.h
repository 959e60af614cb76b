// A small register for the tests of the reports and exports: a few list items, a coding
// reference of two acts, a billing profile, a clinic-fee schedule with one change, and
// entries of 2024 that cover the cases a report meets (same-day entries, an entry
// without acts, a settled one, a deleted one, payments on both sides of a range).
// Tests change what they need after building it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/procedure_log/application/service/tests/register_fakes.h"
#include "modules/procedure_log/domain/catalog/catalog.h"
#include "modules/procedure_log/domain/catalog/catalog_index.h"
#include "modules/procedure_log/domain/entry/entry.h"
#include "modules/procedure_log/domain/entry/tests/entry_fixture.h"
#include "modules/procedure_log/domain/fees/profile.h"
#include "modules/procedure_log/domain/fees/redevance.h"

namespace procedure_log::application::testing {

namespace register_fixture {

using domain::entry::testing_support::date;
using domain::entry::testing_support::id;

inline calendar::UtcDateTime at(std::string_view text) { return *calendar::UtcDateTime::parse_rfc3339(text); }

// List items: codifications 40 (HMFC004) and 41 (NFKA006), pathology 50, surgery type
// 51, tag 52, laboratory 53.
inline constexpr std::uint8_t kCholecystectomy = 40;
inline constexpr std::uint8_t kKnee = 41;
inline constexpr std::uint8_t kPathology = 50;
inline constexpr std::uint8_t kSurgeryType = 51;
inline constexpr std::uint8_t kTag = 52;
inline constexpr std::uint8_t kLaboratory = 53;
// Act prices in cents under a billing profile.
inline constexpr std::int64_t kCholecystectomyPrice = 26'000;
inline constexpr std::int64_t kKneePrice = 45'000;

}  // namespace register_fixture

struct RegisterFixture {
  std::vector<domain::catalog::CatalogItem> items;
  std::shared_ptr<FakeReference> reference = std::make_shared<FakeReference>();
  std::optional<domain::profile::BillingProfile> profile;
  // 10 % from the start, 7.5 % from 15 June 2024.
  domain::redevance::RedevanceSchedule schedule;
  std::vector<domain::entry::ProcedureEntry> entries;

  domain::catalog::CatalogIndex index() const { return domain::catalog::CatalogIndex(items); }

  domain::entry::ProcedureEntry* find(std::uint8_t n) {
    for (auto& e : entries)
      if (e.id == register_fixture::id(n)) return &e;
    return nullptr;
  }

  // A live entry created at 08:00 UTC on its surgery day unless told otherwise.
  domain::entry::ProcedureEntry& add(std::uint8_t n, std::string_view surgery_date, std::string_view last_name,
                                     std::string_view first_name = "") {
    domain::entry::ProcedureEntry entry;
    entry.id = register_fixture::id(n);
    entry.content.surgery_date = register_fixture::date(surgery_date);
    entry.content.patient_last_name = std::string(last_name);
    entry.content.patient_first_name = std::string(first_name);
    entry.created_at = register_fixture::at(std::string(surgery_date) + "T08:00:00Z");
    entry.updated_at = entry.created_at;
    entries.push_back(std::move(entry));
    return entries.back();
  }

  // Puts everything into the in-memory repositories of a service test.
  void fill(FakeRegister& fakes) const {
    fakes.catalogs->items = items;
    fakes.procedures->entries = entries;
    fakes.profile->profile = profile;
    fakes.profile->schedule = schedule;
  }
};

namespace register_fixture {

inline void bill(domain::entry::ProcedureEntry& entry, std::vector<std::uint8_t> acts,
                 std::optional<std::int64_t> over_fee) {
  for (std::uint8_t act : acts) entry.content.billing.acts.push_back(domain::entry::testing_support::act_of(act));
  if (over_fee) entry.content.billing.over_fee = domain::values::Money::from_cents(*over_fee).value();
}

inline void pay(domain::entry::ProcedureEntry& entry, std::uint8_t n, std::string_view on, std::int64_t cents,
                std::optional<domain::payment::PaymentKind> kind = std::nullopt) {
  entry.content.payment.payments.push_back({id(n), date(on), "", cents, kind});
}

inline domain::catalog::CatalogItem item(std::uint8_t n, domain::catalog::CatalogKind kind, std::string label,
                                         std::optional<std::string> code = std::nullopt) {
  domain::catalog::CatalogItem made;
  made.id = id(n);
  made.kind = kind;
  made.label = std::move(label);
  made.code = std::move(code);
  return made;
}

}  // namespace register_fixture

// The entries, by id number (all in 2024):
//  1  Thu 7 March, Martin Jeanne: HMFC004, over-fee 80 €, 260 € CCAM received 20 March
//  2  Thu 7 March, Durand Paul: NFKA006, no over-fee; created an hour before 1
//  3  Thu 7 March, Durand Alice: no act, over-fee 50 €; created with 1, so after it by id
//  4  Mon 15 April, Petit Léa: no act and no over-fee, nothing received
//  5  Mon 10 June, Bernard Luc: HMFC004, over-fee 0, paid 260 € on 2 July (balance)
//  6  Thu 20 June, Moreau Anne: HMFC004 + NFKA006, over-fee 150 €, settled, 500 € received
//     on 25 June (ccam) and 150 € on 26 June (over-fee)
//  7  Tue 2 April, deleted: HMFC004, 260 € received on 3 April
//  8  Wed 28 February, Leroy Marc: HMFC004, 100 € received on 8 March (other)
inline RegisterFixture small_register() {
  using namespace register_fixture;
  using domain::catalog::CatalogKind;
  using domain::payment::PaymentKind;
  RegisterFixture r;
  r.items = {item(kCholecystectomy, CatalogKind::codification, "Cholécystectomie", "HMFC004"),
             item(kKnee, CatalogKind::codification, "Arthroscopie du genou", "NFKA006"),
             item(kPathology, CatalogKind::pathology, "Lithiase biliaire"),
             item(kSurgeryType, CatalogKind::surgery_type, "Cœlioscopie"),
             item(kTag, CatalogKind::tag, "Urgence"),
             item(kLaboratory, CatalogKind::laboratory, "Cerba")};
  r.reference->acts = {{"HMFC004", "Cholécystectomie", date("2020-01-01"), kCholecystectomyPrice},
                       {"NFKA006", "Arthroscopie du genou", date("2020-01-01"), kKneePrice}};
  r.profile = domain::profile::BillingProfile::create(domain::profile::Specialty::surgery_obstetrics,
                                                      domain::profile::Sector::sector_2,
                                                      domain::profile::PracticeOption::optam)
                  .value();
  r.schedule = domain::redevance::RedevanceSchedule::create(
                   domain::redevance::Redevance::from_basis_points(1000).value(),
                   {{date("2024-06-15"), domain::redevance::Redevance::from_basis_points(750).value()}})
                   .value();

  auto& e1 = r.add(1, "2024-03-07", "Martin", "Jeanne");
  bill(e1, {kCholecystectomy}, 8'000);
  e1.content.clinical.pathology_ids = {id(kPathology)};
  e1.content.tag_ids = {id(kTag)};
  pay(e1, 101, "2024-03-20", 26'000, PaymentKind::ccam);

  auto& e2 = r.add(2, "2024-03-07", "Durand", "Paul");
  bill(e2, {kKnee}, std::nullopt);
  e2.created_at = at("2024-03-07T07:00:00Z");

  auto& e3 = r.add(3, "2024-03-07", "Durand", "Alice");
  bill(e3, {}, 5'000);

  r.add(4, "2024-04-15", "Petit", "Léa");

  auto& e5 = r.add(5, "2024-06-10", "Bernard", "Luc");
  bill(e5, {kCholecystectomy}, 0);
  pay(e5, 105, "2024-07-02", 26'000);

  auto& e6 = r.add(6, "2024-06-20", "Moreau", "Anne");
  bill(e6, {kCholecystectomy, kKnee}, 15'000);
  pay(e6, 106, "2024-06-25", 50'000, PaymentKind::ccam);
  pay(e6, 116, "2024-06-26", 15'000, PaymentKind::over_fee);
  e6.content.payment.settled = true;

  auto& e7 = r.add(7, "2024-04-02", "Supprimé");
  bill(e7, {kCholecystectomy}, std::nullopt);
  pay(e7, 107, "2024-04-03", 26'000);
  e7.deleted_at = at("2024-04-04T10:00:00Z");

  auto& e8 = r.add(8, "2024-02-28", "Leroy", "Marc");
  bill(e8, {kCholecystectomy}, std::nullopt);
  pay(e8, 108, "2024-03-08", 10'000, PaymentKind::other);
  return r;
}

}  // namespace procedure_log::application::testing
