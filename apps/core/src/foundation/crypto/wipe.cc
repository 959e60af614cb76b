/*
 * Provides the memory behind SecretBytes and erases it before it is given back. Requests below
 * kMappedSecretBytes go to operator new and larger ones get a mapping of their own; no record is
 * kept of which, so a release has to pass the size that was allocated. SecretBytes wipes its
 * buffer before replacing or dropping it, and the printing functions write a fixed mask.
 */
#include "foundation/crypto/wipe.h"

#include <sodium.h>
#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <ostream>
#include <utility>

namespace foundation::crypto {

namespace detail {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Rounds up to whole 2 MiB pages: 512 KiB maps 2 MiB, and 2 MiB + 1 byte maps 4 MiB. Freeing must
// arrive at the same figure.
std::size_t mapped_size(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
}  // namespace

void* secret_allocate(std::size_t bytes) {
  if (bytes < kMappedSecretBytes) return ::operator new(bytes);
  const std::size_t size = mapped_size(bytes);
  // Over-mapped by one huge page and trimmed, so that the buffer starts on a huge-page boundary.
  void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  auto* raw = static_cast<char*>(mapped);
  const auto addr = reinterpret_cast<std::uintptr_t>(raw);
  // With addr 0.5 MiB past a boundary this skips 1.5 MiB; the outer % makes an aligned address
  // skip 0 and not a whole page.
  char* base = raw + (kHugePage - addr % kHugePage) % kHugePage;
  if (base > raw) munmap(raw, static_cast<std::size_t>(base - raw));
  if (char* end = base + size; end < raw + size + kHugePage)
    munmap(end, static_cast<std::size_t>(raw + size + kHugePage - end));
  (void)madvise(base, size, MADV_HUGEPAGE);  // advice only: small pages serve as well
  return base;
}

void secret_deallocate(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < kMappedSecretBytes)
    ::operator delete(p);
  else
    munmap(p, mapped_size(bytes));
}

}  // namespace detail

void wipe(std::span<std::uint8_t> bytes) {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
  if (this != &other) {
    // Wiped first, since the assignment may free or shrink the old buffer with its contents still
    // in it.
    wipe(bytes_);
    bytes_ = other.bytes_;
  }
  return *this;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::exchange(other.bytes_, {})) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    wipe(bytes_);
    bytes_ = std::exchange(other.bytes_, {});
  }
  return *this;
}

SecretBytes::~SecretBytes() { wipe(bytes_); }

std::vector<std::uint8_t> SecretBytes::release() && {
  // Copied, because a vector with the default allocator cannot take over this buffer.
  std::vector<std::uint8_t> out(bytes_.begin(), bytes_.end());
  wipe(bytes_);
  bytes_ = {};
  return out;
}

bool operator==(const SecretBytes& a, const SecretBytes& b) {
  if (a.size() != b.size()) return false;
  return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::ostream& operator<<(std::ostream& out, const SecretBytes&) { return out << "SecretBytes(***)"; }

void PrintTo(const SecretBytes& bytes, std::ostream* out) { *out << bytes; }

std::ostream& operator<<(std::ostream& out, const SecretText&) { return out << "SecretText(***)"; }

void PrintTo(const SecretText& text, std::ostream* out) { *out << text; }

}  // namespace foundation::crypto
