// BLAKE3 throughput on short, chunk-sized and large inputs, beside libsodium's
// BLAKE2b as a reference line.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstdint>
#include <vector>

#include "../../libs/blake3/src/batch.h"
#include "blake3/blake3.h"

namespace {

// Builds n bytes where byte i is (i * 131 + 7) mod 256: 7, 138, 13 and so on. The pattern repeats
// every 256 bytes, so any two 1024-byte chunks of a larger input hold the same bytes.
std::vector<std::uint8_t> input(std::int64_t n) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return bytes;
}

void BM_Blake3Hash(benchmark::State& state) {
  const auto bytes = input(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(blake3::hash(bytes));
  // Set once after the loop, from the final iteration count; the library turns the total into a
  // bytes-per-second rate.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Blake3Hash)->Arg(64)->Arg(1024)->Arg(1 << 20);

void BM_Blake3Keyed(benchmark::State& state) {
  const auto bytes = input(state.range(0));
  const blake3::Key key{1, 2, 3};
  for (auto _ : state) benchmark::DoNotOptimize(blake3::keyed_hash(key, bytes));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Blake3Keyed)->Arg(64)->Arg(1024)->Arg(1 << 20);

// Large input fed in 4 KiB pieces, the way files are streamed.
void BM_Blake3Streamed(benchmark::State& state) {
  const auto bytes = input(state.range(0));
  const std::span<const std::uint8_t> all(bytes);
  for (auto _ : state) {
    // A fresh hasher for each pass, so its construction and finalize() are timed along with the
    // updates. For 1 << 20 bytes the inner loop makes 256 updates; the min() trims the last piece
    // when the size is not a multiple of 4096.
    blake3::Hasher h;
    for (std::size_t at = 0; at < all.size(); at += 4096)
      h.update(all.subspan(at, std::min<std::size_t>(4096, all.size() - at)));
    benchmark::DoNotOptimize(h.finalize());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Blake3Streamed)->Arg(1 << 20);

void BM_Blake3Xof(benchmark::State& state) {
  blake3::Hasher h;
  // The input is absorbed once, before timing starts, so the loop measures only finalize_xof()
  // refilling the same 65,536-byte buffer.
  h.update("seed");
  std::vector<std::uint8_t> out(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    h.finalize_xof(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Blake3Xof)->Arg(1 << 16);

// The batch compression of 16 whole chunks at each instruction-set level this processor
// runs (0 baseline, 1 AVX2, 2 AVX-512); the hashing above uses the widest.
void BM_Blake3Level(benchmark::State& state) {
  const auto level = static_cast<blake3::detail::Level>(state.range(0));
  const blake3::detail::BatchFunctions* f = blake3::detail::batch_functions(level);
  // Both tests come before the first call through f: the level may have no function table, or it
  // may have one that this processor cannot run.
  if (f == nullptr || !blake3::detail::runs_here(level)) {
    state.SkipWithError("this level does not run here");
    return;
  }
  const auto bytes = input(16 * 1024);
  const std::uint8_t* chunks[16];
  // The last pointer is at 15 * 1024 and its chunk ends at 16,384, exactly the size of the input.
  for (std::size_t i = 0; i < 16; ++i) chunks[i] = bytes.data() + 1024 * i;
  const std::uint32_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::uint32_t out[16 * 8];
  for (auto _ : state) {
    f->hash_chunks(chunks, 16, key, 0, 0, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * 16 * 1024);
}
BENCHMARK(BM_Blake3Level)->DenseRange(0, 2);

void BM_Blake2b(benchmark::State& state) {
  // sodium_init() returns 1 when the library is already initialised, which happens when this
  // function runs again for another size, so only a negative result is a failure.
  if (sodium_init() < 0) {
    state.SkipWithError("sodium_init failed");
    return;
  }
  const auto bytes = input(state.range(0));
  unsigned char out[32];
  for (auto _ : state) {
    crypto_generichash(out, sizeof out, bytes.data(), bytes.size(), nullptr, 0);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Blake2b)->Arg(64)->Arg(1024)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
