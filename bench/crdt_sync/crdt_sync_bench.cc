// Sync of the register-shaped document (10k entries of 30 keys, one commit each): time, rounds
// and bytes from an empty peer (both sides in this process, messages encoded and decoded as
// a link carries them), then after one edit. Each catch-up is run several times; one line
// gives the medians of wall and CPU time:
//   veldrin-crdt-sync from_empty_ms=… from_empty_cpu_ms=… from_empty_rounds=… from_empty_bytes=…
//   edit_rounds=… edit_bytes=… runs=…
// for a peer that reads whole saves and is quiet (the library's fast catch-up), then the
// same line tagged `plain` for peers that speak as those before saves and quiet sides did.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "crdt/sync.h"

namespace {

using crdt::Document;
using crdt::SyncMessage;
using crdt::SyncState;

constexpr int kEntries = 10'000;
constexpr int kKeys = 30;

Document register_document() {
  Document d(crdt::ActorId(16, 1));
  for (int i = 0; i < kEntries; ++i) {
    const auto entry = d.put_object(crdt::kRoot, "entry-" + std::to_string(100000 + i), crdt::ObjType::map);
    if (!entry) std::abort();
    for (int k = 0; k < kKeys; ++k) {
      if (!d.put(*entry, "key" + std::to_string(k), "value " + std::to_string(i * kKeys + k))) std::abort();
    }
    d.commit();
  }
  return d;
}

// CPU time of this process: wall time on a shared machine says little.
double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Tally {
  int rounds = 0;
  std::size_t bytes = 0;
};

// Both sides speak, then hear each other, until neither has anything to say.
// Unless `fast`, the sides speak as peers that read no saves did.
Tally converse(Document& a, SyncState& sa, Document& b, SyncState& sb, bool fast) {
  Tally t;
  for (;;) {
    auto ma = crdt::generate_encoded_sync_message(a, sa);
    auto mb = crdt::generate_encoded_sync_message(b, sb);
    if (!ma && !mb) return t;
    ++t.rounds;
    for (auto [m, to, state] : {std::tuple{&ma, &b, &sb}, std::tuple{&mb, &a, &sa}}) {
      if (!*m) continue;
      t.bytes += (*m)->size();
      auto decoded = SyncMessage::decode(**m);
      if (decoded && !fast) decoded->reads_saves = false;
      if (!decoded || !crdt::receive_sync_message(*to, *state, *decoded)) std::abort();
    }
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_SyncRegisterDocument(benchmark::State& state) {
  constexpr int kRuns = 5;
  const bool fast = state.range(0) != 0;
  const Document source = register_document();
  Tally from_empty, edit;
  std::vector<double> wall_ms, cpu_ms;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      state.PauseTiming();
      Document a = source.fork();
      Document b(crdt::ActorId(16, 2));
      SyncState sa, sb;
      sb.set_quiet(fast);
      state.ResumeTiming();
      const auto start = std::chrono::steady_clock::now();
      const double cpu_start = process_cpu_ms();
      from_empty = converse(a, sa, b, sb, fast);
      wall_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      cpu_ms.push_back(process_cpu_ms() - cpu_start);
      if (b.heads() != a.heads()) std::abort();
      state.PauseTiming();
      const auto entry = a.get(crdt::kRoot, "entry-100042");
      if (!entry || !*entry || !a.put(std::get<crdt::ObjectValue>((*entry)->value).id, "key7", "edited"))
        std::abort();
      a.commit();
      state.ResumeTiming();
      edit = converse(a, sa, b, sb, fast);
      if (b.heads() != a.heads()) std::abort();
    }
  }
  state.counters["from_empty_rounds"] = from_empty.rounds;
  state.counters["from_empty_bytes"] = static_cast<double>(from_empty.bytes);
  state.counters["edit_rounds"] = edit.rounds;
  state.counters["edit_bytes"] = static_cast<double>(edit.bytes);
  std::printf(
      "veldrin-crdt-sync%s from_empty_ms=%.1f from_empty_cpu_ms=%.1f from_empty_rounds=%d from_empty_bytes=%zu "
      "edit_rounds=%d edit_bytes=%zu runs=%zu\n",
      fast ? "" : " plain", median(wall_ms), median(cpu_ms), from_empty.rounds, from_empty.bytes, edit.rounds, edit.bytes,
      wall_ms.size());
}
BENCHMARK(BM_SyncRegisterDocument)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
