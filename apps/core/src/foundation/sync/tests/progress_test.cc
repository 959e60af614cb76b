/*
 * Checks the sync bookkeeping that SyncProgress keeps as settings rows in a device's sealed store:
 * a conversation state per peer and document, confirmed heads per document, and a last sync time
 * per peer. Each test gets a fresh device with one document, "system". States and heads are stored
 * together with a Step, and a read with a different Step finds nothing stored. Some tests write
 * raw values beneath the typed calls with keep() and put_setting(), so that decoding is covered
 * apart from encoding.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/sync/progress.h"
#include "foundation/sync/tests/sync_store_fixture.h"
#include "record/writer.h"

namespace foundation::sync::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Optional;

// Fills the random bytes with one repeated value, so two steps can share a counter and still
// differ, as step_of(1, 0x11) and step_of(1, 0x12) do.
Step step_of(std::uint32_t counter, std::uint8_t fill) {
  Step step;
  step.counter = counter;
  step.random.fill(fill);
  return step;
}

::crdt::ChangeHash hash_of(std::uint8_t fill) {
  ::crdt::ChangeHash hash;
  hash.fill(fill);
  return hash;
}

class SyncProgressTest : public ::testing::Test {
 protected:
  // Must stay above progress, whose initialiser needs the device's store to be open; members
  // initialise in declaration order.
  Device device{1, {"system"}};
  SyncProgress progress = device.progress();
  const protocol::DeviceId peer = peer_of(0xa1);
  const protocol::DeviceId other = peer_of(0xb2);

  // Reads the settings table through the storage itself, beneath the sealed store, to see the row
  // keys as they are stored.
  std::vector<std::string> setting_keys() {
    auto read = device.storage->begin_read();
    EXPECT_THAT(read, IsOk());
    auto rows = read->rows(storage::Table::settings);
    EXPECT_THAT(rows, IsOk());
    std::vector<std::string> keys;
    for (const auto& row : *rows) keys.push_back(row.key);
    return keys;
  }
};

// Both keys below name the same document and peer, so they share one record. The step saved with
// it decides who may read it, and going back to the first step after a save for the second yields
// a fresh state too.
TEST_F(SyncProgressTest, PeerStatesBelongToOneStepAndStayUntilReplaced) {
  // A real state with shared heads, made by a conversation between two documents.
  ::crdt::Document here(::crdt::ActorId(16, 1));
  ::crdt::Document there(::crdt::ActorId(16, 2));
  // Gives one side a change the other lacks, so the conversation has heads to agree on.
  ASSERT_THAT(crdt::set_i64(here, ::crdt::kRoot, "k", 1), IsOk());
  ASSERT_TRUE(here.commit().has_value());
  ::crdt::SyncState mine, theirs;
  // A round passes at most one message each way, and the loop stops once both sides are silent.
  // The bound of ten keeps a conversation that never settles from hanging the test.
  for (int round = 0; round < 10; ++round) {
    auto out = ::crdt::generate_sync_message(here, mine);
    if (out) {
      ASSERT_THAT(::crdt::receive_sync_message(there, theirs, *out), IsOk());
    }
    auto back = ::crdt::generate_sync_message(there, theirs);
    if (back) {
      ASSERT_THAT(::crdt::receive_sync_message(here, mine, *back), IsOk());
    }
    if (!out && !back) break;
  }
  // With empty shared heads a stored state would look like a fresh one, and the checks below would
  // prove nothing.
  ASSERT_FALSE(mine.shared_heads().empty());

  const DocumentKey first{"system", step_of(1, 0x11)};
  const DocumentKey second{"system", step_of(2, 0x22)};
  ASSERT_THAT(progress.save_peer_state(first, peer, mine), IsOk());
  EXPECT_EQ(progress.peer_state(first, peer)->shared_heads(), mine.shared_heads());
  // Same counter, other bytes, or another step altogether: a fresh state.
  EXPECT_TRUE(progress.peer_state(DocumentKey{"system", step_of(1, 0x12)}, peer)->shared_heads().empty());
  EXPECT_TRUE(progress.peer_state(second, peer)->shared_heads().empty());
  // Reading another step left the record in place.
  EXPECT_EQ(progress.peer_state(first, peer)->shared_heads(), mine.shared_heads());
  // Saving for the new step replaces it.
  ASSERT_THAT(progress.save_peer_state(second, peer, ::crdt::SyncState()), IsOk());
  EXPECT_TRUE(progress.peer_state(first, peer)->shared_heads().empty());
}

// Document names may contain the dot that also separates the parts of a setting key, so "a.b" and
// "a" with the same peer are the pair most likely to run together.
TEST_F(SyncProgressTest, KeysPerPeerAndDocumentNeverCollide) {
  // One step for all writes, so the key alone has to hold the values apart.
  const Step step = step_of(3, 0x33);
  ASSERT_THAT(progress.keep(peer_setting("a.b", peer), step, std::vector<std::uint8_t>{1}), IsOk());
  ASSERT_THAT(progress.keep(peer_setting("a", peer), step, std::vector<std::uint8_t>{2}), IsOk());
  ASSERT_THAT(progress.keep(peer_setting("a.b", other), step, std::vector<std::uint8_t>{3}), IsOk());
  // The key of confirmed heads has no peer in it, so the second write replaces the first.
  ASSERT_THAT(progress.set_confirmed_heads({"a.b", step}, {hash_of(1)}), IsOk());
  ASSERT_THAT(progress.set_confirmed_heads({"a.b", step}, {hash_of(2)}), IsOk());

  // The outer result tells whether the store could be read, the optional inside it whether a
  // record exists for this step.
  EXPECT_THAT(progress.kept(peer_setting("a.b", peer), step), IsOkAnd(Optional(ElementsAre(1))));
  EXPECT_THAT(progress.kept(peer_setting("a", peer), step), IsOkAnd(Optional(ElementsAre(2))));
  EXPECT_THAT(progress.kept(peer_setting("a.b", other), step), IsOkAnd(Optional(ElementsAre(3))));
  // Two peers of one document: two state records, one confirmed heads record.
  EXPECT_THAT(setting_keys(),
              ::testing::IsSupersetOf({"sync.peer.a.b." + peer.to_hex(), "sync.peer.a." + peer.to_hex(),
                                       "sync.peer.a.b." + other.to_hex(), std::string("sync.confirmed.a.b")}));
  // IsSupersetOf tolerates extra rows, so the confirmed heads rows are counted separately.
  const std::vector<std::string> keys = setting_keys();
  EXPECT_EQ(std::count_if(keys.begin(), keys.end(),
                          [](const std::string& key) { return key.starts_with("sync.confirmed."); }),
            1);
  EXPECT_THAT(progress.confirmed_heads({"a.b", step}), IsOkAnd(Optional(ElementsAre(hash_of(2)))));
}

// keep() stores any bytes with a step, which places damage inside a well-formed record. Damage has
// to read as a successful nullopt, not as an error.
TEST_F(SyncProgressTest, StoredRecordsDecodeOrReadAsAbsent) {
  const Step step = step_of(7, 0x77);
  auto strings = [](std::vector<std::vector<std::uint8_t>> items) {
    record::Writer writer;
    writer.list(items, [](record::Writer& w, const std::vector<std::uint8_t>& b) { w.bytes(b); });
    return writer.take();
  };
  const std::vector<std::uint8_t> h1(32, 1), h2(32, 2), short_one(31, 9);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> value;
    std::optional<Heads> heads;
  };
  // Stored order is kept, not sorted. An item of the wrong length costs only itself, while broken
  // framing costs the whole list: {5, 32} promises five strings and ends after the first length,
  // and {1, 32, 1, 2} promises 32 bytes but holds two. An empty list stays distinct from an absent
  // one.
  const std::vector<Case> cases = {
      {"two heads in order", strings({h2, h1}), Heads{hash_of(2), hash_of(1)}},
      {"a 31-byte string is skipped", strings({h1, short_one, h2}), Heads{hash_of(1), hash_of(2)}},
      {"an empty list is a list", strings({}), Heads{}},
      {"a count beyond the bytes", {5, 32}, std::nullopt},
      {"a truncated string", {1, 32, 1, 2}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_THAT(progress.keep(confirmed_setting("system"), step, c.value), IsOk());
    EXPECT_THAT(progress.confirmed_heads({"system", step}), IsOkAnd(c.heads));
  }
  // A record that is not a kept record at all, and one of another step.
  ASSERT_THAT(device.store->put_setting(confirmed_setting("system"), std::vector<std::uint8_t>{0x80}), IsOk());
  EXPECT_THAT(progress.confirmed_heads({"system", step}), IsOkAnd(std::nullopt));
  // The random bytes match here and the counter alone differs, 8 against 7.
  ASSERT_THAT(progress.set_confirmed_heads({"system", step_of(8, 0x77)}, {hash_of(1)}), IsOk());
  EXPECT_THAT(progress.confirmed_heads({"system", step}), IsOkAnd(std::nullopt));

  // Last sync times: a round trip, then what the calendar cannot hold and what does not decode.
  EXPECT_THAT(progress.last_synced(peer), IsOkAnd(std::nullopt));
  // The odd 123 milliseconds would expose a record that kept whole seconds.
  const auto when = *calendar::UtcDateTime::from_unix_millis(1'781'000'000'123);
  ASSERT_THAT(progress.set_last_synced(peer, when), IsOk());
  EXPECT_THAT(progress.last_synced(peer), IsOkAnd(Optional(when)));
  // This value decodes as an integer and fails only when turned into a date.
  record::Writer far;
  far.i64(INT64_MAX);
  ASSERT_THAT(device.store->put_setting(synced_setting(peer), far.bytes_written()), IsOk());
  EXPECT_THAT(progress.last_synced(peer), IsOkAnd(std::nullopt));
  ASSERT_THAT(device.store->put_setting(synced_setting(peer), std::vector<std::uint8_t>{0xff}), IsOk());
  EXPECT_THAT(progress.last_synced(peer), IsOkAnd(std::nullopt));
}

// A failing store must stay distinguishable from a missing record, so each call returns a failed
// result and not nullopt or a fresh state.
TEST_F(SyncProgressTest, StoreErrorsReachTheCaller) {
  device.storage->set_fault_hook([](storage::FaultPoint) { return false; });
  const DocumentKey key{"system", step_of(1, 1)};
  EXPECT_FALSE(progress.peer_state(key, peer).has_value());
  EXPECT_FALSE(progress.confirmed_heads(key).has_value());
  EXPECT_FALSE(progress.last_synced(peer).has_value());
  // Even an empty list of heads is written, so the fault shows here as well.
  EXPECT_FALSE(progress.set_confirmed_heads(key, {}).has_value());
  device.storage->set_fault_hook(nullptr);
}

// The last key is a cut-off "sync.peer", which must not match.
TEST(SyncProgressTracks, OnlyStatesAndConfirmedHeads) {
  EXPECT_TRUE(SyncProgress::tracks("sync.peer.system.00112233445566778899aabbccddeeff"));
  EXPECT_TRUE(SyncProgress::tracks("sync.confirmed.system"));
  EXPECT_FALSE(SyncProgress::tracks("sync.synced.00112233445566778899aabbccddeeff"));
  EXPECT_FALSE(SyncProgress::tracks("sync.identity"));
  EXPECT_FALSE(SyncProgress::tracks("sync.pee"));
}

}  // namespace
}  // namespace foundation::sync::testing
