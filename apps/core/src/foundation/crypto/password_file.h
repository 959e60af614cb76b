// The password-sealed file: a whole file encrypted under a key stretched from a password
// the user chooses, so that it can leave the device (encrypted backups).
//
// Layout (little-endian): "TALLISF", 0x1A, version 0x01, m_cost, t_cost, p_cost (each
// 32-bit), a 16-byte random salt, then a sealed box of the content whose associated data
// is those 37 header bytes: changing any header byte makes the body fail to open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/crypto/error.h"
#include "foundation/crypto/kdf.h"
#include "foundation/crypto/random.h"
#include "foundation/crypto/secret_key.h"
#include "foundation/crypto/wipe.h"
#include "result/result.h"

namespace foundation::crypto {

// A password held in Unicode canonical composition (NFC), so that precomposed and
// combining accents give the same key. Its bytes are wiped when dropped.
class Password {
 public:
  // Text that is not valid UTF-8 is kept byte for byte: it cannot be composed, and
  // replacing its bad bytes would let different passwords open the same file.
  explicit Password(std::string_view text);

  // More than 7 characters (Unicode scalar values, counted after composition).
  bool is_long_enough() const;
  std::size_t characters() const;
  // The composed text's UTF-8 bytes.
  std::span<const std::uint8_t> bytes() const { return utf8_.span(); }

 private:
  SecretBytes utf8_;
};

// Always "Password(***)".
std::ostream& operator<<(std::ostream& out, const Password& password);
void PrintTo(const Password& password, std::ostream* out);

class PasswordFileError {
 public:
  enum class Kind : std::uint8_t {
    NotSealed,
    NewerVersion,
    WrongPassword,
    PasswordTooShort,
    Crypto,
  };

  PasswordFileError(Kind kind) : kind_(kind) {}  // NOLINT: implicit, like an enumerator
  static PasswordFileError Crypto(CryptoError error);

  Kind kind() const { return kind_; }
  CryptoError crypto_error() const { return crypto_; }

  std::string message() const;
  bool operator==(const PasswordFileError&) const = default;

 private:
  Kind kind_;
  CryptoError crypto_{};
};

std::ostream& operator<<(std::ostream& out, const PasswordFileError& error);

namespace password_file {

inline constexpr std::size_t kHeaderSize = 37;
// A file is exactly this much longer than its content.
inline constexpr std::size_t kOverhead = 78;
inline constexpr std::uint8_t kVersion = 0x01;
// The heaviest costs `open` accepts, so that a file from outside cannot ask for
// unbounded memory or time; `seal` refuses anything `open` would.
inline constexpr std::uint32_t kMaxMCost = 131'072;  // KiB
inline constexpr std::uint32_t kMaxTCost = 16;
inline constexpr std::uint32_t kMaxPCost = 4;

// True when the costs lie within what `open` accepts.
bool accepts(const KdfParams& params);

// The key stretching used; replaceable so tests and the fuzz harness can count calls and
// keep costs light.
using Stretch = result::Result<SecretKey, CryptoError> (*)(std::span<const std::uint8_t> password,
                                                          std::span<const std::uint8_t> salt,
                                                          const KdfParams& params);

// `PasswordTooShort` for a password of 7 characters or fewer; `Crypto(InvalidKdfParams)`
// for costs outside what `open` accepts, before any stretching; `Crypto(RandomUnavailable)`
// when no salt or nonce can be drawn; `Crypto(EncryptionFailed)` for oversized content.
[[nodiscard]] result::Result<std::vector<std::uint8_t>, PasswordFileError> seal(
    std::span<const std::uint8_t> content, const Password& password, const KdfParams& params,
    EntropySource random = &system_entropy, Stretch stretch = &kdf::stretch);

// `NotSealed` for a short file, another magic, version 0, costs outside the accepted
// bounds (checked before any stretching) or costs Argon2id refuses; `NewerVersion` for a
// version above 1; `WrongPassword` when the body does not open, which cannot tell a wrong
// password from a damaged file. The password's length is not checked.
[[nodiscard]] result::Result<SecretBytes, PasswordFileError> open(std::span<const std::uint8_t> file,
                                                                 const Password& password,
                                                                 Stretch stretch = &kdf::stretch);

// At least 8 bytes beginning with the magic.
bool is_sealed(std::span<const std::uint8_t> bytes);

}  // namespace password_file
}  // namespace foundation::crypto
