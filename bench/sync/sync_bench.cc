// Two devices of one vault over loopback, through a relay that counts frames: a device
// restored from the recovery code catches up with a register of 10,000 realistic entries
// (from the sighting to equal heads on every document), then one edit travels. Prints
//   veldrin-sync from_empty_ms=... bytes=... round_trips=... edit_round_trips=... edit_bytes=...
// where bytes count the framed bytes of both directions and a round trip is a pair of turns
// of the conversation's direction.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "../register_entries.h"
#include "../temp_folder.h"
#include "app/app.h"
#include "app/session.h"
#include "foundation/clock/clock.h"
#include "foundation/sync/link/timings.h"
#include "foundation/sync/transport/lan.h"
#include "runtime/runtime.h"
#include "sync_peer/frame_proxy.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs both devices in one process on a shared runtime, each with its own data folder. Device a
// creates the vault and is filled while alone; b then restores the vault from a's recovery code
// and holds none of the entries. Once both show a beacon, b is given a sighting that points at the
// relay, and `wait_level` polls until the documents agree. The relay's counters are read after a
// quiet pause in each phase, and their difference is the cost of the edit.
constexpr int kEntries = 10'000;
constexpr int kBatch = 250;
constexpr std::string_view kPin = "123456";

std::unique_ptr<app::App> open_app(const std::filesystem::path& folder, runtime::Runtime& rt) {
  app::AppConfig config;
  config.data_dir = folder;
  config.platform = "linux";
  config.device_name = "Bureau";
  config.pin_kdf = {8, 1, 1};
  auto timings = std::make_shared<foundation::sync::link::Timings>();
  timings->push_delay = std::chrono::milliseconds(5);
  // The transport is built from the timings before they are moved into the config below, because
  // the pointer is null after the move. The push delay is set earlier still, so both see it.
  config.transports.push_back(
      std::make_shared<const foundation::sync::transport::LanTransport>(asio::ip::address_v4::loopback(), *timings));
  config.sync_timings = std::move(timings);
  auto opened = app::App::open(std::move(config), std::make_shared<const foundation::clock::SystemClock>(),
                               std::make_shared<const runtime::Handle>(rt.handle()));
  if (!opened) std::abort();
  return std::move(*opened);
}

// The returned pointer shares ownership and keeps the session alive, so callers must drop it
// before they tear down the app.
std::shared_ptr<app::Session> session_of(const app::App& app) {
  auto session = app.session();
  if (!session) std::abort();
  return *session;
}

// Polls every 2 ms and gives up with nullopt after 30 seconds.
std::optional<foundation::sync::Beacon> wait_for_beacon(const app::Session& session) {
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < until) {
    if (auto beacon = session.sync.watch_beacon().borrow()) return beacon;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

// Heads are compared as sorted copies, since two devices may list the same heads in different
// orders. The walk follows a's documents and looks each up by name in b.
bool level(const app::Session& a, const app::Session& b) {
  for (const auto& document : a.documents->all()) {
    auto mine = document.heads();
    auto theirs = b.documents->expect(document.name()).heads();
    std::sort(mine.begin(), mine.end());
    std::sort(theirs.begin(), theirs.end());
    if (mine != theirs) return false;
  }
  return true;
}

// Tests before it looks at the time, so devices that already agree return at once. The 2 ms sleep
// is also the resolution of the measured catch-up.
bool wait_level(const app::Session& a, const app::Session& b) {
  const auto until = Clock::now() + std::chrono::seconds(120);
  while (!level(a, b)) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void BM_SyncFromEmptyThenOneEdit(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Declared first, so the folder is removed last, after everything that has files open in it.
    bench::TempFolder folder;
    auto started = runtime::Runtime::start();
    if (!started) std::abort();
    auto rt = std::move(*started);
    auto a = open_app(folder.file().parent_path() / "a", *rt);
    auto enrollment = a->create_vault(kPin);
    if (!enrollment) std::abort();
    auto sa = session_of(*a);
    const auto& procedures = sa->procedure_log.repositories.procedures;
    // The fill ends before b exists, so the catch-up has to carry the whole register.
    for (int start = 0; start < kEntries; start += kBatch) {
      std::vector<bench::ProcedureEntry> batch;
      for (int n = start; n < std::min(start + kBatch, kEntries); ++n) batch.push_back(bench::entry(n));
      if (!procedures->save_all(batch)) std::abort();
    }
    auto b = open_app(folder.file().parent_path() / "b", *rt);
    if (!b->restore_vault(enrollment->recovery_code.view(), kPin, false)) std::abort();
    auto sb = session_of(*b);
    if (!sa->update_sync_settings(std::nullopt, true) || !sb->update_sync_settings(std::nullopt, true)) std::abort();
    // a's beacon supplies the port the relay forwards to. Waiting for b's as well keeps its
    // start-up out of the measured time.
    const auto beacon = wait_for_beacon(*sa);
    if (!beacon || !wait_for_beacon(*sb)) std::abort();
    // b reaches a only through the relay; a is told nothing of b, so it never dials.
    sync_peer::FrameProxy relay("127.0.0.3", "127.0.0.1", beacon->port);
    state.ResumeTiming();

    const auto begun = Clock::now();
    // The sighting carries a's own port and attributes but the relay's address, so b's connection
    // passes through the counter.
    sb->sync_sighted({beacon->port, beacon->attributes, {"127.0.0.3"}});
    if (!wait_level(*sa, *sb)) state.SkipWithError("never level");
    const auto from_empty = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
    // This is the time the benchmark reports, because it is registered with manual time; the
    // pauses and resumes do not affect that figure.
    state.SetIterationTime(std::chrono::duration<double>(from_empty).count());

    state.PauseTiming();
    // Let the confirmations of the catch-up settle before the edit is counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Read after the pause, so the byte count includes the closing confirmations, although the
    // time above ended at equal heads.
    const auto caught_up = relay.counts();
    const auto before = caught_up;
    using procedure_log::domain::catalog::CatalogKind;
    if (!sa->procedure_log.catalogs->ensure(CatalogKind::tag, "Urgence", std::nullopt)) std::abort();
    if (!wait_level(*sa, *sb)) state.SkipWithError("the edit never arrived");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto after = relay.counts();
    // The counters run on from the catch-up, so the edit's share is a difference. Halving rounds
    // up: 5 turns print as 3 round trips, 4 turns as 2.
    const auto edit_turns = after.turns - before.turns;
    std::printf("veldrin-sync from_empty_ms=%lld bytes=%llu round_trips=%llu edit_round_trips=%llu edit_bytes=%llu\n",
                static_cast<long long>(from_empty.count()), static_cast<unsigned long long>(caught_up.bytes),
                static_cast<unsigned long long>((caught_up.turns + 1) / 2),
                static_cast<unsigned long long>((edit_turns + 1) / 2),
                static_cast<unsigned long long>(after.bytes - before.bytes));
    // Standard output is buffered when it goes to a pipe or file; flushing puts the line out
    // before the teardown begins.
    std::fflush(stdout);
    state.counters["bytes"] = static_cast<double>(caught_up.bytes);
    state.counters["edit_bytes"] = static_cast<double>(after.bytes - before.bytes);
    // Sessions go before their apps, and both apps before the runtime whose handle they were
    // opened with.
    sb.reset();
    sa.reset();
    b.reset();
    a.reset();
    rt.reset();
    state.ResumeTiming();
  }
}
// One iteration, as each builds two vaults and a full register, so the printed time is a single
// sample and not a median.
BENCHMARK(BM_SyncFromEmptyThenOneEdit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
