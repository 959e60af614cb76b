// Test helpers: a fresh database with a sealed store, actors, and counts of stored rows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "foundation/crdt/document.h"
#include "foundation/crdt/snapshot_writer.h"
#include "foundation/crdt/values.h"
#include "foundation/storage/tests/storage_fixture.h"

namespace foundation::crdt::testing {

inline ::crdt::ActorId actor_of(std::uint8_t fill) { return ::crdt::ActorId(16, fill); }

class DocumentTest : public storage::testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    storage_ = open();
    ASSERT_NE(storage_, nullptr);
    store_ = std::make_shared<storage::SealedStore>(storage_, storage::testing::key_of(7));
  }
  void TearDown() override {
    store_.reset();
    storage_.reset();
    StorageTest::TearDown();
  }

  // Closes the database and opens it again, as a restart of the program would.
  void reopen() {
    store_.reset();
    storage_.reset();
    storage_ = open();
    ASSERT_NE(storage_, nullptr);
    store_ = std::make_shared<storage::SealedStore>(storage_, storage::testing::key_of(7));
  }

  Document load(const std::string& name, const ::crdt::ActorId& actor = actor_of(1)) {
    auto loaded = Document::load(name, store_, actor);
    EXPECT_THAT(loaded, IsOk());
    if (!loaded) std::abort();
    return std::move(loaded).value();
  }

  std::size_t chunk_count(std::string_view name) {
    const auto chunks = storage::testing::dump(*storage_).chunks;
    return static_cast<std::size_t>(std::count_if(
        chunks.begin(), chunks.end(), [&](const storage::ChunkRow& row) { return row.name == name; }));
  }

  bool has_snapshot(std::string_view name) {
    const auto rows = storage::testing::dump(*storage_).tables[storage::Table::documents];
    return std::any_of(rows.begin(), rows.end(), [&](const storage::Row& row) { return row.key == name; });
  }

  // Makes every database statement fail until heal().
  void fail_statements() {
    storage_->set_fault_hook(
        [](storage::FaultPoint point) { return point != storage::FaultPoint::statement; });
  }
  void heal() { storage_->set_fault_hook(nullptr); }
  // Makes the commits of other threads than this one (the snapshots') fail until heal().
  void fail_snapshot_commits() {
    storage_->set_fault_hook([test = std::this_thread::get_id()](storage::FaultPoint point) {
      return point != storage::FaultPoint::commit || std::this_thread::get_id() == test;
    });
  }

  // Stores `count` edits "k1", "k2"... as one chunk each.
  void fill_chunks(Document& doc, int count) {
    for (int i = 1; i <= count; ++i) {
      ASSERT_THAT(set_i64(doc.live(), ::crdt::kRoot, "k" + std::to_string(i), i), IsOk());
      ASSERT_TRUE(doc.live().commit().has_value());
      ASSERT_THAT(doc.persist(), IsOk());
    }
  }

  std::shared_ptr<storage::Storage> storage_;
  Store store_;
};

// Holds every snapshot write back at its start until let_go() or the end of its scope;
// `reached` is set once the first one is held.
class HeldSnapshots {
 public:
  HeldSnapshots() {
    set_snapshot_pause([state = state_](const std::string&) {
      std::call_once(state->reached_once, [&] { state->reached.set_value(); });
      state->released.wait();
    });
  }
  ~HeldSnapshots() {
    let_go();
    set_snapshot_pause(nullptr);
  }
  HeldSnapshots(const HeldSnapshots&) = delete;
  HeldSnapshots& operator=(const HeldSnapshots&) = delete;

  void let_go() {
    std::call_once(state_->release_once, [&] { state_->release.set_value(); });
  }
  void wait_reached() const { state_->reached_future.wait(); }

 private:
  struct State {
    std::promise<void> reached;
    std::shared_future<void> reached_future = reached.get_future().share();
    std::once_flag reached_once;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::once_flag release_once;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Writes one integer under `key` and commits it.
inline void edit(::crdt::Document& doc, const std::string& key, std::int64_t value) {
  ASSERT_THAT(set_i64(doc, ::crdt::kRoot, key, value), IsOk());
  ASSERT_TRUE(doc.commit().has_value());
}

// The integer under a root key.
inline std::optional<std::int64_t> number(const ::crdt::Document& doc, const std::string& key) {
  return get_i64(doc, ::crdt::kRoot, key).value();
}

}  // namespace foundation::crdt::testing
