// Makes the Nth step of an operation fail, for N = 1, 2, ... until the operation runs
// through, and checks after reopening the file that each failure left the stored state exactly
// as it was (or, for the two-transaction wipe, at its documented halfway point). The steps are
// the database's statements and commits, and, below SQLite, the disk's writes and syncs
// followed by a power cut that loses everything unsynced.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <span>

#include "foundation/crypto/aead.h"
#include "foundation/storage/database.h"
#include "foundation/storage/sealed_store.h"
#include "foundation/storage/tests/failing_file_system.h"
#include "foundation/storage/tests/storage_fixture.h"

namespace foundation::storage::testing {
namespace {

using Operation = std::function<StorageResult<void>(const std::shared_ptr<Storage>&)>;

struct FaultCase {
  const char* name;
  Operation operation;
  bool advances_epoch = false;
  // A state that a failure may also leave: the first of two transactions committed.
  std::optional<Operation> halfway;
  // Its commit is deferred: a power cut before the next flush may lose it whole.
  bool deferred = false;
};

// Sealed values differ at every write (fresh nonces), so states are compared opened: each
// sealed value becomes the number of the key that opens it followed by its plaintext.
Bytes tagged(std::uint8_t tag, std::span<const std::uint8_t> rest) {
  Bytes out(1 + rest.size());
  out[0] = tag;
  std::copy(rest.begin(), rest.end(), out.begin() + 1);
  return out;
}

Bytes opened(const Bytes& value, const std::string& associated_data) {
  for (std::uint8_t key : {1, 2}) {
    auto plaintext = crypto::aead::open(key_of(key), value, bytes(associated_data));
    if (plaintext) return tagged(key, plaintext->span());
  }
  return tagged(0, value);
}

Dump opened_view(Dump d) {
  for (Row& row : d.tables[Table::settings]) row.value = opened(row.value, setting_aad(row.key));
  for (Row& row : d.tables[Table::documents]) row.value = opened(row.value, snapshot_aad(row.key));
  for (ChunkRow& row : d.chunks) row.value = opened(row.value, chunk_aad(row.name, row.sequence));
  return d;
}

void seed(Storage& storage) {
  auto write = storage.begin_write();
  ASSERT_THAT(write, IsOk());
  for (Table table : {Table::vault, Table::preferences}) {
    ASSERT_THAT(write->insert(table, "record", bytes("old")), IsOk());
    ASSERT_THAT(write->insert(table, "other", bytes("old")), IsOk());
  }
  ASSERT_THAT(write->commit(), IsOk());
  const SealedStore store(storage.shared_from_this(), key_of(1));
  for (const char* key : {"sync.identity", "sync.peer.ab", "crdt.incoming.system", "other"}) {
    ASSERT_THAT(store.put_setting(key, bytes(key)), IsOk());
  }
  for (const char* name : {"profile", "system", "system.incoming"}) {
    ASSERT_THAT(store.replace_document_snapshot(name, bytes(name)), IsOk());
    for (int i = 0; i < 3; ++i) ASSERT_THAT(store.append_document_chunk(name, bytes("c")), IsOk());
  }
}

class FaultInjectionTest : public StorageTest {
 protected:
  std::shared_ptr<Storage> fresh() {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto storage = open();
    if (storage) seed(*storage);
    return storage;
  }

  // A seeded store and its state, before the operation under test.
  void start(std::shared_ptr<Storage>& storage, Dump& before) {
    storage = fresh();
    ASSERT_NE(storage, nullptr);
    before = opened_view(dump(*storage));
  }

  Dump state_after(const Operation& operation) {
    auto storage = fresh();
    EXPECT_THAT(operation(storage), IsOk());
    return opened_view(dump(*storage));
  }

  // Faults from the storage's own hook: the Nth transaction begin, statement or commit fails.
  void check_statements(const FaultCase& c) {
    SCOPED_TRACE(c.name);
    const Dump after = state_after(c.operation);
    const std::optional<Dump> halfway = c.halfway ? std::optional(state_after(*c.halfway)) : std::nullopt;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(n);
      ASSERT_LT(n, 1000) << "the operation never ran through";
      std::shared_ptr<Storage> storage;
      Dump before;
      ASSERT_NO_FATAL_FAILURE(start(storage, before));
      int seen = 0;
      std::optional<FaultPoint> failed_at;
      storage->set_fault_hook([&](FaultPoint point) {
        if (++seen != n) return true;
        failed_at = point;
        return false;
      });
      const auto outcome = c.operation(storage);
      storage->set_fault_hook({});
      const std::uint64_t epoch = storage->seal_epoch();
      storage.reset();
      storage = open();
      ASSERT_NE(storage, nullptr);
      const Dump stored = opened_view(dump(*storage));

      if (!failed_at) {
        EXPECT_GT(n, 2) << "the hook never reached the operation's statements";
        EXPECT_THAT(outcome, IsOk());
        EXPECT_EQ(stored, after);
        return;
      }
      EXPECT_THAT(outcome, IsError(StorageError::database("injected fault")));
      if (halfway && stored == *halfway) continue;
      EXPECT_EQ(stored, before) << "failed at point " << static_cast<int>(*failed_at);
      if (c.advances_epoch) {
        // The epoch moves just before the commit, and stays moved when the commit fails.
        EXPECT_EQ(epoch, *failed_at == FaultPoint::commit ? 1u : 0u);
      }
    }
  }

  // Faults of the disk: its Nth write, truncation, sync or deletion fails and it is gone from
  // then on; then the power is cut. A reported success must survive; a reported failure must
  // leave nothing behind.
  void check_power_cuts(const FaultCase& c) {
    SCOPED_TRACE(c.name);
    // A power cut loses what the disk was not told to keep: the production mode.
    options_ = StorageOptions{};
    FailingFileSystem& disk = FailingFileSystem::install();
    const Dump after = state_after(c.operation);
    const std::optional<Dump> halfway = c.halfway ? std::optional(state_after(*c.halfway)) : std::nullopt;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(n);
      ASSERT_LT(n, 1000) << "the operation never ran through";
      std::shared_ptr<Storage> storage;
      Dump before;
      ASSERT_NO_FATAL_FAILURE(start(storage, before));
      disk.arm(n);
      const auto outcome = c.operation(storage);
      const bool failed = disk.failed();
      disk.fail_now();
      storage.reset();
      disk.power_cut();
      storage = open();
      ASSERT_NE(storage, nullptr);
      const Dump stored = opened_view(dump(*storage));

      if (outcome) {
        if (!(c.deferred && stored == before)) {
          EXPECT_EQ(stored, after) << "an acknowledged write was lost";
        }
      } else if (!(halfway && stored == *halfway)) {
        EXPECT_EQ(stored, before) << outcome.error();
      }
      if (!failed) {
        EXPECT_THAT(outcome, IsOk());
        return;
      }
    }
  }
};

std::vector<FaultCase> database_cases() {
  const Operation wipe_user_data = [](const auto& s) { return s->wipe_user_data(); };
  return {
      {"write_preference", [](const auto& s) { return s->write_preference("record", bytes("new")); }, false, {}},
      {"write_vault_entry", [](const auto& s) { return s->write_vault_entry("new", bytes("new")); }, false, {}},
      {"wipe_user_data", wipe_user_data, true, {}},
      {"wipe_everything", [](const auto& s) { return s->wipe_everything(); }, true, wipe_user_data},
      {"reset", [](const auto& s) { return s->reset(); }, true, {}},
      {"raw transaction",
       [](const std::shared_ptr<Storage>& s) -> StorageResult<void> {
         RESULT_TRY(WriteTransaction write, s->begin_write());
         RESULT_TRY_VOID(write.insert(Table::documents, "system", bytes("snapshot")));
         RESULT_TRY_VOID(write.remove_chunks("system"));
         RESULT_TRY_VOID(write.insert_chunk("system", 0, bytes("first")));
         RESULT_TRY_VOID(write.remove(Table::settings, "other"));
         RESULT_TRY_VOID(write.clear(Table::preferences));
         return write.commit();
       },
       false, {}},
  };
}

std::vector<FaultCase> sealed_store_cases() {
  const auto with_store = [](auto write) {
    return [write](const std::shared_ptr<Storage>& s) -> StorageResult<void> {
      const SealedStore store(s, key_of(1));
      return write(store);
    };
  };
  return {
      {"put_setting", with_store([](const SealedStore& s) { return s.put_setting("sync.identity", bytes("new")); }),
       false, {}},
      {"delete_setting", with_store([](const SealedStore& s) { return s.delete_setting("sync.identity"); }), false,
       {}},
      {"append_document_chunk", with_store([](const SealedStore& s) -> StorageResult<void> {
         RESULT_TRY_VOID(s.append_document_chunk("profile", bytes("p2")));
         return {};
       }),
       false, {}},
      {"replace_document_snapshot",
       with_store([](const SealedStore& s) { return s.replace_document_snapshot("profile", bytes("folded")); }),
       false, {}, true},
      {"replace_document_snapshot through a chunk",
       with_store([](const SealedStore& s) { return s.replace_document_snapshot("profile", bytes("folded"), 1); }),
       false, {}, true},
      {"restart_document", with_store([](const SealedStore& s) {
         return s.restart_document("system", bytes("switched"), "crdt.generation.system", bytes("g"),
                                   RetiredDocument{"system.incoming", "crdt.incoming.system"});
       }),
       false, {}},
      {"reseal", with_store([](const SealedStore& s) -> StorageResult<void> {
         RESULT_TRY_VOID(s.reseal(key_of(2), bytes("new record"),
                                  [](std::string_view key) { return !key.starts_with("sync.peer."); }));
         return {};
       }),
       true, {}},
  };
}

TEST_F(FaultInjectionTest, EveryDatabaseWriteLandsWholeOrNotAtAll) {
  for (const FaultCase& c : database_cases()) check_statements(c);
}

TEST_F(FaultInjectionTest, EverySealedStoreWriteLandsWholeOrNotAtAll) {
  for (const FaultCase& c : sealed_store_cases()) check_statements(c);
}

TEST_F(FaultInjectionTest, APowerCutKeepsEveryAcknowledgedDatabaseWriteAndNothingElse) {
  std::vector<FaultCase> cases = database_cases();
  cases.push_back({"compact after reset",
                   [](const std::shared_ptr<Storage>& s) -> StorageResult<void> {
                     RESULT_TRY_VOID(s->reset());
                     s->compact();
                     return {};
                   },
                   true, {}});
  for (const FaultCase& c : cases) check_power_cuts(c);
}

TEST_F(FaultInjectionTest, APowerCutKeepsEveryAcknowledgedSealedStoreWriteAndNothingElse) {
  for (const FaultCase& c : sealed_store_cases()) check_power_cuts(c);
}

// The lighter modes that tests use are really lighter: only the production mode keeps a
// commit through a power cut that follows it.
TEST_F(FaultInjectionTest, OnlyTheFullModeKeepsACommitThroughAPowerCut) {
  FailingFileSystem& disk = FailingFileSystem::install();
  for (const auto& [mode, kept] : {std::pair{Synchronous::full, true}, std::pair{Synchronous::off, false}}) {
    SCOPED_TRACE(static_cast<int>(mode));
    options_ = StorageOptions{mode};
    auto storage = fresh();
    ASSERT_NE(storage, nullptr);
    disk.arm(std::numeric_limits<int>::max());
    ASSERT_THAT(storage->write_preference("after", bytes("value")), IsOk());
    storage.reset();
    disk.power_cut();
    storage = open();
    ASSERT_NE(storage, nullptr);
    EXPECT_THAT(storage->read_preference("after"),
                IsOkAnd(kept ? std::optional<Bytes>(bytes("value")) : std::optional<Bytes>()));
  }
}

// A deferred commit skips its flush, yet lands whole or not at all, and the next immediate
// commit carries it to the disk: the level never sticks to the transactions after it.
TEST_F(FaultInjectionTest, ADeferredCommitIsKeptByTheNextImmediateOne) {
  FailingFileSystem& disk = FailingFileSystem::install();
  options_ = StorageOptions{};
  const auto deferred_write = [](Storage& storage) -> StorageResult<void> {
    RESULT_TRY(WriteTransaction write, storage.begin_write(Durability::deferred));
    RESULT_TRY_VOID(write.insert(Table::preferences, "deferred", bytes("value")));
    RESULT_TRY_VOID(write.insert(Table::preferences, "record", bytes("new")));
    return write.commit();
  };
  for (const bool followed : {false, true}) {
    SCOPED_TRACE(followed);
    auto storage = fresh();
    ASSERT_NE(storage, nullptr);
    disk.arm(std::numeric_limits<int>::max());
    ASSERT_THAT(deferred_write(*storage), IsOk());
    if (followed) {
      ASSERT_THAT(storage->write_preference("after", bytes("value")), IsOk());
    }
    disk.fail_now();
    storage.reset();
    disk.power_cut();
    storage = open();
    ASSERT_NE(storage, nullptr);
    const auto kept = [&](bool yes, const char* value) {
      return yes ? std::optional<Bytes>(bytes(value)) : std::optional<Bytes>();
    };
    EXPECT_THAT(storage->read_preference("deferred"), IsOkAnd(kept(followed, "value")));
    EXPECT_THAT(storage->read_preference("record"), IsOkAnd(kept(true, followed ? "new" : "old")));
    // Kept: the immediate write after a deferred one flushes at the production level.
    EXPECT_THAT(storage->read_preference("after"), IsOkAnd(kept(followed, "value")));
  }
}

}  // namespace
}  // namespace foundation::storage::testing
