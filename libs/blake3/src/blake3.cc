#include "blake3/blake3.h"

#include <algorithm>
#include <bit>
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

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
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
      if (offset == 0 && out.size() >= 2 * kBlockLen) {
        const std::size_t count = std::min(detail::kLanes, out.size() / kBlockLen);
        detail::root_blocks(cv, m, block_counter, block_len, flags, count, out.data());
        block_counter += count;
        out = out.subspan(count * kBlockLen);
        continue;
      }
      Block o = detail::compress(cv, m, block_counter++, block_len, flags | detail::kRoot);
      for (std::size_t i = 0; i < 16; ++i) detail::store_le32(bytes.data() + 4 * i, o[i]);
      secure_zero(o.data(), sizeof o);
      const std::size_t take = std::min(kBlockLen - offset, out.size());
      std::memcpy(out.data(), bytes.data() + offset, take);
      out = out.subspan(take);
      offset = 0;
    }
    secure_zero(bytes.data(), bytes.size());
  }

  Hash root_hash() const {
    Hash h;
    root_bytes(h, 0);
    return h;
  }
};

Output parent_output(const Words& left, const Words& right, const Words& key, std::uint32_t flags) {
  Output o{key, {}, 0, kBlockLen, flags | detail::kParent};
  std::copy(left.begin(), left.end(), o.m.begin());
  std::copy(right.begin(), right.end(), o.m.begin() + 8);
  return o;
}

// The node of a chunk of at most kChunkLen bytes: every block but the last is
// compressed here, the last one is left to the caller.
Output chunk_output(std::span<const std::uint8_t> bytes, std::uint64_t counter, const Words& key,
                    std::uint32_t flags) {
  Words cv = key;
  std::uint32_t start = detail::kChunkStart;
  for (; bytes.size() > kBlockLen; bytes = bytes.subspan(kBlockLen)) {
    Block o = detail::compress(cv, detail::load_block(bytes.data()), counter, kBlockLen, flags | start);
    std::copy_n(o.begin(), 8, cv.begin());
    secure_zero(o.data(), sizeof o);
    start = 0;
  }
  std::array<std::uint8_t, kBlockLen> last{};
  if (!bytes.empty()) std::memcpy(last.data(), bytes.data(), bytes.size());
  Output o{cv, detail::load_block(last.data()), counter, static_cast<std::uint32_t>(bytes.size()),
           flags | start | detail::kChunkEnd};
  secure_zero(last.data(), last.size());
  secure_zero(cv.data(), sizeof cv);
  return o;
}

// Subtrees up to this many chunks go through the batch functions level by level;
// larger ones are split in halves first.
constexpr std::size_t kBatchTreeChunks = 32;

// Chaining value of a complete subtree of `chunks` (a power of two) whole
// chunks laid end to end in `input`.
Words subtree_cv(const std::uint8_t* input, std::uint64_t chunks, std::uint64_t counter, const Words& key,
                 std::uint32_t flags) {
  if (chunks > kBatchTreeChunks) {
    const std::uint64_t half = chunks / 2;
    const Words left = subtree_cv(input, half, counter, key, flags);
    const Words right = subtree_cv(input + half * kChunkLen, half, counter + half, key, flags);
    return detail::parent_cv(left, right, key, flags);
  }
  const auto n = static_cast<std::size_t>(chunks);
  std::array<Words, kBatchTreeChunks> cvs;
  std::array<const std::uint8_t*, detail::kLanes> starts;
  for (std::size_t i = 0; i < n; i += detail::kLanes) {
    const std::size_t count = std::min(detail::kLanes, n - i);
    for (std::size_t l = 0; l < count; ++l) starts[l] = input + (i + l) * kChunkLen;
    detail::hash_chunks(starts.data(), count, key, counter + i, flags, cvs.data() + i);
  }
  for (std::size_t level = n / 2; level > 0; level /= 2) {
    for (std::size_t i = 0; i < level; i += detail::kLanes) {
      detail::hash_parents(cvs.data() + 2 * i, std::min(detail::kLanes, level - i), key, flags,
                           cvs.data() + i);
    }
  }
  return cvs[0];
}

// The root node of a whole input held in memory: the left subtree is the largest
// power of two of chunks that leaves at least one byte to its right.
Output tree_output(std::span<const std::uint8_t> input, std::uint64_t counter, const Words& key,
                   std::uint32_t flags) {
  if (input.size() <= kChunkLen) return chunk_output(input, counter, key, flags);
  const std::uint64_t left_chunks = std::bit_floor((input.size() - 1) / kChunkLen);
  const Words left = subtree_cv(input.data(), left_chunks, counter, key, flags);
  const Output right = tree_output(input.subspan(left_chunks * kChunkLen), counter + left_chunks, key, flags);
  return parent_output(left, right.chaining_value(), key, flags);
}

// The whole computation of a one-shot hash; its caller clears the stack it used.
[[gnu::noinline]] void one_shot_into(std::span<const std::uint8_t> input, const Words& key,
                                     std::uint32_t flags, Hash& out) {
  Output o = tree_output(input, 0, key, flags);
  o.root_bytes(out, 0);
  secure_zero(&o, sizeof o);
}

// More stack than a one-shot hash uses below its caller's frame (the compression states,
// and past one chunk the tree's chaining values and the batch lanes, growing with the
// logarithm of the input): measured about 1 KiB for one chunk and 9 KiB for 1 MiB when
// optimised, several times more in unoptimised or instrumented builds.
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kChunkScratch = 2048;
constexpr std::size_t kTreeScratch = 16384;
#else
constexpr std::size_t kChunkScratch = 8192;
constexpr std::size_t kTreeScratch = 65536;
#endif

// Zeroes the stack just below the caller's frame, where a finished computation left its
// scratch: compression states and message blocks hold key material in keyed and
// derivation modes.
template <std::size_t N>
[[gnu::noinline]] void clear_scratch() {
  std::array<unsigned char, N> area;
  secure_zero(area.data(), area.size());
}

Hash one_shot(std::span<const std::uint8_t> input, const Words& key, std::uint32_t flags) {
  Hash h;
  one_shot_into(input, key, flags, h);
  // Plain hashing, of change bodies among others, is hot and holds no key: only the
  // keyed modes pay for the clearing.
  if ((flags & (detail::kKeyedHash | detail::kDeriveKeyMaterial)) != 0) {
    if (input.size() <= kChunkLen) {
      clear_scratch<kChunkScratch>();
    } else {
      clear_scratch<kTreeScratch>();
    }
  }
  return h;
}

Words context_key(std::string_view context) {
  const Hash h = one_shot(as_bytes(context), detail::kIv, detail::kDeriveKeyContext);
  return load_key(h.data());
}

}  // namespace

Hasher::Hasher() : Hasher(detail::kIv, 0) {}

Hasher::Hasher(const Words& key, std::uint32_t flags)
    : key_(key), flags_(flags), chunk_counter_(0), chunk_{}, chunk_len_(0), stack_{}, stack_len_(0) {}

Hasher Hasher::keyed(const Key& key) {
  Words words = load_key(key.data());
  Hasher h(words, detail::kKeyedHash);
  secure_zero(words.data(), sizeof words);
  return h;
}

Hasher Hasher::derive_key(std::string_view context) {
  return Hasher(context_key(context), detail::kDeriveKeyMaterial);
}

Hasher::~Hasher() {
  secure_zero(key_.data(), sizeof key_);
  secure_zero(chunk_.data(), sizeof chunk_);
  secure_zero(stack_.data(), sizeof stack_);
}

void Hasher::reset() {
  secure_zero(chunk_.data(), sizeof chunk_);
  secure_zero(stack_.data(), sizeof stack_);
  chunk_counter_ = 0;
  chunk_len_ = 0;
  stack_len_ = 0;
}

// Subtrees are merged eagerly: a complete subtree of 2^k chunks ending at chunk
// n joins one parent per further trailing zero bit of n. Only subtrees with
// input after them get here, since the last chunk could still be the root.
void Hasher::push_subtree(const Words& cv, std::uint64_t first_chunk, std::uint64_t chunks) {
  Words merged = cv;
  std::uint64_t total = (first_chunk + chunks) / chunks;
  while ((total & 1) == 0) {
    merged = detail::parent_cv(stack_[--stack_len_], merged, key_, flags_);
    total >>= 1;
  }
  stack_[stack_len_++] = merged;
}

// Hashes whole chunks numbered from chunk_counter_ and pushes each one.
void Hasher::hash_batch(const std::uint8_t* const* chunks, std::size_t count) {
  std::array<Words, detail::kLanes> cvs;
  detail::hash_chunks(chunks, count, key_, chunk_counter_, flags_, cvs.data());
  for (std::size_t i = 0; i < count; ++i) push_subtree(cvs[i], chunk_counter_ + i, 1);
  chunk_counter_ += count;
}

Hasher& Hasher::update(std::span<const std::uint8_t> input) {
  std::array<const std::uint8_t*, detail::kLanes> starts;
  while (!input.empty()) {
    // Whole chunks of the input that can be hashed now: the last byte is always
    // kept back, since the chunk holding it could be the root.
    const std::size_t whole = (input.size() - 1) / kChunkLen;
    if (chunk_len_ == kChunkLen) {
      starts[0] = chunk_.data();
      const std::size_t taken = std::min(detail::kLanes - 1, whole);
      for (std::size_t i = 0; i < taken; ++i) starts[1 + i] = input.data() + i * kChunkLen;
      hash_batch(starts.data(), 1 + taken);
      chunk_len_ = 0;
      input = input.subspan(taken * kChunkLen);
      continue;
    }
    if (chunk_len_ == 0 && whole > 0) {
      // Enough for a full batch: the largest aligned subtree that fits, straight from the input.
      std::uint64_t chunks = std::bit_floor(std::uint64_t{whole});
      while (chunk_counter_ % chunks != 0) chunks /= 2;
      if (chunks >= detail::kLanes) {
        push_subtree(subtree_cv(input.data(), chunks, chunk_counter_, key_, flags_), chunk_counter_, chunks);
        chunk_counter_ += chunks;
        input = input.subspan(static_cast<std::size_t>(chunks) * kChunkLen);
        continue;
      }
      const std::size_t taken = std::min(detail::kLanes, whole);
      for (std::size_t i = 0; i < taken; ++i) starts[i] = input.data() + i * kChunkLen;
      hash_batch(starts.data(), taken);
      input = input.subspan(taken * kChunkLen);
      continue;
    }
    const std::size_t take = std::min(kChunkLen - chunk_len_, input.size());
    std::memcpy(chunk_.data() + chunk_len_, input.data(), take);
    chunk_len_ += take;
    input = input.subspan(take);
  }
  return *this;
}

Hasher& Hasher::update(std::string_view input) { return update(as_bytes(input)); }

Hash Hasher::finalize() const {
  Hash out;
  finalize_xof(out);
  return out;
}

void Hasher::finalize_xof(std::span<std::uint8_t> out, std::uint64_t seek) const {
  Output o = chunk_output(std::span(chunk_).first(chunk_len_), chunk_counter_, key_, flags_);
  for (std::size_t i = stack_len_; i > 0; --i)
    o = parent_output(stack_[i - 1], o.chaining_value(), key_, flags_);
  o.root_bytes(out, seek);
  secure_zero(&o, sizeof o);
}

Hash hash(std::span<const std::uint8_t> input) { return one_shot(input, detail::kIv, 0); }

Hash keyed_hash(const Key& key, std::span<const std::uint8_t> input) {
  Words words = load_key(key.data());
  const Hash h = one_shot(input, words, detail::kKeyedHash);
  secure_zero(words.data(), sizeof words);
  return h;
}

Key derive_key(std::string_view context, std::span<const std::uint8_t> key_material) {
  return one_shot(key_material, context_key(context), detail::kDeriveKeyMaterial);
}

}  // namespace blake3
