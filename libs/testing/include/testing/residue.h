// A recording allocator for tests of wiping: while a scan runs, every block handed back to
// operator delete is searched for the scan's secrets before it is freed, so that a secret
// released without being wiped is seen. Each block carries its size in front of it. A test
// program installs it once, with VELDRIN_RESIDUE_ALLOCATOR() at namespace scope.
// It also counts the blocks alive (one never handed back shows a leak) and can make one
// allocation fail, as when memory runs out part-way through some work (`FailAt`).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <vector>

namespace testing_support::residue {

inline constexpr std::size_t kHeader = alignof(std::max_align_t);
inline std::atomic<const std::vector<std::span<const std::uint8_t>>*> needles{nullptr};
inline std::atomic<int> found{0};
inline std::atomic<long> alive{0};
// The allocations left before the one that fails, counting those of at least `fail_from`
// bytes; negative: none fails.
inline std::atomic<long> fail_in{-1};
inline std::atomic<std::size_t> fail_from{0};

inline void* allocate(std::size_t size) {
  if (fail_in.load(std::memory_order_relaxed) >= 0 && size >= fail_from.load(std::memory_order_relaxed) &&
      fail_in.fetch_sub(1) == 0)
    throw std::bad_alloc();
  void* raw = std::malloc(size + kHeader);
  if (raw == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(raw) = size;
  ++alive;
  return static_cast<std::byte*>(raw) + kHeader;
}

inline void* allocate_or_null(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

inline void release(void* block) noexcept {
  if (block == nullptr) return;
  auto* raw = static_cast<std::byte*>(block) - kHeader;
  if (const auto* looked_for = needles.load(std::memory_order_acquire)) {
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    const std::size_t size = *reinterpret_cast<const std::size_t*>(raw);
    for (const auto& needle : *looked_for) {
      if (std::search(bytes, bytes + size, needle.begin(), needle.end()) != bytes + size) ++found;
    }
  }
  --alive;
  std::free(raw);
}

// Counts the released blocks that held any of the secrets while it lives.
class Scan {
 public:
  explicit Scan(std::vector<std::span<const std::uint8_t>> secrets) : secrets_(std::move(secrets)) {
    found = 0;
    needles.store(&secrets_, std::memory_order_release);
  }
  Scan(const Scan&) = delete;
  Scan& operator=(const Scan&) = delete;
  ~Scan() { needles.store(nullptr, std::memory_order_release); }
  int found_count() const { return found.load(); }

 private:
  std::vector<std::span<const std::uint8_t>> secrets_;
};

// Makes the allocation `n` steps on (0: the next one) fail with bad_alloc while it lives,
// counting only those of at least `bytes`; `failed` tells whether it came.
class FailAt {
 public:
  explicit FailAt(long n, std::size_t bytes = 0) {
    fail_from = bytes;
    fail_in = n;
  }
  FailAt(const FailAt&) = delete;
  FailAt& operator=(const FailAt&) = delete;
  ~FailAt() { fail_in = -1; }
  bool failed() const { return fail_in.load() < 0; }
};

}  // namespace testing_support::residue

// Clang's ThreadSanitizer runtime defines the global allocation functions itself, so a
// build under it cannot replace them: there the scans find nothing, and `kResidueScans`
// says so.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELDRIN_RESIDUE_KEEPS_THE_ALLOCATOR
#endif
#endif

#ifdef VELDRIN_RESIDUE_KEEPS_THE_ALLOCATOR
namespace testing_support::residue {
inline constexpr bool kResidueScans = false;
}
#define VELDRIN_RESIDUE_ALLOCATOR()
#else
namespace testing_support::residue {
inline constexpr bool kResidueScans = true;
}
// The forms that answer null rather than throw too: a sanitizer's runtime defines its own
// otherwise, whose blocks would then come back here.
#define VELDRIN_RESIDUE_ALLOCATOR()                                                                         \
  void* operator new(std::size_t size) { return ::testing_support::residue::allocate(size); }               \
  void* operator new[](std::size_t size) { return ::testing_support::residue::allocate(size); }             \
  void* operator new(std::size_t size, const std::nothrow_t&) noexcept {                                    \
    return ::testing_support::residue::allocate_or_null(size);                                              \
  }                                                                                                         \
  void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {                                  \
    return ::testing_support::residue::allocate_or_null(size);                                              \
  }                                                                                                         \
  void operator delete(void* block) noexcept { ::testing_support::residue::release(block); }                \
  void operator delete[](void* block) noexcept { ::testing_support::residue::release(block); }              \
  void operator delete(void* block, std::size_t) noexcept { ::testing_support::residue::release(block); }   \
  void operator delete[](void* block, std::size_t) noexcept { ::testing_support::residue::release(block); } \
  void operator delete(void* block, const std::nothrow_t&) noexcept {                                       \
    ::testing_support::residue::release(block);                                                             \
  }                                                                                                         \
  void operator delete[](void* block, const std::nothrow_t&) noexcept {                                     \
    ::testing_support::residue::release(block);                                                             \
  }
#endif
