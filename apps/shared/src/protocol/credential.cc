/*
 * Builds and checks the proof a device gives in a hello: two Ed25519 signatures, one by the
 * channel's key and one by the device's, over the same bytes. Signers are made from 32-byte seeds
 * and hold the only secrets here, wiping them when moved from or destroyed. Both the answering and
 * the verifying side rebuild the signed bytes through one function, so a change there changes what
 * every peer must agree on. A credential read from the wire is only parsed; its claims count once
 * verify_for has returned a channel id for the expected kind and challenge.
 */
#include "protocol/credential.h"

#include <sodium.h>

#include <cstdlib>
#include <ostream>
#include <string_view>

#include "protocol/contexts.h"

namespace protocol {

namespace {

void start_sodium() {
  // Thread-safe and idempotent; only selects faster implementations.
  [[maybe_unused]] static const int started = sodium_init();
}

// Seed → (64-byte secret, public key). Key generation from a seed cannot fail.
void keypair(std::span<const std::uint8_t, 32> seed, std::array<std::uint8_t, 64>& secret,
             std::array<std::uint8_t, 32>& public_key) {
  start_sodium();
  crypto_sign_seed_keypair(public_key.data(), secret.data(), seed.data());
}

// Does not start libsodium itself: a secret filled by keypair has already been through
// start_sodium.
Signature sign_with(const std::array<std::uint8_t, 64>& secret, std::span<const std::uint8_t> message) {
  Signature::Bytes bytes{};
  if (crypto_sign_detached(bytes.data(), nullptr, message.data(), message.size(), secret.data()) != 0) {
    std::abort();  // signing with a well-formed key never fails
  }
  return Signature::from_bytes(bytes);
}

// libsodium's verification refuses a non-canonical S, a small-order R, and a
// public key that is non-canonical or of small order.
bool verifies(const Signature& signature, std::span<const std::uint8_t> message,
              const std::array<std::uint8_t, 32>& public_key) {
  start_sodium();
  const auto bytes = signature.to_bytes();
  return crypto_sign_verify_detached(bytes.data(), message.data(), message.size(), public_key.data()) == 0;
}

// The relay label is the longer of the two at 34 bytes; challenge, channel id, device id and
// device key follow. That makes 146 bytes for a relay hello and 145 for a peer hello, whose label
// has 33.
constexpr std::size_t kMaxMessage = 34 + 32 + 32 + 16 + 32;

struct SignedMessage {
  std::array<std::uint8_t, kMaxMessage> bytes{};
  std::size_t size = 0;
  // The copy is unchecked, so all parts together must fit in kMaxMessage; a longer label or a new
  // field needs that sum raised first.
  void add(std::span<const std::uint8_t> part) {
    std::copy(part.begin(), part.end(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    size += part.size();
  }
  // Points into this object, so the message must outlive the span; the unused tail of the buffer
  // is left out.
  std::span<const std::uint8_t> view() const { return std::span(bytes).first(size); }
};

// Fields are joined without length prefixes, which stays unambiguous because each one after the
// label has a fixed width. The label separates the kinds, so a signature made for a peer hello
// does not verify as a relay hello.
SignedMessage signed_message(HelloKind kind, const Challenge& challenge, const ChannelId& channel,
                             const DeviceId& device, const DeviceKey& device_key) {
  const std::string_view label = kind == HelloKind::peer ? contexts::kPeerHello : contexts::kRelayHello;
  SignedMessage out;
  out.add(std::span(reinterpret_cast<const std::uint8_t*>(label.data()), label.size()));
  out.add(challenge);
  out.add(channel.bytes());
  out.add(device.bytes());
  out.add(device_key.bytes());
  return out;
}

}  // namespace

DeviceSigner DeviceSigner::from_seed(std::span<const std::uint8_t, 32> seed) {
  DeviceSigner signer;
  DeviceKey::Bytes key{};
  // The secret is written straight into the signer, so no local copy is left to wipe.
  keypair(seed, signer.secret_, key);
  signer.public_key_ = DeviceKey(key);
  return signer;
}

DeviceSigner::DeviceSigner(DeviceSigner&& other) noexcept
    : secret_(other.secret_), public_key_(other.public_key_) {
  // Copying an array leaves the source intact, so it is wiped here; the moved-from signer keeps
  // its public key but can no longer sign for it.
  sodium_memzero(other.secret_.data(), other.secret_.size());
}

DeviceSigner& DeviceSigner::operator=(DeviceSigner&& other) noexcept {
  // Without this test a self-move would wipe the signer's own secret.
  if (this != &other) {
    secret_ = other.secret_;
    public_key_ = other.public_key_;
    sodium_memzero(other.secret_.data(), other.secret_.size());
  }
  return *this;
}

DeviceSigner::~DeviceSigner() { sodium_memzero(secret_.data(), secret_.size()); }

Signature DeviceSigner::sign(std::span<const std::uint8_t> message) const { return sign_with(secret_, message); }

ChannelSigner ChannelSigner::from_seed(std::span<const std::uint8_t, 32> seed) {
  ChannelSigner signer;
  ChannelKey::Bytes key{};
  keypair(seed, signer.secret_, key);
  signer.public_key_ = ChannelKey(key);
  // Derived the same way as in verify_for, so the id signed here matches the one the verifier
  // computes.
  signer.channel_id_ = ChannelId::of(signer.public_key_);
  return signer;
}

ChannelSigner::ChannelSigner(ChannelSigner&& other) noexcept
    : secret_(other.secret_), public_key_(other.public_key_), channel_id_(other.channel_id_) {
  sodium_memzero(other.secret_.data(), other.secret_.size());
}

ChannelSigner& ChannelSigner::operator=(ChannelSigner&& other) noexcept {
  if (this != &other) {
    secret_ = other.secret_;
    public_key_ = other.public_key_;
    channel_id_ = other.channel_id_;
    sodium_memzero(other.secret_.data(), other.secret_.size());
  }
  return *this;
}

ChannelSigner::~ChannelSigner() { sodium_memzero(secret_.data(), secret_.size()); }

Signature ChannelSigner::sign(std::span<const std::uint8_t> message) const { return sign_with(secret_, message); }

const char* message(InvalidCredential) { return "invalid credential"; }

std::ostream& operator<<(std::ostream& out, InvalidCredential error) { return out << message(error); }

Credential Credential::answer_for(HelloKind kind, const Challenge& challenge, const ChannelSigner& channel,
                                  const DeviceId& device, const DeviceSigner& signer) {
  const auto signed_bytes = signed_message(kind, challenge, channel.channel_id(), device, signer.public_key());
  return Credential{channel.public_key(), device, signer.public_key(), channel.sign(signed_bytes.view()),
                    signer.sign(signed_bytes.view())};
}

result::Result<ChannelId, InvalidCredential> Credential::verify_for(HelloKind kind,
                                                                    const Challenge& challenge) const {
  // signed_message gives every kind but peer the relay label, so an out-of-range value would
  // otherwise be checked as a relay hello.
  if (kind != HelloKind::peer && kind != HelloKind::relay) return result::unexpected(InvalidCredential{});
  // The id is computed from the key the credential carries, never taken from the sender. A valid
  // result proves possession of that channel key; whether the channel is an expected one is for
  // the caller to decide from the returned id.
  const ChannelId id = ChannelId::of(channel_key);
  const auto signed_bytes = signed_message(kind, challenge, id, device, device_key);
  if (!verifies(channel_signature, signed_bytes.view(), channel_key.bytes())) {
    return result::unexpected(InvalidCredential{});
  }
  // The device's signature covers the channel id too, so it cannot be paired with another
  // channel's key.
  if (!verifies(device_signature, signed_bytes.view(), device_key.bytes())) {
    return result::unexpected(InvalidCredential{});
  }
  return id;
}

// Writes 32 + 16 + 32 + 64 + 64 = 208 bytes of fields; order and widths must match read.
void Credential::encode_into(record::Writer& writer) const {
  writer.fixed(channel_key.bytes());
  writer.fixed(device.bytes());
  writer.fixed(device_key.bytes());
  writer.fixed(channel_signature.to_bytes());
  writer.fixed(device_signature.to_bytes());
}

record::Decoded<Credential> Credential::read(record::Reader& reader) {
  RESULT_TRY(auto channel_key, reader.fixed<32>());
  RESULT_TRY(auto device, reader.fixed<16>());
  RESULT_TRY(auto device_key, reader.fixed<32>());
  RESULT_TRY(auto channel_signature, reader.fixed<64>());
  RESULT_TRY(auto device_signature, reader.fixed<64>());
  return Credential{ChannelKey(channel_key), DeviceId(device), DeviceKey(device_key),
                    Signature::from_bytes(channel_signature), Signature::from_bytes(device_signature)};
}

// Prints the identifying fields and leaves both signatures out.
std::ostream& operator<<(std::ostream& out, const Credential& credential) {
  return out << "Credential(" << credential.channel_key << ", " << credential.device << ", "
             << credential.device_key << ")";
}

}  // namespace protocol
