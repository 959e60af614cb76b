/*
 * Converts identifiers to and from hexadecimal, shortens them for logs, derives a channel's
 * identifier from its key, and splits a 64-byte signature into halves and joins it again.
 */
#include "protocol/ids.h"

#include <algorithm>
#include <ostream>

#include "blake3/blake3.h"
#include "hex/hex.h"
#include "protocol/contexts.h"

namespace protocol::detail {

std::string to_hex(std::span<const std::uint8_t> bytes) { return hex::encode(bytes); }

bool from_hex(std::string_view text, std::span<std::uint8_t> out) {
  // Tested before decoding, so that the copy fills out exactly: 16 bytes need 32 digits. A refusal
  // leaves out untouched.
  if (text.size() != out.size() * 2) return false;
  const auto bytes = hex::decode(text);
  if (!bytes) return false;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return true;
}

std::string debug_form(std::string_view type_name, std::span<const std::uint8_t> bytes) {
  std::string out(type_name);
  out += '(';
  // Asking first() for more bytes than the span holds is undefined, hence the cap; 4 bytes give 8
  // digits.
  out += to_hex(bytes.first(bytes.size() < 4 ? bytes.size() : 4));
  out += ')';
  return out;
}

}  // namespace protocol::detail

namespace protocol {

ChannelId ChannelId::of(const ChannelKey& key) {
  return ChannelId(blake3::derive_key(protocol::contexts::kRelayChannelId, key.bytes()));
}

Signature Signature::from_bytes(const Bytes& bytes) {
  Signature out;
  std::copy(bytes.begin(), bytes.begin() + 32, out.r_.begin());
  std::copy(bytes.begin() + 32, bytes.end(), out.s_.begin());
  return out;
}

Signature::Bytes Signature::to_bytes() const {
  Bytes out{};
  std::copy(r_.begin(), r_.end(), out.begin());
  std::copy(s_.begin(), s_.end(), out.begin() + 32);
  return out;
}

std::ostream& operator<<(std::ostream& out, const Signature&) { return out << "Signature(..)"; }

}  // namespace protocol
