// Replays the automerge-paper editing trace into one text object, then saves and loads it.
// Prints: veldrin-crdt replay_ms=… replay_cpu_ms=… ok=… bytes=… load_ms=… (one transaction for the whole
// trace), then the same with one commit per edit, then (both) one summary line of the figures
// that have goals: replay, the save's size, load, a commit per edit, and the peak RSS.
// Arguments: [trace path] [single|each|both].
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "crdt/document.h"
#include "trace_json.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// CPU time of this process: wall time on a shared machine says little.
double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Figures {
  bool ok = false;
  double replay_ms = 0;
  double replay_cpu_ms = 0;
  double load_ms = 0;
  std::size_t bytes = 0;
};

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

Figures run(const bench_crdt::Trace& trace, bool commit_each) {
  using clock = std::chrono::steady_clock;
  crdt::Document doc(crdt::ActorId(16, 7));
  const auto t0 = clock::now();
  const double cpu0 = cpu_ms();
  const crdt::ObjId text = doc.put_object(crdt::kRoot, "text", crdt::ObjType::text).value();
  for (const auto& p : trace.patches) {
    if (!doc.splice_text(text, p.pos, p.del, p.insert)) {
      std::printf("splice failed\n");
      return {};
    }
    if (commit_each) doc.commit();
  }
  doc.commit();
  const double replay_ms = ms_since(t0);
  const double replay_cpu_ms = cpu_ms() - cpu0;
  const bool ok = doc.text(text).value() == trace.end_content;
  const auto bytes = doc.save();
  const auto t1 = clock::now();
  auto loaded = crdt::Document::load(bytes);
  const bool load_ok = loaded && loaded->text(text).value() == trace.end_content;
  const double load_ms = ms_since(t1);
  std::printf(
      "veldrin-crdt%s replay_ms=%.1f replay_cpu_ms=%.1f ok=%d bytes=%zu load_ms=%.1f peak_rss_mb=%.1f\n",
      commit_each ? "-commit-each" : "", replay_ms, replay_cpu_ms, ok && load_ok ? 1 : 0, bytes.size(),
      load_ms, peak_rss_mb());
  return Figures{ok && load_ok, replay_ms, replay_cpu_ms, load_ms, bytes.size()};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path =
      argc > 1 ? argv[1] : std::string(VELDRIN_SHARED_DATA) + "/traces/automerge-paper.json.gz";
  const auto trace = bench_crdt::read_trace(path);
  if (!trace) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  const std::string mode = argc > 2 ? argv[2] : "both";
  Figures single;
  Figures each;
  if (mode != "each") single = run(*trace, false);
  if (mode != "single") each = run(*trace, true);
  if (mode == "both")
    std::printf(
        "veldrin-crdt-summary ok=%d replay_ms=%.1f replay_cpu_ms=%.1f bytes=%zu load_ms=%.1f "
        "commit_each_ms=%.1f commit_each_cpu_ms=%.1f peak_rss_mb=%.1f\n",
        single.ok && each.ok ? 1 : 0, single.replay_ms, single.replay_cpu_ms, single.bytes, single.load_ms,
        each.replay_ms, each.replay_cpu_ms, peak_rss_mb());
  return 0;
}
