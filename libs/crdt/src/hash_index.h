// Change hash → log index, as an open-addressed array of 8-byte slots: the index and the
// low bits of its hash code. The hashes stay where the log keeps them (KeyOf gives the hash
// of an index), and growing moves 8 bytes per change and hashes nothing again. With one
// commit per keystroke, a table holding whole hashes, and its doublings, faulted in more
// fresh memory than the log itself. Hashing stays keyed (ChangeHashHash): peers choose
// the hashes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "big_alloc.h"
#include "keyed_hash.h"

namespace crdt::detail {

// KeyOf: `const ChangeHash& operator()(std::uint32_t value) const`, the hash a stored value
// stands for; it must answer for every value in the table.
template <class KeyOf>
class HashIndex {
 public:
  struct Slot {
    std::uint32_t second = 0;  // the value (named as a map's)
    std::uint32_t tag = 0;     // 0: free; otherwise the hash code's low bits, top bit set
  };

  explicit HashIndex(KeyOf key_of = KeyOf()) : key_of_(std::move(key_of)) {}
  // Where the hashes are now, after the store they live in moved.
  void rebind(KeyOf key_of) { key_of_ = std::move(key_of); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  const Slot* end() const { return nullptr; }

  const Slot* find(const ChangeHash& h) const {
    if (size_ == 0) return nullptr;
    const std::size_t i = slot_of(h, tag_of(h));
    return slots_[i].tag == 0 ? nullptr : &slots_[i];
  }
  std::size_t count(const ChangeHash& h) const { return find(h) != nullptr ? 1 : 0; }
  // Callers ask only for hashes they know are there.
  std::uint32_t at(const ChangeHash& h) const {
    const Slot* s = find(h);
    if (s == nullptr) std::abort();
    return s->second;
  }

  // Adds `value` for `h`, which key_of(value) must give once the caller has stored it;
  // false (and the value already there) when `h` is in.
  std::pair<const Slot*, bool> emplace(const ChangeHash& h, std::uint32_t value) {
    if ((size_ + 1) * 4 > capacity() * 3) grow(size_ + 1);
    const std::uint32_t tag = tag_of(h);
    const std::size_t i = slot_of(h, tag);
    if (slots_[i].tag != 0) return {&slots_[i], false};
    slots_[i] = Slot{value, tag};
    ++size_;
    return {&slots_[i], true};
  }

  void reserve(std::size_t n) {
    if (n * 4 > capacity() * 3) grow(n);
  }

  std::size_t erase(const ChangeHash& h) {
    if (size_ == 0) return 0;
    std::size_t hole = slot_of(h, tag_of(h));
    if (slots_[hole].tag == 0) return 0;
    // Backward shift: later slots of the probe run move up, so no tombstones pile up.
    for (std::size_t i = (hole + 1) & mask_; slots_[i].tag != 0; i = (i + 1) & mask_) {
      const std::size_t home = slots_[i].tag & mask_;
      // Moves when its home is not cyclically within (hole, i].
      if (((i - home) & mask_) >= ((i - hole) & mask_)) {
        slots_[hole] = slots_[i];
        hole = i;
      }
    }
    slots_[hole] = Slot{};
    --size_;
    return 1;
  }

  void clear() { *this = HashIndex(key_of_); }

  HashIndex(HashIndex&& o) noexcept
      : key_of_(o.key_of_),
        slots_(std::exchange(o.slots_, nullptr)),
        mask_(std::exchange(o.mask_, 0)),
        size_(std::exchange(o.size_, 0)) {}
  HashIndex& operator=(HashIndex&& o) noexcept {
    if (this != &o) {
      release();
      key_of_ = o.key_of_;
      slots_ = std::exchange(o.slots_, nullptr);
      mask_ = std::exchange(o.mask_, 0);
      size_ = std::exchange(o.size_, 0);
    }
    return *this;
  }
  HashIndex(const HashIndex&) = delete;
  HashIndex& operator=(const HashIndex&) = delete;
  ~HashIndex() { release(); }

 private:
  // The home slot is the tag's low bits, so growing needs no hash; the table stays below
  // 2^31 slots, under the top bit.
  static std::uint32_t tag_of(const ChangeHash& h) {
    return static_cast<std::uint32_t>(ChangeHashHash()(h)) | 0x80000000u;
  }
  // The slot that holds `h`, or the free slot where it would go.
  std::size_t slot_of(const ChangeHash& h, std::uint32_t tag) const {
    for (std::size_t i = tag & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.tag == 0 || (s.tag == tag && key_of_(s.second) == h)) return i;
    }
  }

  std::size_t capacity() const { return slots_ == nullptr ? 0 : mask_ + 1; }
  void release() {
    big_free(slots_, capacity() * sizeof(Slot));
    slots_ = nullptr;
    mask_ = 0;
    size_ = 0;
  }
  void grow(std::size_t n) {
    std::size_t cap = 16;
    while (n * 4 > cap * 3) cap *= 2;
    if (cap > (std::size_t{1} << 31)) std::abort();
    Slot* old = slots_;
    const std::size_t old_cap = capacity();
    slots_ = static_cast<Slot*>(big_allocate(cap * sizeof(Slot)));
    std::memset(static_cast<void*>(slots_), 0, cap * sizeof(Slot));
    mask_ = cap - 1;
    for (std::size_t i = 0; i < old_cap; ++i) {
      if (old[i].tag == 0) continue;
      std::size_t j = old[i].tag & mask_;
      while (slots_[j].tag != 0) j = (j + 1) & mask_;
      slots_[j] = old[i];
    }
    big_free(old, old_cap * sizeof(Slot));
  }

  KeyOf key_of_;
  Slot* slots_ = nullptr;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace crdt::detail
