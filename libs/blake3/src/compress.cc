#include "compress.h"

namespace blake3::detail {
namespace {

#if defined(__GNUC__) || defined(__clang__)
#define BLAKE3_INLINE inline __attribute__((always_inline))
#else
#define BLAKE3_INLINE inline
#endif

// On x86-64 the batch functions are also built for AVX2 and AVX-512 machines and
// the best build is picked at load time; elsewhere the baseline build is used. Under
// ThreadSanitizer the picking runs as a relocation resolver before the sanitizer's
// runtime is set up and crashes, so such builds keep to the baseline. Under
// AddressSanitizer three instrumented clones of the unrolled rounds cost minutes of
// compilation for no extra checking, so those builds keep to the baseline too.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define BLAKE3_NO_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define BLAKE3_NO_CLONES
#endif
#endif
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && defined(__linux__) && \
    !defined(BLAKE3_NO_CLONES)
#define BLAKE3_WIDE_TARGETS __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define BLAKE3_WIDE_TARGETS
#endif

// Message word order for each round: the permutation applied r times, so rounds
// index the block directly instead of shuffling it between rounds.
constexpr std::array<std::array<std::uint8_t, 16>, 7> make_schedule() {
  constexpr std::array<std::uint8_t, 16> kPermutation = {2, 6,  3,  10, 7, 0,  4,  13,
                                                         1, 11, 12, 5,  9, 14, 15, 8};
  std::array<std::array<std::uint8_t, 16>, 7> s{};
  for (std::uint8_t i = 0; i < 16; ++i) s[0][i] = i;
  for (std::size_t r = 1; r < s.size(); ++r) {
    for (std::size_t i = 0; i < 16; ++i) s[r][i] = s[r - 1][kPermutation[i]];
  }
  return s;
}
constexpr auto kSchedule = make_schedule();

BLAKE3_INLINE std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

template <int A, int B, int C, int D>
BLAKE3_INLINE void g(std::uint32_t* v, std::uint32_t x, std::uint32_t y) {
  v[A] += v[B] + x;
  v[D] = rotr(v[D] ^ v[A], 16);
  v[C] += v[D];
  v[B] = rotr(v[B] ^ v[C], 12);
  v[A] += v[B] + y;
  v[D] = rotr(v[D] ^ v[A], 8);
  v[C] += v[D];
  v[B] = rotr(v[B] ^ v[C], 7);
}

template <std::size_t R>
BLAKE3_INLINE void round(std::uint32_t* v, const std::uint32_t* m) {
  constexpr auto s = kSchedule[R];
  g<0, 4, 8, 12>(v, m[s[0]], m[s[1]]);
  g<1, 5, 9, 13>(v, m[s[2]], m[s[3]]);
  g<2, 6, 10, 14>(v, m[s[4]], m[s[5]]);
  g<3, 7, 11, 15>(v, m[s[6]], m[s[7]]);
  g<0, 5, 10, 15>(v, m[s[8]], m[s[9]]);
  g<1, 6, 11, 12>(v, m[s[10]], m[s[11]]);
  g<2, 7, 8, 13>(v, m[s[12]], m[s[13]]);
  g<3, 4, 9, 14>(v, m[s[14]], m[s[15]]);
}

// The seven rounds over a state already set up from cv, IV, counter, length and flags.
BLAKE3_INLINE void rounds(std::uint32_t* v, const std::uint32_t* m) {
  round<0>(v, m);
  round<1>(v, m);
  round<2>(v, m);
  round<3>(v, m);
  round<4>(v, m);
  round<5>(v, m);
  round<6>(v, m);
}

// Lane-major storage for L independent compressions: row w holds word w of
// every lane, so one pass over the lanes is straight-line code the compiler can
// turn into vector instructions.
template <std::size_t L>
using Row = std::array<std::uint32_t, L>;

template <std::size_t L>
struct Lanes {
  Row<L> cv[8];
  Row<L> m[16];
  Row<L> counter_lo;
  Row<L> counter_hi;

  // Every lane starts from the same chaining value; lane l counts from counter + l.
  Lanes(const Words& start, std::uint64_t counter) : m{} {
    for (std::size_t i = 0; i < 8; ++i) cv[i].fill(start[i]);
    for (std::size_t l = 0; l < L; ++l) {
      counter_lo[l] = static_cast<std::uint32_t>(counter + l);
      counter_hi[l] = static_cast<std::uint32_t>((counter + l) >> 32);
    }
  }
};

// Runs every lane's compression; keeps the chaining value (8 words) or, for
// root output, all 16 words.
template <std::size_t L, std::size_t kOutWords>
BLAKE3_INLINE void compress_lanes(const Lanes<L>& in, std::uint32_t block_len, std::uint32_t flags,
                                  Row<L> (&out)[kOutWords]) {
  for (std::size_t l = 0; l < L; ++l) {
    std::uint32_t v[16], m[16];
    for (std::size_t i = 0; i < 8; ++i) v[i] = in.cv[i][l];
    for (std::size_t i = 0; i < 4; ++i) v[8 + i] = kIv[i];
    v[12] = in.counter_lo[l];
    v[13] = in.counter_hi[l];
    v[14] = block_len;
    v[15] = flags;
    for (std::size_t i = 0; i < 16; ++i) m[i] = in.m[i][l];
    rounds(v, m);
    for (std::size_t i = 0; i < 8; ++i) out[i][l] = v[i] ^ v[i + 8];
    if constexpr (kOutWords == 16) {
      for (std::size_t i = 0; i < 8; ++i) out[8 + i][l] = v[8 + i] ^ in.cv[i][l];
    }
  }
}

template <std::size_t L>
BLAKE3_INLINE void chunks_in_lanes(const std::uint8_t* const* chunks, std::size_t count, const Words& key,
                                   std::uint64_t counter, std::uint32_t flags, Words* out) {
  Lanes<L> in(key, counter);
  for (std::size_t b = 0; b < 16; ++b) {
    for (std::size_t l = 0; l < count; ++l) {
      const std::uint8_t* block = chunks[l] + b * 64;
      for (std::size_t i = 0; i < 16; ++i) in.m[i][l] = load_le32(block + 4 * i);
    }
    const std::uint32_t block_flags = flags | (b == 0 ? kChunkStart : 0u) | (b == 15 ? kChunkEnd : 0u);
    compress_lanes(in, 64, block_flags, in.cv);
  }
  for (std::size_t l = 0; l < count; ++l) {
    for (std::size_t i = 0; i < 8; ++i) out[l][i] = in.cv[i][l];
  }
}

template <std::size_t L>
BLAKE3_INLINE void parents_in_lanes(const Words* children, std::size_t count, const Words& key,
                                    std::uint32_t flags, Words* out) {
  Lanes<L> in(key, 0);
  in.counter_lo.fill(0);
  in.counter_hi.fill(0);
  for (std::size_t l = 0; l < count; ++l) {
    for (std::size_t i = 0; i < 8; ++i) {
      in.m[i][l] = children[2 * l][i];
      in.m[8 + i][l] = children[2 * l + 1][i];
    }
  }
  Row<L> cv[8];
  compress_lanes(in, 64, flags | kParent, cv);
  for (std::size_t l = 0; l < count; ++l) {
    for (std::size_t i = 0; i < 8; ++i) out[l][i] = cv[i][l];
  }
}

template <std::size_t L>
BLAKE3_INLINE void root_blocks_in_lanes(const Words& cv, const Block& m, std::uint64_t counter,
                                        std::uint32_t block_len, std::uint32_t flags, std::size_t count,
                                        std::uint8_t* out) {
  Lanes<L> in(cv, counter);
  for (std::size_t i = 0; i < 16; ++i) in.m[i].fill(m[i]);
  Row<L> words[16];
  compress_lanes(in, block_len, flags | kRoot, words);
  for (std::size_t l = 0; l < count; ++l) {
    for (std::size_t i = 0; i < 16; ++i) store_le32(out + 64 * l + 4 * i, words[i][l]);
  }
}

}  // namespace

Block load_block(const std::uint8_t* bytes) {
  Block m;
  for (std::size_t i = 0; i < 16; ++i) m[i] = load_le32(bytes + 4 * i);
  return m;
}

Block compress(const Words& cv, const Block& m, std::uint64_t counter, std::uint32_t block_len,
               std::uint32_t flags) {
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
  const Block out = compress(key, m, 0, 64, flags | kParent);
  Words cv;
  for (std::size_t i = 0; i < 8; ++i) cv[i] = out[i];
  return cv;
}

// A batch runs in the narrowest lane width that holds it, so that short
// batches waste little work on empty lanes.

BLAKE3_WIDE_TARGETS
void hash_chunks(const std::uint8_t* const* chunks, std::size_t count, const Words& key,
                 std::uint64_t counter, std::uint32_t flags, Words* out) {
  if (count > kLanes / 2) return chunks_in_lanes<kLanes>(chunks, count, key, counter, flags, out);
  if (count > kLanes / 4) return chunks_in_lanes<kLanes / 2>(chunks, count, key, counter, flags, out);
  if (count > 1) return chunks_in_lanes<kLanes / 4>(chunks, count, key, counter, flags, out);
  chunks_in_lanes<1>(chunks, count, key, counter, flags, out);
}

BLAKE3_WIDE_TARGETS
void hash_parents(const Words* children, std::size_t count, const Words& key, std::uint32_t flags,
                  Words* out) {
  if (count > kLanes / 2) return parents_in_lanes<kLanes>(children, count, key, flags, out);
  if (count > kLanes / 4) return parents_in_lanes<kLanes / 2>(children, count, key, flags, out);
  if (count > 1) return parents_in_lanes<kLanes / 4>(children, count, key, flags, out);
  parents_in_lanes<1>(children, count, key, flags, out);
}

BLAKE3_WIDE_TARGETS
void root_blocks(const Words& cv, const Block& m, std::uint64_t counter, std::uint32_t block_len,
                 std::uint32_t flags, std::size_t count, std::uint8_t* out) {
  if (count > kLanes / 2) return root_blocks_in_lanes<kLanes>(cv, m, counter, block_len, flags, count, out);
  if (count > kLanes / 4)
    return root_blocks_in_lanes<kLanes / 2>(cv, m, counter, block_len, flags, count, out);
  if (count > 1) return root_blocks_in_lanes<kLanes / 4>(cv, m, counter, block_len, flags, count, out);
  root_blocks_in_lanes<1>(cv, m, counter, block_len, flags, count, out);
}

}  // namespace blake3::detail
