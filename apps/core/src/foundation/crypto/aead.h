// The sealed box that authenticates and encrypts one value: version byte 0x01, a 24-byte
// random nonce, the XChaCha20-Poly1305 ciphertext and its 16-byte tag. The associated
// data names where the value belongs, so a box moved elsewhere no longer opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/crypto/error.h"
#include "foundation/crypto/random.h"
#include "foundation/crypto/secret_key.h"
#include "foundation/crypto/wipe.h"
#include "result/result.h"

namespace foundation::crypto::aead {

inline constexpr std::uint8_t kVersion = 0x01;
inline constexpr std::size_t kNonceSize = 24;
inline constexpr std::size_t kTagSize = 16;
// A box is exactly this much longer than its plaintext.
inline constexpr std::size_t kOverhead = 1 + kNonceSize + kTagSize;
// 2^38 − 65 bytes: the most one XChaCha20-Poly1305 message can carry.
inline constexpr std::uint64_t kMaxPlaintext = (std::uint64_t{1} << 38) - 65;

// `EncryptionFailed` for an oversized plaintext; `RandomUnavailable` when no nonce can be
// drawn (a box is never sealed under a predictable nonce).
[[nodiscard]] result::Result<std::vector<std::uint8_t>, CryptoError> seal(
    const SecretKey& key, std::span<const std::uint8_t> plaintext,
    std::span<const std::uint8_t> associated_data, EntropySource nonce_source = &system_entropy);

// `DecryptionFailed` for any defect: wrong version, short input, wrong key or associated
// data, any changed byte. Nothing is decrypted before the tag checks out.
[[nodiscard]] result::Result<SecretBytes, CryptoError> open(const SecretKey& key,
                                                            std::span<const std::uint8_t> box,
                                                            std::span<const std::uint8_t> associated_data);

}  // namespace foundation::crypto::aead
