/*
 * Converts between the sync engine's types and the api records, one free function per record and
 * with no state kept between calls. Engine status, settings, beacon and device data flow outwards
 * to the api; sighting() alone runs the other way, from discovery data to the engine. Optional
 * times go through millis(), and an absent time leaves the record's field untouched.
 */
#include "interop/sync/sync.h"

#include <limits>

namespace interop::sync {

std::int64_t millis(const calendar::UtcDateTime& time) { return time.unix_millis(); }

api::SyncPhase phase(foundation::sync::SyncPhase phase) {
  using P = foundation::sync::SyncPhase;
  // There is no default case, so a compiler that warns about unhandled enumerators can point here
  // when a phase is added. A value outside the enumerators falls through to disabled.
  switch (phase) {
    case P::disabled: return api::SyncPhase::disabled;
    case P::removed: return api::SyncPhase::removed;
    case P::searching: return api::SyncPhase::searching;
    case P::connected: return api::SyncPhase::connected;
    case P::incompatible: return api::SyncPhase::incompatible;
  }
  return api::SyncPhase::disabled;
}

api::SyncStatus status(const foundation::sync::SyncStatus& status) {
  api::SyncStatus out;
  out.phase = phase(status.phase);
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // The count is capped before it is narrowed: 4294967296 peers would wrap to 0 in 32 bits, but is
  // reported as 4294967295.
  out.linked_peers = status.linked.size() > kMax ? kMax : static_cast<std::uint32_t>(status.linked.size());
  out.pending_changes = status.unconfirmed;
  if (status.last_synced) out.last_synced_at = millis(*status.last_synced);
  return out;
}

api::SyncSettings settings(const foundation::sync::SyncSettings& settings) {
  // The relay is filled in whether or not sync is enabled, so a reader must check the switch and
  // not infer it from the address.
  return api::SyncSettings{settings.relay ? *settings.relay : std::string(foundation::sync::kDefaultRelayUrl),
                           settings.enabled};
}

std::optional<api::SyncBeacon> beacon(const std::optional<foundation::sync::Beacon>& beacon) {
  if (!beacon) return std::nullopt;
  api::SyncBeacon out;
  out.service_type = std::string(kBeaconServiceType);
  out.instance_name = beacon->instance_name;
  out.port = beacon->port;
  out.attributes.reserve(beacon->attributes.size());
  for (const auto& [key, value] : beacon->attributes)
    out.attributes.push_back(api::BeaconAttribute{key, value});
  return out;
}

api::LinkedDevice linked_device(const foundation::devices::DeviceRecord& device, bool current, bool online,
                                const std::optional<calendar::UtcDateTime>& last_synced) {
  api::LinkedDevice out;
  out.id = device.id.to_hex();
  out.name = device.name;
  out.platform = device.platform;
  out.current = current;
  // The current device is reported as not online even when the caller passes online as true;
  // current already marks it.
  out.online = online && !current;
  if (device.last_seen_at) out.last_seen_at = millis(*device.last_seen_at);
  if (last_synced) out.last_synced_at = millis(*last_synced);
  return out;
}

foundation::sync::Sighting sighting(std::uint16_t port, const std::vector<api::BeaconAttribute>& attributes,
                                    std::vector<std::string> addresses) {
  foundation::sync::Sighting out;
  out.port = port;
  out.attributes.reserve(attributes.size());
  for (const auto& a : attributes) out.attributes.emplace_back(a.key, a.value);
  // The address list is taken by value and moved on, while the attributes are copied from the
  // caller's records.
  out.addresses = std::move(addresses);
  return out;
}

}  // namespace interop::sync
