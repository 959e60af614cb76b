// Change hash → log index, as one open-addressed array. A node-based map allocated a node
// per change and missed the cache twice per lookup: with one commit per keystroke that was a
// large share of a commit. Hashing stays keyed (ChangeHashHash): peers choose the hashes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include "big_alloc.h"

#include "keyed_hash.h"

namespace crdt::detail {

class HashIndex {
 public:
  struct Entry {
    ChangeHash first{};
    std::uint32_t second = 0;
    std::uint32_t tag = 0;  // 0: free; otherwise bits of the hash, never 0
  };

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  Entry* end() { return nullptr; }
  const Entry* end() const { return nullptr; }

  Entry* find(const ChangeHash& h) { return const_cast<Entry*>(std::as_const(*this).find(h)); }
  const Entry* find(const ChangeHash& h) const {
    if (size_ == 0) return nullptr;
    const std::size_t code = ChangeHashHash()(h);
    const std::uint32_t tag = tag_of(code);
    for (std::size_t i = code & mask_;; i = (i + 1) & mask_) {
      const Entry& e = slots_[i];
      if (e.tag == 0) return nullptr;
      if (e.tag == tag && e.first == h) return &e;
    }
  }
  std::size_t count(const ChangeHash& h) const { return find(h) != nullptr ? 1 : 0; }
  // Callers ask only for hashes they know are there.
  std::uint32_t at(const ChangeHash& h) const {
    const Entry* e = find(h);
    if (e == nullptr) std::abort();
    return e->second;
  }

  std::pair<Entry*, bool> emplace(const ChangeHash& h, std::uint32_t value) {
    if ((size_ + 1) * 4 > capacity() * 3) grow(size_ + 1);
    const std::size_t code = ChangeHashHash()(h);
    const std::uint32_t tag = tag_of(code);
    for (std::size_t i = code & mask_;; i = (i + 1) & mask_) {
      Entry& e = slots_[i];
      if (e.tag == 0) {
        e = Entry{h, value, tag};
        ++size_;
        return {&e, true};
      }
      if (e.tag == tag && e.first == h) return {&e, false};
    }
  }

  void reserve(std::size_t n) {
    if (n * 4 > capacity() * 3) grow(n);
  }

  std::size_t erase(const ChangeHash& h) {
    Entry* e = find(h);
    if (e == nullptr) return 0;
    // Backward shift: later entries of the probe run move up, so no tombstones pile up.
    std::size_t hole = static_cast<std::size_t>(e - slots_);
    for (std::size_t i = (hole + 1) & mask_; slots_[i].tag != 0; i = (i + 1) & mask_) {
      const std::size_t home = ChangeHashHash()(slots_[i].first) & mask_;
      // Moves when its home is not cyclically within (hole, i].
      if (((i - home) & mask_) >= ((i - hole) & mask_)) {
        slots_[hole] = slots_[i];
        hole = i;
      }
    }
    slots_[hole] = Entry{};
    --size_;
    return 1;
  }

  void clear() { *this = HashIndex(); }

  HashIndex() = default;
  HashIndex(HashIndex&& o) noexcept
      : slots_(std::exchange(o.slots_, nullptr)),
        mask_(std::exchange(o.mask_, 0)),
        size_(std::exchange(o.size_, 0)) {}
  HashIndex& operator=(HashIndex&& o) noexcept {
    if (this != &o) {
      release();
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
  static std::uint32_t tag_of(std::size_t code) { return static_cast<std::uint32_t>(code >> 32) | 1; }

  std::size_t capacity() const { return slots_ == nullptr ? 0 : mask_ + 1; }
  void release() {
    big_free(slots_, capacity() * sizeof(Entry));
    slots_ = nullptr;
  }
  void grow(std::size_t n) {
    std::size_t cap = 16;
    while (n * 4 > cap * 3) cap *= 2;
    Entry* old = slots_;
    const std::size_t old_cap = capacity();
    slots_ = static_cast<Entry*>(big_allocate(cap * sizeof(Entry)));
    std::uninitialized_fill_n(slots_, cap, Entry{});
    mask_ = cap - 1;
    size_ = 0;
    for (std::size_t i = 0; i < old_cap; ++i)
      if (old[i].tag != 0) place(old[i]);
    big_free(old, old_cap * sizeof(Entry));
  }
  void place(const Entry& in) {
    const std::size_t code = ChangeHashHash()(in.first);
    std::size_t i = code & mask_;
    while (slots_[i].tag != 0) i = (i + 1) & mask_;
    slots_[i] = in;
    ++size_;
  }

  Entry* slots_ = nullptr;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace crdt::detail
