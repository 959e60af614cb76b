// What the fee tests share: the coding-reference port over the built-in reference and a
// real database file, in-memory repositories that can be told to fail, a fake clock, and
// builders of list items and entries.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/clock/fake_clock.h"
#include "foundation/storage/sealed_store.h"
#include "foundation/storage/tests/storage_fixture.h"
#include "modules/procedure_log/domain/repository/repository.h"
#include "modules/procedure_log/infrastructure/ccam/ccam_act_reference.h"

namespace procedure_log::domain::reference {
// GoogleTest finds PrintTo by argument-dependent lookup, which is why it stands in this namespace
// and not in the testing one; failed comparisons then show the issue through its operator<<.
inline void PrintTo(const BillingIssue& issue, std::ostream* out) { *out << issue; }
}  // namespace procedure_log::domain::reference

namespace procedure_log::testing {

namespace repo = domain::repository;
using domain::catalog::CatalogItem;
using domain::entry::ProcedureContent;
using domain::entry::ProcedureEntry;
using domain::profile::BillingProfile;

// The date is dereferenced without a check, so the caller must pass one that exists: day(2025, 6,
// 2) is fine, day(2025, 2, 30) is not.
inline calendar::CalendarDate day(std::int32_t y, std::uint32_t m, std::uint32_t d) {
  return *calendar::CalendarDate::from_ymd(y, m, d);
}

// The kinds of a list of issues, in order.
inline std::vector<domain::reference::BillingIssue::Kind> kinds(
    const std::vector<domain::reference::BillingIssue>& issues) {
  std::vector<domain::reference::BillingIssue::Kind> out;
  for (const auto& issue : issues) out.push_back(issue.kind);
  return out;
}

inline repo::RepositoryError failure() { return repo::RepositoryError("the disk is gone"); }

// Tests fill entries directly or through save, which appends without looking at the id: an entry
// saved twice is listed twice, and get answers the first copy. While fail is set, reads and saves
// return failure() and leave the list as it was.
class MemoryEntries final : public repo::ProcedureRepository {
 public:
  std::vector<ProcedureEntry> entries;
  bool fail = false;
  // Mutable because the counted reads are const; raised before fail is looked at, so a failed read
  // counts too.
  mutable int reads = 0;

  repo::RepositoryResult<repo::EntryList> all() const override {
    ++reads;
    if (fail) return result::unexpected(failure());
    // A copy is handed out, so a list already returned does not change when entries does.
    return std::make_shared<const std::vector<ProcedureEntry>>(entries);
  }
  repo::RepositoryResult<std::optional<ProcedureEntry>> get(const uuid::Uuid& id) const override {
    ++reads;
    if (fail) return result::unexpected(failure());
    for (const auto& e : entries)
      if (e.id == id) return std::optional<ProcedureEntry>(e);
    // An unknown id is a successful read of nothing, distinct from the error that fail gives.
    return std::optional<ProcedureEntry>();
  }
  repo::RepositoryResult<void> save(const ProcedureEntry& entry) override {
    if (fail) return result::unexpected(failure());
    entries.push_back(entry);
    return {};
  }
  repo::RepositoryResult<void> save_all(std::span<const ProcedureEntry> list) override {
    if (fail) return result::unexpected(failure());
    entries.insert(entries.end(), list.begin(), list.end());
    return {};
  }
  repo::RepositoryResult<void> delete_all(std::span<const uuid::Uuid>) override { return {}; }
};

class MemoryCatalogs final : public repo::CatalogRepository {
 public:
  std::vector<CatalogItem> items;
  // Looked at by all() alone; saves and removals succeed even when it is set.
  bool fail = false;
  mutable int reads = 0;

  repo::RepositoryResult<repo::ItemList> all() const override {
    ++reads;
    if (fail) return result::unexpected(failure());
    return std::make_shared<const std::vector<CatalogItem>>(items);
  }
  repo::RepositoryResult<void> save(const CatalogItem& item) override {
    items.push_back(item);
    return {};
  }
  repo::RepositoryResult<void> save_all(std::span<const CatalogItem> list) override {
    items.insert(items.end(), list.begin(), list.end());
    return {};
  }
  repo::RepositoryResult<void> remove(const uuid::Uuid&) override { return {}; }
  repo::RepositoryResult<void> delete_all(std::span<const uuid::Uuid>) override { return {}; }
};

// Stores the profile as its text, so that what is read back is what decodes.
class MemoryProfiles final : public repo::ProfileRepository {
 public:
  std::optional<std::string> profile_text;
  domain::redevance::RedevanceSchedule schedule;
  domain::engagement::OptamEngagement engagement_value;
  // While unset, payment_delay() answers 15 days.
  std::optional<domain::values::PaymentDelay> delay;
  // Reads and writes fail separately, so a test can let a profile be loaded and then refuse its
  // save.
  bool fail_reads = false;
  bool fail_writes = false;
  // One counter for the four reading methods: get, redevance, engagement and payment_delay called
  // once each bring it to 4.
  mutable int reads = 0;

  void set(const BillingProfile& p) { profile_text = p.encode(); }

  repo::RepositoryResult<std::optional<BillingProfile>> get() const override {
    ++reads;
    if (fail_reads) return result::unexpected(failure());
    if (!profile_text) return std::optional<BillingProfile>();
    return BillingProfile::decode(*profile_text);
  }
  repo::RepositoryResult<void> save(const BillingProfile& p) override {
    if (fail_writes) return result::unexpected(failure());
    set(p);
    return {};
  }
  repo::RepositoryResult<domain::redevance::RedevanceSchedule> redevance() const override {
    ++reads;
    if (fail_reads) return result::unexpected(failure());
    return schedule;
  }
  repo::RepositoryResult<void> save_redevance(const domain::redevance::RedevanceSchedule& s) override {
    if (fail_writes) return result::unexpected(failure());
    schedule = s;
    return {};
  }
  repo::RepositoryResult<domain::engagement::OptamEngagement> engagement() const override {
    ++reads;
    if (fail_reads) return result::unexpected(failure());
    return engagement_value;
  }
  repo::RepositoryResult<void> save_engagement(const domain::engagement::OptamEngagement& e) override {
    if (fail_writes) return result::unexpected(failure());
    engagement_value = e;
    return {};
  }
  repo::RepositoryResult<domain::values::PaymentDelay> payment_delay() const override {
    ++reads;
    if (fail_reads) return result::unexpected(failure());
    return delay ? *delay : *domain::values::PaymentDelay::from_days(15);
  }
  repo::RepositoryResult<void> save_payment_delay(domain::values::PaymentDelay d) override {
    if (fail_writes) return result::unexpected(failure());
    delay = d;
    return {};
  }
  repo::RepositoryResult<void> clear() override { return {}; }
};

// A codification item of the act code (or without code).
inline CatalogItem codification(std::optional<std::string> code, std::string label = "Acte") {
  CatalogItem item;
  item.kind = domain::catalog::CatalogKind::codification;
  item.label = std::move(label);
  item.code = std::move(code);
  // Must stay last: the id is derived from the item's value, so a field changed afterwards would
  // leave an id taken from the earlier contents.
  item.id = item.value().deterministic_id();
  return item;
}

// Without an association the choice of code is left to the pricing; with one, the act carries a
// forced code, as billed(knee.id, {}, 1) does.
inline domain::billing::BilledAct billed(const uuid::Uuid& id, std::optional<domain::values::LimbSide> side = {},
                                         std::optional<std::uint8_t> association = {}) {
  domain::billing::BilledAct act;
  act.catalog_id = id;
  act.coding.side = side;
  if (association) act.coding.association = domain::billing::AssociationCode::from_value(*association);
  return act;
}

inline ProcedureContent content_on(const calendar::CalendarDate& date) {
  ProcedureContent content;
  content.surgery_date = date;
  return content;
}

inline uuid::Uuid nth_id(std::uint8_t n) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[15] = n;
  // Version 7 in the high half of byte 6 and the standard variant in the top bits of byte 8 make a
  // well-formed UUID. Only the last byte varies, so equal n give equal ids: nth_id(77) ends in 4d.
  bytes[6] = 0x70;
  bytes[8] = 0x80;
  return uuid::Uuid(bytes);
}

inline ProcedureEntry entry_of(std::uint8_t n, ProcedureContent content) {
  ProcedureEntry entry;
  entry.id = nth_id(n);
  entry.content = std::move(content);
  // Read from entry.content, since the content parameter has been moved from by now. Both
  // timestamps are midnight UTC of the surgery date, so an entry for 2 June 2025 is created and
  // last updated at 00:00 that day.
  entry.created_at = calendar::UtcDateTime::midnight(entry.content.surgery_date);
  entry.updated_at = entry.created_at;
  return entry;
}

inline BillingProfile profile_of(domain::profile::Specialty specialty, domain::profile::Sector sector,
                                 domain::profile::PracticeOption option = domain::profile::PracticeOption::none) {
  // Dereferenced unchecked, so the three values must be a combination that create accepts.
  return *BillingProfile::create(specialty, sector, option);
}

inline const BillingProfile kSurgeon = profile_of(domain::profile::Specialty::surgery_obstetrics,
                                                  domain::profile::Sector::sector_1);
inline const BillingProfile kAnaesthetist =
    profile_of(domain::profile::Specialty::anesthesia, domain::profile::Sector::sector_1);

// The built-in reference behind the port, over a fresh database file.
class FeesTest : public foundation::storage::testing::StorageTest {
 protected:
  // The order matters: the base fixture is set up before open() is called, and the storage must
  // exist before use_built_in wraps it. A failed ASSERT_NE returns from SetUp, so no reference is
  // built over a null storage.
  void SetUp() override {
    StorageTest::SetUp();
    storage_ = open();
    ASSERT_NE(storage_, nullptr);
    use_built_in(std::nullopt);
    clock_ = std::make_shared<foundation::clock::FakeClock>(
        calendar::UtcDateTime::midnight(day(2025, 6, 16)));
  }

  // The port over another built-in reference than the library's.
  void use_built_in(std::optional<::ccam::domain::Nomenclature> built_in) {
    // Each call wraps the same storage and key in a new store and replaces reference_; a holder of
    // the earlier pointer keeps the old reference. A test therefore calls this before it builds
    // what uses the reference.
    foundation::storage::SealedStore store(storage_, foundation::storage::testing::key_of(3));
    // Every ingest fails as not being a zip, so a test that needs another nomenclature passes it
    // to use_built_in instead.
    infrastructure::ccam::Ingest ingest = [](auto, const auto&, const auto&) {
      return result::Result<::ccam::domain::Nomenclature, ::ccam::ingest::IngestError>(
          result::unexpected(::ccam::ingest::IngestError::not_zip()));
    };
    if (!built_in) {
      reference_ = std::make_shared<infrastructure::ccam::CcamActReference>(std::move(store), std::move(ingest));
      return;
    }
    // The lambda owns the nomenclature and returns a copy at each call, so the port may ask for it
    // more than once.
    reference_ = std::make_shared<infrastructure::ccam::CcamActReference>(
        std::move(store), std::move(ingest), [fixed = std::move(*built_in)]() {
          return result::Result<::ccam::domain::Nomenclature, ::ccam::storage::SnapshotError>(fixed);
        });
  }

  std::shared_ptr<foundation::storage::Storage> storage_;
  std::shared_ptr<infrastructure::ccam::CcamActReference> reference_;
  std::shared_ptr<foundation::clock::FakeClock> clock_;
  // GoogleTest builds a new fixture object for each test, so contents, failure flags and read
  // counters start fresh. Shared pointers let a test flip a flag after handing the repository to a
  // service.
  std::shared_ptr<MemoryEntries> entries_ = std::make_shared<MemoryEntries>();
  std::shared_ptr<MemoryCatalogs> catalogs_ = std::make_shared<MemoryCatalogs>();
  std::shared_ptr<MemoryProfiles> profiles_ = std::make_shared<MemoryProfiles>();
};

}  // namespace procedure_log::testing
