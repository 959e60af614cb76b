// Makes the Nth database step of an operation fail, for N = 1, 2, ... until the operation
// runs through, and checks after reopening the file that each failure left the stored state
// exactly as it was (or, for the two-transaction wipe, at its documented halfway point).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "foundation/storage/database.h"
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
};

void seed(Storage& storage) {
  auto write = storage.begin_write();
  ASSERT_THAT(write, IsOk());
  for (Table table : {Table::vault, Table::documents, Table::settings, Table::preferences}) {
    ASSERT_THAT(write->insert(table, "record", bytes("old")), IsOk());
    ASSERT_THAT(write->insert(table, "other", bytes("old")), IsOk());
  }
  for (std::uint64_t sequence = 0; sequence < 3; ++sequence) {
    ASSERT_THAT(write->insert_chunk("system", sequence, bytes("c")), IsOk());
    ASSERT_THAT(write->insert_chunk("system.incoming", sequence, bytes("i")), IsOk());
  }
  ASSERT_THAT(write->commit(), IsOk());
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

  Dump state_after(const Operation& operation) {
    auto storage = fresh();
    EXPECT_THAT(operation(storage), IsOk());
    return dump(*storage);
  }

  void check(const FaultCase& c) {
    SCOPED_TRACE(c.name);
    const Dump after = state_after(c.operation);
    const std::optional<Dump> halfway = c.halfway ? std::optional(state_after(*c.halfway)) : std::nullopt;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(n);
      ASSERT_LT(n, 1000) << "the operation never ran through";
      auto storage = fresh();
      ASSERT_NE(storage, nullptr);
      const Dump before = dump(*storage);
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
      const Dump stored = dump(*storage);

      if (!failed_at) {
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
};

TEST_F(FaultInjectionTest, EveryDatabaseWriteLandsWholeOrNotAtAll) {
  const Operation wipe_user_data = [](const auto& s) { return s->wipe_user_data(); };
  const FaultCase cases[] = {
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
  for (const FaultCase& c : cases) check(c);
}

}  // namespace
}  // namespace foundation::storage::testing
