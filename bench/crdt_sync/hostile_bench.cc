// Hostile inputs at the sizes that once took seconds or exhausted memory, each refused or
// applied in bounded memory: one line per input, at the sizes measured before (they took
// 2 GB and 5 s for the 39 KB chunk, 2.9 s and 12.7 s for 20k and 40k actors, 8.5 s for 30k
// alike requests, 5.3 s for 21k waiting changes).
#include <benchmark/benchmark.h>

#include "../../libs/crdt/tests/hostile_inputs.h"
#include "crdt/document.h"
#include "crdt/sync.h"

namespace {

using crdt::Document;
using Changes = std::vector<std::vector<std::uint8_t>>;

Document base() {
  Document d(crdt::ActorId(16, 2));
  if (!d.put(crdt::kRoot, "a", 1)) std::abort();
  d.commit();
  return d;
}

// A chunk whose one change claims a huge op count; arg: bytes inflated (3.9, 39 and 233 KB
// deflated).
void BM_HostileChunkClaimingOps(benchmark::State& state) {
  const auto chunk = crdt_hostile::chunk_claiming_ops(static_cast<std::size_t>(state.range(0)));
  state.counters["deflated_bytes"] = static_cast<double>(chunk.size());
  for (auto _ : state) {
    Document d = base();
    if (d.load_incremental(chunk)) std::abort();
  }
}
BENCHMARK(BM_HostileChunkClaimingOps)
    ->Arg(4'000'000)
    ->Arg(40'000'000)
    ->Arg(240'000'000)
    ->Unit(benchmark::kMillisecond);

// The same claim over valid puts, but for one op of no known kind 2 MB in.
void BM_HostileChunkBadOpLate(benchmark::State& state) {
  const auto chunk = crdt_hostile::chunk_with_bad_op_at(static_cast<std::size_t>(state.range(0)), 2'000'000);
  state.counters["deflated_bytes"] = static_cast<double>(chunk.size());
  for (auto _ : state) {
    Document d = base();
    if (d.load_incremental(chunk)) std::abort();
  }
}
BENCHMARK(BM_HostileChunkBadOpLate)->Arg(40'000'000)->Arg(240'000'000)->Unit(benchmark::kMillisecond);

// A 255 KB save whose 263 MB inflate claim one actor per byte, and a sync message of the same
// claim (refused before inflating).
void BM_HostileSaveClaimingActors(benchmark::State& state) {
  const auto save = crdt_hostile::save_claiming_actors(263'000'000);
  state.counters["deflated_bytes"] = static_cast<double>(save.size());
  for (auto _ : state)
    if (Document::load(save)) std::abort();
}
BENCHMARK(BM_HostileSaveClaimingActors)->Unit(benchmark::kMillisecond);

void BM_HostileMessageInflating(benchmark::State& state) {
  const auto message = crdt_hostile::message_inflating_to(263'000'000);
  state.counters["bytes"] = static_cast<double>(message.size());
  for (auto _ : state)
    if (crdt::SyncMessage::decode(message)) std::abort();
}
BENCHMARK(BM_HostileMessageInflating)->Unit(benchmark::kMillisecond);

// One change naming 20k and 40k actors.
void BM_HostileChangeNamingActors(benchmark::State& state) {
  const Changes change{crdt_hostile::change_naming_actors(static_cast<std::size_t>(state.range(0)))};
  for (auto _ : state) {
    Document d(crdt::ActorId(16, 2));
    if (!d.apply_changes(change)) std::abort();
  }
}
BENCHMARK(BM_HostileChangeNamingActors)->Arg(20'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

// Requests by hash alike in their first 8 bytes: 30k (960 KB, refused) and the most a
// message may carry, received and answered.
void BM_HostileNeedAlike(benchmark::State& state) {
  const auto bytes = crdt_hostile::message_needing_alike(static_cast<std::size_t>(state.range(0))).encode();
  const Document seed = base();
  for (auto _ : state) {
    auto m = crdt::SyncMessage::decode(bytes);
    if (!m) continue;
    Document d = seed.fork();
    crdt::SyncState s;
    if (!crdt::receive_sync_message(d, s, *m)) std::abort();
    benchmark::DoNotOptimize(crdt::generate_sync_message(d, s));
  }
}
BENCHMARK(BM_HostileNeedAlike)->Arg(30'000)->Arg(16'384)->Unit(benchmark::kMillisecond);

// 21k changes waiting on a change never sent (931 KB, refused past the queue's bound), and
// the most the queue takes followed by ten rounds of unrelated changes.
void BM_HostileWaitingQueue(benchmark::State& state) {
  const auto chain = crdt_hostile::waiting_chain(static_cast<std::size_t>(state.range(0)));
  const Changes all(chain.changes.begin(), chain.changes.end());
  Document writer(crdt::ActorId(16, 3));
  Changes later;
  for (int i = 0; i < 10; ++i) {
    if (!writer.put(crdt::kRoot, "b", i)) std::abort();
    later.push_back(*writer.change_bytes(*writer.commit()));
  }
  for (auto _ : state) {
    Document d(crdt::ActorId(16, 2));
    if (!d.apply_changes(all)) continue;
    for (const auto& c : later)
      if (!d.apply_changes(Changes{c})) std::abort();
    benchmark::DoNotOptimize(d.missing_deps());
  }
}
BENCHMARK(BM_HostileWaitingQueue)->Arg(21'000)->Arg(16'384)->Unit(benchmark::kMillisecond);

}  // namespace
