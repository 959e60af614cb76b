// Seeded random traces: replicas edit at random, merge in every order, exchange chunks and
// reload; every replica must end with the same value, key order and heads. A failing seed
// is printed and replays alone with VELDRIN_CRDT_SEED=<seed>.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "crdt/document.h"
#include "derive_texts.h"
#include "test_support.h"
#include "testing/result_matchers.h"

namespace crdt {
namespace {

using crdt_test::actor;
using crdt_test::dump;

struct Objects {
  std::vector<ObjId> maps, lists, texts;
};

void collect(const Document& d, ObjId obj, Objects& out) {
  const auto type = *d.object_type(obj);
  auto visit = [&](const Value& v) {
    if (const auto* o = std::get_if<ObjectValue>(&v)) collect(d, o->id, out);
  };
  if (type == ObjType::map || type == ObjType::table) {
    out.maps.push_back(obj);
    (void)d.for_each(obj, [&](std::string_view, const Item& item) {
      visit(item.value);
      return true;
    });
  } else if (type == ObjType::list) {
    out.lists.push_back(obj);
    const std::size_t n = d.length(obj).value();
    for (std::size_t i = 0; i < n; ++i) visit(d.get(obj, i).value()->value);
  } else {
    out.texts.push_back(obj);
  }
}

class Trace {
 public:
  explicit Trace(std::uint64_t seed) : rng_(seed) {}

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  std::string snippet() {
    static const std::vector<std::string> pool = {"a",   "bc",        "\xC3\xA9", "\xF0\x9F\x98\x80",
                                                  "xyz", "e\xCC\x81", " "};
    std::string s;
    for (std::size_t n = 1 + pick(3); n > 0; --n) s += pool[pick(pool.size())];
    return s;
  }

  ScalarValue scalar() {
    switch (pick(8)) {
      case 0: return std::int64_t{static_cast<std::int64_t>(pick(100)) - 50};
      case 1: return std::uint64_t{pick(1000)};
      case 2: return chance(0.5);
      case 3: return Null{};
      case 4: return Timestamp{static_cast<std::int64_t>(pick(1 << 20))};
      case 5: return 0.5 * static_cast<double>(pick(9));
      case 6: return Bytes{static_cast<std::uint8_t>(pick(256))};
      default: return snippet();
    }
  }

  void edit(Document& d) {
    Objects objs;
    collect(d, kRoot, objs);
    static const std::vector<std::string> keys = {"a", "b", "c", "d", "\xC3\xA9t\xC3\xA9", "z"};
    switch (pick(9)) {
      case 0:
      case 1: {
        ASSERT_THAT(d.put(objs.maps[pick(objs.maps.size())], keys[pick(keys.size())], scalar()), IsOk());
        break;
      }
      case 2:
        ASSERT_THAT(d.delete_key(objs.maps[pick(objs.maps.size())], keys[pick(keys.size())]), IsOk());
        break;
      case 3: {
        const ObjType type = static_cast<ObjType>(pick(4));
        if (objs.maps.size() + objs.lists.size() + objs.texts.size() > 12) break;
        if (!objs.lists.empty() && chance(0.3)) {
          const ObjId l = objs.lists[pick(objs.lists.size())];
          ASSERT_THAT(d.insert_object(l, pick(d.length(l).value() + 1), type), IsOk());
        } else {
          ASSERT_THAT(d.put_object(objs.maps[pick(objs.maps.size())], keys[pick(keys.size())], type), IsOk());
        }
        break;
      }
      case 4: {
        const ObjId m = objs.maps[pick(objs.maps.size())];
        auto item = d.get(m, "n").value();
        const auto* s = item ? std::get_if<ScalarValue>(&item->value) : nullptr;
        if (s != nullptr && s->kind() == ScalarKind::counter)
          ASSERT_THAT(d.increment(m, "n", static_cast<std::int64_t>(pick(7)) - 3), IsOk());
        else
          ASSERT_THAT(d.put(m, "n", Counter{static_cast<std::int64_t>(pick(5))}), IsOk());
        break;
      }
      case 5: {
        if (objs.lists.empty()) break;
        const ObjId l = objs.lists[pick(objs.lists.size())];
        const std::size_t n = d.length(l).value();
        if (n > 0 && chance(0.4))
          ASSERT_THAT(d.remove(l, pick(n), 1), IsOk());
        else
          ASSERT_THAT(d.insert(l, pick(n + 1), scalar()), IsOk());
        break;
      }
      default: {
        if (objs.texts.empty()) break;
        const ObjId t = objs.texts[pick(objs.texts.size())];
        const std::size_t n = d.length(t).value();
        if (chance(0.2)) {
          std::string s = d.text(t).value();
          s = chance(0.5) ? snippet() + s : s + snippet();
          ASSERT_THAT(d.update_text(t, s), IsOk());
        } else {
          const std::size_t pos = pick(n + 1);
          const std::size_t del = pos < n ? pick(std::min<std::size_t>(3, n - pos) + 1) : 0;
          ASSERT_THAT(d.splice_text(t, pos, del, chance(0.8) ? snippet() : ""), IsOk());
        }
        break;
      }
    }
  }

  void run() {
    std::vector<Document>& replicas = replicas_;
    replicas.emplace_back(actor(1));
    replicas.emplace_back(actor(2));
    replicas.emplace_back(actor(3, 8));
    for (int step = 0; step < 120; ++step) {
      Document& d = replicas[pick(replicas.size())];
      Document& other = replicas[pick(replicas.size())];
      const std::size_t action = pick(10);
      if (action < 5) {
        const std::string before = dump(d);
        const auto heads = d.heads();
        for (std::size_t n = 1 + pick(4); n > 0; --n) {
          edit(d);
          if (testing::Test::HasFatalFailure()) return;
        }
        if (chance(0.15)) {
          d.rollback();
          ASSERT_EQ(dump(d), before);
          ASSERT_EQ(d.heads(), heads);
        } else {
          d.commit();
        }
      } else if (action == 5) {
        ASSERT_THAT(d.merge(other), IsOk());
      } else if (action == 6) {
        const auto chunk = other.save_incremental();
        if (!chunk.bytes.empty()) {
          ASSERT_THAT(d.load_incremental(chunk.bytes), IsOk());
        }
        if (chance(0.7)) other.confirm_saved(chunk);
      } else if (action == 7) {
        auto loaded = Document::load(d.save());
        ASSERT_THAT(loaded, IsOk());
        ASSERT_EQ(dump(*loaded), dump(d));
        ASSERT_EQ(loaded->heads(), d.heads());
        ASSERT_THAT(loaded->set_actor(d.actor()), IsOk());
        d = std::move(*loaded);
      } else {
        // Deliver the other's changes one by one in a random order, some twice.
        auto hashes = other.changes_since(d.heads());
        std::shuffle(hashes.begin(), hashes.end(), rng_);
        for (const auto& h : hashes) {
          std::vector<std::vector<std::uint8_t>> one = {*other.change_bytes(h)};
          if (chance(0.2)) one.push_back(one.front());
          ASSERT_THAT(d.apply_changes(one), IsOk());
        }
      }
    }
    for (auto& d : replicas) d.commit();
    for (auto& d : replicas) {
      for (auto& o : replicas) ASSERT_THAT(d.merge(o), IsOk());
    }
    for (auto& d : replicas) {
      EXPECT_TRUE(d.queued().empty());
      EXPECT_EQ(dump(d), dump(replicas[0]));
      EXPECT_EQ(d.heads(), replicas[0].heads());
      auto loaded = Document::load(d.save());
      ASSERT_THAT(loaded, IsOk());
      EXPECT_EQ(dump(*loaded), dump(d));
      EXPECT_EQ(loaded->heads(), d.heads());
    }
  }

  // The replicas as the trace left them.
  const std::vector<Document>& replicas() const { return replicas_; }

 private:
  std::mt19937_64 rng_;
  std::vector<Document> replicas_;
};

// Odd seeds save every text they can as derived from the history, so that documents loaded
// that way are edited, merged, synced and saved again.
TEST(DocumentRandomTrace, ReplicasConvergeWhateverTheOrder) {
  crdt_test::for_each_seed([](std::uint64_t seed) {
    std::optional<crdt_test::DeriveTexts> derive;
    if (seed % 2 == 1) derive.emplace(crdt_test::DeriveTexts::every);
    Trace(seed).run();
  });
}

// A load builds the document from the state its save carries; applying the same save
// change by change must give the same document: values, key order, heads and history, and
// the same conflicts and tombstones, which the next edits show: their changes (which name
// every live value they overwrite and the element they follow) hash the same. Odd seeds
// save every text they can derived from the history.
TEST(DocumentRandomTrace, LoadAgreesWithReplayingTheSave) {
  crdt_test::for_each_seed([](std::uint64_t seed) {
    Trace trace(seed);
    trace.run();
    for (const Document& replica : trace.replicas()) {
      // A replica's save writes again only the objects changed since its last one: the
      // derived form needs a document that never saved.
      std::optional<crdt_test::DeriveTexts> derive;
      std::optional<Document> fresh;
      if (seed % 2 == 1) {
        derive.emplace(crdt_test::DeriveTexts::every);
        fresh.emplace(replica.actor());
        ASSERT_THAT(fresh->load_incremental(replica.save()), IsOk());
      }
      const Document& d = fresh ? *fresh : replica;
      const auto bytes = d.save();
      auto fast = Document::load(bytes);
      ASSERT_THAT(fast, IsOk());
      // Taken in whole by a peer, the history read and checked against the state at once.
      Document taken(crdt_test::actor(8));
      ASSERT_THAT(taken.merge_save(bytes), IsOk());
      EXPECT_EQ(dump(taken), dump(*fast));
      EXPECT_EQ(taken.heads(), fast->heads());
      Document replayed(crdt_test::actor(9));
      ASSERT_THAT(replayed.load_incremental(bytes), IsOk());
      EXPECT_EQ(dump(*fast), dump(replayed));
      EXPECT_EQ(fast->heads(), replayed.heads());
      // Every change rebuilt from the save's records is the one the replica made or got.
      for (const auto& h : d.changes_since({})) ASSERT_EQ(replayed.change_bytes(h), d.change_bytes(h));
      ASSERT_THAT(fast->set_actor(crdt_test::actor(9)), IsOk());
      Trace fast_edits(seed + 1000), replayed_edits(seed + 1000);
      for (int i = 0; i < 12; ++i) {
        fast_edits.edit(*fast);
        replayed_edits.edit(replayed);
        if (testing::Test::HasFatalFailure()) return;
      }
      EXPECT_EQ(fast->commit(), replayed.commit());
      EXPECT_EQ(dump(*fast), dump(replayed));
      const auto hashes = replayed.changes_since({});
      ASSERT_EQ(fast->changes_since({}), hashes);
      for (const auto& h : hashes) {
        EXPECT_EQ(fast->change(h)->seq, replayed.change(h)->seq);
        EXPECT_EQ(fast->change_bytes(h), replayed.change_bytes(h));
      }
    }
  });
}

}  // namespace
}  // namespace crdt
