// A 32-byte secret key: wiped when dropped, compared in constant time, never printed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string_view>

#include "foundation/crypto/error.h"
#include "result/result.h"

namespace foundation::crypto {

class SecretKey {
 public:
  static constexpr std::size_t kSize = 32;
  using Bytes = std::array<std::uint8_t, kSize>;

  // From 32 bytes just decrypted or decoded; the caller wipes its own copy.
  explicit SecretKey(const Bytes& bytes);
  // `InvalidKey` unless exactly 32 bytes are given.
  [[nodiscard]] static result::Result<SecretKey, CryptoError> from_bytes(std::span<const std::uint8_t> bytes);
  // 32 bytes from the system random source in one read.
  [[nodiscard]] static result::Result<SecretKey, CryptoError> random();

  SecretKey(const SecretKey& other);
  SecretKey& operator=(const SecretKey& other);
  // Moving copies and wipes the source, so at most one live copy remains.
  SecretKey(SecretKey&& other) noexcept;
  SecretKey& operator=(SecretKey&& other) noexcept;
  ~SecretKey();

  // BLAKE3 key derivation of the 32 key bytes under `context`.
  SecretKey derive(std::string_view context) const;
  // The same 32 bytes as `derive`, as a plain value that may be stored (a key check).
  std::array<std::uint8_t, kSize> fingerprint(std::string_view context) const;

  // BLAKE3 keyed hash of `input` under the 32 key bytes.
  std::array<std::uint8_t, kSize> keyed_hash(std::span<const std::uint8_t> input) const;

  std::span<const std::uint8_t, kSize> bytes() const { return bytes_; }

  // Looks at all 32 bytes whatever they hold.
  friend bool operator==(const SecretKey& a, const SecretKey& b);

 private:
  Bytes bytes_;
};

// Always "SecretKey(***)".
std::ostream& operator<<(std::ostream& out, const SecretKey& key);

// BLAKE3 key derivation under `context` of any key material (concatenations of a
// stretched PIN and a device secret, for example).
SecretKey derive_key(std::string_view context, std::span<const std::uint8_t> material);
std::array<std::uint8_t, SecretKey::kSize> derive_bytes(std::string_view context,
                                                        std::span<const std::uint8_t> material);

}  // namespace foundation::crypto
