#include "load_arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <mutex>
#include <vector>

#include "big_alloc.h"

namespace crdt::detail {

namespace {
constexpr std::size_t kArenaBlock = std::size_t{4} << 20;
constexpr std::size_t kArenaAlign = alignof(std::max_align_t);
// Blocks kept between loads: a session's documents with a register of about 15,000 entries.
constexpr std::size_t kPooledBlocks = 12;

// Blocks of kArenaBlock bytes that no document holds, their pages kept: giving them back
// lazily (MADV_FREE) cost a fifth of dropping a register, and a load after it faulted them
// in again all the same.
class BlockPool {
 public:
  char* take() {
    std::lock_guard hold(mutex_);
    if (free_.empty()) return nullptr;
    char* b = free_.back();
    free_.pop_back();
    return b;
  }
  // False when the pool is full: the caller unmaps the block.
  bool give(char* block) {
    std::lock_guard hold(mutex_);
    if (free_.size() >= kPooledBlocks) return false;
    free_.push_back(block);
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<char*> free_;
};

// Never destroyed: documents held by static objects may end after this file's statics.
BlockPool& pool() {
  static BlockPool* kept = new BlockPool();
  return *kept;
}

char* map_block(std::size_t size) {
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
  return base;
}

}  // namespace

LoadArena::~LoadArena() {
  for (const Block& b : blocks_) {
    // A pooled block keeps its pages: what the document's tables held (keys, texts of a
    // vault that may be locked now) is wiped first. Unmapped pages go back to the system.
    if (b.size == kArenaBlock) {
      explicit_bzero(b.base, b.used);
      if (pool().give(b.base)) continue;
    }
    munmap(b.base, b.size);
  }
}

void* LoadArena::take(std::size_t bytes) {
  bytes = (bytes + kArenaAlign - 1) & ~(kArenaAlign - 1);
  if (blocks_.empty() || blocks_.back().size - blocks_.back().used < bytes) {
    const std::size_t size = std::max(kArenaBlock, (bytes + kHugePage - 1) & ~(kHugePage - 1));
    char* base = size == kArenaBlock ? pool().take() : nullptr;
    if (base == nullptr) base = map_block(size);
    if (base == nullptr) return nullptr;
    blocks_.push_back(Block{base, size, 0});
  }
  Block& b = blocks_.back();
  void* p = b.base + b.used;
  b.used += bytes;
  return p;
}

}  // namespace crdt::detail
