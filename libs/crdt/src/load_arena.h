// Memory for what a load builds in bulk: the key tables of the maps a saved state holds.
// A register's state is tens of megabytes of small tables; taken from a few large blocks
// that ask for transparent huge pages, a fresh process faults them in a few dozen times
// rather than once per 4 KiB page, and makes one allocation per block rather than one per
// table. Blocks live as long as the document; a table that outgrows its place after the
// load moves to the heap, and the place is not reused. A document's blocks then wait in a
// small process-wide pool for the next load (a session started again after a lock), which
// takes them faulted in already rather than mapping and clearing fresh pages; the pool
// holds a few tens of MiB at most.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace crdt::detail {

class LoadArena {
 public:
  LoadArena() = default;
  LoadArena(const LoadArena&) = delete;
  LoadArena& operator=(const LoadArena&) = delete;
  ~LoadArena();

  // `bytes` aligned for any table entry, or nullptr when no block can be had.
  void* take(std::size_t bytes);
  bool owns(const void* p) const {
    for (const Block& b : blocks_)
      if (p >= b.base && p < b.base + b.size) return true;
    return false;
  }
  // Whether tables take their room here: only while a load, or a large batch of changes,
  // builds them.
  bool open = false;

 private:
  struct Block {
    char* base;
    std::size_t size;
    std::size_t used;
  };
  std::vector<Block> blocks_;
};

// Allocates from the arena while it is open, else from the heap; frees what the heap gave.
template <class T>
struct ArenaAllocator {
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  LoadArena* arena = nullptr;

  ArenaAllocator() = default;
  explicit ArenaAllocator(LoadArena* a) : arena(a) {}
  template <class U>
  ArenaAllocator(const ArenaAllocator<U>& o) : arena(o.arena) {}

  T* allocate(std::size_t n) {
    if (arena != nullptr && arena->open)
      if (void* p = arena->take(n * sizeof(T))) return static_cast<T*>(p);
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) {
    if (arena != nullptr && arena->owns(p)) return;
    (void)n;
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const ArenaAllocator<U>& o) const {
    return arena == o.arena;
  }
};

}  // namespace crdt::detail
