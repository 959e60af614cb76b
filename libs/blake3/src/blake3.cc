#include "blake3/blake3.h"

#include <algorithm>
#include <cstring>

#include "compress.h"

namespace blake3 {
namespace {

using detail::Block;
using detail::Words;

// Clears memory in a way the compiler may not drop as a dead store.
void secure_zero(void* p, std::size_t n) {
#if defined(__GNUC__) || defined(__clang__)
  std::memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
#else
  auto* q = static_cast<volatile unsigned char*>(p);
  while (n--) *q++ = 0;
#endif
}

Words load_key(const std::uint8_t* bytes) {
  Words w;
  for (std::size_t i = 0; i < 8; ++i) w[i] = detail::load_le32(bytes + 4 * i);
  return w;
}

// Everything needed to run a node's last compression, kept so that the root can
// produce as many output blocks as asked for.
struct Output {
  Words cv;
  Block m;
  std::uint64_t counter;
  std::uint32_t block_len;
  std::uint32_t flags;

  Words chaining_value() const {
    const Block o = detail::compress(cv, m, counter, block_len, flags);
    Words w;
    std::copy_n(o.begin(), 8, w.begin());
    return w;
  }

  void root_bytes(std::span<std::uint8_t> out, std::uint64_t seek) const {
    std::uint64_t block_counter = seek / kBlockLen;
    std::size_t offset = static_cast<std::size_t>(seek % kBlockLen);
    std::array<std::uint8_t, kBlockLen> bytes;
    while (!out.empty()) {
      const Block o = detail::compress(cv, m, block_counter++, block_len, flags | detail::kRoot);
      for (std::size_t i = 0; i < 16; ++i) detail::store_le32(bytes.data() + 4 * i, o[i]);
      const std::size_t take = std::min(kBlockLen - offset, out.size());
      std::memcpy(out.data(), bytes.data() + offset, take);
      out = out.subspan(take);
      offset = 0;
    }
    secure_zero(bytes.data(), bytes.size());
  }
};

Output parent_output(const Words& left, const Words& right, const Words& key, std::uint32_t flags) {
  Output o{key, {}, 0, kBlockLen, flags | detail::kParent};
  std::copy(left.begin(), left.end(), o.m.begin());
  std::copy(right.begin(), right.end(), o.m.begin() + 8);
  return o;
}

}  // namespace

Hasher::Hasher() : Hasher(detail::kIv, 0) {}

Hasher::Hasher(const Words& key, std::uint32_t flags) : key_(key), flags_(flags), stack_{}, stack_len_(0) {
  start_chunk(0);
}

Hasher Hasher::keyed(const Key& key) {
  Words words = load_key(key.data());
  Hasher h(words, detail::kKeyedHash);
  secure_zero(words.data(), sizeof words);
  return h;
}

Hasher Hasher::derive_key(std::string_view context) {
  Hasher context_hasher(detail::kIv, detail::kDeriveKeyContext);
  context_hasher.update(context);
  const Hash context_key = context_hasher.finalize();
  return Hasher(load_key(context_key.data()), detail::kDeriveKeyMaterial);
}

Hasher::~Hasher() {
  secure_zero(&key_, sizeof key_);
  secure_zero(&chunk_, sizeof chunk_);
  secure_zero(&stack_, sizeof stack_);
}

void Hasher::reset() {
  secure_zero(&stack_, sizeof stack_);
  stack_len_ = 0;
  start_chunk(0);
}

void Hasher::start_chunk(std::uint64_t counter) {
  chunk_.cv = key_;
  chunk_.counter = counter;
  chunk_.block.fill(0);
  chunk_.block_len = 0;
  chunk_.blocks_compressed = 0;
}

std::size_t Hasher::chunk_len() const {
  return std::size_t{chunk_.blocks_compressed} * kBlockLen + chunk_.block_len;
}

void Hasher::fill_chunk(std::span<const std::uint8_t>& input) {
  while (!input.empty() && chunk_len() < kChunkLen) {
    // A full block is compressed only once more input shows it is not the chunk's last.
    if (chunk_.block_len == kBlockLen) {
      const std::uint32_t start = chunk_.blocks_compressed == 0 ? detail::kChunkStart : 0u;
      const Block o = detail::compress(chunk_.cv, detail::load_block(chunk_.block.data()), chunk_.counter,
                                       kBlockLen, flags_ | start);
      std::copy_n(o.begin(), 8, chunk_.cv.begin());
      ++chunk_.blocks_compressed;
      chunk_.block.fill(0);
      chunk_.block_len = 0;
    }
    const std::size_t take = std::min(kBlockLen - chunk_.block_len, input.size());
    std::memcpy(chunk_.block.data() + chunk_.block_len, input.data(), take);
    chunk_.block_len = static_cast<std::uint8_t>(chunk_.block_len + take);
    input = input.subspan(take);
  }
}

// Chunks are merged eagerly: after the n-th chunk, one parent per trailing zero
// bit of n completes a subtree. The newest chunk is never pushed here, since it
// could still turn out to be the root.
void Hasher::push_chunk_cv(Words cv, std::uint64_t total_chunks) {
  while ((total_chunks & 1) == 0) {
    cv = detail::parent_cv(stack_[--stack_len_], cv, key_, flags_);
    total_chunks >>= 1;
  }
  stack_[stack_len_++] = cv;
}

Hasher& Hasher::update(std::span<const std::uint8_t> input) {
  while (!input.empty()) {
    if (chunk_len() == kChunkLen) {
      const Output o{chunk_.cv, detail::load_block(chunk_.block.data()), chunk_.counter, kBlockLen,
                     flags_ | detail::kChunkEnd};
      push_chunk_cv(o.chaining_value(), chunk_.counter + 1);
      start_chunk(chunk_.counter + 1);
    }
    if (chunk_len() == 0 && input.size() > kChunkLen) {
      // Whole chunks straight from the input, several side by side; the last
      // byte always stays for the buffered chunk.
      const std::size_t count = std::min(detail::kLanes, (input.size() - 1) / kChunkLen);
      std::array<Words, detail::kLanes> cvs;
      detail::hash_chunks(input.data(), count, key_, chunk_.counter, flags_, cvs.data());
      for (std::size_t i = 0; i < count; ++i) push_chunk_cv(cvs[i], chunk_.counter + i + 1);
      start_chunk(chunk_.counter + count);
      input = input.subspan(count * kChunkLen);
      continue;
    }
    fill_chunk(input);
  }
  return *this;
}

Hasher& Hasher::update(std::string_view input) {
  return update(std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
}

Hash Hasher::finalize() const {
  Hash out;
  finalize_xof(out);
  return out;
}

void Hasher::finalize_xof(std::span<std::uint8_t> out, std::uint64_t seek) const {
  const std::uint32_t start = chunk_.blocks_compressed == 0 ? detail::kChunkStart : 0u;
  Output o{chunk_.cv, detail::load_block(chunk_.block.data()), chunk_.counter, chunk_.block_len,
           flags_ | start | detail::kChunkEnd};
  for (std::size_t i = stack_len_; i > 0; --i)
    o = parent_output(stack_[i - 1], o.chaining_value(), key_, flags_);
  o.root_bytes(out, seek);
  secure_zero(&o, sizeof o);
}

Hash hash(std::span<const std::uint8_t> input) { return Hasher().update(input).finalize(); }

Hash keyed_hash(const Key& key, std::span<const std::uint8_t> input) {
  return Hasher::keyed(key).update(input).finalize();
}

Key derive_key(std::string_view context, std::span<const std::uint8_t> key_material) {
  return Hasher::derive_key(context).update(key_material).finalize();
}

}  // namespace blake3
