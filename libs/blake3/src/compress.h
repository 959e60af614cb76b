// The compression function and the batch helpers the hasher builds its tree with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace blake3::detail {

using Words = std::array<std::uint32_t, 8>;
using Block = std::array<std::uint32_t, 16>;

// Domain flags of the compression function.
inline constexpr std::uint32_t kChunkStart = 1u << 0;
inline constexpr std::uint32_t kChunkEnd = 1u << 1;
inline constexpr std::uint32_t kParent = 1u << 2;
inline constexpr std::uint32_t kRoot = 1u << 3;
inline constexpr std::uint32_t kKeyedHash = 1u << 4;
inline constexpr std::uint32_t kDeriveKeyContext = 1u << 5;
inline constexpr std::uint32_t kDeriveKeyMaterial = 1u << 6;

inline constexpr Words kIv = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
                              0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u};

inline std::uint32_t load_le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

inline void store_le32(std::uint8_t* p, std::uint32_t w) {
  p[0] = static_cast<std::uint8_t>(w);
  p[1] = static_cast<std::uint8_t>(w >> 8);
  p[2] = static_cast<std::uint8_t>(w >> 16);
  p[3] = static_cast<std::uint8_t>(w >> 24);
}

// Reads a 64-byte block as 16 little-endian words.
Block load_block(const std::uint8_t* bytes);

// The whole 16-word output: the chaining value is its first half, and the
// extended output of a root node is all of it.
Block compress(const Words& cv, const Block& m, std::uint64_t counter, std::uint32_t block_len,
               std::uint32_t flags);

// Chaining value of a parent node over two child chaining values.
Words parent_cv(const Words& left, const Words& right, const Words& key, std::uint32_t flags);

// How many compressions the batch functions run side by side.
inline constexpr std::size_t kLanes = 16;

// Chaining values of `count` (at most kLanes) whole chunks, numbered from `counter`.
void hash_chunks(const std::uint8_t* const* chunks, std::size_t count, const Words& key,
                 std::uint64_t counter, std::uint32_t flags, Words* out);

// Chaining values of `count` (at most kLanes) parents whose children are the
// pairs children[2i], children[2i + 1]. `out` may alias `children`.
void hash_parents(const Words* children, std::size_t count, const Words& key, std::uint32_t flags,
                  Words* out);

// `count` (at most kLanes) consecutive 64-byte blocks of a root node's output,
// numbered from `counter`.
void root_blocks(const Words& cv, const Block& m, std::uint64_t counter, std::uint32_t block_len,
                 std::uint32_t flags, std::size_t count, std::uint8_t* out);

}  // namespace blake3::detail
