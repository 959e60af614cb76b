// The deflated container of saves and chunks (magic, version, inflated length, deflate
// stream), for other encodings that carry many changes.
#pragma once

#include <string.h>

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "crdt/document.h"

namespace crdt::detail {

// Zeroes every byte the buffer owns, its spare capacity included (a shorter use may have
// followed a longer one), before its block goes back to the heap: inflated bytes are a
// vault's plaintext, and small blocks stay in the heap until the process ends.
inline void wipe_bytes(std::vector<std::uint8_t>& bytes) noexcept {
  bytes.resize(bytes.capacity());
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
}

// An inflated payload, zeroed when it goes.
class Payload {
 public:
  explicit Payload(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  Payload(Payload&& other) noexcept : bytes_(std::exchange(other.bytes_, {})) {}
  Payload(const Payload&) = delete;
  Payload& operator=(const Payload&) = delete;
  Payload& operator=(Payload&&) = delete;
  ~Payload() { wipe_bytes(bytes_); }

  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Empty only when zlib cannot allocate.
std::vector<std::uint8_t> deflate_container(const std::array<std::uint8_t, 4>& magic,
                                            const std::vector<std::uint8_t>& payload);
// A whole document's history, the most a save or chunk may inflate to.
inline constexpr std::uint64_t kMaxSavedBytes = std::uint64_t{256} << 20;

// The payload; never inflates beyond `max_size` nor beyond what the input could hold. The
// magic is not checked.
Result<Payload> inflate_container(std::span<const std::uint8_t> bytes, std::uint64_t max_size);

}  // namespace crdt::detail
