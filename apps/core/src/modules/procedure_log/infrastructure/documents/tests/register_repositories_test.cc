// The template, catalog, profile and favourite repositories over their documents.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "modules/procedure_log/infrastructure/documents/catalog_repository.h"
#include "modules/procedure_log/infrastructure/documents/favorite_repository.h"
#include "modules/procedure_log/infrastructure/documents/history.h"
#include "modules/procedure_log/infrastructure/documents/profile_repository.h"
#include "modules/procedure_log/infrastructure/documents/template_repository.h"
#include "modules/procedure_log/infrastructure/documents/tests/register_fixture.h"

namespace procedure_log::infrastructure::testing {
namespace {

using domain::catalog::CatalogItem;
using domain::catalog::CatalogKind;
using domain::repository::RepositoryError;
using domain::templates::ProcedureTemplate;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

constexpr std::string_view kTemplates = "procedure_log.templates";
constexpr std::string_view kCatalogs = "procedure_log.catalogs";
constexpr std::string_view kProfile = "procedure_log.profile";
constexpr std::string_view kFavorites = "procedure_log.favorites";

// A write fault for one zero-based position in a batch; other positions pass. `at` is captured by
// value because the function outlives this call.
WriteFault fail_at(std::size_t at) {
  return [at](std::size_t index) -> std::optional<::crdt::Error> {
    if (index == at) return ::crdt::Error{::crdt::ErrorKind::invalid_data, "injected"};
    return std::nullopt;
  };
}

// A template derived from the rich entry. Its content is normalised again after the conversion, so
// that it compares equal to what the repository reads back.
ProcedureTemplate full_template(std::uint8_t n) {
  const auto entry = normalized(rich_entry(n));
  ProcedureTemplate made;
  made.id = id(n);
  made.name = "Prothèse de hanche";
  made.content = domain::templates::TemplateContent::from_procedure(entry.content).normalized();
  made.created_at = at_millis(1'700'000'000'000);
  return made;
}

// The repositories are locals of each test and not members: they are destroyed when the test body
// ends, before TearDown closes the documents.
class RepositoriesTest : public RegisterTest {
 protected:
  // The keys of the document's root, or of the map stored under root key `map`. That map must
  // exist, since both the read result and the optional are unwrapped unchecked.
  std::vector<std::string> root_keys(std::string_view name, const std::optional<std::string>& map = {}) {
    return handle(name)
        .read([&](const ::crdt::Document& doc) {
          return doc.keys(map ? fc::get_map(doc, kRoot, *map).value().value() : kRoot);
        })
        .value();
  }
};

TEST_F(RepositoriesTest, TemplatesRoundTripAndCleanUp) {
  DocumentTemplateRepository templates(handle(kTemplates));
  ProcedureTemplate item = full_template(1);
  ASSERT_THAT(templates.save(item), IsOk());
  EXPECT_EQ(announcements(), 1u);
  EXPECT_THAT(templates.all(), IsOkAnd(ElementsAre(item)));
  // Unchanged heads together with zero announcements show that the second save committed nothing.
  const auto heads = handle(kTemplates).heads();
  ASSERT_THAT(templates.save(item), IsOk());
  EXPECT_EQ(handle(kTemplates).heads(), heads);
  EXPECT_EQ(announcements(), 0u);

  // Fields that go away take their keys with them.
  item.content = {};
  ASSERT_THAT(templates.save(item), IsOk());
  // A template with empty content is still a template: it stays in the list with its name and
  // creation time.
  EXPECT_THAT(templates.all(), IsOkAnd(ElementsAre(item)));
  EXPECT_THAT(root_keys(kTemplates, item.id.to_string()), ElementsAre("created_at", "name"));

  // Deleting an id without a map changes nothing.
  announcements();
  ASSERT_THAT(templates.remove(id(99)), IsOk());
  EXPECT_EQ(announcements(), 0u);
  ASSERT_THAT(templates.remove(item.id), IsOk());
  EXPECT_THAT(templates.all(), IsOkAnd(IsEmpty()));

  // A batch whose second template fails leaves neither written.
  templates.set_write_fault(fail_at(1));
  EXPECT_THAT(templates.save_all(std::vector{full_template(2), full_template(3)}),
              IsError(RepositoryError("CRDT error: invalid data: injected")));
  // The list was empty before the batch, so template 2, which passed the hook at position 0, must
  // have been rolled back.
  EXPECT_THAT(templates.all(), IsOkAnd(IsEmpty()));
}

TEST_F(RepositoriesTest, TemplatesReadWhatPeersStored) {
  DocumentTemplateRepository templates(handle(kTemplates));
  raw(kTemplates, [&](::crdt::Document& doc) -> ::crdt::Result<void> {
    // The first two writes yield no template: this key is not a UUID, and the next holds a number
    // where a map is expected. The three maps after them do count, however little they hold.
    RESULT_TRY(const ObjId stray, doc.put_object(kRoot, "not-a-uuid", ::crdt::ObjType::map));
    RESULT_TRY_VOID(doc.put(stray, "name", "x"));
    RESULT_TRY_VOID(doc.put(kRoot, id(2).to_string(), 42));
    RESULT_TRY(const ObjId bare, doc.put_object(kRoot, id(3).to_string(), ::crdt::ObjType::map));
    // Neither value of this map is readable: "Left" is not taken for a laterality, and the amount
    // is one cent above the highest accepted. Each is dropped on its own and the template remains.
    RESULT_TRY_VOID(doc.put(bare, "laterality", "Left"));
    RESULT_TRY_VOID(doc.put(bare, "over_fee_cents", 100'000'001));
    RESULT_TRY(const ObjId odd, doc.put_object(kRoot, id(4).to_string(), ::crdt::ObjType::map));
    RESULT_TRY_VOID(doc.put(odd, "laterality", "bilateral"));
    // Exactly the upper limit of the over-fee, which must still be read; the map above goes one
    // cent beyond it.
    RESULT_TRY_VOID(doc.put(odd, "over_fee_cents", 100'000'000));
    RESULT_TRY(const ObjId negative, doc.put_object(kRoot, id(5).to_string(), ::crdt::ObjType::map));
    // Below the lower end: a negative amount reads as no over-fee.
    return doc.put(negative, "over_fee_cents", -1);
  });
  auto all = templates.all();
  ASSERT_THAT(all, IsOk());
  // Ids 3, 4 and 5 out of the five keys written.
  ASSERT_EQ(all->size(), 3u);
  // A missing name reads as empty text and a missing creation time as the default time.
  EXPECT_EQ((*all)[0], (ProcedureTemplate{id(3), "", {}, calendar::UtcDateTime()}));
  EXPECT_EQ((*all)[1].content.laterality, domain::values::Laterality::bilateral);
  EXPECT_EQ((*all)[1].content.over_fee->cents(), 100'000'000);
  EXPECT_EQ((*all)[2].content.over_fee, std::nullopt);

  // Saving under the key that held a number replaces it with a template map.
  const ProcedureTemplate item = full_template(2);
  ASSERT_THAT(templates.save(item), IsOk());
  all = templates.all();
  ASSERT_THAT(all, IsOk());
  // Now at position 0, because id 2 sorts before the 3, 4 and 5 already there.
  EXPECT_EQ((*all)[0], item);
}

TEST_F(RepositoriesTest, CatalogItems) {
  DocumentCatalogRepository catalogs(handle(kCatalogs));
  CatalogItem tag{id(1), CatalogKind::tag, "Urgence", std::nullopt, {}, domain::catalog::TagColor::red, true,
                  at_millis(1'700'000'000'000)};
  // Act 7 is listed twice on purpose of the comparison below: the list must come back with its
  // repetition and order intact.
  CatalogItem surgery{id(2), CatalogKind::surgery_type, "Hanche", std::nullopt, {id(7), id(7), id(8)},
                      std::nullopt, false, at_millis(1'700'000'001'000)};
  ASSERT_THAT(catalogs.save_all(std::vector{tag, surgery}), IsOk());
  auto first = catalogs.all();
  ASSERT_THAT(first, IsOk());
  EXPECT_THAT(**first, ElementsAre(tag, surgery));
  // An unchanged save keeps the heads, announces nothing and the cached list.
  announcements();
  ASSERT_THAT(catalogs.save(tag), IsOk());
  EXPECT_EQ(announcements(), 0u);
  // The same address as before: the save left the heads in place, so the cached list was not
  // rebuilt.
  EXPECT_EQ(catalogs.all()->get(), first->get());

  // Restoring writes "archived" 0; a stored creation time stays; no colour, no acts: no keys.
  tag.archived = false;
  tag.color.reset();
  // Remembers the stored time, because the save below offers another one, 5 ms, which must be
  // ignored.
  const calendar::UtcDateTime created = tag.created_at;
  tag.created_at = at_millis(5);
  surgery.act_ids.clear();
  ASSERT_THAT(catalogs.save_all(std::vector{tag, surgery}), IsOk());
  // Back to the stored time for the comparison, as that is what the document still holds.
  tag.created_at = created;
  EXPECT_THAT(catalogs.all(), IsOkAnd(::testing::Pointee(ElementsAre(tag, surgery))));
  EXPECT_THAT(root_keys(kCatalogs, tag.id.to_string()), ElementsAre("archived", "created_at", "kind", "label"));
  EXPECT_THAT(handle(kCatalogs).read([&](const ::crdt::Document& doc) {
    // Reads the raw number, since a missing key would give an empty optional and not 0.
    return fc::get_i64(doc, fc::get_map(doc, kRoot, tag.id.to_string()).value().value(), "archived");
  }),
              IsOkAnd(Optional(0)));

  // Items of other shapes, written by a peer: only a known kind makes an item.
  edit_on_peer(kCatalogs, [&](::crdt::Document& doc) -> ::crdt::Result<void> {
    // Four maps, one item. This one has a valid kind but no UUID as its key.
    RESULT_TRY(const ObjId stray, doc.put_object(kRoot, "not-a-uuid", ::crdt::ObjType::map));
    RESULT_TRY_VOID(doc.put(stray, "kind", "tag"));
    RESULT_TRY(const ObjId upper, doc.put_object(kRoot, id(3).to_string(), ::crdt::ObjType::map));
    // Kinds are matched exactly: "Tag" with a capital is not "tag", so the map makes no item.
    RESULT_TRY_VOID(doc.put(upper, "kind", "Tag"));
    RESULT_TRY(const ObjId kindless, doc.put_object(kRoot, id(4).to_string(), ::crdt::ObjType::map));
    // A label alone is not enough; without a kind the map is passed over.
    RESULT_TRY_VOID(doc.put(kindless, "label", "Sans type"));
    RESULT_TRY(const ObjId bare, doc.put_object(kRoot, id(5).to_string(), ::crdt::ObjType::map));
    // The kind is enough to make an item: the label reads as empty, the creation time as the
    // default. The colour is kept although the item is not a tag.
    RESULT_TRY_VOID(doc.put(bare, "kind", "laboratory"));
    return doc.put(bare, "color", "red");
  });
  auto after = catalogs.all();
  ASSERT_THAT(after, IsOk());
  EXPECT_THAT(**after, ElementsAre(tag, surgery,
                                   CatalogItem{id(5), CatalogKind::laboratory, "", std::nullopt, {},
                                               domain::catalog::TagColor::red, false, calendar::UtcDateTime()}));

  // Deleting an unknown id changes nothing; a failing batch writes nothing.
  announcements();
  ASSERT_THAT(catalogs.remove(id(99)), IsOk());
  EXPECT_EQ(announcements(), 0u);
  // The renamed tag at position 0 passes and the surgery at position 1 fails. The surgery has not
  // changed since its last save, yet the hook is asked for it all the same.
  catalogs.set_write_fault(fail_at(1));
  CatalogItem renamed = tag;
  renamed.label = "Urgences";
  const auto heads = handle(kCatalogs).heads();
  EXPECT_THAT(catalogs.save_all(std::vector{renamed, surgery}), IsError(RepositoryError("CRDT error: invalid data: injected")));
  // Equal heads show that the new label, accepted before the failure, was not committed.
  EXPECT_EQ(handle(kCatalogs).heads(), heads);
  catalogs.set_write_fault(nullptr);
  // Includes id 5, which came from the peer: items are deleted by id, whoever wrote them.
  ASSERT_THAT(catalogs.delete_all(std::vector{tag.id, surgery.id, id(5)}), IsOk());
  EXPECT_THAT(catalogs.all(), IsOkAnd(::testing::Pointee(IsEmpty())));
}

TEST_F(RepositoriesTest, ProfileDefaultsAreAbsentKeys) {
  using namespace domain;
  DocumentProfileRepository profile(handle(kProfile));
  // On an empty document the billing profile is the only setting without a default; the other
  // three read as default values.
  EXPECT_THAT(profile.get(), IsOkAnd(std::nullopt));
  EXPECT_THAT(profile.redevance(), IsOkAnd(redevance::RedevanceSchedule()));
  EXPECT_THAT(profile.engagement(), IsOkAnd(engagement::OptamEngagement()));
  EXPECT_THAT(profile.payment_delay(), IsOkAnd(values::PaymentDelay()));
  // Clearing a document without keys commits nothing, so the heads stay empty.
  ASSERT_THAT(profile.clear(), IsOk());
  EXPECT_TRUE(handle(kProfile).heads().empty());

  const auto billing = profile::BillingProfile::create(profile::Specialty::surgery_obstetrics,
                                                       profile::Sector::sector_2, profile::PracticeOption::optam)
                           .value();
  // Basis points are hundredths of a percent: the schedule starts at 1000, which is 10 %, and goes
  // to 1200, which is 12 %, from 2025-01-01.
  const auto schedule = redevance::RedevanceSchedule::create(
                            *redevance::Redevance::from_basis_points(1000),
                            {{date("2025-01-01"), *redevance::Redevance::from_basis_points(1200)}})
                            .value();
  const auto steps = engagement::OptamEngagement::create({{date("2024-01-01"), {2500, 6000}}}).value();
  ASSERT_THAT(profile.save(billing), IsOk());
  ASSERT_THAT(profile.save_redevance(schedule), IsOk());
  ASSERT_THAT(profile.save_engagement(steps), IsOk());
  ASSERT_THAT(profile.save_payment_delay(values::PaymentDelay::from_days(30).value()), IsOk());
  EXPECT_THAT(profile.get(), IsOkAnd(Optional(billing)));
  EXPECT_THAT(profile.redevance(), IsOkAnd(schedule));
  EXPECT_THAT(profile.engagement(), IsOkAnd(steps));
  EXPECT_THAT(profile.payment_delay(), IsOkAnd(values::PaymentDelay::from_days(30).value()));
  // Each setting has its own root key, so saving one leaves the others alone.
  EXPECT_THAT(root_keys(kProfile),
              ElementsAre("billing_profile", "optam_engagement", "payment_delay_days", "redevance"));
  // Pins the stored form, three words separated by single spaces: other replicas read this text,
  // so changing it would change the format.
  EXPECT_EQ(handle(kProfile).read([](const ::crdt::Document& doc) {
    return fc::get_str(doc, kRoot, "billing_profile").value();
  }),
            "surgery_obstetrics sector_2 optam");

  // 15 after 30 deletes the key; 15 again is no change at all.
  announcements();
  // The default delay is represented by the missing key, so saving it over 30 removes the key and
  // counts as one change.
  ASSERT_THAT(profile.save_payment_delay(values::PaymentDelay()), IsOk());
  EXPECT_EQ(announcements(), 1u);
  ASSERT_THAT(profile.save_payment_delay(values::PaymentDelay()), IsOk());
  ASSERT_THAT(profile.save(billing), IsOk());
  EXPECT_EQ(announcements(), 0u);
  EXPECT_THAT(root_keys(kProfile), ElementsAre("billing_profile", "optam_engagement", "redevance"));

  // Unreadable values read as their defaults.
  for (const std::int64_t days : {400, -1}) {
    // 400 and -1 lie outside the accepted range on either side; both must read as the default
    // delay and not as an error.
    raw(kProfile, [&](::crdt::Document& doc) { return doc.put(kRoot, "payment_delay_days", days); });
    EXPECT_THAT(profile.payment_delay(), IsOkAnd(values::PaymentDelay())) << days;
  }
  raw(kProfile, [](::crdt::Document& doc) -> ::crdt::Result<void> {
    // Only the first word is unknown, but the profile is read as a whole: one bad word and there
    // is no profile.
    RESULT_TRY_VOID(doc.put(kRoot, "billing_profile", "surgeon sector_2 optam"));
    RESULT_TRY_VOID(doc.put(kRoot, "redevance", "lots"));
    // A number where a text is expected, unlike the two above, which are texts that cannot be
    // parsed. clear() treats it differently further down.
    return doc.put(kRoot, "optam_engagement", 7);
  });
  EXPECT_THAT(profile.get(), IsOkAnd(std::nullopt));
  EXPECT_THAT(profile.redevance(), IsOkAnd(redevance::RedevanceSchedule()));
  EXPECT_THAT(profile.engagement(), IsOkAnd(engagement::OptamEngagement()));

  ASSERT_THAT(profile.clear(), IsOk());
  // The engagement held a number, which no text write removes; everything reads as default.
  EXPECT_THAT(root_keys(kProfile), ElementsAre("optam_engagement"));
  // The delay key held -1 from the loop above; clear() removed it, although it too is a number.
  EXPECT_THAT(profile.payment_delay(), IsOkAnd(values::PaymentDelay()));
}

TEST_F(RepositoriesTest, FavouriteChapters) {
  DocumentFavoriteRepository favorites(handle(kFavorites));
  raw(kFavorites, [](::crdt::Document& doc) -> ::crdt::Result<void> {
    // Three chapters come out of ten keys. "7" and "007" name the same one and "+12" is 12. The
    // empty, negative and spaced numbers are rejected, as are the other prefixes; 4294967296 is
    // one more than 32 bits can hold, while 4294967295 just fits.
    for (const char* key : {"chapter:7", "chapter:+12", "chapter:007", "chapter:", "chapter:-3",
                            "chapter:4294967296", "chapter:4294967295", "chapter:1 2", "chapters:5", "other:6"}) {
      RESULT_TRY_VOID(doc.put(kRoot, key, 1));
    }
    return {};
  });
  // Sorted as numbers and without duplicates; in the order of the key texts, 12 would come before
  // 7.
  EXPECT_THAT(favorites.chapters(), IsOkAnd(ElementsAre(7, 12, 4294967295u)));

  announcements();
  ASSERT_THAT(favorites.set_chapter(30, true), IsOk());
  // Marking a marked chapter again writes nothing, so the two calls together make one
  // announcement.
  ASSERT_THAT(favorites.set_chapter(30, true), IsOk());
  EXPECT_EQ(announcements(), 1u);
  // Unmarking 7 removes both keys that name it; unmarking a chapter that is not marked
  // changes nothing.
  ASSERT_THAT(favorites.set_chapter(7, false), IsOk());
  ASSERT_THAT(favorites.set_chapter(8, false), IsOk());
  EXPECT_EQ(announcements(), 1u);
  // 7 is gone completely. Had "chapter:007" been left behind, the chapter would still be listed.
  EXPECT_THAT(favorites.chapters(), IsOkAnd(ElementsAre(12, 30, 4294967295u)));

  // 30 is already marked and stays as it is; 1 and 2 are added in a single change, hence one
  // announcement.
  ASSERT_THAT(favorites.add_chapters(std::vector<std::uint32_t>{1, 30, 2}), IsOk());
  EXPECT_EQ(announcements(), 1u);
  EXPECT_THAT(favorites.chapters(), IsOkAnd(ElementsAre(1, 2, 12, 30, 4294967295u)));
}

TEST_F(RepositoriesTest, HistorySettlesAndForgetsTheListedDocuments) {
  using domain::repository::RegisterDocument;
  // Holds four of the five documents. The favourites are left out, which gives the checks below a
  // document that must not be touched.
  history::DocumentRegisterHistory history({handle("procedure_log.entries"), handle(kTemplates), handle(kCatalogs),
                                            handle(kProfile)});
  // A different number in each document, so the check after forget() shows that content survives
  // the loss of its history.
  raw("procedure_log.entries", [](::crdt::Document& doc) { return doc.put(kRoot, "kept", std::int64_t{1}); });
  raw(kTemplates, [](::crdt::Document& doc) { return doc.put(kRoot, "kept", std::int64_t{2}); });
  raw(kFavorites, [](::crdt::Document& doc) { return doc.put(kRoot, "kept", std::int64_t{3}); });
  (void)announcements();

  const RegisterDocument entries_and_catalogs[] = {RegisterDocument::entries, RegisterDocument::catalogs};
  // With no documents listed there is nothing left to wait for, so the answer is true.
  EXPECT_THAT(history.is_settled({}), IsOkAnd(true));
  EXPECT_THAT(history.is_settled(entries_and_catalogs), IsOkAnd(true));

  // A peer starts handing over a newer generation of the catalogs.
  ::crdt::Document peer;
  // Built from nothing and not forked, so it shares no history with this device's catalogs.
  ASSERT_THAT(peer.set_actor(fc::testing::actor_of(9)), IsOk());
  ASSERT_THAT(peer.put(kRoot, "a", std::int64_t{1}), IsOk());
  ASSERT_TRUE(peer.commit().has_value());
  // A counter above the device's own marks the peer's document as newer, and the heads say which
  // state belongs to that generation.
  fc::Generation newer;
  newer.counter = 7;
  newer.heads = peer.heads();
  ::crdt::SyncState peer_state;
  ::crdt::SyncState here_state;
  auto hello = ::crdt::generate_sync_message(peer, peer_state);
  ASSERT_TRUE(hello.has_value());
  // Only this first message is delivered. The handover has begun but cannot finish, so the
  // catalogs stay unsettled for the rest of the test.
  ASSERT_THAT(handle(kCatalogs).receive_sync_message(newer, here_state, *hello), IsOk());
  EXPECT_THAT(history.is_settled(entries_and_catalogs), IsOkAnd(false));
  const RegisterDocument entries_only[] = {RegisterDocument::entries};
  // Only the listed documents are judged: the entries are settled while the catalogs are still
  // waiting.
  EXPECT_THAT(history.is_settled(entries_only), IsOkAnd(true));

  // Read from the templates but used for the entries and favourites as well, since the three start
  // at the same counter.
  const auto before = handle(kTemplates).generation().counter;
  const RegisterDocument entries_and_templates[] = {RegisterDocument::entries, RegisterDocument::templates};
  ASSERT_THAT(history.forget(entries_and_templates), IsOk());
  // Forgetting starts a new generation: the counter goes up by exactly one for each listed
  // document and stays put for the favourites.
  EXPECT_EQ(handle("procedure_log.entries").generation().counter, before + 1);
  EXPECT_EQ(handle(kTemplates).generation().counter, before + 1);
  EXPECT_EQ(handle(kFavorites).generation().counter, before);
  EXPECT_EQ(handle(kTemplates).read([](const ::crdt::Document& doc) { return fc::get_i64(doc, kRoot, "kept"); }),
            (::crdt::Result<std::optional<std::int64_t>>(2)));
  std::vector<std::string> reset;
  // Reads the receiver directly, because announcements() gives only a count and the origin and
  // name are needed here. Changes with another origin are skipped.
  while (auto next = receiver_->try_recv())
    if (auto* change = std::get_if<fc::DocumentChange>(&*next); change && change->origin == fc::ChangeOrigin::Reset)
      reset.push_back(change->name);
  // One reset per listed document, in the order in which they were listed.
  EXPECT_THAT(reset, ElementsAre("procedure_log.entries", std::string(kTemplates)));

  // From here on database statements fail, so forget() cannot store its result. It must return an
  // error with a message and not report success.
  fail_statements();
  auto failed = history.forget(entries_and_templates);
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error().message(), ::testing::Not(IsEmpty()));
}

}  // namespace
}  // namespace procedure_log::infrastructure::testing
