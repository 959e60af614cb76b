/*
 * Maps each crypto error to a fixed text, which the stream operator prints as well.
 */
#include "foundation/crypto/error.h"

#include <ostream>

namespace foundation::crypto {

const char* message(CryptoError error) {
  switch (error) {
    case CryptoError::RandomUnavailable: return "the system random generator is unavailable";
    case CryptoError::InvalidKey: return "invalid key material";
    case CryptoError::InvalidKdfParams: return "invalid key derivation parameters";
    case CryptoError::EncryptionFailed: return "encryption failed";
    case CryptoError::DecryptionFailed: return "decryption failed";
    case CryptoError::InvalidRecoveryCode: return "invalid recovery code";
  }
  // Reached only by a value outside the enumerators, such as one cast from another byte; the
  // switch has no default that would catch it.
  return "decryption failed";
}

std::ostream& operator<<(std::ostream& out, CryptoError error) { return out << message(error); }

}  // namespace foundation::crypto
