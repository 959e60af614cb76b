/*
 * Checks that settings, document snapshots and numbered chunks are sealed before they reach the
 * database, open again only under the right key and row name, and can move to a new key. The
 * fixture opens one Storage in a fresh folder, and tests lay SealedStore objects with chosen keys
 * over it, so stores can share rows without sharing keys. Results are looked at in two ways:
 * opened through a store, or still sealed through raw, dump and file_holds. A wipe, reset or
 * reseal leaves an earlier store able to read but not to write, so the order of these calls
 * matters.
 */
#include "foundation/storage/sealed_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "foundation/crypto/aead.h"
#include "foundation/storage/tests/storage_fixture.h"

namespace foundation::storage::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::Optional;

// Copies the opened bytes into plain Bytes, the type that bytes("...") yields, so expectations can
// compare the two directly.
Bytes plain(const crypto::SecretBytes& opened) { return Bytes(opened.begin(), opened.end()); }

// Keeps a missing value apart from an empty one: nullopt stays nullopt, while an empty secret
// becomes an optional holding empty Bytes.
std::optional<Bytes> plain(const std::optional<crypto::SecretBytes>& opened) {
  if (!opened) return std::nullopt;
  return plain(*opened);
}

std::vector<Bytes> plain(const std::vector<crypto::SecretBytes>& opened) {
  std::vector<Bytes> out;
  for (const auto& item : opened) out.push_back(plain(item));
  return out;
}

// Adds an open storage to the base fixture, which supplies the folder and path. Stores are made in
// the tests themselves, because the key differs from case to case.
class SealedStoreTest : public StorageTest {
 protected:
  void SetUp() override {
    // Must come first: the base sets path_, which open() uses.
    StorageTest::SetUp();
    storage_ = open();
    ASSERT_NE(storage_, nullptr);
  }

  // Loads a document and marks the test as failed if that goes wrong, but does not stop it. The
  // caller then gets an empty StoredDocument, so later mismatches after a failed load are only its
  // consequence.
  StoredDocument load(const SealedStore& store, std::string_view name) {
    auto loaded = store.load_document(name);
    EXPECT_THAT(loaded, IsOk());
    return loaded ? std::move(loaded).value() : StoredDocument{};
  }

  // Reads a row straight from the storage, without a SealedStore, so the result is the sealed
  // bytes as they are stored. A missing row gives nullopt.
  std::optional<Bytes> raw(Table table, std::string_view key) {
    auto read = storage_->begin_read();
    return read->get(table, key).value();
  }

  std::shared_ptr<Storage> storage_;
};

// The associated data ties a sealed value to its table and row, and reading needs the same text
// again. Changing one of these formats would make rows already stored impossible to open.
TEST_F(SealedStoreTest, AssociatedDataNamesTheRow) {
  EXPECT_EQ(setting_aad("sync.identity"), "settings/sync.identity");
  EXPECT_EQ(snapshot_aad("system"), "documents/system");
  EXPECT_EQ(chunk_aad("system", 12), "document_chunks/system/12");
  // The largest 64-bit number is written out in full as an unsigned decimal, and a slash inside
  // the document name is kept as it is.
  EXPECT_EQ(chunk_aad("a/b", 18446744073709551615u), "document_chunks/a/b/18446744073709551615");
}

TEST_F(SealedStoreTest, SettingsAreSealedWithAFreshNonceOnEveryWrite) {
  const SealedStore store(storage_, key_of(1));
  // A key that was not written reads as a success holding nullopt, and deleting it succeeds too;
  // neither is an error.
  EXPECT_THAT(store.get_setting("sync.settings"), IsOkAnd(Eq(std::nullopt)));
  EXPECT_THAT(store.delete_setting("sync.settings"), IsOk());

  ASSERT_THAT(store.put_setting("sync.settings", bytes("one")), IsOk());
  const auto first = raw(Table::settings, "sync.settings");
  ASSERT_THAT(store.put_setting("sync.settings", bytes("one")), IsOk());
  const auto second = raw(Table::settings, "sync.settings");
  ASSERT_TRUE(first && second);
  // The stored size is the three bytes of "one" plus the fixed overhead of sealing.
  EXPECT_EQ(first->size(), 3 + crypto::aead::kOverhead);
  // Key, row and text are the same for both writes, so the sealed values can differ only through
  // the nonce. Repeating a nonce under one key would break the protection of the cipher.
  EXPECT_NE(*first, *second);
  EXPECT_EQ(plain(store.get_setting("sync.settings").value()), bytes("one"));

  // An empty value still counts as stored: it reads back as an optional with empty Bytes, and
  // becomes nullopt only after the delete.
  ASSERT_THAT(store.put_setting("sync.settings", Bytes{}), IsOk());
  EXPECT_EQ(plain(store.get_setting("sync.settings").value()), Bytes{});
  ASSERT_THAT(store.delete_setting("sync.settings"), IsOk());
  EXPECT_THAT(store.get_setting("sync.settings"), IsOkAnd(Eq(std::nullopt)));
}

TEST_F(SealedStoreTest, ChunksAreNumberedFromZeroAndRestartAfterASnapshot) {
  const SealedStore store(storage_, key_of(1));
  // The result is how many chunks the document now holds, not the number given to the new one: the
  // first chunk has number 0 and returns 1. The chunk for "other" returns 1 as well, since
  // documents count separately.
  EXPECT_THAT(store.append_document_chunk("system", bytes("c0")), IsOkAnd(1u));
  EXPECT_THAT(store.append_document_chunk("system", bytes("c1")), IsOkAnd(2u));
  EXPECT_THAT(store.append_document_chunk("other", bytes("o0")), IsOkAnd(1u));
  EXPECT_THAT(dump(*storage_).chunks.size(), 3u);

  StoredDocument loaded = load(store, "system");
  EXPECT_EQ(loaded.snapshot, std::nullopt);
  EXPECT_THAT(plain(loaded.chunks), ElementsAre(bytes("c0"), bytes("c1")));

  // Without a chunk number the replacement drops all chunks of this document, so d0 below is the
  // first again and returns 1. The chunk of "other" stays.
  ASSERT_THAT(store.replace_document_snapshot("system", bytes("snap")), IsOk());
  loaded = load(store, "system");
  EXPECT_EQ(plain(loaded.snapshot), bytes("snap"));
  EXPECT_THAT(loaded.chunks, ElementsAre());
  EXPECT_THAT(store.append_document_chunk("system", bytes("d0")), IsOkAnd(1u));
  EXPECT_THAT(plain(load(store, "system").chunks), ElementsAre(bytes("d0")));
  EXPECT_THAT(plain(load(store, "other").chunks), ElementsAre(bytes("o0")));

  // A snapshot that holds the chunks up to d1 keeps d2, stored after it was taken, and the
  // numbers go on from d2 rather than from zero.
  const auto d1 = store.append_document_chunk_at_tail("system", bytes("d1"));
  ASSERT_THAT(d1, IsOk());
  // Count and last number are different things: d0 has number 0 and d1 has number 1, so two chunks
  // are held and the last is 1.
  EXPECT_EQ(d1->count, 2u);
  EXPECT_EQ(d1->last, std::optional<std::uint64_t>(1));
  ASSERT_THAT(store.append_document_chunk("system", bytes("d2")), IsOk());
  // The number passed is inclusive: 1 removes d0 and d1 and leaves d2, which has number 2.
  ASSERT_THAT(store.replace_document_snapshot("system", bytes("snap d1"), *d1->last), IsOk());
  loaded = load(store, "system");
  EXPECT_EQ(plain(loaded.snapshot), bytes("snap d1"));
  EXPECT_THAT(plain(loaded.chunks), ElementsAre(bytes("d2")));
  const auto d3 = store.append_document_chunk_at_tail("system", bytes("d3"));
  ASSERT_THAT(d3, IsOk());
  // The document now holds d2 and d3, so the count is 2 while the last number is 3. Code that took
  // the next number from the count would hand out 2 again and collide with d2.
  EXPECT_EQ(d3->count, 2u);
  EXPECT_EQ(d3->last, std::optional<std::uint64_t>(3));
  EXPECT_THAT(plain(load(store, "other").chunks), ElementsAre(bytes("o0")));
  // An unknown name loads successfully as a document with no snapshot and no chunks.
  const auto nothing = load(store, "never written");
  EXPECT_EQ(nothing.snapshot, std::nullopt);
  EXPECT_THAT(nothing.chunks, ElementsAre());
}

// A snapshot's replacement takes the pages of the one it replaces, which are erased, not left
// free: the file holds one copy, and none of the earlier ones once the log is emptied.
TEST_F(SealedStoreTest, AReplacedSnapshotLeavesNoTraceAndTheFileOneCopy) {
  const SealedStore store(storage_, key_of(1));
  constexpr std::size_t kSize = 256 * 1024;
  std::vector<std::string> earlier;
  for (std::uint8_t round = 0; round < 4; ++round) {
    Bytes snapshot(kSize);
    // The pattern shifts by one with each round, so the four snapshots differ in content as well
    // as in their sealing.
    for (std::size_t i = 0; i < kSize; ++i) snapshot[i] = static_cast<std::uint8_t>(i * 7 + round);
    ASSERT_THAT(store.append_document_chunk("system", bytes("chunk")), IsOk());
    ASSERT_THAT(store.replace_document_snapshot("system", snapshot), IsOk());
    // The samples are taken from the sealed value, since that is what the file contains; the plain
    // pattern would not be found there in any round.
    const auto sealed = raw(Table::documents, "system");
    ASSERT_TRUE(sealed.has_value());
    // Pieces from the start, middle and end of the sealed value, each within one page.
    for (const std::size_t at : {std::size_t{100}, kSize / 2, kSize - 200})
      earlier.emplace_back(reinterpret_cast<const char*>(sealed->data() + at), 48);
  }
  EXPECT_EQ(plain(load(store, "system").snapshot)->size(), kSize);
  // Needed before the search, because file_holds reads the file at path_ alone and not the log.
  storage_->truncate_log();
  // Four rounds with three samples each give 12 entries. The condition stops after index 8, so the
  // nine samples of the first three rounds must be gone, while the last three belong to the
  // snapshot still stored.
  for (std::size_t i = 0; i + 3 < earlier.size(); ++i) EXPECT_FALSE(file_holds(path_, earlier[i])) << i;
  // Shows that the search can find a sealed sample at all; without it the checks above could pass
  // for the wrong reason.
  EXPECT_TRUE(file_holds(path_, earlier.back()));
  // The bound is 393216 bytes for a snapshot of 262144. One copy fits with room for the rest of
  // the database, two copies would need at least 524288.
  EXPECT_LT(std::filesystem::file_size(path_), kSize * 3 / 2);
}

TEST_F(SealedStoreTest, ConcurrentAppendsGetDistinctNumbersWithoutGaps) {
  const SealedStore store(storage_, key_of(1));
  constexpr int kThreads = 4;
  constexpr int kEach = 15;
  std::vector<std::future<std::vector<std::uint64_t>>> workers;
  for (int t = 0; t < kThreads; ++t) {
    // The async policy gives each worker its own thread; the default policy could put the work off
    // until get() and run it one after another. The workers append through their own copies of the
    // store, which share one storage.
    workers.push_back(std::async(std::launch::async, [&store, copy = store, t] {
      std::vector<std::uint64_t> counts;
      for (int i = 0; i < kEach; ++i) {
        auto count = copy.append_document_chunk("system", bytes(std::to_string(t)));
        EXPECT_THAT(count, IsOk());
        if (count) counts.push_back(*count);
      }
      (void)store;
      return counts;
    }));
  }
  // Two appends that returned the same count would merge in the set. With counts starting at 1, 60
  // distinct values whose largest is 60 are exactly 1 to 60.
  std::set<std::uint64_t> counts;
  for (auto& worker : workers) {
    for (std::uint64_t count : worker.get()) counts.insert(count);
  }
  EXPECT_EQ(counts.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(*counts.rbegin(), static_cast<std::uint64_t>(kThreads * kEach));
  const auto rows = dump(*storage_).chunks;
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kThreads * kEach));
  // The returned counts alone do not show which numbers were stored, so the rows are checked too:
  // they must run from 0 to 59 in order.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].sequence, i);
  EXPECT_EQ(load(store, "system").chunks.size(), rows.size());
}

// Copies sealed values, unchanged, into rows they were not sealed for. The storage accepts them,
// since it treats values as mere bytes; the refusal has to come from the store when it reads.
TEST_F(SealedStoreTest, ARowMovedElsewhereOrUnderAnotherKeyDoesNotOpen) {
  const SealedStore store(storage_, key_of(1));
  ASSERT_THAT(store.put_setting("sync.identity", bytes("identity")), IsOk());
  ASSERT_THAT(store.replace_document_snapshot("system", bytes("snapshot")), IsOk());
  ASSERT_THAT(store.append_document_chunk("system", bytes("c0")), IsOk());
  ASSERT_THAT(store.append_document_chunk("system", bytes("c1")), IsOk());
  // Holds the sealed rows as stored. It supplies the values to be moved and is also the source for
  // putting everything back after a case.
  const Dump original = dump(*storage_);
  const Bytes setting = original.tables.at(Table::settings)[0].value;
  const Bytes snapshot = original.tables.at(Table::documents)[0].value;
  const Bytes chunk0 = original.chunks[0].value;

  // One misplacement: `move` writes a sealed value to the wrong row within a raw transaction, and
  // `read` makes the store open that row.
  struct Case {
    const char* name;
    std::function<StorageResult<void>(WriteTransaction&)> move;
    std::function<StorageResult<void>(const SealedStore&)> read;
  };
  // Keeps only success or failure of the load, so that reads of documents and of settings fit the
  // same function type. The name is captured by value because the returned lambda outlives the
  // parameter.
  auto load_of = [](std::string name) {
    return [name](const SealedStore& s) -> StorageResult<void> {
      RESULT_TRY_VOID(s.load_document(name));
      return {};
    };
  };
  auto setting_of = [](std::string key) {
    return [key](const SealedStore& s) -> StorageResult<void> {
      RESULT_TRY_VOID(s.get_setting(key));
      return {};
    };
  };
  // The moves cover the parts of the associated data one by one: chunk number, document name,
  // setting key and table. In the first case chunk0 takes the place of c1 under number 1, so it no
  // longer matches "document_chunks/system/1".
  const Case cases[] = {
      {"chunk to another number", [&](WriteTransaction& w) { return w.insert_chunk("system", 1, chunk0); },
       load_of("system")},
      {"chunk to another document", [&](WriteTransaction& w) { return w.insert_chunk("profile", 0, chunk0); },
       load_of("profile")},
      {"snapshot under another name", [&](WriteTransaction& w) { return w.insert(Table::documents, "profile", snapshot); },
       load_of("profile")},
      {"setting under another key", [&](WriteTransaction& w) { return w.insert(Table::settings, "sync.settings", setting); },
       setting_of("sync.settings")},
      {"setting into the documents", [&](WriteTransaction& w) { return w.insert(Table::documents, "sync.identity", setting); },
       load_of("sync.identity")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto write = storage_->begin_write();
    ASSERT_THAT(write, IsOk());
    ASSERT_THAT(c.move(*write), IsOk());
    ASSERT_THAT(write->commit(), IsOk());
    EXPECT_THAT(c.read(store), IsError(StorageError::undecryptable()));
    // Put the original rows back for the next case.
    ASSERT_THAT(storage_->reset(), IsOk());
    // The rows return through the storage, not through `store`: the reset has made that store
    // stale, so its own writes would be refused. Its reads still work, and the next case needs
    // only those. Writing the sealed bytes as they were also keeps them valid for their rows.
    auto restore = storage_->begin_write();
    ASSERT_THAT(restore, IsOk());
    for (const auto& [table, rows] : original.tables) {
      for (const Row& row : rows) ASSERT_THAT(restore->insert(table, row.key, row.value), IsOk());
    }
    for (const ChunkRow& row : original.chunks) {
      ASSERT_THAT(restore->insert_chunk(row.name, row.sequence, row.value), IsOk());
    }
    ASSERT_THAT(restore->commit(), IsOk());
  }

  const SealedStore other_key(storage_, key_of(2));
  EXPECT_THAT(other_key.get_setting("sync.identity"), IsError(StorageError::undecryptable()));
  EXPECT_THAT(other_key.load_document("system"), IsError(StorageError::undecryptable()));
  // Passing on opens the value under this store's key with the given row name, so a name it was
  // not sealed for is refused before anything reaches the other key.
  EXPECT_THAT(store.pass_on(other_key, setting, "settings/sync.settings"), IsError(StorageError::undecryptable()));
  auto passed = store.pass_on(other_key, setting, "settings/sync.identity");
  ASSERT_THAT(passed, IsOk());
  // Opened directly with the second key and the same row name, which shows that the key has
  // changed and the tie to the row has not.
  EXPECT_THAT(crypto::aead::open(key_of(2), *passed, bytes("settings/sync.identity")), IsOk());
}

TEST_F(SealedStoreTest, RestartStoresTogetherAndLeavesNothingOfTheRetiredDocument) {
  const SealedStore store(storage_, key_of(1));
  // Restarting a name that holds nothing yet creates it, and writes the given setting along with
  // the snapshot.
  ASSERT_THAT(store.restart_document("system.incoming", bytes("incoming"), "crdt.incoming.system", bytes("g2")),
              IsOk());
  ASSERT_THAT(store.append_document_chunk("system.incoming", bytes("i0")), IsOk());
  ASSERT_THAT(store.append_document_chunk("system", bytes("c0")), IsOk());
  // Shares its beginning with the retired name "system.incoming". It must survive, so the removal
  // has to match the whole name and not a prefix.
  ASSERT_THAT(store.append_document_chunk("system.incomingx", bytes("keep")), IsOk());

  // Replaces the snapshot of "system", drops its chunk c0 and writes the generation setting. The
  // last argument names the document and the setting to be removed in the same call.
  ASSERT_THAT(store.restart_document("system", bytes("switched"), "crdt.generation.system", bytes("g2"),
                                     RetiredDocument{"system.incoming", "crdt.incoming.system"}),
              IsOk());
  const StoredDocument system = load(store, "system");
  EXPECT_EQ(plain(system.snapshot), bytes("switched"));
  EXPECT_THAT(system.chunks, ElementsAre());
  EXPECT_EQ(plain(store.get_setting("crdt.generation.system").value()), bytes("g2"));
  EXPECT_THAT(store.get_setting("crdt.incoming.system"), IsOkAnd(Eq(std::nullopt)));
  const StoredDocument retired = load(store, "system.incoming");
  EXPECT_EQ(retired.snapshot, std::nullopt);
  EXPECT_THAT(retired.chunks, ElementsAre());
  EXPECT_THAT(plain(load(store, "system.incomingx").chunks), ElementsAre(bytes("keep")));
}

// Decides which settings a reseal keeps. The prefixes end in a dot, so "sync.peer.ab" is dropped
// while the similar "sync.pee" stays.
bool outlives_the_key(std::string_view key) { return !key.starts_with("sync.peer.") && !key.starts_with("sync.confirmed."); }

TEST_F(SealedStoreTest, ResealCarriesEveryKeptRowOverToTheNewKey) {
  const SealedStore old_store(storage_, key_of(1));
  ASSERT_THAT(storage_->write_vault_entry("record", bytes("old record")), IsOk());
  ASSERT_THAT(storage_->write_preference("appearance.theme", bytes("dark")), IsOk());
  // Of these eight keys the filter drops "sync.peer.ab" and "sync.confirmed.ab", which leaves the
  // six expected below in key order.
  for (const char* key : {"sync.identity", "sync.settings", "sync.peer.ab", "sync.confirmed.ab", "sync.synced.ab",
                          "sync.pee", "crdt.generation.system", "reference.ccam"}) {
    ASSERT_THAT(old_store.put_setting(key, bytes(std::string("v:") + key)), IsOk());
  }
  ASSERT_THAT(old_store.replace_document_snapshot("system", bytes("snapshot")), IsOk());
  ASSERT_THAT(old_store.append_document_chunk("system", bytes("c0")), IsOk());
  ASSERT_THAT(old_store.append_document_chunk("system", bytes("c1")), IsOk());
  // Taken before the reseal, to show that a copy goes stale just like the store it came from.
  const SealedStore old_copy = old_store;

  // Seals the kept settings and the document under the new key, replaces the vault entry "record"
  // with the given bytes, and returns a store for the new key.
  auto renewed = old_store.reseal(key_of(2), bytes("new record"), outlives_the_key);
  ASSERT_THAT(renewed, IsOk());
  EXPECT_EQ(renewed->seal_epoch(), 1u);
  EXPECT_EQ(storage_->seal_epoch(), 1u);

  std::vector<std::string> kept;
  const Dump resealed = dump(*storage_);
  for (const Row& row : resealed.tables.at(Table::settings)) {
    kept.push_back(row.key);
    EXPECT_EQ(plain(renewed->get_setting(row.key).value()), bytes("v:" + row.key));
    // Reading through the old store is still allowed but fails at decryption, hence undecryptable
    // here and not resealed, which is the answer to writes.
    EXPECT_THAT(old_store.get_setting(row.key), IsError(StorageError::undecryptable()));
  }
  EXPECT_THAT(kept, ElementsAre("crdt.generation.system", "reference.ccam", "sync.identity", "sync.pee",
                                "sync.settings", "sync.synced.ab"));
  const StoredDocument system = load(*renewed, "system");
  EXPECT_EQ(plain(system.snapshot), bytes("snapshot"));
  EXPECT_THAT(plain(system.chunks), ElementsAre(bytes("c0"), bytes("c1")));
  EXPECT_THAT(old_store.load_document("system"), IsError(StorageError::undecryptable()));
  EXPECT_THAT(storage_->read_vault_entry("record"), IsOkAnd(Optional(bytes("new record"))));
  // Preferences are written and read through the storage without a key, so a reseal leaves them as
  // they are.
  EXPECT_THAT(storage_->read_preference("appearance.theme"), IsOkAnd(Optional(bytes("dark"))));

  // Refused before a row could be written under the old key, which the renewed store would be
  // unable to open.
  EXPECT_THAT(old_copy.put_setting("sync.settings", bytes("late")), IsError(StorageError::resealed()));
  // The two chunks carried over still count, so c2 makes three.
  EXPECT_THAT(renewed->append_document_chunk("system", bytes("c2")), IsOkAnd(3u));
}

TEST_F(SealedStoreTest, AResealThatMeetsARowItCannotOpenChangesNothing) {
  const SealedStore store(storage_, key_of(1));
  ASSERT_THAT(store.put_setting("sync.identity", bytes("identity")), IsOk());
  ASSERT_THAT(store.append_document_chunk("system", bytes("c0")), IsOk());
  const SealedStore stranger(storage_, key_of(3));
  // Nothing checks the key on an append, so this leaves a document with chunks under two different
  // keys. The first chunk opens during the reseal and the second does not.
  ASSERT_THAT(stranger.append_document_chunk("system", bytes("c1")), IsOk());
  ASSERT_THAT(storage_->write_vault_entry("record", bytes("old record")), IsOk());
  const Dump before = dump(*storage_);

  EXPECT_THAT(store.reseal(key_of(2), bytes("new record"), outlives_the_key),
              IsError(StorageError::undecryptable()));
  // The dump includes the vault entry, so this also shows that the old record was not replaced by
  // the failed reseal.
  EXPECT_EQ(dump(*storage_), before);
  EXPECT_EQ(storage_->seal_epoch(), 0u);
  // The epoch did not move, so the store remains current and may go on writing.
  EXPECT_THAT(store.put_setting("sync.settings", bytes("still current")), IsOk());
}

TEST_F(SealedStoreTest, AStoreMadeBeforeAWipeResetOrResealRefusesEveryWrite) {
  using Staling = std::function<StorageResult<void>(Storage&, const SealedStore&)>;
  // The ways in which a store becomes stale. Each gets the storage and the store made before it,
  // though only the reseal goes through the store.
  const std::pair<const char*, Staling> stalings[] = {
      {"wipe_user_data", [](Storage& s, const SealedStore&) { return s.wipe_user_data(); }},
      {"wipe_everything", [](Storage& s, const SealedStore&) { return s.wipe_everything(); }},
      {"reset", [](Storage& s, const SealedStore&) { return s.reset(); }},
      {"reseal",
       [](Storage&, const SealedStore& store) -> StorageResult<void> {
         // The filter keeps every setting, so the row "kept" is carried over to key_of(2).
         RESULT_TRY_VOID(store.reseal(key_of(2), bytes("record"), [](std::string_view) { return true; }));
         return {};
       }},
  };
  using Write = std::function<StorageResult<void>(const SealedStore&)>;
  // The writing calls, run first on the stale store and then on a current one. Their order matters
  // in the second run: the reseal stands last because it makes its own store stale. A new entry
  // belongs before it.
  const std::pair<const char*, Write> writes[] = {
      {"begin_write", [](const SealedStore& s) -> StorageResult<void> {
         // Opening the transaction is already refused on a stale store. On a current one it is
         // dropped without a commit, so it leaves nothing behind.
         RESULT_TRY_VOID(s.begin_write());
         return {};
       }},
      {"put_setting", [](const SealedStore& s) { return s.put_setting("k", bytes("v")); }},
      {"delete_setting", [](const SealedStore& s) { return s.delete_setting("kept"); }},
      {"append_document_chunk", [](const SealedStore& s) -> StorageResult<void> {
         RESULT_TRY_VOID(s.append_document_chunk("system", bytes("c")));
         return {};
       }},
      {"replace_document_snapshot", [](const SealedStore& s) { return s.replace_document_snapshot("system", bytes("s")); }},
      {"write_document_snapshot", [](const SealedStore& s) { return s.write_document_snapshot("system", bytes("s"), 0); }},
      {"restart_document", [](const SealedStore& s) {
         return s.restart_document("system", bytes("s"), "crdt.generation.system", bytes("g"),
                                   RetiredDocument{"system.incoming", "crdt.incoming.system"});
       }},
      {"reseal", [](const SealedStore& s) -> StorageResult<void> {
         RESULT_TRY_VOID(s.reseal(key_of(4), bytes("record"), [](std::string_view) { return true; }));
         return {};
       }},
  };
  for (const auto& [staling_name, staling] : stalings) {
    SCOPED_TRACE(staling_name);
    // Clears what the previous round left. `before` is made after this reset, since an earlier
    // store would be stale from the start.
    ASSERT_THAT(storage_->reset(), IsOk());
    const SealedStore before(storage_, key_of(1));
    // Shows that the store could write until the staling, so the refusals below come from that
    // step.
    ASSERT_THAT(before.put_setting("kept", bytes("x")), IsOk());
    ASSERT_THAT(staling(*storage_, before), IsOk());
    const Dump stale_state = dump(*storage_);
    for (const auto& [write_name, write] : writes) {
      EXPECT_THAT(write(before), IsError(StorageError::resealed())) << write_name;
    }
    // Compared after all the refused writes, to show that none of them changed a row before it
    // failed.
    EXPECT_EQ(dump(*storage_), stale_state);
    // A stale store still reads what is there.
    EXPECT_THAT(before.load_document("system"), IsOk());

    // After a reseal the rows are under the new key.
    const SealedStore after(storage_, key_of(std::string_view(staling_name) == "reseal" ? 2 : 1));
    for (const auto& [write_name, write] : writes) {
      EXPECT_THAT(write(after), IsOk()) << write_name;
      if (std::string_view(write_name) == "reseal") break;  // the last: it makes `after` stale too
    }
  }
}

// Fixes the exact wording. Database errors put a prefix before the detail, while crypto errors
// give the text of the cause without one.
TEST(StorageErrorTest, TextsAreTheDisplayForms) {
  EXPECT_EQ(StorageError::database("disk I/O error").message(), "database error: disk I/O error");
  EXPECT_EQ(StorageError::undecryptable().message(), "stored data cannot be decrypted");
  EXPECT_EQ(StorageError::resealed().message(), "the storage was sealed again under another key, or wiped");
  EXPECT_EQ(StorageError::crypto(crypto::CryptoError::EncryptionFailed).message(), "encryption failed");
  EXPECT_EQ(StorageError::crypto(crypto::CryptoError::RandomUnavailable).message(),
            "the system random generator is unavailable");
}

}  // namespace
}  // namespace foundation::storage::testing
