// The backup service over repositories in memory: what a snapshot holds and in which
// order it reads, failures, passwords, sealing, file kinds, error conversions and the
// check that no backup exceeds what the import accepts.
#include "modules/procedure_log/application/backup/service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/crypto/password_file.h"
#include "modules/procedure_log/application/backup/tests/backup_fixture.h"
#include "modules/procedure_log/application/backup/workbook/write.h"
#include "modules/procedure_log/application/export/error.h"
#include "testing/result_matchers.h"

namespace procedure_log::application::backup {
namespace {

using namespace fixture;
using domain::repository::RepositoryError;
using domain::repository::RepositoryResult;
using testing_support::IsError;
using testing_support::IsOk;
using Bytes = std::vector<std::uint8_t>;

// Register::service passes these key derivation parameters to the service, so the sealing tests
// below run with them.
constexpr foundation::crypto::KdfParams kLight{8, 1, 1};

// Every read, in order; the read named `fail` fails.
struct Log {
  // Names of the reads in call order. A failed read is listed too, so the last name shows where a
  // backup stopped.
  std::vector<std::string> reads;
  std::string fail;

  // Records the name first and then decides on failure, so that a test can find the failing read
  // at the end of `reads`. While `fail` names no read, each call succeeds. The error text is fixed
  // because the tests compare whole errors.
  RepositoryResult<void> read(const std::string& what) {
    reads.push_back(what);
    if (what == fail) return result::unexpected(RepositoryError("database is locked"));
    return {};
  }
};

// Serves `list` as it stands, deleted entries and arbitrary order included, so filtering and
// sorting must come from the service. The writes and get() succeed without touching `list` or the
// log.
struct Entries final : domain::repository::ProcedureRepository {
  std::shared_ptr<Log> log;
  std::vector<domain::entry::ProcedureEntry> list;
  RepositoryResult<domain::repository::EntryList> all() const override {
    RESULT_TRY_VOID(log->read("entries"));
    // Each call hands out a new copy of `list`, so a test that changes `list` later does not alter
    // a result already returned.
    return std::make_shared<const std::vector<domain::entry::ProcedureEntry>>(list);
  }
  RepositoryResult<std::optional<domain::entry::ProcedureEntry>> get(const uuid::Uuid&) const override { return std::nullopt; }
  RepositoryResult<void> save(const domain::entry::ProcedureEntry&) override { return {}; }
  RepositoryResult<void> save_all(std::span<const domain::entry::ProcedureEntry>) override { return {}; }
  RepositoryResult<void> delete_all(std::span<const uuid::Uuid>) override { return {}; }
};

// Same scheme as Entries, logged as "templates". Here all() returns the vector by value, as its
// interface asks, and not a shared list.
struct Templates final : domain::repository::TemplateRepository {
  std::shared_ptr<Log> log;
  std::vector<domain::templates::ProcedureTemplate> list;
  RepositoryResult<std::vector<domain::templates::ProcedureTemplate>> all() const override {
    RESULT_TRY_VOID(log->read("templates"));
    return list;
  }
  RepositoryResult<void> save(const domain::templates::ProcedureTemplate&) override { return {}; }
  RepositoryResult<void> save_all(std::span<const domain::templates::ProcedureTemplate>) override { return {}; }
  RepositoryResult<void> remove(const uuid::Uuid&) override { return {}; }
  RepositoryResult<void> delete_all(std::span<const uuid::Uuid>) override { return {}; }
};

// Items of all catalog kinds come from this one read, so "catalogs" appears once in the log per
// snapshot.
struct Catalogs final : domain::repository::CatalogRepository {
  std::shared_ptr<Log> log;
  std::vector<domain::catalog::CatalogItem> list;
  RepositoryResult<domain::repository::ItemList> all() const override {
    RESULT_TRY_VOID(log->read("catalogs"));
    return std::make_shared<const std::vector<domain::catalog::CatalogItem>>(list);
  }
  RepositoryResult<void> save(const domain::catalog::CatalogItem&) override { return {}; }
  RepositoryResult<void> save_all(std::span<const domain::catalog::CatalogItem>) override { return {}; }
  RepositoryResult<void> remove(const uuid::Uuid&) override { return {}; }
  RepositoryResult<void> delete_all(std::span<const uuid::Uuid>) override { return {}; }
};

// Four separate reads, each logged under its own name, so a test can make one of them fail while
// the others work. The members left at their defaults stand for a profile the user has not edited.
struct Profile final : domain::repository::ProfileRepository {
  std::shared_ptr<Log> log;
  std::optional<domain::profile::BillingProfile> profile;
  domain::redevance::RedevanceSchedule schedule;
  domain::engagement::OptamEngagement optam;
  domain::values::PaymentDelay delay;
  RepositoryResult<std::optional<domain::profile::BillingProfile>> get() const override {
    RESULT_TRY_VOID(log->read("profile"));
    return profile;
  }
  RepositoryResult<domain::redevance::RedevanceSchedule> redevance() const override {
    RESULT_TRY_VOID(log->read("redevance"));
    return schedule;
  }
  // The value read here ends up in the snapshot's `optam_engagement`, while its name in the log is
  // "engagement".
  RepositoryResult<domain::engagement::OptamEngagement> engagement() const override {
    RESULT_TRY_VOID(log->read("engagement"));
    return optam;
  }
  RepositoryResult<domain::values::PaymentDelay> payment_delay() const override {
    RESULT_TRY_VOID(log->read("payment_delay"));
    return delay;
  }
  RepositoryResult<void> save(const domain::profile::BillingProfile&) override { return {}; }
  RepositoryResult<void> save_redevance(const domain::redevance::RedevanceSchedule&) override { return {}; }
  RepositoryResult<void> save_engagement(const domain::engagement::OptamEngagement&) override { return {}; }
  RepositoryResult<void> save_payment_delay(domain::values::PaymentDelay) override { return {}; }
  RepositoryResult<void> clear() override { return {}; }
};

struct Favorites final : domain::repository::FavoriteRepository {
  std::shared_ptr<Log> log;
  std::vector<std::uint32_t> list;
  RepositoryResult<std::vector<std::uint32_t>> chapters() const override {
    RESULT_TRY_VOID(log->read("favorites"));
    return list;
  }
  RepositoryResult<void> set_chapter(std::uint32_t, bool) override { return {}; }
  RepositoryResult<void> add_chapters(std::span<const std::uint32_t>) override { return {}; }
};

// now() returns a plain value and has no way to report an error, so it writes to the log directly
// instead of going through Log::read. The result is fixed, which lets tests compare creation times
// and whole files.
struct Clock final : foundation::clock::Clock {
  std::shared_ptr<Log> log;
  calendar::UtcDateTime now() const override {
    log->reads.push_back("clock");
    return at(2024, 3, 1, 3600, 250);
  }
  calendar::CalendarDate today() const override { return day(2024, 3, 1); }
};

// The fakes a service needs, all writing to one log so that the order of reads across repositories
// can be checked. The service receives the same shared objects, so a test may change a list or a
// profile piece between two calls.
struct Register {
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::shared_ptr<Entries> entries = std::make_shared<Entries>();
  std::shared_ptr<Templates> templates = std::make_shared<Templates>();
  std::shared_ptr<Catalogs> catalogs = std::make_shared<Catalogs>();
  std::shared_ptr<Profile> profile = std::make_shared<Profile>();
  std::shared_ptr<Favorites> favorites = std::make_shared<Favorites>();
  std::shared_ptr<Clock> clock = std::make_shared<Clock>();

  Register() {
    // The fakes start with a null log and dereference it on their reads, so each one has to be
    // joined to the shared log before a service uses it. A fake added to Register belongs in this
    // chain as well.
    entries->log = templates->log = catalogs->log = profile->log = favorites->log = clock->log = log;
  }
  // Builds a new service on each call, over the same fakes and log. Tests can therefore try
  // several limits against unchanged data.
  BackupService service(guard::Limits limits = {}) const {
    return BackupService(entries, templates, catalogs, profile, favorites, clock, kLight, limits);
  }
};

// The second argument of id() must stay the same as in the expected ids of the snapshot test,
// which are written as id(n, 0x70).
domain::templates::ProcedureTemplate named(std::uint8_t n, std::string name) {
  domain::templates::ProcedureTemplate t;
  t.id = id(n, 0x70);
  t.name = std::move(name);
  return t;
}

// Each list is given in an order that differs from the expected one, and ties are placed the wrong
// way round. An unsorted result or a sort without the final comparison by id would fail.
TEST(BackupService, SnapshotOrderAndFilters) {
  Register r;
  // Has the earliest day of all entries, so it would come first if the deletion mark were ignored.
  auto deleted = entry(1, day(2024, 1, 1));
  deleted.deleted_at = at(2024, 2, 1);
  // Has the smallest id of the entries that remain but the latest day, and is expected last: the
  // day counts before the id.
  auto late = entry(2, day(2024, 5, 1));
  // Has a smaller id than the two other entries of 1 April but was created a day after them. It is
  // expected behind both, so creation time counts before the id.
  auto early_second = entry(3, day(2024, 4, 1));
  early_second.created_at = at(2024, 4, 2);
  auto early_first = entry(4, day(2024, 4, 1));
  early_first.created_at = at(2024, 4, 1);
  auto same_time = entry(5, day(2024, 4, 1));  // same creation time as early_first, id after it
  same_time.created_at = at(2024, 4, 1);
  r.entries->list = {deleted, late, early_second, same_time, early_first};
  // The three codifications share one code, which leaves label and id to decide. Compared byte by
  // byte, "Zeta" would come before "alpha" because capitals sort first; with folded text it comes
  // last although its id is the smallest.
  auto code_b = item(1, CatalogKind::codification, "Zeta", "AAAA001");
  auto code_a = item(2, CatalogKind::codification, "alpha", "AAAA001");
  auto code_twin = item(3, CatalogKind::codification, "Alpha", "AAAA001");  // same folded text, larger id
  auto tag = item(4, CatalogKind::tag, "Étiquette");
  // "zona" would end up last by label alone. It is expected first because items are grouped by
  // kind: pathology, codification, tag.
  auto pathology = item(5, CatalogKind::pathology, "zona");
  r.catalogs->list = {tag, code_twin, code_b, code_a, pathology};
  // Accents and case are folded, so names 1 and 3 are equal and the id puts 1 before 3. A byte
  // comparison would give 2, 3, 1 instead of the expected 2, 1, 3.
  r.templates->list = {named(1, "épaule"), named(2, "Coude"), named(3, "Epaule")};
  r.favorites->list = {12, 3};

  auto s = r.service().snapshot();
  ASSERT_THAT(s, IsOk());
  // The clock is read after the three lists and before the profile pieces. ElementsAre also fails
  // on an extra read, so a repository read twice would show up here.
  EXPECT_THAT(r.log->reads, ::testing::ElementsAre("catalogs", "entries", "templates", "clock", "profile", "redevance",
                                                   "engagement", "payment_delay", "favorites"));
  EXPECT_EQ(s->created_at, at(2024, 3, 1, 3600, 250));
  std::vector<uuid::Uuid> ids;
  for (const auto& e : s->entries) ids.push_back(e.id);
  EXPECT_THAT(ids, ::testing::ElementsAre(early_first.id, same_time.id, early_second.id, late.id));
  ids.clear();
  for (const auto& i : s->catalog) ids.push_back(i.id);
  EXPECT_THAT(ids, ::testing::ElementsAre(pathology.id, code_a.id, code_twin.id, code_b.id, tag.id));
  ids.clear();
  for (const auto& t : s->templates) ids.push_back(t.id);
  EXPECT_THAT(ids, ::testing::ElementsAre(id(2, 0x70), id(1, 0x70), id(3, 0x70)));
  EXPECT_THAT(s->favorite_chapters, ::testing::ElementsAre(3, 12));
  // A profile never edited: no piece.
  EXPECT_FALSE(s->billing_profile || s->redevance || s->optam_engagement || s->payment_delay_days);

  // Pieces that differ from their defaults are kept; a base rate of 0 with a change counts.
  r.profile->schedule = *domain::redevance::RedevanceSchedule::create(
      domain::redevance::Redevance(), {{day(2024, 1, 1), *domain::redevance::Redevance::from_basis_points(500)}});
  r.profile->optam = *domain::engagement::OptamEngagement::create({{day(2024, 1, 1), {1000, 2000}}});
  // Zero days is a real choice and differs from the default, so the piece must be present with
  // value 0 and must not be taken for an unset one.
  r.profile->delay = *domain::values::PaymentDelay::from_days(0);
  r.profile->profile = *domain::profile::BillingProfile::create(domain::profile::Specialty::anesthesia,
                                                                domain::profile::Sector::sector_1,
                                                                domain::profile::PracticeOption::none);
  // The fakes were changed in place, so a new service over the same Register sees the edited
  // profile.
  s = r.service().snapshot();
  ASSERT_THAT(s, IsOk());
  EXPECT_EQ(s->redevance, r.profile->schedule);
  EXPECT_EQ(s->optam_engagement, r.profile->optam);
  EXPECT_EQ(s->payment_delay_days, 0);
  EXPECT_EQ(s->billing_profile, r.profile->profile);
  // A default base rate without changes equals an unedited schedule, and 15 days is the default
  // delay. Setting a piece back to its default makes it disappear from the next snapshot.
  r.profile->schedule = *domain::redevance::RedevanceSchedule::create(domain::redevance::Redevance(), {});
  r.profile->delay = *domain::values::PaymentDelay::from_days(15);
  s = r.service().snapshot();
  ASSERT_THAT(s, IsOk());
  EXPECT_FALSE(s->redevance || s->payment_delay_days);
}

// The clock is missing from the list because it cannot fail. A repository error must reach the
// caller unchanged inside ProcedureLogError, whether a plain or a sealed backup was asked for.
TEST(BackupService, ARepositoryFailingAtEachRead) {
  for (const char* failing : {"catalogs", "entries", "templates", "profile", "redevance", "engagement",
                              "payment_delay", "favorites"}) {
    SCOPED_TRACE(failing);
    Register r;
    r.log->fail = failing;
    const auto service = r.service();
    const ProcedureLogError expected(RepositoryError("database is locked"));
    EXPECT_THAT(service.create_workbook(), IsError(expected));
    // The failing read is the last one logged, so the service stops there and does not go on to
    // gather a partial backup.
    EXPECT_EQ(r.log->reads.back(), failing);
    // The password has to be long enough here, since a short one is refused before any read and
    // would hide the repository error.
    EXPECT_THAT(service.create_encrypted("long enough"), IsError(expected));
  }
}

// In the decomposed password the literal is split after \x81 because a hex escape takes every hex
// digit that follows. Joined to "123", it would be read as one oversized escape.
TEST(BackupService, ShortPasswordsFailBeforeAnyRead) {
  Register r;
  const ProcedureLogError too_short(BackupError::of(BackupError::Kind::PasswordTooShort));
  EXPECT_THAT(r.service().create_encrypted("1234567"), IsError(too_short));
  // Eight code points, seven characters once composed.
  EXPECT_THAT(r.service().create_encrypted("cafe\xCC\x81" "123"), IsError(too_short));
  // Both services above share this log, so it being empty covers both calls.
  EXPECT_TRUE(r.log->reads.empty());
  EXPECT_EQ(too_short.message(), "the password is too short");
}

// The plain and the sealed backup come from two separate calls, and the opened content is compared
// with the plain file byte for byte. This relies on equal data and an equal clock giving equal
// workbook bytes; a varying time or id in the file would break it.
TEST(BackupService, SealedBackupOpensToTheWorkbook) {
  Register r;
  r.entries->list = {entry(1, day(2024, 1, 1))};
  const auto service = r.service();
  auto plain = service.create_workbook();
  ASSERT_THAT(plain, IsOk());
  EXPECT_THAT(file_kind_of(*plain), testing_support::IsOkAnd(BackupFileKind::Workbook));
  // Eight characters once composed, the shortest length that passes: the test above has seven
  // refused.
  auto sealed = service.create_encrypted("café1234");
  ASSERT_THAT(sealed, IsOk());
  // Sealing adds a fixed number of bytes whatever the content, which the size limit test below
  // also builds on.
  EXPECT_EQ(sealed->size(), plain->size() + foundation::crypto::password_file::kOverhead);
  EXPECT_THAT(file_kind_of(*sealed), testing_support::IsOkAnd(BackupFileKind::Encrypted));
  // Composed and decomposed forms are one password.
  auto opened = foundation::crypto::password_file::open(*sealed, foundation::crypto::Password("cafe\xCC\x81" "1234"));
  ASSERT_THAT(opened, IsOk());
  // Copied into a byte vector so that it can be compared with the plain workbook.
  EXPECT_EQ(std::vector<std::uint8_t>(opened->begin(), opened->end()), *plain);
  EXPECT_EQ(read_back(*plain).rows("procedures").size(), 1u);
}

// Takes the real size of a small backup and sets limits just at, above and below it, so the
// expectations hold even if the workbook format changes its size.
TEST(BackupService, NoBackupIsOneTheImportRefuses) {
  Register r;
  r.entries->list = {entry(1, day(2024, 1, 1))};
  auto plain = r.service().create_workbook();
  ASSERT_THAT(plain, IsOk());
  // The expected error is a write error whose reason names the limit that was passed, so the user
  // learns why no file was made.
  const auto too_large = [](const char* why) {
    return ProcedureLogError(BackupError::write(std::string("too large to import: ") + why));
  };

  guard::Limits exact;
  // The limit is inclusive: a file of exactly `file_bytes` is accepted, and one byte less, tried
  // below, refuses it.
  exact.file_bytes = plain->size();
  EXPECT_THAT(r.service(exact).create_workbook(), IsOk());
  // Sealing adds 78 bytes, which the plain workbook does not fit in.
  EXPECT_THAT(r.service(exact).create_encrypted("long enough"), IsError(too_large("the file is too large")));
  // With the overhead added the same sealed backup fits exactly, so the size limit applies to the
  // final sealed file and not just to the workbook inside.
  exact.file_bytes = plain->size() + foundation::crypto::password_file::kOverhead;
  EXPECT_THAT(r.service(exact).create_encrypted("long enough"), IsOk());

  guard::Limits small = exact;
  small.file_bytes = plain->size() - 1;
  EXPECT_THAT(r.service(small).create_workbook(), IsError(too_large("the file is too large")));
  // Back to the default limits, so that the one set next is the only one that can be the cause.
  small = {};
  small.expanded_bytes = 1'000;
  EXPECT_THAT(r.service(small).create_workbook(), IsError(too_large("the content is too large or damaged")));
  small = {};
  // The parts of a workbook cannot be counted once it is sealed. The error from create_encrypted
  // therefore shows that the workbook itself is checked too.
  small.parts = 3;
  EXPECT_THAT(r.service(small).create_encrypted("long enough"), IsError(too_large("too many parts")));
  // Two prefixes are joined in front of the reason: one from the write error and one from the size
  // check.
  EXPECT_EQ(too_large("too many parts").message(), "the backup could not be written: too large to import: too many parts");
}

// The kind is judged from the leading bytes alone, so a bare signature without any content already
// counts. Whether the rest is intact shows when the file is opened.
TEST(BackupService, FileKindsAndConversions) {
  const Bytes magic = {'T', 'A', 'L', 'L', 'I', 'S', 'F', 0x1A};
  EXPECT_THAT(file_kind_of(magic), testing_support::IsOkAnd(BackupFileKind::Encrypted));
  EXPECT_THAT(file_kind_of(Bytes{0x50, 0x4B, 0x03, 0x04}), testing_support::IsOkAnd(BackupFileKind::Workbook));
  const auto unknown = BackupError::invalid("unknown file type");
  // Each signature must be complete and exact: one byte short, a different last byte and no bytes
  // at all end in the same error.
  for (const Bytes& b : {Bytes{}, Bytes{0x50, 0x4B, 0x03}, Bytes{'T', 'A', 'L', 'L', 'I', 'S', 'F'},
                         Bytes{'T', 'A', 'L', 'L', 'I', 'S', 'F', 0x1B}, Bytes{0x50, 0x4B, 0x05, 0x06}}) {
    EXPECT_THAT(file_kind_of(b), IsError(unknown));
  }
  EXPECT_EQ(unknown.message(), "this file is not a valid backup: unknown file type");
  // Opening the bare magic fails as a damaged header.
  auto opened = foundation::crypto::password_file::open(magic, foundation::crypto::Password("long enough"));
  ASSERT_FALSE(opened);
  EXPECT_EQ(BackupError::from(opened.error()), BackupError::invalid("damaged encryption header"));

  using F = foundation::crypto::PasswordFileError;
  // Pairs a converted error with the full text the user sees. Reasons from lower layers are kept
  // behind the backup's own prefix, so "disk full" arrives with two prefixes before it.
  struct Case {
    BackupError from;
    std::string message;
  };
  const std::vector<Case> cases = {
      {BackupError::from(F(F::Kind::NotSealed)), "this file is not a valid backup: damaged encryption header"},
      {BackupError::from(F(F::Kind::NewerVersion)), "this backup comes from a newer version"},
      {BackupError::from(F(F::Kind::WrongPassword)), "wrong password or damaged file"},
      {BackupError::from(F(F::Kind::PasswordTooShort)), "the password is too short"},
      {BackupError::from(F::Crypto(foundation::crypto::CryptoError::RandomUnavailable)),
       "the backup could not be written: " + F::Crypto(foundation::crypto::CryptoError::RandomUnavailable).message()},
      {BackupError::from(exports::ExportError::nothing_selected()),
       "the backup could not be written: nothing is selected to export"},
      {BackupError::from(exports::ExportError::write("disk full")),
       "the backup could not be written: the file could not be written: disk full"},
      {BackupError::of(BackupError::Kind::PasswordRequired), "this backup is protected by a password"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.from.message(), c.message);
  // Equal texts do not prove equal kinds, so the kind of a converted error is checked separately.
  EXPECT_EQ(BackupError::from(F(F::Kind::WrongPassword)).kind(), BackupError::Kind::WrongPassword);
  // The outer error reports that a backup failed; the precise kind, here NewerVersion, stays with
  // the wrapped BackupError.
  EXPECT_EQ(ProcedureLogError(BackupError::of(BackupError::Kind::NewerVersion)).kind(), ProcedureLogError::Kind::Backup);
}

}  // namespace
}  // namespace procedure_log::application::backup
