/*
 * Holds 32 key bytes by value and wipes them on destruction and on being moved from. The factories
 * and derivations first build a plain array, copy it into a key, then wipe the array, because
 * std::array does not clear itself. Derivation and hashing are passed on to BLAKE3.
 */
#include "foundation/crypto/secret_key.h"

#include <sodium.h>

#include <ostream>

#include "blake3/blake3.h"
#include "foundation/crypto/random.h"
#include "foundation/crypto/wipe.h"

namespace foundation::crypto {

SecretKey::SecretKey(const Bytes& bytes) : bytes_(bytes) {}

result::Result<SecretKey, CryptoError> SecretKey::from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kSize) return result::unexpected(CryptoError::InvalidKey);
  Bytes copy;
  std::copy(bytes.begin(), bytes.end(), copy.begin());
  SecretKey key(copy);
  // The key has its own copy by now, so this one would otherwise stay on the stack.
  wipe(copy);
  return key;
}

result::Result<SecretKey, CryptoError> SecretKey::random() {
  Bytes drawn{};
  if (auto filled = fill_random(drawn); !filled) return result::unexpected(filled.error());
  SecretKey key(drawn);
  wipe(drawn);
  return key;
}

SecretKey::SecretKey(const SecretKey& other) : bytes_(other.bytes_) {}

SecretKey& SecretKey::operator=(const SecretKey& other) {
  bytes_ = other.bytes_;
  return *this;
}

SecretKey::SecretKey(SecretKey&& other) noexcept : bytes_(other.bytes_) { wipe(other.bytes_); }

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
  // Without this test, moving a key onto itself would wipe it.
  if (this != &other) {
    bytes_ = other.bytes_;
    wipe(other.bytes_);
  }
  return *this;
}

SecretKey::~SecretKey() { wipe(bytes_); }

SecretKey SecretKey::derive(std::string_view context) const { return derive_key(context, bytes_); }

std::array<std::uint8_t, SecretKey::kSize> SecretKey::fingerprint(std::string_view context) const {
  return derive_bytes(context, bytes_);
}

std::array<std::uint8_t, SecretKey::kSize> SecretKey::keyed_hash(std::span<const std::uint8_t> input) const {
  return blake3::keyed_hash(bytes_, input);
}

bool operator==(const SecretKey& a, const SecretKey& b) {
  // sodium_memcmp takes the same time wherever the first difference lies, unlike the array's own
  // comparison.
  return sodium_memcmp(a.bytes_.data(), b.bytes_.data(), SecretKey::kSize) == 0;
}

std::ostream& operator<<(std::ostream& out, const SecretKey&) { return out << "SecretKey(***)"; }

SecretKey derive_key(std::string_view context, std::span<const std::uint8_t> material) {
  auto derived = blake3::derive_key(context, material);
  SecretKey key(derived);
  wipe(derived);
  return key;
}

std::array<std::uint8_t, SecretKey::kSize> derive_bytes(std::string_view context,
                                                        std::span<const std::uint8_t> material) {
  // Returned as a plain array that nothing wipes, so a caller that treats the result as secret
  // must clear it.
  return blake3::derive_key(context, material);
}

}  // namespace foundation::crypto
