// Advertises the sync engine's beacon on the local network and tells the engine of every
// other device seen there. Runs while the vault is unlocked.
#pragma once

#include <QtCore/qobject.h>

#include <memory>
#include <optional>

#include "api/codec.h"
#include "client_foundation/platform/core_adapter.h"
#include "client_foundation/sync/core_sync_repository.h"
#include "client_foundation/sync/lan_discovery.h"

namespace client {

class LanSync : public QObject {
  Q_OBJECT

 public:
  LanSync(SyncRepository& repository, LanDiscovery& discovery, QObject* parent = nullptr);
  ~LanSync() override;

  // Follows the engine's beacon (dropping any earlier subscription): each beacon is
  // advertised in place of the last; none withdraws it.
  void start();
  // Leaves the beacon stream and withdraws the advertisement.
  void stop();
  // Back in the foreground: browses afresh around the beacon held (the advertisement
  // running stays) and asks the engine to sync now. Nothing without a beacon.
  void refresh();

  const std::optional<api::SyncBeacon>& beacon() const { return beacon_; }
  // Local-network discovery failed; false again at the next beacon or refresh.
  bool unavailable() const { return unavailable_; }

 signals:
  void unavailableChanged();

 private:
  void advertise(std::optional<api::SyncBeacon> beacon);
  void setUnavailable(bool value);
  void report(const SightedService& service);

  SyncRepository& repository_;
  LanDiscovery& discovery_;
  StreamSubscription beaconStream_;
  std::unique_ptr<LanSightings> sightings_;
  std::optional<api::SyncBeacon> beacon_;
  bool unavailable_ = false;
};

}  // namespace client
