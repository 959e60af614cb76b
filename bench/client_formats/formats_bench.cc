/*
 * Times the client's money and date formatting and its label search, one call per iteration, with
 * each result kept from being optimised away. Formatters, dates and search strings are made before
 * the timed loops, so their construction is not counted.
 */
#include <benchmark/benchmark.h>

#include <QtCore/qstringlist.h>

#include "client_foundation/formatting/formats.h"
#include "client_foundation/formatting/search_text.h"

namespace {

void BM_Money(benchmark::State& state) {
  const client::AppFormats formats = client::AppFormats::of();
  std::int64_t cents = 123456;
  for (auto _ : state) {
    benchmark::DoNotOptimize(formats.money(cents));
    // Changes the amount on each pass, 123456 then 123493 and so on, so the same value is not
    // formatted over and over.
    cents += 37;
  }
}
BENCHMARK(BM_Money);

void BM_Date(benchmark::State& state) {
  const client::AppFormats formats = client::AppFormats::of();
  const auto day = *calendar::CalendarDate::from_ymd(2025, 1, 3);
  for (auto _ : state) benchmark::DoNotOptimize(formats.date(day));
}
BENCHMARK(BM_Date);

void BM_MediumDate(benchmark::State& state) {
  const client::AppFormats formats = client::AppFormats::of();
  const auto day = *calendar::CalendarDate::from_ymd(2025, 2, 13);
  for (auto _ : state) benchmark::DoNotOptimize(formats.mediumDate(day));
}
BENCHMARK(BM_MediumDate);

// A list-item label against a two-word query, as an option list filters.
void BM_MatchesSearch(benchmark::State& state) {
  const QString text = QStringLiteral("Arthroplastie totale du genou — Hôpital Européen");
  // The second word is only the start of "Européen", in lower case.
  const QString query = QStringLiteral("genou eur");
  for (auto _ : state) benchmark::DoNotOptimize(client::matchesSearch(text, query));
}
BENCHMARK(BM_MatchesSearch);

}  // namespace

BENCHMARK_MAIN();
