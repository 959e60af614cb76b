// Hostile inputs of the sizes that once exhausted memory or took seconds: each is refused
// or loaded, in a child process whose address space is capped, so that a regression
// crashes the test instead of slowing it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <tuple>

#include "../src/derived_text.h"
#include "../src/document_impl.h"
#include "../src/history_columns.h"
#include "../src/sync_engine.h"
#include "crdt/document.h"
#include "crdt/sync.h"
#include "hostile_inputs.h"
#include "test_support.h"
#include "testing/bounded_memory.h"
#include "testing/result_matchers.h"

namespace crdt {
namespace {

using crdt_test::actor;

constexpr std::size_t kMiB = std::size_t{1} << 20;

Document small_document() {
  Document d(actor(1));
  (void)d.put(kRoot, "a", 1);
  d.commit();
  return d;
}

// Chunks whose one change claims a huge op count: the ops are not reserved from the count,
// and the payload is refused from its first bytes that cannot be, never inflated whole.
// Zero bytes (valid puts, fewer than claimed) show at the second op that the count cannot
// be; a run of valid puts as many as claimed shows it only at an op of no known kind, 2 MB
// in. 4 MB and 40 MB inflated (about 4 KB and 39 KB on disk, the benchmark takes them to
// 233 KB) within a few MiB of memory. Sanitizer builds, which cannot cap memory, check
// smaller ones.
TEST(HostileInput, ChunkClaimingHugeOpCountIsRefusedInBoundedMemory) {
  const std::vector<std::size_t> sizes = veldrin_testing::kAddressSpaceLimited
                                             ? std::vector<std::size_t>{4'000'000, 40'000'000}
                                             : std::vector<std::size_t>{3'000'000};
  for (const std::size_t inflated : sizes) {
    const std::array chunks{crdt_hostile::chunk_claiming_ops(inflated),
                            crdt_hostile::chunk_with_bad_op_at(inflated, 2'000'000)};
    for (std::size_t k = 0; k < chunks.size(); ++k) {
      SCOPED_TRACE(testing::Message() << inflated << (k == 0 ? " zeros" : " bad op late"));
      const auto& chunk = chunks[k];
      EXPECT_WITHIN_MEMORY_AND_TIME(16 * kMiB, 2, [&] {
        Document d = small_document();
        const auto before = d.save();
        auto r = d.load_incremental(chunk);
        return !r && r.error().kind == ErrorKind::invalid_data && d.save() == before;
      });
    }
  }
}

// Payloads that inflate far: a sync message declaring 263 MB in 255 KB (past the largest
// a link carries) is refused before inflating, so is a save past its cap, and payloads
// within the caps that claim an item per byte reserve nothing from those counts.
TEST(HostileInput, InflatedPayloadsAreCappedAndCountsBounded) {
  const auto message =
      crdt_hostile::message_with_packed(crdt_hostile::forged_container("VCRS", 263'000'000, 255'000));
  const auto under_cap = crdt_hostile::message_inflating_to(16 * kMiB);
  const auto big_save = crdt_hostile::save_claiming_actors(16 * kMiB);
  const auto huge_save = crdt_hostile::forged_container("VCRD", 300'000'000, 300'000);
  EXPECT_WITHIN_MEMORY(256 * kMiB, [&] {
    for (const auto* bytes : {&message, &under_cap}) {
      auto m = SyncMessage::decode(*bytes);
      if (m || m.error().kind != ErrorKind::invalid_data) return false;
    }
    for (const auto* bytes : {&big_save, &huge_save}) {
      auto d = Document::load(*bytes);
      if (d || d.error().kind != ErrorKind::invalid_data) return false;
    }
    return true;
  });
  // Its actor count is refused from the first inflated bytes: the 16 MiB never exist.
  EXPECT_WITHIN_MEMORY_AND_TIME(4 * kMiB, 2, [&] {
    auto d = Document::load(big_save);
    return !d && d.error().kind == ErrorKind::invalid_data;
  });
}

// A change claiming as many ops as its bytes could hold at the least an op takes, whose
// first op takes more, is refused at its second op, not after reading all the ops the bytes
// do hold.
TEST(HostileInput, OpCountThatCannotFitIsRefusedAtTheFirstOpShowingIt) {
  record::Writer body;
  body.count(0);      // no other actor
  body.count(1'000);  // as many ops as 3,000 bytes hold at three bytes an op
  const std::size_t ops_at = body.size();
  std::vector<std::uint8_t> bytes = body.take();
  bytes.resize(ops_at + 3'000, 0);  // zeros: puts of five bytes each
  const auto decoded = detail::decode_body(bytes, 1, actor(1), false);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().kind, record::DecodeErrorKind::count_too_large);
  EXPECT_EQ(decoded.error().offset, ops_at + 5);
}

// Change records in columns: two records (a key's integer again, then as a difference)
// come back byte for byte; every truncation, a wrong size, a key or value that names
// nothing before it, and a column longer than the bytes are refused, never read past.
TEST(HostileInput, HistoryColumnsRebuildExactlyOrRefuse) {
  auto record = [](std::int64_t value, bool same_key) {
    record::Writer body;
    body.count(0);
    body.count(1);
    body.u8(0);  // put into the root
    body.u64(0);
    body.text(same_key ? "k" : "other");
    body.u8(2);
    body.i64(value);
    body.count(0);
    record::Writer w;
    w.u32(0);
    w.i64(0);
    w.i64(1);
    w.u8(0);
    w.count(0);
    w.u64(1);
    w.bytes(body.bytes_written());
    return w.take();
  };
  std::vector<std::uint8_t> records;
  for (const auto& r : {record(5, true), record(5, true), record(9, true), record(1, false)})
    records.insert(records.end(), r.begin(), r.end());
  const auto columns = detail::encode_history_columns(records, 4, 0);
  ASSERT_FALSE(columns.empty());
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(detail::decode_history_columns(columns, 4, records.size(), out));
  EXPECT_EQ(out, records);
  EXPECT_FALSE(detail::decode_history_columns(columns, 4, records.size() - 1, out));
  EXPECT_FALSE(detail::decode_history_columns(columns, 4, records.size() + 1, out));
  EXPECT_FALSE(detail::decode_history_columns(columns, 5, records.size(), out));
  for (std::size_t n = 0; n < columns.size(); ++n)
    EXPECT_FALSE(detail::decode_history_columns(std::span(columns).first(n), 4, records.size(), out)) << n;
  // Base, then the six column lengths: structure, key references, key texts, values, texts,
  // whole bodies. One record with one put into the root, its key and value forged.
  const std::vector<std::uint8_t> head{0, 0, 0, 0, 0, 0, 0};
  auto forged = [](std::uint8_t key_ref, std::uint8_t value_tag) {
    const std::vector<std::uint8_t> structure{0, 0, 2, 0, 0, 1, 0, 0, 1, 0, 0, 0};
    std::vector<std::uint8_t> c{0, static_cast<std::uint8_t>(structure.size()), 1, 2, 1, 0, 0};
    c.insert(c.end(), structure.begin(), structure.end());
    c.push_back(key_ref);
    c.push_back(1);
    c.push_back('k');
    c.push_back(value_tag);
    return c;
  };
  EXPECT_TRUE(detail::decode_history_columns(forged(0, 0), 1, 15, out));      // a new key "k" := null
  EXPECT_FALSE(detail::decode_history_columns(forged(3, 0), 1, 15, out));     // key 2 of none
  EXPECT_FALSE(detail::decode_history_columns(forged(0, 0x22), 1, 15, out));  // an integer again, of none
  std::vector<std::uint8_t> too_long = head;
  too_long[1] = 100;
  EXPECT_FALSE(detail::decode_history_columns(too_long, 1, 100, out));
  // What the columns rebuild never outgrows the size they claim.
  EXPECT_FALSE(detail::decode_history_columns(columns, 4, 10, out));
  EXPECT_LE(out.size(), 10u);
}

// A change naming twenty thousand actors loads; duplicates among them are still refused.
TEST(HostileInput, ChangeNamingManyActorsLoads) {
  const auto change = crdt_hostile::change_naming_actors(20'000);
  Document d(actor(2));
  ASSERT_THAT(d.apply_changes(std::vector<std::vector<std::uint8_t>>{change}), IsOkAnd(1u));
  EXPECT_THAT(d.length(kRoot), IsOkAnd(20'000u));

  auto twice = crdt_hostile::change_naming_actors(3);
  // The third actor's last byte made equal to the second's.
  const auto second = std::search_n(twice.begin(), twice.end(), 1, 0xAA) + 16;
  const auto third = second + 17;
  ASSERT_EQ(*(third - 1), 2);
  *(third + 16) = 2;
  Document fresh(actor(2));
  EXPECT_THAT(fresh.apply_changes(std::vector<std::vector<std::uint8_t>>{twice}),
              IsError(Error{ErrorKind::invalid_data, {}}));
}

// Requests by hash are bounded in number; up to the bound, hashes alike in their first
// bytes are answered in one pass.
// Puts to one key that name no predecessor: those of one actor supersede each other (it
// saw its own), so one change cannot pile values up on a key; the values of concurrent
// actors are capped. A local write names every live value it overwrites, so the size of
// its change shows how many there are.
TEST(HostileInput, PutsNamingNoPredecessorDoNotPileUp) {
  Document d(actor(1));
  const std::vector<std::vector<std::uint8_t>> piled = {crdt_hostile::change_piling_puts(20'000)};
  ASSERT_THAT(d.apply_changes(piled), IsOk());
  const auto item = d.get(kRoot, "k");
  ASSERT_THAT(item, IsOk());
  ASSERT_TRUE(item->has_value());
  EXPECT_EQ((*item)->value, Value(ScalarValue(std::int64_t{19'999})));
  ASSERT_THAT(d.put(kRoot, "k", 1), IsOk());
  EXPECT_LT(d.change_bytes(*d.commit())->size(), 100u);

  Document many(actor(2));
  for (std::size_t i = 0; i <= detail::kMaxValuesPerKey; ++i) {
    ActorId writer(16, 0x33);
    writer[14] = static_cast<std::uint8_t>(i >> 8);
    writer[15] = static_cast<std::uint8_t>(i);
    Document w(writer);
    ASSERT_THAT(w.put(kRoot, "k", static_cast<std::int64_t>(i)), IsOk());
    const std::vector<std::vector<std::uint8_t>> change = {*w.change_bytes(*w.commit())};
    if (i < detail::kMaxValuesPerKey)
      ASSERT_THAT(many.apply_changes(change), IsOk());
    else
      EXPECT_THAT(many.apply_changes(change), IsError(Error{ErrorKind::invalid_change, {}}));
  }
  EXPECT_EQ(many.change_count(), detail::kMaxValuesPerKey);
}

TEST(HostileInput, NeedListsAreBounded) {
  auto too_many = crdt_hostile::message_needing_alike(detail::kMaxNeed + 1);
  EXPECT_THAT(SyncMessage::decode(too_many.encode()), IsError(Error{ErrorKind::invalid_data, {}}));
  too_many.need.pop_back();
  auto m = SyncMessage::decode(too_many.encode());
  ASSERT_THAT(m, IsOk());
  Document d = small_document();
  SyncState s;
  ASSERT_THAT(receive_sync_message(d, s, *m), IsOk());
  EXPECT_TRUE(generate_sync_message(d, s).has_value());
}

// Changes waiting for a dependency nobody sends: the queue answers by index, wakes when
// the dependency comes, and refuses to grow past its bound, leaving the document as it was.
TEST(HostileInput, MissingDependencyQueueIsIndexedAndBounded) {
  const auto chain = crdt_hostile::waiting_chain(detail::kMaxQueuedChanges + 1);
  const std::vector<std::vector<std::uint8_t>> all(chain.changes.begin(), chain.changes.end());
  const std::vector<std::vector<std::uint8_t>> most(all.begin(), all.end() - 1);
  const auto withheld = *detail::decode_change(chain.withheld);

  Document d(actor(2));
  EXPECT_THAT(d.apply_changes(all), IsError(Error{ErrorKind::invalid_change, {}}));
  EXPECT_TRUE(d.queued().empty());
  ASSERT_THAT(d.apply_changes(most), IsOkAnd(0u));
  EXPECT_EQ(d.queued().size(), most.size());
  EXPECT_THAT(d.missing_deps(), testing::ElementsAre(withheld.hash));
  // One more waiting change is one too many, and changes nothing.
  EXPECT_THAT(d.apply_changes(std::vector<std::vector<std::uint8_t>>{all.back()}),
              IsError(Error{ErrorKind::invalid_change, {}}));
  EXPECT_EQ(d.queued().size(), most.size());
  // The dependency wakes the whole chain.
  ASSERT_THAT(d.apply_changes(std::vector<std::vector<std::uint8_t>>{chain.withheld}),
              IsOkAnd(most.size() + 1));
  EXPECT_TRUE(d.queued().empty());
  EXPECT_TRUE(d.missing_deps().empty());
  ASSERT_THAT(d.apply_changes(std::vector<std::vector<std::uint8_t>>{all.back()}), IsOkAnd(1u));
  EXPECT_THAT(d.get(kRoot, "k"), IsOk());
}

// A saved state (its whole form) of one change whose root lists the keys `listed` (indices
// into `table`), each with one integer.
record::Decoded<void> decode_root_listing(const std::vector<std::string>& table,
                                          const std::vector<std::uint32_t>& listed) {
  Document::Impl d(actor(1));
  d.intern(actor(1));
  record::Writer w;
  const std::uint64_t ops = listed.size();
  w.u64(1);  // changes
  w.u64(ops);
  w.count(1);
  w.fixed(ChangeHash{});
  w.u64(1);  // the actor's seq and last op
  w.u64(ops);
  w.count(table.size());
  for (const std::string& k : table) w.text(k);
  w.count(0);  // objects besides the root
  w.count(listed.size());
  for (std::size_t j = 0; j < listed.size(); ++j) {
    w.u32(listed[j]);
    w.count(1);
    w.i64(1);  // op id: one counter on from the last, actor 0
    w.u32(0);
    w.u8(0);  // a scalar
    w.u8(static_cast<std::uint8_t>(ScalarKind::int64));
    w.i64(static_cast<std::int64_t>(j));
  }
  return detail::decode_state(d, w.bytes_written(), 1);
}

// A map's keys must come in byte order, each once, whether the table is small (checked on
// ranks) or large and out of order (checked on texts).
TEST(HostileInput, StateListingKeysOutOfOrderIsRefused) {
  for (const std::size_t n : {std::size_t{12}, std::size_t{700}}) {
    SCOPED_TRACE(n);
    // The table lists the keys from last to first; a map in order lists them backwards.
    std::vector<std::string> table;
    for (std::size_t i = n; i-- > 0;) table.push_back("key:" + std::to_string(100000 + i));
    std::vector<std::uint32_t> in_order;
    for (std::size_t i = n; i-- > 0;) in_order.push_back(static_cast<std::uint32_t>(i));
    std::vector<std::uint32_t> swapped = in_order;
    std::swap(swapped[n / 2], swapped[n / 2 + 1]);
    std::vector<std::uint32_t> repeated = in_order;
    repeated[n / 2 + 1] = repeated[n / 2];
    EXPECT_THAT(decode_root_listing(table, in_order), IsOk());
    EXPECT_FALSE(decode_root_listing(table, swapped).has_value());
    EXPECT_FALSE(decode_root_listing(table, repeated).has_value());
  }
}

// A save's state claims the heads, the op counter and each actor's count of changes that
// its history has. A peer's save whose state claims less (or more) is refused when taken in,
// and nothing is kept: else heads would never match, or new changes reuse ids and seqs.
TEST(HostileInput, SaveWhoseStateMisstatesItsHistoryIsRefused) {
  // A and then C (which deletes what A put) by actor 1, B by actor 2: heads B and C, op 2.
  Document x(actor(1));
  ASSERT_THAT(x.put(kRoot, "a", 1), IsOk());
  x.commit();
  const ChangeHash a = x.heads().front();
  ASSERT_THAT(x.delete_key(kRoot, "a"), IsOk());
  x.commit();
  Document y(actor(2));
  ASSERT_THAT(y.put(kRoot, "b", 2), IsOk());
  y.commit();
  const ChangeHash b = y.heads().front();
  ASSERT_THAT(x.merge(y), IsOk());
  ASSERT_EQ(x.heads().size(), 2u);
  const ChangeHash c = x.heads()[0] == b ? x.heads()[1] : x.heads()[0];
  const auto saved = x.save();
  auto seq_of = [](Document::Impl& d, std::uint8_t who) -> std::uint64_t& {
    const auto at = std::find(d.actors.begin(), d.actors.end(), actor(who)) - d.actors.begin();
    return d.actor_state[static_cast<std::size_t>(at)].seq;
  };
  const std::vector<std::pair<const char*, std::function<void(Document::Impl&)>>> lies = {
      {"the truth", [](Document::Impl&) {}},
      {"a head left out", [&](Document::Impl& d) { d.heads = {c}; }},
      {"a change others depend on as a head", [&](Document::Impl& d) { d.heads = std::min(a, b) == a ? std::vector{a, b} : std::vector{b, a}; }},
      {"an op counter below the history's", [](Document::Impl& d) {
         d.max_op = 1;
         for (detail::ActorState& s : d.actor_state) s.last_op = std::min<std::uint64_t>(s.last_op, 1);
       }},
      {"a change more of an actor", [&](Document::Impl& d) { ++seq_of(d, 2); }},
      {"a change less of an actor", [&](Document::Impl& d) { --seq_of(d, 1); }},
  };
  for (const auto& [name, lie] : lies) {
    SCOPED_TRACE(name);
    Document::Impl d(actor(3));
    ASSERT_THAT(d.load(saved, false), IsOk());
    d.ensure_history();
    lie(d);
    const auto forged = d.save(6);
    Document into(actor(9));
    if (std::string_view(name) == "the truth") {
      EXPECT_THAT(into.merge_save(forged), IsOkAnd(3u));
      EXPECT_EQ(into.heads(), x.heads());
    } else {
      EXPECT_THAT(into.merge_save(forged), IsError(Error{ErrorKind::invalid_data, {}}));
      EXPECT_TRUE(into.heads().empty());
      EXPECT_TRUE(into.keys(kRoot)->empty());
    }
  }
}

// A state segment in columns, forged: the root holds maps "a" (op 1) and "b" (op 5), each
// with "x" (an integer) and "y" (a time) set by the two ops after it; "b" lists the keys and
// ids of "a" again and its values relative to those of "a". Each case changes one column.
struct ForgedColumns {
  enum : std::size_t {
    keys,
    objects,
    object_actors,
    maps,
    ids,
    slot_actors,
    kinds,
    texts,
    ints,
    others,
    seqs,
    n
  };
  std::array<record::Writer, n> c;

  ForgedColumns() {
    c[keys].count(4);
    for (const char* k : {"a", "b", "x", "y"}) c[keys].text(k);
    for (const std::int64_t step : {1, 4}) {
      c[objects].u8(static_cast<std::uint8_t>(ObjType::map));
      c[objects].i64(step);
    }
    c[object_actors].u32(0);
    c[object_actors].u64(2);
    map(c[maps], {1, 1}, false);  // the root: keys 0 and 1
    map(c[maps], {3, 1}, false);  // "a": keys 2 and 3
    c[maps].u64(0);               // "b": the same keys, no key with several values,
    c[maps].count(0);
    c[maps].boolean(true);  // the same ids
    for (const std::int64_t offset : {1, 5, 1, 2}) c[ids].i64(offset);
    c[slot_actors].u32(0);
    c[slot_actors].u64(4);
    for (const std::uint8_t kind : {0, 0, 2, 3, 5, 7}) c[kinds].u8(kind);
    c[ints].i64(7);
    c[ints].i64(1000);
    c[ints].i64(5);
  }
  // A key list (steps from the key before), no key with several values, ids written out.
  static void map(record::Writer& w, std::initializer_list<std::int64_t> steps, bool same_ids) {
    w.u64(steps.size() + 1);
    for (const std::int64_t s : steps) w.i64(s);
    w.count(0);
    w.boolean(same_ids);
  }
  static void replace(record::Writer& w, const std::vector<std::uint8_t>& bytes) {
    w = record::Writer();
    w.raw(bytes);
  }

  record::Decoded<void> decode(Document::Impl& d, std::uint8_t form = detail::kStateColumnsForm) const {
    record::Writer header;
    header.u64(1);    // changes
    header.u64(ops);  // op counter
    header.count(1);
    header.fixed(ChangeHash{});
    header.u64(1);  // the actor's seq and last op
    header.u64(ops);
    header.boolean(false);
    record::Writer segment;
    for (const record::Writer& w : c) {
      segment.count(w.size());
      segment.raw(w.bytes_written());
    }
    return detail::decode_state(d, header.bytes_written(), {segment.bytes_written()}, {objects_held}, {form}, 1,
                                nullptr, copies);
  }
  std::uint64_t ops = 8;
  std::size_t objects_held = 3;
  std::uint64_t copies = detail::kMaxSavedBytes;
};

TEST(HostileInput, StateColumnsReadOrRefuse) {
  {
    Document::Impl d(actor(1));
    d.intern(actor(1));
    ASSERT_THAT(ForgedColumns().decode(d), IsOk());
    const detail::KeyTable& b = d.objects[2].map->keys;
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b.find("x")->back().id, (OpId{6, 0}));
    EXPECT_EQ(b.find("x")->back().scalar, ScalarValue(std::int64_t{7}));
    EXPECT_EQ(b.find("y")->back().id, (OpId{7, 0}));
    EXPECT_EQ(b.find("y")->back().scalar, ScalarValue(Timestamp{1005}));
  }
  using F = ForgedColumns;
  const std::vector<std::pair<const char*, std::function<void(F&)>>> cases = {
      {"the same keys before any map",
       [](F& f) {
         F::replace(f.c[F::maps], {0, 0, 0});
       }},
      {"a key past the table",
       [](F& f) {
         f.c[F::maps] = record::Writer();
         F::map(f.c[F::maps], {1, 9}, false);
       }},
      {"keys out of order",
       [](F& f) {
         f.c[F::maps] = record::Writer();
         F::map(f.c[F::maps], {2, -1}, false);
       }},
      {"the same ids before any map",
       [](F& f) {
         f.c[F::maps] = record::Writer();
         F::map(f.c[F::maps], {1, 1}, true);
       }},
      {"the same ids for fewer values",
       [](F& f) {
         f.c[F::maps] = record::Writer();
         F::map(f.c[F::maps], {1, 1}, false);
         F::map(f.c[F::maps], {3, 1}, false);
         F::map(f.c[F::maps], {3}, true);
       }},
      {"a value the same as none",
       [](F& f) {
         F::replace(f.c[F::kinds], {0, 0, 5, 3, 5, 7});
       }},
      {"a time stepping from an integer",
       [](F& f) {
         F::replace(f.c[F::kinds], {0, 0, 2, 3, 5, 6});
       }},
      {"an unknown kind",
       [](F& f) {
         F::replace(f.c[F::kinds], {0, 0, 2, 3, 5, 8});
       }},
      {"an object that is no child",
       [](F& f) {
         F::replace(f.c[F::kinds], {0, 0, 0, 3, 5, 7});
       }},
      {"an actor run longer than its ids",
       [](F& f) {
         F::replace(f.c[F::slot_actors], {0, 5});
       }},
      {"an unknown actor",
       [](F& f) {
         F::replace(f.c[F::slot_actors], {1, 4});
       }},
      {"a byte left over", [](F& f) { f.c[F::ints].u8(0); }},
      {"an id past the op counter",
       [](F& f) {
         F::replace(f.c[F::ids], {2, 18, 2, 4});
       }},
      {"a map column cut short",
       [](F& f) {
         f.c[F::maps] = record::Writer();
         F::map(f.c[F::maps], {1, 1, 1, 1}, false);
       }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    ForgedColumns f;
    change(f);
    Document::Impl d(actor(1));
    d.intern(actor(1));
    EXPECT_FALSE(f.decode(d).has_value());
  }
}

// Keys that tell the bytes they share with the key before: never more than it has, never
// cutting one of its characters.
TEST(HostileInput, StateKeysSharingTheirStartReadOrRefuse) {
  const std::vector<std::tuple<const char*, std::vector<std::pair<std::uint64_t, std::string>>, bool>> cases =
      {
          {"whole characters", {{0, "\xC3\xA9"}, {2, "b"}, {0, "x"}, {0, "y"}}, true},
          {"more than the key before", {{0, "a"}, {2, "b"}, {0, "x"}, {0, "y"}}, false},
          {"half a character", {{0, "\xC3\xA9"}, {1, "b"}, {0, "x"}, {0, "y"}}, false},
      };
  for (const auto& [name, keys, loads] : cases) {
    SCOPED_TRACE(name);
    ForgedColumns f;
    f.c[ForgedColumns::keys] = record::Writer();
    f.c[ForgedColumns::keys].count(keys.size());
    for (const auto& [shared, rest] : keys) {
      f.c[ForgedColumns::keys].u64(shared);
      f.c[ForgedColumns::keys].text(rest);
    }
    Document::Impl d(actor(1));
    d.intern(actor(1));
    EXPECT_EQ(f.decode(d, detail::kStateSharedKeysForm).has_value(), loads);
  }
  // A long key, then keys that each take all of it again for two bytes: refused once they
  // rebuild to more than deflate's ratio of the column (a writer shares at most 1 KiB).
  ForgedColumns f;
  record::Writer& keys = f.c[ForgedColumns::keys];
  keys = record::Writer();
  keys.count(2001);
  keys.u64(0);
  keys.text(std::string(8192, 'k'));
  for (int i = 0; i < 2000; ++i) {
    keys.u64(8192);
    keys.text("");
  }
  Document::Impl d(actor(1));
  d.intern(actor(1));
  const auto read = f.decode(d, detail::kStateSharedKeysForm);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, record::DecodeErrorKind::count_too_large);
}

// In the shared-keys form a value may name a text the segment's texts column held before,
// by number: one it holds loads, one past them does not, and the older columns form has no
// such value.
TEST(HostileInput, StateTextsNamedByNumberReadOrRefuse) {
  const std::vector<std::tuple<const char*, std::uint8_t, std::uint64_t, bool>> cases = {
      {"a text met before", detail::kStateSharedKeysForm, 0, true},
      {"a text not met yet", detail::kStateSharedKeysForm, 1, false},
      {"in the older columns form", detail::kStateColumnsForm, 0, false},
  };
  for (const auto& [name, form, number, loads] : cases) {
    SCOPED_TRACE(name);
    ForgedColumns f;
    if (form == detail::kStateSharedKeysForm) {
      f.c[ForgedColumns::keys] = record::Writer();
      f.c[ForgedColumns::keys].count(4);
      for (const char* k : {"a", "b", "x", "y"}) {
        f.c[ForgedColumns::keys].u64(0);
        f.c[ForgedColumns::keys].text(k);
      }
    }
    // "a" holds a text at "x"; "b" names it by number.
    ForgedColumns::replace(f.c[ForgedColumns::kinds], {0, 0, 1, 3, 8, 7});
    f.c[ForgedColumns::texts].text("t");
    f.c[ForgedColumns::ints] = record::Writer();
    for (const std::uint64_t n : {std::uint64_t{2000}, number, std::uint64_t{10}})
      f.c[ForgedColumns::ints].u64(n);
    Document::Impl d(actor(1));
    d.intern(actor(1));
    ASSERT_EQ(f.decode(d, form).has_value(), loads);
    if (loads) {
      EXPECT_EQ(d.objects[2].map->keys.find("x")->back().scalar, ScalarValue("t"));
    }
  }
}

// A text rebuilt from its history takes only inserts of text and removes, and refuses what
// a replay would refuse: an insert after an element that is not there, an id inserted twice,
// a removed element never inserted, runs that follow each other in a loop (which a replay
// never meets, a run following itself or a run that comes later).
TEST(HostileInput, DerivedTextsRefuseWhatDoesNotMakeOneText) {
  Document::Impl d(actor(1));
  d.intern(actor(1));
  d.intern(actor(2));
  const OpId text{1, 0};
  using detail::OpKind;
  using detail::OpRecord;
  auto ins = [&](OpId ref, std::u32string chars) {
    OpRecord op;
    op.kind = OpKind::insert_text;
    op.obj = text;
    op.ref = ref;
    op.n = chars.size();
    op.chars = std::move(chars);
    return op;
  };
  auto rm = [&](OpId first, std::uint64_t n) {
    OpRecord op;
    op.kind = OpKind::remove;
    op.obj = text;
    op.ref = first;
    op.n = n;
    return op;
  };
  OpRecord put;
  put.obj = text;
  put.key = "k";
  put.values = {ScalarValue(std::int64_t{1})};
  OpRecord values = ins({}, U"");
  values.kind = OpKind::insert_values;
  values.n = 1;
  values.values = {ScalarValue(std::int64_t{1})};
  // Changes of actor 0 from op 2 on, each a list of ops.
  struct Case {
    const char* name;
    std::vector<std::vector<OpRecord>> changes;
    std::vector<std::uint64_t> starts;
    bool adds;
    bool orders;
  };
  const std::vector<Case> cases = {
      {"typing", {{ins({}, U"abc"), ins({3, 0}, U"d"), rm({2, 0}, 1)}}, {2}, true, true},
      {"after an element not there", {{ins({9, 0}, U"x")}}, {2}, true, false},
      {"an id twice", {{ins({}, U"ab")}, {ins({}, U"c")}}, {2, 3}, true, false},
      {"a run after itself", {{ins({3, 0}, U"ab")}}, {2}, true, false},
      {"runs after each other", {{ins({}, U"a"), ins({4, 0}, U"b"), ins({3, 0}, U"c")}}, {2}, true, false},
      {"removing what was never there", {{ins({}, U"ab"), rm({7, 0}, 1)}}, {2}, true, false},
      {"a key put into the text", {{put}}, {2}, false, false},
      {"values inserted into the text", {{values}}, {2}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    detail::TextDeriver deriver(d, {text});
    bool added = true;
    for (std::size_t k = 0; k < c.changes.size(); ++k) {
      record::Writer out;
      record::Writer scratch;
      std::vector<OpRecord> ops = c.changes[k];
      std::uint64_t id = c.starts[k];
      for (OpRecord& op : ops) {
        op.id = OpId{id, 0};
        id += op.op_count();
      }
      detail::encode_body(out, scratch, ops, 0, d.actors);
      added = added && deriver.add(out.bytes_written(), c.starts[k], 0);
    }
    EXPECT_EQ(added, c.adds);
    if (!c.adds) continue;
    std::vector<detail::Sequence::Piece> pieces;
    EXPECT_EQ(deriver.order(0, pieces), c.orders);
    if (!c.orders) continue;
    // "abc" then "d" after the "b", the "a" removed: a removed, b, d, c.
    detail::Sequence live(true);
    ASSERT_TRUE(live.append(detail::Run{2, 0, 1, true, {}, {}}));
    ASSERT_TRUE(live.append(detail::Run{3, 0, 1, false, U"b", {}}));
    ASSERT_TRUE(live.append(detail::Run{5, 0, 1, false, U"d", {}}));
    ASSERT_TRUE(live.append(detail::Run{4, 0, 1, false, U"c", {}}));
    ASSERT_TRUE(live.end_appends());
    EXPECT_TRUE(detail::same_elements(live, pieces, deriver.chars(0)));
    // The writer's check sees a flag, an id, a character or an element that differs.
    const std::vector<std::vector<detail::Run>> others = {
        {{2, 0, 2, false, U"ab", {}}, {5, 0, 1, false, U"d", {}}, {4, 0, 1, false, U"c", {}}},
        {{2, 0, 1, true, {}, {}},
         {3, 1, 1, false, U"b", {}},
         {5, 0, 1, false, U"d", {}},
         {4, 0, 1, false, U"c", {}}},
        {{2, 0, 1, true, {}, {}},
         {3, 0, 1, false, U"b", {}},
         {5, 0, 1, false, U"x", {}},
         {4, 0, 1, false, U"c", {}}},
        {{2, 0, 1, true, {}, {}}, {3, 0, 1, false, U"b", {}}, {5, 0, 1, false, U"d", {}}},
        {{2, 0, 1, true, {}, {}},
         {3, 0, 1, false, U"b", {}},
         {4, 0, 1, false, U"c", {}},
         {5, 0, 1, false, U"d", {}}},
    };
    for (const auto& runs : others) {
      detail::Sequence other(true);
      for (const detail::Run& r : runs) ASSERT_TRUE(other.append(r));
      EXPECT_FALSE(detail::same_elements(other, pieces, deriver.chars(0)));
    }
  }
}

// A byte or two of input may name a long text or bytes value met before: a value the same
// as the key's last, or a text by number. Here 64 maps repeat one 4 KiB value; such copies
// are capped together (in a load, by what a load may inflate) rather than made once per
// byte of input.
TEST(HostileInput, StateColumnsCopyRepeatedValuesWithinACap) {
  constexpr std::size_t kMaps = 64;
  constexpr std::size_t kSize = 4096;
  constexpr std::uint64_t kCopied = (kMaps - 1) * kSize;
  using F = ForgedColumns;
  enum Repeat { same_text, same_bytes, text_by_number };
  for (const Repeat repeat : {same_text, same_bytes, text_by_number}) {
    SCOPED_TRACE(repeat);
    const std::uint8_t form = repeat == same_text || repeat == same_bytes ? detail::kStateColumnsForm
                                                                          : detail::kStateSharedKeysForm;
    auto forge = [&](std::uint64_t copies) {
      F f;
      f.c = {};
      f.ops = 2 * kMaps + 2;
      f.copies = copies;
      f.objects_held = kMaps + 1;
      f.c[F::keys].count(1);
      if (form == detail::kStateSharedKeysForm) f.c[F::keys].u64(0);
      f.c[F::keys].text("x");
      for (std::size_t i = 0; i < kMaps; ++i) {
        f.c[F::objects].u8(static_cast<std::uint8_t>(ObjType::map));
        f.c[F::objects].i64(2);  // maps at ops 2, 4, ...; each value one op on
      }
      f.c[F::object_actors].u32(0);
      f.c[F::object_actors].u64(kMaps);
      F::map(f.c[F::maps], {}, false);   // the root: no keys
      F::map(f.c[F::maps], {1}, false);  // the first map: "x"
      f.c[F::ids].i64(1);
      f.c[F::slot_actors].u32(0);
      f.c[F::slot_actors].u64(1);
      if (repeat == same_bytes) {
        f.c[F::kinds].u8(4);
        f.c[F::others].u8(static_cast<std::uint8_t>(ScalarKind::bytes));
        f.c[F::others].bytes(std::vector<std::uint8_t>(kSize, 7));
      } else {
        f.c[F::kinds].u8(1);
        f.c[F::texts].text(std::string(kSize, 't'));
      }
      for (std::size_t i = 1; i < kMaps; ++i) {  // the others: the same keys, ids and value
        f.c[F::maps].u64(0);
        f.c[F::maps].count(0);
        f.c[F::maps].boolean(true);
        f.c[F::kinds].u8(repeat == text_by_number ? 8 : 5);
        if (repeat == text_by_number) f.c[F::ints].u64(0);
      }
      return f;
    };
    Document::Impl d(actor(1));
    d.intern(actor(1));
    ASSERT_THAT(forge(kCopied).decode(d, form), IsOk());
    EXPECT_EQ(d.objects[kMaps].map->keys.find("x")->back().scalar,
              repeat == same_bytes ? ScalarValue(Bytes(kSize, 7)) : ScalarValue(std::string(kSize, 't')));
    Document::Impl over(actor(1));
    over.intern(actor(1));
    EXPECT_FALSE(forge(kCopied - 1).decode(over, form).has_value());
  }
}

}  // namespace
}  // namespace crdt
