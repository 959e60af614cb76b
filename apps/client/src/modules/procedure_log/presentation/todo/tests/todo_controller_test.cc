// The to-do list's controller over the fake core, answered in the order each test
// chooses: the fixed entry pinned in place, moving on and wrapping round, ignoring and
// restoring, a change of category, an entry deleted elsewhere, the actions a failed save
// stops, and a stale load dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/procedure_log/presentation/todo/tests/todo_fixture.h"

namespace client::procedure_log {
namespace {

using api::AttentionFilter;
using api::AttentionKind;
using api::Fn;
using client::testing::deliver;
using client::testing::FakeCore;
using todo_testing::kActs;
using todo_testing::kFollowUp;
using todo_testing::kPayment;
using todo_testing::listing;
using todo_testing::row;

struct TodoFixture : todo_testing::TodoRig {
  // Optional so that SetUp can build the controller after the remote watch has been answered.
  std::optional<TodoController> todo;
  // One element for each action that has finished: empty for success, otherwise the error.
  std::vector<std::optional<api::CallError>> outcomes;

  void SetUp() override {
    monitor.start();
    remote = core.take<Fn::watch_remote_changes>();
    remote->answer();
    deliver();
    todo.emplace(attention, entries, catalogs, billing, profile);
  }
  void TearDown() override {
    if (todo) todo->dispose();
  }
  TodoController::Done record() {
    return [this](std::optional<api::CallError> error) { outcomes.push_back(std::move(error)); };
  }
  // Answers the question for a single entry; nullopt stands for an entry that no longer exists.
  void answerRow(const std::optional<api::AttentionRow>& value) {
    auto call = core.take<Fn::procedure_attention>();
    ASSERT_TRUE(call);
    call->answer(value);
    deliver();
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto* r : todo->rows()) out.push_back(r->procedure.id.str());
    return out;
  }
  // Gives an empty string when no editor is open.
  std::string openId() const { return todo->editor() ? todo->editor()->procedureId() : std::string(); }
  // Opens an entry of the loaded rows; with no editor open, no call goes out.
  void openNow(const std::string& id) {
    // The opening records an outcome of its own, so counts of outcomes include it.
    todo->open(id, record());
    deliver();
    ASSERT_EQ(openId(), id);
  }
  // Leaves a change pending in the editor, so that the next flush or action has something to save.
  void edit() { todo->editor()->update(ProcedureField::notes, std::string("vu")); }
  std::optional<FakeCore::Pending<Fn::watch_remote_changes>> remote;
};

TEST_F(TodoFixture, AFixedEntryStaysPinnedInPlaceUntilAnotherOpens) {
  EXPECT_TRUE(todo->loading());
  answerList(listing({row("a", {kActs}), row("b", {kFollowUp}), row("c", {kFollowUp})}));
  EXPECT_FALSE(todo->loading());
  // Loading highlights the first row but does not open it.
  EXPECT_EQ(todo->highlightedId(), "a");
  openNow("b");
  EXPECT_EQ(todo->sections(), std::vector<TodoSection>{TodoSection::followUp});
  EXPECT_FALSE(todo->isSettled());

  // The follow-up filled in: saved, the list reloads 300 ms later without "b", whose own
  // row now has no open item.
  edit();
  todo->editor()->flush();
  answerSave(true);
  // Called directly, so the test does not have to wait for the delay.
  todo->reload();
  answerList(listing({row("a", {kActs}), row("c", {kFollowUp})}));
  // "b" is open but absent from the new list, so the controller asks for its row separately.
  ASSERT_TRUE(core.waiting(Fn::procedure_attention));
  answerRow(row("b", {}));
  // "b" keeps its place between the other two, although the list now holds only "a" and "c".
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(todo->isSettled());
  EXPECT_TRUE(todo->hasNext());  // "Suivante"
  EXPECT_EQ(todo->sections(), std::vector<TodoSection>{TodoSection::followUp}) << "the section stays, up to date";
  EXPECT_TRUE(todo->itemsOf(TodoSection::followUp).empty());

  // Moves on from the pinned place of "b", so "c" opens and not "a". It also reloads the list,
  // which is answered below.
  todo->next(record());
  deliver();
  EXPECT_EQ(openId(), "c");
  answerList(listing({row("a", {kActs}), row("c", {kFollowUp})}));
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "c"})) << "the fixed entry dropped out";
}

TEST_F(TodoFixture, NextWrapsRoundAndTheOnlyRowFinishes) {
  answerList(listing({row("a", {kActs}), row("b", {kFollowUp})}));
  openNow("b");
  todo->next(record());
  deliver();
  EXPECT_EQ(openId(), "a") << "from the last row to the first";
  answerList(listing({row("a", {kActs})}));

  // "a" is open and is the only row left, so there is nowhere to go; next() then closes the
  // editor.
  EXPECT_FALSE(todo->hasNext());  // "Terminer"
  todo->next(record());
  deliver();
  EXPECT_EQ(todo->editor(), nullptr);
  EXPECT_TRUE(todo->sections().empty());
  answerList(listing({row("a", {kActs})}));
  // One outcome from openNow and one from each of the two next() calls, all without an error.
  EXPECT_EQ(outcomes.size(), 3u);
  for (const auto& outcome : outcomes) EXPECT_FALSE(outcome);
}

TEST_F(TodoFixture, IgnoreSavesAtOnceAndRestoreBringsTheItemBack) {
  answerList(listing({row("a", {kActs, kFollowUp})}));
  openNow("a");
  // The acts item falls under billing and the other under followUp, so one entry shows two
  // sections.
  EXPECT_EQ(todo->sections(), (std::vector<TodoSection>{TodoSection::billing, TodoSection::followUp}));
  todo->ignore(kFollowUp, record());
  ASSERT_TRUE(core.waiting(Fn::save_procedure)) << "saved at once, not after the autosave's delay";
  answerSave(true);
  ASSERT_TRUE(core.waiting(Fn::list_attention));
  // The third argument of row holds the ignored items, so the follow-up is no longer among the
  // open ones.
  auto ignoredListing = listing({row("a", {kActs}, {kFollowUp})});
  ignoredListing.counts.ignored = 1;
  answerList(ignoredListing);
  // One outcome from opening and one from ignoring.
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(todo->itemsOf(TodoSection::followUp).size(), 0u);
  // The section stays although its only item is ignored, so the entry keeps its layout while it is
  // open.
  EXPECT_EQ(todo->sections(), (std::vector<TodoSection>{TodoSection::billing, TodoSection::followUp}));

  todo->restore(kFollowUp, record());
  auto save = core.take<Fn::save_procedure>();
  // Restoring takes the key out of the dismissed list and saves the entry, which leaves the list
  // empty.
  EXPECT_TRUE(save->args().input.dismissed_attention.empty());
  api::ProcedureRecord saved;
  saved.id = "a";
  // Echoes the input just sent, so the saved record agrees with what the editor holds.
  saved.input = save->args().input;
  save->answer(saved);
  deliver();
  answerList(listing({row("a", {kActs, kFollowUp})}));
  EXPECT_EQ(todo->itemsOf(TodoSection::followUp).size(), 1u);
}

TEST_F(TodoFixture, ACategoryChangeClosesTheEntryThenLoads) {
  answerList(listing({row("a", {kActs}), row("b", {kPayment})}));
  openNow("a");
  // Nothing was edited, so no save stands in the way and the entry closes at once.
  todo->setFilter(AttentionFilter::payment, record());
  deliver();
  EXPECT_EQ(todo->editor(), nullptr);
  EXPECT_TRUE(todo->loading());
  EXPECT_EQ(todo->filter(), AttentionFilter::payment);
  auto call = core.take<Fn::list_attention>();
  EXPECT_EQ(call->args().filter, AttentionFilter::payment);
  call->answer(listing({row("b", {kPayment})}));
  deliver();
  EXPECT_FALSE(todo->loading());
  EXPECT_EQ(ids(), std::vector<std::string>{"b"});
  // "a" is not in this category, so the highlight falls to the first row of the new list.
  EXPECT_EQ(todo->highlightedId(), "b");
}

TEST_F(TodoFixture, AnEntryDeletedElsewhereClosesAtTheNextLoad) {
  answerList(listing({row("a", {kActs}), row("b", {kPayment})}));
  openNow("a");
  // A change pushed from elsewhere starts a load without any call to reload().
  remote->push(std::string("procedure_log.entries"));
  deliver();
  answerList(listing({row("b", {kPayment})}));
  // The open entry is missing from the list, so its own row is asked for. The empty answer means
  // it is gone, and the editor closes.
  answerRow(std::nullopt);
  EXPECT_EQ(todo->editor(), nullptr);
  EXPECT_EQ(ids(), std::vector<std::string>{"b"});
  EXPECT_EQ(todo->highlightedId(), "b");
  EXPECT_FALSE(core.waiting(Fn::get_procedure)) << "no editor left to merge into";
}

TEST_F(TodoFixture, AFailedSaveStopsOpenNextCloseAndTheCategoryChange) {
  answerList(listing({row("a", {kActs}), row("b", {kPayment})}));
  openNow("a");
  // Drops the outcome of opening, so that each round can expect exactly one.
  outcomes.clear();
  // Each of these must save the pending edit before it leaves the entry, so a refused save has to
  // stop all four.
  const std::vector<std::pair<std::string, std::function<void()>>> actions{
      {"open", [this] { todo->open("b", record()); }},
      {"next", [this] { todo->next(record()); }},
      {"close", [this] { todo->close(record()); }},
      {"category", [this] { todo->setFilter(AttentionFilter::billing, record()); }},
  };
  for (const auto& [name, action] : actions) {
    SCOPED_TRACE(name);
    // Every round starts with a fresh edit and relies on the one before having left "a" open.
    edit();
    action();
    answerSave(false);
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes.front());
    EXPECT_EQ(outcomes.front()->core.code, api::CoreErrorCode::invalidDate);
    EXPECT_EQ(openId(), "a") << "the editor stays with its edits";
    EXPECT_TRUE(todo->editor()->hasPendingChanges());
    // The filter must not move ahead of the save, or the list and the open entry would disagree.
    EXPECT_EQ(todo->filter(), AttentionFilter::all);
    EXPECT_FALSE(todo->loading());
    EXPECT_FALSE(core.waiting(Fn::list_attention));
    outcomes.clear();
  }

  // Ignoring whose save fails: the failure, no reload, the key still pending.
  todo->ignore(kActs, record());
  // The dismissed key is already in the editor's input when the save is refused, and it is not
  // taken back.
  answerSave(false);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes.front());
  EXPECT_FALSE(core.waiting(Fn::list_attention));
  EXPECT_EQ(todo->editor()->input().dismissed_attention, std::vector<std::string>{"acts"});
}

TEST_F(TodoFixture, AStaleLoadIsDroppedAndAFailureKeepsTheListing) {
  answerList(listing({row("a", {kActs})}));
  // Two loads in flight at once. The newer is answered first with "b", so the late "c" must not
  // replace it.
  todo->reload();
  todo->reload();
  auto older = core.take<Fn::list_attention>();
  auto newer = core.take<Fn::list_attention>();
  newer->answer(listing({row("b", {kActs})}));
  older->answer(listing({row("c", {kActs})}));
  deliver();
  EXPECT_EQ(ids(), std::vector<std::string>{"b"});

  todo->reload();
  core.take<Fn::list_attention>()->fail(api::CoreErrorCode::internal);
  deliver();
  // The error is kept beside the old rows rather than in their place, and the next good load
  // clears it.
  EXPECT_TRUE(todo->error());
  EXPECT_EQ(ids(), std::vector<std::string>{"b"});
  todo->reload();
  answerList(listing({}));
  EXPECT_FALSE(todo->error());
  // An empty list leaves nothing to highlight, so the highlight goes too.
  EXPECT_FALSE(todo->highlightedId());
}

TEST_F(TodoFixture, OnlyAChangedBillingProfileReloads) {
  answerList(listing({row("a", {kActs})}));
  // A load of the billing profile is two calls, and the store applies them together, so both have
  // to be answered.
  const auto answerProfile = [this](std::optional<api::BillingProfile> value) {
    core.take<Fn::billing_profile>()->answer(api::BillingProfileState{value, std::nullopt});
    core.take<Fn::billing_redevance>()->answer(api::RedevanceState{});
    deliver();
  };
  // Answers the load made on creation. Going from no profile to no profile is not a change, so the
  // list is left alone.
  answerProfile(std::nullopt);
  EXPECT_FALSE(core.waiting(Fn::list_attention)) << "still no profile";
  profile.refresh();
  answerProfile(api::BillingProfile{api::Specialty::surgeryObstetrics, api::ConventionSector::two,
                                    api::PracticeOption::optam});
  EXPECT_TRUE(core.waiting(Fn::list_attention));
  answerList(listing({row("a", {kActs})}));
  profile.refresh();
  // The profile was loaded again but has equal values, so a notification alone must not reload the
  // list.
  answerProfile(api::BillingProfile{api::Specialty::surgeryObstetrics, api::ConventionSector::two,
                                    api::PracticeOption::optam});
  EXPECT_FALSE(core.waiting(Fn::list_attention)) << "the same profile";
}

TEST_F(TodoFixture, TheHighlightMovesWithinTheRows) {
  answerList(listing({row("a", {kActs}), row("b", {kActs}), row("c", {kActs})}));
  // The highlight starts at "a" and stops at the ends, without wrapping as next() does: a third
  // step of 1 stays on "c", -5 stops at "a", and 2 reaches "c" again.
  const struct {
    int step;
    const char* lands;
  } moves[] = {{1, "b"}, {1, "c"}, {1, "c"}, {-5, "a"}, {2, "c"}};
  for (const auto& m : moves) {
    todo->moveHighlight(m.step);
    EXPECT_EQ(todo->highlightedId(), m.lands);
  }
  EXPECT_EQ(todo->editor(), nullptr) << "the highlight opens nothing";
}

}  // namespace
}  // namespace client::procedure_log
