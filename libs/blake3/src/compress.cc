#include "compress.h"

#include <utility>

namespace blake3::detail {
namespace {

constexpr int kRounds = 7;

// Message word order for each round: the permutation applied r times, so rounds
// index the block directly instead of shuffling it between rounds.
constexpr std::array<std::array<std::uint8_t, 16>, kRounds> make_schedule() {
  constexpr std::array<std::uint8_t, 16> kPermutation = {2, 6,  3,  10, 7, 0,  4,  13,
                                                         1, 11, 12, 5,  9, 14, 15, 8};
  std::array<std::array<std::uint8_t, 16>, kRounds> s{};
  for (std::uint8_t i = 0; i < 16; ++i) s[0][i] = i;
  for (int r = 1; r < kRounds; ++r) {
    for (int i = 0; i < 16; ++i) s[r][i] = s[r - 1][kPermutation[i]];
  }
  return s;
}
constexpr auto kSchedule = make_schedule();

constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline void g(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d, std::uint32_t mx,
              std::uint32_t my) {
  a += b + mx;
  d = rotr(d ^ a, 16);
  c += d;
  b = rotr(b ^ c, 12);
  a += b + my;
  d = rotr(d ^ a, 8);
  c += d;
  b = rotr(b ^ c, 7);
}

}  // namespace

Block load_block(const std::uint8_t* bytes) {
  Block m;
  for (std::size_t i = 0; i < 16; ++i) m[i] = load_le32(bytes + 4 * i);
  return m;
}

Block compress(const Words& cv, const Block& m, std::uint64_t counter, std::uint32_t block_len,
               std::uint32_t flags) {
  std::uint32_t v0 = cv[0], v1 = cv[1], v2 = cv[2], v3 = cv[3];
  std::uint32_t v4 = cv[4], v5 = cv[5], v6 = cv[6], v7 = cv[7];
  std::uint32_t v8 = kIv[0], v9 = kIv[1], v10 = kIv[2], v11 = kIv[3];
  std::uint32_t v12 = static_cast<std::uint32_t>(counter), v13 = static_cast<std::uint32_t>(counter >> 32);
  std::uint32_t v14 = block_len, v15 = flags;
  for (int r = 0; r < kRounds; ++r) {
    const auto& s = kSchedule[r];
    g(v0, v4, v8, v12, m[s[0]], m[s[1]]);
    g(v1, v5, v9, v13, m[s[2]], m[s[3]]);
    g(v2, v6, v10, v14, m[s[4]], m[s[5]]);
    g(v3, v7, v11, v15, m[s[6]], m[s[7]]);
    g(v0, v5, v10, v15, m[s[8]], m[s[9]]);
    g(v1, v6, v11, v12, m[s[10]], m[s[11]]);
    g(v2, v7, v8, v13, m[s[12]], m[s[13]]);
    g(v3, v4, v9, v14, m[s[14]], m[s[15]]);
  }
  return {v0 ^ v8,     v1 ^ v9,     v2 ^ v10,    v3 ^ v11,   v4 ^ v12,    v5 ^ v13,
          v6 ^ v14,    v7 ^ v15,    v8 ^ cv[0],  v9 ^ cv[1], v10 ^ cv[2], v11 ^ cv[3],
          v12 ^ cv[4], v13 ^ cv[5], v14 ^ cv[6], v15 ^ cv[7]};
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

void hash_chunks(const std::uint8_t* input, std::size_t count, const Words& key, std::uint64_t counter,
                 std::uint32_t flags, Words* out) {
  for (std::size_t c = 0; c < count; ++c) {
    Words cv = key;
    for (std::size_t b = 0; b < 16; ++b) {
      std::uint32_t f = flags;
      if (b == 0) f |= kChunkStart;
      if (b == 15) f |= kChunkEnd;
      const Block o = compress(cv, load_block(input + c * 1024 + b * 64), counter + c, 64, f);
      for (std::size_t i = 0; i < 8; ++i) cv[i] = o[i];
    }
    out[c] = cv;
  }
}

}  // namespace blake3::detail
