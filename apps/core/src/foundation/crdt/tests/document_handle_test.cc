/*
 * Exercises document handles on top of a sealed store: edits, failed writes, racing threads,
 * clearing, rebuilding, announcements and opening. The tests act through a handle and then compare
 * its results with the live content, the stored chunks or the announcements taken from a receiver.
 * Receivers are subscribed before the action they observe, and taking announcements empties them,
 * so later checks see only what came since. Tests of lasting state close the set in an inner scope
 * and read it again after reopen.
 */
#include "foundation/crdt/document_handle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <variant>

#include "foundation/crdt/tests/document_fixture.h"

namespace foundation::crdt::testing {
namespace {

using ::crdt::kRoot;
using ::testing::ElementsAre;
using ::testing::Optional;

// Not in alphabetical order, which lets the listing test tell sorting by name from keeping the
// order of opening.
const std::vector<std::string> kSessionDocuments = {"system",
                                                    "procedure_log.entries",
                                                    "procedure_log.templates",
                                                    "procedure_log.catalogs",
                                                    "procedure_log.profile",
                                                    "procedure_log.favorites"};

// Everything the receiver holds now.
std::vector<runtime::broadcast::Received<DocumentChange>> drain(ChangeReceiver& receiver) {
  // Lag notices are kept here beside the changes; the loop ends when try_recv has nothing more to
  // give.
  std::vector<runtime::broadcast::Received<DocumentChange>> out;
  while (auto next = receiver.try_recv()) out.push_back(std::move(*next));
  return out;
}

// Empties the receiver but returns only the changes, so a lag notice disappears here without a
// trace; a test about lag must use drain or try_recv.
std::vector<DocumentChange> changes(ChangeReceiver& receiver) {
  std::vector<DocumentChange> out;
  for (auto& item : drain(receiver)) {
    if (auto* change = std::get_if<DocumentChange>(&item)) out.push_back(*change);
  }
  return out;
}

class DocumentHandleTest : public DocumentTest {
 protected:
  Documents open_set(const std::vector<std::string>& names = {"system"}) {
    auto opened = Documents::open(names, store_, actor_of(1));
    EXPECT_THAT(opened, IsOk());
    // A fatal assertion cannot be used in a function that returns a value, so a failed open ends
    // the program before the missing value is touched.
    if (!opened) std::abort();
    return std::move(opened).value();
  }
};

// An edit that writes `value` under `key`, or fails after writing when `fail` is set.
auto write(std::string key, std::int64_t value, bool fail = false) {
  // The closure owns its key, so it can outlive this call and run on another thread.
  return [key = std::move(key), value, fail](::crdt::Document& doc) -> DocumentResult<int> {
    RESULT_TRY_VOID(set_i64(doc, kRoot, key, value));
    // Fails only after the write, so that there is something to roll back.
    if (fail) return result::unexpected(DocumentError::invalid());
    // An arbitrary result; getting 7 back from change shows that the edit's own value is passed
    // through.
    return 7;
  };
}

TEST_F(DocumentHandleTest, ChangePersistsAndAnnouncesOnlyWhatMovesTheHeads) {
  Documents set = open_set();
  ChangeReceiver receiver = set.subscribe();
  DocumentHandle handle = set.expect("system");

  EXPECT_THAT(handle.change(write("k", 1)), IsOkAnd(7));
  EXPECT_EQ(chunk_count("system"), 1u);
  EXPECT_THAT(changes(receiver), ElementsAre(DocumentChange{"system", ChangeOrigin::Local}));

  // Rewriting the same value, or writing nothing, costs nothing.
  EXPECT_THAT(handle.change(write("k", 1)), IsOkAnd(7));
  EXPECT_THAT(handle.change([](::crdt::Document&) -> DocumentResult<int> { return 1; }), IsOkAnd(1));
  EXPECT_EQ(chunk_count("system"), 1u);
  EXPECT_TRUE(changes(receiver).empty());

  // A failing edit is rolled back, written nowhere and not announced.
  const auto heads = handle.heads();
  EXPECT_THAT(handle.change(write("k", 2, true)), IsError(DocumentError::invalid()));
  EXPECT_EQ(handle.heads(), heads);
  EXPECT_THAT(handle.read([](const ::crdt::Document& doc) { return get_i64(doc, kRoot, "k").value(); }),
              Optional(1));
  EXPECT_EQ(chunk_count("system"), 1u);
  EXPECT_TRUE(changes(receiver).empty());
}

TEST_F(DocumentHandleTest, FailedPersistIsReportedKeptAndWrittenLater) {
  {
    // The inner scope destroys the set and its handle before reopen, so the checks at the end can
    // only see what was stored.
    Documents set = open_set();
    ChangeReceiver receiver = set.subscribe();
    DocumentHandle handle = set.expect("system");
    ASSERT_THAT(handle.change(write("a", 1)), IsOk());
    fail_statements();
    auto failed = handle.change(write("b", 2));
    // Healed before the first assertion, which could leave the test early.
    heal();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), DocumentError::Kind::storage);
    // The edit stays in the live document although storing it failed.
    EXPECT_THAT(handle.read([](const ::crdt::Document& doc) { return get_i64(doc, kRoot, "b").value(); }),
                Optional(2));
    // The receiver was not emptied after "a", so this single announcement belongs to that edit and
    // the failed "b" has made none.
    EXPECT_THAT(changes(receiver), ElementsAre(DocumentChange{"system", ChangeOrigin::Local}));
    // "b" is not edited again; that it is found after reopening shows it was stored later than its
    // own failed attempt.
    ASSERT_THAT(handle.change(write("c", 3)), IsOk());
  }
  reopen();
  Documents again = open_set();
  again.expect("system").read([](const ::crdt::Document& doc) {
    EXPECT_THAT(get_i64(doc, kRoot, "a").value(), Optional(1));
    EXPECT_THAT(get_i64(doc, kRoot, "b").value(), Optional(2));
    EXPECT_THAT(get_i64(doc, kRoot, "c").value(), Optional(3));
    return 0;
  });
}

TEST_F(DocumentHandleTest, TwoThreadsWriteTwoChunks) {
  Documents set = open_set();
  ChangeReceiver receiver = set.subscribe();
  DocumentHandle handle = set.expect("system");
  // Each thread works on its own copy of the handle to the same document. The lambda is mutable
  // because a captured copy would otherwise be const.
  std::thread first([handle]() mutable { EXPECT_THAT(handle.change(write("one", 1)), IsOk()); });
  std::thread second([handle]() mutable { EXPECT_THAT(handle.change(write("two", 2)), IsOk()); });
  first.join();
  second.join();
  EXPECT_EQ(chunk_count("system"), 2u);
  // The two announcements are equal, so the check holds whichever thread came first.
  EXPECT_THAT(changes(receiver), ElementsAre(DocumentChange{"system", ChangeOrigin::Local},
                                             DocumentChange{"system", ChangeOrigin::Local}));
  EXPECT_EQ(handle.read([](const ::crdt::Document& doc) { return doc.change_count(); }), 2u);
}

TEST_F(DocumentHandleTest, ClearAndRebuildAnnounceReset) {
  Documents set = open_set();
  ChangeReceiver receiver = set.subscribe();
  DocumentHandle handle = set.expect("system");
  ASSERT_THAT(handle.change(write("k", 1)), IsOk());
  // Removes the edit's own announcement, so that the next check sees only the resets.
  drain(receiver);

  ASSERT_THAT(handle.clear(), IsOk());
  ASSERT_THAT(handle.clear(), IsOk());  // already empty: still announced
  EXPECT_THAT(changes(receiver), ElementsAre(DocumentChange{"system", ChangeOrigin::Reset},
                                             DocumentChange{"system", ChangeOrigin::Reset}));
  // Each clearing raises the counter by two: 0, 2, 4.
  EXPECT_EQ(handle.generation().counter, 4u);
  EXPECT_TRUE(handle.generation().cleared);
  ASSERT_THAT(handle.rebuild(), IsOk());
  EXPECT_THAT(changes(receiver), ElementsAre(DocumentChange{"system", ChangeOrigin::Reset}));
  EXPECT_FALSE(handle.generation().cleared);
}

// Edits racing a rebuild are kept whichever side of it they land on; edits racing a clearing
// vanish or survive as a whole, and a restart shows exactly what the live document held.
TEST_F(DocumentHandleTest, EditsRacingClearAndRebuild) {
  std::vector<std::string> live_keys;
  std::vector<::crdt::ChangeHash> live_heads;
  {
    Documents set = open_set();
    DocumentHandle handle = set.expect("system");
    auto edits = [handle](const std::string& prefix) mutable {
      for (int i = 0; i < 50; ++i) EXPECT_THAT(handle.change(write(prefix + std::to_string(i), i)), IsOk());
    };
    // The thread gets a copy of the lambda and with it a handle of its own, leaving edits free for
    // the second round.
    std::thread editor(edits, "r");
    for (int i = 0; i < 5; ++i) ASSERT_THAT(handle.rebuild(), IsOk());
    editor.join();
    // Five rebuilds raise the counter by one each, and the racing edits do not move it.
    EXPECT_EQ(handle.generation().counter, 5u);
    // All fifty keys are there, whether an edit came before, between or after the rebuilds.
    EXPECT_EQ(handle.read([](const ::crdt::Document& doc) { return doc.keys(kRoot).value(); }).size(), 50u);

    std::thread clearing_editor(edits, "c");
    ASSERT_THAT(handle.clear(), IsOk());
    clearing_editor.join();
    // Read after the editor has ended, so this is the final state that the reopened document must
    // match.
    live_keys = handle.read([](const ::crdt::Document& doc) { return doc.keys(kRoot).value(); });
    live_heads = handle.heads();
    // Only a tail of the racing edits can survive, never an edit from before the clearing.
    std::vector<std::string> tail;
    // The edits run in order, so the survivors must be the last ones: with 12 keys left, c38 to
    // c49. A surviving "r" key would raise the count and break the comparison. With none left the
    // loop does not run.
    for (std::size_t i = 50 - live_keys.size(); i < 50; ++i) tail.push_back("c" + std::to_string(i));
    // Sorted as text, where c10 comes before c9, to match the order in which keys are listed.
    std::sort(tail.begin(), tail.end());
    EXPECT_EQ(live_keys, tail);
  }
  reopen();
  Documents again = open_set();
  DocumentHandle handle = again.expect("system");
  // Five from the rebuilds and two more from the clearing.
  EXPECT_EQ(handle.generation().counter, 7u);
  EXPECT_EQ(handle.heads(), live_heads);
  EXPECT_EQ(handle.read([](const ::crdt::Document& doc) { return doc.keys(kRoot).value(); }), live_keys);
}

TEST_F(DocumentHandleTest, BroadcastReportsLagPast256) {
  Documents set = open_set();
  DocumentHandle handle = set.expect("system");
  handle.notify(ChangeOrigin::Local);  // no receiver: dropped without error
  ChangeReceiver receiver = set.subscribe();
  // Exactly as many as a receiver can fall behind without loss; the reset below is one too many.
  for (int i = 0; i < 256; ++i) handle.notify(ChangeOrigin::Remote);
  // Subscribed after the 256 announcements, so it has missed nothing and sees the reset alone.
  ChangeReceiver late = set.subscribe();
  handle.notify(ChangeOrigin::Reset);
  auto first = receiver.try_recv();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(std::holds_alternative<runtime::broadcast::Lagged>(*first));
  EXPECT_EQ(std::get<runtime::broadcast::Lagged>(*first).missed, 1u);
  // The oldest announcement is lost; 255 remote ones and the reset remain after the lag notice.
  EXPECT_EQ(drain(receiver).size(), 256u);
  EXPECT_THAT(changes(late), ElementsAre(DocumentChange{"system", ChangeOrigin::Reset}));
}

TEST_F(DocumentHandleTest, TheSetOpensInOrderAndListsByName) {
  Documents set = open_set(kSessionDocuments);
  std::vector<std::string> names;
  for (const DocumentHandle& handle : set.all()) names.push_back(handle.name());
  EXPECT_THAT(names, ElementsAre("procedure_log.catalogs", "procedure_log.entries", "procedure_log.favorites",
                                 "procedure_log.profile", "procedure_log.templates", "system"));
  EXPECT_FALSE(set.get("procedure_log.missing").has_value());
  // A handle from `get` shares the document.
  ASSERT_THAT(set.expect("system").change(write("k", 1)), IsOk());
  // Both handles are fetched anew after the edit, so equal heads mean that they look at one
  // document.
  EXPECT_EQ(set.get("system")->heads(), set.expect("system").heads());
  EXPECT_TRUE(set.expect("system").is_settled());
}

TEST_F(DocumentHandleTest, ARejectedSnapshotOpensNone) {
  const std::vector<std::uint8_t> junk{9, 9, 9};
  // The bad snapshot sits under the fifth of six names, so opening has to fail as a whole even
  // with sound names before it.
  ASSERT_THAT(store_->replace_document_snapshot("procedure_log.profile", junk), IsOk());
  auto opened = Documents::open(kSessionDocuments, store_, actor_of(1));
  ASSERT_FALSE(opened.has_value());
  // The kind is crdt and not storage: the bytes could be read from the store but not accepted as a
  // document.
  EXPECT_EQ(opened.error().kind(), DocumentError::Kind::crdt);
}

TEST(DocumentsDeathTest, ExpectingAnUnknownNameIsAnInternalFault) {
  // With no names to open, no store is needed, so null will do.
  auto made = Documents::open({}, nullptr, actor_of(1));
  ASSERT_THAT(made, IsOk());
  // The statement runs in a child process, which must die with this text in its error output.
  EXPECT_DEATH((void)made->expect("nope"), "document nope is not registered");
}

}  // namespace
}  // namespace foundation::crdt::testing
