// The import of a backup: the plan (resolution of list items, entries and templates left
// out, profile pieces, favourites), the batches, and the service over registers in memory:
// round trips plain and sealed, passwords, a write failing at each step then a rerun,
// damaged files, and a backup re-saved by LibreOffice Calc.
#include "modules/procedure_log/application/backup/import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/clock/fake_clock.h"
#include "modules/procedure_log/application/backup/service.h"
#include "modules/procedure_log/application/backup/tests/backup_fixture.h"
#include "modules/procedure_log/application/service/tests/register_fakes.h"
#include "testing/result_matchers.h"
#include "testing/temp_folder.h"

namespace procedure_log::application::backup::import_test {
namespace {

using namespace fixture;
using domain::catalog::CatalogItem;
using domain::repository::RepositoryResult;
using testing_support::IsError;
using testing_support::IsOk;
using testing_support::IsOkAnd;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---- The plan --------------------------------------------------------------------------

uuid::Uuid fixed_fresh() { return id(0xFF, 0x77); }

// Checks the import in three layers: plan(), which compares a backup with what a register holds;
// batches(), which cuts the writes; and BackupService, run over registers kept in memory. The
// service tests fill a source register, make backup bytes from it, import them into a target and
// compare the two through state(). One fault counter is shared by a register's repositories, so a
// test can count writes or make a chosen one fail. Plan tests set creation times with aged(),
// since age decides between list items that fold alike.
CatalogItem aged(CatalogItem item, std::uint32_t second, bool archived = false) {
  item.created_at = at(2024, 1, 1, second);
  item.archived = archived;
  return item;
}

TEST(ImportPlan, IntoTheRegisterItCameFromAddsNothing) {
  const BackupSnapshot backup = rich();
  LocalData local;
  local.catalog = backup.catalog;
  for (const auto& e : backup.entries) local.entry_ids.insert(e.id);
  for (const auto& t : backup.templates) local.template_ids.insert(t.id);
  local.favorite_chapters = backup.favorite_chapters;
  // The chained assignment sets all four flags, so none of the profile pieces may be planned.
  local.has_billing_profile = local.has_redevance = local.has_optam_engagement = local.has_payment_delay = true;

  const ImportPlan p = plan(backup, local);
  EXPECT_THAT(p.catalog, IsEmpty());
  EXPECT_THAT(p.entries, IsEmpty());
  EXPECT_THAT(p.templates, IsEmpty());
  // An entry is recognised by its id alone and counted as skipped, not compared or updated.
  EXPECT_EQ(p.skipped, backup.entries.size());
  EXPECT_FALSE(p.billing_profile || p.redevance || p.optam_engagement || p.payment_delay_days);
  EXPECT_THAT(p.favorite_chapters, IsEmpty());
}

TEST(ImportPlan, BackupItemsResolveToLocalOnesByIdOrIdentity) {
  // Local: two pathologies folding alike (the live one wins over the older archived one),
  // two live tags folding alike (the older wins), a codification.
  const auto archived_old = aged(item(1, CatalogKind::pathology, "Arthrose"), 1, true);
  const auto live_new = aged(item(2, CatalogKind::pathology, "ARTHROSE"), 9);
  const auto tag_old = aged(item(3, CatalogKind::tag, "Urgent"), 1);
  const auto tag_new = aged(item(4, CatalogKind::tag, "urgent"), 9);
  const auto code = aged(item(5, CatalogKind::codification, "Local label", "NEKA020"), 1);
  LocalData local;
  local.catalog = {archived_old, live_new, tag_old, tag_new, code};

  BackupSnapshot backup;
  // Ids 20 to 23 exist only in the backup, so these items can match local ones by label or code
  // but not by id. Only item 5 matches by id.
  auto pathology = item(20, CatalogKind::pathology, "Arthrosé");    // identity of local 1 and 2
  auto tag = item(21, CatalogKind::tag, "URGENT");                  // identity of local 3 and 4
  auto same_id = item(5, CatalogKind::codification, "Renamed", "NEKA020");  // by id
  auto act_other = item(22, CatalogKind::codification, "Autre libellé", "NEKA020");  // by code
  auto surgery = item(23, CatalogKind::surgery_type, "Hanche");
  surgery.act_ids = {same_id.id, same_id.id, act_other.id, id(99)};  // 99: not in the backup
  backup.catalog = {pathology, tag, same_id, act_other, surgery};
  auto e = entry(1, day(2024, 5, 1));
  // Id 98 belongs to no backup item, so the reference is left out and the entry keeps one
  // pathology.
  e.content.clinical.pathology_ids = {pathology.id, id(98)};
  e.content.tag_ids = {tag.id};
  e.content.clinical.surgeries = {{surgery.id, std::nullopt}};
  e.content.billing.acts = {{act_other.id, {}}};
  backup.entries = {e};
  domain::templates::ProcedureTemplate t;
  t.id = id(1, 0x70);
  t.name = "Modèle";
  t.content.pathology_ids = {pathology.id};
  t.content.acts = {{same_id.id, {}}};
  backup.templates = {t};

  const ImportPlan p = plan(backup, local);
  // Only the surgery type is new; A twice and B once, both landing on item 5, make it twice.
  ASSERT_EQ(p.catalog.size(), 1u);
  EXPECT_EQ(p.catalog[0].id, surgery.id);
  // The backup list is 5, 5, 22, 99. Items 5 and 22 both land on the local item 5, which is kept
  // as often as the more frequent of them, twice, and not the three times of their sum. 99 is
  // dropped.
  EXPECT_THAT(p.catalog[0].act_ids, ElementsAre(code.id, code.id));
  ASSERT_EQ(p.entries.size(), 1u);
  const auto& c = p.entries[0].content;
  EXPECT_THAT(c.clinical.pathology_ids, ElementsAre(live_new.id));
  EXPECT_THAT(c.tag_ids, ElementsAre(tag_old.id));
  EXPECT_EQ(c.billing.acts.at(0).catalog_id, code.id);
  EXPECT_EQ(c.clinical.surgeries.at(0).surgery_type_id, surgery.id);
  // Only references are rewritten on the way; the entry keeps its own creation time.
  EXPECT_EQ(p.entries[0].created_at, e.created_at);
  ASSERT_EQ(p.templates.size(), 1u);
  EXPECT_THAT(p.templates[0].content.pathology_ids, ElementsAre(live_new.id));
  EXPECT_EQ(p.templates[0].content.acts.at(0).catalog_id, code.id);
}

TEST(ImportPlan, NewItemsTakeTheirOwnThenTheDerivedThenAFreshId) {
  const auto backup_lab = item(1, CatalogKind::laboratory, "Labo Nord");
  const auto backup_tag = item(2, CatalogKind::tag, "Suivi");
  // This id depends on the item's kind, label and code and not on the id it carries, so it can be
  // computed ahead and given to another item below.
  const auto derived_lab = backup_lab.value().deterministic_id();
  // A local pathology holds both backup ids; a local tag holds the lab's derived id.
  auto local_a = item(1, CatalogKind::pathology, "A");
  auto local_b = item(2, CatalogKind::pathology, "B");
  auto local_c = item(3, CatalogKind::tag, "C");
  local_c.id = derived_lab;
  LocalData local;
  local.catalog = {local_a, local_b, local_c};
  BackupSnapshot backup;
  backup.catalog = {backup_lab, backup_tag};

  const ImportPlan p = plan(backup, local, &fixed_fresh);
  ASSERT_EQ(p.catalog.size(), 2u);
  // The laboratory's own id is held by the local pathology A and its derived one by the tag C,
  // which leaves only the fresh source.
  EXPECT_EQ(p.catalog[0].id, fixed_fresh());
  // The tag's own id is held by the local pathology B, but its derived id is free, so no fresh one
  // is drawn.
  EXPECT_EQ(p.catalog[1].id, backup_tag.value().deterministic_id());
  EXPECT_EQ(p.catalog[1].label, "Suivi");
  // The default source gives version-7 identifiers.
  EXPECT_EQ(plan(backup, local).catalog[0].id.version(), 7u);
}

TEST(ImportPlan, RepeatedBackupItemsAddOneArchivedOnlyIfAllAre) {
  struct Case {
    bool first_archived, second_archived, added_archived;
  };
  // The first two flags belong to the two backup items and the third to the one added: a single
  // live copy is enough to make it live.
  for (const Case& c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    BackupSnapshot backup;
    auto first = item(1, CatalogKind::pathology, "Coxarthrose");
    first.archived = c.first_archived;
    // The capital and the trailing space are ignored in the comparison, so this is the same
    // pathology as the first.
    auto second = item(2, CatalogKind::pathology, "coxarthrose ");
    second.archived = c.second_archived;
    backup.catalog = {first, second};
    auto e = entry(1, day(2024, 5, 1));
    e.content.clinical.pathology_ids = {second.id};
    backup.entries = {e};
    const ImportPlan p = plan(backup, {});
    ASSERT_EQ(p.catalog.size(), 1u);
    EXPECT_EQ(p.catalog[0].archived, c.added_archived) << c.first_archived << c.second_archived;
    // The entry named the second item but must follow to the first, whose id the added item keeps
    // even when only the second is live.
    EXPECT_THAT(p.entries.at(0).content.clinical.pathology_ids, ElementsAre(first.id));
  }
}

TEST(ImportPlan, ProfilePiecesOnlyWhereTheRegisterHasNoneAndNewFavourites) {
  BackupSnapshot backup = rich();
  backup.favorite_chapters = {3, 7};
  LocalData local;
  local.favorite_chapters = {7};
  local.entry_ids.insert(backup.entries[0].id);  // e.g. soft-deleted here: still skipped
  local.has_billing_profile = true;
  local.has_payment_delay = true;
  const ImportPlan p = plan(backup, local);
  EXPECT_EQ(p.skipped, 1u);
  EXPECT_THAT(p.entries, IsEmpty());
  EXPECT_FALSE(p.billing_profile);
  EXPECT_FALSE(p.payment_delay_days);
  // The register lacks these two pieces, so they come over whole, while the two it already has are
  // left alone.
  EXPECT_EQ(p.redevance, backup.redevance);
  EXPECT_EQ(p.optam_engagement, backup.optam_engagement);
  // Of the chapters 3 and 7 the register already has 7, so only 3 is new.
  EXPECT_THAT(p.favorite_chapters, ElementsAre(3u));
}

TEST(ImportBatches, CutByCountAndEstimatedSize) {
  // The sizes stand in for items, each being its own estimate, and the result is the number of
  // items in each batch.
  auto sizes_of = [](const std::vector<std::size_t>& sizes) {
    std::vector<std::size_t> counts;
    for (auto batch : batches(std::span(sizes), [](std::size_t s) { return s; })) counts.push_back(batch.size());
    return counts;
  };
  struct Case {
    std::vector<std::size_t> sizes;
    std::vector<std::size_t> counts;
  };
  const std::size_t kMiB = kBatchBytes;
  // 200 items of 520 bytes come to 104,000 bytes, far below the size limit, so 450 of them are cut
  // by count into 200, 200 and 50. An item over the size limit closes the batch before it, goes
  // alone, and the next item starts another. No items give no batch at all.
  const std::vector<Case> cases = {
      {{}, {}},
      {std::vector<std::size_t>(450, 520), {200, 200, 50}},
      {std::vector<std::size_t>(200, 1), {200}},
      {{kMiB / 2, kMiB / 2, 1}, {2, 1}},           // exactly 1 MiB fits
      {{10, kMiB * 3, 10}, {1, 1, 1}},             // an oversized item goes alone
      {{kMiB * 3}, {1}},
  };
  for (const auto& c : cases) EXPECT_EQ(sizes_of(c.sizes), c.counts) << c.sizes.size();

  auto e = entry(1, day(2024, 1, 1));
  e.content.patient_last_name = "Né";
  e.content.follow_up.follow_up_notes = "abc";
  e.content.adverse_event.description = "d";
  e.content.clinical.notes = "xy";
  // Sizes are in UTF-8 bytes, so "Né" counts 3. With 3 for the follow-up notes, 1 for the
  // description, 2 for the clinical notes and a fixed 512, the total is 521.
  EXPECT_EQ(entry_size(e), 3u + 3u + 1u + 2u + 512u);
}

// ---- The service over registers in memory -------------------------------------------------

constexpr foundation::crypto::KdfParams kLightStretch{8, 1, 1};

// Keeps the favourite chapters in a set and reports each access to the shared fault counter. The
// counter is asked before the set is touched, so an access made to fail returns its error and
// leaves the chapters as they were.
class MemoryFavorites final : public domain::repository::FavoriteRepository, public testing::Counted {
 public:
  using Counted::Counted;
  std::set<std::uint32_t> chapters_held;
  RepositoryResult<std::vector<std::uint32_t>> chapters() const override {
    RESULT_TRY_VOID(read());
    // The set iterates in ascending order, so the chapters come back sorted whatever order they
    // were added in.
    return std::vector<std::uint32_t>(chapters_held.begin(), chapters_held.end());
  }
  RepositoryResult<void> set_chapter(std::uint32_t chapter, bool favorite) override {
    RESULT_TRY_VOID(write());
    if (favorite) chapters_held.insert(chapter); else chapters_held.erase(chapter);
    return {};
  }
  RepositoryResult<void> add_chapters(std::span<const std::uint32_t> list) override {
    // The whole list counts as one write however long it is, and chapters already held are ignored
    // by the set.
    RESULT_TRY_VOID(write());
    chapters_held.insert(list.begin(), list.end());
    return {};
  }
};

struct MemoryRegister {
  testing::FakeRegister fakes;
  // The favourites take the same fault counter as the other fakes. Members are initialised in the
  // order they are declared, so fakes must stay above this line.
  std::shared_ptr<MemoryFavorites> favorites = std::make_shared<MemoryFavorites>(fakes.faults);
  // Snapshot equality includes created_at, so every register starts its clock at the same instant.
  std::shared_ptr<foundation::clock::FakeClock> clock =
      std::make_shared<foundation::clock::FakeClock>(at(2025, 6, 1, 3600));

  // Each call makes a new service over the same shared repositories, so whatever an import changes
  // lives in the fakes and is seen by the next call.
  BackupService service() const {
    return BackupService(fakes.procedures, fakes.templates, fakes.catalogs, fakes.profile, favorites, clock,
                         kLightStretch);
  }
  // Reads the content back through the service itself, so it comes out in the order a backup would
  // hold it. A failed read is recorded and gives an empty snapshot, which lets the caller's
  // comparison still run.
  BackupSnapshot state() const {
    auto s = service().snapshot();
    EXPECT_THAT(s, IsOk());
    return s ? *s : BackupSnapshot{};
  }
  std::uint32_t writes() const { return fakes.faults->writes; }

  // The snapshot's content as the register holds it.
  void fill(const BackupSnapshot& s) {
    // The content goes straight into the fakes, past the write counter, so writes() later shows
    // only what an import did.
    fakes.catalogs->items = s.catalog;
    for (auto e : s.entries) {
      // The loop works on a copy, so the caller's snapshot keeps its unnormalised content.
      e.content = std::move(e.content).normalized();
      fakes.procedures->entries.push_back(e);
    }
    for (auto t : s.templates) {
      // A template's content is turned into a procedure and back so that it goes through the same
      // normalisation as an entry's.
      t.content = domain::templates::TemplateContent::from_procedure(t.content.to_procedure({}).normalized());
      fakes.templates->templates.push_back(t);
    }
    fakes.profile->profile = s.billing_profile;
    // An absent piece leaves the fake's own value in place instead of clearing it.
    if (s.redevance) fakes.profile->schedule = *s.redevance;
    if (s.optam_engagement) fakes.profile->engaged = *s.optam_engagement;
    if (s.payment_delay_days) fakes.profile->delay = *domain::values::PaymentDelay::from_days(*s.payment_delay_days);
    favorites->chapters_held = s.favorite_chapters;
  }
};

// A register with every kind of list item and field, a long text continued over parts,
// and enough list items for two batches.
BackupSnapshot full_register() {
  BackupSnapshot s = rich();
  // Without a code, this codification would be read back with its label as code, and the two
  // registers would differ.
  s.catalog[4].code = "ZZZZ001";
  // That is 80,001 characters, well over the 32,767 an XLSX cell can hold, so the text has to be
  // split and joined again. The accented letter takes two bytes in UTF-8, so counts of bytes and
  // of characters differ.
  s.entries[0].content.clinical.notes = std::string(40'000, 'a') + "é" + std::string(40'000, 'b');
  // With the seven items of rich() this makes 237, over the 200 that fit in one batch.
  for (int n = 0; n < 230; ++n) {
    auto extra = item(static_cast<std::uint8_t>(n), CatalogKind::pathology, "Pathologie " + std::to_string(n));
    // The first byte 0x50 keeps these ids apart from those of rich(), which uses 0xC0 for its
    // items.
    extra.id = id(static_cast<std::uint8_t>(n), 0x50 + static_cast<std::uint8_t>(n >> 8));
    s.catalog.push_back(extra);
  }
  // Its surgery date is earlier than that of the entry already present, so the snapshot's order by
  // date differs from the order of insertion.
  auto second = entry(2, day(2023, 1, 1));
  second.content.patient_last_name = "Durand";
  second.content.clinical.pathology_ids = {s.catalog.back().id};
  s.entries.push_back(second);
  return s;
}

// A password selects the sealed form. A failure is recorded and gives empty bytes instead of
// dereferencing an error.
std::vector<std::uint8_t> backup_of(const MemoryRegister& source, std::optional<std::string_view> password = {}) {
  auto bytes = password ? source.service().create_encrypted(*password) : source.service().create_workbook();
  EXPECT_THAT(bytes, IsOk());
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

TEST(BackupImportService, PlainAndSealedIntoAnEmptyRegisterThenAgainChangesNothing) {
  MemoryRegister source;
  source.fill(full_register());
  // The expectation is read back from the source and not taken from full_register(), because
  // filling normalises the content and the snapshot sorts it.
  const BackupSnapshot expected = source.state();
  for (const bool sealed : {false, true}) {
    SCOPED_TRACE(sealed ? "sealed" : "plain");
    const auto bytes = backup_of(source, sealed ? std::optional<std::string_view>("mot de passe sûr") : std::nullopt);
    MemoryRegister target;
    const auto password = sealed ? std::optional<std::string_view>("mot de passe sûr") : std::nullopt;
    EXPECT_THAT(target.service().import(bytes, password),
                IsOkAnd(ImportReport{2, 0, 1, expected.catalog.size(), true}));
    EXPECT_EQ(target.state(), expected);
    // Two batches of list items, then one of templates, one of entries, the four profile
    // pieces and the favourites.
    EXPECT_EQ(target.writes(), 9u);

    const auto writes = target.writes();
    // The second import finds both entries present and skips them, with nothing else to add.
    EXPECT_THAT(target.service().import(bytes, password), IsOkAnd(ImportReport{0, 2, 0, 0, false}));
    // An import with nothing to add makes no write at all, not even an empty batch.
    EXPECT_EQ(target.writes(), writes);
    EXPECT_EQ(target.state(), expected);
  }
}

TEST(BackupImportService, PasswordsAndFileKinds) {
  MemoryRegister source;
  auto register_content = rich();
  register_content.catalog[4].code = "ZZZZ001";
  source.fill(register_content);
  const auto sealed = backup_of(source, "Crème brûlée");  // precomposed
  const auto plain = backup_of(source);
  // These eight bytes are enough for the file to be taken as sealed, so the error is about its
  // header and not about an unknown type.
  const std::vector<std::uint8_t> magic_only = {'T', 'A', 'L', 'L', 'I', 'S', 'F', 0x1A};
  const std::vector<std::uint8_t> text = {'a', 'b', 'c'};
  auto newer = sealed;
  // The byte right after the eight of the magic is the container's version.
  newer[8] = 2;
  using Kind = BackupError::Kind;
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>* bytes;
    std::optional<std::string_view> password;
    std::optional<BackupError> error;
  };
  // The two accent cases belong together: the password without accents is wrong, but the same
  // letters spelled with combining marks open the file, since both spellings are brought to one
  // form. A plain file ignores the password it is given.
  const std::vector<Case> cases = {
      {"no password", &sealed, std::nullopt, BackupError::of(Kind::PasswordRequired)},
      {"wrong password", &sealed, "Creme brulee", BackupError::of(Kind::WrongPassword)},
      {"decomposed accents", &sealed, "Cre\u0300me bru\u0302le\u0301e", std::nullopt},
      {"password with a plain file", &plain, "ignored!", std::nullopt},
      {"magic only", &magic_only, "Crème brûlée", BackupError::invalid("damaged encryption header")},
      {"newer container", &newer, "Crème brûlée", BackupError::of(Kind::NewerVersion)},
      {"unknown", &text, std::nullopt, BackupError::invalid("unknown file type")},
  };
  for (const auto& c : cases) {
    MemoryRegister target;
    const auto imported = target.service().import(*c.bytes, c.password);
    if (c.error) {
      ASSERT_FALSE(imported.has_value()) << c.name;
      // The detail is null for an error of another kind, so this stops the test before the next
      // line dereferences it.
      ASSERT_NE(imported.error().backup_error(), nullptr) << c.name;
      EXPECT_EQ(*imported.error().backup_error(), *c.error) << c.name;
      // A file that is refused must be refused before the first write.
      EXPECT_EQ(target.writes(), 0u) << c.name;
    } else {
      EXPECT_THAT(imported, IsOk()) << c.name;
      EXPECT_EQ(target.state(), source.state()) << c.name;
    }
  }
}

// Every list reference of the register's entries, templates and surgery types names an
// item it holds: a failed import never leaves an entry pointing at an unwritten item.
void expect_references_held(const MemoryRegister& r) {
  IdSet held;
  for (const auto& i : r.fakes.catalogs->items) held.insert(i.id);
  for (const auto& e : r.fakes.procedures->entries)
    for (const auto& ref : e.content.references()) EXPECT_TRUE(held.contains(ref)) << ref;
  for (const auto& t : r.fakes.templates->templates)
    for (const auto& ref : t.content.references()) EXPECT_TRUE(held.contains(ref)) << ref;
  // Surgery types name acts of the same list, so after an interrupted import this holds only if an
  // act is written no later than the surgery type that uses it.
  for (const auto& i : r.fakes.catalogs->items)
    for (const auto& ref : i.act_ids) EXPECT_TRUE(held.contains(ref)) << ref;
}

TEST(BackupImportService, AWriteFailingAtEachStepThenARerunReachesTheSameEnd) {
  MemoryRegister source;
  source.fill(full_register());
  const auto bytes = backup_of(source);
  MemoryRegister uninterrupted;
  // A register that already holds some of it: one entry, a list item under another id.
  auto prepare = [&](MemoryRegister& r) {
    r.fakes.procedures->entries.push_back(source.fakes.procedures->entries[1]);
    auto pathology = item(1, CatalogKind::pathology, "arthrose");
    // The label folds like that of "Arthrose" in the backup but the id differs, so the import has
    // to redirect references to this local item.
    pathology.id = id(1, 0x11);
    r.fakes.catalogs->items.push_back(pathology);
    // The register was empty, so index 0 is the entry just added. Its pathology isn't among the
    // items here, and the reference check would fail on it.
    r.fakes.procedures->entries[0].content.clinical.pathology_ids.clear();
  };
  prepare(uninterrupted);
  ASSERT_THAT(uninterrupted.service().import(bytes, std::nullopt), IsOk());
  // The count of a complete run bounds the loop, so each of its writes is made to fail once.
  const auto total = uninterrupted.writes();

  for (std::uint32_t k = 1; k <= total; ++k) {
    SCOPED_TRACE(k);
    MemoryRegister r;
    prepare(r);
    r.fakes.faults->fail_at = k;
    const auto failed = r.service().import(bytes, std::nullopt);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), ProcedureLogError::Kind::Repository);
    // A failing write isn't counted and nothing is written after it: failing at 3 leaves 2.
    EXPECT_EQ(r.writes(), k - 1);
    expect_references_held(r);
    ASSERT_THAT(r.service().import(bytes, std::nullopt), IsOk());
    // The rerun starts from what the first attempt left, so it must skip what was already written
    // and add the rest.
    EXPECT_EQ(r.state(), uninterrupted.state());
  }
}

TEST(BackupImportService, DamagedFilesFailOrAddNothing) {
  MemoryRegister source;
  // One item and one entry keep the file small, because the test imports it about twice for each
  // of its bytes.
  BackupSnapshot small;
  small.catalog = {item(1, CatalogKind::pathology, "Arthrose")};
  small.entries = {entry(1, day(2024, 2, 29))};
  small.entries[0].content.clinical.pathology_ids = {small.catalog[0].id};
  source.fill(small);
  const auto before = source.state();
  for (const bool sealed : {false, true}) {
    SCOPED_TRACE(sealed ? "sealed" : "plain");
    const std::string_view password = "mot de passe sûr";
    const auto bytes = backup_of(source, sealed ? std::optional(password) : std::nullopt);
    std::size_t accepted = 0;
    auto attempt = [&](std::span<const std::uint8_t> damaged, std::size_t at) {
      // The backup goes back into the register it came from, so content read correctly has nothing
      // to add. The password is passed for plain files too, where it is ignored.
      const auto imported = source.service().import(damaged, password);
      if (imported) {
        ++accepted;
        // A plain file may still be read when the damage falls on a byte that doesn't affect its
        // content, provided nothing is added. A sealed one must be refused whatever byte was
        // changed.
        EXPECT_FALSE(sealed) << at;
        EXPECT_EQ(imported->entries_added + imported->templates_added + imported->catalog_added, 0u) << at;
      } else {
        EXPECT_EQ(imported.error().kind(), ProcedureLogError::Kind::Backup) << at;
      }
    };
    // Every proper prefix is tried, from the empty file to the one missing its last byte.
    for (std::size_t n = 0; n < bytes.size(); ++n) attempt(std::span(bytes).first(n), n);
    auto flipped = bytes;
    for (std::size_t i = 0; i < flipped.size(); ++i) {
      // One bit is flipped in each byte, moving along with the position: byte 0 gets bit 0, byte
      // 10 gets bit 2. The byte is restored afterwards, so each attempt carries a single error.
      flipped[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
      attempt(flipped, i);
      flipped[i] = bytes[i];
    }
    EXPECT_EQ(source.writes(), 0u);
    EXPECT_EQ(source.state(), before);
    if (sealed) {
      EXPECT_EQ(accepted, 0u);
    }
  }
}

std::vector<std::uint8_t> load_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened gives an empty vector, which the caller checks for.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BackupImportService, ABackupResavedByLibreOfficeImportsEqual) {
  // The test depends on a program that may not be installed, so it is skipped rather than failed
  // without it.
  if (testing_support::run_command("command -v soffice >/dev/null 2>&1").status != 0) {
    GTEST_SKIP() << "missing soffice (libreoffice-calc)";
  }
  MemoryRegister source;
  source.fill(full_register());
  testing_support::TempFolder folder;
  const auto original = folder.write("sauvegarde.xlsx", backup_of(source));
  // The converted file keeps the name of the original, so it needs a folder of its own to avoid
  // overwriting it.
  std::filesystem::create_directory(folder.path() / "out");
  // A profile inside the temporary folder keeps the conversion independent of the user's settings
  // and of a LibreOffice already running.
  const auto profile = "file://" + (folder.path() / "profile").string();
  const auto made = testing_support::run_command(
      "soffice --headless --norestore -env:UserInstallation=" + testing_support::shell_quote(profile) +
      " --convert-to xlsx:'Calc MS Excel 2007 XML' --outdir " +
      testing_support::shell_quote((folder.path() / "out").string()) + " " +
      testing_support::shell_quote(original.string()) + " 2>&1");
  ASSERT_EQ(made.status, 0) << made.out;
  const auto resaved = load_file(folder.path() / "out" / "sauvegarde.xlsx");
  ASSERT_FALSE(resaved.empty());

  MemoryRegister target;
  const auto imported = target.service().import(resaved, std::nullopt);
  ASSERT_THAT(imported, IsOk());
  // The other program may rewrite the workbook as it likes; what counts is that the register read
  // from it equals the source.
  EXPECT_EQ(target.state(), source.state());
}

}  // namespace
}  // namespace procedure_log::application::backup::import_test
