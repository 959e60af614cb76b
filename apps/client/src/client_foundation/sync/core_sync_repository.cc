/*
 * Passes sync requests on to the Core API through one shared client. The three watch calls return
 * a StreamSubscription built from that client, the API function and two callbacks, so whoever
 * holds the result decides how long items flow. The other calls are single requests whose `done`
 * is wrapped by `answer`, which ties the reply to `context`. Arguments go on as they came, and the
 * client is held by reference only, so it must outlive this object.
 */
#include "client_foundation/sync/core_sync_repository.h"

#include <utility>

#include "api/calls.h"

namespace client {

// The subscription is not kept here: a caller that drops the result ends the stream, so it has to
// be stored, as LanSync does in `beaconStream_`.
StreamSubscription CoreSyncRepository::watchStatus(Reply<api::SyncStatus> item, Reply<void> done) {
  return StreamSubscription(client_, &api::calls::watch_sync_status, std::move(item), std::move(done));
}

// An item without a beacon is news too: LanSync answers it by withdrawing its advertisement.
StreamSubscription CoreSyncRepository::watchBeacon(Reply<std::optional<api::SyncBeacon>> item,
                                                   Reply<void> done) {
  return StreamSubscription(client_, &api::calls::watch_sync_beacon, std::move(item), std::move(done));
}

StreamSubscription CoreSyncRepository::watchRemoteChanges(Reply<std::string> item, Reply<void> done) {
  return StreamSubscription(client_, &api::calls::watch_remote_changes, std::move(item), std::move(done));
}

void CoreSyncRepository::deviceSighted(std::uint16_t port,
                                       const std::vector<api::BeaconAttribute>& attributes,
                                       const std::vector<std::string>& addresses, QObject* context,
                                       Reply<void> done) {
  api::calls::sync_device_sighted(client_, port, attributes, addresses, answer(context, std::move(done)));
}

void CoreSyncRepository::syncNow(QObject* context, Reply<void> done) {
  api::calls::sync_now(client_, answer(context, std::move(done)));
}

void CoreSyncRepository::settings(QObject* context, Reply<api::SyncSettings> done) {
  api::calls::sync_settings(client_, answer(context, std::move(done)));
}

// An absent `relayUrl` travels on as absent; it is not turned into an empty text here.
void CoreSyncRepository::updateSettings(const std::optional<std::string>& relayUrl, bool enabled,
                                        QObject* context, Reply<api::SyncSettings> done) {
  api::calls::update_sync_settings(client_, relayUrl, enabled, answer(context, std::move(done)));
}

void CoreSyncRepository::linkedDevices(QObject* context, Reply<std::vector<api::LinkedDevice>> done) {
  api::calls::linked_devices(client_, answer(context, std::move(done)));
}

void CoreSyncRepository::removeLinkedDevice(const std::string& deviceId, QObject* context, Reply<void> done) {
  api::calls::remove_linked_device(client_, deviceId, answer(context, std::move(done)));
}

void CoreSyncRepository::renameCurrentDevice(const std::string& name, QObject* context, Reply<void> done) {
  api::calls::rename_current_device(client_, name, answer(context, std::move(done)));
}

}  // namespace client
