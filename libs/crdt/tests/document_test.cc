/*
 * Exercises documents through their public calls, and tests the containers beneath them directly.
 * Most document tests follow one path: edit under a chosen actor, commit, then load, merge or
 * exchange change bytes, and compare the text, dump or heads with what is expected. Replicas
 * forked under different actors make their edits concurrent. Tests on random data keep a plain
 * model beside the real structure and use fixed seeds, so a failure repeats. Edits are committed
 * before they are exchanged, since a change exists only once its transaction is closed.
 */
#include "crdt/document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <unordered_map>

#include "../src/block_vector.h"
#include "../src/hash_index.h"
#include "../src/object_index.h"
#include "../src/sequence.h"
#include "../src/text_diff.h"
#include "../src/utf8_util.h"
#include "test_support.h"
#include "testing/result_matchers.h"

namespace crdt {
namespace {

using crdt_test::actor;
using crdt_test::dump;
using crdt_test::fork_as;
using ::testing::ElementsAre;

std::string str(const Document& d, ObjId obj, std::string_view key) {
  auto item = d.get(obj, key).value();
  if (!item) return "<none>";
  const auto* s = std::get_if<ScalarValue>(&item->value);
  return s != nullptr && s->as_str() != nullptr ? *s->as_str() : "<other>";
}

TEST(DocumentMap, KeysInByteOrderAndValuesOfEveryKind) {
  Document d(actor(1));
  ASSERT_THAT(d.put(kRoot, "b", "text"), IsOk());
  ASSERT_THAT(d.put(kRoot, "a", std::int64_t{-5}), IsOk());
  ASSERT_THAT(d.put(kRoot, "\xC3\xA9", true), IsOk());  // é sorts after ASCII
  ASSERT_THAT(d.put(kRoot, "B", Timestamp{1700}), IsOk());
  ASSERT_THAT(d.put(kRoot, "u", std::uint64_t{7}), IsOk());
  ASSERT_THAT(d.put(kRoot, "n", Null{}), IsOk());
  ASSERT_THAT(d.put(kRoot, "f", 1.5), IsOk());
  ASSERT_THAT(d.put(kRoot, "y", Bytes{1, 2}), IsOk());
  // The keys were put in another order, so this checks sorting and not insertion order. Bytes
  // decide: "B" is 0x42 and comes before "a" at 0x61, and the lead byte 0xC3 comes after all the
  // ASCII keys.
  EXPECT_THAT(d.keys(kRoot).value(), ElementsAre("B", "a", "b", "f", "n", "u", "y", "\xC3\xA9"));
  d.commit();

  auto ts = d.get(kRoot, "B").value();
  ASSERT_TRUE(ts);
  const auto& scalar = std::get<ScalarValue>(ts->value);
  EXPECT_EQ(scalar.as_timestamp(), 1700);
  EXPECT_EQ(scalar.as_i64(), std::nullopt);  // a timestamp is not an int
  // Op counters start at 1 and grow by one for each put, and "B" was the fourth put.
  EXPECT_EQ(ts->op.counter, 4u);
  EXPECT_EQ(d.actor_bytes(ts->op.actor), actor(1));
  EXPECT_THAT(d.get(kRoot, "missing").value(), ::testing::Eq(std::nullopt));
}

TEST(DocumentMap, SignedReadOfUnsignedValues) {
  // The two unsigned values sit on either side of the signed limit: 2^63 - 1 still fits, 2^63 does
  // not and must read as absent rather than as a negative number.
  EXPECT_EQ(ScalarValue(std::uint64_t{9223372036854775807u}).as_i64(),
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ScalarValue(std::uint64_t{9223372036854775808u}).as_i64(), std::nullopt);
  EXPECT_EQ(ScalarValue(std::int64_t{-3}).as_i64(), -3);
  // A counter holds a number too, but it is a kind of its own and does not read as an integer.
  EXPECT_EQ(ScalarValue(Counter{3}).as_i64(), std::nullopt);
}

TEST(DocumentMap, ObjectsReplaceAndTablesAreNotMaps) {
  Document d(actor(1));
  ASSERT_THAT(d.put(kRoot, "k", "x"), IsOk());
  auto table = d.put_object(kRoot, "t", ObjType::table);
  ASSERT_THAT(table, IsOk());
  ASSERT_THAT(d.put(*table, "inner", std::int64_t{1}), IsOk());
  // This puts an object over the string "x" already at "k"; further down a string replaces the
  // table at "t". Replacement has to work in both directions.
  auto map = d.put_object(kRoot, "k", ObjType::map);
  ASSERT_THAT(map, IsOk());
  auto item = d.get(kRoot, "k").value();
  ASSERT_TRUE(item);
  EXPECT_EQ(std::get<ObjectValue>(item->value), (ObjectValue{ObjType::map, *map}));
  EXPECT_EQ(item->op.counter, map->counter);  // the op that created the object
  EXPECT_EQ(d.object_type(*table), ObjType::table);
  EXPECT_THAT(d.put(kRoot, "t", "replaced"), IsOk());
  EXPECT_EQ(str(d, kRoot, "t"), "replaced");
  // Errors name the fault.
  EXPECT_THAT(d.put(ObjId{999, 0}, "x", "y"), IsError(Error{ErrorKind::no_such_object, {}}));
  auto text = d.put_object(kRoot, "txt", ObjType::text);
  EXPECT_THAT(d.put(*text, "x", "y"), IsError(Error{ErrorKind::wrong_object_type, {}}));
  EXPECT_THAT(d.insert(*text, 0, "y"), IsError(Error{ErrorKind::wrong_object_type, {}}));
  // The byte 0xFF never occurs in UTF-8, so the key is refused as data although the object is the
  // right one.
  EXPECT_THAT(d.put(kRoot, "bad\xFF", "y"), IsError(Error{ErrorKind::invalid_data, {}}));
}

TEST(DocumentMap, ConcurrentPutsHaveOneFixedWinner) {
  Document a(actor(1));
  ASSERT_THAT(a.put(kRoot, "base", "0"), IsOk());
  a.commit();
  // Both sides share "base" with op counter 1, so each side's put of "k" gets counter 2. That tie
  // is what forces the decision down to the actors.
  Document b = fork_as(a, actor(2));
  ASSERT_THAT(a.put(kRoot, "k", "from a"), IsOk());
  ASSERT_THAT(b.put(kRoot, "k", "from b"), IsOk());
  a.commit();
  b.commit();
  Document ab = a.fork();
  ASSERT_THAT(ab.merge(b), IsOk());
  Document ba = b.fork();
  ASSERT_THAT(ba.merge(a), IsOk());
  // Equal counters: the greater actor wins, on both sides.
  EXPECT_EQ(str(ab, kRoot, "k"), "from b");
  EXPECT_EQ(str(ba, kRoot, "k"), "from b");
  EXPECT_EQ(ab.heads(), ba.heads());
  // Merging adds the other side's change without making one of its own, so both concurrent changes
  // remain as heads.
  EXPECT_EQ(ab.heads().size(), 2u);

  // A higher counter wins whatever the actor.
  ASSERT_THAT(a.put(kRoot, "x", "a1"), IsOk());
  // The puts of "x" and "y" take counters 3 and 4, so the later put of "k" gets 5. It beats b's
  // put with counter 2 even though b has the greater actor.
  ASSERT_THAT(a.put(kRoot, "y", "a2"), IsOk());
  a.commit();
  ASSERT_THAT(a.put(kRoot, "k", "later a"), IsOk());
  a.commit();
  ASSERT_THAT(b.merge(a), IsOk());
  EXPECT_EQ(str(b, kRoot, "k"), "later a");
}

TEST(DocumentMap, ConcurrentPutSurvivesDelete) {
  Document a(actor(1));
  ASSERT_THAT(a.put(kRoot, "k", "old"), IsOk());
  a.commit();
  Document b = fork_as(a, actor(2));
  // This delete covers only the put of "old", the one a has seen. b's put of "new" is concurrent
  // with it, so it must survive on both sides whichever way the merge goes.
  ASSERT_THAT(a.delete_key(kRoot, "k"), IsOk());
  a.commit();
  ASSERT_THAT(b.put(kRoot, "k", "new"), IsOk());
  b.commit();
  ASSERT_THAT(a.merge(b), IsOk());
  ASSERT_THAT(b.merge(a), IsOk());
  EXPECT_EQ(str(a, kRoot, "k"), "new");
  EXPECT_EQ(str(b, kRoot, "k"), "new");
  // A delete that saw the put removes it.
  ASSERT_THAT(a.delete_key(kRoot, "k"), IsOk());
  a.commit();
  ASSERT_THAT(b.merge(a), IsOk());
  EXPECT_THAT(b.get(kRoot, "k").value(), ::testing::Eq(std::nullopt));
}

TEST(DocumentMap, CountersAddConcurrentIncrements) {
  Document a(actor(1));
  ASSERT_THAT(a.put(kRoot, "c", Counter{10}), IsOk());
  a.commit();
  Document b = fork_as(a, actor(2));
  ASSERT_THAT(a.increment(kRoot, "c", 5), IsOk());
  ASSERT_THAT(b.increment(kRoot, "c", -3), IsOk());
  a.commit();
  b.commit();
  ASSERT_THAT(a.merge(b), IsOk());
  // Both increments apply to the same counter: 10 + 5 - 3 = 12. Had one side's total simply won,
  // the result would be 15 or 7.
  EXPECT_EQ(std::get<ScalarValue>(a.get(kRoot, "c").value()->value), ScalarValue(Counter{12}));
  ASSERT_THAT(a.put(kRoot, "s", "x"), IsOk());
  EXPECT_THAT(a.increment(kRoot, "s", 1), IsError(Error{ErrorKind::wrong_object_type, {}}));
}

TEST(DocumentList, InsertGetRemoveAndNestedObjects) {
  Document d(actor(1));
  auto list = d.put_object(kRoot, "l", ObjType::list);
  ASSERT_THAT(list, IsOk());
  ASSERT_THAT(d.insert(*list, 0, "b"), IsOk());
  ASSERT_THAT(d.insert(*list, 0, "a"), IsOk());
  ASSERT_THAT(d.insert(*list, 2, "d"), IsOk());
  // Index 2 now holds "d", so "c" goes in before it. Inserting at an index equal to the length, as
  // the first "d" and the map below do, appends.
  ASSERT_THAT(d.insert(*list, 2, "c"), IsOk());
  auto inner = d.insert_object(*list, 4, ObjType::map);
  ASSERT_THAT(inner, IsOk());
  ASSERT_THAT(d.put(*inner, "x", std::int64_t{1}), IsOk());
  EXPECT_EQ(dump(d), "{l:[\"a\",\"b\",\"c\",\"d\",{x:1,},],}");
  // The arguments are an index and a count: two elements from index 1 are "b" and "c".
  ASSERT_THAT(d.remove(*list, 1, 2), IsOk());
  EXPECT_EQ(dump(d), "{l:[\"a\",\"d\",{x:1,},],}");
  EXPECT_THAT(d.length(*list).value(), ::testing::Eq(3u));
  // With three elements left, an insert may go at 0 to 3, so 4 is refused. The remove below starts
  // inside the list but would end at 4, and it is refused as well.
  EXPECT_THAT(d.insert(*list, 4, "z"), IsError(Error{ErrorKind::index_out_of_range, {}}));
  EXPECT_THAT(d.remove(*list, 2, 2), IsError(Error{ErrorKind::index_out_of_range, {}}));
  // Reading at the end is not an error, unlike writing past it: the call succeeds with an empty
  // optional.
  EXPECT_THAT(d.get(*list, 3).value(), ::testing::Eq(std::nullopt));
}

// The object index against a plain map, through growth and erasures that shift runs of
// colliding entries back (few distinct ids, so probes wrap and collide).
TEST(ObjectIndexTable, AgreesWithAMapThroughInsertsAndErases) {
  detail::ObjectIndex index;
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::uint32_t> model;
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) {
    // There are only 300 * 3 = 900 possible ids for 20000 rounds, so ids are set again, erased and
    // brought back many times, and some erasures hit ids that are absent.
    const OpId id{1 + rng() % 300, static_cast<std::uint32_t>(rng() % 3)};
    const auto key = std::make_pair(id.counter, id.actor);
    if (rng() % 3 == 0) {
      index.erase(id);
      model.erase(key);
    } else {
      index.set(id, static_cast<std::uint32_t>(i));
      model[key] = static_cast<std::uint32_t>(i);
    }
    // A full comparison looks up all 900 ids, so it runs only now and then, and after each of the
    // last 99 rounds, when the table has seen the most erasures.
    if (i % 97 == 0 || i > 19900) {
      ASSERT_EQ(index.size(), model.size());
      for (std::uint64_t c = 1; c <= 300; ++c) {
        for (std::uint32_t a = 0; a < 3; ++a) {
          const std::uint32_t* found = index.find(OpId{c, a});
          const auto it = model.find({c, a});
          // Presence is compared in both directions, so an entry that outlived its erasure fails
          // just as one that was lost.
          ASSERT_EQ(found != nullptr, it != model.end()) << c << "@" << a;
          if (found != nullptr) {
            ASSERT_EQ(*found, it->second);
          }
        }
      }
    }
  }
}

TEST(DocumentText, SplicesCountCodePoints) {
  Document d(actor(1));
  auto t = d.put_object(kRoot, "t", ObjType::text);
  ASSERT_THAT(t, IsOk());
  // é (2 bytes), 😀 (4 bytes), then e + combining acute (2 code points).
  ASSERT_THAT(d.splice_text(*t, 0, 0, "h\xC3\xA9llo \xF0\x9F\x98\x80 e\xCC\x81"), IsOk());
  // Five code points in "héllo", then a space, the emoji, a space, "e" and the accent make 10,
  // although the string has more bytes than that.
  EXPECT_THAT(d.length(*t).value(), ::testing::Eq(10u));
  // One code point replaces one here and in the next splice, so the later positions stay the same
  // and 10 is still the end for the "!".
  ASSERT_THAT(d.splice_text(*t, 1, 1, "E"), IsOk());             // replaces é
  ASSERT_THAT(d.splice_text(*t, 6, 1, "\xE2\x82\xAC"), IsOk());  // replaces 😀 by €
  ASSERT_THAT(d.splice_text(*t, 10, 0, "!"), IsOk());
  EXPECT_THAT(d.text(*t).value(), ::testing::Eq(std::string("hEllo \xE2\x82\xAC e\xCC\x81!")));
  // The "!" made the text 11 code points long, so there is nothing at 11 to delete. The next
  // splice fails for another reason: 0xC3 starts a two-byte sequence that never ends.
  EXPECT_THAT(d.splice_text(*t, 11, 1, ""), IsError(Error{ErrorKind::index_out_of_range, {}}));
  EXPECT_THAT(d.splice_text(*t, 0, 0, "\xC3"), IsError(Error{ErrorKind::invalid_data, {}}));
  d.commit();
  auto loaded = Document::load(d.save());
  ASSERT_THAT(loaded, IsOk());
  EXPECT_THAT(loaded->text(*t).value(), ::testing::Eq(std::string("hEllo \xE2\x82\xAC e\xCC\x81!")));
}

// Scattered edits make many runs: the text grows past one leaf of its tree (where ids are
// found by a scan) into several (where an index finds them), before and after a load.
TEST(DocumentText, ScatteredEditsMatchAPlainStringAcrossTheFirstSplit) {
  Document d(actor(1));
  const ObjId t = d.put_object(kRoot, "t", ObjType::text).value();
  std::string model;
  std::mt19937 rng(7);
  // Makes the same random splices in the document and in `model`. All inserted letters are ASCII,
  // so byte offsets in the string equal code point positions in the text. The lambda must return
  // void, because the ASSERT macros return from it without a value.
  auto edit = [&](Document& doc, int rounds) {
    for (int i = 0; i < rounds; ++i) {
      const std::size_t pos = rng() % (model.size() + 1);
      // About one round in four asks for a deletion, of up to two characters, cut to what is left
      // after `pos`. A position at the very end therefore deletes nothing and stays in range.
      const std::size_t del =
          model.empty() || rng() % 4 != 0 ? 0 : std::min<std::size_t>(rng() % 3, model.size() - pos);
      const std::string ins(1 + rng() % 3, static_cast<char>('a' + rng() % 26));
      ASSERT_THAT(doc.splice_text(t, pos, del, ins), IsOk());
      model.replace(pos, del, ins);
      // Committing every 37 rounds spreads the edits over several changes, so a later save and
      // merge carry a history rather than one large change.
      if (i % 37 == 0) doc.commit();
    }
    doc.commit();
  };
  edit(d, 40);
  auto small = Document::load(d.save());
  ASSERT_THAT(small, IsOk());
  EXPECT_THAT(small->text(t).value(), ::testing::Eq(model));
  edit(*small, 400);
  EXPECT_THAT(small->text(t).value(), ::testing::Eq(model));
  // These bytes are kept because two documents start from them: `large`, which is edited further,
  // and `peer`, which gets those edits only by merging.
  const auto large_bytes = small->save();
  auto large = Document::load(large_bytes);
  ASSERT_THAT(large, IsOk());
  EXPECT_THAT(large->text(t).value(), ::testing::Eq(model));
  edit(*large, 100);
  EXPECT_THAT(large->text(t).value(), ::testing::Eq(model));
  // A peer that loaded the same save takes those edits as changes: it finds the elements
  // they name by id all over a loaded text, not where its own edits left off.
  auto peer = Document::load(large_bytes);
  ASSERT_THAT(peer, IsOk());
  ASSERT_THAT(peer->merge(*large), IsOk());
  EXPECT_THAT(peer->text(t).value(), ::testing::Eq(model));
  // Edits all over it rolled back leave the text as it was, and later edits still reach
  // the peer whole.
  std::string scratch = model;
  // `scratch` follows the edits that will be undone while `model` stays at the last commit, so the
  // state before the rollback and the state after it can both be checked. Even rounds insert and
  // may delete; odd rounds only delete.
  for (int i = 0; i < 60; ++i) {
    const std::size_t pos = rng() % (scratch.size() + 1);
    const std::size_t del = std::min<std::size_t>(rng() % 3, scratch.size() - pos);
    const std::string ins = i % 2 == 0 ? "xy" : "";
    ASSERT_THAT(large->splice_text(t, pos, del, ins), IsOk());
    scratch.replace(pos, del, ins);
  }
  EXPECT_THAT(large->text(t).value(), ::testing::Eq(scratch));
  large->rollback();
  EXPECT_THAT(large->text(t).value(), ::testing::Eq(model));
  edit(*large, 30);
  ASSERT_THAT(peer->merge(*large), IsOk());
  EXPECT_THAT(peer->text(t).value(), ::testing::Eq(model));
}

// A saved state's runs go into a sequence one after the other; two runs that share an id
// are refused once all are in, and ids are found in a sequence of many leaves so filled.
TEST(DocumentText, AppendedRunsAreCheckedForSharedIds) {
  struct Case {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> runs;  // (first counter, actor), length 3
    bool apart;
  };
  // Each run covers three counters of one actor. {1, 0} and {4, 0} hold 1 to 3 and 4 to 6, which
  // touch but share nothing, and {1, 1} belongs to another actor. {1, 0} and {3, 0} share 3. In
  // the fourth case 7 to 9 and 9 to 11 share 9 although another run stands between them, so
  // comparing neighbours would not be enough.
  const std::vector<Case> cases = {
      {{{1, 0}, {4, 0}, {1, 1}}, true},
      {{{4, 0}, {1, 0}, {3, 1}}, true},
      {{{1, 0}, {3, 0}}, false},
      {{{7, 1}, {1, 0}, {9, 1}}, false},
      {{{5, 0}, {5, 0}}, false},
  };
  for (const Case& c : cases) {
    detail::Sequence seq(true);
    // Each append must succeed even for runs that overlap; the clash is reported only by
    // end_appends.
    for (const auto& [counter, actor] : c.runs)
      ASSERT_TRUE(seq.append(detail::Run{counter, actor, 3, false, U"abc", {}}));
    EXPECT_EQ(seq.end_appends(), c.apart) << c.runs.front().first;
  }

  detail::Sequence seq(true);
  std::u32string model;
  for (std::uint32_t i = 0; i < 1000; ++i) {
    // Runs 10 ids apart in reverse order, every other one deleted, as a saved text lists them.
    const std::u32string chars(3, static_cast<char32_t>('a' + i % 26));
    // Run i starts at 10 * (1000 - i): the first holds ids 10000 to 10002, the last 10 to 12. The
    // seven unused ids after each run serve below as ids that must not be found.
    ASSERT_TRUE(seq.append(detail::Run{10 * (1000 - std::uint64_t{i}), 0, 3, i % 2 == 1, chars, {}}));
    if (i % 2 == 0) model += chars;
  }
  ASSERT_TRUE(seq.end_appends());
  // Only the 500 runs that are not deleted count, 1500 characters in all.
  EXPECT_EQ(seq.visible(), model.size());
  EXPECT_TRUE(seq.contains(OpId{10 * 1000 + 2, 0}));
  // Id 11 lies in the middle of the last run, which is deleted: deleted elements can still be
  // found by id. Id 5003, below, is the first one past the end of a run that holds 5000 to 5002.
  EXPECT_TRUE(seq.contains(OpId{10 * 1 + 1, 0}));
  EXPECT_FALSE(seq.contains(OpId{10 * 500 + 3, 0}));
  // Comparing counters alone is enough here, since all ids in this sequence belong to actor 0.
  const detail::IdGreater greater = [](const OpId& a, const OpId& b) { return a.counter > b.counter; };
  // Id 9990 is the first element of the second run, which is deleted. The "X" therefore shows
  // right after the three visible characters of the first run, at position 3 of the model.
  ASSERT_TRUE(seq.insert(OpId{10 * 999, 0}, detail::Run{20000, 0, 1, false, U"X", {}}, greater));
  model.insert(3, U"X");
  EXPECT_EQ(seq.text(), detail::encode_utf8(model));
  // No run holds 5005, so there is no place to insert at and the call must return false.
  EXPECT_FALSE(seq.insert(OpId{10 * 500 + 5, 0}, detail::Run{20001, 0, 1, false, U"Y", {}}, greater));
}

TEST(DocumentText, ConcurrentInsertsInterleaveTheSameEverywhere) {
  Document a(actor(1));
  auto t = a.put_object(kRoot, "t", ObjType::text);
  ASSERT_THAT(a.splice_text(*t, 0, 0, "ac"), IsOk());
  a.commit();
  Document b = fork_as(a, actor(2));
  Document c = fork_as(a, actor(3));
  ASSERT_THAT(a.splice_text(*t, 1, 0, "1111"), IsOk());
  ASSERT_THAT(b.splice_text(*t, 1, 0, "22"), IsOk());
  // After b's own insert the text reads "a22c", so "c" is now at 3. The other two replicas still
  // have it when they insert.
  ASSERT_THAT(b.splice_text(*t, 3, 1, ""), IsOk());  // deletes c concurrently
  ASSERT_THAT(c.splice_text(*t, 1, 0, "3"), IsOk());
  a.commit();
  b.commit();
  c.commit();
  std::vector<std::string> results;
  // The same three replicas are merged in different orders into fresh documents that make no edits
  // of their own, so any difference in the results comes from the merge order.
  const std::vector<std::vector<const Document*>> orders = {{&a, &b, &c}, {&c, &b, &a}, {&b, &a, &c}};
  for (const auto& order : orders) {
    Document m(actor(9));
    for (const Document* x : order) ASSERT_THAT(m.merge(*x), IsOk());
    results.push_back(m.text(*t).value());
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
  // Runs stay whole: each replica's insert is contiguous.
  EXPECT_THAT(results[0], ::testing::HasSubstr("1111"));
  // What remains is "a", four 1s, two 2s and one 3: 8 characters, with the "c" deleted everywhere.
  EXPECT_EQ(results[0].size(), 8u);
  EXPECT_EQ(results[0].front(), 'a');
}

TEST(DocumentText, UpdateTextKeepsConcurrentEditsElsewhere) {
  Document a(actor(1));
  auto t = a.put_object(kRoot, "t", ObjType::text);
  ASSERT_THAT(a.update_text(*t, "The quick brown fox"), IsOk());
  a.commit();
  Document b = fork_as(a, actor(2));
  // Each side passes its whole new text. Had this been written as a full replacement, the merge
  // would hold two copies of the sentence; only the differing parts may become ops.
  ASSERT_THAT(a.update_text(*t, "The slow brown fox"), IsOk());
  ASSERT_THAT(b.update_text(*t, "The quick brown fox jumps"), IsOk());
  a.commit();
  b.commit();
  ASSERT_THAT(a.merge(b), IsOk());
  EXPECT_THAT(a.text(*t).value(), ::testing::Eq(std::string("The slow brown fox jumps")));

  // A changed accent replaces the whole cluster, never half of it.
  Document d(actor(1));
  auto u = d.put_object(kRoot, "u", ObjType::text);
  ASSERT_THAT(d.update_text(*u, "cafe\xCC\x81!"), IsOk());
  d.commit();
  ASSERT_THAT(d.update_text(*u, "cafe\xCC\x80!"), IsOk());
  EXPECT_EQ(d.pending_ops(), 4u);  // e + acute removed, e + grave inserted
  EXPECT_THAT(d.text(*u).value(), ::testing::Eq(std::string("cafe\xCC\x80!")));
  d.commit();
  ASSERT_THAT(d.update_text(*u, "cafe\xCC\x80!"), IsOk());
  // The same text again has no differences, so it must not leave any op for the next commit.
  EXPECT_EQ(d.pending_ops(), 0u);
}

// The diff is a shortest one: its deletions and insertions add up to the edit distance
// without substitutions (lengths minus twice the longest common subsequence).
TEST(DocumentText, TextDiffIsMinimal) {
  std::mt19937 gen(7);
  for (int round = 0; round < 300; ++round) {
    std::u32string a, b;
    // Lengths run from 0 to 39, so empty texts occur, and three letters give many repeats and many
    // equally good alignments. Each letter is a cluster of its own, so the cost in code points
    // equals the cost in clusters.
    for (std::size_t i = gen() % 40; i > 0; --i) a.push_back(U'a' + gen() % 3);
    for (std::size_t i = gen() % 40; i > 0; --i) b.push_back(U'a' + gen() % 3);
    // lcs[i][j] is the length of the longest common subsequence of the rest of `a` from i and the
    // rest of `b` from j. The extra row and column stand for empty rests and stay 0. Filling runs
    // from the end, because each cell needs those at i + 1 and j + 1.
    std::vector<std::vector<std::size_t>> lcs(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = a.size(); i-- > 0;)
      for (std::size_t j = b.size(); j-- > 0;)
        lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    const auto edits = detail::grapheme_diff(a, b);
    std::size_t cost = 0;
    std::u32string applied = a;
    // Positions refer to the old text, so the edits go in from last to first; an edit applied
    // earlier would shift the positions of those after it.
    for (auto e = edits.rbegin(); e != edits.rend(); ++e) {
      cost += e->del + e->insert.size();
      applied.replace(e->pos, e->del, e->insert);
    }
    ASSERT_EQ(applied, b) << round;
    // For "abc" and "ac" the common part has length 2, so the cost must be 3 + 2 - 2 * 2 = 1, the
    // single deletion of "b".
    ASSERT_EQ(cost, a.size() + b.size() - 2 * lcs[0][0]) << round;
  }
}

// A long note with thousands of scattered changes changes only those clusters: a concurrent
// insertion inside an unchanged run stays where it was typed.
TEST(DocumentText, LongTextsKeepTheIdentityOfUnchangedClusters) {
  std::string before, after;
  for (int i = 0; i < 6000; ++i) {
    before += static_cast<char>('a' + i % 26);
    // Every third character becomes "X", which never occurs in `before`, so none of the 2000
    // replacements can be matched elsewhere. For texts of this size grapheme_diff needs about 2000
    // rounds over a span of 12000, some 24 million steps, well below its limit of 2^28; past the
    // limit the span would be replaced whole.
    after += i % 3 == 0 ? 'X' : static_cast<char>('a' + i % 26);
  }
  Document a(actor(1));
  auto t = a.put_object(kRoot, "t", ObjType::text);
  ASSERT_THAT(a.update_text(*t, before), IsOk());
  a.commit();
  Document b = fork_as(a, actor(2));
  // Positions 3001 and 3002 hold "l" and "m" (3001 % 26 = 11), and neither index is a multiple of
  // 3, so the "!" goes between two clusters that a's rewrite leaves alone.
  ASSERT_THAT(b.splice_text(*t, 3002, 0, "!"), IsOk());
  b.commit();
  ASSERT_THAT(a.update_text(*t, after), IsOk());
  EXPECT_EQ(a.pending_ops(), 4000u);  // 2000 removed, 2000 inserted
  a.commit();
  ASSERT_THAT(a.merge(b), IsOk());
  const std::string merged = a.text(*t).value();
  // Each replacement has the length of what it replaced, so positions before the "!" have not
  // moved: "X" at 3000, "l" at 3001, then the insertion.
  EXPECT_EQ(merged.substr(3000, 4), "Xl!m");
}

TEST(DocumentTransaction, RollbackRestoresTheExactState) {
  Document d(actor(1));
  auto t = d.put_object(kRoot, "t", ObjType::text);
  auto l = d.put_object(kRoot, "l", ObjType::list);
  ASSERT_THAT(d.splice_text(*t, 0, 0, "hello world"), IsOk());
  ASSERT_THAT(d.insert(*l, 0, "x"), IsOk());
  ASSERT_THAT(d.put(kRoot, "k", "v"), IsOk());
  ASSERT_THAT(d.put(kRoot, "c", Counter{1}), IsOk());
  d.commit();
  const auto before_dump = dump(d);
  const auto before_save = d.save();
  const auto before_heads = d.heads();

  // The open transaction touches each kind of state that has to be undone: text and list elements
  // added and removed, a key overwritten and then deleted, a counter incremented, and a new object
  // with content of its own.
  ASSERT_THAT(d.splice_text(*t, 2, 5, "y\xC3\xA9"), IsOk());
  ASSERT_THAT(d.splice_text(*t, 0, 1, ""), IsOk());
  ASSERT_THAT(d.insert(*l, 1, "y"), IsOk());
  ASSERT_THAT(d.remove(*l, 0), IsOk());
  ASSERT_THAT(d.put(kRoot, "k", "changed"), IsOk());
  ASSERT_THAT(d.delete_key(kRoot, "k"), IsOk());
  ASSERT_THAT(d.increment(kRoot, "c", 4), IsOk());
  auto m = d.put_object(kRoot, "new", ObjType::map);
  ASSERT_THAT(d.put(*m, "deep", "x"), IsOk());
  // Without this check the comparison after the rollback would prove nothing if the dump ignored
  // open edits.
  ASSERT_NE(dump(d), before_dump);  // reads see the open transaction
  d.rollback();

  EXPECT_EQ(dump(d), before_dump);
  EXPECT_EQ(d.save(), before_save);
  EXPECT_EQ(d.heads(), before_heads);
  EXPECT_EQ(d.pending_ops(), 0u);
  // The map made in the rolled-back transaction must be forgotten as an object too, not just lose
  // its key.
  EXPECT_EQ(d.object_type(*m), std::nullopt);

  // The next change is the one that would have been made without the rolled-back one.
  Document twin = Document::load(before_save).value();
  ASSERT_THAT(twin.set_actor(actor(1)), IsOk());
  ASSERT_THAT(d.splice_text(*t, 5, 0, "!"), IsOk());
  ASSERT_THAT(twin.splice_text(*t, 5, 0, "!"), IsOk());
  EXPECT_EQ(d.commit(), twin.commit());
}

TEST(DocumentTransaction, EmptyCommitMakesNoChange) {
  Document d(actor(1));
  // A commit with no pending ops returns an empty optional instead of a hash, and below it leaves
  // the heads and the change count alone.
  EXPECT_EQ(d.commit(), std::nullopt);
  ASSERT_THAT(d.put(kRoot, "k", "v"), IsOk());
  const auto h = d.commit();
  ASSERT_TRUE(h);
  EXPECT_THAT(d.heads(), ElementsAre(*h));
  ASSERT_THAT(d.delete_key(kRoot, "absent"), IsOk());  // nothing to delete: no op
  EXPECT_EQ(d.commit(), std::nullopt);
  EXPECT_THAT(d.heads(), ElementsAre(*h));
  EXPECT_EQ(d.change_count(), 1u);
}

TEST(DocumentHistory, ChangesCarryActorSequenceAndOpCounters) {
  Document d(actor(1));
  ASSERT_THAT(d.put(kRoot, "a", "1"), IsOk());
  ASSERT_THAT(d.put(kRoot, "b", "2"), IsOk());
  const auto c1 = d.commit(CommitOptions{"first", 1234});
  ASSERT_THAT(d.put(kRoot, "c", "3"), IsOk());
  // The actor cannot change while ops are pending. After the commit on the next line the same call
  // succeeds.
  EXPECT_THAT(d.set_actor(actor(2, 8)), IsError(Error{ErrorKind::transaction_open, {}}));
  const auto c2 = d.commit();
  ASSERT_THAT(d.set_actor(actor(2, 8)), IsOk());
  ASSERT_THAT(d.put(kRoot, "d", "4"), IsOk());
  const auto c3 = d.commit();
  ASSERT_THAT(d.set_actor(actor(1)), IsOk());
  ASSERT_THAT(d.put(kRoot, "e", "5"), IsOk());
  const auto c4 = d.commit();

  const auto changes = d.changes();
  ASSERT_EQ(changes.size(), 4u);
  struct Expect {
    ActorId actor;
    std::uint64_t seq, start_op, op_count;
  };
  // The sequence number counts each actor's changes separately, while start_op runs on through the
  // whole document. The first change has ops 1 and 2, so the second starts at 3. The other actor
  // begins again at sequence 1 but at op 4, and the return to actor(1) gives sequence 3 and op 5.
  const std::vector<Expect> expected = {
      {actor(1), 1, 1, 2}, {actor(1), 2, 3, 1}, {actor(2, 8), 1, 4, 1}, {actor(1), 3, 5, 1}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(changes[i].actor, expected[i].actor);
    EXPECT_EQ(changes[i].seq, expected[i].seq);
    EXPECT_EQ(changes[i].start_op, expected[i].start_op);
    EXPECT_EQ(changes[i].op_count, expected[i].op_count);
  }
  EXPECT_EQ(changes[0].message, "first");
  EXPECT_EQ(changes[0].time, 1234);
  // The third change was the only head when the fourth was made, so it is the only dependency,
  // although another actor wrote it.
  EXPECT_THAT(changes[3].deps, ElementsAre(*c3));
  EXPECT_TRUE(d.has_change(*c1) && d.has_change(*c2) && d.has_change(*c4));
  EXPECT_FALSE(d.has_change(ChangeHash{}));

  // A loaded document continues each actor's sequence and the op counter.
  auto loaded = Document::load(d.save());
  ASSERT_THAT(loaded, IsOk());
  ASSERT_THAT(loaded->set_actor(actor(2, 8)), IsOk());
  ASSERT_THAT(loaded->put(kRoot, "f", "6"), IsOk());
  const auto c5 = loaded->commit();
  const auto meta = loaded->change(*c5);
  ASSERT_TRUE(meta);
  // That actor had one change before the save, so this is its second, and the five ops in the
  // document make 6 the next counter.
  EXPECT_EQ(meta->seq, 2u);
  EXPECT_EQ(meta->start_op, 6u);
}

TEST(DocumentHistory, MissingDependenciesWaitInTheQueue) {
  Document a(actor(1));
  ASSERT_THAT(a.put(kRoot, "x", "1"), IsOk());
  const auto h1 = *a.commit();
  ASSERT_THAT(a.put(kRoot, "x", "2"), IsOk());
  const auto h2 = *a.commit();
  ASSERT_THAT(a.put(kRoot, "y", "3"), IsOk());
  const auto h3 = *a.commit();

  Document b(actor(2));
  // The changes for h3 and h2 arrive newest first and without h1, on which both rest, so neither
  // can be applied yet.
  const std::vector<std::vector<std::uint8_t>> late = {*a.change_bytes(h3), *a.change_bytes(h2)};
  EXPECT_THAT(b.apply_changes(late).value(), ::testing::Eq(0u));
  EXPECT_TRUE(b.heads().empty());
  EXPECT_FALSE(b.has_change(h2));
  EXPECT_EQ(b.queued().size(), 2u);
  EXPECT_THAT(b.keys(kRoot).value(), ::testing::IsEmpty());
  // Queued changes are not saved.
  EXPECT_EQ(b.save_incremental().bytes.size(), 0u);

  const std::vector<std::vector<std::uint8_t>> first = {*a.change_bytes(h1)};
  // One change is delivered but three are counted: h1 frees h2 from the queue, and h2 then frees
  // h3.
  EXPECT_THAT(b.apply_changes(first).value(), ::testing::Eq(3u));
  EXPECT_TRUE(b.queued().empty());
  EXPECT_THAT(b.heads(), ElementsAre(h3));
  EXPECT_EQ(dump(b), dump(a));
  // Applying again changes nothing.
  EXPECT_THAT(b.apply_changes(late).value(), ::testing::Eq(0u));
}

TEST(DocumentHistory, AChainDeliveredBackwardsAppliesWhole) {
  Document a(actor(1));
  std::vector<std::vector<std::uint8_t>> chain;
  for (int i = 0; i < 200; ++i) {
    // Only seven keys take 200 puts, so the dump comes out right only if the latest value of each
    // key wins, in whatever order the changes arrived.
    ASSERT_THAT(a.put(kRoot, "k" + std::to_string(i % 7), std::int64_t{i}), IsOk());
    chain.push_back(*a.change_bytes(*a.commit()));
  }
  std::reverse(chain.begin(), chain.end());
  Document b(actor(2));
  // The newest half first, in one batch and then again: all of it waits.
  const std::span<const std::vector<std::uint8_t>> newest(chain.data(), 100);
  EXPECT_THAT(b.apply_changes(newest).value(), ::testing::Eq(0u));
  EXPECT_THAT(b.apply_changes(newest).value(), ::testing::Eq(0u));
  // The second delivery of the same batch must not queue anything twice: 100 changes wait, not
  // 200.
  EXPECT_EQ(b.queued().size(), 100u);
  // The rest is changes 99 down to 0, so the one that everything depends on comes last. The count
  // covers the 100 that were waiting as well.
  EXPECT_THAT(b.apply_changes(std::span(chain).subspan(100)).value(), ::testing::Eq(200u));
  EXPECT_TRUE(b.queued().empty());
  EXPECT_EQ(dump(b), dump(a));
  EXPECT_EQ(b.heads(), a.heads());
}

TEST(DocumentHistory, ChangesSinceGivesWhatTheOtherSideLacks) {
  Document a(actor(1));
  ASSERT_THAT(a.put(kRoot, "x", "1"), IsOk());
  const auto h1 = *a.commit();
  Document b = fork_as(a, actor(2));
  ASSERT_THAT(a.put(kRoot, "x", "2"), IsOk());
  const auto h2 = *a.commit();
  ASSERT_THAT(b.put(kRoot, "y", "3"), IsOk());
  const auto hb = *b.commit();
  EXPECT_THAT(a.changes_since(b.heads()), ElementsAre(h1, h2));  // hb is unknown to a: ignored
  const std::vector<ChangeHash> shared = {h1};
  EXPECT_THAT(a.changes_since(shared), ElementsAre(h2));
  ASSERT_THAT(a.merge(b), IsOk());
  const std::vector<ChangeHash> have = {h2};
  // Having h2 implies having h1, its ancestor, so after the merge only b's change is missing.
  EXPECT_THAT(a.changes_since(have), ElementsAre(hb));
}

TEST(DocumentHistory, BadChangesAreRefusedWhole) {
  Document a(actor(1));
  ASSERT_THAT(a.put(kRoot, "x", "1"), IsOk());
  const auto h1 = *a.commit();
  auto bytes = *a.change_bytes(h1);
  Document b(actor(2));
  ASSERT_THAT(b.put(kRoot, "local", "1"), IsOk());
  b.commit();
  const auto before = dump(b);
  const std::vector<std::uint8_t> truncated(bytes.begin(),
                                            bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
  // The intact change comes first, so it could be applied before the truncated one is found. The
  // dump below must show that nothing of it stayed.
  const std::vector<std::vector<std::uint8_t>> batch = {bytes, truncated};
  EXPECT_THAT(b.apply_changes(batch), IsError(Error{ErrorKind::invalid_data, {}}));
  EXPECT_EQ(dump(b), before);
  // Open local ops must be committed before foreign changes are applied.
  ASSERT_THAT(b.put(kRoot, "pending", "1"), IsOk());
  const std::vector<std::vector<std::uint8_t>> good = {bytes};
  EXPECT_THAT(b.apply_changes(good), IsError(Error{ErrorKind::transaction_open, {}}));

  // Into an empty document, a batch whose last change clashes (one actor's sequence number
  // twice) leaves it empty, and the good part still applies afterwards.
  Document twin(actor(1));
  // The twin uses the same actor as `a`, and this is its first commit too, so both changes claim
  // sequence number 1 with different contents.
  const ObjId m = twin.put_object(kRoot, "m", ObjType::map).value();
  ASSERT_THAT(twin.put(m, "y", "2"), IsOk());
  const auto clash = *twin.change_bytes(*twin.commit());
  ASSERT_THAT(a.put_object(kRoot, "list", ObjType::list), IsOk());
  const auto second = *a.change_bytes(*a.commit());
  Document empty(actor(3));
  const std::vector<std::vector<std::uint8_t>> clashing = {bytes, second, clash};
  EXPECT_THAT(empty.apply_changes(clashing), IsError(Error{ErrorKind::invalid_change, {}}));
  EXPECT_EQ(dump(empty), "{}");
  EXPECT_TRUE(empty.heads().empty());
  EXPECT_EQ(empty.change_count(), 0u);
  const std::vector<std::vector<std::uint8_t>> fine = {bytes, second};
  // The two changes that were refused together with the clash now apply and count as new, so the
  // failure did not leave them marked as known.
  EXPECT_THAT(empty.apply_changes(fine), IsOkAnd(2u));
  EXPECT_EQ(dump(empty), dump(a));

  // The same for a batch large enough that its maps' key tables come from the document's
  // arena, into an empty document and into one with history.
  Document many(actor(4)), many_twin(actor(4));
  std::vector<std::vector<std::uint8_t>> all;
  for (int i = 0; i < 300; ++i) {
    const ObjId entry = many.put_object(kRoot, "m" + std::to_string(i), ObjType::map).value();
    // Each of the 300 changes makes a map and fills three keys in it, and the clash comes only
    // after all of them, so a refusal has many new objects to take back.
    for (const char* key : {"a", "b", "c"}) ASSERT_THAT(many.put(entry, key, std::int64_t{i}), IsOk());
    all.push_back(*many.change_bytes(*many.commit()));
  }
  ASSERT_THAT(many_twin.put(kRoot, "other", 1), IsOk());
  auto clashing_many = all;
  clashing_many.push_back(*many_twin.change_bytes(*many_twin.commit()));
  Document with_history(actor(5));
  ASSERT_THAT(with_history.put(kRoot, "mine", 1), IsOk());
  with_history.commit();
  // By now `empty` holds the two changes from `fine`, so both documents in this loop have a
  // history. The case of a document without one is `fresh`, below.
  for (Document* into : {&with_history, &empty}) {
    const std::string was = dump(*into);
    EXPECT_THAT(into->apply_changes(clashing_many), IsError(Error{ErrorKind::invalid_change, {}}));
    EXPECT_EQ(dump(*into), was);
    EXPECT_THAT(into->apply_changes(all), IsOkAnd(300u));
    EXPECT_TRUE(into->get(kRoot, "m299").value().has_value());
  }
  Document fresh(actor(6));
  EXPECT_THAT(fresh.apply_changes(clashing_many), IsError(Error{ErrorKind::invalid_change, {}}));
  EXPECT_EQ(dump(fresh), "{}");
  EXPECT_THAT(fresh.apply_changes(all), IsOkAnd(300u));
  // `fresh` has no changes besides these 300, so here the whole dump can be compared; the
  // documents above also hold keys of their own.
  EXPECT_EQ(dump(fresh), dump(many));
}

// The log's index: erasing out of a run of probes must keep every other entry findable, and
// a table grown through many doublings must lose none.
TEST(ChangeLogIndex, EntriesSurviveGrowthAndErasures) {
  std::mt19937_64 rng(7);
  std::vector<ChangeHash> hashes(5000);
  for (ChangeHash& h : hashes)
    for (auto& b : h) b = static_cast<std::uint8_t>(rng());
  // The index stores only positions and reads the hash for a position back through this functor.
  // The vector must therefore outlive the index and keep its entries at the same positions.
  struct KeyOf {
    const std::vector<ChangeHash>* hashes;
    const ChangeHash& operator()(std::uint32_t i) const { return (*hashes)[i]; }
  };
  detail::HashIndex<KeyOf> index(KeyOf{&hashes});
  for (std::uint32_t i = 0; i < hashes.size(); ++i) ASSERT_TRUE(index.emplace(hashes[i], i).second);
  // Adding a hash that is already there must report false, even with a different position.
  EXPECT_FALSE(index.emplace(hashes[3], 99).second);
  for (std::size_t i = 0; i < hashes.size(); i += 3) EXPECT_EQ(index.erase(hashes[i]), 1u);
  // A second erase of the same hash finds nothing and reports 0.
  EXPECT_EQ(index.erase(hashes[0]), 0u);
  for (std::uint32_t i = 0; i < hashes.size(); ++i) {
    const auto* e = index.find(hashes[i]);
    if (i % 3 == 0) {
      EXPECT_EQ(e, index.end()) << i;
    } else {
      ASSERT_NE(e, index.end()) << i;
      EXPECT_EQ(e->second, i);
    }
  }
  // Erasing every third of 5000 entries, starting at 0, removes (5000 + 2) / 3 = 1667, the
  // division rounded up, and leaves 3333.
  EXPECT_EQ(index.size(), hashes.size() - (hashes.size() + 2) / 3);
}

// Two hashes whose slots carry the same tag are told apart by the hashes the log holds; an
// erasure of one leaves the other found. Lookups read only hashes already in the log.
TEST(ChangeLogIndex, SameTagsAreToldApartByTheLog) {
  // The low 31 bits of the hash stand for the tag in a slot. They have to be the bits the index
  // itself keeps there; otherwise the pair found below would not collide in it and the test would
  // check nothing.
  auto tag = [](const ChangeHash& h) { return static_cast<std::uint32_t>(detail::ChangeHashHash()(h)) & 0x7FFFFFFFu; };
  std::unordered_map<std::uint32_t, std::uint32_t> seen;
  ChangeHash a{};
  ChangeHash b{};
  bool found = false;
  // Searches for two different hashes with one tag. If tags spread evenly over 2^31 values, a
  // first pair is likely after some tens of thousands of tries, so the bound leaves ample room
  // while still ending the loop.
  for (std::uint32_t n = 1; n < 4'000'000 && !found; ++n) {
    ChangeHash h{};
    std::memcpy(h.data(), &n, sizeof n);
    auto [it, fresh] = seen.try_emplace(tag(h), n);
    // The tag was seen before, under the number in it->second. Writing that number into `a`
    // rebuilds the earlier hash, so the map needs to keep only the numbers.
    if (!fresh) {
      std::memcpy(a.data(), &it->second, sizeof n);
      b = h;
      found = true;
    }
  }
  ASSERT_TRUE(found);
  struct KeyOf {
    const std::vector<ChangeHash>* log;
    bool* read_past;
    const ChangeHash& operator()(std::uint32_t i) const {
      // A position at or beyond the log's size means that the index asked for a hash that has not
      // been logged yet. The flag records this, and the last line of the test checks it.
      if (i >= log->size()) {
        *read_past = true;
        return (*log)[0];
      }
      return (*log)[i];
    }
  };
  std::vector<ChangeHash> log;
  bool read_past = false;
  detail::HashIndex<KeyOf> index(KeyOf{&log, &read_past});
  for (const ChangeHash& h : {a, b}) {
    // For `b` this lookup meets a slot with the same tag, left by `a`, and only the hash in the
    // log can show that it is another change.
    EXPECT_EQ(index.find(h), index.end());
    // The hash goes into the log before its position goes into the index, so that any position the
    // index holds can be read back through KeyOf.
    log.push_back(h);
    ASSERT_TRUE(index.emplace(h, static_cast<std::uint32_t>(log.size() - 1)).second);
  }
  ASSERT_NE(index.find(a), index.end());
  ASSERT_NE(index.find(b), index.end());
  EXPECT_EQ(index.find(a)->second, 0u);
  EXPECT_EQ(index.find(b)->second, 1u);
  EXPECT_EQ(index.erase(a), 1u);
  EXPECT_EQ(index.find(a), index.end());
  // With `a` erased, `b` must still be found at its own position, even though both carried the
  // same tag.
  ASSERT_NE(index.find(b), index.end());
  EXPECT_EQ(index.find(b)->second, 1u);
  EXPECT_FALSE(read_past);
}

// The log itself: entries keep their place across blocks, and a cut frees what it drops.
TEST(ChangeLogIndex, BlocksKeepEntriesInPlace) {
  detail::BlockVector<std::vector<int>> log;
  std::vector<const std::vector<int>*> places;
  // Addresses are taken while the log grows and compared only at the end. In a std::vector a later
  // reallocation would move the entries and leave these pointers dangling.
  for (int i = 0; i < 1000; ++i) {
    log.push_back(std::vector<int>(3, i));
    places.push_back(&log.back());
  }
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(&log[static_cast<std::size_t>(i)], places[static_cast<std::size_t>(i)]);
  // Entries 0 to 16 stay, each holding its own index as its value, which is why the loop can
  // compare with a running count.
  log.truncate(17);
  int n = 0;
  for (const auto& v : log) EXPECT_EQ(v[0], n++);
  EXPECT_EQ(n, 17);
  // The next entry takes position 17, where the cut was made, and must show its own content rather
  // than that of the entry dropped there.
  log.push_back(std::vector<int>(1, 17));
  EXPECT_EQ(log.size(), 18u);
  EXPECT_EQ(log.back()[0], 17);
}

}  // namespace
}  // namespace crdt
