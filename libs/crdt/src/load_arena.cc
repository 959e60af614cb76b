#include "load_arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace crdt::detail {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kArenaBlock = std::size_t{4} << 20;
constexpr std::size_t kArenaAlign = alignof(std::max_align_t);
}  // namespace

LoadArena::~LoadArena() {
  for (const Block& b : blocks_) munmap(b.base, b.size);
}

void* LoadArena::take(std::size_t bytes) {
  bytes = (bytes + kArenaAlign - 1) & ~(kArenaAlign - 1);
  if (blocks_.empty() || blocks_.back().size - blocks_.back().used < bytes) {
    const std::size_t size = std::max(kArenaBlock, (bytes + kHugePage - 1) & ~(kHugePage - 1));
    // Over-map by one huge page, then trim, so the block starts on a huge-page boundary.
    void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto* raw = static_cast<char*>(mapped);
    const auto addr = reinterpret_cast<std::uintptr_t>(raw);
    char* base = raw + ((kHugePage - addr % kHugePage) % kHugePage);
    if (base > raw) munmap(raw, static_cast<std::size_t>(base - raw));
    if (char* end = base + size; end < raw + size + kHugePage)
      munmap(end, static_cast<std::size_t>(raw + size + kHugePage - end));
    (void)madvise(base, size, MADV_HUGEPAGE);
    blocks_.push_back(Block{base, size, 0});
  }
  Block& b = blocks_.back();
  void* p = b.base + b.used;
  b.used += bytes;
  return p;
}

}  // namespace crdt::detail
