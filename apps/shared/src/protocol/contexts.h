// The key-derivation context labels of the sync protocol. Each is fixed for all devices
// and versions: changing one makes every peer unable to check what another signed or
// named with it, and none may be reused for another purpose.
#pragma once

#include <string_view>

namespace protocol::contexts {

// A channel key's identifier, over the key's 32 bytes (39 bytes).
inline constexpr std::string_view kRelayChannelId = "Veldrin 2026-12-16 relay channel ids v1";
// What a relay-hello credential signs, first (34 bytes).
inline constexpr std::string_view kRelayHello = "Veldrin 2026-12-16 relay hellos v1";
// What a peer-hello credential signs, first (33 bytes).
inline constexpr std::string_view kPeerHello = "Veldrin 2026-12-16 peer hellos v1";

}  // namespace protocol::contexts
