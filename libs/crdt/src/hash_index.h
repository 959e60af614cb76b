// Change hash → log index. The entries sit in blocks that never move; the table over them
// is an open-addressed array of 8-byte slots (an entry's place and the low bits of its
// hash code), so growing it moves 8 bytes per change and hashes nothing again. With one
// commit per keystroke, a table of whole entries and its doublings faulted in more fresh
// memory than the log itself. Hashing stays keyed (ChangeHashHash): peers choose the hashes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "big_alloc.h"
#include "block_vector.h"
#include "keyed_hash.h"

namespace crdt::detail {

class HashIndex {
 public:
  struct Entry {
    ChangeHash first{};
    std::uint32_t second = 0;
  };

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  Entry* end() { return nullptr; }
  const Entry* end() const { return nullptr; }

  Entry* find(const ChangeHash& h) { return const_cast<Entry*>(std::as_const(*this).find(h)); }
  const Entry* find(const ChangeHash& h) const {
    if (entries_.empty()) return nullptr;
    const std::size_t i = slot_of(h, tag_of(h));
    return slots_[i].tag == 0 ? nullptr : &entries_[slots_[i].pos];
  }
  std::size_t count(const ChangeHash& h) const { return find(h) != nullptr ? 1 : 0; }
  // Callers ask only for hashes they know are there.
  std::uint32_t at(const ChangeHash& h) const {
    const Entry* e = find(h);
    if (e == nullptr) std::abort();
    return e->second;
  }

  std::pair<Entry*, bool> emplace(const ChangeHash& h, std::uint32_t value) {
    if ((size() + 1) * 4 > capacity() * 3) grow(size() + 1);
    const std::uint32_t tag = tag_of(h);
    const std::size_t i = slot_of(h, tag);
    if (slots_[i].tag != 0) return {&entries_[slots_[i].pos], false};
    slots_[i] = Slot{static_cast<std::uint32_t>(entries_.size()), tag};
    entries_.push_back(Entry{h, value});
    return {&entries_.back(), true};
  }

  void reserve(std::size_t n) {
    if (n * 4 > capacity() * 3) grow(n);
  }

  std::size_t erase(const ChangeHash& h) {
    if (entries_.empty()) return 0;
    std::size_t hole = slot_of(h, tag_of(h));
    if (slots_[hole].tag == 0) return 0;
    const std::uint32_t pos = slots_[hole].pos;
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
    // The last entry fills the erased one's place.
    const std::size_t last = entries_.size() - 1;
    if (pos != last) {
      Entry moved = entries_[last];
      slots_[slot_of(moved.first, tag_of(moved.first))].pos = pos;
      entries_[pos] = moved;
    }
    entries_.truncate(last);
    return 1;
  }

  void clear() { *this = HashIndex(); }

  HashIndex() = default;
  HashIndex(HashIndex&& o) noexcept
      : entries_(std::move(o.entries_)),
        slots_(std::exchange(o.slots_, nullptr)),
        mask_(std::exchange(o.mask_, 0)) {}
  HashIndex& operator=(HashIndex&& o) noexcept {
    if (this != &o) {
      release();
      entries_ = std::move(o.entries_);
      slots_ = std::exchange(o.slots_, nullptr);
      mask_ = std::exchange(o.mask_, 0);
    }
    return *this;
  }
  HashIndex(const HashIndex&) = delete;
  HashIndex& operator=(const HashIndex&) = delete;
  ~HashIndex() { release(); }

 private:
  struct Slot {
    std::uint32_t pos = 0;
    std::uint32_t tag = 0;  // 0: free; otherwise the hash code's low bits, top bit set
  };
  // The home slot is the tag's low bits, so growing needs no hash; the table stays below
  // 2^31 slots, under the top bit.
  static std::uint32_t tag_of(const ChangeHash& h) {
    return static_cast<std::uint32_t>(ChangeHashHash()(h)) | 0x80000000u;
  }
  // The slot that holds `h`, or the free slot where it would go.
  std::size_t slot_of(const ChangeHash& h, std::uint32_t tag) const {
    for (std::size_t i = tag & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.tag == 0 || (s.tag == tag && entries_[s.pos].first == h)) return i;
    }
  }

  std::size_t capacity() const { return slots_ == nullptr ? 0 : mask_ + 1; }
  void release() {
    big_free(slots_, capacity() * sizeof(Slot));
    slots_ = nullptr;
    mask_ = 0;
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

  BlockVector<Entry> entries_;
  Slot* slots_ = nullptr;
  std::size_t mask_ = 0;
};

}  // namespace crdt::detail
