// BLAKE3: plain hash, keyed hash, key derivation and extendable output, for
// content addressing and key derivation across the application.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace blake3 {

inline constexpr std::size_t kOutLen = 32;
inline constexpr std::size_t kKeyLen = 32;
inline constexpr std::size_t kBlockLen = 64;
inline constexpr std::size_t kChunkLen = 1024;

using Hash = std::array<std::uint8_t, kOutLen>;
using Key = std::array<std::uint8_t, kKeyLen>;

// Incremental hasher. Copies are independent; the state, which may hold key
// material, is wiped on destruction.
class Hasher {
 public:
  Hasher();  // plain hash mode
  static Hasher keyed(const Key& key);
  // Key derivation: the context should be a hard-coded, globally unique,
  // application-specific string; the key material is then fed with update().
  static Hasher derive_key(std::string_view context);

  Hasher(const Hasher&) = default;
  Hasher& operator=(const Hasher&) = default;
  ~Hasher();

  Hasher& update(std::span<const std::uint8_t> input);
  Hasher& update(std::string_view input);

  Hash finalize() const;
  // Writes out.size() bytes of the output stream starting at byte `seek`.
  void finalize_xof(std::span<std::uint8_t> out, std::uint64_t seek = 0) const;

  // Forgets all input, keeping the mode and key.
  void reset();

 private:
  using Words = std::array<std::uint32_t, 8>;
  // Enough for 2^64 bytes of input: one entry per level of the chunk tree.
  static constexpr std::size_t kMaxDepth = 54;

  Hasher(const Words& key, std::uint32_t flags);

  void hash_batch(const std::uint8_t* const* chunks, std::size_t count);
  void push_subtree(const Words& cv, std::uint64_t first_chunk, std::uint64_t chunks);

  Words key_;
  std::uint32_t flags_;
  // The newest chunk stays as bytes until more input shows it is not the last
  // one; it is then hashed alongside whole chunks that follow it.
  std::uint64_t chunk_counter_;
  std::array<std::uint8_t, kChunkLen> chunk_;
  std::size_t chunk_len_;
  // Chaining values of the completed subtrees left of the newest chunk, largest first.
  std::array<Words, kMaxDepth> stack_;
  std::size_t stack_len_;
};

Hash hash(std::span<const std::uint8_t> input);
Hash keyed_hash(const Key& key, std::span<const std::uint8_t> input);
Key derive_key(std::string_view context, std::span<const std::uint8_t> key_material);

}  // namespace blake3
