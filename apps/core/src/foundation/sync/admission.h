// Whether a peer that passed the handshake may link at all, checked against the
// vault's device registry as it stands at the greeting.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "foundation/sync/link/wire.h"
#include "foundation/sync/transport/pipe.h"
#include "protocol/ids.h"

namespace foundation::sync::admission {

struct Roster {
  std::vector<std::pair<protocol::DeviceId, std::optional<protocol::DeviceKey>>> registered;
  std::vector<protocol::DeviceId> removed;
};

// Nothing: admitted. A removed device is refused Removed; a registered one with
// another key than the one recorded, OtherKey; any other device is admitted (the
// role takes no part).
std::optional<link::Refusal> admit(const Roster& roster, transport::Role role, const protocol::DeviceId& device,
                                   const protocol::DeviceKey& key);

}  // namespace foundation::sync::admission
