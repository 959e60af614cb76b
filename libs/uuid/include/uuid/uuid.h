// A 128-bit universally unique identifier: its text forms, the version-8 shape given to
// derived identifiers and the time-ordered version 7 of new records.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "result/result.h"

namespace uuid {

class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // The nil identifier (all zero).
  constexpr Uuid() = default;
  constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // The standard text forms: hyphenated 8-4-4-4-12, 32 hexadecimal digits, the hyphenated
  // form in braces, or "urn:uuid:" and the hyphenated form; hexadecimal digits in either
  // case. Nothing else: no spaces, no other hyphen positions.
  static std::optional<Uuid> parse(std::string_view text);

  const Bytes& bytes() const { return bytes_; }
  // The high four bits of byte 6.
  unsigned version() const { return bytes_[6] >> 4; }
  // True for the variant of RFC 4122/9562 (high bits 10 in byte 8).
  bool is_rfc_variant() const { return (bytes_[8] & 0xC0) == 0x80; }
  bool is_nil() const;

  // Hyphenated, lower case: "0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a10".
  std::string to_string() const;

  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend std::strong_ordering operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

std::ostream& operator<<(std::ostream& out, const Uuid& id);

// The first 16 bytes of `material` with the version set to 8 and the RFC variant bits:
// the shape of identifiers derived from content, identical on every device.
// `material` must hold at least 16 bytes.
Uuid v8_from(std::span<const std::uint8_t> material);

enum class UuidError : std::uint8_t { random_unavailable };
const char* to_string(UuidError error);
std::ostream& operator<<(std::ostream& out, UuidError error);

// Time-ordered version-7 identifiers: 48 bits of Unix milliseconds, then random bits.
// Identifiers issued by one generator are strictly increasing even within one millisecond
// or when the clock steps back: the random part then counts up from the previous one.
class V7Generator {
 public:
  // `random_tail` holds 10 freshly drawn random bytes; used for a new millisecond.
  Uuid next(std::int64_t unix_millis, const std::array<std::uint8_t, 10>& random_tail);

 private:
  std::uint64_t millis_ = 0;
  std::uint16_t rand_a_ = 0;  // 12 bits
  std::uint64_t rand_b_ = 0;  // 62 bits
  bool started_ = false;
};

// A new version-7 identifier from the system clock and random source, ordered after every
// identifier this process issued before.
result::Result<Uuid, UuidError> new_v7();

}  // namespace uuid
