// A vector that grows by adding blocks and never moves what it holds. The change log gains
// one entry per commit and reaches hundreds of thousands: a plain vector copied all of it at
// every doubling and touched twice its memory in fresh pages, which cost more than the
// commits themselves.
#pragma once

#include <bit>
#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "big_alloc.h"

namespace crdt::detail {

template <class T>
class BlockVector {
 public:
  BlockVector() = default;
  BlockVector(BlockVector&& o) noexcept : blocks_(std::move(o.blocks_)), size_(std::exchange(o.size_, 0)) {}
  BlockVector& operator=(BlockVector&& o) noexcept {
    if (this != &o) {
      release();
      blocks_ = std::move(o.blocks_);
      size_ = std::exchange(o.size_, 0);
    }
    return *this;
  }
  BlockVector(const BlockVector&) = delete;
  BlockVector& operator=(const BlockVector&) = delete;
  ~BlockVector() { release(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  T& operator[](std::size_t i) { return at_slot(i); }
  const T& operator[](std::size_t i) const { return const_cast<BlockVector*>(this)->at_slot(i); }
  T& back() { return at_slot(size_ - 1); }
  const T& back() const { return (*this)[size_ - 1]; }

  void push_back(T&& v) {
    const std::size_t b = block_of(size_);
    if (b == blocks_.size()) blocks_.push_back(static_cast<T*>(big_allocate(sizeof(T) * block_size(b))));
    ::new (static_cast<void*>(blocks_[b] + (size_ - block_start(b)))) T(std::move(v));
    ++size_;
  }

  // Shrinks to `n` entries (growing is push_back's job).
  void truncate(std::size_t n) {
    while (size_ > n) {
      --size_;
      std::destroy_at(&at_slot(size_));
    }
  }

  template <class V>
  class Iter {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = V*;
    using reference = V&;
    Iter() = default;
    Iter(V* const* blocks, std::size_t i, std::size_t n) : blocks_(blocks), i_(i), n_(n) { seek(); }
    V& operator*() const { return *p_; }
    V* operator->() const { return p_; }
    Iter& operator++() {
      ++i_;
      if (++p_ == end_) seek();
      return *this;
    }
    Iter operator++(int) {
      Iter t = *this;
      ++*this;
      return t;
    }
    bool operator==(const Iter& o) const { return i_ == o.i_; }

   private:
    void seek() {
      if (i_ >= n_) return;
      const std::size_t b = block_of(i_);
      p_ = blocks_[b] + (i_ - block_start(b));
      end_ = blocks_[b] + block_size(b);
    }
    V* const* blocks_ = nullptr;
    std::size_t i_ = 0;
    std::size_t n_ = 0;
    V* p_ = nullptr;
    V* end_ = nullptr;
  };
  using iterator = Iter<T>;
  using const_iterator = Iter<const T>;
  iterator begin() { return iterator(blocks_.data(), 0, size_); }
  iterator end() { return iterator(nullptr, size_, size_); }
  const_iterator begin() const { return const_iterator(const_blocks(), 0, size_); }
  const_iterator end() const { return const_iterator(nullptr, size_, size_); }

 private:
  // Block 0 holds kFirst entries, block b > 0 holds kFirst << (b - 1): the same doubling as a
  // vector, without the moves.
  static constexpr std::size_t kFirst = 16;
  static std::size_t block_of(std::size_t i) { return i < kFirst ? 0 : std::bit_width(i / kFirst); }
  static std::size_t block_start(std::size_t b) { return b == 0 ? 0 : kFirst << (b - 1); }
  static std::size_t block_size(std::size_t b) { return b == 0 ? kFirst : kFirst << (b - 1); }

  T& at_slot(std::size_t i) {
    const std::size_t b = block_of(i);
    return blocks_[b][i - block_start(b)];
  }
  const T* const* const_blocks() const { return const_cast<const T* const*>(blocks_.data()); }
  void release() {
    truncate(0);
    for (std::size_t b = 0; b < blocks_.size(); ++b) big_free(blocks_[b], sizeof(T) * block_size(b));
    blocks_.clear();
  }

  std::vector<T*> blocks_;
  std::size_t size_ = 0;
};

}  // namespace crdt::detail
