// The sealed store's hot paths: one chunk appended per document change, and a document
// loaded at session start (a 10 MB snapshot with 64 chunks on top).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "../temp_folder.h"
#include "foundation/storage/sealed_store.h"

namespace {

using foundation::storage::Bytes;
using foundation::storage::SealedStore;
using foundation::storage::Storage;

using bench::TempFolder;

SealedStore make_store(const TempFolder& folder) {
  auto storage = Storage::open(folder.file());
  if (!storage) std::abort();
  foundation::crypto::SecretKey::Bytes key;
  key.fill(7);
  return SealedStore(*storage, foundation::crypto::SecretKey(key));
}

// Appends chunks of the given size; every 64th append folds them into a snapshot, as the
// document layer does, so the chunk count stays where it is in use.
void BM_AppendChunk(benchmark::State& state) {
  TempFolder folder;
  const SealedStore store = make_store(folder);
  const Bytes chunk(static_cast<std::size_t>(state.range(0)), 0x5a);
  const Bytes snapshot(64 * 1024, 0x33);
  for (auto _ : state) {
    auto count = store.append_document_chunk("procedure_log.entries", chunk);
    if (!count) state.SkipWithError("append failed");
    if (*count >= 64) {
      state.PauseTiming();
      if (!store.replace_document_snapshot("procedure_log.entries", snapshot))
        state.SkipWithError("snapshot failed");
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendChunk)->Arg(200)->Arg(4096);

void BM_LoadDocument(benchmark::State& state) {
  TempFolder folder;
  const SealedStore store = make_store(folder);
  const Bytes snapshot(static_cast<std::size_t>(state.range(0)), 0x33);
  if (!store.replace_document_snapshot("procedure_log.entries", snapshot)) std::abort();
  const Bytes chunk(512, 0x5a);
  for (int i = 0; i < 63; ++i) {
    if (!store.append_document_chunk("procedure_log.entries", chunk)) std::abort();
  }
  for (auto _ : state) {
    auto loaded = store.load_document("procedure_log.entries");
    if (!loaded || loaded->chunks.size() != 63) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) + 63 * 512));
}
BENCHMARK(BM_LoadDocument)->Arg(64 * 1024)->Arg(10 * 1024 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
