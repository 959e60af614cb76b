// The batch compressions, built once per instruction-set level, and the choice of the
// level the processor runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace blake3::detail {

// Levels of the x86-64 instruction set the batch functions are built for; other
// processors have the baseline only.
enum class Level { baseline, avx2, avx512 };

// One level's batch functions. Words travel as plain arrays of 8 (chaining values, the
// key) or 16 (a message block) 32-bit words, so that each level's file calls nothing a
// file built for another level also defines. Each takes at most kLanes items:
struct BatchFunctions {
  // Chaining values of `count` whole chunks, numbered from `counter`, 8 words each into `out`.
  void (*hash_chunks)(const std::uint8_t* const* chunks, std::size_t count, const std::uint32_t* key,
                      std::uint64_t counter, std::uint32_t flags, std::uint32_t* out);
  // Chaining values of `count` parents whose children are the pairs of chaining values
  // 2i, 2i + 1 of `children`. `out` may alias `children`.
  void (*hash_parents)(const std::uint32_t* children, std::size_t count, const std::uint32_t* key,
                       std::uint32_t flags, std::uint32_t* out);
  // `count` consecutive 64-byte blocks of a root node's output, numbered from `counter`.
  void (*root_blocks)(const std::uint32_t* cv, const std::uint32_t* block, std::uint64_t counter,
                      std::uint32_t block_len, std::uint32_t flags, std::size_t count, std::uint8_t* out);
};

// The functions of a level, or null where this build has none for it.
const BatchFunctions* batch_functions(Level level);

// Whether this processor and its operating system run the level's instructions.
bool runs_here(Level level);

// The widest level built here that runs here, chosen once at first use.
Level chosen_level();

}  // namespace blake3::detail
