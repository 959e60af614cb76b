/*
 * Keeps at most one LanSightings alive, built around the engine's latest beacon, and reports what
 * it sees back to the engine. Each beacon, stop and refresh goes through `advertise`, which
 * replaces the sightings and the beacon and clears the failure flag in one step.
 */
#include "client_foundation/sync/lan_sync.h"

#include <utility>
#include <vector>

namespace client {

LanSync::LanSync(SyncRepository& repository, LanDiscovery& discovery, QObject* parent)
    : QObject(parent), repository_(repository), discovery_(discovery) {}

LanSync::~LanSync() {
  // The stream closes first, so no beacon can call `advertise` on an object being torn down.
  beaconStream_.close();
  sightings_.reset();
}

void LanSync::start() {
  stop();
  beaconStream_ = repository_.watchBeacon([this](api::CallResult<std::optional<api::SyncBeacon>> item) {
    if (item) advertise(std::move(*item));
  });
}

void LanSync::stop() {
  beaconStream_.close();
  advertise(std::nullopt);
}

void LanSync::refresh() {
  if (!beacon_) return;
  // Taken by value: the copy exists before `advertise` overwrites `beacon_`.
  advertise(beacon_);
  repository_.syncNow(this, [](api::CallResult<void>) {});
}

void LanSync::advertise(std::optional<api::SyncBeacon> beacon) {
  sightings_.reset();
  beacon_ = std::move(beacon);
  // Cleared before `listen`, so a failure that follows is not wiped out.
  setUnavailable(false);
  if (!beacon_) return;
  sightings_ = discovery_.around(*beacon_);
  connect(sightings_.get(), &LanSightings::sighted, this, &LanSync::report);
  connect(sightings_.get(), &LanSightings::failed, this, [this] { setUnavailable(true); });
  sightings_->listen();
}

void LanSync::setUnavailable(bool value) {
  if (unavailable_ == value) return;
  unavailable_ = value;
  emit unavailableChanged();
}

void LanSync::report(const SightedService& service) {
  std::vector<api::BeaconAttribute> attributes;
  attributes.reserve(service.attributes.size());
  for (const auto& [key, value] : service.attributes) attributes.push_back(api::BeaconAttribute{key, value});
  // The engine judges the sighting; it answers nothing worth waiting for.
  repository_.deviceSighted(service.port, attributes, service.addresses, this, [](api::CallResult<void>) {});
}

}  // namespace client
