#include "crdt/bloom_filter.h"

#include <algorithm>

namespace crdt {

namespace {

// Probes above this many cost more than they save; a hostile filter may not ask for more.
constexpr std::uint8_t kMaxProbes = 32;
constexpr std::uint8_t kMaxBitsPerEntry = 32;

std::uint32_t le32(const ChangeHash& h, std::size_t at) {
  return static_cast<std::uint32_t>(h[at]) | static_cast<std::uint32_t>(h[at + 1]) << 8 |
         static_cast<std::uint32_t>(h[at + 2]) << 16 | static_cast<std::uint32_t>(h[at + 3]) << 24;
}

}  // namespace

BloomFilter::BloomFilter(std::span<const ChangeHash> hashes) : entries_(hashes.size()) {
  if (hashes.empty()) return;
  bits_.assign((entries_ * bits_per_entry_ + 7) / 8, 0);
  std::array<std::uint32_t, kProbes> at{};
  for (const ChangeHash& h : hashes) {
    positions(h, at);
    for (std::uint32_t bit : at) bits_[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
  }
}

// Change hashes are already uniform, so three words of the hash seed the probe sequence
// (triple hashing: each step adds a stride that itself moves on).
void BloomFilter::positions(const ChangeHash& hash, std::span<std::uint32_t> out) const {
  const std::uint64_t m = entries_ * bits_per_entry_;
  std::uint64_t x = le32(hash, 0) % m;
  std::uint64_t y = le32(hash, 4) % m;
  const std::uint64_t z = le32(hash, 8) % m;
  for (std::uint32_t& p : out) {
    p = static_cast<std::uint32_t>(x);
    x = (x + y) % m;
    y = (y + z) % m;
  }
}

bool BloomFilter::contains(const ChangeHash& hash) const {
  if (entries_ == 0) return false;
  std::array<std::uint32_t, kMaxProbes> at{};
  const std::span<std::uint32_t> probes(at.data(), probes_);
  positions(hash, probes);
  return std::all_of(probes.begin(), probes.end(),
                     [&](std::uint32_t bit) { return (bits_[bit / 8] >> (bit % 8) & 1u) != 0; });
}

void BloomFilter::encode(record::Writer& w) const {
  w.u64(entries_);
  if (entries_ == 0) return;
  w.u8(bits_per_entry_);
  w.u8(probes_);
  w.raw(bits_);
}

record::Decoded<BloomFilter> BloomFilter::decode(record::Reader& r) {
  BloomFilter f;
  const std::size_t at = r.offset();
  RESULT_TRY(f.entries_, r.u64());
  if (f.entries_ == 0) return f;
  RESULT_TRY(f.bits_per_entry_, r.u8());
  RESULT_TRY(f.probes_, r.u8());
  if (f.bits_per_entry_ == 0 || f.bits_per_entry_ > kMaxBitsPerEntry || f.probes_ == 0 ||
      f.probes_ > kMaxProbes)
    return r.fail(record::DecodeErrorKind::invalid_value, at);
  // Every entry costs at least one bit, so the count is bounded by the bytes left; the bit
  // count must also fit the 32-bit probe positions.
  if (f.entries_ > r.remaining() * 8) return r.fail(record::DecodeErrorKind::count_too_large, at);
  const std::uint64_t bit_count = f.entries_ * f.bits_per_entry_;
  if (bit_count > UINT32_MAX) return r.fail(record::DecodeErrorKind::count_too_large, at);
  RESULT_TRY(auto bits, r.raw(static_cast<std::size_t>((bit_count + 7) / 8)));
  f.bits_.assign(bits.begin(), bits.end());
  return f;
}

}  // namespace crdt
