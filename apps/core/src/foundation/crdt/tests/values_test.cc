/*
 * Runs the value readers and setters, along with copy_entry and writer, against in-memory
 * documents. A test usually puts raw values through the document, calls the helper under test,
 * then reads back through a reader or the document itself. Whether a setter wrote is judged by
 * pending_ops, so tests commit first to bring that count back to zero. Tests that need a second
 * document give it the second actor, which shows whose write a value is.
 */
#include "foundation/crdt/values.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <limits>

#include "foundation/crdt/rebuild.h"
#include "testing/result_matchers.h"

namespace foundation::crdt {
namespace {

using ::crdt::kRoot;
using ::crdt::ObjType;
using ::crdt::ScalarValue;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::Optional;

const ::crdt::ActorId kActorA{1, 1, 1, 1};
const ::crdt::ActorId kActorB{2, 2, 2, 2};

// GoogleTest builds a new fixture for each test, so no operation or history carries over from one
// test to the next.
class ValuesTest : public ::testing::Test {
 protected:
  // Commits what the step wrote and tells whether it made a change.
  bool committed() { return doc_.commit().has_value(); }

  ::crdt::Document doc_{kActorA};
};

// Puts values of several kinds under the root first, then reads them with matching and
// non-matching readers. A mismatch has to be a success that holds nullopt, which is why the
// expectations go through IsOkAnd.
TEST_F(ValuesTest, ReadersGiveAbsentForAValueOfAnotherKind) {
  ASSERT_THAT(doc_.put(kRoot, "int", ScalarValue(std::int64_t{5})), IsOk());
  // 2^63 is one more than the largest int64, so get_i64 has to answer absent instead of wrapping
  // to a negative number.
  ASSERT_THAT(doc_.put(kRoot, "big", ScalarValue(std::uint64_t{1} << 63)), IsOk());
  // The other side of that boundary: 2^63 - 1 is stored as unsigned but still fits, so get_i64
  // returns it.
  ASSERT_THAT(doc_.put(kRoot, "max", ScalarValue(std::uint64_t{std::numeric_limits<std::int64_t>::max()})),
              IsOk());
  ASSERT_THAT(doc_.put(kRoot, "str", ScalarValue("x")), IsOk());
  ASSERT_THAT(doc_.put(kRoot, "ts", ScalarValue(::crdt::Timestamp{42})), IsOk());
  // A table also takes string keys, yet get_map has to refuse it because the object type must
  // match exactly.
  ASSERT_THAT(doc_.put_object(kRoot, "table", ObjType::table), IsOk());
  ASSERT_THAT(doc_.put_object(kRoot, "text", ObjType::text), IsOk());

  EXPECT_THAT(get_str(doc_, kRoot, "int"), IsOkAnd(Eq(std::nullopt)));
  EXPECT_THAT(get_i64(doc_, kRoot, "int"), IsOkAnd(Optional(5)));
  EXPECT_THAT(get_i64(doc_, kRoot, "big"), IsOkAnd(Eq(std::nullopt)));
  EXPECT_THAT(get_i64(doc_, kRoot, "max"), IsOkAnd(Optional(std::numeric_limits<std::int64_t>::max())));
  EXPECT_THAT(get_i64(doc_, kRoot, "ts"), IsOkAnd(Eq(std::nullopt)));
  EXPECT_THAT(get_timestamp(doc_, kRoot, "ts"), IsOkAnd(Optional(42)));
  EXPECT_THAT(get_timestamp(doc_, kRoot, "int"), IsOkAnd(Eq(std::nullopt)));
  EXPECT_THAT(get_map(doc_, kRoot, "table"), IsOkAnd(Eq(std::nullopt)));
  EXPECT_THAT(get_text(doc_, kRoot, "str"), IsOkAnd(Eq(std::nullopt)));
  // An empty text object is present with empty content, which is a different answer from an absent
  // key.
  EXPECT_THAT(get_text(doc_, kRoot, "text"), IsOkAnd(Optional(std::string())));
  EXPECT_THAT(scalar(doc_, kRoot, "text"), IsOkAnd(Eq(std::nullopt)));
  EXPECT_THAT(get_str(doc_, kRoot, "missing"), IsOkAnd(Eq(std::nullopt)));
  // An object id that does not exist is the library's error.
  EXPECT_THAT(get_str(doc_, ::crdt::ObjId{999, 0}, "k"), ::testing::Not(IsOk()));
}

TEST_F(ValuesTest, ScalarSettersCompareBeforeWriting) {
  ASSERT_THAT(doc_.put(kRoot, "n", ScalarValue(std::int64_t{5})), IsOk());
  ASSERT_THAT(doc_.put(kRoot, "t", ScalarValue(::crdt::Timestamp{9})), IsOk());
  // The commit empties the pending operations, so the counts below cover the setters alone.
  ASSERT_TRUE(committed());
  const auto heads = doc_.heads();

  // Equal values and absent values over values of another kind write nothing.
  ASSERT_THAT(set_i64(doc_, kRoot, "n", 5), IsOk());
  // "n" holds an integer, so get_str sees nothing there; with nothing wanted either, the setter
  // returns and the 5 stays.
  ASSERT_THAT(set_str(doc_, kRoot, "n", std::nullopt), IsOk());
  ASSERT_THAT(set_timestamp(doc_, kRoot, "t", 9), IsOk());
  ASSERT_THAT(set_timestamp(doc_, kRoot, "absent", std::nullopt), IsOk());
  EXPECT_EQ(doc_.pending_ops(), 0u);
  // With nothing pending, commit makes no change and the heads stay where they were.
  EXPECT_FALSE(committed());
  EXPECT_EQ(doc_.heads(), heads);
  EXPECT_THAT(get_i64(doc_, kRoot, "n"), IsOkAnd(Optional(5)));

  // The integer reads as absent to get_str, so the wanted string is simply put over it.
  ASSERT_THAT(set_str(doc_, kRoot, "n", "x"), IsOk());
  EXPECT_THAT(get_str(doc_, kRoot, "n"), IsOkAnd(Optional(std::string("x"))));
  // Here the kinds match, so the absent value deletes the key.
  ASSERT_THAT(set_timestamp(doc_, kRoot, "t", std::nullopt), IsOk());
  EXPECT_THAT(doc_.get(kRoot, "t"), IsOkAnd(Eq(std::nullopt)));
  ASSERT_THAT(set_i64(doc_, kRoot, "m", -3), IsOk());
  EXPECT_THAT(get_i64(doc_, kRoot, "m"), IsOkAnd(Optional(-3)));
  // Three operations: the put over "n", the delete of "t" and the put of "m".
  EXPECT_EQ(doc_.pending_ops(), 3u);
}

// An object under the key reads as absent to get_str, so set_str takes its plain put branch and
// the string replaces the map.
TEST_F(ValuesTest, SetStrReplacesAnObject) {
  ASSERT_THAT(doc_.put_object(kRoot, "k", ObjType::map), IsOk());
  ASSERT_THAT(set_str(doc_, kRoot, "k", "v"), IsOk());
  EXPECT_THAT(get_str(doc_, kRoot, "k"), IsOkAnd(Optional(std::string("v"))));
}

TEST_F(ValuesTest, SetTextKeepsATextObjectAndDiffs) {
  // An empty text on an absent key still makes the object: one operation.
  ASSERT_THAT(set_text(doc_, kRoot, "notes", ""), IsOk());
  EXPECT_EQ(doc_.pending_ops(), 1u);
  EXPECT_THAT(get_text(doc_, kRoot, "notes"), IsOkAnd(Optional(std::string())));
  ASSERT_TRUE(committed());

  // The text object now exists and its content already equals the empty string, so neither a new
  // object nor an edit is due.
  ASSERT_THAT(set_text(doc_, kRoot, "notes", ""), IsOk());
  EXPECT_EQ(doc_.pending_ops(), 0u);

  ASSERT_THAT(set_text(doc_, kRoot, "notes", "genou droit"), IsOk());
  ASSERT_TRUE(committed());
  ASSERT_THAT(set_text(doc_, kRoot, "notes", "genou droit"), IsOk());
  EXPECT_EQ(doc_.pending_ops(), 0u);

  // Concurrent edits to two ends of the text both survive the merge.
  ::crdt::Document other = doc_.fork();
  // The fork writes under its own actor, so the edits on the two sides count as those of different
  // writers.
  ASSERT_THAT(other.set_actor(kActorB), IsOk());
  // From the common "genou droit", one side appends " opéré" and the other puts "le " in front.
  // The merged text can hold both only if set_text edits the shared object instead of replacing
  // it.
  ASSERT_THAT(set_text(doc_, kRoot, "notes", "genou droit opéré"), IsOk());
  ASSERT_THAT(set_text(other, kRoot, "notes", "le genou droit"), IsOk());
  ASSERT_TRUE(committed());
  ASSERT_TRUE(other.commit().has_value());
  ASSERT_THAT(doc_.merge(other), IsOk());
  EXPECT_THAT(get_text(doc_, kRoot, "notes"), IsOkAnd(Optional(std::string("le genou droit opéré"))));

  // A string scalar is not a text object, so set_text makes a new object over it and fills that.
  ASSERT_THAT(doc_.put(kRoot, "s", ScalarValue("old")), IsOk());
  ASSERT_THAT(set_text(doc_, kRoot, "s", "new"), IsOk());
  EXPECT_THAT(get_text(doc_, kRoot, "s"), IsOkAnd(Optional(std::string("new"))));
}

TEST_F(ValuesTest, WriterNamesTheLastWrite) {
  EXPECT_THAT(writer(doc_, "k"), IsOkAnd(Eq(std::nullopt)));
  ASSERT_THAT(set_i64(doc_, kRoot, "k", 1), IsOk());
  ASSERT_TRUE(committed());
  // Changing the actor between two commits gives the two writes of "k" different writers, so the
  // result shows which of them writer reports.
  ASSERT_THAT(doc_.set_actor(kActorB), IsOk());
  ASSERT_THAT(set_i64(doc_, kRoot, "k", 2), IsOk());
  ASSERT_TRUE(committed());
  auto by = writer(doc_, "k");
  ASSERT_THAT(by, IsOk());
  ASSERT_TRUE(by->has_value());
  EXPECT_EQ((*by)->actor, kActorB);
  // The counter goes on from the first write and does not start again at 1 for the new actor.
  EXPECT_EQ((*by)->counter, 2u);
}

// Builds a source with a scalar, a mixed list, and a map that nests another map, a text and a
// table, then copies it key by key into an empty document.
TEST_F(ValuesTest, CopyEntryRecreatesTreesWithoutHistory) {
  ASSERT_THAT(doc_.put(kRoot, "n", ScalarValue(std::int64_t{7})), IsOk());
  auto list = doc_.put_object(kRoot, "list", ObjType::list);
  ASSERT_THAT(list, IsOk());
  ASSERT_THAT(doc_.insert(*list, 0, ScalarValue("a")), IsOk());
  ASSERT_THAT(doc_.insert(*list, 1, ScalarValue(std::int64_t{2})), IsOk());
  ASSERT_THAT(doc_.insert(*list, 2, ScalarValue(::crdt::Timestamp{3})), IsOk());
  auto outer = doc_.put_object(kRoot, "tree", ObjType::map);
  ASSERT_THAT(outer, IsOk());
  auto inner = doc_.put_object(*outer, "inner", ObjType::map);
  ASSERT_THAT(inner, IsOk());
  ASSERT_THAT(set_text(doc_, *inner, "notes", "abc"), IsOk());
  ASSERT_THAT(doc_.put(*inner, "x", ScalarValue("y")), IsOk());
  auto table = doc_.put_object(*outer, "table", ObjType::table);
  ASSERT_THAT(table, IsOk());
  ASSERT_THAT(doc_.put(*table, "row", ScalarValue(true)), IsOk());
  ASSERT_TRUE(committed());

  ::crdt::Document target(kActorB);
  // "absent" is not in the source: copying it has to succeed and, as the key list below shows, add
  // nothing.
  for (const char* key : {"n", "list", "tree", "absent"}) {
    ASSERT_THAT(copy_entry(doc_, kRoot, target, kRoot, Property(std::string(key))), IsOk()) << key;
  }
  ASSERT_TRUE(target.commit().has_value());
  // ElementsAre checks order too: the keys come back sorted, not in the order they were copied.
  EXPECT_THAT(target.keys(kRoot), IsOkAnd(ElementsAre("list", "n", "tree")));
  // The target holds just the change committed here; the source's history did not come along.
  EXPECT_EQ(target.change_count(), 1u);
  EXPECT_THAT(get_i64(target, kRoot, "n"), IsOkAnd(Optional(7)));

  auto copied_list = target.get(kRoot, "list");
  ASSERT_THAT(copied_list, IsOk());
  const auto list_id = std::get<::crdt::ObjectValue>((*copied_list)->value).id;
  ASSERT_THAT(target.length(list_id), IsOkAnd(3u));
  // The size_t index addresses a list position and not a map key.
  EXPECT_EQ(std::get<ScalarValue>((*target.get(list_id, std::size_t{0}))->value), ScalarValue("a"));
  EXPECT_EQ(std::get<ScalarValue>((*target.get(list_id, std::size_t{1}))->value),
            ScalarValue(std::int64_t{2}));
  EXPECT_EQ(std::get<ScalarValue>((*target.get(list_id, std::size_t{2}))->value),
            ScalarValue(::crdt::Timestamp{3}));

  auto tree = get_map(target, kRoot, "tree");
  ASSERT_THAT(tree, IsOk());
  ASSERT_TRUE(tree->has_value());
  auto copied_inner = get_map(target, **tree, "inner");
  ASSERT_TRUE(copied_inner.has_value() && copied_inner->has_value());
  EXPECT_THAT(get_text(target, **copied_inner, "notes"), IsOkAnd(Optional(std::string("abc"))));
  EXPECT_THAT(get_str(target, **copied_inner, "x"), IsOkAnd(Optional(std::string("y"))));
  // get_map would answer absent for a table, so the type is read from the raw item.
  auto copied_table = target.get(**tree, "table");
  ASSERT_THAT(copied_table, IsOk());
  EXPECT_EQ(std::get<::crdt::ObjectValue>((*copied_table)->value).type, ObjType::table);
  // The copied value counts as written by the target's actor, not by the actor that wrote the
  // source.
  EXPECT_THAT(writer(target, "n"), IsOkAnd(Optional(::testing::Field(&WriterId::actor, kActorB))));
}

// Runs `work` on a thread with a small stack, so that a walk that recurses once per
// level of nesting fails with few levels.
void on_small_stack(const std::function<void()>& work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // The size has to be set before pthread_create, which reads it from the attributes.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
  pthread_t thread;
  // pthread_create takes a plain function pointer, so the lambda captures nothing and receives
  // `work` through the void pointer.
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  // Waiting here keeps `work` and the locals it refers to alive for as long as the thread uses
  // them.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
}

// Nesting deeper than the call stack could follow level by level, alternating maps and
// lists, as a paired device may send.
TEST_F(ValuesTest, CopyEntryFollowsDeepNestingWithoutRecursion) {
  // 512 KiB over 10,000 levels leaves about 52 bytes a level, too little for a recursive call that
  // copies an entry.
  constexpr int kDepth = 10'000;
  auto top = doc_.put_object(kRoot, "deep", ObjType::map);
  ASSERT_THAT(top, IsOk());
  ::crdt::ObjId at = *top;
  for (int level = 0; level < kDepth; ++level) {
    // Even levels put a list under "next" in a map, odd levels insert a map into that list. The
    // last level, 9,999, is odd, so `at` ends on a map and can take the "leaf" key.
    auto made = level % 2 == 0 ? doc_.put_object(at, "next", ObjType::list) : doc_.insert_object(at, 0, ObjType::map);
    ASSERT_TRUE(made.has_value());
    at = *made;
  }
  ASSERT_THAT(doc_.put(at, "leaf", ScalarValue("bottom")), IsOk());

  ::crdt::Document target(kActorB);
  // A failed assertion inside on_small_stack returns only from that helper, so this stays false
  // and the check after the call stops the test.
  bool copied_ok = false;
  on_small_stack([&] { copied_ok = copy_entry(doc_, kRoot, target, kRoot, Property(std::string("deep"))).has_value(); });
  ASSERT_TRUE(copied_ok);
  auto copied = get_map(target, kRoot, "deep");
  ASSERT_TRUE(copied.has_value() && copied->has_value());
  at = **copied;
  // Goes down the copy with the same even and odd rule as the build, in a loop so that the check
  // needs no deep stack either.
  for (int level = 0; level < kDepth; ++level) {
    auto item = level % 2 == 0 ? target.get(at, "next") : target.get(at, std::size_t{0});
    ASSERT_TRUE(item.has_value() && item->has_value()) << level;
    at = std::get<::crdt::ObjectValue>((*item)->value).id;
  }
  EXPECT_THAT(get_str(target, at, "leaf"), IsOkAnd(Optional(std::string("bottom"))));
}

}  // namespace
}  // namespace foundation::crdt
