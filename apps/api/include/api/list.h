// The lists inside a listed record (a journal entry's tags, acts, payments, labels…). A
// listing of 10,000 entries holds about twelve such lists per entry: each its own heap block,
// they made decoding a listing allocate, and dropping it free, some 120,000 blocks. Decoding
// a list of such records puts their lists into one `ListArena` instead: a few large blocks,
// bumped through while decoding and freed together.
//
// A `List` is a `std::vector` whose allocator may point at an arena. Every list allocated
// there holds a reference to it, so a list or record moved out of its listing stays valid
// however long it outlives the listing; the arena goes with its last list. A copy is an
// ordinary heap list, and once its decoding has ended an arena serves no more blocks: a list
// that grows later takes heap blocks, as any vector does.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace api {

class ListArena {
 public:
  // An open arena whose first block holds `first_bytes`; the caller holds its one reference.
  static ListArena* make(std::size_t first_bytes);
  ListArena(const ListArena&) = delete;
  ListArena& operator=(const ListArena&) = delete;

  // While the arena is open, it and every list in it stay on the decoding thread: their
  // references are counted plainly there, and added to the shared count once, at `seal`.
  void ref() noexcept {
    if (open_.load(std::memory_order_relaxed))
      ++open_refs_;
    else
      refs_.fetch_add(1, std::memory_order_relaxed);
  }
  void unref() noexcept {
    if (open_.load(std::memory_order_relaxed)) {
      --open_refs_;
      return;
    }
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  // `bytes` from the arena while it is open; null once it is sealed.
  void* allocate(std::size_t bytes) {
    if (!open_.load(std::memory_order_relaxed)) return nullptr;
    bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
    if (bytes > static_cast<std::size_t>(end_ - next_)) [[unlikely]]
      add_block(bytes);
    void* out = next_;
    next_ += bytes;
    // Decoding fills the arena front to back: the lines about a record ahead are fetched for
    // writing while this one is read.
    __builtin_prefetch(ahead(next_), 1);
    return out;
  }
  // Whether `p` lies in one of the arena's blocks.
  bool holds(const void* p) const noexcept {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    for (const Block* b = blocks_; b; b = b->next)
      if (at >= reinterpret_cast<std::uintptr_t>(b->data()) && at < reinterpret_cast<std::uintptr_t>(b->end))
        return true;
    return false;
  }
  // Dropping a listing destroys its lists one after another, record after record, each a
  // read of its items in the arena and of the list in its record: two streams the hardware
  // does not see coming, a cache miss each (a third of the time a 10,000-entry listing took
  // to go, half on a core slowed by its neighbours). Each list dropped from the arena fetches
  // the arena's lines and its holder's about a record ahead.
  static void fetch_ahead(const void* block, const void* holder) noexcept {
    __builtin_prefetch(ahead(block));
    __builtin_prefetch(ahead(block, 64));
    __builtin_prefetch(ahead(holder));
  }
  // No more blocks from here: the decoding that filled the arena is over, and its lists may
  // go to other threads.
  void seal() noexcept {
    if (!open_.load(std::memory_order_relaxed)) return;
    refs_.fetch_add(open_refs_, std::memory_order_relaxed);
    open_refs_ = 0;
    open_.store(false, std::memory_order_relaxed);
  }
  // Bytes handed out, for tests.
  std::size_t used() const noexcept;
  std::size_t blocks() const noexcept;

 private:
  static constexpr std::size_t kAlign = 16;
  // About one listed record: a journal entry takes ~1 KB, and ~0.9 KB of lists in the arena.
  // A prefetch never faults, so one past a block's end is harmless.
  static constexpr std::size_t kAhead = 1024;
  // The address `kAhead` (and `more`) bytes on, reckoned as an integer: it may lie past the
  // object, where pointer arithmetic may not go.
  static const void* ahead(const void* p, std::size_t more = 0) noexcept {
    return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + kAhead + more);
  }
  struct Block {
    Block* next;
    char* end;
    char* data() noexcept { return reinterpret_cast<char*>(this) + kHeader; }
    const char* data() const noexcept { return reinterpret_cast<const char*>(this) + kHeader; }
  };
  static constexpr std::size_t kHeader = (sizeof(Block) + kAlign - 1) & ~(kAlign - 1);

  ListArena() = default;
  ~ListArena();
  void add_block(std::size_t at_least);

  std::atomic<std::uint32_t> refs_{1};
  std::atomic<bool> open_{true};
  std::uint32_t open_refs_ = 0;
  char* next_ = nullptr;
  char* end_ = nullptr;
  Block* blocks_ = nullptr;
  std::size_t next_block_bytes_ = 0;
  std::size_t held_ = 0;
  std::size_t handed_out_ = 0;
};

template <class T>
class ListAllocator {
 public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using propagate_on_container_copy_assignment = std::false_type;
  using is_always_equal = std::false_type;

  ListAllocator() noexcept = default;
  explicit ListAllocator(ListArena* arena) noexcept : arena_(arena) {
    if (arena_) arena_->ref();
  }
  template <class U>
  ListAllocator(const ListAllocator<U>& other) noexcept : ListAllocator(other.arena()) {}
  ListAllocator(const ListAllocator& other) noexcept : ListAllocator(other.arena_) {}
  // A move hands the reference over: the emptied list it came from needs none.
  ListAllocator(ListAllocator&& other) noexcept : arena_(std::exchange(other.arena_, nullptr)) {}
  ListAllocator& operator=(const ListAllocator& other) noexcept {
    if (other.arena_) other.arena_->ref();
    release();
    arena_ = other.arena_;
    return *this;
  }
  ListAllocator& operator=(ListAllocator&& other) noexcept {
    if (this != &other) {
      release();
      arena_ = std::exchange(other.arena_, nullptr);
    }
    return *this;
  }
  ~ListAllocator() { release(); }

  T* allocate(std::size_t n) {
    if (arena_ && n <= SIZE_MAX / sizeof(T))
      if (void* p = arena_->allocate(n * sizeof(T))) return static_cast<T*>(p);
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (arena_ && arena_->holds(p)) {
      ListArena::fetch_ahead(p, this);
      return;
    }
    std::allocator<T>().deallocate(p, n);
  }
  // Copies live on the heap: a copy kept after its listing must not keep the arena.
  ListAllocator select_on_container_copy_construction() const noexcept { return {}; }

  ListArena* arena() const noexcept { return arena_; }
  friend bool operator==(const ListAllocator& a, const ListAllocator& b) noexcept {
    return a.arena_ == b.arena_;
  }

 private:
  void release() noexcept {
    if (arena_) std::exchange(arena_, nullptr)->unref();
  }
  ListArena* arena_ = nullptr;
};

// A vector, with conversions to and from the plain `std::vector` that code outside the
// records works with.
template <class T>
class List : public std::vector<T, ListAllocator<T>> {
  using Base = std::vector<T, ListAllocator<T>>;

 public:
  using Base::Base;
  List() noexcept = default;
  List(const std::vector<T>& items) : Base(items.begin(), items.end()) {}
  List(std::vector<T>&& items)
      : Base(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end())) {}

  operator std::vector<T>() const& { return std::vector<T>(this->begin(), this->end()); }
  operator std::vector<T>() && {
    return std::vector<T>(std::make_move_iterator(this->begin()), std::make_move_iterator(this->end()));
  }

  friend bool operator==(const List& a, const List& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const List& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
};

}  // namespace api
