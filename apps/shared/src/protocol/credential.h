// The two Ed25519 signers of device sync and the credential with which a device
// proves, over a challenge, that it belongs to a vault and which device it is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>

#include "protocol/ids.h"
#include "record/reader.h"
#include "record/writer.h"
#include "result/result.h"

namespace protocol {

using Seed = std::array<std::uint8_t, 32>;
using Challenge = std::array<std::uint8_t, 32>;

// An Ed25519 signing key (RFC 8032) of a device; its public key is the DeviceKey.
// The secret half is wiped when the signer is dropped; signers are shared, not copied.
class DeviceSigner {
 public:
  static DeviceSigner from_seed(std::span<const std::uint8_t, 32> seed);
  DeviceSigner(const DeviceSigner&) = delete;
  DeviceSigner& operator=(const DeviceSigner&) = delete;
  DeviceSigner(DeviceSigner&& other) noexcept;
  DeviceSigner& operator=(DeviceSigner&& other) noexcept;
  ~DeviceSigner();

  const DeviceKey& public_key() const { return public_key_; }
  Signature sign(std::span<const std::uint8_t> message) const;

 private:
  DeviceSigner() = default;
  std::array<std::uint8_t, 64> secret_{};
  DeviceKey public_key_;
};

// The vault's signing key, with the identifier of its public key computed once.
class ChannelSigner {
 public:
  static ChannelSigner from_seed(std::span<const std::uint8_t, 32> seed);
  ChannelSigner(const ChannelSigner&) = delete;
  ChannelSigner& operator=(const ChannelSigner&) = delete;
  ChannelSigner(ChannelSigner&& other) noexcept;
  ChannelSigner& operator=(ChannelSigner&& other) noexcept;
  ~ChannelSigner();

  const ChannelKey& public_key() const { return public_key_; }
  const ChannelId& channel_id() const { return channel_id_; }
  Signature sign(std::span<const std::uint8_t> message) const;

 private:
  ChannelSigner() = default;
  std::array<std::uint8_t, 64> secret_{};
  ChannelKey public_key_;
  ChannelId channel_id_;
};

// Which hello a credential answers; its label opens the signed message.
enum class HelloKind : std::uint8_t { relay = 0, peer = 1 };

// A credential that does not verify; which check failed is not told.
struct InvalidCredential {
  bool operator==(const InvalidCredential&) const = default;
};
const char* message(InvalidCredential);  // "invalid credential"
std::ostream& operator<<(std::ostream& out, InvalidCredential error);

struct Credential {
  static constexpr std::size_t kEncodedSize = 208;

  ChannelKey channel_key;
  DeviceId device;
  DeviceKey device_key;
  Signature channel_signature;
  Signature device_signature;

  // Both signatures over (kind's label ‖ challenge ‖ channel id ‖ device ‖ device key).
  static Credential answer_for(HelloKind kind, const Challenge& challenge, const ChannelSigner& channel,
                               const DeviceId& device, const DeviceSigner& signer);
  // The channel id of the credential's channel key when both signatures verify
  // strictly (canonical encodings, no small-order points).
  [[nodiscard]] result::Result<ChannelId, InvalidCredential> verify_for(HelloKind kind,
                                                                       const Challenge& challenge) const;

  // The relay-hello kind.
  static Credential answer(const Challenge& challenge, const ChannelSigner& channel, const DeviceId& device,
                           const DeviceSigner& signer) {
    return answer_for(HelloKind::relay, challenge, channel, device, signer);
  }
  [[nodiscard]] result::Result<ChannelId, InvalidCredential> verify(const Challenge& challenge) const {
    return verify_for(HelloKind::relay, challenge);
  }

  // The five fields raw, in order (208 bytes).
  void encode_into(record::Writer& writer) const;
  [[nodiscard]] static record::Decoded<Credential> read(record::Reader& reader);

  friend bool operator==(const Credential&, const Credential&) = default;
};

std::ostream& operator<<(std::ostream& out, const Credential& credential);

}  // namespace protocol
