#include "foundation/crypto/wipe.h"

#include <sodium.h>

#include <ostream>
#include <utility>

namespace foundation::crypto {

void wipe(std::span<std::uint8_t> bytes) {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
  if (this != &other) {
    wipe(bytes_);
    bytes_ = other.bytes_;
  }
  return *this;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::exchange(other.bytes_, {})) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    wipe(bytes_);
    bytes_ = std::exchange(other.bytes_, {});
  }
  return *this;
}

SecretBytes::~SecretBytes() { wipe(bytes_); }

std::vector<std::uint8_t> SecretBytes::release() && { return std::exchange(bytes_, {}); }

bool operator==(const SecretBytes& a, const SecretBytes& b) {
  if (a.size() != b.size()) return false;
  return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::ostream& operator<<(std::ostream& out, const SecretBytes&) { return out << "SecretBytes(***)"; }

void PrintTo(const SecretBytes& bytes, std::ostream* out) { *out << bytes; }

std::ostream& operator<<(std::ostream& out, const SecretText&) { return out << "SecretText(***)"; }

void PrintTo(const SecretText& text, std::ostream* out) { *out << text; }

}  // namespace foundation::crypto
