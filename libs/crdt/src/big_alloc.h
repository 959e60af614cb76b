// Storage for the document's largest arrays (the change log's blocks, the hash index). Fresh
// memory costs a page fault per 4 KiB at its first touch, which for a log of hundreds of
// thousands of changes weighed more than the commits themselves: arrays of 2 MiB and more
// ask the kernel for huge pages, where it grants them.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>

namespace crdt::detail {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

inline void* big_allocate(std::size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = ::operator new (rounded, std::align_val_t{kHugePage});
  (void)madvise(p, rounded, MADV_HUGEPAGE);  // advice only: small pages serve as well
  return p;
}

inline void big_free(void* p, std::size_t bytes) {
  if (p == nullptr) return;
  if (bytes < kHugePage)
    ::operator delete(p);
  else
    ::operator delete (p, std::align_val_t{kHugePage});
}

}  // namespace crdt::detail
