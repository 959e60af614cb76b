/*
 * Plays a second device against a Document, and once against a DocumentHandle, by passing sync
 * messages back and forth and checking the Reception that each one yields. The peer's generation
 * decides the outcome. The same generation is merged in place, an older one is refused, and a
 * newer one is gathered beside the live document until its listed heads are there, when the
 * document switches to it. Both sides keep a SyncState that lasts across messages, so a
 * conversation has to go on with the same state it began with.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "crdt/sync.h"
#include "foundation/crdt/document.h"
#include "foundation/crdt/document_handle.h"
#include "foundation/crdt/tests/document_fixture.h"

namespace foundation::crdt::testing {
namespace {

using ::crdt::kRoot;
using ::testing::Optional;

// A peer device: its live document, its generation and its sync state towards this device.
struct Peer {
  ::crdt::Document doc{actor_of(2)};
  // Left at its default, this is the generation a freshly loaded document is in, so the two sides
  // merge directly. Tests of other outcomes set it.
  Generation generation;
  ::crdt::SyncState state;

  // Gives nullopt when the peer has nothing to tell; converse relies on that to notice that the
  // talk is over.
  std::optional<::crdt::SyncMessage> say() { return ::crdt::generate_sync_message(doc, state); }
};

// Fills all random bytes with one value, so 0xFF makes the highest random part and 0 the lowest.
// That lets a test show that the counter is compared first.
Generation generation_of(std::uint32_t counter, std::uint8_t random,
                         std::vector<::crdt::ChangeHash> heads = {}, bool cleared = false) {
  Generation made;
  made.counter = counter;
  made.random.fill(random);
  made.heads = std::move(heads);
  made.cleared = cleared;
  return made;
}

// Trades messages until both sides are quiet; returns every reception on this side.
template <class Receive, class Answer>
std::vector<Reception> converse(Peer& peer, Receive&& receive, Answer&& answer) {
  std::vector<Reception> receptions;
  // The cap keeps two sides that go on answering each other from hanging the test. Within a round
  // the peer speaks first, so this side's reply can already take the peer's message into account.
  for (int round = 0; round < 20; ++round) {
    bool spoke = false;
    if (auto message = peer.say()) {
      auto reception = receive(*message);
      EXPECT_THAT(reception, IsOk());
      // The expectation above doesn't stop the function, so leave here before the failed result is
      // dereferenced.
      if (!reception) break;
      receptions.push_back(*reception);
      spoke = true;
    }
    if (auto reply = answer()) {
      EXPECT_THAT(::crdt::receive_sync_message(peer.doc, peer.state, *reply), IsOk());
      spoke = true;
    }
    // A round in which neither side spoke is the end: with no message delivered, neither state
    // would change in a further round.
    if (!spoke) break;
  }
  return receptions;
}

class DocumentSyncTest : public DocumentTest {
 protected:
  // Runs the exchange under the peer's generation and the test's own state_, so a test may deliver
  // a first message by hand and then let the rest follow.
  std::vector<Reception> converse(Peer& peer, Document& here) {
    // The qualification is needed: inside the class the member of the same name hides the free
    // function.
    return testing::converse(
        peer,
        [&](const ::crdt::SyncMessage& m) { return here.receive_sync_message(peer.generation, state_, m); },
        [&] { return here.generate_sync_message(peer.generation.id(), state_); });
  }

  ::crdt::SyncState state_;
};

TEST_F(DocumentSyncTest, SameGenerationAppliesAndPersistsOnlyWhatIsNew) {
  Document here = load("system");
  Peer peer;
  edit(peer.doc, "from_peer", 1);
  const auto receptions = converse(peer, here);
  EXPECT_THAT(number(here.live(), "from_peer"), Optional(1));
  EXPECT_TRUE(std::find(receptions.begin(), receptions.end(), Reception(Applied{true})) != receptions.end());
  const std::size_t chunks = chunk_count("system");
  // The exchange takes several messages, but just the one that brought the peer's change was
  // stored.
  EXPECT_EQ(chunks, 1u);

  // A message that brings nothing new changes nothing and writes nothing.
  ::crdt::SyncState fresh;
  // A fresh state makes the peer forget what it has already told, so it greets again although both
  // sides hold the same content.
  auto hello = ::crdt::generate_sync_message(peer.doc, fresh);
  ASSERT_TRUE(hello.has_value());
  EXPECT_THAT(here.receive_sync_message(peer.generation, state_, *hello), IsOkAnd(Reception(Applied{false})));
  EXPECT_EQ(chunk_count("system"), chunks);
}

TEST_F(DocumentSyncTest, OlderGenerationIsOutdatedAndTouchesNothing) {
  Document here = load("system");
  // Puts this device at counter 3 with the lowest random part. The peer's counter 2 with the
  // highest random part must still lose.
  ASSERT_THAT(here.restart(::crdt::Document(actor_of(1)), generation_of(3, 0)), IsOk());
  Peer peer;
  peer.generation = generation_of(2, 0xFF);
  edit(peer.doc, "k", 1);
  auto message = peer.say();
  ASSERT_TRUE(message.has_value());
  EXPECT_THAT(here.receive_sync_message(peer.generation, state_, *message), IsOkAnd(Reception(Outdated{})));
  // A refused message must leave the sync state alone as well, or later messages would build on
  // heads from a generation that was turned down.
  EXPECT_FALSE(state_.their_heads().has_value());
  EXPECT_EQ(here.live().change_count(), 0u);
  // Nothing is sent for a generation that is neither the current one nor being received.
  EXPECT_FALSE(here.generate_sync_message(peer.generation.id(), state_).has_value());
}

TEST_F(DocumentSyncTest, NewerGenerationIsReceivedThenSwitchedTo) {
  Document here = load("system");
  edit(here.live(), "own", 1);
  ASSERT_THAT(here.persist(), IsOk());

  Peer peer;
  edit(peer.doc, "a", 1);
  edit(peer.doc, "b", 2);
  // The heads are taken after both edits because they define when the reception is whole. Taken
  // earlier, they would allow a switch before "b" had arrived.
  peer.generation = generation_of(1, 9, peer.doc.heads());

  auto first = peer.say();
  ASSERT_TRUE(first.has_value());
  // The first message announces heads but doesn't complete them, so the live document stays in its
  // own generation for now.
  EXPECT_THAT(here.receive_sync_message(peer.generation, state_, *first), IsOkAnd(Reception(Receiving{})));
  ASSERT_TRUE(here.incoming().has_value());
  EXPECT_EQ(here.incoming()->generation.id(), peer.generation.id());
  // The reception is stored from its first message on, under its own name, so it can outlive a
  // restart.
  EXPECT_TRUE(has_snapshot(incoming_name("system")));

  const auto receptions = converse(peer, here);
  // The switch gives the peer's heads; the carried-over entry then travels back to the peer.
  EXPECT_EQ(std::count(receptions.begin(), receptions.end(), Reception(Switched{peer.generation.heads})), 1);
  EXPECT_THAT(number(peer.doc, "own"), Optional(1));
  EXPECT_EQ(peer.doc.heads(), here.heads());
  // Once switched, the current id is the peer's own, not a newly drawn one, so both devices go on
  // in the same generation.
  EXPECT_EQ(here.generation().id(), peer.generation.id());
  EXPECT_FALSE(here.incoming().has_value());
  // Never seen by the peer: carried over as a new change of this device.
  EXPECT_THAT(number(here.live(), "own"), Optional(1));
  EXPECT_THAT(number(here.live(), "b"), Optional(2));
  EXPECT_FALSE(has_snapshot(incoming_name("system")));
}

TEST_F(DocumentSyncTest, ReceptionsAreReplacedOnlyByNewerGenerations) {
  Document here = load("system");
  Peer peer;
  edit(peer.doc, "a", 1);
  peer.generation = generation_of(5, 1, peer.doc.heads());
  auto message = peer.say();
  ASSERT_TRUE(message.has_value());
  ::crdt::SyncState other;
  ASSERT_THAT(here.receive_sync_message(peer.generation, state_, *message), IsOkAnd(Reception(Receiving{})));
  // Same generation again: the reception goes on.
  ASSERT_THAT(here.receive_sync_message(peer.generation, other, *message), IsOkAnd(Reception(Receiving{})));
  // The counter is still 5: a repeated message goes into the running reception even with another
  // sync state.
  EXPECT_EQ(here.incoming()->generation.counter, 5u);

  // Between the current and the incoming generation: outdated.
  EXPECT_THAT(here.receive_sync_message(generation_of(4, 0xFF, peer.doc.heads()), other, *message),
              IsOkAnd(Reception(Outdated{})));
  // Newer than the incoming one: a new reception replaces it.
  ::crdt::SyncState third;
  EXPECT_THAT(here.receive_sync_message(generation_of(7, 0, peer.doc.heads()), third, *message),
              IsOkAnd(Reception(Receiving{})));
  EXPECT_EQ(here.incoming()->generation.counter, 7u);
  // No reception became whole, so the live document never left generation 0 while 5 and then 7
  // were being received.
  EXPECT_EQ(here.generation().counter, 0u);
}

// A cleared generation lists no heads, so there is nothing to wait for and the very first message
// completes it.
TEST_F(DocumentSyncTest, ClearedGenerationSwitchesOnItsFirstMessage) {
  Document here = load("system");
  edit(here.live(), "own", 1);
  ASSERT_THAT(here.persist(), IsOk());
  Peer peer;
  peer.generation = generation_of(2, 3, {}, true);
  auto message = peer.say();
  ASSERT_TRUE(message.has_value());
  EXPECT_THAT(here.receive_sync_message(peer.generation, state_, *message),
              IsOkAnd(Reception(Switched{peer.doc.heads()})));
  // "own" was persisted and unknown to the peer, yet it goes: following a clearing carries nothing
  // over, unlike the switch to a generation that isn't cleared.
  EXPECT_EQ(here.live().change_count(), 0u);
  EXPECT_TRUE(here.generation().cleared);
}

TEST_F(DocumentSyncTest, HandleAnnouncesOnlyChangesAndSwitches) {
  auto opened = Documents::open({"system"}, store_, actor_of(1));
  ASSERT_THAT(opened, IsOk());
  ChangeReceiver receiver = opened->subscribe();
  DocumentHandle handle = opened->expect("system");
  // Counts the waiting announcements and drains them, so each call covers just the time since the
  // previous one.
  auto announced = [&] {
    std::size_t count = 0;
    while (receiver.try_recv()) ++count;
    return count;
  };

  Peer peer;
  edit(peer.doc, "a", 1);
  peer.generation = generation_of(1, 1, peer.doc.heads());
  auto receptions = testing::converse(
      peer,
      [&](const ::crdt::SyncMessage& m) { return handle.receive_sync_message(peer.generation, state_, m); },
      [&] { return handle.generate_sync_message(peer.generation.id(), state_); });
  ASSERT_FALSE(receptions.empty());
  EXPECT_TRUE(std::holds_alternative<Receiving>(receptions.front()));
  EXPECT_TRUE(std::holds_alternative<Switched>(receptions.back()));
  // The receptions begin with Receiving and end with Switched, yet one announcement came:
  // gathering a new generation isn't a visible change, switching to it is.
  EXPECT_EQ(announced(), 1u);
  EXPECT_TRUE(handle.is_settled());

  ::crdt::SyncState fresh;
  auto hello = ::crdt::generate_sync_message(peer.doc, fresh);
  ASSERT_TRUE(hello.has_value());
  // After the switch the handle is at counter 1, so generation 0 is now outdated, and a refused
  // message announces nothing.
  EXPECT_THAT(handle.receive_sync_message(generation_of(0, 0), state_, *hello),
              IsOkAnd(Reception(Outdated{})));
  EXPECT_EQ(announced(), 0u);
}

}  // namespace
}  // namespace foundation::crdt::testing
