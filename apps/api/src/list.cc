/*
 * Keeps the storage of lists in a chain of malloc'd blocks, newest first, which are freed together
 * when the arena goes.
 */
#include "api/list.h"

#include <cstdlib>

namespace api {

namespace {
// The first block is sized by the caller; each later one adds half of what the arena holds.
constexpr std::size_t kLeastBlock = std::size_t{4} << 10;
}  // namespace

ListArena* ListArena::make(std::size_t first_bytes) {
  auto* arena = new ListArena();
  arena->next_block_bytes_ = std::max(first_bytes, kLeastBlock);
  return arena;
}

ListArena::~ListArena() {
  // The exchange steps b to the next block before free runs, so no freed block is read.
  for (Block* b = blocks_; b;) std::free(std::exchange(b, b->next));
}

void ListArena::add_block(std::size_t at_least) {
  const std::size_t bytes = std::max(at_least, next_block_bytes_);
  void* raw = std::malloc(kHeader + bytes);
  if (!raw) throw std::bad_alloc();
  auto* block = static_cast<Block*>(raw);
  block->next = blocks_;
  block->end = block->data() + bytes;
  blocks_ = block;
  // The block left behind counts only up to next_, not its unused tail.
  if (block->next) handed_out_ += static_cast<std::size_t>(next_ - blocks_->next->data());
  next_ = block->data();
  end_ = block->end;
  held_ += bytes;
  // With 4 KiB held, half is 2 KiB, so the 16 KiB floor applies; half takes over above 32 KiB.
  next_block_bytes_ = std::max(held_ / 2, kLeastBlock * 4);
}

std::size_t ListArena::used() const noexcept {
  return blocks_ ? handed_out_ + static_cast<std::size_t>(next_ - blocks_->data()) : 0;
}

std::size_t ListArena::blocks() const noexcept {
  std::size_t n = 0;
  for (const Block* b = blocks_; b; b = b->next) ++n;
  return n;
}

}  // namespace api
