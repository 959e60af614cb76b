/*
 * Runs a real CatalogService over in-memory fakes and checks both its answers and what is left in
 * the stores. Tests place items, entries and templates directly in the fakes, call the service,
 * and use the shared write counter to show that refused calls saved nothing. A fake clock fixes
 * today, so time stamps and the dates sent to the reference can be compared exactly. Failures are
 * switched on in the fakes, either as failing reads or as one chosen write that breaks.
 */
#include "modules/procedure_log/application/catalog_service/catalog_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "foundation/clock/fake_clock.h"
#include "modules/procedure_log/application/service/tests/register_fakes.h"
#include "modules/procedure_log/domain/entry/tests/entry_fixture.h"
#include "testing/result_matchers.h"

namespace procedure_log::application::catalog_service {
namespace {

namespace support = domain::entry::testing_support;
using domain::catalog::CatalogValue;
using domain::entry::ProcedureEntry;
using support::date;
using support::id;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::Property;
using Kind = ProcedureLogError::Kind;

// The parse result is dereferenced unchecked, so the text must be a valid RFC 3339 time.
calendar::UtcDateTime at(std::string_view text) { return *calendar::UtcDateTime::parse_rfc3339(text); }

// With this profile set, the fake reference gives tariffs; without one it gives none.
domain::profile::BillingProfile surgeon() {
  using namespace domain::profile;
  return BillingProfile::create(Specialty::surgery_obstetrics, Sector::sector_2, PracticeOption::optam)
      .value();
}

// Matches the kind and the exact message, so rewording an error breaks these tests too.
auto error_of(Kind kind, std::string_view text) {
  return IsErrorThat(::testing::AllOf(Property(&ProcedureLogError::kind, kind),
                                      Property(&ProcedureLogError::message, std::string(text))));
}

class CatalogServiceTest : public ::testing::Test {
 protected:
  CatalogServiceTest()
      : clock_(std::make_shared<foundation::clock::FakeClock>(at("2026-03-10T09:00:00Z"))),
        reference_(std::make_shared<testing::FakeReference>()),
        service_(fakes_.catalogs, fakes_.procedures, fakes_.templates, fakes_.profile, reference_, clock_) {}

  // Adds the item behind the service's back, which lets a test choose its id and state without
  // raising the write count. The returned reference points into a vector, so it must be used
  // before the next item is added.
  CatalogItem& item(std::uint8_t n, CatalogKind kind, std::string label,
                    std::optional<std::string> code = {}) {
    CatalogItem made;
    made.id = id(n);
    made.kind = kind;
    made.label = std::move(label);
    made.code = std::move(code);
    made.created_at = at("2026-01-01T00:00:00Z");
    fakes_.catalogs->items.push_back(made);
    return fakes_.catalogs->items.back();
  }
  // Like item(), this stores directly and returns a reference that the next call may invalidate.
  // Both time stamps lie before the fake clock's time, so a rewrite by the service shows in
  // updated_at.
  ProcedureEntry& entry(std::uint8_t n) {
    ProcedureEntry made;
    made.id = id(n);
    made.content = support::content_on("2026-02-01");
    made.created_at = at("2026-02-01T08:00:00Z");
    made.updated_at = made.created_at;
    fakes_.procedures->entries.push_back(made);
    return fakes_.procedures->entries.back();
  }
  std::vector<std::string> labels(const std::vector<CatalogEntry>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.item.label);
    return out;
  }
  // One counter covers saves and removals in all the fake repositories, so a single number
  // describes a whole operation.
  std::uint32_t writes() const { return fakes_.faults->writes; }

  testing::FakeRegister fakes_;
  std::shared_ptr<foundation::clock::FakeClock> clock_;
  std::shared_ptr<testing::FakeReference> reference_;
  // Declared last because members are initialised in declaration order and this one is built from
  // the fakes, the clock and the reference above.
  CatalogService service_;
};

TEST_F(CatalogServiceTest, EnsureFindsByIdentityRestoresOrCreates) {
  // Taken as a copy, since the item() calls that follow may move the vector's elements.
  const CatalogItem equipement = item(1, CatalogKind::adverse_event_type, "Equipement");
  item(2, CatalogKind::codification, "Arthroscopie", "ABC1234");
  item(3, CatalogKind::pathology, "Hernie").archived = true;

  // Accents, case and spaces do not make another item; the stored label stays.
  EXPECT_THAT(service_.ensure(CatalogKind::adverse_event_type, "  équipement ", std::nullopt),
              IsOkAnd(equipement));
  // For a codification the code alone decides: another label and a code in lower case with spaces
  // still find item 2.
  EXPECT_THAT(service_.ensure(CatalogKind::codification, "autre libellé", " abc1234 "),
              IsOkAnd(Field(&CatalogItem::id, id(2))));
  // Finding a live item writes nothing.
  EXPECT_EQ(writes(), 0u);

  auto restored = service_.ensure(CatalogKind::pathology, "hernie", std::nullopt);
  ASSERT_THAT(restored, IsOk());
  EXPECT_EQ(restored->id, id(3));
  EXPECT_FALSE(restored->archived);
  // Looks in the store as well, to show that the restored state was saved and not merely returned.
  EXPECT_FALSE(fakes_.catalogs->find(id(3))->archived);

  // The same label in another list is another item, under the derived id.
  auto created = service_.ensure(CatalogKind::tag, " Hernie ", std::nullopt);
  ASSERT_THAT(created, IsOk());
  // Spaces around the label do not affect the id: " Hernie " and "Hernie" derive the same one.
  EXPECT_EQ(created->id, CatalogValue::create(CatalogKind::tag, "Hernie", std::nullopt)->deterministic_id());
  EXPECT_EQ(created->label, "Hernie");
  // No tag exists yet, so the first colour in the order is taken.
  EXPECT_EQ(created->color, TagColor::blue);
  EXPECT_EQ(created->created_at, clock_->now());
  // One write restored the pathology and one created the tag.
  EXPECT_EQ(writes(), 2u);

  EXPECT_THAT(service_.ensure(CatalogKind::pathology, "   ", std::nullopt),
              error_of(Kind::Domain, "the label is required"));
  EXPECT_THAT(service_.ensure(CatalogKind::codification, "Sans code", std::nullopt),
              error_of(Kind::Domain, "the act code is required"));
  // Both values were refused before anything was saved, so the count has not moved.
  EXPECT_EQ(writes(), 2u);
}

TEST_F(CatalogServiceTest, NewTagsTakeTheLeastUsedColour) {
  struct Case {
    const char* name;
    std::vector<std::pair<TagColor, bool>> tags;  // colour, archived
    TagColor expected;
  };
  // Listed in the order in which ties are settled. With each colour used once, all are equal and
  // blue, the first, wins again.
  const std::vector<std::pair<TagColor, bool>> every_colour = {
      {TagColor::blue, false},  {TagColor::teal, false},   {TagColor::green, false},
      {TagColor::amber, false}, {TagColor::orange, false}, {TagColor::red, false},
      {TagColor::pink, false},  {TagColor::purple, false}, {TagColor::gray, false}};
  // In the first case blue has 2 uses, teal 1 and green 0, so green is the first unused colour.
  // With blue and gray taken, teal comes next in the order. Archived tags do not count, so a list
  // of only those starts again at blue.
  const Case cases[] = {
      {"blue, blue, teal",
       {{TagColor::blue, false}, {TagColor::blue, false}, {TagColor::teal, false}},
       TagColor::green},
      {"no tag", {}, TagColor::blue},
      {"archived only", {{TagColor::blue, true}, {TagColor::teal, true}}, TagColor::blue},
      {"every colour once", every_colour, TagColor::blue},
      {"blue and gray used", {{TagColor::gray, false}, {TagColor::blue, false}}, TagColor::teal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case stored its new tag, which would otherwise count here.
    fakes_.catalogs->items.clear();
    std::uint8_t n = 0;
    for (const auto& [colour, archived] : c.tags) {
      ++n;
      CatalogItem& tag = item(n, CatalogKind::tag, "Étiquette " + std::to_string(n));
      tag.color = colour;
      tag.archived = archived;
    }
    // An item of another list carries no colour and must not affect the choice.
    item(50, CatalogKind::pathology, "Sans couleur");
    // Asked before ensure() adds a tag, so both calls see the same list and must agree on the
    // colour.
    EXPECT_THAT(service_.next_tag_color(), IsOkAnd(c.expected));
    EXPECT_THAT(service_.ensure(CatalogKind::tag, "Nouvelle", std::nullopt),
                IsOkAnd(Field(&CatalogItem::color, c.expected)));
  }
}

TEST_F(CatalogServiceTest, EditsCheckTheirItemAndList) {
  item(1, CatalogKind::pathology, "Épaule gelée");
  item(2, CatalogKind::pathology, "Coiffe");
  item(3, CatalogKind::tag, "Urgence");
  item(4, CatalogKind::codification, "Arthroscopie", "MZMP002");
  item(5, CatalogKind::surgery_type, "Prothèse");

  // Renaming onto another item's identity, up to case and accents, is refused.
  EXPECT_THAT(service_.update(id(2), "EPAULE  gelee", std::nullopt),
              error_of(Kind::DuplicateItem, "another item already has this label or code"));
  // A refused rename leaves the store untouched.
  EXPECT_EQ(writes(), 0u);
  // The new label has the item's own identity, which is no clash with itself, so a change of case
  // goes through.
  auto own = service_.update(id(1), "épaule gelée", std::nullopt);
  ASSERT_THAT(own, IsOk());
  EXPECT_EQ(own->id, id(1));
  EXPECT_EQ(fakes_.catalogs->find(id(1))->label, "épaule gelée");
  // The same label in another list is no clash.
  EXPECT_THAT(service_.update(id(3), "Coiffe", std::nullopt), IsOk());

  const auto missing = error_of(Kind::CatalogItemNotFound, "catalog item not found");
  // Each edit looks the id up first and gives the same error for an unknown one.
  EXPECT_THAT(service_.update(id(99), "x", std::nullopt), missing);
  EXPECT_THAT(service_.set_archived(id(99), true), missing);
  EXPECT_THAT(service_.set_color(id(99), TagColor::red), missing);

  EXPECT_THAT(service_.set_archived(id(2), true), IsOkAnd(Field(&CatalogItem::archived, true)));
  EXPECT_THAT(service_.set_color(id(3), TagColor::red), IsOkAnd(Field(&CatalogItem::color, TagColor::red)));
  // The edits above did write, so the refusals below are measured from here and not from zero.
  const std::uint32_t written = writes();
  EXPECT_THAT(service_.set_color(id(1), TagColor::red),
              error_of(Kind::Domain, "only tags can carry a color"));

  // Acts must be codifications, and only surgery types carry them.
  EXPECT_THAT(service_.set_acts(id(5), {id(4), id(3)}), missing);
  // The act is a valid codification here; it is the pathology that cannot carry it.
  EXPECT_THAT(service_.set_acts(id(1), {id(4)}), error_of(Kind::Domain, "only surgery types can carry acts"));
  EXPECT_EQ(writes(), written);
  // An empty list is accepted for any kind, since it gives the item no acts.
  EXPECT_THAT(service_.set_acts(id(1), {}), IsOk());
  // Three mentions of one act come back as two, so repeats are kept only up to a limit.
  EXPECT_THAT(service_.set_acts(id(5), {id(4), id(4), id(4)}),
              IsOkAnd(Field(&CatalogItem::act_ids, ElementsAre(id(4), id(4)))));
}

TEST_F(CatalogServiceTest, DeletionIsRefusedForAnythingInUse) {
  item(1, CatalogKind::pathology, "Used by a deleted entry");
  item(2, CatalogKind::pathology, "Used by a template");
  item(3, CatalogKind::codification, "Carried by a surgery type", "MZMP002");
  // Item 3 is mentioned by no entry or template, only by this act list.
  item(4, CatalogKind::surgery_type, "Prothèse").act_ids = {id(3)};
  item(5, CatalogKind::pathology, "Unused");
  ProcedureEntry& deleted = entry(10);
  // The reference is used up before any other entry is added, while it is still valid.
  deleted.content.clinical.pathology_ids = {id(1)};
  deleted.deleted_at = at("2026-02-02T00:00:00Z");
  domain::templates::ProcedureTemplate t;
  t.id = id(20);
  t.name = "Modèle";
  t.content.pathology_ids = {id(2)};
  fakes_.templates->templates = {t};

  // Each id is held by a different kind of holder: a deleted entry, a template and a surgery type.
  for (std::uint8_t n : {1, 2, 3}) {
    EXPECT_THAT(service_.remove(id(n)),
                error_of(Kind::ItemInUse, "the item is used by procedures or templates"));
  }
  EXPECT_EQ(fakes_.catalogs->items.size(), 5u);
  EXPECT_THAT(service_.remove(id(5)), IsOk());
  // Deleting an unknown id succeeds and removes nothing, so only item 5 is missing from the count
  // below.
  EXPECT_THAT(service_.remove(id(99)), IsOk());
  EXPECT_EQ(fakes_.catalogs->items.size(), 4u);

  // Every read comes first: a failing one is reported even for an item in use.
  fakes_.templates->failing = true;
  // Item 1 is in use by an entry, but the failing template read is reported instead of ItemInUse.
  EXPECT_THAT(service_.remove(id(1)), error_of(Kind::Repository, "database is locked"));
}

TEST_F(CatalogServiceTest, MergeRewritesEntriesTemplatesAndActLists) {
  item(1, CatalogKind::codification, "A", "AAAA001");
  item(2, CatalogKind::codification, "B", "BBBB001");
  item(3, CatalogKind::codification, "C", "CCCC001");
  // With A merged into B, the counts are A 2 and B 1; the larger one stays, so the list becomes B,
  // B.
  item(10, CatalogKind::surgery_type, "Lists A, A, B").act_ids = {id(1), id(1), id(2)};
  item(11, CatalogKind::surgery_type, "Lists A, C").act_ids = {id(1), id(3)};
  item(12, CatalogKind::pathology, "Other kind");
  entry(20).content.billing.acts = {support::act_of(1)};
  // A deleted entry must be rewritten too, or it would point to an item that no longer exists.
  ProcedureEntry& deleted = entry(21);
  deleted.content.billing.acts = {support::act_of(1), support::act_of(2)};
  deleted.deleted_at = at("2026-02-02T00:00:00Z");
  // Does not mention A, so the merge must leave this entry and its update time alone.
  entry(22).content.billing.acts = {support::act_of(3)};
  domain::templates::ProcedureTemplate t;
  t.id = id(30);
  t.name = "Modèle";
  t.content.acts = {support::act_of(1)};
  fakes_.templates->templates = {t};

  const auto invalid =
      error_of(Kind::InvalidMerge, "only two different items of the same list can be merged");
  // The three refusals cover the same item twice, items of two different lists, and an unknown
  // target.
  EXPECT_THAT(service_.merge(id(1), id(1)), invalid);
  EXPECT_THAT(service_.merge(id(12), id(1)), invalid);
  EXPECT_THAT(service_.merge(id(1), id(99)), error_of(Kind::CatalogItemNotFound, "catalog item not found"));
  EXPECT_EQ(writes(), 0u);

  // Moves the clock on from the fixture's start, so the stamp checked below must come from the
  // time of the merge.
  clock_->advance_millis(5'000);
  EXPECT_THAT(service_.merge(id(1), id(2)), IsOkAnd(2u));  // entries only, the deleted one too
  EXPECT_EQ(fakes_.catalogs->find(id(1)), nullptr);
  EXPECT_THAT(fakes_.catalogs->find(id(10))->act_ids, ElementsAre(id(2), id(2)));
  EXPECT_THAT(fakes_.catalogs->find(id(11))->act_ids, ElementsAre(id(2), id(3)));
  const auto& entries = fakes_.procedures->entries;
  EXPECT_EQ(entries[0].content.billing.acts[0].catalog_id, id(2));
  EXPECT_EQ(entries[0].updated_at, clock_->now());
  // Rewriting a deleted entry does not bring it back.
  EXPECT_EQ(entries[1].deleted_at, at("2026-02-02T00:00:00Z"));
  EXPECT_EQ(entries[2].updated_at, at("2026-02-01T08:00:00Z"));
  EXPECT_EQ(fakes_.templates->templates[0].content.acts[0].catalog_id, id(2));
}

TEST_F(CatalogServiceTest, MergedSurgeryTypesUniteTheirActs) {
  item(1, CatalogKind::codification, "A", "AAAA001");
  item(2, CatalogKind::codification, "B", "BBBB001");
  item(3, CatalogKind::codification, "C", "CCCC001");
  item(10, CatalogKind::surgery_type, "S").act_ids = {id(1), id(2)};
  item(11, CatalogKind::surgery_type, "T").act_ids = {id(2), id(3)};
  // No entry mentions either surgery type, so the answer is 0 although the target's act list
  // changes.
  EXPECT_THAT(service_.merge(id(10), id(11)), IsOkAnd(0u));
  // The target's acts keep their order, the shared act 2 appears once, and act 1 from the source
  // is added at the end.
  EXPECT_THAT(fakes_.catalogs->find(id(11))->act_ids, ElementsAre(id(2), id(3), id(1)));
}

// Cut short at each of its writes in turn and run again, a merge ends where an
// uninterrupted one does.
TEST_F(CatalogServiceTest, AnInterruptedMergeCompletesWhenRunAgain) {
  item(1, CatalogKind::codification, "A", "AAAA001");
  item(2, CatalogKind::codification, "B", "BBBB001");
  // This list needs both steps of the remapping: 1, 2, 1 has counts 2 and 1 and ends as 2, 2.
  item(10, CatalogKind::surgery_type, "S").act_ids = {id(1), id(2), id(1)};
  item(11, CatalogKind::surgery_type, "T").act_ids = {id(1)};
  // The odd ids 21 and 23 use the source, the even ids 20 and 22 already use the target. With
  // entry 24 below, which uses both, three entries need rewriting.
  for (std::uint8_t n = 20; n < 24; ++n) entry(n).content.billing.acts = {support::act_of(n % 2 ? 1 : 2)};
  entry(24).content.billing.acts = {support::act_of(1), support::act_of(2)};
  domain::templates::ProcedureTemplate t;
  t.id = id(30);
  t.name = "Modèle";
  t.content.acts = {support::act_of(1)};
  fakes_.templates->templates = {t};
  // These copies put every round back to the same starting point.
  const auto start_entries = fakes_.procedures->entries;
  const auto start_templates = fakes_.templates->templates;
  const auto start_items = fakes_.catalogs->items;

  // The run without interruption sets the end state that the interrupted runs are compared with.
  ASSERT_THAT(service_.merge(id(1), id(2)), IsOkAnd(3u));
  const auto entries = fakes_.procedures->entries;
  const auto templates = fakes_.templates->templates;
  const auto items = fakes_.catalogs->items;
  const std::uint32_t total = writes();
  // Three entries, one template, two surgery types and the removal of the source make seven
  // writes. The loop relies on this number to reach every one of them.
  ASSERT_EQ(total, 3u + 1u + 2u + 1u);

  for (std::uint32_t n = 1; n <= total; ++n) {
    SCOPED_TRACE(n);
    fakes_.procedures->entries = start_entries;
    fakes_.templates->templates = start_templates;
    fakes_.catalogs->items = start_items;
    // Breaks one write, from the first entry save in round 1 to the final removal in round 7. The
    // fault must not outlast the first merge, since the second one has to succeed.
    fakes_.faults->fail_at = n;
    EXPECT_THAT(service_.merge(id(1), id(2)), error_of(Kind::Repository, "disk I/O error"));
    // The number of entries is not checked, as a second run counts only what was left: after a
    // failure at write 2, one entry is done and two remain.
    ASSERT_THAT(service_.merge(id(1), id(2)), IsOk());
    // The clock stands still in this test, so entries saved by the first and the second run carry
    // equal update times and can be compared whole.
    EXPECT_EQ(fakes_.procedures->entries, entries);
    EXPECT_EQ(fakes_.templates->templates, templates);
    EXPECT_EQ(fakes_.catalogs->items, items);
  }
}

TEST_F(CatalogServiceTest, ListsRankByUseWithReferenceData) {
  item(1, CatalogKind::pathology, "coude");
  // The capital accented letter shows that the order uses folded text; a plain byte comparison
  // would put this label after genou.
  item(2, CatalogKind::pathology, "Épaule");
  item(3, CatalogKind::pathology, "genou");
  item(4, CatalogKind::pathology, "Archivée").archived = true;
  item(5, CatalogKind::pathology, "Zona");
  // With the next entry, Zona reaches 2 uses, while the archived item has 1 and so comes second
  // once archived items are shown.
  entry(10).content.clinical.pathology_ids = {id(5), id(4)};
  entry(11).content.clinical.pathology_ids = {id(5)};
  ProcedureEntry& deleted = entry(12);
  // If deleted entries counted, genou would move up to second place; it stays last among the
  // unused items.
  deleted.content.clinical.pathology_ids = {id(3), id(3)};
  deleted.deleted_at = at("2026-02-02T00:00:00Z");

  auto rows = service_.list(CatalogKind::pathology, false, {});
  ASSERT_THAT(rows, IsOk());
  EXPECT_THAT(labels(*rows), ElementsAre("Zona", "coude", "Épaule", "genou"));
  EXPECT_EQ(rows->front().usage, 2u);
  // Pathologies have no code, so the field is unset and not false.
  EXPECT_EQ(rows->front().in_reference, std::nullopt);
  auto with_archived = service_.list(CatalogKind::pathology, true, {});
  ASSERT_THAT(with_archived, IsOk());
  EXPECT_THAT(labels(*with_archived), ElementsAre("Zona", "Archivée", "coude", "Épaule", "genou"));

  // Codifications: the acts used most with the given surgery type come first.
  item(20, CatalogKind::surgery_type, "Prothèse");
  item(21, CatalogKind::surgery_type, "Arthroscopie");
  item(30, CatalogKind::codification, "Known", "MZMP002");
  item(31, CatalogKind::codification, "Reference label", "NFKA006");
  item(32, CatalogKind::codification, "Unknown", "ZZZZ999");
  reference_->acts = {{"MZMP002", "Known", date("2020-01-01"), 31'352},
                      {"NFKA006", "Arthroplastie totale", date("2020-01-01"), 45'000}};
  // Gives act 31 one use together with surgery type 20, and one use overall.
  ProcedureEntry& a = entry(40);
  a.content.clinical.surgeries = {support::surgery_of(20)};
  a.content.billing.acts = {support::act_of(31)};
  // Act 32 gets two uses, both with the other surgery type, so it leads on usage but has none in
  // the context asked for.
  for (std::uint8_t n : {41, 42}) {
    ProcedureEntry& b = entry(n);
    b.content.clinical.surgeries = {support::surgery_of(21)};
    b.content.billing.acts = {support::act_of(32)};
  }
  const std::vector<uuid::Uuid> context = {id(20)};
  auto acts = service_.list(CatalogKind::codification, false, context);
  ASSERT_THAT(acts, IsOk());
  // The pairs of context and total uses are 1 and 1 for item 31, 0 and 2 for item 32, and 0 and 0
  // for item 30, so the context outweighs the larger total.
  EXPECT_THAT(labels(*acts), ElementsAre("Reference label", "Unknown", "Known"));
  // Without a billing profile the reference gives no tariff.
  EXPECT_EQ((*acts)[0].in_reference, true);
  EXPECT_EQ((*acts)[0].reference_label, "Arthroplastie totale");
  EXPECT_EQ((*acts)[0].tariff_cents, std::nullopt);
  EXPECT_EQ((*acts)[1].in_reference, false);
  // The reference has the same label as the item, so there is no difference to show.
  EXPECT_EQ((*acts)[2].reference_label, std::nullopt);
  // Each lookup made for the list used the clock's day.
  EXPECT_THAT(reference_->dates, ::testing::Each(date("2026-03-10")));

  fakes_.profile->profile = surgeon();
  auto priced = service_.describe(*fakes_.catalogs->find(id(30)));
  ASSERT_THAT(priced, IsOk());
  EXPECT_EQ(priced->tariff_cents, 31'352);
  EXPECT_EQ(priced->usage, 0u);
  // A failing profile read only loses the tariff; a failing entry read is reported.
  fakes_.profile->failing = true;
  EXPECT_THAT(service_.describe(*fakes_.catalogs->find(id(30))),
              IsOkAnd(Field(&CatalogEntry::tariff_cents, std::nullopt)));
  fakes_.procedures->failing = true;
  EXPECT_THAT(service_.list(CatalogKind::pathology, false, {}),
              error_of(Kind::Repository, "database is locked"));
}

TEST_F(CatalogServiceTest, DefaultsAndReferenceActsBecomeItems) {
  ASSERT_THAT(service_.seed_defaults(), IsOk());
  // Archives the third default, so the second seeding has to restore it and not create another.
  fakes_.catalogs->items[2].archived = true;
  ASSERT_THAT(service_.seed_defaults(), IsOk());
  auto seeded = service_.list(CatalogKind::adverse_event_type, false, {});
  ASSERT_THAT(seeded, IsOk());
  // Archived items are left out of this listing, so six rows mean that the third one is live
  // again.
  EXPECT_EQ(seeded->size(), 6u);
  EXPECT_EQ(fakes_.catalogs->items.size(), 6u);
  EXPECT_EQ(fakes_.catalogs->items[2].label, "Flux & Logistique");

  reference_->acts = {{"NFKA006", "Remplacement de l'articulation du genou", date("2020-01-01"), 45'000},
                      {"NFKA999", "En vigueur plus tard", date("2027-01-01"), 1'000}};
  const auto missing = error_of(Kind::CatalogItemNotFound, "catalog item not found");
  // The act exists in the reference but is not yet in force on the clock's day, so it is treated
  // as not found.
  EXPECT_THAT(service_.add_reference_act("NFKA999"), missing);
  auto added = service_.add_reference_act("NFKA006");
  ASSERT_THAT(added, IsOk());
  EXPECT_EQ(added->kind, CatalogKind::codification);
  EXPECT_EQ(added->code, "NFKA006");
  EXPECT_EQ(added->label, "Remplacement de l'articulation du genou");
  // Changes the item just added directly in the store, as a rename would. Adding the act again
  // matches it by code and returns this label, not the reference's.
  fakes_.catalogs->items.back().label = "Renamed by the user";
  EXPECT_THAT(service_.add_reference_act("NFKA006"),
              IsOkAnd(Field(&CatalogItem::label, "Renamed by the user")));
}

TEST_F(CatalogServiceTest, ReferenceOperationsDateAndPriceTheirQuestions) {
  reference_->acts = {{"NFKA006", "Genou", date("2020-01-01"), 45'000}};
  fakes_.profile->profile = surgeon();
  EXPECT_EQ(service_.search_reference("genou", 10, std::nullopt).size(), 1u);
  // The only question here with a date of its own; the others fall back to the clock's day, as the
  // recorded dates show.
  EXPECT_TRUE(service_.reference_chapter(std::nullopt, date("2024-05-01")));
  // The fake notes the date even when it finds no chapter, so this call is among the four compared
  // below.
  EXPECT_FALSE(service_.reference_chapter(7, std::nullopt));
  EXPECT_TRUE(service_.reference_act_details("NFKA006", std::nullopt));
  EXPECT_THAT(reference_->dates,
              ElementsAre(date("2026-03-10"), date("2024-05-01"), date("2026-03-10"), date("2026-03-10")));
  // Search, chapter and details must all pass the billing profile on, or their acts would come
  // back without prices.
  EXPECT_THAT(reference_->with_profile, ::testing::Each(true));

  const std::vector<domain::reference::Archive> archives(2);
  EXPECT_THAT(service_.import_reference(archives),
              IsOkAnd(Field(&domain::reference::ReferenceUpdate::added, 2u)));
  // An import takes no date from the caller and always uses the clock's day.
  EXPECT_EQ(reference_->dates.back(), date("2026-03-10"));
  reference_->import_error = domain::reference::ReferenceError::too_large();
  // The text is taken from the reference error itself, which shows that its message survives the
  // change to a ProcedureLogError.
  const std::string text = domain::reference::ReferenceError::too_large().message();
  EXPECT_THAT(service_.import_reference(archives), error_of(Kind::Reference, text));
  // The same fault serves the reset, so both ways of replacing the reference are shown to report
  // errors alike.
  EXPECT_THAT(service_.reset_reference(), error_of(Kind::Reference, text));
}

}  // namespace
}  // namespace procedure_log::application::catalog_service
