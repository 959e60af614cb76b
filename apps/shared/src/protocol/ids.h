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

struct ChannelKeyTag {
  static constexpr std::string_view name = "ChannelKey";
};
struct ChannelIdTag {
  static constexpr std::string_view name = "ChannelId";
};
struct MessageIdTag {
  static constexpr std::string_view name = "MessageId";
};

// A device's identifier in its vault, drawn at random when the vault is created or
// restored on the device.
using DeviceId = FixedId<16, DeviceIdTag>;
// The Ed25519 public key of a device's signer.
using DeviceKey = FixedId<32, DeviceKeyTag>;
// The Ed25519 public key of the vault's channel signer.
using ChannelKey = FixedId<32, ChannelKeyTag>;
// A relay message's identifier (named by the relay frames only).
using MessageId = FixedId<16, MessageIdTag>;

// The identifier of a channel key: what two devices compare to learn that they
// belong to the same vault.
class ChannelId : public FixedId<32, ChannelIdTag> {
 public:
  using FixedId::FixedId;
  ChannelId(const FixedId& id) : FixedId(id) {}  // NOLINT(google-explicit-constructor)

  static std::optional<ChannelId> from_hex(std::string_view text) {
    auto id = FixedId::from_hex(text);
    if (!id) return std::nullopt;
    return ChannelId(*id);
  }
  // BLAKE3 key derivation of the key's 32 bytes under the channel id label.
  static ChannelId of(const ChannelKey& key);
};

// An Ed25519 signature, held as its two 32-byte halves (R, then S).
class Signature {
 public:
  using Half = std::array<std::uint8_t, 32>;
  using Bytes = std::array<std::uint8_t, 64>;

  Signature() = default;
  Signature(const Half& r, const Half& s) : r_(r), s_(s) {}

  static Signature from_bytes(const Bytes& bytes);
  Bytes to_bytes() const;
  const Half& r() const { return r_; }
  const Half& s() const { return s_; }

  friend bool operator==(const Signature&, const Signature&) = default;
  // Always "Signature(..)".
  friend std::ostream& operator<<(std::ostream& out, const Signature& signature);

 private:
  Half r_{};
  Half s_{};
};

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
template <>
struct std::hash<protocol::ChannelId> : protocol::FixedIdHash {};
