// Device sync: its three streams, the peers found on the network, the settings and the
// linked devices.
// Each operation forwards to the one Core API function of the same name and arguments;
// asynchronous ones answer on the GUI thread through `done` unless `context` is gone.
#pragma once

#include <QtCore/qobject.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/codec.h"
#include "client_foundation/platform/core_reply.h"

namespace client {

class CoreSyncRepository {
 public:
  explicit CoreSyncRepository(api::CoreClient& client) : client_(client) {}

  void deviceSighted(std::uint16_t port, const std::vector<api::BeaconAttribute>& attributes,
                     const std::vector<std::string>& addresses, QObject* context, Reply<void> done);
  void syncNow(QObject* context, Reply<void> done);
  void settings(QObject* context, Reply<api::SyncSettings> done);
  void updateSettings(const std::optional<std::string>& relayUrl, bool enabled, QObject* context,
                      Reply<api::SyncSettings> done);
  void linkedDevices(QObject* context, Reply<std::vector<api::LinkedDevice>> done);
  void removeLinkedDevice(const std::string& deviceId, QObject* context, Reply<void> done);
  void renameCurrentDevice(const std::string& name, QObject* context, Reply<void> done);

  // Each stream item by item on the GUI thread (the status and the beacon from their current
  // value on), until the subscription is dropped; `done` gets the call's own answer (such as
  // `locked`).
  StreamSubscription watchStatus(Reply<api::SyncStatus> item, Reply<void> done = ignored());
  StreamSubscription watchBeacon(Reply<std::optional<api::SyncBeacon>> item, Reply<void> done = ignored());
  StreamSubscription watchRemoteChanges(Reply<std::string> item, Reply<void> done = ignored());

 private:
  static Reply<void> ignored() {
    return [](api::CallResult<void>) {};
  }

  api::CoreClient& client_;
};
using SyncRepository = CoreSyncRepository;

}  // namespace client
