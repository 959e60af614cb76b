// Random bytes from the operating system's secure source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/crypto/error.h"
#include "result/result.h"

namespace foundation::crypto {

// Reads up to 256 bytes into the buffer; 0 on success (the contract of getentropy).
using EntropySource = int (*)(void* buffer, std::size_t length);

// The operating system's source (getentropy).
int system_entropy(void* buffer, std::size_t length);

// Fills the whole buffer in consecutive reads of at most 256 bytes. A failed read gives
// `RandomUnavailable` and leaves the buffer zeroed, never partly random.
// The source is replaceable so that failures and read sizes can be exercised.
[[nodiscard]] result::Result<void, CryptoError> fill_random(std::span<std::uint8_t> buffer,
                                                            EntropySource source = &system_entropy);

}  // namespace foundation::crypto
