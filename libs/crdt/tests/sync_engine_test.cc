// The sync state machine over a minimal change log: how many rounds and bytes two or three
// replicas need to level, and how it mends false positives, gaps and repeated messages.
#include <gtest/gtest.h>

#include "../src/sync_engine.h"
#include "sync_fake_store.h"
#include "testing/result_matchers.h"

namespace crdt {
namespace {

using crdt_test::FakeStore;
using detail::SyncEngine;

struct Tally {
  int rounds = 0;
  std::size_t bytes = 0;
  std::size_t changes = 0;  // changes carried, counting repeats
  std::size_t largest = 0;
};

// One round: each side speaks if it has something to say, then hears the other.
bool round(FakeStore& a, SyncState& sa, FakeStore& b, SyncState& sb, Tally& t, const SyncOptions& o) {
  auto ma = SyncEngine::generate(a, sa, o);
  auto mb = SyncEngine::generate(b, sb, o);
  if (!ma && !mb) return false;
  ++t.rounds;
  for (auto [m, to, state] : {std::tuple{&ma, &b, &sb}, std::tuple{&mb, &a, &sa}}) {
    if (!*m) continue;
    const auto bytes = (*m)->encode();
    t.bytes += bytes.size();
    t.largest = std::max(t.largest, bytes.size());
    t.changes += (*m)->changes.size();
    auto decoded = SyncMessage::decode(bytes);
    EXPECT_THAT(decoded, IsOk());
    EXPECT_THAT(SyncEngine::receive(*to, *state, *decoded), IsOk());
  }
  return true;
}

Tally converse(FakeStore& a, SyncState& sa, FakeStore& b, SyncState& sb, const SyncOptions& o = {}) {
  Tally t;
  while (round(a, sa, b, sb, t, o) && t.rounds < 200) {
  }
  return t;
}

void expect_level(const FakeStore& a, const SyncState& sa, const FakeStore& b, const SyncState& sb) {
  EXPECT_EQ(a.heads(), b.heads());
  EXPECT_EQ(a.size(), b.size());
  EXPECT_EQ(sa.their_heads(), b.heads());
  EXPECT_EQ(sb.their_heads(), a.heads());
  EXPECT_TRUE(a.queued().empty());
  EXPECT_TRUE(b.queued().empty());
}

// Replicas sharing `common` changes, then each making its own.
void fork(FakeStore& a, FakeStore& b, int common, int only_a, int only_b) {
  for (int i = 0; i < common; ++i) a.commit();
  ASSERT_THAT(b.apply_changes([&] {
    std::vector<std::vector<std::uint8_t>> all;
    for (const auto& h : a.changes_since({})) all.push_back(*a.change_bytes(h));
    return all;
  }()),
              IsOk());
  for (int i = 0; i < only_a; ++i) a.commit();
  for (int i = 0; i < only_b; ++i) b.commit();
}

TEST(SyncEngine, ReplicasLevelInTwoRoundTripsAndFallSilent) {
  struct Case {
    int common, only_a, only_b;
    int max_rounds;
  };
  for (const Case& c :
       {Case{0, 0, 0, 1}, Case{0, 5, 0, 3}, Case{0, 0, 5, 3}, Case{10, 3, 4, 3}, Case{50, 400, 300, 4}}) {
    SCOPED_TRACE(testing::Message() << c.common << "/" << c.only_a << "/" << c.only_b);
    FakeStore a(1), b(2);
    fork(a, b, c.common, c.only_a, c.only_b);
    SyncState sa, sb;
    const Tally t = converse(a, sa, b, sb);
    expect_level(a, sa, b, sb);
    EXPECT_LE(t.rounds, c.max_rounds);
    // Each missing change crosses once, bar the odd false positive of a filter.
    EXPECT_LE(t.changes, static_cast<std::size_t>(c.only_a + c.only_b) * 102 / 100 + 1);
    EXPECT_EQ(sa.shared_heads(), a.heads());
  }
}

TEST(SyncEngine, AnEditAfterLevellingCostsAboutItsOwnSize) {
  FakeStore a(1), b(2);
  fork(a, b, 0, 300, 200);
  SyncState sa, sb;
  converse(a, sa, b, sb);
  const auto edit = a.commit(500);
  const Tally t = converse(a, sa, b, sb);
  expect_level(a, sa, b, sb);
  EXPECT_EQ(t.changes, 1u);
  EXPECT_LE(t.rounds, 2);
  EXPECT_LE(t.bytes, a.change_bytes(edit)->size() + 150);
}

TEST(SyncEngine, AReconnectWithPersistedStatesResendsNoHistory) {
  FakeStore a(1), b(2);
  fork(a, b, 20, 100, 100);
  SyncState sa, sb;
  converse(a, sa, b, sb);
  sa = SyncState::decode(sa.encode());
  sb = SyncState::decode(sb.encode());
  EXPECT_FALSE(sa.their_heads().has_value());
  EXPECT_EQ(sa.shared_heads(), a.heads());
  a.commit();
  b.commit();
  const Tally t = converse(a, sa, b, sb);
  expect_level(a, sa, b, sb);
  EXPECT_EQ(t.changes, 2u);
  EXPECT_LE(t.bytes, 600u);
}

TEST(SyncEngine, ALargeCatchUpIsSplitUnderTheCap) {
  FakeStore a(1), b(2);
  for (int i = 0; i < 300; ++i) a.commit(1000);
  SyncState sa, sb;
  const SyncOptions small{20'000};
  const Tally t = converse(a, sa, b, sb, small);
  expect_level(a, sa, b, sb);
  EXPECT_LE(t.largest, small.max_message_bytes);
  // 300 kB of changes deflate to a few times the cap.
  EXPECT_GE(t.rounds, 4);
  EXPECT_EQ(t.changes, 300u);
}

// The sender of a cut-short message waits to hear back before sending the rest, even when
// the part it sent moved nothing here.
TEST(SyncEngine, APeerHoldingBackChangesAlwaysGetsAnAnswer) {
  FakeStore a(1), b(2);
  fork(a, b, 5, 0, 0);
  SyncState sa, sb;
  converse(a, sa, b, sb);
  ASSERT_FALSE(SyncEngine::generate(b, sb, {}).has_value());
  const SyncMessage cut_short{a.heads(), {}, std::nullopt, true, true, {}, {}, false};
  ASSERT_THAT(SyncEngine::receive(b, sb, cut_short), IsOkAnd(false));
  EXPECT_TRUE(SyncEngine::generate(b, sb, {}).has_value());
  EXPECT_FALSE(SyncEngine::generate(b, sb, {}).has_value());
}

// A side that hears the other's have before it first speaks sends its own filter and the
// first changes in one message; the filter counts against the cap too.
TEST(SyncEngine, AFilterAndChangesTogetherStayUnderTheCap) {
  FakeStore a(1), b(2);
  for (int i = 0; i < 3000; ++i) a.commit(4);
  for (int i = 0; i < 10; ++i) b.commit(1000);
  SyncState sa, sb;
  const SyncOptions small{20'000};
  const auto opening = *SyncEngine::generate(b, sb, small);
  ASSERT_THAT(SyncEngine::receive(a, sa, opening), IsOk());
  const auto first = *SyncEngine::generate(a, sa, small);
  EXPECT_TRUE(first.have.has_value());
  EXPECT_FALSE(first.changes.empty());
  EXPECT_LE(first.encode().size(), small.max_message_bytes);
  ASSERT_THAT(SyncEngine::receive(b, sb, first), IsOk());
  const Tally t = converse(a, sa, b, sb, small);
  expect_level(a, sa, b, sb);
  EXPECT_LE(t.largest, small.max_message_bytes);
}

TEST(SyncEngine, AChangeLargerThanTheCapStillGoesAlone) {
  FakeStore a(1), b(2);
  a.commit(5000);
  a.commit(10);
  SyncState sa, sb;
  converse(a, sa, b, sb, SyncOptions{1000});
  expect_level(a, sa, b, sb);
}

// A filter that claims every change of the other side holds all of them back; the heads
// and then the queue's gaps are asked for by hash until nothing is missing.
TEST(SyncEngine, FalsePositivesAreMendedByRequests) {
  FakeStore a(1), b(2);
  fork(a, b, 3, 6, 0);
  SyncState sa, sb;
  auto opening = SyncEngine::generate(b, sb, {});
  ASSERT_TRUE(opening.has_value());
  const auto all_of_a = a.changes_since({});
  opening->have->bloom = BloomFilter(all_of_a);
  ASSERT_THAT(SyncEngine::receive(a, sa, *opening), IsOk());
  converse(a, sa, b, sb);
  expect_level(a, sa, b, sb);
}

TEST(SyncEngine, ChangesWithMissingDependenciesWaitAndTheGapIsRequested) {
  FakeStore a(1), b(2);
  fork(a, b, 2, 4, 0);
  SyncState sa, sb;
  // Only the newest change arrives; it waits for its parents.
  const auto recent = a.changes_since(b.heads());
  SyncMessage partial{a.heads(), {}, std::nullopt, true, false, {*a.change_bytes(recent.back())}, {}, false};
  EXPECT_THAT(SyncEngine::receive(b, sb, partial), IsOkAnd(false));
  EXPECT_EQ(b.queued().size(), 1u);
  converse(a, sa, b, sb);
  expect_level(a, sa, b, sb);
}

TEST(SyncEngine, ReceivingAMessageTwiceChangesNothing) {
  FakeStore a(1), b(2);
  fork(a, b, 5, 5, 5);
  SyncState sa, sb;
  const auto from_a = *SyncEngine::generate(a, sa, {});
  const auto from_b = *SyncEngine::generate(b, sb, {});
  ASSERT_THAT(SyncEngine::receive(a, sa, from_b), IsOk());
  ASSERT_THAT(SyncEngine::receive(b, sb, from_a), IsOk());
  const auto answer = *SyncEngine::generate(a, sa, {});
  ASSERT_FALSE(answer.changes.empty());
  ASSERT_THAT(SyncEngine::receive(b, sb, answer), IsOkAnd(true));
  FakeStore b_once = b;
  SyncState sb_once = sb;
  EXPECT_THAT(SyncEngine::receive(b, sb, answer), IsOkAnd(false));
  EXPECT_EQ(b.heads(), b_once.heads());
  EXPECT_EQ(sb.encode(), sb_once.encode());
  EXPECT_EQ(SyncEngine::generate(b, sb, {}), SyncEngine::generate(b_once, sb_once, {}));
}

TEST(SyncEngine, BadChangesLeaveStoreAndStateAlone) {
  FakeStore a(1);
  a.commit();
  SyncState s;
  SyncMessage m{{}, {}, std::nullopt, false, false, {{1, 2, 3}}, {}, false};
  EXPECT_THAT(SyncEngine::receive(a, s, m), IsError(Error{ErrorKind::invalid_data, {}}));
  EXPECT_FALSE(s.their_heads().has_value());
  EXPECT_EQ(a.size(), 1u);
}

TEST(SyncEngine, ThreeReplicasLevelThroughTheMiddleOne) {
  FakeStore a(1), b(2), c(3);
  for (int i = 0; i < 30; ++i) a.commit();
  for (int i = 0; i < 20; ++i) c.commit();
  SyncState ab, ba, bc, cb;
  for (int pass = 0; pass < 3; ++pass) {
    converse(a, ab, b, ba);
    converse(b, bc, c, cb);
    c.commit();
  }
  converse(b, bc, c, cb);
  converse(a, ab, b, ba);
  EXPECT_EQ(a.heads(), c.heads());
  EXPECT_EQ(a.size(), 30u + 20u + 3u);
  EXPECT_FALSE(SyncEngine::generate(a, ab, {}).has_value());
  EXPECT_FALSE(SyncEngine::generate(c, cb, {}).has_value());
}

}  // namespace
}  // namespace crdt
