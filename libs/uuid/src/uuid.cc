/*
 * Parses, formats and generates 16-byte identifiers. Parsing picks a text form by length alone,
 * then hands exactly 32 or 36 characters to one digit loop that relies on that length for its
 * bounds. Generation stamps version and variant bits over supplied bytes, or over a timestamp and
 * random tail kept in a generator that counts up when time does not advance. The process-wide
 * entry point reads entropy and the clock, then advances one shared generator under a mutex.
 */
#include "uuid/uuid.h"

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <ostream>

namespace uuid {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
// The last eight bytes lose their top two bits to the variant marker, which leaves 62 for the
// random count.
constexpr std::uint64_t kRandBMask = (std::uint64_t{1} << 62) - 1;
constexpr std::uint64_t kMillisMask = (std::uint64_t{1} << 48) - 1;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads 32 hexadecimal digits, with hyphens exactly at 8, 13, 18 and 23 when `hyphenated`.
std::optional<Uuid> parse_digits(std::string_view text, bool hyphenated) {
  Uuid::Bytes bytes{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    // These indexes count bytes, not characters: byte 4 follows 8 digits, and byte 6 follows 12
    // digits and one hyphen, so the hyphens tested stand at 8, 13, 18 and 23.
    if (hyphenated && (i == 4 || i == 6 || i == 8 || i == 10)) {
      if (text[at] != '-') return std::nullopt;
      ++at;
    }
    const int hi = hex_value(text[at]);
    const int lo = hex_value(text[at + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    at += 2;
  }
  return Uuid(bytes);
}

// Folds the text but not the prefix, so the prefix must be given in lower case.
bool has_prefix_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
  switch (text.size()) {
    case 32: return parse_digits(text, false);
    case 36: return parse_digits(text, true);
    case 38:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return parse_digits(text.substr(1, 36), true);
    case 45:
      if (!has_prefix_ignoring_case(text, "urn:uuid:")) return std::nullopt;
      return parse_digits(text.substr(9), true);
    default: return std::nullopt;
  }
}

bool Uuid::is_nil() const {
  for (const auto b : bytes_) {
    if (b != 0) return false;
  }
  return true;
}

std::string Uuid::to_string() const {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHexDigits[bytes_[i] >> 4]);
    out.push_back(kHexDigits[bytes_[i] & 0x0F]);
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const Uuid& id) { return out << id.to_string(); }

Uuid v8_from(std::span<const std::uint8_t> material) {
  Uuid::Bytes bytes{};
  // Shorter material leaves zero bytes at the end; bytes past the sixteenth are ignored.
  for (std::size_t i = 0; i < bytes.size() && i < material.size(); ++i) bytes[i] = material[i];
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x80);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return Uuid(bytes);
}

const char* to_string(UuidError error) {
  switch (error) {
    case UuidError::random_unavailable: return "the system random generator is unavailable";
  }
  return "unknown uuid error";
}

std::ostream& operator<<(std::ostream& out, UuidError error) { return out << to_string(error); }

Uuid V7Generator::next(std::int64_t unix_millis, const std::array<std::uint8_t, 10>& random_tail) {
  const std::uint64_t now = unix_millis < 0 ? 0 : static_cast<std::uint64_t>(unix_millis) & kMillisMask;
  // The first call must seed the state whatever the clock says, hence the test of started_ beside
  // the time.
  if (!started_ || now > millis_) {
    millis_ = now;
    rand_a_ = static_cast<std::uint16_t>((random_tail[0] << 8 | random_tail[1]) & 0x0FFF);
    rand_b_ = 0;
    for (std::size_t i = 2; i < 10; ++i) rand_b_ = rand_b_ << 8 | random_tail[i];
    rand_b_ &= kRandBMask;
    started_ = true;
  } else {
    // Same millisecond, or the clock stepped back: count up so that order still holds.
    rand_b_ = (rand_b_ + 1) & kRandBMask;
    // Zero after the increment means the 62-bit count wrapped, so it carries into the 12-bit field
    // and from there into the millisecond. With millis_ 1000 and both fields full, the result is
    // 1001, 0, 0.
    if (rand_b_ == 0) {
      rand_a_ = static_cast<std::uint16_t>((rand_a_ + 1) & 0x0FFF);
      if (rand_a_ == 0) millis_ = (millis_ + 1) & kMillisMask;
    }
  }
  Uuid::Bytes bytes{};
  // Big-endian order makes a bytewise comparison follow time first, then the counters.
  for (std::size_t i = 0; i < 6; ++i) bytes[i] = static_cast<std::uint8_t>(millis_ >> (40 - 8 * i));
  bytes[6] = static_cast<std::uint8_t>(0x70 | rand_a_ >> 8);
  bytes[7] = static_cast<std::uint8_t>(rand_a_);
  for (std::size_t i = 0; i < 8; ++i) bytes[8 + i] = static_cast<std::uint8_t>(rand_b_ >> (56 - 8 * i));
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return Uuid(bytes);
}

result::Result<Uuid, UuidError> new_v7() {
  static std::mutex mutex;
  static V7Generator generator;
  std::array<std::uint8_t, 10> tail{};
  if (getentropy(tail.data(), tail.size()) != 0) return result::unexpected(UuidError::random_unavailable);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // The clock is read before the lock, so a thread may arrive with an older time than the last one
  // used; next then counts up.
  std::lock_guard lock(mutex);
  return generator.next(millis, tail);
}

}  // namespace uuid
