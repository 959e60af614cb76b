/*
 * Turns content into an encrypted file that carries its own key-stretching costs and salt, and
 * back again. Sealing builds the plain header first, stretches the password with the salt inside
 * it, then encrypts the content with that header as associated data, so the header must be
 * complete before the box is made. Opening reads the same offsets, and checks the version and
 * costs before it pays for the stretch. Both directions share one set of cost limits and see the
 * password through the same composed bytes.
 */
#include "foundation/crypto/password_file.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <ostream>

#include "foundation/crypto/aead.h"

namespace foundation::crypto {
namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'T', 'A', 'L', 'L', 'I', 'S', 'F', 0x1A};
constexpr std::size_t kSaltSize = 16;
// The magic fills bytes 0 to 7, the version byte 8, the three 4-byte costs bytes 9 to 20 and the
// salt bytes 21 to 36.
constexpr std::size_t kVersionOffset = 8;
constexpr std::size_t kCostsOffset = 9;
constexpr std::size_t kSaltOffset = 21;

// The sizes are written by hand in two files, so the build stops if they drift apart: 21 + 16 =
// 37, and 37 plus the box's 41 bytes gives 78.
static_assert(kSaltOffset + kSaltSize == password_file::kHeaderSize);
static_assert(password_file::kHeaderSize + aead::kOverhead == password_file::kOverhead);

// UTF-16 scratch that held the password, wiped when released.
class WipedUnits {
 public:
  // Allocated once at its final size and never resized, so no reallocation can leave an unwiped
  // copy behind.
  explicit WipedUnits(std::size_t size) : units_(size) {}
  WipedUnits(const WipedUnits&) = delete;
  WipedUnits& operator=(const WipedUnits&) = delete;
  ~WipedUnits() { wipe({reinterpret_cast<std::uint8_t*>(units_.data()), units_.size() * sizeof(UChar)}); }
  UChar* data() { return units_.data(); }
  std::int32_t size() const { return static_cast<std::int32_t>(units_.size()); }

 private:
  std::vector<UChar> units_;
};

// The NFC form of valid UTF-8 text, or nothing when the text is not valid UTF-8 or ICU
// cannot compose it. Every intermediate buffer is wiped.
bool compose(std::string_view text, SecretBytes& out) {
  // ICU counts in int32_t. UTF-16 needs at most one unit per UTF-8 byte, and the division by 4
  // leaves room for text that grows under normalization.
  if (text.size() > static_cast<std::size_t>(INT32_MAX / 4)) return false;
  const auto length = static_cast<std::int32_t>(text.size());
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t units = 0;
  // A sizing call: without a buffer ICU reports the length through `units` and sets the overflow
  // status, which is expected here. Other failures, such as malformed UTF-8, end the attempt.
  u_strFromUTF8(nullptr, 0, &units, text.data(), length, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  WipedUnits source(static_cast<std::size_t>(units) + 1);
  // ICU functions return at once when handed a failing status, so the overflow left by the sizing
  // call must be cleared before the real one.
  status = U_ZERO_ERROR;
  u_strFromUTF8(source.data(), source.size(), &units, text.data(), length, &status);
  if (U_FAILURE(status)) return false;

  // ICU owns this shared instance, so it is not closed here.
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return false;
  std::int32_t composed_units = unorm2_normalize(nfc, source.data(), units, nullptr, 0, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  WipedUnits composed(static_cast<std::size_t>(composed_units) + 1);
  status = U_ZERO_ERROR;
  composed_units = unorm2_normalize(nfc, source.data(), units, composed.data(), composed.size(), &status);
  if (U_FAILURE(status)) return false;

  std::int32_t bytes = 0;
  u_strToUTF8(nullptr, 0, &bytes, composed.data(), composed_units, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  // For "e" followed by U+0301, 3 bytes come in, 2 units are read, 1 unit remains after
  // composition and 2 bytes (C3 A9) are written here.
  SecretBytes utf8(static_cast<std::size_t>(bytes));
  status = U_ZERO_ERROR;
  u_strToUTF8(reinterpret_cast<char*>(utf8.data()), bytes, &bytes, composed.data(), composed_units, &status);
  // Exactly filled, ICU reports a missing terminator, which this buffer does not need.
  if (U_FAILURE(status)) return false;
  out = std::move(utf8);
  return true;
}

// Little-endian whatever the processor's own order: 00 00 01 00 reads as 65536. Nothing is
// bounds-checked here, so `open` tests the file size first.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
         std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

void write_u32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

Password::Password(std::string_view text) {
  // Text over the length limit of `compose`, or that ICU fails on, is also kept raw.
  if (!compose(text, utf8_)) {
    utf8_ = SecretBytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
}

// In C3 A9 only C3 counts, giving one character. In text kept raw, stray continuation bytes add
// nothing to the count.
std::size_t Password::characters() const {
  // Every byte that does not continue a UTF-8 sequence starts a scalar value.
  return static_cast<std::size_t>(
      std::count_if(utf8_.begin(), utf8_.end(), [](std::uint8_t b) { return (b & 0xC0) != 0x80; }));
}

// Seven "e" plus combining accent pairs are typed as 14 scalar values but count as 7 once
// composed, which is too short.
bool Password::is_long_enough() const { return characters() > 7; }

std::ostream& operator<<(std::ostream& out, const Password&) { return out << "Password(***)"; }

void PrintTo(const Password& password, std::ostream* out) { *out << password; }

// Sets both parts. The plain constructor given Kind::Crypto would leave `crypto_` at its zero
// value, and `message` would describe that instead.
PasswordFileError PasswordFileError::Crypto(CryptoError error) {
  PasswordFileError e(Kind::Crypto);
  e.crypto_ = error;
  return e;
}

std::string PasswordFileError::message() const {
  switch (kind_) {
    case Kind::NotSealed: return "not a password-protected file";
    case Kind::NewerVersion: return "the file comes from a newer version";
    case Kind::WrongPassword: return "wrong password or damaged file";
    case Kind::PasswordTooShort: return "the password is too short";
    case Kind::Crypto: return crypto::message(crypto_);
  }
  // Reached only if `kind_` holds a value that is no enumerator.
  return "wrong password or damaged file";
}

std::ostream& operator<<(std::ostream& out, const PasswordFileError& error) { return out << error.message(); }

namespace password_file {

// The rule m ≥ 8 × p is not tested here: m 8 with p 4 passes, and it is left to the stretch to
// refuse such costs.
bool accepts(const KdfParams& params) {
  return params.m_cost >= 8 && params.m_cost <= kMaxMCost && params.t_cost >= 1 &&
         params.t_cost <= kMaxTCost && params.p_cost >= 1 && params.p_cost <= kMaxPCost;
}

result::Result<std::vector<std::uint8_t>, PasswordFileError> seal(std::span<const std::uint8_t> content,
                                                                  const Password& password,
                                                                  const KdfParams& params,
                                                                  EntropySource random, Stretch stretch) {
  if (!password.is_long_enough()) return result::unexpected(PasswordFileError::Kind::PasswordTooShort);
  // A file sealed with costs `open` refuses could never be restored.
  if (!accepts(params)) return result::unexpected(PasswordFileError::Crypto(CryptoError::InvalidKdfParams));

  std::vector<std::uint8_t> header(kHeaderSize);
  std::copy(kMagic.begin(), kMagic.end(), header.begin());
  header[kVersionOffset] = kVersion;
  write_u32(header.data() + kCostsOffset, params.m_cost);
  write_u32(header.data() + kCostsOffset + 4, params.t_cost);
  write_u32(header.data() + kCostsOffset + 8, params.p_cost);
  // A view into the header, so the draw below writes the salt straight into its place in the file.
  const std::span<std::uint8_t> salt(header.data() + kSaltOffset, kSaltSize);
  if (auto drawn = fill_random(salt, random); !drawn) return result::unexpected(PasswordFileError::Crypto(drawn.error()));

  auto key = stretch(password.bytes(), salt, params);
  if (!key) return result::unexpected(PasswordFileError::Crypto(CryptoError::InvalidKdfParams));
  // The header is final from here on: a byte changed after this call would make the file
  // impossible to open.
  auto box = aead::seal(*key, content, header, random);
  if (!box) return result::unexpected(PasswordFileError::Crypto(box.error()));

  std::vector<std::uint8_t> file;
  file.reserve(header.size() + box->size());
  file.insert(file.end(), header.begin(), header.end());
  file.insert(file.end(), box->begin(), box->end());
  return file;
}

result::Result<SecretBytes, PasswordFileError> open(std::span<const std::uint8_t> file, const Password& password,
                                                    Stretch stretch) {
  // The size test must come before the version byte is read, since `is_sealed` vouches for 8 bytes
  // only. A file of exactly 37 bytes passes and fails later, as an empty box.
  if (!is_sealed(file) || file.size() < kHeaderSize || file[kVersionOffset] == 0)
    return result::unexpected(PasswordFileError::Kind::NotSealed);
  if (file[kVersionOffset] != kVersion) return result::unexpected(PasswordFileError::Kind::NewerVersion);
  const KdfParams params{read_u32(file, kCostsOffset), read_u32(file, kCostsOffset + 4),
                         read_u32(file, kCostsOffset + 8)};
  // These costs come from bytes not yet authenticated, so they are limited before they decide how
  // much memory is used: at most 131,072 KiB, or 128 MiB.
  if (!accepts(params)) return result::unexpected(PasswordFileError::Kind::NotSealed);

  const auto header = file.first(kHeaderSize);
  auto key = stretch(password.bytes(), header.subspan(kSaltOffset, kSaltSize), params);
  if (!key) return result::unexpected(PasswordFileError::Kind::NotSealed);
  auto content = aead::open(*key, file.subspan(kHeaderSize), header);
  if (!content) return result::unexpected(PasswordFileError::Kind::WrongPassword);
  return std::move(*content);
}

bool is_sealed(std::span<const std::uint8_t> bytes) {
  // The size is tested first because std::equal reads 8 bytes from `bytes` without knowing where
  // it ends.
  return bytes.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), bytes.begin());
}

}  // namespace password_file
}  // namespace foundation::crypto
