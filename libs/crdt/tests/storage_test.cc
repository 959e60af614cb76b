#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <optional>
#include <tuple>

#include "crdt/document.h"
#include "derive_texts.h"
#include "record/reader.h"
#include "record/writer.h"
#include "test_support.h"
#include "testing/result_matchers.h"

namespace crdt {
namespace {

using crdt_test::actor;
using crdt_test::DeriveTexts;
using crdt_test::dump;

Document sample() {
  Document d(actor(1));
  auto t = d.put_object(kRoot, "notes", ObjType::text).value();
  (void)d.splice_text(t, 0, 0, "Gr\xC3\xBC\xC3\x9F Gott \xF0\x9F\x98\x80");
  auto l = d.put_object(kRoot, "list", ObjType::list).value();
  (void)d.insert(l, 0, std::int64_t{1});
  (void)d.insert(l, 1, 2.5);
  (void)d.insert_object(l, 2, ObjType::table);
  (void)d.put(kRoot, "ts", Timestamp{-5});
  (void)d.put(kRoot, "u", std::uint64_t{1} << 63);
  (void)d.put(kRoot, "c", Counter{3});
  d.commit(CommitOptions{"m", 99});
  (void)d.set_actor(actor(2, 8));
  (void)d.splice_text(t, 2, 3, "");
  (void)d.put(kRoot, "bytes", Bytes{0, 255});
  (void)d.put(kRoot, "null", Null{});
  (void)d.increment(kRoot, "c", -10);
  d.commit();
  return d;
}

Document sample_without_text() {
  Document d(actor(1));
  const ObjId l = d.put_object(kRoot, "list", ObjType::list).value();
  (void)d.insert(l, 0, std::int64_t{1});
  (void)d.insert(l, 0, "x");
  (void)d.put(kRoot, "c", Counter{3});
  d.commit();
  return d;
}

TEST(DocumentSave, LoadOfSaveKeepsValuesKeyOrderHeadsAndHistory) {
  const Document d = sample();
  auto loaded = Document::load(d.save());
  ASSERT_THAT(loaded, IsOk());
  EXPECT_EQ(dump(*loaded), dump(d));
  EXPECT_EQ(loaded->heads(), d.heads());
  const auto a = d.changes();
  const auto b = loaded->changes();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].hash, b[i].hash);
    EXPECT_EQ(a[i].message, b[i].message);
    EXPECT_EQ(a[i].time, b[i].time);
  }
  // An empty document saves and loads too.
  auto empty = Document::load(Document(actor(3)).save());
  ASSERT_THAT(empty, IsOk());
  EXPECT_TRUE(empty->heads().empty());
}

// Entries written alike, as a register's are, save their keys, ids and values once and
// then as "the same as the last entry" or a step from it. Whatever breaks the likeness (a
// key more or less, a value of another kind, an entry edited later, values in conflict after
// a merge, a table or a text inside, long keys) must load as it was, and as a replay of the
// save does.
TEST(DocumentSave, EntriesWrittenAlikeLoadAsReplayed) {
  Document d(actor(1));
  std::vector<ObjId> entries;
  for (int i = 0; i < 300; ++i) {
    const ObjId e = d.put_object(kRoot, "entry" + std::to_string(5000 - i), ObjType::map).value();
    (void)d.put(e, "date", "2024-03-14");
    (void)d.put(e, "minutes", std::int64_t{45 + i % 7});
    (void)d.put(e, "at", Timestamp{1710400000000 + i * 1000});
    if (i % 50 == 7) (void)d.put(e, "minutes", i % 2 == 0 ? ScalarValue("long") : ScalarValue(2.5));
    if (i % 40 == 3) (void)d.put(e, "extra", std::uint64_t{1} << 63);
    if (i % 60 == 9) (void)d.put_object(e, "nested", ObjType::table);
    (void)d.splice_text(d.put_object(e, "notes", ObjType::text).value(), 0, 0, "RAS");
    entries.push_back(e);
    if (i % 30 == 29) d.commit();
  }
  (void)d.put(entries[100], "date", "2024-03-15");
  // Long keys alike to their last bytes: a key shares at most 1 KiB with the one before.
  for (const char c : {'a', 'b', 'c'}) (void)d.put(kRoot, std::string(3000, 'k') + c, std::int64_t{1});
  d.commit();
  Document peer = d.fork();
  (void)peer.set_actor(actor(2));
  for (const int i : {10, 11, 12}) {
    (void)peer.put(entries[i], "date", "from the peer");
    (void)d.put(entries[i], "date", "from here");
  }
  peer.commit();
  d.commit();
  ASSERT_THAT(d.merge(peer), IsOk());
  const auto bytes = d.save();
  auto loaded = Document::load(bytes);
  ASSERT_THAT(loaded, IsOk());
  Document replayed(actor(3));
  ASSERT_THAT(replayed.load_incremental(bytes), IsOk());
  EXPECT_EQ(dump(*loaded), dump(d));
  EXPECT_EQ(dump(replayed), dump(d));
  EXPECT_EQ(loaded->heads(), d.heads());
  // The values in conflict are all there: a put overwrites both, and hashes the same.
  ASSERT_THAT(loaded->set_actor(actor(4)), IsOk());
  ASSERT_THAT(replayed.set_actor(actor(4)), IsOk());
  for (Document* x : {&*loaded, &replayed}) {
    (void)x->put(entries[11], "date", "settled");
    (void)x->put(entries[200], "minutes", std::int64_t{1});
  }
  EXPECT_EQ(loaded->commit(), replayed.commit());
  // Edited after the load, it saves and loads again the same.
  auto again = Document::load(loaded->save());
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(dump(*again), dump(*loaded));
}

// An erased text keeps only tombstones, the shortest pieces a state holds: a save made of
// them must load (it once failed as "count too large", losing the document at unlock).
TEST(DocumentSave, TextsErasedToTombstonesLoad) {
  Document d(actor(1));
  for (const char* key : {"a", "b"}) {
    auto t = d.put_object(kRoot, key, ObjType::text).value();
    ASSERT_THAT(d.splice_text(t, 0, 0, "x"), IsOk());
    d.commit();
    ASSERT_THAT(d.splice_text(t, 0, 1, ""), IsOk());
    d.commit();
  }
  auto loaded = Document::load(d.save());
  ASSERT_THAT(loaded, IsOk());
  EXPECT_EQ(dump(*loaded), dump(d));
  EXPECT_EQ(loaded->heads(), d.heads());
}

TEST(DocumentSave, IncrementalSavesCountOnlyConfirmedWrites) {
  Document d(actor(1));
  EXPECT_TRUE(d.save_incremental().bytes.empty());
  ASSERT_THAT(d.put(kRoot, "a", "1"), IsOk());
  d.commit();
  const auto first = d.save_incremental();
  ASSERT_FALSE(first.bytes.empty());
  // The write failed: nothing was confirmed, so the next chunk still holds the change.
  ASSERT_THAT(d.put(kRoot, "b", "2"), IsOk());
  d.commit();
  const auto retry = d.save_incremental();
  d.confirm_saved(retry);
  EXPECT_TRUE(d.save_incremental().bytes.empty());
  ASSERT_THAT(d.put(kRoot, "c", "3"), IsOk());
  d.commit();
  const auto last = d.save_incremental();
  d.confirm_saved(last);
  d.confirm_saved(first);  // a late confirmation of an older chunk does not move back

  // A snapshot plus chunks, loaded in order, gives the document; repeating a chunk is harmless.
  Document r = Document::load(Document(actor(9)).save()).value();
  EXPECT_THAT(r.load_incremental(retry.bytes).value(), ::testing::Eq(2u));
  EXPECT_THAT(r.load_incremental(retry.bytes).value(), ::testing::Eq(0u));
  EXPECT_THAT(r.load_incremental(last.bytes).value(), ::testing::Eq(1u));
  EXPECT_EQ(dump(r), dump(d));
  EXPECT_EQ(r.heads(), d.heads());
  // A full save is accepted as a chunk as well.
  EXPECT_THAT(r.load_incremental(d.save()).value(), ::testing::Eq(0u));
  // A loaded document has nothing unsaved; chunks loaded into it do.
  EXPECT_TRUE(Document::load(d.save())->save_incremental().bytes.empty());
  EXPECT_FALSE(r.save_incremental().bytes.empty());
}

TEST(DocumentSave, ChunkWithMissingDependenciesIsQueued) {
  Document d(actor(1));
  ASSERT_THAT(d.put(kRoot, "a", "1"), IsOk());
  d.commit();
  d.confirm_saved(d.save_incremental());
  ASSERT_THAT(d.put(kRoot, "b", "2"), IsOk());
  d.commit();
  Document r(actor(2));
  EXPECT_THAT(r.load_incremental(d.save_incremental().bytes).value(), ::testing::Eq(0u));
  EXPECT_EQ(r.queued().size(), 1u);
  EXPECT_THAT(r.load_incremental(d.save()).value(), ::testing::Eq(2u));
  EXPECT_EQ(dump(r), dump(d));
}

// A chunk of several MiB is checked from its start as it inflates: its first bytes end inside
// a commit message, its first MiB inside a long text, its first 4 MiB inside a run of puts.
// None of that is taken for damage: it loads whole.
TEST(DocumentSave, AChunkLoadsWholeWhateverItsChecksCutThrough) {
  Document d(actor(1));
  ASSERT_THAT(d.put(kRoot, "a", 1), IsOk());
  d.commit(CommitOptions{std::string(600, 'm'), 1});
  const auto t = d.put_object(kRoot, "notes", ObjType::text).value();
  std::string text(1'500'000, ' ');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  ASSERT_THAT(d.splice_text(t, 0, 0, text), IsOk());
  d.commit();
  for (int i = 0; i < 100'000; ++i)
    ASSERT_THAT(d.put(kRoot, "key " + std::to_string(i % 5'000) + std::string(20, 'k'), i), IsOk());
  d.commit();
  Document r(actor(2));
  EXPECT_THAT(r.load_incremental(d.save_incremental().bytes), IsOkAnd(3u));
  EXPECT_EQ(dump(r), dump(d));
}

// Enough history for several segments of a save (about 256 KiB of records each), and for
// the first save to write them beside the state.
TEST(DocumentSave, LargeSavesReuseTheirSegmentsAndReadHistoryBack) {
  constexpr std::size_t kChanges = 1200;
  Document d(actor(1));
  for (std::size_t i = 0; i < kChanges; ++i) {
    ASSERT_THAT(
        d.put(kRoot, "k" + std::to_string(i % 500), std::string(1000, static_cast<char>('a' + i % 26))),
        IsOk());
    d.commit();
  }
  const auto bytes = d.save();
  auto loaded = Document::load(bytes);
  ASSERT_THAT(loaded, IsOk());
  EXPECT_EQ(dump(*loaded), dump(d));
  EXPECT_EQ(loaded->heads(), d.heads());
  // Bodies are read back from the segments, in any order.
  auto hashes = d.changes_since({});
  ASSERT_EQ(hashes.size(), kChanges);
  EXPECT_EQ(loaded->changes_since({}), hashes);
  for (std::size_t i = hashes.size(); i-- > 0;)
    ASSERT_EQ(loaded->change_bytes(hashes[i]), d.change_bytes(hashes[i]));
  // The loaded document saves to the same bytes, and keeps doing so after an edit.
  EXPECT_EQ(loaded->save(), bytes);
  ASSERT_THAT(loaded->put(kRoot, "k1", "edited"), IsOk());
  loaded->commit();
  ASSERT_THAT(d.merge(*loaded), IsOk());
  EXPECT_EQ(loaded->save(), d.save());
  auto again = Document::load(loaded->save());
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(dump(*again), dump(d));
  // Copies, merges and incremental loads of a loaded document see its whole history.
  Document fresh(actor(2));
  ASSERT_THAT(fresh.merge(*again), IsOk());
  EXPECT_EQ(dump(fresh), dump(d));
  Document chunked(actor(3));
  EXPECT_THAT(chunked.load_incremental(bytes), IsOkAnd(kChanges));
  EXPECT_EQ(dump(chunked), dump(*Document::load(bytes)));
  // A damaged state is an error, whole (here the checksum of its last segment).
  std::vector<std::uint8_t> damaged = bytes;
  damaged[damaged.size() - 2] ^= 0x10;
  EXPECT_THAT(Document::load(damaged), IsError(Error{ErrorKind::invalid_data, {}}));
}

// A state of over a megabyte is inflated on two threads: it loads as it was saved, and a
// damaged part is refused whichever thread met it.
TEST(DocumentSave, ALargeStateLoadsWholeOrNotAtAll) {
  Document d(actor(1));
  for (int i = 0; i < 1400; ++i) {
    const ObjId e = d.put_object(kRoot, "entry" + std::to_string(i), ObjType::map).value();
    std::string note;  // each its own: a text met before in a segment is saved as a number
    while (note.size() < 1000) note += std::to_string(i) + " ";
    ASSERT_THAT(d.put(e, "note", note), IsOk());
    if (i % 200 == 199) d.commit();
  }
  d.commit();
  const auto bytes = d.save();
  auto loaded = Document::load(bytes);
  ASSERT_THAT(loaded, IsOk());
  EXPECT_EQ(dump(*loaded), dump(d));
  for (const std::size_t from_end : {2, 40}) {
    std::vector<std::uint8_t> damaged = bytes;
    damaged[damaged.size() - from_end] ^= 0x10;
    EXPECT_THAT(Document::load(damaged), IsError(Error{ErrorKind::invalid_data, {}})) << from_end;
  }
}

// Saves write change records in columns that rebuild each body byte for byte. A peer may
// encode a body otherwise than this library does (here an integer in a longer varint than
// needed, which readers accept); that body is carried whole, so its hash still holds.
TEST(DocumentSave, BodiesEncodedOtherwiseComeBackByteForByte) {
  record::Writer w;
  w.u8(1);  // change format
  w.bytes(actor(7));
  w.u64(1);  // seq
  w.u64(1);  // start op
  w.i64(0);  // time
  w.u8(0);   // no message
  w.count(0);
  w.count(0);  // no other actor
  w.count(1);  // one op: root["k"] := 2
  w.u8(0);
  w.u64(0);
  w.text("k");
  w.u8(2);
  w.u8(0x84);  // zigzag 4, in two bytes
  w.u8(0x00);
  w.count(0);
  const std::vector<std::uint8_t> peer = w.take();
  Document d(actor(1));
  ASSERT_THAT(d.apply_changes(std::vector<std::vector<std::uint8_t>>{peer}), IsOkAnd(1u));
  ASSERT_THAT(d.put(kRoot, "k", "after"), IsOk());
  d.commit();
  const auto bytes = d.save();
  auto loaded = Document::load(bytes);
  ASSERT_THAT(loaded, IsOk());
  Document replayed(actor(2));
  ASSERT_THAT(replayed.load_incremental(bytes), IsOkAnd(2u));
  const auto hashes = d.changes_since({});
  ASSERT_EQ(hashes.size(), 2u);
  for (const Document* other : {&*loaded, &replayed}) {
    EXPECT_EQ(other->heads(), d.heads());
    EXPECT_EQ(dump(*other), dump(d));
    for (const auto& h : hashes) EXPECT_EQ(other->change_bytes(h), d.change_bytes(h));
  }
  EXPECT_EQ(d.change_bytes(hashes[0]), peer);
}

// Enough entries for several state segments. A save writes again only the segments whose
// objects changed since the last save or load: every kind of change (a put, a new object, a
// delete, a text edit, a rollback, a failed batch, a merge) must reach the next save. A
// loaded document writes its new changes after the history it has not read.
TEST(DocumentSave, StateSegmentsFollowEveryChange) {
  Document d(actor(1));
  std::vector<ObjId> entries;
  for (int i = 0; i < 400; ++i) {
    const ObjId e = d.put_object(kRoot, "entry" + std::to_string(1000 + i), ObjType::map).value();
    for (int k = 0; k < 20; ++k)
      ASSERT_THAT(d.put(e, "key" + std::to_string(k), "value " + std::to_string(i) + " of a few more bytes"),
                  IsOk());
    ASSERT_THAT(d.splice_text(d.put_object(e, "notes", ObjType::text).value(), 0, 0, "RAS"), IsOk());
    entries.push_back(e);
    if (i % 100 == 99) d.commit();
  }
  Document peer = d.fork();
  (void)peer.set_actor(actor(2));
  const std::vector<std::pair<const char*, std::function<void(Document&)>>> steps = {
      {"put", [&](Document& x) { (void)x.put(entries[200], "key3", "edited"); }},
      {"new object", [&](Document& x) { (void)x.put_object(entries[5], "extra", ObjType::list); }},
      {"delete", [&](Document& x) { (void)x.delete_key(kRoot, "entry1390"); }},
      {"text", [&](Document& x) {
         const auto notes = x.get(entries[100], "notes").value()->value;
         (void)x.splice_text(std::get<ObjectValue>(notes).id, 1, 1, "ien de particulier");
       }},
      {"rollback", [&](Document& x) {
         (void)x.put(entries[300], "key1", "never");
         (void)x.put_object(kRoot, "never", ObjType::map);
         x.rollback();
       }},
      {"failed batch", [&](Document& x) {
         // Two changes of one actor with the same sequence number: the second undoes the first.
         std::vector<std::vector<std::uint8_t>> changes;
         for (std::size_t at : {50, 60}) {
           Document other = x.fork();
           (void)other.set_actor(actor(3));
           (void)other.put(entries[at], "key2", "from a batch that fails");
           other.commit();
           changes.push_back(*other.change_bytes(other.heads().front()));
         }
         EXPECT_THAT(x.apply_changes(changes), IsError(Error{ErrorKind::invalid_change, {}}));
       }},
      {"merge", [&](Document& x) {
         (void)peer.put(entries[399], "key19", "from the peer");
         (void)peer.put(entries[0], "key0", "from the peer");
         peer.commit();
         (void)x.merge(peer);
       }},
  };
  // Each step on a document that has saved (its segments cached) and on one loaded from
  // that save (its segments read), compared after a save and load with the live document.
  auto loaded = Document::load(d.save());
  ASSERT_THAT(loaded, IsOk());
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    for (Document* x : {&d, &*loaded}) {
      step(*x);
      x->commit();
      auto again = Document::load(x->save());
      ASSERT_THAT(again, IsOk());
      EXPECT_EQ(dump(*again), dump(*x));
      EXPECT_EQ(again->heads(), x->heads());
      // The history saved with it (written after the loaded one, unread) replays to the same.
      Document replay(actor(9));
      ASSERT_THAT(replay.merge(*again), IsOk());
      EXPECT_EQ(dump(replay), dump(*x));
      EXPECT_EQ(replay.heads(), x->heads());
    }
    EXPECT_EQ(dump(d), dump(*loaded));
  }
}

// A load builds the document from the state the save carries and reads the history only
// when asked; a save taken with a transaction open carries no state and loads by replay,
// without the uncommitted writes.
TEST(DocumentSave, StateLoadsWithoutHistoryAndSavesOnlyCommittedWrites) {
  const Document d = sample();
  const auto bytes = d.save();
  auto loaded = Document::load(bytes);
  ASSERT_THAT(loaded, IsOk());
  EXPECT_EQ(dump(*loaded), dump(d));
  EXPECT_EQ(loaded->heads(), d.heads());
  EXPECT_EQ(loaded->change_count(), 2u);
  EXPECT_EQ(loaded->save(), bytes);  // the unread history is written back as it was read
  // Edits after the load continue the history: ids, sequence numbers and dependencies.
  ASSERT_THAT(loaded->set_actor(actor(2, 8)), IsOk());
  Document replayed(actor(2, 8));
  ASSERT_THAT(replayed.merge(d), IsOk());
  for (Document* x : {&*loaded, &replayed}) {
    ASSERT_THAT(x->put(kRoot, "c", "over"), IsOk());
    ASSERT_THAT(x->splice_text(ObjId{1, 0}, 1, 1, "Ã©"), IsOk());
  }
  EXPECT_EQ(loaded->commit(), replayed.commit());
  EXPECT_EQ(loaded->change(loaded->heads().front())->seq, 2u);

  // Chunks that build on the saved heads apply before the history is read; one that holds
  // a change already in the history is recognised once it is.
  auto reloaded = Document::load(bytes);
  ASSERT_THAT(reloaded, IsOk());
  const std::vector<std::vector<std::uint8_t>> last = {*replayed.change_bytes(replayed.heads().front())};
  EXPECT_THAT(reloaded->apply_changes(last), IsOkAnd(1u));
  EXPECT_THAT(reloaded->apply_changes(last), IsOkAnd(0u));
  EXPECT_EQ(reloaded->heads(), replayed.heads());
  Document chunked(actor(6));
  ASSERT_THAT(chunked.merge(d), IsOk());
  EXPECT_THAT(chunked.load_incremental(reloaded->save_incremental().bytes), IsOkAnd(1u));
  EXPECT_EQ(chunked.heads(), replayed.heads());
  Document older(actor(5));
  ASSERT_THAT(older.merge(d), IsOk());
  EXPECT_THAT(reloaded->load_incremental(older.save_incremental().bytes), IsOkAnd(0u));
  EXPECT_EQ(dump(*reloaded), dump(replayed));
  EXPECT_EQ(reloaded->changes_since({}), replayed.changes_since({}));

  Document open = sample();
  ASSERT_THAT(open.put(kRoot, "pending", 1), IsOk());
  auto without = Document::load(open.save());
  ASSERT_THAT(without, IsOk());
  EXPECT_EQ(dump(*without), dump(d));
  EXPECT_EQ(without->heads(), d.heads());
}

// A damaged history segment is found only when the history is read: the document keeps
// its values, drops the history it cannot read and goes on editing and saving.
TEST(DocumentSave, UnreadableHistoryLeavesTheStateUsable) {
  Document d(actor(1));
  for (int i = 0; i < 300; ++i) {
    ASSERT_THAT(d.put(kRoot, "k" + std::to_string(i), std::string(1000, static_cast<char>('a' + i % 26))),
                IsOk());
    d.commit();
  }
  auto bytes = d.save();
  bytes[100] ^= 0x10;  // inside the first segment, after the actor table and its header
  auto loaded = Document::load(bytes);
  ASSERT_THAT(loaded, IsOk());
  EXPECT_EQ(dump(*loaded), dump(d));
  ASSERT_THAT(loaded->put(kRoot, "k1", "edited"), IsOk());
  ASSERT_TRUE(loaded->commit().has_value());
  const auto chunk = loaded->save_incremental();
  EXPECT_FALSE(chunk.bytes.empty());
  EXPECT_EQ(loaded->changes().size(), 1u);
  EXPECT_FALSE(loaded->change_bytes(d.heads().front()).has_value());
  auto again = Document::load(loaded->save());
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(dump(*again), dump(*loaded));
  EXPECT_EQ(again->heads(), loaded->heads());
}

// Where a save's state begins: after its actor table and its history segments.
std::size_t state_offset(std::span<const std::uint8_t> save) {
  record::Reader r(save.subspan(5));
  const std::size_t actors = r.count().value();
  for (std::size_t i = 0; i < actors; ++i) (void)r.bytes().value();
  const std::size_t segments = r.count().value();
  for (std::size_t i = 0; i < segments; ++i) {
    const std::uint8_t form = r.u8().value();
    (void)r.count().value();
    (void)r.u64().value();
    if (form == 1) (void)r.u64().value();
    (void)r.bytes().value();
  }
  return 5 + r.offset();
}

// A peer's save is taken in only when its history hashes to the heads its state claims:
// a history damaged in its bytes, or sound but another one, is refused and changes nothing.
TEST(DocumentSave, AnEmptyDocumentTakesInASaveOnlyWithItsOwnHistory) {
  auto written = [](const std::string& value) {
    Document d(actor(1));
    for (int i = 0; i < 200; ++i) {
      EXPECT_THAT(d.put(kRoot, "k" + std::to_string(i), value + std::to_string(i * 7919)), IsOk());
      d.commit();
    }
    return d;
  };
  const Document x = written("x"), y = written("y");
  const auto sx = x.save(), sy = y.save();
  ASSERT_GT(state_offset(sx), 200u);
  // y's history under x's state: each part sound, the same actors and count of changes.
  std::vector<std::uint8_t> spliced(sy.begin(), sy.begin() + static_cast<std::ptrdiff_t>(state_offset(sy)));
  spliced.insert(spliced.end(), sx.begin() + static_cast<std::ptrdiff_t>(state_offset(sx)), sx.end());
  ASSERT_THAT(Document::load(spliced), IsOk());  // a load reads the state only
  std::vector<std::uint8_t> damaged = sx;
  damaged[100] ^= 0x10;  // inside the first segment
  for (const auto& bytes : {spliced, damaged}) {
    Document into(actor(2));
    EXPECT_THAT(into.merge_save(bytes), IsError(Error{ErrorKind::invalid_data, {}}));
    EXPECT_TRUE(into.heads().empty());
    EXPECT_EQ(dump(into), dump(Document(actor(2))));
  }
  Document into(actor(2));
  EXPECT_THAT(into.merge_save(sx), IsOkAnd(200u));
  EXPECT_EQ(dump(into), dump(x));
  EXPECT_EQ(into.heads(), x.heads());
  EXPECT_EQ(into.changes_since({}), x.changes_since({}));
  EXPECT_EQ(into.actor(), actor(2));
}

// Every text of `d`, depth first.
void texts_of(const Document& d, ObjId obj, std::vector<ObjId>& out) {
  auto visit = [&](const Value& v) {
    const auto* o = std::get_if<ObjectValue>(&v);
    if (o == nullptr) return;
    if (o->type == ObjType::text)
      out.push_back(o->id);
    else
      texts_of(d, o->id, out);
  };
  if (*d.object_type(obj) == ObjType::list) {
    for (std::size_t i = 0, n = d.length(obj).value(); i < n; ++i) visit(d.get(obj, i).value()->value);
    return;
  }
  (void)d.for_each(obj, [&](std::string_view, const Item& item) {
    visit(item.value);
    return true;
  });
}

// Edits at the start, middle and end of every text, and a removal in the middle: the
// changes name the elements they follow and remove, so they hash alike only where the
// texts hold the same elements, tombstones included, in the same order.
void edit_texts(Document& d) {
  std::vector<ObjId> texts;
  texts_of(d, kRoot, texts);
  for (const ObjId& t : texts) {
    const std::size_t n = d.length(t).value();
    ASSERT_THAT(d.splice_text(t, 0, 0, "<"), IsOk());
    ASSERT_THAT(d.splice_text(t, (n + 1) / 2, n > 1 ? 1 : 0, "|"), IsOk());
    ASSERT_THAT(d.splice_text(t, d.length(t).value(), 0, ">"), IsOk());
  }
}

Document typed_and_erased() {
  Document d(actor(1));
  const ObjId t = d.put_object(kRoot, "t", ObjType::text).value();
  (void)d.splice_text(t, 0, 0, "hello world, here we go");
  d.commit();
  (void)d.splice_text(t, 3, 9, "");
  (void)d.splice_text(t, 5, 0, "XY");
  d.commit();
  (void)d.splice_text(t, 0, 2, "\xC3\xA9\xF0\x9F\x98\x80");
  (void)d.splice_text(t, 8, 0, "after");
  d.commit();
  return d;
}

// Three devices type at one place, one of them twice, and one removes what the others
// type after; the actors' bytes order them otherwise than their indices.
Document concurrent_at_one_place() {
  Document base(actor(2));
  const ObjId t = base.put_object(kRoot, "t", ObjType::text).value();
  (void)base.splice_text(t, 0, 0, "ab");
  base.commit();
  Document a = crdt_test::fork_as(base, actor(3));
  Document b = crdt_test::fork_as(base, actor(1));
  Document c = crdt_test::fork_as(base, actor(2, 8));
  (void)a.splice_text(t, 1, 0, "A1");
  a.commit();
  (void)a.splice_text(t, 1, 0, "A2");
  a.commit();
  (void)b.splice_text(t, 1, 0, "B");
  b.commit();
  (void)c.splice_text(t, 1, 1, "C");
  (void)c.splice_text(t, 0, 0, "c");
  c.commit();
  (void)a.merge(b);
  (void)a.merge(c);
  (void)a.splice_text(t, 2, 0, "again");
  (void)a.splice_text(t, 4, 3, "");
  a.commit();
  return a;
}

// Texts in a list and in a map, one of them replaced, beside a list of scalars.
Document texts_in_lists_and_maps() {
  Document d(actor(1));
  const ObjId l = d.put_object(kRoot, "l", ObjType::list).value();
  (void)d.insert(l, 0, std::int64_t{1});
  const ObjId lt = d.insert_object(l, 1, ObjType::text).value();
  const ObjId m = d.put_object(kRoot, "m", ObjType::map).value();
  const ObjId first = d.put_object(m, "note", ObjType::text).value();
  (void)d.splice_text(lt, 0, 0, "in a list");
  (void)d.splice_text(first, 0, 0, "replaced");
  d.commit();
  const ObjId note = d.put_object(m, "note", ObjType::text).value();
  (void)d.splice_text(note, 0, 0, "in a map");
  (void)d.splice_text(lt, 2, 2, "");
  (void)d.insert(l, 0, "x");
  d.commit();
  return d;
}

// More texts than a load looks through one by one.
Document many_texts() {
  Document d(actor(1));
  for (int i = 0; i < 7; ++i) {
    const ObjId t = d.put_object(kRoot, "t" + std::to_string(i), ObjType::text).value();
    (void)d.splice_text(t, 0, 0, std::string(static_cast<std::size_t>(i) + 1, static_cast<char>('a' + i)));
    (void)d.splice_text(t, 0, 1, "");
  }
  d.commit();
  return d;
}

Document erased_and_empty() {
  Document d(actor(1));
  const ObjId t = d.put_object(kRoot, "t", ObjType::text).value();
  (void)d.splice_text(t, 0, 0, "gone");
  d.commit();
  (void)d.splice_text(t, 0, 4, "");
  (void)d.put_object(kRoot, "empty", ObjType::text);
  d.commit();
  return d;
}

// A text may be saved derived from the history (its runs and characters rebuilt from the
// inserts and removes there) rather than as it stands. It loads as a replay of the save
// builds it: values, heads, and the elements the next edits name, tombstones included.
// Lists always save as they stand.
TEST(DocumentSave, TextsDerivedFromTheHistoryLoadAsAReplayBuildsThem) {
  const std::vector<std::tuple<const char*, Document (*)(), bool>> cases = {
      {"typed and erased", typed_and_erased, true},
      {"concurrent at one place", concurrent_at_one_place, true},
      {"texts in lists and maps", texts_in_lists_and_maps, true},
      {"erased and empty", erased_and_empty, true},
      {"many texts", many_texts, true},
      {"no text", sample_without_text, false},
  };
  for (const auto& [name, make, derives] : cases) {
    SCOPED_TRACE(name);
    const Document d = make();
    std::vector<std::uint8_t> explicit_form;
    std::vector<std::uint8_t> bytes;
    {
      const DeriveTexts none(DeriveTexts::none);
      explicit_form = make().save();
    }
    {
      const DeriveTexts every(DeriveTexts::every);
      bytes = d.save();
    }
    EXPECT_EQ(bytes != explicit_form, derives);
    auto fast = Document::load(bytes);
    ASSERT_THAT(fast, IsOk());
    Document replayed(actor(9));
    ASSERT_THAT(replayed.load_incremental(bytes), IsOk());
    EXPECT_EQ(dump(*fast), dump(d));
    EXPECT_EQ(dump(replayed), dump(d));
    EXPECT_EQ(fast->heads(), d.heads());
    ASSERT_THAT(fast->set_actor(actor(9)), IsOk());
    edit_texts(*fast);
    edit_texts(replayed);
    if (HasFatalFailure()) return;
    EXPECT_EQ(fast->commit(), replayed.commit());
    EXPECT_EQ(dump(*fast), dump(replayed));
  }
}

// A loaded document writes its derived texts back as they were, and derives them again from
// the history it has not read once they change; a save with a transaction open carries no
// state, and loads by replay without the uncommitted edits.
TEST(DocumentSave, DerivedTextsSaveAgainAfterALoad) {
  const DeriveTexts every(DeriveTexts::every);
  const Document d = concurrent_at_one_place();
  const auto bytes = d.save();
  auto loaded = Document::load(bytes);
  ASSERT_THAT(loaded, IsOk());
  EXPECT_EQ(loaded->save(), bytes);
  ASSERT_THAT(loaded->set_actor(actor(7)), IsOk());
  edit_texts(*loaded);
  ASSERT_TRUE(loaded->commit().has_value());
  auto again = Document::load(loaded->save());
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(dump(*again), dump(*loaded));
  EXPECT_EQ(again->heads(), loaded->heads());

  const std::string committed = dump(*again);
  edit_texts(*again);
  auto without = Document::load(again->save());
  ASSERT_THAT(without, IsOk());
  EXPECT_EQ(dump(*without), committed);

  // A save with much history to write writes it on a second thread while the texts are
  // derived from the history on this one.
  Document large = concurrent_at_one_place();
  for (int i = 0; i < 1100; ++i) {
    ASSERT_THAT(large.put(kRoot, "k" + std::to_string(i), std::string(1000, static_cast<char>('a' + i % 26))),
                IsOk());
    large.commit();
  }
  auto reloaded = Document::load(large.save());
  ASSERT_THAT(reloaded, IsOk());
  EXPECT_EQ(dump(*reloaded), dump(large));
}

// Left to the defaults, a save derives a text only where it pays: a large text whose
// history is not much larger than the text itself.
TEST(DocumentSave, OnlyLargeTextsWithALeanHistoryAreDerived) {
  auto typed = [](std::size_t map_history) {
    Document d(actor(1));
    const ObjId t = d.put_object(kRoot, "t", ObjType::text).value();
    // Letters that deflate little, typed in runs at scattered places.
    std::uint32_t x = 1;
    for (std::size_t i = 0; i < 200; ++i) {
      std::string run;
      for (int k = 0; k < 50; ++k) {
        x = x * 1103515245u + 12345u;
        run += static_cast<char>('a' + (x >> 16) % 26);
      }
      (void)d.splice_text(t, i * 37 % (i * 50 + 1), 0, run);
    }
    d.commit();
    for (std::size_t i = 0; i < map_history; ++i) {
      (void)d.put(kRoot, "k" + std::to_string(i), std::string(1000, static_cast<char>('a' + i % 26)));
      d.commit();
    }
    return d;
  };
  auto saved = [](const Document& d, bool allowed) {
    std::optional<DeriveTexts> none;
    if (!allowed) none.emplace(DeriveTexts::none);
    return d.save();
  };
  const auto lean = saved(typed(0), true);
  EXPECT_LT(lean.size() + 5000, saved(typed(0), false).size());
  EXPECT_THAT(Document::load(lean), IsOk());
  const Document heavy = typed(100);
  EXPECT_EQ(saved(typed(100), true), saved(heavy, false));
}

std::vector<std::uint8_t> deflated(const std::vector<std::uint8_t>& raw) {
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> out(n);
  (void)compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 6);
  out.resize(n);
  return out;
}

TEST(DocumentSave, MalformedInputIsAnErrorValue) {
  const auto good = sample().save();
  // A bit flipped in the state, which a load reads (the history is read when asked).
  std::vector<std::uint8_t> flipped = good;
  flipped[flipped.size() - 20] ^= 0x40;
  std::vector<std::uint8_t> truncated(good.begin(),
                                      good.begin() + static_cast<std::ptrdiff_t>(good.size() - 3));
  std::vector<std::uint8_t> wrong_version = good;
  wrong_version[4] = 9;
  // Declares 2^40 bytes after a tiny stream.
  std::vector<std::uint8_t> bomb = {'V', 'C', 'R', 'D', 1, 0x80, 0x80, 0x80, 0x80, 0x80, 0x20, 0x78, 0x9c};
  // A segment that declares 2^40 bytes.
  std::vector<std::uint8_t> segment_bomb = {'V',  'C',  'R',  'D',  2,    0, 1,    1,   0x80,
                                            0x80, 0x80, 0x80, 0x80, 0x20, 2, 0x78, 0x9c};
  // A well-formed container whose payload is garbage.
  std::vector<std::uint8_t> junk = {'V', 'C', 'R', 'I', 1, 3};
  const auto z = deflated({5, 1, 2});
  junk.insert(junk.end(), z.begin(), z.end());
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"empty", {}},
      {"wrong magic", {'X', 'C', 'R', 'D', 1, 0}},
      {"flipped", flipped},
      {"truncated", truncated},
      {"version", wrong_version},
      {"bomb", bomb},
      {"segment bomb", segment_bomb},
      {"junk payload", junk},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THAT(Document::load(bytes), IsError(Error{ErrorKind::invalid_data, {}}));
    Document d(actor(1));
    EXPECT_THAT(d.load_incremental(bytes), IsError(Error{ErrorKind::invalid_data, {}}));
    EXPECT_TRUE(d.heads().empty());
  }
}

}  // namespace
}  // namespace crdt
