// From object ids to their place in the document's object table: one flat open-addressing
// table (linear probing, backward-shift erase) rather than a node per object, so that a load
// of tens of thousands of objects makes a handful of allocations and touches few pages.
// Peers choose object ids, so the hash is keyed per process like the change-hash tables.
#pragma once

#include <cstdint>
#include <vector>

#include "crdt/types.h"
#include "keyed_hash.h"

namespace crdt::detail {

class ObjectIndex {
 public:
  ObjectIndex() { slots_.resize(kMinCapacity); }

  std::size_t size() const { return size_; }

  // The index of object `id`, or nullptr.
  const std::uint32_t* find(OpId id) const {
    for (std::size_t i = home(id);; i = (i + 1) & mask()) {
      const Entry& e = slots_[i];
      if (e.value == kEmpty) return nullptr;
      if (e.counter == id.counter && e.actor == id.actor) return &e.value;
    }
  }
  bool contains(OpId id) const { return find(id) != nullptr; }

  // Sets the index of `id`, adding it when absent.
  void set(OpId id, std::uint32_t value) {
    Entry& e = place(id);
    if (e.value == kEmpty) {
      e = Entry{id.counter, id.actor, value};
      ++size_;
      return;
    }
    e.value = value;
  }

  // Brings the place of `id` into the cache ahead of a lookup or an add.
  void prefetch(OpId id) const { __builtin_prefetch(&slots_[home(id)]); }

  // Adds `id` with `value` when absent, in one probe; false, changing nothing, when present.
  bool add(OpId id, std::uint32_t value) {
    Entry& e = place(id);
    if (e.value != kEmpty) return false;
    e = Entry{id.counter, id.actor, value};
    ++size_;
    return true;
  }

  void erase(OpId id) {
    std::size_t i = home(id);
    for (;; i = (i + 1) & mask()) {
      const Entry& e = slots_[i];
      if (e.value == kEmpty) return;
      if (e.counter == id.counter && e.actor == id.actor) break;
    }
    // Shift back the entries after the hole that probed past it, so no probe stops early.
    for (std::size_t j = (i + 1) & mask();; j = (j + 1) & mask()) {
      Entry& e = slots_[j];
      if (e.value == kEmpty) break;
      const std::size_t h = home(OpId{e.counter, e.actor});
      if (((j - h) & mask()) >= ((j - i) & mask())) {
        slots_[i] = e;
        i = j;
      }
    }
    slots_[i] = Entry{};
    --size_;
  }

  // Room for `n` ids without growing.
  void reserve(std::size_t n) {
    std::size_t cap = slots_.size();
    while (cap < n * 2) cap *= 2;
    if (cap != slots_.size()) grow(cap);
  }

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  static constexpr std::size_t kMinCapacity = 16;
  struct Entry {
    std::uint64_t counter = 0;
    std::uint32_t actor = 0;
    std::uint32_t value = kEmpty;
  };

  std::size_t mask() const { return slots_.size() - 1; }
  // The entry of `id`, or the empty one where it goes, with room for one more.
  Entry& place(OpId id) {
    if ((size_ + 1) * 2 > slots_.size()) grow(slots_.size() * 2);
    for (std::size_t i = home(id);; i = (i + 1) & mask()) {
      Entry& e = slots_[i];
      if (e.value == kEmpty || (e.counter == id.counter && e.actor == id.actor)) return e;
    }
  }
  // Both words through a keyed 128-bit multiply, folded.
  std::size_t home(OpId id) const {
    const auto& key = hash_table_key();
    __extension__ using Wide = unsigned __int128;
    const Wide m = static_cast<Wide>(id.counter ^ key[0]) * ((std::uint64_t{id.actor} << 1 | 1) ^ key[1]);
    const auto h = static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64);
    return static_cast<std::size_t>(h) & mask();
  }
  void grow(std::size_t capacity) {
    std::vector<Entry> old(capacity);
    old.swap(slots_);
    size_ = 0;
    for (const Entry& e : old)
      if (e.value != kEmpty) set(OpId{e.counter, e.actor}, e.value);
  }

  std::vector<Entry> slots_;
  std::size_t size_ = 0;
};

}  // namespace crdt::detail
