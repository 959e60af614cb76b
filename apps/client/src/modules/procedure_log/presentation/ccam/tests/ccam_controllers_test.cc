// The CCAM explorer's controllers over the fake core, answered in the order each test
// chooses: one search for a burst of keystrokes, stale search, chapter and record answers
// dropped, a chapter gone at the date, the history of followed acts, keyboard moves, the
// reloads a date or a profile brings, and favourites shown at once and reverted when the
// core refuses.
#include <gtest/gtest.h>

#include <QtTest/qtest.h>

#include <optional>
#include <string>
#include <vector>

#include "modules/procedure_log/presentation/ccam/explorer/ccam_explorer_controller.h"
#include "modules/procedure_log/presentation/ccam/favorites/favorite_chapters_controller.h"
#include "modules/procedure_log/presentation/ccam/tests/ccam_fixtures.h"

namespace client::procedure_log {
namespace {

using api::Fn;
using ccam_testing::act;
using ccam_testing::chapter;
using ccam_testing::details;
using ccam_testing::listing;
using client::testing::deliver;

// Gives each test a controller that has finished loading the root: two chapters and the act
// ZZZZ001. The controller sits in an optional because it is built in SetUp, and one test builds it
// again.
struct ExplorerFixture : ccam_testing::CcamServices {
  std::optional<CcamExplorerController> explorer;
  int notifications = 0;

  void SetUp() override {
    explorer.emplace(s.catalogRepository, s.profile, tariffDate());
    QObject::connect(&*explorer, &Listenable::changed, [this] { ++notifications; });
    // Creating the controller is enough to send two calls, the reference's information and the
    // root chapter. Both are answered here, otherwise they would still be waiting when a test
    // takes its own.
    core().take<Fn::reference_info>()->answer(api::ReferenceInfo{"CCAM", 78, {}, {}, 8123, false});
    answerChapter(listing({}, {chapter(1, "01", "Système nerveux"), chapter(14, "14", "Appareil digestif")},
                          {act("ZZZZ001", "Acte de la racine")}));
  }
  void TearDown() override { explorer->dispose(); }

  // An empty value stands for a chapter the core does not know at the date. The assertion only
  // leaves this helper: the test that called it goes on, already marked as failed.
  void answerChapter(const std::optional<api::ReferenceChapterListing>& value) {
    auto call = core().take<Fn::reference_chapter>();
    ASSERT_TRUE(call);
    call->answer(value);
    deliver();
  }
  // Lets the 200 ms delay run out and the search reach the core.
  void waitSearch() {
    (void)QTest::qWaitFor([this] { return core().waiting(Fn::search_reference_acts); }, 5000);
  }
  // The delay and more, for a search that must not come.
  static void waitPastDelay() { QTest::qWait(static_cast<int>(CcamExplorerController::kSearchDelay.count()) + 100); }
  // Reads what the controller lists at the moment, search results or the chapter's acts, in their
  // order.
  std::vector<std::string> codes() const {
    std::vector<std::string> out;
    for (const auto& a : explorer->acts()) out.push_back(a.code);
    return out;
  }
};

TEST_F(ExplorerFixture, TypingSearchesOnceAfterThePauseWithTheLatestText) {
  EXPECT_FALSE(explorer->loading());
  EXPECT_EQ(explorer->info()->release, 78u);
  explorer->search(u"gen"_qs);
  explorer->search(u"genou "_qs);
  // Loading starts with the keystroke and not with the call, so the wait before the search already
  // counts as loading.
  EXPECT_TRUE(explorer->loading());
  EXPECT_TRUE(explorer->searching());
  EXPECT_TRUE(explorer->acts().empty()) << "results, not the chapter's acts, while searching";
  waitSearch();
  ASSERT_EQ(core().count(Fn::search_reference_acts), 1u);
  auto call = core().take<Fn::search_reference_acts>();
  // The space typed after "genou" is not sent, and "gen" never reached the core.
  EXPECT_EQ(call->args().query, "genou");
  EXPECT_EQ(call->args().limit, 50u);
  EXPECT_EQ(call->args().date, date);
  call->answer(std::vector<api::ReferenceAct>{act("NFMC003", "Genou"), act("NFCA001", "Genou bis")});
  deliver();
  EXPECT_FALSE(explorer->loading());
  EXPECT_EQ(codes(), (std::vector<std::string>{"NFMC003", "NFCA001"}));
}

TEST_F(ExplorerFixture, SpacesOnlyShowTheOpenChapterAgainAtOnce) {
  explorer->search(u"gen"_qs);
  waitSearch();
  // The call is taken but left unanswered, so the search is really under way when the text is
  // blanked.
  auto pending = core().take<Fn::search_reference_acts>();
  ASSERT_TRUE(pending);
  explorer->search(u"   "_qs);
  EXPECT_FALSE(explorer->searching());
  EXPECT_FALSE(explorer->loading());
  // The chapter's acts come back without a new call: the listing was kept during the search.
  EXPECT_EQ(codes(), std::vector<std::string>{"ZZZZ001"});
  pending->answer(std::vector<api::ReferenceAct>{act("NFMC003", "Genou")});
  deliver();
  EXPECT_TRUE(explorer->results().empty()) << "the answer for the abandoned search is dropped";
  waitPastDelay();
  // The count includes calls already taken, so 1 is the search for "gen" itself. Waiting past the
  // delay shows that the blank text did not send another.
  EXPECT_EQ(core().count(Fn::search_reference_acts), 1u);
}

TEST_F(ExplorerFixture, OnlyTheLatestListRequestApplies) {
  // "gen" is answered after "genou" was sent: dropped, whichever answers first.
  explorer->search(u"gen"_qs);
  waitSearch();
  auto gen = core().take<Fn::search_reference_acts>();
  explorer->search(u"genou"_qs);
  // The call for "gen" has been taken, so this waits for a new one, the call for "genou".
  waitSearch();
  auto genou = core().take<Fn::search_reference_acts>();
  genou->answer(std::vector<api::ReferenceAct>{act("NFMC003", "Genou")});
  gen->answer(std::vector<api::ReferenceAct>{act("AAAA001", "Général")});
  deliver();
  EXPECT_EQ(codes(), std::vector<std::string>{"NFMC003"});

  // A chapter opened while a search is pending: the query empties, the search's answer
  // is dropped, and the chapter shows.
  explorer->search(u"nez"_qs);
  waitSearch();
  auto nose = core().take<Fn::search_reference_acts>();
  // Opening a chapter replaces the search: the query is emptied at once, before the chapter's
  // answer.
  explorer->openChapter(14);
  EXPECT_TRUE(explorer->query().isEmpty());
  nose->answer(std::vector<api::ReferenceAct>{act("GAAA001", "Nez")});
  deliver();
  // The dropped answer must not end the loading either, since the chapter is still awaited.
  EXPECT_TRUE(explorer->loading());
  answerChapter(listing({chapter(14, "14", "Appareil digestif")}, {}, {act("HMFC004", "Cholécystectomie")}));
  EXPECT_EQ(codes(), std::vector<std::string>{"HMFC004"});

  // Typing makes a pending chapter answer stale in turn.
  explorer->openChapter(1);
  explorer->search(u"genou"_qs);
  answerChapter(listing({chapter(1, "01", "Système nerveux")}, {}, {act("AAFA001", "Crâne")}));
  // The last chapter applied is still 14. The answer for chapter 1 came after the typing and left
  // no trace.
  EXPECT_EQ(explorer->listing()->path.back().id, 14u);
}

TEST_F(ExplorerFixture, AChapterUnknownAtTheDateOpensTheRootWithoutError) {
  explorer->openChapter(14);
  answerChapter(listing({chapter(14, "14", "Appareil digestif")}, {}, {act("HMFC004", "Cholécystectomie")}));
  explorer->openChapter(999);
  auto unknown = core().take<Fn::reference_chapter>();
  EXPECT_EQ(unknown->args().chapter, std::optional<std::uint32_t>(999));
  // An empty answer is not a failure: it says that the chapter does not exist at this date.
  unknown->answer(std::optional<api::ReferenceChapterListing>());
  deliver();
  // Loading stays on between the empty answer and the root's, so the two calls look like a single
  // load.
  EXPECT_TRUE(explorer->loading());
  auto root = core().take<Fn::reference_chapter>();
  ASSERT_TRUE(root);
  // No chapter id means the root.
  EXPECT_EQ(root->args().chapter, std::nullopt);
  root->answer(std::optional<api::ReferenceChapterListing>(listing({}, {}, {act("ZZZZ001", "Acte de la racine")})));
  deliver();
  EXPECT_TRUE(explorer->listing()->path.empty());
  EXPECT_FALSE(explorer->error());
  EXPECT_FALSE(explorer->loading());
}

TEST_F(ExplorerFixture, FailuresKeepWhatWasShown) {
  explorer->openChapter(14);
  // The list and the record treat a failure differently: the list keeps what it showed and adds
  // the error, while further down a failed record is removed.
  core().take<Fn::reference_chapter>()->fail(api::CoreErrorCode::storage);
  deliver();
  ASSERT_TRUE(explorer->error());
  EXPECT_EQ(codes(), std::vector<std::string>{"ZZZZ001"}) << "the previous listing stays";
  EXPECT_FALSE(explorer->loading());
  explorer->openChapter(std::nullopt);
  answerChapter(listing({}, {}, {act("ZZZZ001", "Acte de la racine")}));
  EXPECT_FALSE(explorer->error()) << "a later success clears the error";

  explorer->select("NFMC003");
  core().take<Fn::reference_act_details>()->answer(std::optional<api::ReferenceActDetails>(details("NFMC003")));
  deliver();
  // A record is already shown at this point, which is what makes the check that it disappears
  // meaningful.
  explorer->select("NFCA001");
  core().take<Fn::reference_act_details>()->fail(api::CoreErrorCode::storage);
  deliver();
  EXPECT_FALSE(explorer->details()) << "a failed record clears the one shown";
  EXPECT_TRUE(explorer->detailsError());
  EXPECT_FALSE(explorer->detailsLoading());
}

TEST_F(ExplorerFixture, FollowedActsMakeAHistoryThatAnyOtherSelectionClears) {
  // Answers the waiting record call after checking which act it asks for, so each selection is
  // also proved to load its own act.
  const auto answerDetails = [this](const std::string& code) {
    auto call = core().take<Fn::reference_act_details>();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->args().code, code);
    call->answer(std::optional<api::ReferenceActDetails>(details(code)));
    deliver();
  };
  explorer->select("AAAA001");
  answerDetails("AAAA001");
  // The second argument marks an act followed from the one shown. The act being left goes on the
  // history: from A to B to C, it holds A and B.
  explorer->select("BBBB001", true);
  answerDetails("BBBB001");
  explorer->select("CCCC001", true);
  answerDetails("CCCC001");
  EXPECT_EQ(explorer->history(), (std::vector<std::string>{"AAAA001", "BBBB001"}));
  // Following the act already shown loads its record again but adds nothing to the history, or
  // going back would seem to do nothing.
  explorer->select("CCCC001", true);
  answerDetails("CCCC001");
  EXPECT_EQ(explorer->history(), (std::vector<std::string>{"AAAA001", "BBBB001"})) << "following the act shown";
  // Going back takes the last act, B, off the history and loads its record again. Only A is left.
  explorer->back();
  EXPECT_EQ(explorer->selectedCode(), "BBBB001");
  answerDetails("BBBB001");
  EXPECT_EQ(explorer->history(), std::vector<std::string>{"AAAA001"});
  EXPECT_TRUE(explorer->canGoBack());
  // A plain selection empties the history, so the call to back() that follows has nowhere to go
  // and sends no call.
  explorer->select("DDDD001");
  answerDetails("DDDD001");
  EXPECT_FALSE(explorer->canGoBack());
  explorer->back();
  EXPECT_FALSE(core().waiting(Fn::reference_act_details));

  // A record answered after a newer selection is dropped; the older record stays meanwhile.
  explorer->select("EEEE001");
  auto older = core().take<Fn::reference_act_details>();
  explorer->select("FFFF001");
  // The record on screen may lag behind the selection: it is replaced when the newest answer
  // arrives, and the loading flag is what tells them apart.
  EXPECT_EQ(explorer->details()->code, "DDDD001");
  EXPECT_TRUE(explorer->detailsLoading());
  older->answer(std::optional<api::ReferenceActDetails>(details("EEEE001")));
  deliver();
  EXPECT_EQ(explorer->details()->code, "DDDD001");
  answerDetails("FFFF001");
  // An act with no version in force at the date: no record, no error.
  explorer->select("GGGG001");
  // An empty answer clears the record as a failure does, but without an error.
  core().take<Fn::reference_act_details>()->answer(std::optional<api::ReferenceActDetails>());
  deliver();
  EXPECT_FALSE(explorer->details());
  EXPECT_FALSE(explorer->detailsError());
}

TEST_F(ExplorerFixture, MovingTheSelectionStaysWithinTheList) {
  explorer->openChapter(14);
  answerChapter(listing({chapter(14, "14", "Appareil digestif")}, {},
                        {act("AAAA001", "Un"), act("BBBB001", "Deux"), act("CCCC001", "Trois")}));
  struct Case {
    std::optional<std::string> from;
    int delta;
    int index;
  };
  // Without a selection, moving down starts at the first act and moving up at the last. At both
  // ends the selection stays put and does not wrap round.
  for (const Case& c : std::vector<Case>{{std::nullopt, 1, 0},
                                         {std::nullopt, -1, 2},
                                         {"AAAA001", 1, 1},
                                         {"BBBB001", -1, 0},
                                         {"AAAA001", -1, 0},
                                         {"CCCC001", 1, 2}}) {
    ExplorerFixture* self = this;
    if (c.from) {
      // Following the act leaves a history behind: the third case comes to AAAA001 from CCCC001,
      // selected by the case before. The check that one cannot go back is therefore a real one.
      self->explorer->select(*c.from, true);
    } else {
      // No selection yet: a fresh controller over the same listing.
      self->explorer->dispose();
      self->explorer.emplace(s.catalogRepository, s.profile, tariffDate());
      // The new controller sends its two first calls again. The information is refused this time,
      // which does not stop the selection from moving.
      core().take<Fn::reference_info>()->fail(api::CoreErrorCode::storage);
      // This answers the root call of the new controller with the chapter's three acts, so the
      // indexes mean the same in every case.
      answerChapter(listing({chapter(14, "14", "Appareil digestif")}, {},
                            {act("AAAA001", "Un"), act("BBBB001", "Deux"), act("CCCC001", "Trois")}));
    }
    // No record call is answered in this loop: a move needs the list only.
    EXPECT_EQ(explorer->moveSelection(c.delta), c.index) << c.from.value_or("none") << " " << c.delta;
    EXPECT_EQ(explorer->selectedCode(), explorer->acts()[static_cast<std::size_t>(c.index)].code);
    EXPECT_FALSE(explorer->canGoBack()) << "a keyboard move starts a fresh history";
  }
  explorer->search(u"rien"_qs);
  // The search has no result yet, so the list is empty and there is no index to return.
  EXPECT_EQ(explorer->moveSelection(1), std::nullopt);
}

TEST_F(ExplorerFixture, LabelsComeFromTheListThenTheSheet) {
  explorer->select("HMFC004");
  auto record = details("HMFC004");
  record.label = "Cholécystectomie";
  record.incompatible_acts = {{"HMFA007", "Cholécystectomie par laparotomie"}};
  // The complementary act belongs to the second activity, so looking at the first one alone would
  // miss it.
  record.activities = {api::ReferenceActivity{1, {}, {}, {}},
                       api::ReferenceActivity{4, {}, {}, {{"ZZLP025", "Anesthésie complémentaire"}}}};
  core().take<Fn::reference_act_details>()->answer(std::optional<api::ReferenceActDetails>(record));
  deliver();
  struct Case {
    std::string code;
    std::optional<QString> label;
  };
  // One code for each source: the open list, the record itself, its incompatible acts and the
  // complementary acts of its activities. The last code is in none of them and has no label,
  // rather than an empty one.
  for (const Case& c : std::vector<Case>{{"ZZZZ001", u"Acte de la racine"_qs},
                                         {"HMFC004", u"Cholécystectomie"_qs},
                                         {"HMFA007", u"Cholécystectomie par laparotomie"_qs},
                                         {"ZZLP025", u"Anesthésie complémentaire"_qs},
                                         {"QZJA002", std::nullopt}})
    EXPECT_EQ(explorer->labelOf(c.code), c.label) << c.code;
}

TEST_F(ExplorerFixture, ANewDateOrProfileReloadsWhatIsShown) {
  explorer->openChapter(14);
  answerChapter(listing({chapter(14, "14", "Appareil digestif")}, {}, {act("HMFC004", "Cholécystectomie")}));
  explorer->select("HMFC004");
  core().take<Fn::reference_act_details>()->answer(std::optional<api::ReferenceActDetails>(details("HMFC004")));
  deliver();

  // Another change of the simulation reloads nothing.
  dateOwner.notifyListeners();
  // The date's owner notified without a new date, so the controller must compare the date and not
  // trust the notification.
  EXPECT_FALSE(core().waiting(Fn::reference_chapter));
  EXPECT_FALSE(core().waiting(Fn::reference_act_details));

  const api::CalendarDate later{2026, 1, 2};
  setDate(later);
  EXPECT_EQ(explorer->date(), later);
  // Both the open chapter and the selected act are asked for again, at the new date, and neither
  // waits for the other.
  auto chapterCall = core().take<Fn::reference_chapter>();
  EXPECT_EQ(chapterCall->args().chapter, std::optional<std::uint32_t>(14));
  EXPECT_EQ(chapterCall->args().date, later);
  auto detailsCall = core().take<Fn::reference_act_details>();
  EXPECT_EQ(detailsCall->args().date, later);
  chapterCall->answer(listing({chapter(14, "14", "Appareil digestif")}, {}, {}));
  detailsCall->answer(std::optional<api::ReferenceActDetails>(details("HMFC004")));
  deliver();

  // While searching, the profile's notification searches again after the pause.
  explorer->search(u"genou"_qs);
  waitSearch();
  core().take<Fn::search_reference_acts>()->answer(std::vector<api::ReferenceAct>{});
  deliver();
  // The profile store's first load, answered now, notifies.
  core().take<Fn::billing_profile>()->answer(api::BillingProfileState{});
  core().take<Fn::billing_redevance>()->answer(api::RedevanceState{});
  deliver();
  // The record is asked for again at once, while the search goes through its usual delay, hence
  // the wait that follows.
  EXPECT_TRUE(core().waiting(Fn::reference_act_details));
  waitSearch();
  // The same text is searched again without any typing.
  EXPECT_EQ(core().take<Fn::search_reference_acts>()->args().query, "genou");
}

// Gives each test a controller whose only favourite is chapter 14, and an open channel through
// which the core announces remote changes.
struct FavoritesFixture : ccam_testing::CcamServices {
  std::optional<FavoriteChaptersController> favorites;
  std::vector<std::optional<api::CallError>> outcomes;

  void SetUp() override {
    s.monitor.start();
    // The watch call is kept after its answer, because later changes are pushed through it.
    remote = core().take<Fn::watch_remote_changes>();
    remote->answer();
    deliver();
    // Creating the controller sends its first load, which the next line answers. A test therefore
    // starts with no load waiting.
    favorites.emplace(favoritesRepository, tariffDate());
    answerFavorites({chapter(14, "14", "Appareil digestif")});
  }
  void TearDown() override { favorites->dispose(); }
  void answerFavorites(const std::vector<api::ReferenceChapter>& chapters) {
    auto call = core().take<Fn::favorite_chapters>();
    ASSERT_TRUE(call);
    call->answer(chapters);
    deliver();
  }
  std::vector<std::uint32_t> ids() const {
    std::vector<std::uint32_t> out;
    for (const auto& c : favorites->chapters()) out.push_back(c.id);
    return out;
  }
  // Each outcome is kept in order: an empty optional is a success, otherwise it holds the
  // refusal's error.
  FavoriteChaptersController::Done record() {
    return [this](std::optional<api::CallError> error) { outcomes.push_back(std::move(error)); };
  }
  std::optional<client::testing::FakeCore::Pending<Fn::watch_remote_changes>> remote;
};

TEST_F(FavoritesFixture, AChangeShowsAtOnceAndTheCoresOrderFollows) {
  favorites->setFavorite(chapter(1, "01", "Système nerveux"), true, record());
  // The new favourite goes to the end of the list, before the core has answered. The core's own
  // order, 1 then 14, replaces it after the reload.
  EXPECT_EQ(ids(), (std::vector<std::uint32_t>{14, 1}));
  auto set = core().take<Fn::set_chapter_favorite>();
  EXPECT_EQ(set->args().chapter, 1u);
  EXPECT_TRUE(set->args().favorite);
  set->answer();
  deliver();
  // The change is accepted but the callback waits for the list that follows, so the caller hears
  // of it only when the final order is in place.
  EXPECT_TRUE(outcomes.empty()) << "done after the reload";
  answerFavorites({chapter(1, "01", "Système nerveux"), chapter(14, "14", "Appareil digestif")});
  EXPECT_EQ(ids(), (std::vector<std::uint32_t>{1, 14}));
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes.front());

  // What the list already says changes nothing.
  favorites->setFavorite(chapter(1, "01", "Système nerveux"), true);
  // Chapter 1 is already a favourite, so asking for it again sends no call.
  EXPECT_FALSE(core().waiting(Fn::set_chapter_favorite));
}

TEST_F(FavoritesFixture, ARefusedChangeComesBackWithTheError) {
  // A load on its way when the change is made is stale.
  remote->push(std::string("procedure_log.favorites"));
  deliver();
  // This load started before the change and still contains chapter 14. Applied late, it would
  // bring back the favourite that was just removed.
  auto stale = core().take<Fn::favorite_chapters>();
  favorites->setFavorite(chapter(14, "14", "Appareil digestif"), false, record());
  EXPECT_TRUE(ids().empty());
  stale->answer(std::vector<api::ReferenceChapter>{chapter(14, "14", "Appareil digestif")});
  deliver();
  EXPECT_TRUE(ids().empty());
  core().take<Fn::set_chapter_favorite>()->fail(api::CoreErrorCode::storage);
  deliver();
  // The refusal restores the list and reports the error straight away, without waiting for the
  // load that is answered below.
  EXPECT_EQ(ids(), std::vector<std::uint32_t>{14});
  ASSERT_EQ(outcomes.size(), 1u);
  ASSERT_TRUE(outcomes.front());
  EXPECT_EQ(outcomes.front()->core.code, api::CoreErrorCode::storage);
  // A refused change is followed by a reload too, so the list ends up as the core has it.
  answerFavorites({chapter(14, "14", "Appareil digestif")});
  EXPECT_EQ(ids(), std::vector<std::uint32_t>{14});
}

TEST_F(FavoritesFixture, ADateChangeOrARemoteChangeReloads) {
  dateOwner.notifyListeners();
  EXPECT_FALSE(core().waiting(Fn::favorite_chapters)) << "only a new date reloads";
  setDate(api::CalendarDate{2026, 1, 2});
  // Taking the call here leaves none waiting, so the next checks can only see a load caused by the
  // remote change.
  EXPECT_EQ(core().take<Fn::favorite_chapters>()->args().date, (api::CalendarDate{2026, 1, 2}));
  // The topic of another list is ignored. The "*" pushed afterwards concerns every list, so it
  // reloads the favourites as their own topic does.
  remote->push(std::string("procedure_log.entries"));
  deliver();
  EXPECT_FALSE(core().waiting(Fn::favorite_chapters));
  remote->push(std::string("*"));
  deliver();
  EXPECT_TRUE(core().waiting(Fn::favorite_chapters));
}

}  // namespace
}  // namespace client::procedure_log
