// Renders 10,000 rows of 32 columns (text, date, amount, count in turn) through
// xlsx::render, then the same rows through openpyxl's write-only mode (openpyxl_peer.py,
// Debian's python3), and prints both times, sizes and their ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/procedure_log/application/export/sheet.h"
#include "modules/procedure_log/application/export/xlsx.h"

namespace {

using procedure_log::exports::Cell;
using procedure_log::exports::Sheet;

// 10,000 rows by 32 columns make 320,000 cells, a quarter of them of each kind.
constexpr int kRows = 10'000;
constexpr int kColumns = 32;

// The same sequence as the peer script: amounts up to 100,000.00 euros.
struct Amounts {
  // A fixed seed makes the amounts the same on each run.
  std::uint64_t state = 1;
  std::int64_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The unsigned product wraps modulo 2^64 by design. The shift keeps the upper 31 bits, as the
    // low bits of such a generator repeat quickly; the remainder gives 0 to 10,000,000 cents, both
    // ends included.
    return static_cast<std::int64_t>((state >> 33) % 10'000'001);
  }
};

std::vector<Sheet> rows() {
  std::vector<Sheet> sheets(1);
  Sheet& sheet = sheets[0];
  sheet.name = "Export";
  for (int c = 0; c < kColumns; ++c) sheet.header.push_back("Colonne " + std::to_string(c));
  const calendar::CalendarDate first = *calendar::CalendarDate::from_ymd(2024, 1, 1);
  // One generator serves the whole sheet, so the amounts follow row order, then column order:
  // eight draws a row.
  Amounts amounts;
  sheet.rows.reserve(kRows);
  for (int r = 0; r < kRows; ++r) {
    std::vector<Cell> row;
    row.reserve(kColumns);
    for (int c = 0; c < kColumns; ++c) {
      switch (c % 4) {
        case 0: row.push_back(Cell::text("Patient " + std::to_string(r) + " texte " + std::to_string(c))); break;
        // Dates cycle every 700 rows, from 2024-01-01 to 2025-11-30.
        case 1: row.push_back(Cell::date(first.add_days(r % 700))); break;
        case 2: row.push_back(Cell::amount(amounts.next())); break;
        default: row.push_back(Cell::count(r % 97)); break;
      }
    }
    sheet.rows.push_back(std::move(row));
  }
  return sheets;
}

const std::vector<Sheet>& table() {
  static const std::vector<Sheet> sheets = rows();
  return sheets;
}

void BM_XlsxRender(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = procedure_log::exports::xlsx::render(table(), "yyyy-mm-dd");
    // A failed render ends the benchmark with the renderer's own message.
    if (!bytes) {
      state.SkipWithError(bytes.error().message().c_str());
      return;
    }
    size = bytes->size();
    benchmark::DoNotOptimize(bytes->data());
  }
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_XlsxRender)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void compare_with_openpyxl() {
  double best = 1e9;
  std::size_t size = 0;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto bytes = procedure_log::exports::xlsx::render(table(), "yyyy-mm-dd");
    // Keeping the fastest of three runs drops one-off costs, such as building the table on its
    // first use.
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (!bytes) {
      std::printf("xlsx::render failed: %s\n", bytes.error().message().c_str());
      return;
    }
    size = bytes->size();
  }
  std::printf("xlsx::render: %.3f s, %zu bytes\n", best, size);
  if (!std::filesystem::exists("/usr/bin/python3")) {
    std::printf("openpyxl: skipped, /usr/bin/python3 is missing\n");
    return;
  }
  // The script's error output is merged in, so a Python error lands in the line that the skip
  // message prints.
  FILE* pipe = popen("/usr/bin/python3 '" VELDRIN_EXPORTS_PEER "' 2>&1", "r");
  char line[512] = {};
  const bool read = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
  // pclose waits for the script and returns its exit status; -1 stands for a pipe that could not
  // be opened.
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  double peer_seconds = 0;
  std::size_t peer_size = 0;
  // The peer counts only if it exits with 0 and its first line holds seconds, then bytes.
  if (!read || status != 0 || std::sscanf(line, "%lf %zu", &peer_seconds, &peer_size) != 2) {
    std::printf("openpyxl: skipped (python3-openpyxl missing?) %s\n", line);
    return;
  }
  std::printf("openpyxl write-only: %.3f s, %zu bytes\n", peer_seconds, peer_size);
  // Below 1 favours xlsx::render: 1.2 s against 15 s gives 0.080.
  std::printf("ratio: time %.3f (goal <= 0.1), size %.3f (goal <= 1)\n", best / peer_seconds,
              static_cast<double>(size) / static_cast<double>(peer_size));
}

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the comparison can follow the registered
// benchmarks.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  compare_with_openpyxl();
  return 0;
}
