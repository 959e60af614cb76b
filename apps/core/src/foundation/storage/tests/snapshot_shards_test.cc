#include "foundation/storage/snapshot_shards.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "foundation/storage/sealed_store.h"
#include "foundation/storage/tests/storage_fixture.h"

namespace foundation::storage::testing {
namespace {

using ::testing::ElementsAre;

Bytes random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out(size);
  for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

std::set<Bytes> pieces_of(const Bytes& bytes) {
  std::set<Bytes> out;
  std::size_t start = 0;
  for (const std::size_t end : pieces::cut(bytes)) {
    out.emplace(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(end));
    start = end;
  }
  return out;
}

TEST(SnapshotPiecesTest, CutsFollowTheContentSoAChangeLeavesTheOtherPieces) {
  EXPECT_THAT(pieces::cut(Bytes{}), ElementsAre());
  EXPECT_THAT(pieces::cut(Bytes(100, 1)), ElementsAre(100u));
  // Bytes without any cut point are cut at the largest size.
  EXPECT_THAT(pieces::cut(Bytes(pieces::kMaxBytes + 5, 0)), ElementsAre(pieces::kMaxBytes, pieces::kMaxBytes + 5));

  const Bytes before = random_bytes(1 << 20, 1);
  const std::vector<std::size_t> ends = pieces::cut(before);
  ASSERT_FALSE(ends.empty());
  EXPECT_EQ(ends.back(), before.size());
  std::size_t start = 0;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    EXPECT_LE(ends[i] - start, pieces::kMaxBytes);
    if (i + 1 < ends.size()) {
      EXPECT_GE(ends[i] - start, pieces::kMinBytes);
    }
    start = ends[i];
  }

  // Bytes inserted in the middle change one or two pieces; the others are the same bytes.
  Bytes after = before;
  const Bytes inserted = random_bytes(300, 2);
  after.insert(after.begin() + 400'000, inserted.begin(), inserted.end());
  const std::set<Bytes> old_pieces = pieces_of(before);
  std::size_t fresh = 0;
  for (const Bytes& piece : pieces_of(after)) fresh += old_pieces.contains(piece) ? 0 : 1;
  EXPECT_GE(fresh, 1u);
  EXPECT_LE(fresh, 3u);
}

TEST(SnapshotPiecesTest, ListsRoundTripAndDamagedOnesAreRefused) {
  const std::vector<pieces::PieceId> ids = {pieces::PieceId{1}, pieces::PieceId{2, 3}};
  const Bytes list = pieces::encode_list(ids);
  EXPECT_THAT(pieces::decode_list(list), IsOkAnd(std::optional(ids)));
  EXPECT_THAT(pieces::decode_list(pieces::encode_list({})), IsOkAnd(std::optional(std::vector<pieces::PieceId>{})));
  // A whole snapshot is no list.
  EXPECT_THAT(pieces::decode_list(bytes("VCRD whole")), IsOkAnd(std::optional<std::vector<pieces::PieceId>>()));
  EXPECT_THAT(pieces::decode_list(Bytes{}), IsOkAnd(std::optional<std::vector<pieces::PieceId>>()));

  const auto with = [&](auto change) {
    Bytes damaged = list;
    change(damaged);
    return damaged;
  };
  const Bytes damaged[] = {
      with([](Bytes& b) { b.resize(10); }),                 // cut inside the header
      with([](Bytes& b) { b[8] = 2; }),                     // an unknown version
      with([](Bytes& b) { b[9] = 3; }),                     // a count the bytes do not hold
      with([](Bytes& b) { b[12] = 0xff; }),                 // a count far beyond them
      with([](Bytes& b) { b.pop_back(); }),                 // a name cut short
      with([](Bytes& b) { b.push_back(0); }),               // bytes left over
  };
  for (const Bytes& bad : damaged) EXPECT_FALSE(pieces::decode_list(bad).has_value());
}

class SnapshotInPiecesTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    storage_ = open();
    ASSERT_NE(storage_, nullptr);
  }

  std::vector<std::string> piece_rows(std::string_view name) {
    auto read = storage_->begin_read();
    return read->keys(Table::documents, pieces::first_key(name), pieces::end_key(name)).value();
  }

  Bytes snapshot_of(const SealedStore& store, std::string_view name) {
    auto loaded = store.load_document(name);
    EXPECT_THAT(loaded, IsOk());
    if (!loaded || !loaded->snapshot) return {};
    return Bytes(loaded->snapshot->begin(), loaded->snapshot->end());
  }

  std::size_t chunks_of(const SealedStore& store, std::string_view name) {
    auto loaded = store.load_document(name);
    return loaded ? loaded->chunks.size() : 0;
  }

  // Commits made by `write`, counted through the fault hook.
  int commits_of(const std::function<StorageResult<void>()>& write) {
    int commits = 0;
    storage_->set_fault_hook([&](FaultPoint point) {
      commits += point == FaultPoint::commit ? 1 : 0;
      return true;
    });
    EXPECT_THAT(write(), IsOk());
    storage_->set_fault_hook(nullptr);
    return commits;
  }

  std::shared_ptr<Storage> storage_;
};

// The first snapshot writes every piece; the next, after a small change, only the changed ones
// and removes those no longer used. Chunks up to the given one go, later ones stay; the
// snapshot reads whole, also once the store is sealed again; a whole snapshot or a restart
// removes the pieces.
TEST_F(SnapshotInPiecesTest, OnlyChangedPiecesAreWrittenAndTheSnapshotReadsWhole) {
  const SealedStore store(storage_, key_of(1));
  // An older whole snapshot is replaced.
  ASSERT_THAT(store.replace_document_snapshot("system", bytes("whole")), IsOk());
  for (const char* chunk : {"c0", "c1", "c2"}) ASSERT_THAT(store.append_document_chunk("system", bytes(chunk)), IsOk());
  Bytes snapshot = random_bytes(600'000, 3);
  const int first = commits_of([&] { return store.write_document_snapshot("system", snapshot, 1); });
  const std::size_t pieces = piece_rows("system").size();
  EXPECT_GE(pieces, 600'000 / pieces::kMaxBytes);
  EXPECT_EQ(first, static_cast<int>(pieces) + 1);
  EXPECT_EQ(snapshot_of(store, "system"), snapshot);
  EXPECT_EQ(chunks_of(store, "system"), 1u);

  for (std::size_t i = 0; i < 10; ++i) snapshot[300'000 + i] ^= 0x5a;
  const int second = commits_of([&] { return store.write_document_snapshot("system", snapshot, 2); });
  // One or two pieces written, as many removed, and the switch.
  EXPECT_LE(second, 5);
  EXPECT_EQ(piece_rows("system").size(), pieces);
  EXPECT_EQ(snapshot_of(store, "system"), snapshot);
  EXPECT_EQ(chunks_of(store, "system"), 0u);
  // Another document's pieces are its own.
  ASSERT_THAT(store.write_document_snapshot("system.incoming", snapshot, 0), IsOk());
  EXPECT_EQ(piece_rows("system").size(), pieces);

  auto renewed = store.reseal(key_of(2), bytes("record"), [](std::string_view) { return true; });
  ASSERT_THAT(renewed, IsOk());
  EXPECT_EQ(snapshot_of(*renewed, "system"), snapshot);

  ASSERT_THAT(renewed->replace_document_snapshot("system", bytes("whole again")), IsOk());
  EXPECT_THAT(piece_rows("system"), ElementsAre());
  EXPECT_EQ(snapshot_of(*renewed, "system"), bytes("whole again"));
  ASSERT_THAT(renewed->write_document_snapshot("system", snapshot, 0), IsOk());
  ASSERT_THAT(renewed->restart_document("system", bytes("restarted"), "crdt.generation.system", bytes("g"),
                                        RetiredDocument{"system.incoming", "crdt.incoming.system"}),
              IsOk());
  EXPECT_THAT(piece_rows("system"), ElementsAre());
  EXPECT_THAT(piece_rows("system.incoming"), ElementsAre());
  EXPECT_EQ(snapshot_of(*renewed, "system"), bytes("restarted"));
}

// Whichever step fails, the store holds the earlier snapshot with all its chunks or the new one
// with the chunks after it, and the next write leaves no piece unused.
TEST_F(SnapshotInPiecesTest, AFailureAtAnyStepLeavesOneWholeSnapshot) {
  const Bytes old_snapshot = random_bytes(300'000, 4);
  Bytes new_snapshot = old_snapshot;
  for (std::size_t i = 0; i < 40'000; ++i) new_snapshot[100'000 + i] ^= 0x33;
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 200) << "the write never ran through";
    ASSERT_THAT(storage_->reset(), IsOk());
    const SealedStore store(storage_, key_of(1));
    ASSERT_THAT(store.write_document_snapshot("system", old_snapshot, 0), IsOk());
    for (const char* chunk : {"c0", "c1"}) ASSERT_THAT(store.append_document_chunk("system", bytes(chunk)), IsOk());

    int seen = 0;
    storage_->set_fault_hook([&](FaultPoint point) { return point == FaultPoint::compact || ++seen != n; });
    const auto written = store.write_document_snapshot("system", new_snapshot, 0);
    storage_->set_fault_hook(nullptr);

    const Bytes stored = snapshot_of(store, "system");
    const std::size_t chunks = chunks_of(store, "system");
    if (stored == new_snapshot) {
      EXPECT_EQ(chunks, 1u);
    } else {
      EXPECT_FALSE(written.has_value());
      EXPECT_EQ(stored, old_snapshot);
      EXPECT_EQ(chunks, 2u);
    }
    ASSERT_THAT(store.write_document_snapshot("system", old_snapshot, 1), IsOk());
    EXPECT_EQ(snapshot_of(store, "system"), old_snapshot);
    EXPECT_EQ(piece_rows("system").size(), pieces::cut(old_snapshot).size());
    if (written) break;
  }
}

TEST_F(SnapshotInPiecesTest, AMissingPieceFailsTheLoad) {
  const SealedStore store(storage_, key_of(1));
  ASSERT_THAT(store.write_document_snapshot("system", random_bytes(200'000, 5), 0), IsOk());
  const auto rows = piece_rows("system");
  ASSERT_GE(rows.size(), 2u);
  {
    auto write = storage_->begin_write();
    ASSERT_THAT(write, IsOk());
    ASSERT_THAT(write->remove(Table::documents, rows[1]), IsOk());
    ASSERT_THAT(write->commit(), IsOk());
  }
  EXPECT_THAT(store.load_document("system"), IsError(StorageError::database("a snapshot piece is missing")));
}

}  // namespace
}  // namespace foundation::storage::testing
