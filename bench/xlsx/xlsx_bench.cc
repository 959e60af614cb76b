// Opens a workbook of 10,000 rows × 32 columns (texts, amounts, booleans, dates, as a
// backup holds them) made by our writer, and streams every cell of its sheet.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "xlsx/reader.h"
#include "xlsx/writer.h"

namespace {

// The static local is built on the first call and every later call returns the same bytes, so the
// cost of writing the file falls outside the timed loop as long as the caller fetches it first.
const std::vector<std::uint8_t>& workbook() {
  static const std::vector<std::uint8_t> bytes = [] {
    spreadsheet::Workbook book;
    const auto date = book.add_format({.bold = false, .number_format = "yyyy-mm-dd"});
    auto sheet = book.add_worksheet("procedures");
    if (!sheet) std::abort();
    std::uint32_t x = 12345;
    for (std::uint32_t row = 0; row < 10'000; ++row) {
      for (std::uint32_t column = 0; column < 32; ++column) {
        // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same cells on every
        // run. The values below come from shifted bits because the lowest bits of such a generator
        // repeat after very few steps.
        x = x * 1103515245 + 12345;
        switch (column % 4) {
          case 0: {
            char text[48];
            std::snprintf(text, sizeof text, "Exérèse de lésion %u", (x >> 8) % 5000);
            (*sheet)->write_string(row, column, text);
            break;
          }
          case 1:
            (*sheet)->write_number(row, column, static_cast<double>((x >> 8) % 100'000) / 100.0);
            break;
          case 2:
            (*sheet)->write_bool(row, column, (x >> 16) & 1);
            break;
          default:
            // Days stop at 28, so each year-month-day exists whatever the month, February
            // included, and dereferencing the result of from_ymd relies on that.
            if (!(*sheet)->write_date(row, column, *calendar::CalendarDate::from_ymd(2024, 1 + (x >> 8) % 12, 1 + (x >> 16) % 28), date)) {
              std::abort();
            }
        }
      }
    }
    auto saved = book.save();
    if (!saved) std::abort();
    return std::move(*saved);
  }();
  return bytes;
}

void BM_ReadWorkbook(benchmark::State& state) {
  const auto& bytes = workbook();
  std::size_t cells = 0;
  for (auto _ : state) {
    auto book = spreadsheet::WorkbookReader::open(bytes);
    if (!book) std::abort();
    auto stream = book->cells(0);
    if (!stream) std::abort();
    // Restarted on each pass, so the check after the loop sees the count of one pass: 10,000 × 32
    // = 320,000.
    cells = 0;
    for (;;) {
      auto cell = stream->next();
      if (!cell) std::abort();
      // The outer result reports a read error; an empty value inside it marks the end of the
      // sheet.
      if (!*cell) break;
      benchmark::DoNotOptimize((*cell)->number);
      ++cells;
    }
  }
  if (cells != 320'000) std::abort();
  state.counters["cells"] = static_cast<double>(cells);
  // Throughput counts the bytes of the saved file, not the size of its content once expanded.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadWorkbook)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
