/*
 * Tests a Document's life in the store. Edits made on the live document become chunks with
 * persist, the 64th chunk starts a snapshot that is written aside and replaces the chunks it
 * covers, and load puts snapshot and chunks together again. Other tests start over with restart,
 * clear or rebuild, which replace content and generation together, or place a received generation
 * in the store for load to switch to. Failures are injected between these steps, and reopen then
 * shows what was really stored rather than what memory still held. As the snapshot runs beside
 * persist, finish_snapshot has to come before its effects are checked.
 */
#include "foundation/crdt/document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <thread>

#include "foundation/crdt/rebuild.h"
#include "foundation/crdt/snapshot_writer.h"
#include "foundation/crdt/tests/document_fixture.h"
#include "foundation/storage/tests/failing_file_system.h"

namespace foundation::crdt::testing {
namespace {

using ::crdt::kRoot;
using ::testing::ElementsAre;
using ::testing::Optional;

// A name the store doesn't know is no error: it gives an empty document in the initial generation.
// Persisting it leaves no trace, since there is nothing to save.
TEST_F(DocumentTest, UnknownNameLoadsEmptyAndSettled) {
  Document doc = load("system");
  EXPECT_EQ(doc.live().change_count(), 0u);
  EXPECT_EQ(doc.live().actor(), actor_of(1));
  EXPECT_EQ(doc.generation().id(), GenerationId{});
  EXPECT_FALSE(doc.incoming().has_value());
  ASSERT_THAT(doc.persist(), IsOk());
  EXPECT_EQ(chunk_count("system"), 0u);
  EXPECT_FALSE(has_snapshot("system"));
}

// Each persist with something new adds one chunk, so 63 edits leave 63 chunks. The 64th triggers
// the fold, which empties the list, and the 65th edit starts a new one with a single chunk.
TEST_F(DocumentTest, SixtyFourthChunkFoldsIntoASnapshot) {
  {
    Document doc = load("system");
    for (int i = 1; i <= 63; ++i) {
      edit(doc.live(), "k" + std::to_string(i), i);
      ASSERT_THAT(doc.persist(), IsOk());
    }
    EXPECT_EQ(chunk_count("system"), 63u);
    EXPECT_FALSE(has_snapshot("system"));
    // Nothing new: nothing written.
    ASSERT_THAT(doc.persist(), IsOk());
    EXPECT_EQ(chunk_count("system"), 63u);

    edit(doc.live(), "k64", 64);
    ASSERT_THAT(doc.persist(), IsOk());
    // Persist returns once the chunk is stored; without this wait the counts below would race with
    // the snapshot.
    ASSERT_THAT(doc.finish_snapshot(), IsOk());
    EXPECT_EQ(chunk_count("system"), 0u);
    EXPECT_TRUE(has_snapshot("system"));

    edit(doc.live(), "k65", 65);
    ASSERT_THAT(doc.persist(), IsOk());
    ASSERT_THAT(doc.finish_snapshot(), IsOk());
    EXPECT_EQ(chunk_count("system"), 1u);
  }

  reopen();
  Document again = load("system");
  // 64 changes come from the snapshot and one from the chunk after it. A wrong fold would show
  // here as a missing change.
  EXPECT_EQ(again.live().change_count(), 65u);
  EXPECT_THAT(number(again.live(), "k1"), Optional(1));
  EXPECT_THAT(number(again.live(), "k65"), Optional(65));
  // Loading counts everything as saved.
  ASSERT_THAT(again.persist(), IsOk());
  // Had the load not marked its content as saved, this persist would have written the loaded
  // changes out a second time.
  EXPECT_EQ(chunk_count("system"), 1u);
}

TEST_F(DocumentTest, FailedPersistIsWrittenByTheNextOne) {
  {
    Document doc = load("system");
    edit(doc.live(), "first", 1);
    ASSERT_THAT(doc.persist(), IsOk());

    edit(doc.live(), "lost", 2);
    // From here the store refuses to write until heal, while the edit itself is already in the
    // live document.
    fail_statements();
    auto failed = doc.persist();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), DocumentError::Kind::storage);
    heal();
    EXPECT_EQ(chunk_count("system"), 1u);
    EXPECT_THAT(number(doc.live(), "lost"), Optional(2));

    edit(doc.live(), "third", 3);
    ASSERT_THAT(doc.persist(), IsOk());
    // Two chunks for three edits: the second one carries "lost" together with "third", because a
    // failed persist doesn't count its changes as saved.
    EXPECT_EQ(chunk_count("system"), 2u);
  }

  reopen();
  Document again = load("system");
  EXPECT_THAT(number(again.live(), "first"), Optional(1));
  EXPECT_THAT(number(again.live(), "lost"), Optional(2));
  EXPECT_THAT(number(again.live(), "third"), Optional(3));
}

// The snapshot is written after the chunk that triggers it, off the edit's path: when only
// the snapshot fails, the edit has succeeded, the chunks stay, and the next persist folds them.
TEST_F(DocumentTest, AFailedSnapshotKeepsTheChunksAndTheNextPersistFoldsThem) {
  {
    Document doc = load("system");
    fill_chunks(doc, 63);
    edit(doc.live(), "k64", 64);
    // Aims at the snapshot's commit alone, so the chunk of the 64th edit is still stored and
    // persist succeeds.
    fail_snapshot_commits();
    ASSERT_THAT(doc.persist(), IsOk());
    // The snapshot's error comes out here and not from persist, whose edit was stored.
    auto failed = doc.finish_snapshot();
    heal();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), DocumentError::Kind::storage);
    // The chunks may go only together with a stored snapshot. Until then they are the sole copy of
    // the edits, so all 64 must remain.
    EXPECT_EQ(chunk_count("system"), 64u);
    EXPECT_FALSE(has_snapshot("system"));

    edit(doc.live(), "k65", 65);
    ASSERT_THAT(doc.persist(), IsOk());
    ASSERT_THAT(doc.finish_snapshot(), IsOk());
    // The count was already past the threshold, so the 65th chunk triggers a new attempt, which
    // folds all 65.
    EXPECT_EQ(chunk_count("system"), 0u);
    EXPECT_TRUE(has_snapshot("system"));
  }

  reopen();
  Document again = load("system");
  EXPECT_EQ(again.live().change_count(), 65u);
  EXPECT_THAT(number(again.live(), "k64"), Optional(64));
  EXPECT_THAT(number(again.live(), "k65"), Optional(65));
}

// Edits go on while a snapshot is written: their chunks are stored meanwhile and stay after
// it, whether it lands or fails; no second snapshot starts while one runs; a load sees every
// change once.
TEST_F(DocumentTest, ChunksStoredWhileASnapshotIsWrittenStayAfterIt) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    reopen();
    store_->storage()->set_fault_hook(nullptr);
    {
      // Each pass uses its own name, "doc0" or "doc1", because the store's content lasts from one
      // pass to the next.
      Document doc = load("doc" + std::to_string(fails));
      const std::string name = doc.name();
      fill_chunks(doc, 63);
      // Must exist before the 64th edit is persisted, so that the snapshot it triggers is caught
      // on its way.
      HeldSnapshots held;
      edit(doc.live(), "k64", 64);
      ASSERT_THAT(doc.persist(), IsOk());
      // Only once the snapshot is known to be under way do the next edits surely fall into its
      // writing time.
      held.wait_reached();
      for (int i = 65; i <= 67; ++i) {
        edit(doc.live(), "k" + std::to_string(i), i);
        ASSERT_THAT(doc.persist(), IsOk());
      }
      EXPECT_EQ(chunk_count(name), 67u);
      // Armed after the last persist, so that the fault meets the held snapshot and not the chunks
      // of edits 65 to 67.
      if (fails) fail_snapshot_commits();
      held.let_go();
      const auto written = doc.finish_snapshot();
      heal();
      EXPECT_EQ(written.has_value(), !fails);
      // A landed snapshot removes just the 64 chunks it covers and leaves the 3 later ones. A
      // failed one removes nothing, so 64 + 3 = 67 stay.
      EXPECT_EQ(chunk_count(name), fails ? 67u : 3u);
      EXPECT_EQ(has_snapshot(name), !fails);
    }
    reopen();
    Document again = load("doc" + std::to_string(fails));
    // Both outcomes must load alike: 67 changes, whether as a snapshot with 3 chunks or as 67
    // chunks.
    EXPECT_EQ(again.live().change_count(), 67u);
    for (int i : {1, 64, 67}) EXPECT_THAT(number(again.live(), "k" + std::to_string(i)), Optional(i));
  }
}

// A power cut at any point after an edit's persist returned keeps that edit: before the
// snapshot is written, after it is written but not yet flushed, and after the next edit's
// flush carried it.
TEST_F(DocumentTest, APowerCutAroundASnapshotKeepsEveryPersistedEdit) {
  storage::testing::FailingFileSystem& disk = storage::testing::FailingFileSystem::install();
  enum class Cut { before_snapshot, after_snapshot, after_next_edit };
  for (const Cut cut : {Cut::before_snapshot, Cut::after_snapshot, Cut::after_next_edit}) {
    SCOPED_TRACE(static_cast<int>(cut));
    const std::string name = "cut" + std::to_string(static_cast<int>(cut));
    options_ = storage::StorageOptions{};
    reopen();
    disk.arm(std::numeric_limits<int>::max());
    // The number of edits whose persist returned before the cut, and so the number that must come
    // back: 64, or 65 when another edit follows the snapshot.
    int edits = 64;
    {
      Document doc = load(name);
      fill_chunks(doc, 63);
      // A snapshot that fails to commit leaves the store as it is before any snapshot has been
      // written.
      if (cut == Cut::before_snapshot) fail_snapshot_commits();
      edit(doc.live(), "k64", 64);
      ASSERT_THAT(doc.persist(), IsOk());
      EXPECT_EQ(doc.finish_snapshot().has_value(), cut != Cut::before_snapshot);
      heal();
      if (cut == Cut::after_next_edit) {
        edit(doc.live(), "k65", 65);
        ASSERT_THAT(doc.persist(), IsOk());
        edits = 65;
      }
    }
    // The disk has to fail before the stores are closed. Otherwise closing them could still flush
    // data that a real power cut would have lost.
    disk.fail_now();
    store_.reset();
    storage_.reset();
    disk.power_cut();
    reopen();
    // The after_snapshot case is left out of these checks on purpose: the snapshot may not have
    // been flushed yet, so it may be there or the chunks may be. What counts is the content,
    // checked below for each case.
    if (cut == Cut::after_next_edit) {
      EXPECT_TRUE(has_snapshot(name));
      EXPECT_EQ(chunk_count(name), 1u);
    } else if (cut == Cut::before_snapshot) {
      EXPECT_EQ(chunk_count(name), 64u);
    }
    Document again = load(name);
    EXPECT_EQ(again.live().change_count(), static_cast<std::size_t>(edits));
    // Looks at each value as well as the count, so that no persisted edit can be replaced
    // unnoticed.
    for (int i = 1; i <= edits; ++i) EXPECT_THAT(number(again.live(), "k" + std::to_string(i)), Optional(i));
  }
}

// Starting over waits for a snapshot still being written, so that the old content never lands
// over the new generation's; dropping the document waits for it too, leaving it whole.
TEST_F(DocumentTest, StartingOverOrClosingWaitsForARunningSnapshot) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close);
    const std::string name = close ? "closed" : "cleared";
    // Held in an optional so that the other thread can destroy the document while the snapshot is
    // still being written.
    std::optional<Document> doc = load(name);
    fill_chunks(*doc, 63);
    HeldSnapshots held;
    edit(doc->live(), "k64", 64);
    ASSERT_THAT(doc->persist(), IsOk());
    held.wait_reached();
    // Both calls wait for the held snapshot, so on this thread they would block before let_go was
    // reached.
    std::thread other([&] {
      if (close) {
        doc.reset();
      } else {
        EXPECT_THAT(doc->clear(), IsOk());
      }
    });
    held.let_go();
    other.join();
    // Whatever ran on the other thread has returned: the snapshot is stored by now.
    if (close) {
      EXPECT_TRUE(has_snapshot(name));
      EXPECT_EQ(chunk_count(name), 0u);
    }
    doc.reset();
    reopen();
    Document again = load(name);
    // After closing, all 64 edits are back in generation 0. After clearing, the document is empty
    // at counter 2; old content here would mean that the snapshot landed after the clearing.
    EXPECT_EQ(again.live().change_count(), close ? 64u : 0u);
    EXPECT_EQ(again.generation().counter, close ? 0u : 2u);
  }
}

// Unreadable stored content must fail the load. An empty document in its place would look like a
// valid one and could be saved over the data.
TEST_F(DocumentTest, RejectedSnapshotFailsTheLoad) {
  const std::vector<std::uint8_t> junk{1, 2, 3};
  ASSERT_THAT(store_->replace_document_snapshot("system", junk), IsOk());
  auto loaded = Document::load("system", store_, actor_of(1));
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().kind(), DocumentError::Kind::crdt);
  // The underlying CRDT error stays reachable through source, so the cause isn't lost in the
  // wrapping.
  EXPECT_NE(loaded.error().source(), nullptr);
}

// Unlike broken content, a broken generation record doesn't stop the load: it reads as if no
// setting were there.
TEST_F(DocumentTest, UndecodableGenerationSettingIsTheInitialOne) {
  std::vector<std::uint8_t> bad(12, 0);
  // The last byte is the cleared mark, which must be 0 or 1. The other bytes are those of a valid
  // initial generation, so this one alone makes it undecodable.
  bad.back() = 2;
  ASSERT_THAT(store_->put_setting(generation_setting("system"), bad), IsOk());
  EXPECT_THAT(setting(*store_, generation_setting("system")), IsOkAnd(std::nullopt));
  EXPECT_EQ(load("system").generation().id(), GenerationId{});
}

// A clearing adds 2 to the counter and a rebuild adds 1, so from counter 4 they give 6 and 5. When
// two devices do one each from the same generation, the clearing therefore wins whatever the
// random parts are.
TEST_F(DocumentTest, ClearAndRebuildRaiseTheCounter) {
  struct Case {
    bool clear;
    std::uint32_t expected;
  };
  for (const Case c : {Case{true, 6}, Case{false, 5}}) {
    GenerationId id;
    std::vector<::crdt::ChangeHash> heads;
    {
      Document doc = load(c.clear ? "cleared" : "rebuilt");
      edit(doc.live(), "k", 1);
      Generation four;
      four.counter = 4;
      // Restart puts the document at counter 4 without recording a step, so the one step found
      // below comes from the clear or rebuild.
      ASSERT_THAT(doc.restart(doc.live().fork(), four), IsOk());
      ASSERT_THAT(c.clear ? doc.clear() : doc.rebuild(), IsOk());
      EXPECT_EQ(doc.generation().counter, c.expected);
      EXPECT_EQ(doc.generation().cleared, c.clear);
      EXPECT_EQ(doc.live().actor(), actor_of(1));
      ASSERT_EQ(doc.generation().steps.size(), 1u);
      // A step keeps what was left behind: the counter 4 and, for each actor, how many of its
      // changes were included, here one by this device.
      EXPECT_EQ(doc.generation().steps[0].counter, 4u);
      EXPECT_THAT(doc.generation().steps[0].clock, ElementsAre(ClockEntry{actor_of(1), 1}));
      EXPECT_EQ(doc.live().change_count(), c.clear ? 0u : 1u);
      // The generation lists the heads of its starting content, which is how a receiver knows when
      // it has all of it. For a clearing both lists are empty.
      EXPECT_EQ(doc.generation().heads, doc.live().heads());
      id = doc.generation().id();
      heads = doc.live().heads();
    }

    reopen();
    Document again = load(c.clear ? "cleared" : "rebuilt");
    EXPECT_EQ(again.generation().id(), id);
    EXPECT_EQ(again.live().heads(), heads);
    // The new generation is stored whole as a snapshot, so no chunk of the old one may remain to
    // be loaded on top.
    EXPECT_EQ(chunk_count(c.clear ? "cleared" : "rebuilt"), 0u);
  }
}

// Nine clearings from counter 0 lead to 18. The steps list the generations left, newest first: 16,
// 14 and so on down to 2. The ninth and oldest, the initial generation with counter 0, has been
// dropped.
TEST_F(DocumentTest, StepsKeepTheEightNewest) {
  Document doc = load("system");
  for (int i = 0; i < 9; ++i) {
    ASSERT_THAT(doc.clear(), IsOk());
    if (i == 4) {
      EXPECT_EQ(doc.generation().steps.size(), 5u);
    }
  }
  ASSERT_EQ(doc.generation().steps.size(), 8u);
  EXPECT_EQ(doc.generation().counter, 18u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(doc.generation().steps[i].counter, 16u - 2 * i);
}

// A wrapped counter would rank the new generation below all others and peers would refuse it. Both
// operations therefore fail before touching anything: counter and content stay as they were.
TEST_F(DocumentTest, CounterAtItsLimitFailsInsteadOfWrapping) {
  Document doc = load("system");
  edit(doc.live(), "k", 1);
  Generation last;
  last.counter = std::numeric_limits<std::uint32_t>::max();
  ASSERT_THAT(doc.restart(doc.live().fork(), last), IsOk());
  for (bool clear : {true, false}) {
    auto failed = clear ? doc.clear() : doc.rebuild();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), DocumentError::invalid());
    EXPECT_EQ(failed.error().message(), "the document content is invalid");
    EXPECT_EQ(doc.generation().counter, std::numeric_limits<std::uint32_t>::max());
    EXPECT_THAT(number(doc.live(), "k"), Optional(1));
  }
}

TEST_F(DocumentTest, RebuildKeepsContentAndShedsHistory) {
  Document doc = load("system");
  ::crdt::Document& live = doc.live();
  edit(live, "mine", 1);
  edit(live, "mine", 2);
  // Switching the actor lets one document hold changes of two devices without a sync.
  ASSERT_THAT(live.set_actor(actor_of(2)), IsOk());
  edit(live, "theirs", 3);
  ASSERT_THAT(set_text(live, kRoot, "notes", "texte"), IsOk());
  // The text is set without the edit helper, so it needs its own commit to become a change before
  // the actor is switched back.
  ASSERT_TRUE(live.commit().has_value());
  // The rebuild tells own entries from foreign ones by this actor. Left at the other one, "theirs"
  // and "notes" would count as this device's.
  ASSERT_THAT(live.set_actor(actor_of(1)), IsOk());

  ASSERT_THAT(doc.rebuild(), IsOk());
  const ::crdt::Document& rebuilt = doc.live();
  EXPECT_THAT(rebuilt.keys(kRoot), IsOkAnd(ElementsAre("mine", "notes", "theirs")));
  EXPECT_THAT(number(rebuilt, "mine"), Optional(2));
  EXPECT_THAT(number(rebuilt, "theirs"), Optional(3));
  EXPECT_THAT(get_text(rebuilt, kRoot, "notes"), IsOkAnd(Optional(std::string("texte"))));
  // One change by a throwaway 8-byte actor, one by this device; none by the other device.
  const auto changes = rebuilt.changes();
  // Four changes shrink to two. Entries written by others go under the throwaway actor, which is
  // the generation's random part, and this device's own entries go under its real actor. Later
  // switches can thus still tell who wrote what.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].actor.size(), 8u);
  EXPECT_EQ(std::vector<std::uint8_t>(doc.generation().random.begin(), doc.generation().random.end()),
            changes[0].actor);
  EXPECT_EQ(changes[1].actor, actor_of(1));
  EXPECT_EQ(writer(rebuilt, "mine").value()->actor, actor_of(1));
  EXPECT_EQ(rebuilt.actor(), actor_of(1));
  EXPECT_FALSE(doc.generation().cleared);
  // The clock remembers the history that was shed: two changes by each actor. It lets a device
  // with old changes find out which of them the rebuild already included.
  EXPECT_THAT(doc.generation().steps[0].clock,
              ElementsAre(ClockEntry{actor_of(1), 2}, ClockEntry{actor_of(2), 2}));
}

// Content and generation change together or not at all. Were memory changed before the store
// agreed, the device would go on in a generation that a restart would forget.
TEST_F(DocumentTest, FailedStartOverLeavesTheDocument) {
  // A store that refuses the restart: nothing changes in memory or in the store.
  {
    Document doc = load("system");
    edit(doc.live(), "k", 1);
    ASSERT_THAT(doc.persist(), IsOk());
    fail_statements();
    ASSERT_FALSE(doc.clear().has_value());
    heal();
    EXPECT_EQ(doc.generation().id(), GenerationId{});
    EXPECT_THAT(number(doc.live(), "k"), Optional(1));
  }
  reopen();
  EXPECT_THAT(number(load("system").live(), "k"), Optional(1));
}

// A peer that shared generation 0 with this device rebuilt the document; its new
// generation reaches this device whole, as rows of a reception stored before a restart.
TEST_F(DocumentTest, FollowingARebuildCarriesOverOnlyUnseenOwnEntries) {
  Document here = load("shared", actor_of(1));
  edit(here.live(), "seen", 1);
  edit(here.live(), "overwritten", 1);
  ::crdt::Document third(actor_of(3));
  edit(third, "third", 3);
  ASSERT_THAT(here.live().merge(third), IsOk());

  // The peer has everything so far and writes "overwritten" last; then this device writes
  // "unseen" and rewrites "third", which the peer never receives.
  ::crdt::Document peer_live = here.live().fork();
  // The fork must write under the peer's own actor, or its edits would be taken for those of
  // another device.
  ASSERT_THAT(peer_live.set_actor(actor_of(2)), IsOk());
  edit(peer_live, "overwritten", 2);
  // Made after the fork, so these are this device's changes 3 and 4, while the peer knows just its
  // first 2, "seen" and "overwritten".
  edit(here.live(), "unseen", 4);
  edit(here.live(), "third", 5);
  ASSERT_THAT(here.persist(), IsOk());

  Document peer = load("peer", actor_of(2));
  // Starting from the initial generation makes the peer's history part of the generation 0 shared
  // with this device. The rebuild then records in its step that it included 2 changes by this
  // device.
  ASSERT_THAT(peer.restart(std::move(peer_live), Generation::initial()), IsOk());
  ASSERT_THAT(peer.rebuild(), IsOk());
  // Writes the rows a finished reception would leave if the device stopped before switching, so
  // the next load has to complete the switch.
  ASSERT_THAT(store_->restart_document(incoming_name("shared"), peer.live().save(),
                                       incoming_setting("shared"), peer.generation().encode()),
              IsOk());

  Document switched = load("shared", actor_of(1));
  EXPECT_EQ(switched.generation().id(), peer.generation().id());
  EXPECT_FALSE(switched.incoming().has_value());
  const ::crdt::Document& live = switched.live();
  EXPECT_THAT(number(live, "seen"), Optional(1));
  // This device's own value 1 was change 2, which the peer had seen and overwritten, so it isn't
  // brought back over the peer's 2.
  EXPECT_THAT(number(live, "overwritten"), Optional(2));
  EXPECT_THAT(number(live, "unseen"), Optional(4));
  // The entry began as another device's, but its last writer here is this device, in change 4, so
  // it is carried over with the value 5.
  EXPECT_THAT(number(live, "third"), Optional(5));
  // Carried over: "unseen" and "third" in one change of this device; "seen" was not copied again.
  const auto changes = live.changes();
  ASSERT_EQ(changes.size(), peer.live().change_count() + 1);
  EXPECT_EQ(changes.back().actor, actor_of(1));
  EXPECT_EQ(changes.back().op_count, 2u);
  // The reception's rows are gone after the switch. If they stayed, the next load would find them
  // again.
  EXPECT_FALSE(has_snapshot(incoming_name("shared")));
  EXPECT_THAT(store_->get_setting(incoming_setting("shared")), IsOkAnd(std::nullopt));
}

// The peer has never seen "mine", so after a rebuild it would be carried over. A clearing is meant
// to remove everything, so here it is dropped.
TEST_F(DocumentTest, FollowingAClearingCarriesNothing) {
  Document here = load("shared", actor_of(1));
  edit(here.live(), "mine", 1);
  ASSERT_THAT(here.persist(), IsOk());
  Document peer = load("peer", actor_of(2));
  ASSERT_THAT(peer.clear(), IsOk());
  ASSERT_TRUE(peer.generation().heads.empty());
  ASSERT_THAT(store_->restart_document(incoming_name("shared"), peer.live().save(),
                                       incoming_setting("shared"), peer.generation().encode()),
              IsOk());
  Document switched = load("shared", actor_of(1));
  EXPECT_EQ(switched.generation().id(), peer.generation().id());
  EXPECT_EQ(switched.live().change_count(), 0u);
}

// Walks through the three fates of a stored reception: ignored when it isn't newer, kept waiting
// when it isn't whole, and removed when the document itself starts over.
TEST_F(DocumentTest, IncomingRowsThatAreNotNewerOrNotWholeWait) {
  Document here = load("shared");
  Generation current;
  current.counter = 3;
  ASSERT_THAT(here.restart(here.live().fork(), current), IsOk());

  // Not newer than the current generation: ignored.
  Generation older;
  older.counter = 2;
  ASSERT_THAT(store_->restart_document(incoming_name("shared"), ::crdt::Document().save(),
                                       incoming_setting("shared"), older.encode()),
              IsOk());
  Document loaded = load("shared");
  EXPECT_EQ(loaded.generation().counter, 3u);
  EXPECT_FALSE(loaded.incoming().has_value());

  // Newer, but listing a head the reception lacks: it stays receiving.
  Generation newer;
  newer.counter = 5;
  // The saved document is empty, so this one listed head is enough to keep the reception from
  // being whole.
  newer.heads.push_back({});
  ASSERT_THAT(store_->restart_document(incoming_name("shared"), ::crdt::Document().save(),
                                       incoming_setting("shared"), newer.encode()),
              IsOk());
  Document receiving = load("shared");
  EXPECT_EQ(receiving.generation().counter, 3u);
  ASSERT_TRUE(receiving.incoming().has_value());
  EXPECT_EQ(receiving.incoming()->generation.counter, 5u);
  // The reception already works under this device's actor, so entries carried over at the switch
  // are written in its name.
  EXPECT_EQ(receiving.incoming()->document.actor(), actor_of(1));

  // Clearing while receiving generation 5 outranks it.
  ASSERT_THAT(receiving.clear(), IsOk());
  // The new counter is built on the higher of current and incoming: 5 + 2 = 7. From the current 3
  // it would be 5, a tie with the incoming generation that the random parts would have to settle.
  EXPECT_EQ(receiving.generation().counter, 7u);
  EXPECT_FALSE(receiving.incoming().has_value());
  EXPECT_THAT(store_->get_setting(incoming_setting("shared")), IsOkAnd(std::nullopt));
}

// CRDT errors gain a prefix, while a storage error passes its own text on unchanged.
TEST(DocumentErrorTest, Texts) {
  EXPECT_EQ(
      DocumentError(::crdt::Error{::crdt::ErrorKind::invalid_data, "bad"}).message().rfind("CRDT error: ", 0),
      0u);
  EXPECT_EQ(DocumentError(crypto::CryptoError::RandomUnavailable).message(),
            "the system random generator is unavailable");
  EXPECT_EQ(DocumentError(storage::StorageError::resealed()).message(),
            storage::StorageError::resealed().message());
}

}  // namespace
}  // namespace foundation::crdt::testing
