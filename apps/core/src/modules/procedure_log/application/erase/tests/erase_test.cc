/*
 * Tests the erasure of register data at two levels. The plan tests build a small register by hand,
 * pass its view to the planning functions and compare the resulting plan, without any repository.
 * The service tests run EraseService through Rig over in-memory fakes and check what is left, in
 * which chunks it went and which documents were rebuilt. The fakes and FakeHistory draw on one
 * shared fault counter, so a test can make the Nth write fail wherever it falls in the erasure,
 * then call erase again and compare the end state with an uninterrupted run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "modules/procedure_log/application/erase/erase_service.h"
#include "modules/procedure_log/application/service/tests/register_fakes.h"
#include "modules/procedure_log/domain/entry/tests/entry_fixture.h"
#include "testing/result_matchers.h"

namespace procedure_log::application::erase {
namespace {

namespace support = domain::entry::testing_support;
using domain::catalog::CatalogItem;
using domain::entry::ProcedureEntry;
using domain::repository::RegisterDocument;
using domain::repository::RepositoryResult;
using support::id;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = CatalogKind;

// The parse result is dereferenced unchecked, so the text must be a valid RFC 3339 instant.
calendar::UtcDateTime at(std::string_view text) { return *calendar::UtcDateTime::parse_rfc3339(text); }

// Spreads n over the last four bytes, most significant first, so that each 32-bit n gives a
// different id: 2497 (0x09C1) ends in 00 00 09 C1. The fixed first byte keeps the id from being
// all zeros when n is 0.
uuid::Uuid big_id(std::uint32_t n) {
  uuid::Uuid::Bytes bytes{};
  bytes[0] = 0x20;
  bytes[12] = static_cast<std::uint8_t>(n >> 24);
  bytes[13] = static_cast<std::uint8_t>(n >> 16);
  bytes[14] = static_cast<std::uint8_t>(n >> 8);
  bytes[15] = static_cast<std::uint8_t>(n);
  return uuid::Uuid(bytes);
}

CatalogItem item(std::uint8_t n, Kind kind, std::vector<uuid::Uuid> acts = {}) {
  CatalogItem made;
  made.id = id(n);
  made.kind = kind;
  made.label = "item " + std::to_string(n);
  // Only codifications get a code, and it ends in the last digit of n: item 10 has AAAA000 and
  // item 11 has AAAA001. Two codifications whose numbers differ by ten would share a code.
  if (kind == Kind::codification) made.code = "AAAA00" + std::to_string(n % 10);
  made.act_ids = std::move(acts);
  made.created_at = at("2026-01-01T00:00:00Z");
  return made;
}

ProcedureEntry entry(uuid::Uuid entry_id, bool soft_deleted = false) {
  ProcedureEntry made;
  made.id = entry_id;
  made.content = support::content_on("2026-02-01");
  made.created_at = at("2026-02-01T08:00:00Z");
  made.updated_at = made.created_at;
  // A soft-deleted entry stays in the list with its content, so the references it holds still
  // count when the plan decides what is in use.
  if (soft_deleted) made.deleted_at = at("2026-02-02T08:00:00Z");
  return made;
}

// Pathologies 1 to 4: 1 used by a live entry, 2 only by a soft-deleted one, 3 only by a
// template, 4 by nothing. Codification 10 billed by the live entry, 11 only in the act list
// of surgery type 20; tag 30 unused.
struct Register {
  std::vector<ProcedureEntry> entries;
  std::vector<domain::templates::ProcedureTemplate> templates;
  std::vector<CatalogItem> catalog;
  // Unset by default, so a scope that includes the profile has nothing to clear until a test sets
  // this.
  bool profile_set = false;

  // Built anew on each call, so a field changed between two calls, such as profile_set, shows in
  // the next view.
  LocalData view() const { return LocalData{entries, templates, catalog, profile_set}; }
};

Register small_register() {
  Register r;
  // Surgery type 20 names 11 on both sides of 10, so that dropping 11 has to remove both
  // occurrences and leave 10 alone.
  r.catalog = {item(1, Kind::pathology), item(2, Kind::pathology), item(3, Kind::pathology),
               item(4, Kind::pathology), item(10, Kind::codification), item(11, Kind::codification),
               item(20, Kind::surgery_type, {id(11), id(10), id(11)}), item(30, Kind::tag)};
  ProcedureEntry live = entry(id(100));
  live.content.clinical.pathology_ids = {id(1)};
  live.content.billing.acts = {support::act_of(10)};
  ProcedureEntry gone = entry(id(101), true);
  gone.content.clinical.pathology_ids = {id(2)};
  r.entries = {live, gone};
  domain::templates::ProcedureTemplate kept;
  kept.id = id(200);
  kept.name = "Modèle";
  kept.content.pathology_ids = {id(3)};
  kept.created_at = at("2026-01-05T00:00:00Z");
  r.templates = {kept};
  return r;
}

TEST(ErasePlanTest, DecidesWhatGoesWhatStaysAndWhatLosesReferences) {
  struct Case {
    std::string name;
    // Filled by position in the cases: the kinds, then the flags for entries, templates and
    // profile.
    EraseScope scope;
    // Filled by position: entries, how many of them were soft-deleted, templates, then per kind
    // the items erased and the items kept, the number of items that lose references, and whether
    // the profile is cleared.
    ErasureReport report;
    std::vector<uuid::Uuid> catalog_ids;
    // One inner list for each updated item. A single empty inner list means one item whose act
    // list became empty; no inner list means that no item changed.
    std::vector<std::vector<uuid::Uuid>> updated_acts;
  };
  // With codification alone, 11 goes and 10 stays because the live entry bills it: one erased, one
  // kept, and type 20 is left with 10. With entries and pathology, the references of 100 and 101
  // vanish with them, so 1 and 2 go along with the unused 4, and only 3 is held by the template.
  // With everything in scope, 10 goes too and the act list of type 20 ends up empty.
  const std::vector<Case> cases = {
      {"nothing", {}, {}, {}, {}},
      {"codification alone: the billed act stays, the surgery type loses the other",
       {{Kind::codification}},
       {0, 0, 0, {{Kind::codification, 1, 1}}, 1, false},
       {id(11)},
       {{id(10)}}},
      {"pathology without entries: soft-deleted entries and templates protect",
       {{Kind::pathology}},
       {0, 0, 0, {{Kind::pathology, 1, 3}}, 0, false},
       {id(4)},
       {}},
      {"entries and pathology: only the template's pathology stays",
       {{Kind::pathology}, true},
       {2, 1, 0, {{Kind::pathology, 3, 1}}, 0, false},
       {id(1), id(2), id(4)},
       {}},
      {"everything: kinds in kind order, a kind without items still reported",
       {{Kind::adverse_event_type, Kind::codification, Kind::pathology}, true, true, true},
       {2, 1, 1, {{Kind::pathology, 4, 0}, {Kind::codification, 2, 0}, {Kind::adverse_event_type, 0, 0}}, 1, false},
       {id(1), id(2), id(3), id(4), id(10), id(11)},
       {{}}},
  };
  const Register r = small_register();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ErasePlan planned = plan::plan(r.view(), c.scope);
    EXPECT_EQ(planned.report, c.report);
    EXPECT_EQ(planned.catalog_ids, c.catalog_ids);
    std::vector<std::vector<uuid::Uuid>> acts;
    for (const auto& updated : planned.updated_items) acts.push_back(updated.act_ids);
    EXPECT_EQ(acts, c.updated_acts);
    EXPECT_EQ(planned.entry_ids.size(), c.report.entries);
    EXPECT_EQ(planned.template_ids.size(), c.report.templates);
    // The register has no profile set, so the last case must leave this false although its scope
    // includes the profile.
    EXPECT_FALSE(planned.clear_profile);
  }
}

// The same scope is planned twice, before and after profile_set changes, so the difference in the
// plan can come only from that flag.
TEST(ErasePlanTest, ProfileIsClearedOnlyWhenSetAndInventoryCountsEveryKind) {
  Register r = small_register();
  EXPECT_FALSE(plan::plan(r.view(), EraseScope{{}, false, false, true}).clear_profile);
  r.profile_set = true;
  const ErasePlan planned = plan::plan(r.view(), EraseScope{{}, false, false, true});
  EXPECT_TRUE(planned.clear_profile);
  EXPECT_TRUE(planned.report.profile_cleared);

  // The total of 2 entries includes the soft-deleted one, which is also counted apart. Kinds
  // without items, here laboratory and adverse_event_type, are listed with zero instead of being
  // left out.
  const RegisterInventory all = plan::inventory(r.view());
  EXPECT_EQ(all.entries, 2u);
  EXPECT_EQ(all.deleted_entries, 1u);
  EXPECT_EQ(all.templates, 1u);
  EXPECT_TRUE(all.profile_set);
  EXPECT_THAT(all.catalogs, ElementsAre(std::pair{Kind::pathology, 4u}, std::pair{Kind::surgery_type, 1u},
                                        std::pair{Kind::laboratory, 0u}, std::pair{Kind::codification, 2u},
                                        std::pair{Kind::tag, 1u}, std::pair{Kind::adverse_event_type, 0u}));
  const RegisterInventory empty = plan::inventory(LocalData{});
  EXPECT_EQ(empty.entries, 0u);
  // Comparing by position ties the inventory's order to kCatalogKinds, with a zero count for each
  // kind.
  for (std::size_t i = 0; i < empty.catalogs.size(); ++i) EXPECT_EQ(empty.catalogs[i], std::pair(kCatalogKinds[i], std::uint64_t{0}));
}

// The register history in memory: which documents are still taking over a generation,
// and each rebuild, counted as one write of the shared budget.
class FakeHistory final : public domain::repository::RegisterHistory {
 public:
  explicit FakeHistory(std::shared_ptr<testing::Faults> faults) : faults_(std::move(faults)) {}
  std::vector<RegisterDocument> unsettled;
  std::vector<RegisterDocument> rebuilt;

  // One unsettled document among those asked about is enough for false; an empty list counts as
  // settled.
  RepositoryResult<bool> is_settled(std::span<const RegisterDocument> documents) const override {
    for (const auto d : documents)
      if (std::find(unsettled.begin(), unsettled.end(), d) != unsettled.end()) return false;
    return true;
  }
  RepositoryResult<void> forget(std::span<const RegisterDocument> documents) override {
    for (const auto d : documents) {
      // The fault is drawn before the document is recorded, so a failed rebuild is missing from
      // rebuilt while the earlier ones remain.
      RESULT_TRY_VOID(faults_->write());
      rebuilt.push_back(d);
    }
    return {};
  }

 private:
  std::shared_ptr<testing::Faults> faults_;
};

// Records the size of each deletion call before passing it on.
class RecordingEntries final : public domain::repository::ProcedureRepository {
 public:
  explicit RecordingEntries(std::shared_ptr<testing::FakeProcedures> inner) : inner_(std::move(inner)) {}
  std::vector<std::size_t> deletions;

  RepositoryResult<domain::repository::EntryList> all() const override { return inner_->all(); }
  RepositoryResult<std::optional<ProcedureEntry>> get(const uuid::Uuid& i) const override { return inner_->get(i); }
  RepositoryResult<void> save(const ProcedureEntry& e) override { return inner_->save(e); }
  RepositoryResult<void> save_all(std::span<const ProcedureEntry> list) override { return inner_->save_all(list); }
  RepositoryResult<void> delete_all(std::span<const uuid::Uuid> ids) override {
    // Noted before the inner call, so a chunk whose deletion fails is recorded as well.
    deletions.push_back(ids.size());
    return inner_->delete_all(ids);
  }

 private:
  std::shared_ptr<testing::FakeProcedures> inner_;
};

// The service over the fakes.
struct Rig {
  // The history gets the fakes' own fault counter, so rebuilds and repository writes are numbered
  // in one sequence. The service deletes through the recording wrapper, while tests read the
  // remaining entries from the fake behind it.
  Rig()
      : history_(std::make_shared<FakeHistory>(fakes_.faults)),
        entries_(std::make_shared<RecordingEntries>(fakes_.procedures)),
        service_(entries_, fakes_.templates, fakes_.catalogs, fakes_.profile, history_) {}

  // The profile_set flag of the Register is not read here; a test that needs a stored profile
  // calls set_profile as well.
  void load(const Register& r) {
    fakes_.procedures->entries = r.entries;
    fakes_.templates->templates = r.templates;
    fakes_.catalogs->items = r.catalog;
  }
  void set_profile() {
    fakes_.profile->profile = domain::profile::BillingProfile::create(domain::profile::Specialty::surgery_obstetrics,
                                                                      domain::profile::Sector::sector_2,
                                                                      domain::profile::PracticeOption::optam)
                                  .value();
  }

  // Members are built in declaration order and the later ones are made from the earlier: fakes_
  // has to come first and service_ last.
  testing::FakeRegister fakes_;
  std::shared_ptr<FakeHistory> history_;
  std::shared_ptr<RecordingEntries> entries_;
  EraseService service_;
};

TEST(EraseServiceTest, ErasesInScopeInChunksAndRebuildsTheDocuments) {
  Rig t;
  Register r = small_register();
  // With the two entries of the small register this makes 2500, which the service is expected to
  // delete as 1000, 1000 and 500.
  for (std::uint32_t n = 0; n < 2498; ++n) r.entries.push_back(entry(big_id(n)));
  t.load(r);
  const EraseScope scope{{Kind::pathology}, true};
  auto preview = t.service_.preview(scope);
  ASSERT_THAT(preview, IsOk());
  // A preview computes the report without a single write; the erasure must then report exactly
  // what was previewed.
  EXPECT_EQ(t.fakes_.faults->writes, 0u);

  auto report = t.service_.erase(scope);
  ASSERT_THAT(report, IsOk());
  EXPECT_EQ(*report, *preview);
  EXPECT_EQ(report->entries, 2500u);
  EXPECT_EQ(report->deleted_entries, 1u);
  EXPECT_THAT(t.entries_->deletions, ElementsAre(1000u, 1000u, 500u));
  EXPECT_THAT(t.fakes_.procedures->entries, IsEmpty());
  EXPECT_EQ(t.fakes_.templates->templates, r.templates);
  // Pathologies 1, 2 and 4 go, since their only users were erased entries or nothing; 3 stays
  // because the template, out of scope here, still names it.
  EXPECT_EQ(t.fakes_.catalogs->items.size(), r.catalog.size() - 3);
  // Only the documents the erasure touched are rebuilt; templates and profile are out of scope.
  EXPECT_THAT(t.history_->rebuilt, ElementsAre(RegisterDocument::entries, RegisterDocument::catalogs));
}

TEST(EraseServiceTest, RefusesWhileAnotherDeviceErasureArrives) {
  Rig t;
  t.load(small_register());
  t.history_->unsettled = {RegisterDocument::entries};
  EXPECT_THAT(t.service_.erase(EraseScope{{}, true}),
              IsErrorThat(::testing::Property(&ProcedureLogError::message,
                                              std::string("what another device erased is still being received"))));
  // The refusal comes before the entries are even read, so nothing can be half done.
  EXPECT_EQ(t.fakes_.procedures->reads, 0u);
  EXPECT_EQ(t.fakes_.faults->writes, 0u);
  EXPECT_THAT(t.history_->rebuilt, IsEmpty());
  // The profile document is not in scope, so its erasure goes ahead.
  EXPECT_THAT(t.service_.erase(EraseScope{{}, false, false, true}), IsOk());
  // The refused call added no rebuild, so the single document here comes from the second call.
  EXPECT_THAT(t.history_->rebuilt, ElementsAre(RegisterDocument::profile));
}

// No profile is stored here, so the payment delay alone decides: 15 days counts as nothing to
// clear, 16 days as a profile that is set.
TEST(EraseServiceTest, ProfileSetByADelayOtherThanTheDefault) {
  Rig t;
  const EraseScope scope{{}, false, false, true};
  t.fakes_.profile->delay = domain::values::PaymentDelay::from_days(15).value();
  EXPECT_FALSE(t.service_.preview(scope)->profile_cleared);
  t.fakes_.profile->delay = domain::values::PaymentDelay::from_days(16).value();
  EXPECT_TRUE(t.service_.preview(scope)->profile_cleared);
  EXPECT_TRUE(t.service_.inventory()->profile_set);
}

TEST(EraseServiceTest, AFailingWriteStopsTheErasureAndARetryFinishesIt) {
  // Writes: two entry chunks, templates, act lists, list deletions, the profile, then one
  // rebuild per document (four).
  Register r = small_register();
  // Together with the two entries of the small register this gives 1202, deleted in two writes of
  // 1000 and 202.
  for (std::uint32_t n = 0; n < 1200; ++n) r.entries.push_back(entry(big_id(n)));
  const EraseScope scope{{Kind::codification, Kind::pathology}, true, true, true};
  // Called on the spot: runs the erasure once without faults and keeps the final state, which each
  // interrupted and retried run must reach.
  auto uninterrupted = [&] {
    Rig fresh;
    fresh.load(r);
    fresh.set_profile();
    EXPECT_THAT(fresh.service_.erase(scope), IsOk());
    return std::tuple(fresh.fakes_.procedures->entries, fresh.fakes_.templates->templates,
                      fresh.fakes_.catalogs->items, fresh.fakes_.profile->profile);
  }();
  // 2 entry chunks + 1 for templates + 1 for act lists + 1 for list deletions + 1 for the profile
  // + 4 rebuilds. A change in how the service groups its writes changes this number and the
  // thresholds in the loop.
  const std::uint32_t total = 10;
  for (std::uint32_t n = 1; n <= total; ++n) {
    SCOPED_TRACE(n);
    Rig run;
    run.load(r);
    run.set_profile();
    run.fakes_.faults->fail_at = n;
    EXPECT_THAT(run.service_.erase(scope), IsErrorThat(::testing::Property(&ProcedureLogError::message, "disk I/O error")));
    // Every write before the Nth took place, whole; none after it was tried.
    EXPECT_EQ(run.fakes_.faults->writes, n - 1);
    const std::size_t left = run.fakes_.procedures->entries.size();
    // A failure at write 1 leaves all 1202 entries, at write 2 the 202 of the second chunk, and
    // from write 3 on none.
    EXPECT_EQ(left, n == 1 ? r.entries.size() : n == 2 ? r.entries.size() - 1000 : 0u);
    // Templates are write 3, so they are gone only when a later write fails.
    EXPECT_EQ(run.fakes_.templates->templates.empty(), n > 3);
    // The profile is write 6, so it is still there when that write itself fails.
    EXPECT_EQ(run.fakes_.profile->profile.has_value(), n <= 6);
    // Rebuilds are writes 7 to 10 and start once all the data is gone: a failure at 7 leaves none
    // recorded, a failure at 10 leaves three.
    EXPECT_EQ(run.history_->rebuilt.size(), n > 6 ? n - 7 : 0u);

    // The retry starts from the half-erased register and must also succeed when little or no data
    // is left to delete.
    EXPECT_THAT(run.service_.erase(scope), IsOk());
    EXPECT_EQ(std::tuple(run.fakes_.procedures->entries, run.fakes_.templates->templates,
                         run.fakes_.catalogs->items, run.fakes_.profile->profile),
              uninterrupted);
    // The last four are the retry's own: it rebuilds all the documents again, even those done
    // before the failure. After a failure at write 10 the list holds three from the first call and
    // four from the second.
    EXPECT_THAT(std::vector(run.history_->rebuilt.end() - 4, run.history_->rebuilt.end()),
                ElementsAre(RegisterDocument::entries, RegisterDocument::templates, RegisterDocument::catalogs,
                            RegisterDocument::profile));
  }
  Rig run;
  run.load(r);
  // The fault sits just past the expected last write, so success shows that this run makes no more
  // than ten.
  run.fakes_.faults->fail_at = total + 1;
  EXPECT_THAT(run.service_.erase(scope), IsOk());
}

}  // namespace
}  // namespace procedure_log::application::erase
