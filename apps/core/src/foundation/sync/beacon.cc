/*
 * Builds the beacon one device advertises and turns sightings of other beacons into addresses to
 * dial. A keyed BLAKE3 tag over version, nonce and port ties the two sides together: announce()
 * makes it, and candidates() recomputes it from the received nonce and port before it reads any
 * address. The address list itself is not covered by the tag, so it is filtered separately down to
 * private IPv4.
 */
#include "foundation/sync/beacon.h"

#include <sodium.h>

#include <array>
#include <span>
#include <string_view>

#include "blake3/blake3.h"
#include "foundation/crypto/contexts.h"
#include "hex/hex.h"

namespace foundation::sync {
namespace {

constexpr std::size_t kInstanceSize = 8;

// Both sides must hash the same bytes: the version text, the 16 raw nonce bytes, then the port
// with its high byte first. Port 8080 goes in as 0x1F, 0x90.
blake3::Hash tag_of(const crypto::SecretKey& key, std::span<const std::uint8_t> nonce, std::uint16_t port) {
  blake3::Key raw{};
  std::copy(key.bytes().begin(), key.bytes().end(), raw.begin());
  auto hasher = blake3::Hasher::keyed(raw);
  // The hasher already holds the key here, so the plain copy on the stack can be wiped before
  // hashing starts.
  sodium_memzero(raw.data(), raw.size());
  const std::array<std::uint8_t, 2> port_bytes = {static_cast<std::uint8_t>(port >> 8),
                                                  static_cast<std::uint8_t>(port & 0xFF)};
  hasher.update(std::string_view("1")).update(nonce).update(port_bytes);
  return hasher.finalize();
}

const std::string* find(const Attributes& attributes, std::string_view key) {
  for (const auto& [k, v] : attributes) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Dotted IPv4, or IPv4-mapped IPv6, in one of the private ranges.
std::optional<asio::ip::address_v4> private_v4(const std::string& text) {
  asio::error_code error;
  const auto address = asio::ip::make_address(text, error);
  if (error) return std::nullopt;
  asio::ip::address_v4 v4;
  if (address.is_v4()) {
    v4 = address.to_v4();
  } else {
    const auto v6 = address.to_v6();
    // A scope id would be lost in the conversion to IPv4, so an address that carries one is
    // rejected.
    if (!v6.is_v4_mapped() || v6.scope_id() != 0) return std::nullopt;
    v4 = asio::ip::make_address_v4(asio::ip::v4_mapped, v6);
  }
  const auto b = v4.to_bytes();
  const bool is_private = b[0] == 10 || b[0] == 127 || (b[0] == 169 && b[1] == 254) ||
                          (b[0] == 172 && b[1] >= 16 && b[1] <= 31) || (b[0] == 192 && b[1] == 168);
  if (!is_private) return std::nullopt;
  return v4;
}

}  // namespace

std::optional<BeaconNonce> beacon_nonce(const Attributes& attributes) {
  const std::string* text = find(attributes, "n");
  if (text == nullptr) return std::nullopt;
  const auto bytes = hex::decode(*text);
  if (!bytes || bytes->size() != kBeaconNonceSize) return std::nullopt;
  BeaconNonce nonce{};
  std::copy(bytes->begin(), bytes->end(), nonce.begin());
  return nonce;
}

BeaconKey BeaconKey::derive(const crypto::SecretKey& master) {
  return BeaconKey(master.derive(crypto::contexts::kPeerBeaconKey));
}

result::Result<Beacon, crypto::CryptoError> BeaconKey::announce(std::uint16_t port,
                                                                crypto::EntropySource source) const {
  BeaconNonce nonce{};
  std::array<std::uint8_t, kInstanceSize> instance{};
  RESULT_TRY_VOID(crypto::fill_random(nonce, source));
  RESULT_TRY_VOID(crypto::fill_random(instance, source));
  const auto tag = tag_of(key_, nonce, port);
  Beacon beacon;
  beacon.instance_name = hex::encode(instance);
  beacon.attributes = {{"v", "1"}, {"n", hex::encode(nonce)}, {"t", hex::encode(tag)}};
  beacon.port = port;
  return beacon;
}

std::vector<transport::SocketAddress> BeaconKey::candidates(const Sighting& sighting,
                                                            const std::optional<Beacon>& own) const {
  if (find(sighting.attributes, "n") == nullptr || sighting.port == 0) return {};
  const std::string* version = find(sighting.attributes, "v");
  if (version == nullptr || *version != "1") return {};
  const std::string* tag_text = find(sighting.attributes, "t");
  if (tag_text == nullptr) return {};
  // Malformed hexadecimal and a wrong length are both rejected here, which also guarantees that
  // the comparison below reads exactly as many bytes as the tag holds.
  const auto tag = hex::decode(*tag_text);
  const auto nonce = beacon_nonce(sighting.attributes);
  if (!tag || tag->size() != blake3::kOutLen || !nonce) return {};
  // The own beacon, in whatever case it is replayed.
  if (own && beacon_nonce(own->attributes) == nonce) return {};
  const auto expected = tag_of(key_, *nonce, sighting.port);
  // The comparison takes constant time, so its duration does not tell how many leading bytes of a
  // tag were right.
  if (sodium_memcmp(expected.data(), tag->data(), expected.size()) != 0) return {};

  std::vector<transport::SocketAddress> out;
  for (const auto& text : sighting.addresses) {
    // Only accepted addresses count towards the limit; public or unparsable ones before them use
    // up no place.
    if (out.size() == kMaxCandidates) break;
    if (auto v4 = private_v4(text)) out.emplace_back(*v4, sighting.port);
  }
  return out;
}

}  // namespace foundation::sync
