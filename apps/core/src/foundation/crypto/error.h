// The error of the crypto primitives: a one-byte value whose texts larger errors
// of the core show unchanged.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace foundation::crypto {

enum class CryptoError : std::uint8_t {
  RandomUnavailable,
  InvalidKey,
  InvalidKdfParams,
  EncryptionFailed,
  DecryptionFailed,
  InvalidRecoveryCode,
};

const char* message(CryptoError error);
std::ostream& operator<<(std::ostream& out, CryptoError error);

}  // namespace foundation::crypto
