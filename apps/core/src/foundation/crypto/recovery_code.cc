#include "foundation/crypto/recovery_code.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/crypto/contexts.h"
#include "foundation/crypto/wipe.h"

namespace foundation::crypto::recovery_code {

namespace {

constexpr std::uint8_t kVersion = 0x01;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kPayloadSize = 1 + kKeySize + 2;
constexpr std::size_t kSymbolCount = kPayloadSize * 8 / 5;  // 280 bits, no padding
constexpr std::size_t kCodeLength = kSymbolCount + kSymbolCount / 4 - 1;  // with the dashes
constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

using Payload = std::array<std::uint8_t, kPayloadSize>;

// Zeroes a buffer that held key material when it goes out of scope.
template <std::size_t N>
struct Wiped {
  std::array<std::uint8_t, N> bytes{};
  ~Wiped() { wipe(bytes); }
};

std::array<std::uint8_t, 2> checksum(std::span<const std::uint8_t> versioned_key) {
  Wiped<32> derived;
  derived.bytes = derive_bytes(contexts::kRecoveryCodeChecksum, versioned_key);
  return {derived.bytes[0], derived.bytes[1]};
}

// The 5-bit value of one symbol, or -1. Lower case counts as upper case; O is 0;
// I and L are 1; U is not in the alphabet.
int symbol_value(char32_t c) {
  if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
  if (c == 'O') return 0;
  if (c == 'I' || c == 'L') return 1;
  for (int i = 0; i < 32; ++i) {
    if (static_cast<char32_t>(kAlphabet[i]) == c) return i;
  }
  return -1;
}

// The characters with the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Reads one UTF-8 scalar value at `pos`, advancing it; false for invalid UTF-8.
bool next_char(std::string_view text, std::size_t& pos, char32_t& out) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length;
  char32_t min;
  if (lead < 0x80) {
    out = lead;
    ++pos;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80, out = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800, out = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, out = lead & 0x07;
  } else {
    return false;
  }
  if (text.size() - pos < length) return false;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return false;
    out = (out << 6) | (byte(pos + i) & 0x3F);
  }
  if (out < min || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return false;
  pos += length;
  return true;
}

}  // namespace

SecretText encode(const SecretKey& master_key) {
  Wiped<kPayloadSize> payload;
  payload.bytes[0] = kVersion;
  const auto key = master_key.bytes();
  std::copy(key.begin(), key.end(), payload.bytes.begin() + 1);
  const auto sum = checksum(std::span(payload.bytes).first(1 + kKeySize));
  payload.bytes[kPayloadSize - 2] = sum[0];
  payload.bytes[kPayloadSize - 1] = sum[1];

  // Written in place at its final size: nothing is reallocated and left unwiped.
  SecretBytes code(kCodeLength);
  std::size_t at = 0;
  std::uint32_t bits = 0;
  int held = 0;
  std::size_t written = 0;
  for (std::uint8_t b : payload.bytes) {
    bits = (bits << 8) | b;
    held += 8;
    while (held >= 5) {
      held -= 5;
      if (written > 0 && written % 4 == 0) code.data()[at++] = '-';
      code.data()[at++] = static_cast<std::uint8_t>(kAlphabet[(bits >> held) & 0x1F]);
      ++written;
    }
  }
  wipe({reinterpret_cast<std::uint8_t*>(&bits), sizeof bits});
  return SecretText(std::move(code));
}

result::Result<SecretKey, CryptoError> decode(std::string_view text) {
  const auto invalid = result::unexpected(CryptoError::InvalidRecoveryCode);
  // One byte of room past the payload: a longer code is refused as soon as it
  // overflows, whatever the length of the text.
  Wiped<kPayloadSize + 1> out;
  std::size_t produced = 0;
  std::uint32_t bits = 0;
  int held = 0;
  bool ok = true;
  for (std::size_t pos = 0; ok && pos < text.size();) {
    char32_t c;
    if (!next_char(text, pos, c)) {
      ok = false;
      break;
    }
    if (c == '-' || is_white_space(c)) continue;
    const int value = symbol_value(c);
    if (value < 0) {
      ok = false;
      break;
    }
    bits = ((bits << 5) | static_cast<std::uint32_t>(value)) & 0xFFF;
    held += 5;
    if (held >= 8) {
      held -= 8;
      if (produced == out.bytes.size()) {
        ok = false;
        break;
      }
      out.bytes[produced++] = static_cast<std::uint8_t>(bits >> held);
    }
  }
  const bool leftover_zero = (bits & ((1u << held) - 1)) == 0;
  wipe({reinterpret_cast<std::uint8_t*>(&bits), sizeof bits});
  if (!ok || !leftover_zero || produced != kPayloadSize || out.bytes[0] != kVersion) return invalid;
  const auto sum = checksum(std::span(out.bytes).first(1 + kKeySize));
  // Not secret-dependent timing worth hiding: the checksum is public redundancy.
  if (sum[0] != out.bytes[kPayloadSize - 2] || sum[1] != out.bytes[kPayloadSize - 1]) return invalid;
  Wiped<kKeySize> key;
  std::copy(out.bytes.begin() + 1, out.bytes.begin() + 1 + kKeySize, key.bytes.begin());
  return SecretKey(key.bytes);
}

}  // namespace foundation::crypto::recovery_code
