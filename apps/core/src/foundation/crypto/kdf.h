// Key stretching of a PIN or password with Argon2id (version 0x13) into a SecretKey.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>

#include "foundation/crypto/error.h"
#include "foundation/crypto/secret_key.h"
#include "result/result.h"

namespace foundation::crypto {

// The Argon2id costs, stored in this order wherever they are stored.
struct KdfParams {
  std::uint32_t m_cost = 0;  // memory in KiB
  std::uint32_t t_cost = 0;  // passes
  std::uint32_t p_cost = 0;  // lanes

  // t ≥ 1, m ≥ 8, 1 ≤ p ≤ 0xFFFFFF and m ≥ 8 × p.
  bool is_valid() const;
  friend bool operator==(const KdfParams&, const KdfParams&) = default;
};

std::ostream& operator<<(std::ostream& out, const KdfParams& params);

namespace kdf {

// `InvalidKdfParams` for costs outside the bounds above and for any failure of the
// computation (a salt shorter than 8 bytes, memory that cannot be had). Runs on the
// caller's thread with one thread per lane.
[[nodiscard]] result::Result<SecretKey, CryptoError> stretch(std::span<const std::uint8_t> password,
                                                             std::span<const std::uint8_t> salt,
                                                             const KdfParams& params);

}  // namespace kdf
}  // namespace foundation::crypto
