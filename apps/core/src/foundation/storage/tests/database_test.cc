/*
 * Exercises Storage against real files in the fixture's directory: rows and chunks, wipes, file
 * modes, the lock on the file, transactions, compaction and the move of the log into the database.
 * Most tests write through a transaction or a one-call write, then compare a dump of the tables
 * with the expected one, or look at the files themselves. A transaction dropped without a commit
 * must leave nothing behind, and several tests use that. Where threads or processes take part,
 * pipes, promises and joins fix the order of events.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "foundation/storage/database.h"
#include "foundation/storage/tests/storage_fixture.h"

namespace foundation::storage::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::Optional;
using ::testing::Property;

// Matches the whole message, so a changed wording or prefix fails the test.
auto HasMessage(const std::string& text) { return Property(&StorageError::message, Eq(text)); }

using DatabaseTest = StorageTest;

TEST_F(DatabaseTest, OpenCreatesTheFileAndReopeningKeepsEveryRow) {
  // The mask can only be read by setting it, so it is set and put back at once.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  {
    // This storage lives in an inner scope because a second opening is refused while the first one
    // exists.
    auto storage = open();
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(dump(*storage), Dump({{{Table::vault, {}}, {Table::documents, {}}, {Table::settings, {}},
                                     {Table::preferences, {}}},
                                    {}}));
    EXPECT_EQ(storage->seal_epoch(), 0u);
    ASSERT_THAT(storage->write_vault_entry("record", bytes("v1")), IsOk());
    ASSERT_THAT(storage->write_preference("appearance.zoom", bytes("1.25")), IsOk());
    auto write = storage->begin_write();
    ASSERT_THAT(write, IsOk());
    ASSERT_THAT(write->insert_chunk("system", 0, bytes("c0")), IsOk());
    ASSERT_THAT(write->commit(), IsOk());
  }
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  // The process mask can only take bits away from 0600: a mask of 022 leaves 0600, one of 0200
  // leaves 0400.
  EXPECT_EQ(info.st_mode & 0777, 0600 & ~mask);

  auto storage = open();
  ASSERT_NE(storage, nullptr);
  EXPECT_THAT(storage->read_vault_entry("record"), IsOkAnd(Optional(bytes("v1"))));
  EXPECT_THAT(storage->read_preference("appearance.zoom"), IsOkAnd(Optional(bytes("1.25"))));
  EXPECT_THAT(dump(*storage).chunks, ElementsAre(ChunkRow{"system", 0, bytes("c0")}));
}

TEST_F(DatabaseTest, PlainTablesStoreAnyKeyAndValueAsGiven) {
  auto storage = open();
  ASSERT_NE(storage, nullptr);
  EXPECT_THAT(storage->read_preference("absent"), IsOkAnd(Eq(std::nullopt)));
  EXPECT_THAT(storage->read_vault_entry("record"), IsOkAnd(Eq(std::nullopt)));

  // Writing the same key twice replaces the value instead of failing on a duplicate.
  ASSERT_THAT(storage->write_preference("security.auto_lock", bytes("minutes5")), IsOk());
  ASSERT_THAT(storage->write_preference("security.auto_lock", bytes("never")), IsOk());
  EXPECT_THAT(storage->read_preference("security.auto_lock"), IsOkAnd(Optional(bytes("never"))));

  // Keys that would change a statement built from text, empty keys and values, a NUL inside.
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"x'); DROP TABLE vault; --", bytes("quoted")},
      {"", bytes("empty key")},
      {"empty value", Bytes{}},
      {std::string("nul\0inside", 10), Bytes{0, 1, 0, 255}},
      {"théâtre ✓", bytes("utf-8")},
  };
  // Everything is written before anything is read back, so that a key overwriting another one
  // would show.
  for (const auto& [key, value] : cases) {
    ASSERT_THAT(storage->write_vault_entry(key, value), IsOk()) << key;
  }
  for (const auto& [key, value] : cases) {
    EXPECT_THAT(storage->read_vault_entry(key), IsOkAnd(Optional(value))) << key;
  }
  // A key cut at its first NUL would have been stored as "nul" and found here.
  EXPECT_THAT(storage->read_vault_entry("nul"), IsOkAnd(Eq(std::nullopt)));
}

TEST_F(DatabaseTest, WipesAndResetEmptyTheirTablesAndAdvanceTheSealEpoch) {
  struct Case {
    const char* name;
    // A pointer to member lets the three operations share one test body. Documents, settings and
    // chunks are emptied by all of them; the two flags say what else survives.
    StorageResult<void> (Storage::*operation)();
    bool keeps_vault;
    bool keeps_preferences;
  };
  const Case cases[] = {
      {"wipe_user_data", &Storage::wipe_user_data, true, true},
      {"wipe_everything", &Storage::wipe_everything, false, true},
      {"reset", &Storage::reset, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty directory, with the previous case's storage already closed,
    // so its seal epoch starts at 0.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto storage = open();
    ASSERT_NE(storage, nullptr);
    auto write = storage->begin_write();
    ASSERT_THAT(write, IsOk());
    // Each value names its table, so that what a wipe erased can be looked for in the files.
    const auto marker = [](int table) { return "erased-or-kept-" + std::to_string(table) + std::string(40, 'q'); };
    for (Table table : {Table::vault, Table::documents, Table::settings, Table::preferences}) {
      ASSERT_THAT(write->insert(table, "k", bytes(marker(static_cast<int>(table)))), IsOk());
    }
    // Chunks are not a Table, so the number 9 marks them: their value reads "erased-or-kept-9"
    // followed by forty q's.
    ASSERT_THAT(write->insert_chunk("system", 0, bytes(marker(9))), IsOk());
    ASSERT_THAT(write->commit(), IsOk());
    const Dump before = dump(*storage);

    ASSERT_THAT(((*storage).*c.operation)(), IsOk());
    // One step from 0, whichever operation ran and however many tables it emptied.
    EXPECT_EQ(storage->seal_epoch(), 1u);
    Dump expected = before;
    expected.tables[Table::documents].clear();
    expected.tables[Table::settings].clear();
    expected.chunks.clear();
    if (!c.keeps_vault) expected.tables[Table::vault].clear();
    if (!c.keeps_preferences) expected.tables[Table::preferences].clear();
    EXPECT_EQ(dump(*storage), expected);
    // Nothing erased is left in the file or in its log.
    std::vector<int> erased = {static_cast<int>(Table::documents), static_cast<int>(Table::settings), 9};
    if (!c.keeps_vault) erased.push_back(static_cast<int>(Table::vault));
    if (!c.keeps_preferences) erased.push_back(static_cast<int>(Table::preferences));
    for (const int table : erased) {
      // The storage is still open, so the log cannot have vanished by a close: both files must
      // already be free of the erased text.
      for (const char* suffix : {"", "-wal"}) {
        EXPECT_FALSE(file_holds(path_.string() + suffix, marker(table))) << table << suffix;
      }
    }
    // The tables are still there and usable.
    ASSERT_THAT(storage->write_preference("after", bytes("x")), IsOk());
    ASSERT_THAT(storage->write_vault_entry("after", bytes("x")), IsOk());
  }
}

// The database, its log and its index are readable by their owner only, and files left
// readable by others (by an older version) are made private when opened.
TEST_F(DatabaseTest, TheDatabaseFilesArePrivate) {
  const auto mode_of = [](const std::string& file) {
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    return status.st_mode & 0777;
  };
  const std::string files[] = {path_.string(), path_.string() + "-wal", path_.string() + "-shm"};
  {
    auto storage = open();
    ASSERT_NE(storage, nullptr);
    ASSERT_THAT(storage->write_preference("k", bytes("v")), IsOk());
    // The mask 077 picks the group's and the others' bits. The owner's bits are left out, as the
    // process mask may have narrowed them.
    for (const auto& file : files) EXPECT_EQ(mode_of(file) & 077, 0u) << file;
  }
  for (const auto& file : files) {
    // Closing the last connection normally removes the log and its index. Opening in append mode
    // creates them again, empty, and leaves the database's content alone.
    std::ofstream(file, std::ios::app).flush();
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  }
  auto storage = open();
  ASSERT_NE(storage, nullptr);
  // The modes were just set to 0644, so exactly 0600 shows that opening tightened each file
  // itself, whatever the process mask.
  for (const auto& file : files) EXPECT_EQ(mode_of(file), 0600u) << file;
  EXPECT_THAT(storage->read_preference("k"), IsOkAnd(Optional(bytes("v"))));
}

TEST_F(DatabaseTest, AFileOfAnotherKindIsRefusedAndLeftAsItWas) {
  std::string content(8192, 'x');
  // The replacement is 18 characters long, as is the range it replaces, so the file keeps its 8192
  // bytes. Its start no longer matches the header SQLite looks for.
  content.replace(0, 18, "not a database ...");
  std::ofstream(path_, std::ios::binary) << content;
  auto storage = Storage::open(path_);
  EXPECT_THAT(storage, IsErrorThat(HasMessage("database error: file is not a database")));
  std::ifstream in(path_, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
  // The one entry is the refused file itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "no log file is left behind";

  // The path is a directory here; only the kind of the error is compared, not its text.
  EXPECT_THAT(Storage::open(dir_), IsErrorThat(Property(&StorageError::kind, StorageError::Kind::database)));
  EXPECT_THAT(Storage::open(dir_ / "missing" / "veldrin.db"),
              IsErrorThat(HasMessage("database error: cannot open the database file: No such file or directory")));
}

// Runs `child` in a forked process and returns its exit status; the child talks to the
// parent through the pipe ends it is given.
int fork_and_wait(const std::function<int()>& child) {
  const pid_t pid = ::fork();
  // _exit skips the exit handlers and buffered output copied from the parent, which would
  // otherwise run or be printed twice.
  if (pid == 0) ::_exit(child());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, so it cannot be mistaken for one that returned 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DatabaseTest, OnlyOneOpeningHoldsTheFileAtATime) {
  {
    auto first = open();
    ASSERT_NE(first, nullptr);
    EXPECT_THAT(Storage::open(path_), IsErrorThat(HasMessage("database error: the database file is already in use")));
    // Another process cannot take the lock either.
    const std::string path = path_.string();
    EXPECT_EQ(fork_and_wait([&] {
                // The child opens the file anew because a flock belongs to the open file
                // description: a descriptor inherited through fork would share the parent's lock
                // instead of competing with it.
                const int fd = ::open(path.c_str(), O_RDWR);
                // errno is read only after flock has failed. The child answers 0 when the lock was
                // refused because another holder has it.
                return ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 0 : 1;
              }),
              0);
  }
  // Released with the Storage: another process that holds it now keeps this one out.
  int ready[2];
  // The first pipe brings back the result of the child's lock attempt. Nothing is ever written to
  // this one: the child waits on it until the parent closes the write end.
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const std::string path = path_.string();
  const pid_t pid = ::fork();
  // The child first closes its own copy of the write end of release; with that copy open its read
  // would never see the end of the pipe.
  if (pid == 0) {
    ::close(release[1]);
    const int fd = ::open(path.c_str(), O_RDWR);
    const char ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    char byte;
    (void)!::read(release[0], &byte, 1);
    ::_exit(0);
  }
  char ok = 0;
  // Blocks until the child has tried the lock, so the opening below cannot run ahead of it.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  EXPECT_THAT(Storage::open(path_), IsErrorThat(HasMessage("database error: the database file is already in use")));
  ::close(release[1]);
  ::waitpid(pid, nullptr, 0);
  for (int fd : {ready[0], ready[1], release[0]}) ::close(fd);
  // The child has exited, which closed its descriptor and freed its lock, so the file can be
  // opened again.
  EXPECT_NE(open(), nullptr);
}

// Closing any descriptor of a file drops every record lock this process holds on it, the
// database engine's own included; a refused second opening must not do that.
TEST_F(DatabaseTest, ARefusedSecondOpeningLeavesTheEngineLocksInPlace) {
  auto first = open();
  ASSERT_NE(first, nullptr);
  ASSERT_THAT(first->write_preference("theme", bytes("dark")), IsOk());
  const std::string path = path_.string();
  // F_GETLK does not report locks held by the asking process, so the question has to come from a
  // forked child. Its exit status is 0 when somebody else holds a lock.
  const auto locked_elsewhere = [&] {
    return fork_and_wait([&] {
      const int fd = ::open(path.c_str(), O_RDWR);
      // Zeroed start and length make the probe cover the whole file, however long it is.
      struct flock probe {};
      probe.l_type = F_WRLCK;
      probe.l_whence = SEEK_SET;
      // The call overwrites l_type with F_UNLCK when the write lock could have been taken; any
      // other value means a conflicting lock exists.
      return ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK ? 0 : 1;
    });
  };
  // Shows that the engine holds a lock to begin with; without this the same check after the
  // refused opening would prove nothing.
  ASSERT_EQ(locked_elsewhere(), 0);
  EXPECT_THAT(Storage::open(path_), IsErrorThat(HasMessage("database error: the database file is already in use")));
  EXPECT_EQ(locked_elsewhere(), 0);
}

TEST_F(DatabaseTest, ChunksAreOrderedByNameThenNumberAndScannedByInclusiveBounds) {
  auto storage = open();
  ASSERT_NE(storage, nullptr);
  auto write = storage->begin_write();
  ASSERT_THAT(write, IsOk());
  // The numbers go in out of order, and 10 is among them because sorting as text would give 0, 1,
  // 10, 2.
  for (std::uint64_t sequence : {10u, 2u, 0u, 1u}) {
    ASSERT_THAT(write->insert_chunk("system", sequence, bytes("s" + std::to_string(sequence))), IsOk());
  }
  ASSERT_THAT(write->insert_chunk("system.incoming", 0, bytes("i0")), IsOk());
  ASSERT_THAT(write->insert_chunk("sys", 5, bytes("y5")), IsOk());
  // SQLite integers are signed and 64 bits wide, so 9223372036854775807 is the largest number a
  // chunk can have. The one above it must be refused, not wrapped to a negative, and the
  // transaction must still commit afterwards.
  const std::uint64_t largest_stored = std::numeric_limits<std::int64_t>::max();
  ASSERT_THAT(write->insert_chunk("edge", largest_stored, bytes("e")), IsOk());
  EXPECT_THAT(write->insert_chunk("edge", largest_stored + 1, bytes("e")),
              IsErrorThat(HasMessage("database error: sequence number out of range")));
  ASSERT_THAT(write->commit(), IsOk());

  auto read = storage->begin_read();
  ASSERT_THAT(read, IsOk());
  auto numbers = [&](std::string_view name, std::uint64_t from, std::uint64_t to) {
    std::vector<std::uint64_t> out;
    const auto rows = read->chunks(name, from, to);
    for (const ChunkRow& row : rows.value()) out.push_back(row.sequence);
    return out;
  };
  // This upper bound is larger than any stored number can be. It has to act as "no limit";
  // converted to a signed integer as it stands, it would become -1 and match nothing.
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  EXPECT_THAT(numbers("system", 0, max), ElementsAre(0, 1, 2, 10));
  EXPECT_THAT(numbers("system", 1, 2), ElementsAre(1, 2));
  EXPECT_THAT(numbers("system", 3, 9), ElementsAre());
  // Bounds in reverse order give an empty result, not an error.
  EXPECT_THAT(numbers("system", 2, 1), ElementsAre());
  EXPECT_THAT(numbers("edge", largest_stored, max), ElementsAre(largest_stored));
  EXPECT_THAT(numbers("edge", largest_stored + 1, max), ElementsAre());
  EXPECT_THAT(numbers("nothing", 0, max), ElementsAre());

  std::vector<std::string> order;
  const auto all = read->all_chunks();
  for (const ChunkRow& row : all.value()) order.push_back(row.name + "/" + std::to_string(row.sequence));
  // Names sort by their bytes and a name comes before its extensions: "sys", "system",
  // "system.incoming". Numbers sort by value within a name.
  EXPECT_THAT(order, ElementsAre("edge/9223372036854775807", "sys/5", "system/0", "system/1", "system/2",
                                 "system/10", "system.incoming/0"));

  auto tail = read->chunk_tail("system");
  ASSERT_THAT(tail, IsOk());
  // Four rows with 10 as the last number: the count is of rows present, not derived from the
  // highest number.
  EXPECT_EQ(tail->count, 4u);
  EXPECT_EQ(tail->last, 10u);
  tail = read->chunk_tail("nothing");
  ASSERT_THAT(tail, IsOk());
  EXPECT_EQ(tail->count, 0u);
  // An absent last number keeps "no chunks" apart from a single chunk numbered 0.
  EXPECT_EQ(tail->last, std::nullopt);
}

TEST_F(DatabaseTest, WriteTransactionsApplyOnlyWhenCommittedAndEndThere) {
  auto storage = open();
  ASSERT_NE(storage, nullptr);
  {
    // This transaction is never committed; the end of the scope drops it, and the dump below must
    // find nothing.
    auto write = storage->begin_write();
    ASSERT_THAT(write, IsOk());
    ASSERT_THAT(write->insert(Table::settings, "dropped", bytes("x")), IsOk());
    ASSERT_THAT(write->insert_chunk("doc", 0, bytes("x")), IsOk());
    // A transaction reads its own inserts before they are committed.
    EXPECT_THAT(write->get(Table::settings, "dropped"), IsOkAnd(Optional(bytes("x"))));
  }
  EXPECT_EQ(dump(*storage), Dump({{{Table::vault, {}}, {Table::documents, {}}, {Table::settings, {}},
                                   {Table::preferences, {}}},
                                  {}}));

  auto write = storage->begin_write();
  ASSERT_THAT(write, IsOk());
  ASSERT_THAT(write->insert(Table::settings, "kept", bytes("y")), IsOk());
  ASSERT_THAT(write->commit(), IsOk());
  // Once ended, a transaction answers every one of the calls below, reads included, with this same
  // error.
  const StorageError ended = StorageError::database("the transaction has ended");
  EXPECT_THAT(write->commit(), IsError(ended));
  EXPECT_THAT(write->insert(Table::settings, "late", bytes("z")), IsError(ended));
  EXPECT_THAT(write->get(Table::settings, "kept"), IsError(ended));
  // The writer slot is free again although the ended transaction still exists.
  EXPECT_THAT(storage->write_preference("next", bytes("w")), IsOk());
  EXPECT_THAT(dump(*storage).tables[Table::settings], ElementsAre(Row{"kept", bytes("y")}));
}

TEST_F(DatabaseTest, AReadSeesOneSnapshotWhileWritesCommitBesideIt) {
  auto storage = open();
  ASSERT_NE(storage, nullptr);
  auto seed = storage->begin_write();
  ASSERT_THAT(seed, IsOk());
  ASSERT_THAT(seed->insert(Table::documents, "doc", bytes("snapshot 1")), IsOk());
  ASSERT_THAT(seed->commit(), IsOk());

  auto read = storage->begin_read();
  ASSERT_THAT(read, IsOk());
  // A writer on another thread replaces the snapshot and adds a chunk while the read is open.
  std::thread([&] {
    // The commit has to succeed while the read is still open, so a reader must not block the
    // writer.
    auto write = storage->begin_write();
    ASSERT_THAT(write, IsOk());
    ASSERT_THAT(write->insert(Table::documents, "doc", bytes("snapshot 2")), IsOk());
    ASSERT_THAT(write->insert_chunk("doc", 0, bytes("chunk")), IsOk());
    ASSERT_THAT(write->commit(), IsOk());
  }).join();
  // This is the read's first query, and it comes after the other thread's commit. The snapshot
  // must therefore be fixed by begin_read itself, not by the first get.
  EXPECT_THAT(read->get(Table::documents, "doc"), IsOkAnd(Optional(bytes("snapshot 1"))));
  EXPECT_THAT(read->chunks("doc"), IsOkAnd(ElementsAre()));

  // A read begun now sees the newer state although the older read is still open beside it.
  auto fresh = storage->begin_read();
  ASSERT_THAT(fresh, IsOk());
  EXPECT_THAT(fresh->get(Table::documents, "doc"), IsOkAnd(Optional(bytes("snapshot 2"))));
  EXPECT_THAT(fresh->chunks("doc"), IsOkAnd(ElementsAre(ChunkRow{"doc", 0, bytes("chunk")})));
}

TEST_F(DatabaseTest, OneWriteTransactionAtATime) {
  auto storage = open();
  ASSERT_NE(storage, nullptr);
  auto first = storage->begin_write();
  ASSERT_THAT(first, IsOk());
  ASSERT_THAT(first->insert(Table::settings, "counter", bytes("1")), IsOk());
  // Waiting for itself would never end.
  EXPECT_THAT(storage->write_preference("p", bytes("v")),
              IsError(StorageError::database("a write transaction is already open on this thread")));

  std::atomic<bool> second_began{false};
  auto second = std::async(std::launch::async, [&] {
    auto write = storage->begin_write();
    second_began = true;
    EXPECT_THAT(write, IsOk());
    // It begins after the first committed, so it sees its row.
    EXPECT_THAT(write->get(Table::settings, "counter"), IsOkAnd(Optional(bytes("1"))));
    EXPECT_THAT(write->insert(Table::settings, "counter", bytes("2")), IsOk());
    EXPECT_THAT(write->commit(), IsOk());
  });
  // The pause gives the second writer time to begin too early. On a slow machine it may miss such
  // an error, but it cannot report one that did not happen.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(second_began);
  ASSERT_THAT(first->commit(), IsOk());
  // Waits for the second writer to commit, so that the dump below sees its value.
  second.get();
  EXPECT_THAT(dump(*storage).tables[Table::settings], ElementsAre(Row{"counter", bytes("2")}));

  // A transaction may end on another thread than the one that began it.
  auto moved = storage->begin_write();
  ASSERT_THAT(moved, IsOk());
  // The transaction moves into the thread's callable and is dropped there without a commit, so its
  // rollback runs on a thread that did not begin it.
  std::thread([transaction = std::move(moved).value()]() mutable {
    EXPECT_THAT(transaction.insert(Table::settings, "counter", bytes("3")), IsOk());
  }).join();
  // This thread began the moved transaction. The write succeeds only if ending it elsewhere also
  // cleared the mark that this thread has one open.
  EXPECT_THAT(storage->write_preference("p", bytes("v")), IsOk());
  EXPECT_THAT(dump(*storage).tables[Table::settings], ElementsAre(Row{"counter", bytes("2")}));
}

TEST_F(DatabaseTest, CompactionShrinksTheFileOnlyWhenNothingElseIsRunning) {
  auto storage = open();
  ASSERT_NE(storage, nullptr);
  auto fill = storage->begin_write();
  ASSERT_THAT(fill, IsOk());
  // 64 chunks of 32 KiB are 2 MiB of values, so with keys and page overhead the compacted file
  // must be larger than that.
  for (int i = 0; i < 64; ++i) {
    ASSERT_THAT(fill->insert_chunk("doc", static_cast<std::uint64_t>(i), Bytes(32 * 1024, 7)), IsOk());
  }
  ASSERT_THAT(fill->commit(), IsOk());
  storage->compact();
  const auto full = std::filesystem::file_size(path_);
  EXPECT_GT(full, 2u * 1024 * 1024);
  ASSERT_THAT(storage->reset(), IsOk());
  // The size after the reset is the yardstick for the attempts below: each one that does nothing
  // must leave it unchanged.
  const auto emptied = std::filesystem::file_size(path_);

  {
    // An open transaction makes compaction a silent no-op; the transaction is unharmed.
    auto read = storage->begin_read();
    ASSERT_THAT(read, IsOk());
    ASSERT_THAT(storage->write_preference("p", bytes("v")), IsOk());
    storage->compact();
    EXPECT_EQ(std::filesystem::file_size(path_), emptied);
    // The read began before "p" was written, so a missing row shows that its snapshot outlived the
    // compaction attempt.
    EXPECT_THAT(read->get(Table::preferences, "p"), IsOkAnd(Eq(std::nullopt)));
  }
  {
    // The write transaction is open on the calling thread itself, so compaction must give up at
    // once; waiting for the writer would never end.
    auto write = storage->begin_write();
    ASSERT_THAT(write, IsOk());
    storage->compact();
    EXPECT_EQ(std::filesystem::file_size(path_), emptied);
  }
  // A failing compaction step is swallowed and changes nothing.
  storage->set_fault_hook([](FaultPoint point) { return point != FaultPoint::compact; });
  // The hook answers false at the compaction point only, which makes that step fail while all
  // other points pass.
  storage->compact();
  EXPECT_EQ(std::filesystem::file_size(path_), emptied);
  storage->set_fault_hook({});

  storage->compact();
  // Nothing is open and the hook is gone, so the space is given back now. An eighth of the full
  // size is a little over 256 KiB, well above what the one remaining row needs.
  EXPECT_LT(std::filesystem::file_size(path_), full / 8);
  EXPECT_THAT(storage->read_preference("p"), IsOkAnd(Optional(bytes("v"))));
}

TEST_F(DatabaseTest, ALongLogMovesIntoTheFileWithoutAnExplicitCheckpoint) {
  {
    auto storage = open();
    ASSERT_NE(storage, nullptr);
    // Over a thousand pages: commits after it hand the log to the checkpointer thread.
    for (std::uint64_t round = 0; round < 2; ++round) {
      // Each round commits 48 chunks of 96 KiB, which is 4.5 MiB. Both together make 9 MiB, more
      // than the 8 MiB awaited below.
      auto write = storage->begin_write();
      ASSERT_THAT(write, IsOk());
      for (std::uint64_t i = 0; i < 48; ++i)
        ASSERT_THAT(write->insert_chunk("doc", round * 48 + i, Bytes(96 * 1024, static_cast<std::uint8_t>(i))),
                    IsOk());
      ASSERT_THAT(write->commit(), IsOk());
    }
    // The log is moved on another thread, so the file size is polled. The loop ends as soon as the
    // size is reached; the deadline only bounds a failing run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::filesystem::file_size(path_) < 8u * 1024 * 1024 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Checked again because the loop also ends when the deadline passes.
    EXPECT_GE(std::filesystem::file_size(path_), 8u * 1024 * 1024);
    // Writes go on beside it, and the storage closes while it may still run.
    ASSERT_THAT(storage->write_preference("p", bytes("v")), IsOk());
  }
  auto storage = open();
  ASSERT_NE(storage, nullptr);
  const Dump after = dump(*storage);
  ASSERT_EQ(after.chunks.size(), 96u);
  // The last chunk is number 1 * 48 + 47 = 95 and was filled with the byte 47.
  EXPECT_EQ(after.chunks[95].value, Bytes(96 * 1024, 47));
  EXPECT_THAT(storage->read_preference("p"), IsOkAnd(Optional(bytes("v"))));
}

TEST_F(DatabaseTest, CompactionNeverWaitsForAnotherCompaction) {
  auto storage = open();
  ASSERT_NE(storage, nullptr);
  std::promise<void> inside;
  std::promise<void> leave;
  auto leave_signal = leave.get_future().share();
  std::atomic<bool> first_hit{true};
  storage->set_fault_hook([&](FaultPoint point) {
    // The point is tested first, so other fault points do not use up the first hit. The exchange
    // is true only once: the first compaction is held here, while a second one reaching this point
    // would pass.
    if (point == FaultPoint::compact && first_hit.exchange(false)) {
      inside.set_value();
      leave_signal.wait();
    }
    return true;
  });
  auto holder = std::async(std::launch::async, [&] { storage->compact(); });
  // Timing starts only after the first compaction is known to be inside.
  inside.get_future().wait();
  const auto start = std::chrono::steady_clock::now();
  storage->compact();
  // The first compaction is let go only after this check, so a second one that waited for it would
  // never get here. The limit of a second also catches a wait that times out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  leave.set_value();
  holder.get();
}

// Random transactions, committed or dropped, against a model of the tables.
TEST_F(DatabaseTest, RandomTransactionsMatchAModel) {
  auto storage = open();
  ASSERT_NE(storage, nullptr);
  // The seed is fixed and the generator's output is set by the standard, so each run draws the
  // same steps and a failure can be repeated.
  std::mt19937 random(20240601);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const Table tables[] = {Table::vault, Table::documents, Table::settings, Table::preferences};
  // "a" is the start of "a.b", and the empty key is the start of both: removing the chunks of one
  // name must not touch those of a longer one.
  const std::string keys[] = {"a", "b", "a.b", ""};
  std::map<Table, std::map<std::string, Bytes>> model;
  std::map<std::pair<std::string, std::uint64_t>, Bytes> chunk_model;

  for (int round = 0; round < 300; ++round) {
    auto write = storage->begin_write();
    ASSERT_THAT(write, IsOk());
    // The steps change copies of the model, which replace it only when the transaction commits;
    // for a dropped round they are thrown away.
    auto tables_next = model;
    auto chunks_next = chunk_model;
    const int steps = 1 + pick(5);
    for (int step = 0; step < steps; ++step) {
      const Table table = tables[pick(4)];
      const std::string& key = keys[pick(4)];
      // Values are 0 to 39 bytes long, so empty ones occur. They are filled with the round's low
      // byte, so round 256 writes zeros again.
      const Bytes value(static_cast<std::size_t>(pick(40)), static_cast<std::uint8_t>(round));
      switch (pick(6)) {
        case 0:
          ASSERT_THAT(write->insert(table, key, value), IsOk());
          tables_next[table][key] = value;
          break;
        case 1:
          ASSERT_THAT(write->remove(table, key), IsOk());
          tables_next[table].erase(key);
          break;
        case 2:
          // Clearing happens in one of eight draws of this case, about one step in 48; more often
          // would keep the tables nearly empty.
          if (pick(8) == 0) {
            ASSERT_THAT(write->clear(table), IsOk());
            tables_next[table].clear();
          }
          break;
        case 3:
        case 4: {
          const auto sequence = static_cast<std::uint64_t>(pick(6));
          // With six numbers for each name the same chunk is often written again. As in the model,
          // the later value replaces the earlier one.
          ASSERT_THAT(write->insert_chunk(key, sequence, value), IsOk());
          chunks_next[{key, sequence}] = value;
          break;
        }
        default:
          ASSERT_THAT(write->remove_chunks(key), IsOk());
          std::erase_if(chunks_next, [&](const auto& entry) { return entry.first.first == key; });
      }
    }
    // About three rounds in four commit. Otherwise the transaction is dropped at the end of the
    // round, before the next one begins on this thread.
    if (pick(4) != 0) {
      ASSERT_THAT(write->commit(), IsOk());
      model = tables_next;
      chunk_model = chunks_next;
    }
  }
  Dump expected;
  for (Table table : tables) {
    // Looking the table up creates its entry even when it has no rows, as a dump lists empty
    // tables too.
    auto& rows = expected.tables[table];
    for (const auto& [key, value] : model[table]) rows.push_back(Row{key, value});
  }
  // The map orders chunks by name and then by number, the order in which a dump returns them, so
  // no sorting is needed.
  for (const auto& [key, value] : chunk_model) expected.chunks.push_back(ChunkRow{key.first, key.second, value});
  EXPECT_EQ(dump(*storage), expected);
}

}  // namespace
}  // namespace foundation::storage::testing
