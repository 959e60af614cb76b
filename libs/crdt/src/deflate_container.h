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
// The payload; never inflates beyond what the input could hold. The magic is not checked.
Result<std::vector<std::uint8_t>> inflate_container(std::span<const std::uint8_t> bytes);

}  // namespace crdt::detail
