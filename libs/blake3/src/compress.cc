/*
 * Compresses single blocks and hands batches of chunks, parents and root output to a table of
 * functions picked for the processor. The first batch call asks for the chosen level, which walks
 * the levels from widest to narrowest and settles on the first that is both built and runnable.
 * Level, table and processor features each sit in a function-local static, so the probe runs once
 * and later calls reuse its result. Single compressions and parent_cv bypass that choice and call
 * the rounds directly.
 */
#include "compress.h"

#include "batch.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif

namespace blake3::detail {

namespace baseline {
extern const BatchFunctions kBatchFunctions;
}
#if defined(BLAKE3_X86_LEVELS)
namespace avx2 {
extern const BatchFunctions kBatchFunctions;
}
namespace avx512 {
extern const BatchFunctions kBatchFunctions;
}
#endif

namespace {

#include "rounds.inc"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The register state the operating system saves on a context switch (XCR0), read only
// once the processor says it has XGETBV; spelt as bytes, which any assembler takes.
std::uint64_t saved_register_state() {
  std::uint32_t lo = 0, hi = 0;
  __asm__ __volatile__(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));
  return std::uint64_t{hi} << 32 | lo;
}

struct X86Features {
  bool avx2 = false;
  bool avx512 = false;  // F and VL, the two the AVX-512 build uses
};

// What both the processor and the operating system support: a processor's AVX registers
// are only usable where the system saves them (XMM and YMM state; for AVX-512 also the
// mask and upper ZMM state).
X86Features x86_features() {
  // Both fields start false, so each early return below reports that neither level can be used.
  X86Features f;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
  constexpr unsigned kOsXsave = 1u << 27, kAvx = 1u << 28;
  // This test has to come before saved_register_state, because XGETBV raises an illegal
  // instruction fault where the operating system has not enabled XSAVE.
  if ((c & kOsXsave) == 0 || (c & kAvx) == 0) return f;
  const std::uint64_t xcr0 = saved_register_state();
  constexpr std::uint64_t kYmmState = 0x6, kZmmState = 0xe6;
  if ((xcr0 & kYmmState) != kYmmState) return f;
  // __cpuid_count does not check the leaf number itself, so the highest supported leaf is compared
  // first.
  if (__get_cpuid_max(0, nullptr) < 7) return f;
  __cpuid_count(7, 0, a, b, c, d);
  constexpr unsigned kAvx2 = 1u << 5, kAvx512F = 1u << 16, kAvx512VL = 1u << 31;
  f.avx2 = (b & kAvx2) != 0;
  // With xcr0 at 0x7 the YMM test above passes, but 0x7 & 0xe6 is 0x6 rather than 0xe6, so avx512
  // stays false.
  f.avx512 = f.avx2 && (b & kAvx512F) != 0 && (b & kAvx512VL) != 0 && (xcr0 & kZmmState) == kZmmState;
  return f;
}
#endif

Level widest_running_level() {
  for (const Level level : {Level::avx512, Level::avx2}) {
    if (batch_functions(level) != nullptr && runs_here(level)) return level;
  }
  return Level::baseline;
}

const BatchFunctions& chosen_functions() {
  // The pointer cannot be null: chosen_level returns either a level whose table was found or the
  // baseline, which is always built.
  static const BatchFunctions* const functions = batch_functions(chosen_level());
  return *functions;
}

static_assert(sizeof(Words) == 8 * sizeof(std::uint32_t) && sizeof(Block) == 16 * sizeof(std::uint32_t),
              "the batch functions read chaining values and blocks as plain words");

}  // namespace

Block load_block(const std::uint8_t* bytes) {
  Block m;
  for (std::size_t i = 0; i < 16; ++i) m[i] = load_le32(bytes + 4 * i);
  return m;
}

Block compress(const Words& cv, const Block& m, std::uint64_t counter, std::uint32_t block_len,
               std::uint32_t flags) {
  // The 64-bit counter is split into low and high words, so 2^32 + 5 enters the state as 5 and
  // then 1.
  std::uint32_t v[16] = {cv[0],
                         cv[1],
                         cv[2],
                         cv[3],
                         cv[4],
                         cv[5],
                         cv[6],
                         cv[7],
                         kIv[0],
                         kIv[1],
                         kIv[2],
                         kIv[3],
                         static_cast<std::uint32_t>(counter),
                         static_cast<std::uint32_t>(counter >> 32),
                         block_len,
                         flags};
  rounds(v, m.data());
  Block out;
  for (std::size_t i = 0; i < 8; ++i) {
    out[i] = v[i] ^ v[i + 8];
    out[i + 8] = v[i + 8] ^ cv[i];
  }
  return out;
}

Words parent_cv(const Words& left, const Words& right, const Words& key, std::uint32_t flags) {
  Block m;
  for (std::size_t i = 0; i < 8; ++i) {
    m[i] = left[i];
    m[8 + i] = right[i];
  }
  // The key takes the place of the chaining value. A parent's block is always full and its counter
  // is always 0, so neither is a parameter.
  const Block out = compress(key, m, 0, 64, flags | kParent);
  Words cv;
  for (std::size_t i = 0; i < 8; ++i) cv[i] = out[i];
  return cv;
}

// Null means the level is not part of this build, so test the result before using it.
const BatchFunctions* batch_functions(Level level) {
  switch (level) {
    case Level::baseline: return &baseline::kBatchFunctions;
#if defined(BLAKE3_X86_LEVELS)
    case Level::avx2: return &avx2::kBatchFunctions;
    case Level::avx512: return &avx512::kBatchFunctions;
#else
    case Level::avx2:
    case Level::avx512: return nullptr;
#endif
  }
  return nullptr;
}

// Answers for the processor and operating system alone; whether the level was built is for
// batch_functions to say.
bool runs_here(Level level) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const X86Features features = x86_features();
  switch (level) {
    case Level::baseline: return true;
    case Level::avx2: return features.avx2;
    case Level::avx512: return features.avx512;
  }
  return false;
#else
  return level == Level::baseline;
#endif
}

Level chosen_level() {
  static const Level level = widest_running_level();
  return level;
}

void hash_chunks(const std::uint8_t* const* chunks, std::size_t count, const Words& key,
                 std::uint64_t counter, std::uint32_t flags, Words* out) {
  chosen_functions().hash_chunks(chunks, count, key.data(), counter, flags, out->data());
}

void hash_parents(const Words* children, std::size_t count, const Words& key, std::uint32_t flags,
                  Words* out) {
  // The children are passed as one flat run of words, 16 for each parent, so pair i starts at word
  // 16 * i. The static_assert on Words rules out padding between them.
  chosen_functions().hash_parents(children->data(), count, key.data(), flags, out->data());
}

void root_blocks(const Words& cv, const Block& m, std::uint64_t counter, std::uint32_t block_len,
                 std::uint32_t flags, std::size_t count, std::uint8_t* out) {
  chosen_functions().root_blocks(cv.data(), m.data(), counter, block_len, flags, count, out);
}

}  // namespace blake3::detail
