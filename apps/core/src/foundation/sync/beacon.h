// What this device announces on the local network, and the check of what other
// devices announce: a random instance name, the listening port and three text
// attributes, one of them a tag only holders of the vault's master key can make.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/crypto/error.h"
#include "foundation/crypto/random.h"
#include "foundation/crypto/secret_key.h"
#include "foundation/sync/transport/pipe.h"
#include "result/result.h"

namespace foundation::sync {

using Attributes = std::vector<std::pair<std::string, std::string>>;

struct Beacon {
  std::string instance_name;  // 16 lower-case hexadecimal digits
  Attributes attributes;      // ("v", "1"), ("n", nonce), ("t", tag), in this order
  std::uint16_t port = 0;

  friend bool operator==(const Beacon&, const Beacon&) = default;
};

// One service another device advertised, as discovery resolved it.
struct Sighting {
  std::uint16_t port = 0;
  Attributes attributes;
  std::vector<std::string> addresses;  // IP address texts
};

// A sighting yields at most this many addresses to dial.
inline constexpr std::size_t kMaxCandidates = 4;

inline constexpr std::size_t kBeaconNonceSize = 16;
using BeaconNonce = std::array<std::uint8_t, kBeaconNonceSize>;

// The nonce of the first "n" attribute, decoded; none when it is missing or not 16 bytes of
// hexadecimal. Hexadecimal read in either case spells one nonce in many ways: beacons are
// told apart by these bytes, never by the text.
std::optional<BeaconNonce> beacon_nonce(const Attributes& attributes);

class BeaconKey {
 public:
  // BLAKE3 key derivation of the master key under the beacon label.
  static BeaconKey derive(const crypto::SecretKey& master);

  // A new beacon for `port`: a fresh instance name and nonce on every call.
  [[nodiscard]] result::Result<Beacon, crypto::CryptoError> announce(
      std::uint16_t port, crypto::EntropySource source = &crypto::system_entropy) const;

  // The private IPv4 addresses of a genuine sighting of another device, with
  // its port, at most kMaxCandidates of them, in the sighting's order. Every
  // rejection (own beacon, other version, bad tag, port 0) is the empty list.
  std::vector<transport::SocketAddress> candidates(const Sighting& sighting,
                                                   const std::optional<Beacon>& own) const;

  const crypto::SecretKey& key() const { return key_; }

 private:
  explicit BeaconKey(crypto::SecretKey key) : key_(std::move(key)) {}
  crypto::SecretKey key_;  // wiped when dropped
};

}  // namespace foundation::sync
