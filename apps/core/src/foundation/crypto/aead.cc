/*
 * Seals and opens boxes with libsodium's XChaCha20-Poly1305, both working on one contiguous
 * layout. seal fills that layout in place, and open checks size and version before it hands the
 * rest to libsodium.
 */
#include "foundation/crypto/aead.h"

#include <sodium.h>

#include "foundation/crypto/random.h"
#include "foundation/crypto/sodium_init.h"

namespace foundation::crypto::aead {

// Ties the box layout to libsodium's sizes, so a mismatch stops the build.
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == kNonceSize);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kTagSize);
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == SecretKey::kSize);

result::Result<std::vector<std::uint8_t>, CryptoError> seal(const SecretKey& key,
                                                            std::span<const std::uint8_t> plaintext,
                                                            std::span<const std::uint8_t> associated_data,
                                                            EntropySource nonce_source) {
  // Checked before the size below is computed, so adding the overhead cannot overflow.
  if (plaintext.size() > kMaxPlaintext) return result::unexpected(CryptoError::EncryptionFailed);
  ensure_sodium();
  // For 10 bytes of plaintext the box has 51: version at 0, nonce at 1 to 24, ciphertext at 25 to
  // 34, tag at 35 to 50.
  std::vector<std::uint8_t> box(plaintext.size() + kOverhead);
  box[0] = kVersion;
  // A view into the box, so the drawn nonce is already in its place.
  const std::span<std::uint8_t> nonce(box.data() + 1, kNonceSize);
  if (auto drawn = fill_random(nonce, nonce_source); !drawn) return result::unexpected(drawn.error());

  unsigned long long written = 0;
  const int rc = crypto_aead_xchacha20poly1305_ietf_encrypt(
      box.data() + 1 + kNonceSize, &written, plaintext.data(), plaintext.size(), associated_data.data(),
      associated_data.size(), nullptr, nonce.data(), key.bytes().data());
  if (rc != 0 || written != plaintext.size() + kTagSize)
    return result::unexpected(CryptoError::EncryptionFailed);
  return box;
}

result::Result<SecretBytes, CryptoError> open(const SecretKey& key, std::span<const std::uint8_t> box,
                                              std::span<const std::uint8_t> associated_data) {
  // The size test comes first: it guards both the read of box[0] and the subtraction below, which
  // would wrap for a short box.
  if (box.size() < kOverhead || box[0] != kVersion) return result::unexpected(CryptoError::DecryptionFailed);
  const std::size_t length = box.size() - kOverhead;
  if (length > kMaxPlaintext) return result::unexpected(CryptoError::DecryptionFailed);
  ensure_sodium();

  SecretBytes plaintext(length);
  unsigned long long written = 0;
  // libsodium checks the tag in constant time before it decrypts anything.
  const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
      plaintext.data(), &written, nullptr, box.data() + 1 + kNonceSize, length + kTagSize,
      associated_data.data(), associated_data.size(), box.data() + 1, key.bytes().data());
  if (rc != 0 || written != length) return result::unexpected(CryptoError::DecryptionFailed);
  return plaintext;
}

}  // namespace foundation::crypto::aead
