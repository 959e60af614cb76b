// Hash-table hashing of change hashes. Peers choose change hashes (a change names any
// dependency it likes, a message asks for any hash), so tables keyed by them hash all 32
// bytes under a key drawn once per process: nobody outside can aim many hashes at one
// bucket. The mix is SipHash-1-3 over the four 64-bit words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>

#include "crdt/types.h"

namespace crdt::detail {

inline const std::array<std::uint64_t, 2>& hash_table_key() {
  static const std::array<std::uint64_t, 2> key = [] {
    std::random_device rd;
    std::array<std::uint64_t, 2> k{};
    for (std::uint64_t& w : k) w = (std::uint64_t{rd()} << 32) ^ rd();
    return k;
  }();
  return key;
}

struct ChangeHashHash {
  std::size_t operator()(const ChangeHash& h) const {
    const auto& key = hash_table_key();
    std::uint64_t v0 = key[0] ^ 0x736f6d6570736575ULL;
    std::uint64_t v1 = key[1] ^ 0x646f72616e646f6dULL;
    std::uint64_t v2 = key[0] ^ 0x6c7967656e657261ULL;
    std::uint64_t v3 = key[1] ^ 0x7465646279746573ULL;
    auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    auto round = [&] {
      v0 += v1;
      v1 = rotl(v1, 13);
      v1 ^= v0;
      v0 = rotl(v0, 32);
      v2 += v3;
      v3 = rotl(v3, 16);
      v3 ^= v2;
      v0 += v3;
      v3 = rotl(v3, 21);
      v3 ^= v0;
      v2 += v1;
      v1 = rotl(v1, 17);
      v1 ^= v2;
      v2 = rotl(v2, 32);
    };
    for (std::size_t i = 0; i < h.size(); i += 8) {
      std::uint64_t m;
      std::memcpy(&m, h.data() + i, 8);
      v3 ^= m;
      round();
      v0 ^= m;
    }
    const std::uint64_t last = std::uint64_t{32} << 56;
    v3 ^= last;
    round();
    v0 ^= last;
    v2 ^= 0xff;
    round();
    round();
    round();
    return static_cast<std::size_t>(v0 ^ v1 ^ v2 ^ v3);
  }
};

}  // namespace crdt::detail
