/*
 * Turns text or a fill byte into the byte vectors and keys used as test inputs.
 */
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/crypto/secret_key.h"

// Small builders the crypto tests share.
namespace foundation::crypto::test_support {

// A plain literal ends at its first NUL here, because string_view measures it that way.
inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline SecretKey key_of(std::uint8_t fill) {
  SecretKey::Bytes bytes;
  bytes.fill(fill);
  return SecretKey(bytes);
}

}  // namespace foundation::crypto::test_support
