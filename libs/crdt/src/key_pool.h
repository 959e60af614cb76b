// The document's map keys, each held once: key tables and the undo log keep views of them.
// Thousands of entries repeat the same keys, and a register's root holds thousands of its
// own; so the bytes live in blocks (one allocation per block, not per key) and the set is
// one flat open-addressing table of views, each kept with its hash so that a probe past
// another key compares no bytes and growth hashes nothing again. A view stays valid for
// the pool's life. While a load fills the pool its table and blocks come from the
// document's load arena: pages a session start before already faulted in, rather than a
// fresh table cleared at each doubling.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "load_arena.h"

namespace crdt::detail {

class KeyPool {
 public:
  explicit KeyPool(LoadArena* arena = nullptr) : arena_(arena), slots_(ArenaAllocator<Slot>(arena)) {
    slots_.resize(kMinCapacity);
  }
  KeyPool(const KeyPool&) = delete;
  KeyPool& operator=(const KeyPool&) = delete;

  static std::size_t hash(std::string_view key) { return std::hash<std::string_view>()(key); }

  // Fetches the table line where a key of hash `h` starts probing, a few keys ahead of its
  // intern: keys land at random in a table larger than the cache.
  void prefetch(std::size_t h) const { __builtin_prefetch(&slots_[h & mask()]); }

  // The pooled view equal to `key`, added when absent.
  std::string_view intern(std::string_view key) { return intern(key, hash(key)); }
  std::string_view intern(std::string_view key, std::size_t h) {
    if ((size_ + 1) * 2 > slots_.size()) grow(slots_.size() * 2);
    std::size_t i = h & mask();
    for (; slots_[i].data != nullptr; i = (i + 1) & mask()) {
      const Slot& s = slots_[i];
      if (s.hash == h && s.size == key.size() && std::memcmp(s.data, key.data(), key.size()) == 0)
        return s.view();
    }
    const std::string_view kept = store(key);
    slots_[i] = Slot{kept.data(), kept.size(), h};
    ++size_;
    return kept;
  }

  // Room for a key table of `n` keys without growing: the keys already held are counted
  // once only, as the tables of a state's segments repeat most of each other's keys (an
  // entry's field names); a table of new keys grows as it is interned.
  void reserve(std::size_t n) {
    std::size_t cap = slots_.size();
    while (cap < std::max(size_, n) * 2) cap *= 2;
    if (cap != slots_.size()) grow(cap);
  }

 private:
  static constexpr std::size_t kMinCapacity = 64;
  static constexpr std::size_t kBlock = 16 * 1024;
  static constexpr char kEmptyKey[1] = {0};

  struct Slot {
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t hash = 0;
    std::string_view view() const { return std::string_view(data, size); }
  };

  std::size_t mask() const { return slots_.size() - 1; }

  std::string_view store(std::string_view key) {
    if (key.empty()) return std::string_view(kEmptyKey, 0);
    if (key.size() > kBlock / 4) {
      // A long key gets a block of its own, so that the current block's room is not lost.
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(key.size()));
      std::memcpy(blocks_.back().get(), key.data(), key.size());
      return std::string_view(blocks_.back().get(), key.size());
    }
    if (left_ < key.size()) {
      next_ = arena_ != nullptr && arena_->open ? static_cast<char*>(arena_->take(kBlock)) : nullptr;
      if (next_ == nullptr) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
        next_ = blocks_.back().get();
      }
      left_ = kBlock;
    }
    char* at = next_;
    std::memcpy(at, key.data(), key.size());
    next_ += key.size();
    left_ -= key.size();
    return std::string_view(at, key.size());
  }

  using Slots = std::vector<Slot, ArenaAllocator<Slot>>;

  void grow(std::size_t capacity) {
    Slots old(capacity, ArenaAllocator<Slot>(arena_));
    old.swap(slots_);
    for (const Slot& k : old) {
      if (k.data == nullptr) continue;
      std::size_t i = k.hash & mask();
      while (slots_[i].data != nullptr) i = (i + 1) & mask();
      slots_[i] = k;
    }
  }

  LoadArena* arena_;
  Slots slots_;
  std::size_t size_ = 0;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace crdt::detail
