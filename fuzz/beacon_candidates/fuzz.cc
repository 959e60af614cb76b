// Checks arbitrary sightings against a fixed vault key. The input is the port
// (2 bytes, big-endian), then newline-separated lines: "k=v" lines are
// attributes, the others addresses. A line "@own" passes a beacon of the key
// as the device's own. Whatever comes out must be at most four private IPv4
// addresses with the sighting's port.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/sync/beacon.h"

namespace beacon = foundation::sync;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const beacon::BeaconKey key = [] {
    foundation::crypto::SecretKey::Bytes master{};
    master.fill(7);
    return beacon::BeaconKey::derive(foundation::crypto::SecretKey(master));
  }();
  if (size < 2) return 0;
  beacon::Sighting sighting;
  sighting.port = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  std::optional<beacon::Beacon> own;
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line == "@own") {
      auto beacon = key.announce(sighting.port);
      if (beacon) own = std::move(*beacon);
    } else if (const auto eq = line.find('='); eq != std::string_view::npos) {
      sighting.attributes.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    } else {
      sighting.addresses.emplace_back(line);
    }
  }
  const auto candidates = key.candidates(sighting, own);
  if (candidates.size() > beacon::kMaxCandidates) std::abort();
  for (const auto& c : candidates) {
    if (!c.address().is_v4() || c.port() != sighting.port || c.port() == 0) std::abort();
    const auto b = c.address().to_v4().to_bytes();
    const bool is_private = b[0] == 10 || b[0] == 127 || (b[0] == 169 && b[1] == 254) ||
                            (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168);
    if (!is_private) std::abort();
  }
  return 0;
}
