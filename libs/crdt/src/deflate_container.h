// The deflated container of saves and chunks (magic, version, inflated length, deflate
// stream), for other encodings that carry many changes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "crdt/document.h"

namespace crdt::detail {

// Empty only when zlib cannot allocate.
std::vector<std::uint8_t> deflate_container(const std::array<std::uint8_t, 4>& magic,
                                            const std::vector<std::uint8_t>& payload);
// A whole document's history, the most a save or chunk may inflate to.
inline constexpr std::uint64_t kMaxSavedBytes = std::uint64_t{256} << 20;

// The payload; never inflates beyond `max_size` nor beyond what the input could hold. The
// magic is not checked.
Result<std::vector<std::uint8_t>> inflate_container(std::span<const std::uint8_t> bytes,
                                                    std::uint64_t max_size);

}  // namespace crdt::detail
