// Fixed-size identifiers of the sync protocol, with their hexadecimal text and a
// debug form that never shows a whole value.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace protocol {

namespace detail {
std::string to_hex(std::span<const std::uint8_t> bytes);
bool from_hex(std::string_view text, std::span<std::uint8_t> out);
std::string debug_form(std::string_view type_name, std::span<const std::uint8_t> bytes);
}  // namespace detail

// N bytes compared, ordered and hashed bytewise; Tag names the type in its debug form.
template <std::size_t N, class Tag>
class FixedId {
 public:
  static constexpr std::size_t size = N;
  using Bytes = std::array<std::uint8_t, N>;

  constexpr FixedId() = default;
  constexpr explicit FixedId(const Bytes& bytes) : bytes_(bytes) {}

  const Bytes& bytes() const { return bytes_; }

  // Two lower-case digits per byte.
  std::string to_hex() const { return detail::to_hex(bytes_); }
  // Exactly 2 × N hexadecimal digits of either case; anything else gives nothing.
  static std::optional<FixedId> from_hex(std::string_view text) {
    Bytes out{};
    if (!detail::from_hex(text, out)) return std::nullopt;
    return FixedId(out);
  }
  // The type's name and the first 8 digits, for logs.
  std::string debug() const { return detail::debug_form(Tag::name, bytes_); }

  friend auto operator<=>(const FixedId&, const FixedId&) = default;
  friend bool operator==(const FixedId&, const FixedId&) = default;
  friend std::ostream& operator<<(std::ostream& out, const FixedId& id) { return out << id.debug(); }

 private:
  Bytes bytes_{};
};

struct DeviceIdTag {
  static constexpr std::string_view name = "DeviceId";
};
struct DeviceKeyTag {
  static constexpr std::string_view name = "DeviceKey";
};

// A device's identifier in its vault, drawn at random when the vault is created or
// restored on the device.
using DeviceId = FixedId<16, DeviceIdTag>;
// The Ed25519 public key of a device's signer.
using DeviceKey = FixedId<32, DeviceKeyTag>;

struct FixedIdHash {
  template <std::size_t N, class Tag>
  std::size_t operator()(const FixedId<N, Tag>& id) const {
    // The bytes are random or public keys: the first 8 make a good hash.
    std::size_t h = 0;
    for (std::size_t i = 0; i < sizeof(std::size_t) && i < N; ++i) h = (h << 8) | id.bytes()[i];
    return h;
  }
};

}  // namespace protocol

template <std::size_t N, class Tag>
struct std::hash<protocol::FixedId<N, Tag>> : protocol::FixedIdHash {};
