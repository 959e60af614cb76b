#include "mdns/cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace mdns {
namespace {

using namespace std::chrono_literals;
using Clock = Cache::Clock;

constexpr std::uint32_t kForger = 0x0A370003;
constexpr std::uint32_t kGenuine = 0x0A370002;

Message response(std::vector<Record> answers) {
  Message m;
  m.flags = kFlagResponse | kFlagAuthoritative;
  m.answers = std::move(answers);
  return m;
}

Record a(const char* name, std::uint8_t last, bool flush = true, std::uint32_t ttl = 120) {
  return Record{Name::parse(name), type::A, static_cast<std::uint16_t>(kClassIn | (flush ? kClassTopBit : 0)), ttl,
                Address4{10, 0, 0, last}};
}

Record ptr(const std::string& instance, std::uint32_t ttl) {
  return Record{Name::parse("_veldrin._tcp.local"), type::PTR, kClassIn, ttl,
                Ptr{Name::parse(instance + "._veldrin._tcp.local")}};
}

std::vector<std::uint8_t> lasts(const Cache& cache, const char* name) {
  std::vector<std::uint8_t> out;
  for (const auto* e : cache.lookup(Name::parse(name), type::A)) out.push_back(std::get<Address4>(e->record.data)[3]);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(MdnsCache, AFlushReplacesOlderRecordsOfItsNameOnly) {
  Cache cache;
  const auto t0 = Clock::now();
  cache.store(response({a("h.local", 1, false), a("h.local", 2, false), a("other.local", 9, false)}), kGenuine, t0);
  // Within the second, a flush adds to what came just before.
  cache.store(response({a("h.local", 3)}), kGenuine, t0 + 500ms);
  EXPECT_EQ(lasts(cache, "h.local"), (std::vector<std::uint8_t>{1, 2, 3}));
  // Later, it keeps what the packet repeats (in any case) and what came within the second.
  cache.store(response({a("H.Local", 2), a("h.local", 4)}), kGenuine, t0 + 1400ms);
  EXPECT_EQ(lasts(cache, "h.local"), (std::vector<std::uint8_t>{2, 3, 4}));
  EXPECT_EQ(lasts(cache, "other.local"), (std::vector<std::uint8_t>{9}));
  // A goodbye removes its record.
  cache.store(response({a("h.local", 4, false, 0)}), kGenuine, t0 + 1500ms);
  EXPECT_EQ(lasts(cache, "h.local"), (std::vector<std::uint8_t>{2, 3}));
}

// A packet of one name's cache-flush records, twice: one name keeps a bounded number.
TEST(MdnsCache, AFlushBombLeavesABoundedGroup) {
  Cache cache;
  const Name long_name{{std::string(63, 'f'), std::string(63, 'l'), std::string(63, 'u'), std::string(61, 's')}};
  std::vector<Record> bomb;
  for (std::uint32_t i = 0; i < 545; ++i) {
    bomb.push_back(Record{long_name, type::A, kClassIn | kClassTopBit, 120,
                          Address4{10, 77, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)}});
  }
  const auto t0 = Clock::now();
  cache.store(response(bomb), kForger, t0);
  cache.store(response(bomb), kForger, t0 + 2s);
  EXPECT_EQ(cache.lookup(long_name, type::A).size(), CacheLimits{}.per_name);
  EXPECT_EQ(cache.size(), CacheLimits{}.per_name);
}

// A burst of never-expiring PTR records before the genuine device speaks: the genuine
// record is cached, the forged ones live no longer than the cap, and ageing them
// asks once without overflowing.
TEST(MdnsCache, ForgedRecordsNeitherCrowdOutNorOutliveGenuineOnes) {
  Cache cache;
  const auto t0 = Clock::now();
  std::vector<Record> burst;
  for (int i = 0; i < 600; ++i) burst.push_back(ptr("f" + std::to_string(i), 0xFFFFFFFFu));
  cache.store(response(burst), kForger, t0);
  cache.store(response({ptr("genuine", 4500)}), kGenuine, t0 + 1s);
  cache.store(response(burst), kForger, t0 + 2s);
  const auto found = cache.lookup(Name::parse("_veldrin._tcp.local"), type::PTR);
  EXPECT_LE(found.size(), CacheLimits{}.per_name);
  EXPECT_TRUE(std::any_of(found.begin(), found.end(), [](const Cache::Entry* e) {
    return e->source == kGenuine && e->record.ttl == 4500;
  }));
  EXPECT_TRUE(std::all_of(found.begin(), found.end(), [](const Cache::Entry* e) { return e->record.ttl <= kMaxCachedTtl; }));
  EXPECT_TRUE(cache.age(t0 + 3000s).empty());
  EXPECT_EQ(cache.age(t0 + 3700s).size(), 1u);  // one question for the name, not one per record
  EXPECT_TRUE(cache.age(t0 + 3701s).empty());
  EXPECT_TRUE(cache.age(t0 + 4503s).empty());
  EXPECT_EQ(cache.size(), 0u);
}

TEST(MdnsCache, OneSourceCannotFillTheCache) {
  Cache cache(CacheLimits{8, 4, 5});
  const auto t0 = Clock::now();
  std::vector<Record> many;
  for (std::uint8_t i = 0; i < 20; ++i) many.push_back(a(("n" + std::to_string(i) + ".local").c_str(), i, false));
  cache.store(response(many), kForger, t0);
  EXPECT_EQ(cache.size(), 5u);
  // Its newest records are the ones it keeps.
  EXPECT_EQ(lasts(cache, "n19.local").size(), 1u);
  EXPECT_TRUE(lasts(cache, "n0.local").empty());
  std::vector<Record> genuine;
  for (std::uint8_t i = 0; i < 5; ++i) genuine.push_back(a(("g" + std::to_string(i) + ".local").c_str(), i, false));
  cache.store(response(genuine), kGenuine, t0 + 1s);
  // Full at 8: the source holding the most gave way.
  EXPECT_EQ(cache.size(), 8u);
  for (std::uint8_t i = 0; i < 5; ++i) EXPECT_EQ(lasts(cache, ("g" + std::to_string(i) + ".local").c_str()).size(), 1u);
}

// A full cache gives up the oldest record of the source holding the most; a record sent
// again is young again, and counts for the source that sent it last.
TEST(MdnsCache, AFullCacheTakesFromWhoeverHoldsTheMost) {
  Cache cache(CacheLimits{6, 4, 4});
  constexpr std::uint32_t kA = 1, kB = 2, kC = 3, kD = 4;
  const auto t0 = Clock::now();
  cache.store(response({a("a1.local", 1, false), a("a2.local", 2, false)}), kA, t0);
  cache.store(response({a("b1.local", 1, false), a("b2.local", 2, false), a("b3.local", 3, false)}), kB, t0 + 1s);
  cache.store(response({a("a1.local", 1, false)}), kA, t0 + 2s);
  cache.store(response({a("c1.local", 1, false)}), kC, t0 + 3s);
  EXPECT_EQ(cache.size(), 6u);
  // B holds the most: its oldest goes, though A's second record is older.
  cache.store(response({a("c2.local", 2, false)}), kC, t0 + 4s);
  EXPECT_TRUE(lasts(cache, "b1.local").empty());
  EXPECT_EQ(lasts(cache, "a2.local").size(), 1u);
  // A, B and C hold two each: the oldest of theirs goes, A's second (its first was sent again).
  cache.store(response({a("d1.local", 1, false)}), kD, t0 + 5s);
  EXPECT_TRUE(lasts(cache, "a2.local").empty());
  EXPECT_EQ(lasts(cache, "a1.local").size(), 1u);
  // B's third record sent again by D counts for D: B holds one, C two, D two; C's oldest goes.
  cache.store(response({a("b3.local", 3, false)}), kD, t0 + 6s);
  cache.store(response({a("e1.local", 1, false)}), 5, t0 + 7s);
  EXPECT_TRUE(lasts(cache, "c1.local").empty());
  EXPECT_EQ(cache.size(), 6u);
  // D now holds the most: each of its new records takes the place of its oldest.
  cache.store(response({a("d2.local", 2, false), a("d3.local", 3, false)}), kD, t0 + 8s);
  EXPECT_EQ(cache.size(), 6u);
  EXPECT_TRUE(lasts(cache, "d1.local").empty());
  EXPECT_TRUE(lasts(cache, "b3.local").empty());
  for (const char* kept : {"a1.local", "b2.local", "c2.local", "e1.local", "d2.local", "d3.local"})
    EXPECT_EQ(lasts(cache, kept).size(), 1u) << kept;
  // Ageing and goodbyes keep the books: everything expires, and the cache fills again.
  EXPECT_TRUE(cache.age(t0 + 200s).empty());
  EXPECT_EQ(cache.size(), 0u);
  cache.store(response({a("f1.local", 1, false)}), kA, t0 + 201s);
  EXPECT_EQ(cache.size(), 1u);
}

// A query with more known answers than a packet holds goes out in several packets: the
// question first, every packet but the last marked truncated, every answer once.
TEST(MdnsQuery, KnownAnswersSplitOverPackets) {
  Message q;
  q.questions.push_back({Name::parse("_veldrin._tcp.local"), type::PTR, kClassIn});
  for (int i = 0; i < 600; ++i) q.answers.push_back(ptr("instance-" + std::string(40, 'x') + std::to_string(i), 4000));
  const auto packets = encode_query(q);
  ASSERT_GT(packets.size(), 1u);
  std::size_t answers = 0;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    EXPECT_LE(packets[i].size(), kMaxMessage);
    auto m = decode(packets[i]);
    ASSERT_TRUE(m);
    EXPECT_EQ((m->flags & kFlagTruncated) != 0, i + 1 < packets.size());
    EXPECT_EQ(m->questions.size(), i == 0 ? 1u : 0u);
    for (const auto& r : m->answers) EXPECT_TRUE(r.same_data(q.answers[answers++]));
  }
  EXPECT_EQ(answers, q.answers.size());
  // One that fits stays one packet, unmarked.
  q.answers.resize(3);
  const auto one = encode_query(q);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(decode(one[0])->flags & kFlagTruncated, 0);
}

}  // namespace
}  // namespace mdns
