#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "foundation/sync/exchange.h"
#include "foundation/sync/tests/sync_store_fixture.h"

namespace foundation::sync::testing {
namespace {

using ::testing::Optional;

const std::vector<std::string> kExchangedNames = {"register.entries", "system"};

class ExchangeTest : public ::testing::Test {
 protected:
  Device a{1, kExchangedNames};
  Device b{2, kExchangedNames};

  void expect_equal_heads() {
    for (const std::string& name : kExchangedNames)
      EXPECT_EQ(a.doc(name).heads(), b.doc(name).heads()) << name;
  }
  // Neither side has anything more to say.
  void expect_quiet() {
    EXPECT_TRUE(a.exchange->advance(b.id, kExchangedNames).empty());
    EXPECT_TRUE(b.exchange->advance(a.id, kExchangedNames).empty());
  }
};

TEST_F(ExchangeTest, TwoSetsConvergeGoQuietAndConfirm) {
  a.edit("system", "from_a", 1);
  a.edit("register.entries", "entry", 10);
  b.edit("system", "from_b", 2);
  EXPECT_TRUE(a.exchange->holds_unconfirmed());
  // Saying alone confirms nothing, nor makes the peer level.
  ASSERT_FALSE(a.exchange->greet(b.id).empty());
  EXPECT_TRUE(a.exchange->holds_unconfirmed());
  EXPECT_FALSE(a.exchange->is_level_with(b.id));

  link_up(a, b);
  expect_equal_heads();
  EXPECT_THAT(b.number("system", "from_a"), Optional(1));
  EXPECT_THAT(a.number("system", "from_b"), Optional(2));
  EXPECT_THAT(b.number("register.entries", "entry"), Optional(10));
  EXPECT_TRUE(a.exchange->is_level_with(b.id));
  EXPECT_TRUE(b.exchange->is_level_with(a.id));
  EXPECT_FALSE(a.exchange->holds_unconfirmed());
  EXPECT_FALSE(b.exchange->holds_unconfirmed());
  expect_quiet();

  // A later edit travels on `advance`, is unconfirmed until the peer answers, then level again.
  a.edit("system", "from_a", 3);
  EXPECT_TRUE(a.exchange->holds_unconfirmed());
  EXPECT_FALSE(a.exchange->is_level_with(b.id));
  converse(a, b, a.exchange->advance(b.id, {"system", "not-open"}), {});
  EXPECT_THAT(b.number("system", "from_a"), Optional(3));
  EXPECT_FALSE(a.exchange->holds_unconfirmed());
  EXPECT_TRUE(a.exchange->is_level_with(b.id));
  expect_quiet();

  // The confirmation outlives the exchange.
  a.restart_exchange();
  EXPECT_FALSE(a.exchange->holds_unconfirmed());
}

TEST_F(ExchangeTest, LevelAndUnconfirmedEdges) {
  // Never-changed documents have nothing to confirm; before any message nobody is level.
  EXPECT_FALSE(a.exchange->holds_unconfirmed());
  a.exchange->greet(b.id);
  EXPECT_FALSE(a.exchange->is_level_with(b.id));

  // No open document: level with everybody.
  Device empty{3, {}};
  EXPECT_TRUE(empty.exchange->is_level_with(a.id));
  EXPECT_FALSE(empty.exchange->holds_unconfirmed());

  // A cleared document has no heads but a new generation: unconfirmed until a peer holds it.
  ASSERT_THAT(a.doc("system").clear(), IsOk());
  EXPECT_TRUE(a.exchange->holds_unconfirmed());
  link_up(a, b);
  EXPECT_EQ(b.doc("system").generation().id(), a.doc("system").generation().id());
  EXPECT_FALSE(a.exchange->holds_unconfirmed());
}

TEST_F(ExchangeTest, DroppedPayloadsGetNoReply) {
  a.edit("system", "k", 1);
  auto payloads = a.exchange->greet(b.id);
  ASSERT_FALSE(payloads.empty());
  link::SyncPayload unknown = payloads.front();
  unknown.document = "not-open";
  EXPECT_EQ(b.exchange->receive(a.id, unknown), std::nullopt);
  link::SyncPayload garbage = payloads.front();
  garbage.message = {0xff, 0x00, 0x13};
  EXPECT_EQ(b.exchange->receive(a.id, garbage), std::nullopt);
  // Neither made a state: b is not level with a on any document yet.
  EXPECT_FALSE(b.exchange->holds_alike(b.doc("system"), a.id));
}

TEST_F(ExchangeTest, OlderGenerationIsAnsweredInTheCurrentOne) {
  a.edit("system", "k", 1);
  link_up(a, b);
  // b starts a new lineage; a still speaks of the old one.
  ASSERT_THAT(b.doc("system").rebuild(), IsOk());
  a.edit("system", "k", 2);
  auto stale = a.exchange->advance(b.id, {"system"});
  ASSERT_EQ(stale.size(), 1u);
  ASSERT_LT(stale.front().generation, b.doc("system").generation());

  auto reply = b.exchange->receive(a.id, stale.front());
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->generation.id(), b.doc("system").generation().id());
  // a follows into the new lineage and both end level.
  converse(a, b, {}, {std::move(*reply)});
  EXPECT_EQ(a.doc("system").generation().id(), b.doc("system").generation().id());
  link_up(a, b);
  expect_equal_heads();
  EXPECT_TRUE(a.exchange->is_level_with(b.id));
}

// A device holding nothing of a document gets it as a whole save, keeps it in its store
// and still confirms it: the exchange's conversations are not quiet.
TEST_F(ExchangeTest, AnEmptyDocumentCatchesUpFromAWholeSaveAndKeepsIt) {
  for (int i = 0; i < 20; ++i) a.edit("register.entries", "k" + std::to_string(i), i);
  const Traffic t = link_up(a, b);
  EXPECT_GE(t.saves, 1u);
  expect_equal_heads();
  EXPECT_THAT(b.number("register.entries", "k19"), Optional(19));
  EXPECT_TRUE(a.exchange->is_level_with(b.id));
  EXPECT_FALSE(a.exchange->holds_unconfirmed());
  expect_quiet();
  auto reopened = crdt::Documents::open(kExchangedNames, b.store, ::crdt::ActorId(16, 2));
  ASSERT_THAT(reopened, IsOk());
  EXPECT_EQ(reopened->expect("register.entries").heads(), a.doc("register.entries").heads());
}

TEST_F(ExchangeTest, KnownPeerResumesFromPersistedSharedHeads) {
  for (int i = 0; i < 20; ++i) a.edit("register.entries", "k" + std::to_string(i), i);
  const Traffic first = link_up(a, b);
  EXPECT_GE(first.changes, 20u);

  // Both restart; one new edit on each side is all that crosses the new link.
  a.restart_exchange();
  b.restart_exchange();
  a.edit("register.entries", "later", 1);
  b.edit("system", "other", 2);
  const Traffic second = link_up(a, b);
  EXPECT_EQ(second.changes, 2u);
  expect_equal_heads();
  EXPECT_TRUE(a.exchange->is_level_with(b.id));
}

// Messages that move no shared heads write nothing: a level pair greeting again commits no
// store write, while a new edit's conversation still persists the state it resumes from.
TEST_F(ExchangeTest, StateIsWrittenOnlyWhenItChanges) {
  a.edit("system", "k", 1);
  link_up(a, b);
  auto commits = std::make_shared<int>(0);
  a.storage->set_fault_hook([commits](storage::FaultPoint point) {
    if (point == storage::FaultPoint::commit) ++*commits;
    return true;
  });
  link_up(a, b);
  EXPECT_EQ(*commits, 0);

  b.edit("system", "k", 2);
  link_up(a, b);
  EXPECT_GT(*commits, 0);
  a.storage->set_fault_hook(nullptr);
  a.restart_exchange();
  b.restart_exchange();
  EXPECT_EQ(link_up(a, b).changes, 0u);
  expect_equal_heads();
}

// A catch-up far larger than one message goes out in several payloads, each of which
// a link carries, and still ends level.
TEST_F(ExchangeTest, LargeCatchUpIsSplitIntoMessagesALinkCarries) {
  std::mt19937_64 random(29);
  constexpr std::size_t kValue = 256 * 1024;
  constexpr int kValues = 48;  // 12 MiB that do not compress
  for (int i = 0; i < kValues; ++i) {
    ::crdt::Bytes value(kValue);
    for (auto& byte : value) byte = static_cast<std::uint8_t>(random());
    auto done = a.doc("register.entries").change([&](::crdt::Document& live) -> crdt::DocumentResult<void> {
      RESULT_TRY_VOID(live.put(::crdt::kRoot, "v" + std::to_string(i), std::move(value)));
      return {};
    });
    ASSERT_THAT(done, IsOk());
  }

  std::size_t carrying = 0;
  auto inspect = [&](const link::SyncPayload& payload) {
    const auto wire = link::encoded(link::Message{link::Message::Sync{payload}});
    ASSERT_TRUE(wire.has_value());
    EXPECT_LE(wire->size(), link::kMessageLimit);
    auto message = ::crdt::SyncMessage::decode(payload.message);
    ASSERT_THAT(message, IsOk());
    if (!message->changes.empty()) ++carrying;
  };
  // Deliver by hand so that every payload from a is inspected.
  std::vector<link::SyncPayload> to_b = a.exchange->greet(b.id);
  std::vector<link::SyncPayload> to_a = b.exchange->greet(a.id);
  for (int round = 0; round < 100 && !(to_a.empty() && to_b.empty()); ++round) {
    std::vector<link::SyncPayload> next_b, next_a;
    for (const auto& payload : to_b) {
      inspect(payload);
      if (auto reply = b.exchange->receive(a.id, payload)) next_a.push_back(std::move(*reply));
    }
    for (const auto& payload : to_a) {
      if (auto reply = a.exchange->receive(b.id, payload)) next_b.push_back(std::move(*reply));
    }
    to_b = std::move(next_b);
    to_a = std::move(next_a);
  }
  EXPECT_GE(carrying, 3u);
  expect_equal_heads();
  EXPECT_TRUE(a.exchange->is_level_with(b.id));
  EXPECT_TRUE(b.exchange->is_level_with(a.id));
}

// Every store operation of one side fails once, in turn; the conversation drops what failed
// and the two sides still end level once the store works again.
TEST_F(ExchangeTest, EachStoreFaultInTurnStillConverges) {
  for (int fail_at = 1;; ++fail_at) {
    SCOPED_TRACE(fail_at);
    Device here{1, kExchangedNames};
    Device there{2, kExchangedNames};
    here.edit("system", "here", fail_at);
    there.edit("register.entries", "there", fail_at);
    link_up(here, there);  // one side knows the other before the faults begin

    here.edit("system", "again", fail_at);
    there.edit("system", "too", fail_at);
    auto calls = std::make_shared<int>(0);
    here.storage->set_fault_hook([calls, fail_at](storage::FaultPoint) { return ++*calls != fail_at; });
    here.restart_exchange();
    link_up(here, there);
    here.storage->set_fault_hook(nullptr);
    const bool failed = *calls >= fail_at;

    link_up(here, there);
    for (const std::string& name : kExchangedNames)
      EXPECT_EQ(here.doc(name).heads(), there.doc(name).heads()) << name;
    EXPECT_THAT(there.number("system", "again"), Optional(fail_at));
    EXPECT_THAT(here.number("system", "too"), Optional(fail_at));
    EXPECT_TRUE(here.exchange->is_level_with(there.id));
    if (!failed) break;
    ASSERT_LT(fail_at, 500);
  }
}

}  // namespace
}  // namespace foundation::sync::testing
