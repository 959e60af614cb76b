/*
 * Stretches a password into a SecretKey with Argon2id, after checking the cost parameters.
 */
#include "foundation/crypto/kdf.h"

#include <argon2.h>

#include <ostream>

#include "foundation/crypto/wipe.h"

namespace foundation::crypto {

static_assert(ARGON2_VERSION_NUMBER == 0x13, "stored keys were stretched with Argon2 version 0x13");

// Memory has to be at least 8 units per lane: with p_cost 4, an m_cost of 32 passes and 31 does
// not.
bool KdfParams::is_valid() const {
  return t_cost >= 1 && m_cost >= 8 && p_cost >= 1 && p_cost <= 0xFFFFFF &&
         static_cast<std::uint64_t>(m_cost) >= 8 * static_cast<std::uint64_t>(p_cost);
}

std::ostream& operator<<(std::ostream& out, const KdfParams& params) {
  return out << "KdfParams{m_cost=" << params.m_cost << ", t_cost=" << params.t_cost
             << ", p_cost=" << params.p_cost << "}";
}

namespace kdf {

result::Result<SecretKey, CryptoError> stretch(std::span<const std::uint8_t> password,
                                               std::span<const std::uint8_t> salt, const KdfParams& params) {
  if (!params.is_valid()) return result::unexpected(CryptoError::InvalidKdfParams);
  SecretKey::Bytes output{};
  const int rc = argon2id_hash_raw(params.t_cost, params.m_cost, params.p_cost, password.data(),
                                   password.size(), salt.data(), salt.size(), output.data(), output.size());
  if (rc != ARGON2_OK) {
    // The raw output is wiped on failure as well as after success, so the key bytes do not stay
    // behind on the stack.
    wipe(output);
    return result::unexpected(CryptoError::InvalidKdfParams);
  }
  // Built before the wipe, since the key takes its bytes from `output`.
  SecretKey key(output);
  wipe(output);
  return key;
}

}  // namespace kdf
}  // namespace foundation::crypto
