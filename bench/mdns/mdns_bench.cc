// Costs of discovery on the receiving side: decoding an answer to a browse
// (PTR, SRV, TXT with a beacon's attributes, A), encoding it, and checking a
// sighting's tag into candidates; and the cache taking in hostile packets: 545
// cache-flush A records of one 255-byte name, twice, a second apart, and packets of new
// records into a full cache.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/sync/beacon.h"
#include "mdns/cache.h"
#include "mdns/message.h"

namespace {

mdns::Message browse_answer() {
  mdns::Message m;
  m.flags = mdns::kFlagResponse | mdns::kFlagAuthoritative;
  const auto instance = mdns::Name::parse("0a1b2c3d4e5f6071._veldrin._tcp.local");
  m.answers.push_back({mdns::Name::parse("_veldrin._tcp.local"), mdns::type::PTR, mdns::kClassIn, 4500,
                       mdns::Ptr{instance}});
  m.additionals.push_back({instance, mdns::type::SRV, mdns::kClassIn | mdns::kClassTopBit, 120,
                           mdns::Srv{0, 0, 52100, mdns::Name::parse("veldrin-0a1b2c3d.local")}});
  m.additionals.push_back({instance, mdns::type::TXT, mdns::kClassIn | mdns::kClassTopBit, 4500,
                           mdns::TxtStrings{"v=1", "n=" + std::string(32, 'a'), "t=" + std::string(64, 'b')}});
  m.additionals.push_back({mdns::Name::parse("veldrin-0a1b2c3d.local"), mdns::type::A,
                           mdns::kClassIn | mdns::kClassTopBit, 120, mdns::Address4{192, 168, 1, 20}});
  return m;
}

void BM_DecodeBrowseAnswer(benchmark::State& state) {
  const auto bytes = *mdns::encode(browse_answer());
  for (auto _ : state) benchmark::DoNotOptimize(mdns::decode(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeBrowseAnswer);

void BM_EncodeBrowseAnswer(benchmark::State& state) {
  const auto message = browse_answer();
  for (auto _ : state) benchmark::DoNotOptimize(mdns::encode(message));
}
BENCHMARK(BM_EncodeBrowseAnswer);

void BM_StoreFlushPacket(benchmark::State& state) {
  mdns::Message bomb;
  bomb.flags = mdns::kFlagResponse | mdns::kFlagAuthoritative;
  const mdns::Name name{{std::string(63, 'f'), std::string(63, 'l'), std::string(63, 'u'), std::string(61, 's')}};
  for (std::uint32_t i = 0; i < 545; ++i) {
    bomb.answers.push_back({name, mdns::type::A, mdns::kClassIn | mdns::kClassTopBit, 120,
                            mdns::Address4{10, 77, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)}});
  }
  const auto t0 = mdns::Cache::Clock::now();
  for (auto _ : state) {
    mdns::Cache cache;
    cache.store(bomb, 1, t0);
    cache.store(bomb, 1, t0 + std::chrono::seconds(2));
    benchmark::DoNotOptimize(cache.size());
  }
}
BENCHMARK(BM_StoreFlushPacket)->Unit(benchmark::kMillisecond);

// A full cache (512 records from 16 sources) taking in packets of new records, each packet
// from a new source, as a spoofing sender makes them: every record makes room first. A
// packet of 500 records should cost about 500 times one of 1 record.
void BM_StoreIntoAFullCache(benchmark::State& state) {
  const auto per_packet = static_cast<std::uint32_t>(state.range(0));
  const auto t0 = mdns::Cache::Clock::now();
  auto packet = [](std::uint32_t first, std::uint32_t count) {
    mdns::Message m;
    m.flags = mdns::kFlagResponse | mdns::kFlagAuthoritative;
    for (std::uint32_t i = first; i < first + count; ++i) {
      m.answers.push_back({mdns::Name::parse("h" + std::to_string(i) + ".local"), mdns::type::A, mdns::kClassIn, 120,
                           mdns::Address4{10, 77, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)}});
    }
    return m;
  };
  mdns::Cache cache;
  for (std::uint32_t s = 0; s < 16; ++s) cache.store(packet(s * 32, 32), 1 + s, t0);
  // Packets of names the cache has given up long before they come again.
  const std::uint32_t packets = std::max<std::uint32_t>(4, 4096 / per_packet);
  std::vector<mdns::Message> pool;
  for (std::uint32_t k = 0; k < packets; ++k) pool.push_back(packet(100000 + k * per_packet, per_packet));
  std::uint32_t source = 1000;
  std::size_t k = 0;
  for (auto _ : state) {
    cache.store(pool[k], ++source, t0);
    k = (k + 1) % pool.size();
  }
  if (cache.size() != mdns::CacheLimits{}.total) state.SkipWithError("the cache did not stay full");
  state.counters["per record"] = benchmark::Counter(static_cast<double>(state.iterations() * per_packet),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StoreIntoAFullCache)->Arg(1)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_CheckSighting(benchmark::State& state) {
  foundation::crypto::SecretKey::Bytes master{};
  master.fill(3);
  const auto key = foundation::sync::BeaconKey::derive(foundation::crypto::SecretKey(master));
  const auto beacon = *key.announce(52100);
  const foundation::sync::Sighting sighting{52100, beacon.attributes, {"fe80::1", "192.168.1.20", "10.0.0.5"}};
  for (auto _ : state) benchmark::DoNotOptimize(key.candidates(sighting, std::nullopt));
}
BENCHMARK(BM_CheckSighting);

}  // namespace

BENCHMARK_MAIN();
