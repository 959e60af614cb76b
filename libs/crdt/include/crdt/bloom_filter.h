// A Bloom filter over change hashes: a compact claim "I hold these changes" that a peer
// tests its own changes against. False positives are possible (about 1 %), false negatives not.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "crdt/types.h"
#include "record/reader.h"
#include "record/writer.h"

namespace crdt {

class BloomFilter {
 public:
  // About ten bits and seven probes per entry keep false positives near 1 %.
  static constexpr std::uint8_t kBitsPerEntry = 10;
  static constexpr std::uint8_t kProbes = 7;

  // The empty filter: contains nothing.
  BloomFilter() = default;
  explicit BloomFilter(std::span<const ChangeHash> hashes);

  bool contains(const ChangeHash& hash) const;
  std::size_t entries() const { return entries_; }
  bool empty() const { return entries_ == 0; }

  void encode(record::Writer& w) const;
  // Total: any input gives a filter or an error, and nothing is allocated beyond the input.
  static record::Decoded<BloomFilter> decode(record::Reader& r);

  bool operator==(const BloomFilter&) const = default;

 private:
  void positions(const ChangeHash& hash, std::span<std::uint32_t> out) const;

  std::uint64_t entries_ = 0;
  std::uint8_t bits_per_entry_ = kBitsPerEntry;
  std::uint8_t probes_ = kProbes;
  std::vector<std::uint8_t> bits_;
};

}  // namespace crdt
