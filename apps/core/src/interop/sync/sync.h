// The sync area's records out of the engine's status and beacon, the stored settings and
// the device registry, and a sighting handed in by the client's discovery.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "api/records.h"
#include "calendar/date_time.h"
#include "foundation/devices/device_registry.h"
#include "foundation/sync/beacon.h"
#include "foundation/sync/engine/handle.h"
#include "foundation/sync/settings.h"

namespace interop::sync {

inline constexpr std::string_view kBeaconServiceType = "_veldrin._tcp";

std::int64_t millis(const calendar::UtcDateTime& time);

api::SyncPhase phase(foundation::sync::SyncPhase phase);
api::SyncStatus status(const foundation::sync::SyncStatus& status);
// The default relay address stands in for a stored none.
api::SyncSettings settings(const foundation::sync::SyncSettings& settings);
std::optional<api::SyncBeacon> beacon(const std::optional<foundation::sync::Beacon>& beacon);
api::LinkedDevice linked_device(const foundation::devices::DeviceRecord& device, bool current, bool online,
                                const std::optional<calendar::UtcDateTime>& last_synced);
foundation::sync::Sighting sighting(std::uint16_t port, const std::vector<api::BeaconAttribute>& attributes,
                                    std::vector<std::string> addresses);

}  // namespace interop::sync
