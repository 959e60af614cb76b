// Saves, chunks, sync messages and sync states written by earlier format versions, kept as
// files: whatever the format becomes, these must still read to the same documents.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crdt/sync.h"
#include "test_support.h"
#include "testing/result_matchers.h"

namespace crdt {
namespace {

using crdt_test::dump;

std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(VELDRIN_SOURCE_DIR) + "/libs/crdt/tests/fixtures/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ChangeHash hash_of(const std::string& hex) {
  ChangeHash h{};
  for (std::size_t i = 0; i < h.size(); ++i)
    h[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return h;
}

// Two actors, a concurrent put, a delete, counters, a list, a text and every scalar kind.
const std::string kSaved =
    "{b:bytes[3],entry:{duration_minutes:45,laterality:\"left\",notes:text(Suite tr\xC3\xA8s simples, revoir "
    "\xC3\xA0 J15 \xF0\x9F\x98\x80.),surgery_date:\"2024-03-14\",},f:2.5,list:[3.5,\"deux\",table{},],"
    "n:counter(7),ok:1,t:timestamp(1710400000000),title:\"Journal B\",u:9223372036854775808,}";
const ChangeHash kSavedHead = hash_of("80c4481cfb64008a1210361f372ffe8b157a7ea8870522e31996acc407c75983");

TEST(FormatFixtures, VersionOneSaveAndChunkLoad) {
  auto saved = Document::load(fixture("save_v1.bin"));
  ASSERT_THAT(saved, IsOk());
  EXPECT_EQ(dump(*saved), kSaved);
  EXPECT_EQ(saved->heads(), std::vector<ChangeHash>{kSavedHead});
  EXPECT_EQ(saved->change_count(), 5u);
  auto again = Document::load(saved->save());
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(dump(*again), kSaved);
  EXPECT_EQ(again->heads(), saved->heads());

  // The chunk holds the last two changes: alone they wait for their dependencies.
  Document d(crdt_test::actor(5));
  EXPECT_THAT(d.load_incremental(fixture("chunk_v1.bin")), IsOkAnd(0u));
  EXPECT_EQ(d.queued().size(), 2u);
  EXPECT_FALSE(d.missing_deps().empty());
  EXPECT_THAT(d.load_incremental(fixture("save_v1.bin")), IsOkAnd(5u));
  EXPECT_TRUE(d.queued().empty());
  EXPECT_EQ(dump(d), kSaved);
  EXPECT_EQ(d.heads(), saved->heads());
}

// The same document saved in segments without its state (version 2): it loads by replay,
// and saves again with its state. With its state as one record (version 3) or in segments
// (version 4), with its history in columns too (version 5), with its state in columns too
// (version 6), those columns with keys sharing their start and texts named by number, with
// its text derived from the history (version 7): it loads from the state, reads its history
// back when asked, and saves again in the current form.
TEST(FormatFixtures, SegmentedSavesOfEveryVersionLoad) {
  for (const char* name : {"save_v2.bin", "save_v3.bin", "save_v4.bin", "save_v5.bin", "save_v6.bin",
                           "save_v6_shared_keys.bin", "save_v7.bin"}) {
    SCOPED_TRACE(name);
    auto saved = Document::load(fixture(name));
    ASSERT_THAT(saved, IsOk());
    EXPECT_EQ(dump(*saved), kSaved);
    EXPECT_EQ(saved->heads(), std::vector<ChangeHash>{kSavedHead});
    EXPECT_EQ(saved->change_count(), 5u);
    auto again = Document::load(saved->save());
    ASSERT_THAT(again, IsOk());
    EXPECT_EQ(dump(*again), kSaved);
    EXPECT_EQ(again->heads(), saved->heads());
    EXPECT_EQ(again->change_bytes(kSavedHead), saved->change_bytes(kSavedHead));
    EXPECT_EQ(again->changes_since({}).size(), 5u);
  }
}

TEST(FormatFixtures, VersionOneSyncMessagesAndStateDecode) {
  // A have, then five changes deflated, then one change in the clear.
  Document d(crdt_test::actor(6));
  SyncState state;
  for (const char* name : {"sync_message_v1_0.bin", "sync_message_v1_1.bin", "sync_message_v1_2.bin"}) {
    auto m = SyncMessage::decode(fixture(name));
    ASSERT_THAT(m, IsOk()) << name;
    ASSERT_THAT(receive_sync_message(d, state, *m), IsOk()) << name;
  }
  std::string expected = kSaved;
  expected.replace(expected.find("\"left\""), 6, "\"right\"");
  EXPECT_EQ(dump(d), expected);
  EXPECT_EQ(d.heads(), std::vector<ChangeHash>{
                           hash_of("90d113dedfb7c0a687761ab9d14685164eab70eac129248ab27247e8242d2973")});
  EXPECT_EQ(SyncState::decode(fixture("sync_state_v1.bin")).shared_heads(),
            std::vector<ChangeHash>{kSavedHead});
}

}  // namespace
}  // namespace crdt
