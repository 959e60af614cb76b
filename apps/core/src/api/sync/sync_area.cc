// The area `sync`: settings, the vault's devices, sightings and the engine's status through
// the session, and the three event streams. Commands go into the engine's queue; nothing
// here waits for the engine.
#include <algorithm>

#include "api/dispatch.h"
#include "api/handlers.h"
#include "api/sync/streams.h"
#include "app/session.h"
#include "interop/errors/errors.h"
#include "interop/state/frame.h"
#include "interop/sync/sync.h"
#include "runtime/runtime.h"

namespace core_api::handlers {

namespace {

// T appears only in the return type, so each caller has to name its own reply type, as in
// sync_failed<void>.
template <class T>
Outcome<T> sync_failed(const app::AppError& e) {
  return result::unexpected(interop::to_core(e));
}

// Spawns a stream's task on the core's runtime; the session is not taken along.
template <class Task>
Outcome<void> start_stream(interop::Frame& frame, Task task) {
  // The callers have already passed with_session when they get here, so the app is used without a
  // gate of its own.
  const auto& runtime = frame.app()->runtime();
  if (!runtime) return result::unexpected(interop::bare(api::CoreErrorCode::notInitialized));
  // Calling task() is what moves the receiver and the sink out of the caller's locals, and that
  // happens only once a runtime is there. On the error path above, the sink is still the handler's
  // parameter and is dropped with it, which closes the stream for the client. The lambdas may
  // capture by reference because they run before this function returns.
  runtime->spawn(task());
  return {};
}

}  // namespace

Outcome<api::SyncSettings> sync_settings(interop::Frame& frame, api::sync_settings_args&) {
  RESULT_TRY(auto session, with_session(frame));
  auto settings = session->sync_settings();
  if (!settings) return sync_failed<api::SyncSettings>(settings.error());
  return interop::sync::settings(*settings);
}

Outcome<api::SyncSettings> update_sync_settings(interop::Frame& frame, api::update_sync_settings_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  // A view into args, which outlives the call to the session. It stays empty when the client gave
  // no address, which is distinct from giving an empty one.
  std::optional<std::string_view> relay;
  if (args.relay_url) relay = *args.relay_url;
  auto settings = session->update_sync_settings(relay, args.enabled);
  if (!settings) return sync_failed<api::SyncSettings>(settings.error());
  return interop::sync::settings(*settings);
}

Outcome<std::vector<api::LinkedDevice>> linked_devices(interop::Frame& frame, api::linked_devices_args&) {
  RESULT_TRY(auto session, with_session(frame));
  // Copied once before the loop, so every device is judged against the same status. With own
  // device A, linked = {B} and devices A, B, C, only A is marked as the current device and only B
  // as online.
  const auto linked = session->sync_status().linked;
  auto devices = session->devices();
  if (!devices) return sync_failed<std::vector<api::LinkedDevice>>(devices.error());
  std::vector<api::LinkedDevice> out;
  out.reserve(devices->size());
  for (const auto& device : *devices) {
    const bool online = std::find(linked.begin(), linked.end(), device.id) != linked.end();
    out.push_back(interop::sync::linked_device(device, device.id == session->device_id, online,
                                               session->last_synced_with(device.id)));
  }
  return out;
}

Outcome<void> rename_current_device(interop::Frame& frame, api::rename_current_device_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  auto renamed = session->rename_device(args.name);
  if (!renamed) return sync_failed<void>(renamed.error());
  return {};
}

Outcome<void> remove_linked_device(interop::Frame& frame, api::remove_linked_device_args& args) {
  // The identifier first: a malformed one is told as such even before init_core.
  const auto device = protocol::DeviceId::from_hex(args.device_id);
  if (!device) return result::unexpected(interop::bare(api::CoreErrorCode::invalidInput));
  RESULT_TRY(auto session, with_session(frame));
  auto removed = session->remove_device(*device);
  if (!removed) return sync_failed<void>(removed.error());
  return {};
}

Outcome<void> sync_device_sighted(interop::Frame& frame, api::sync_device_sighted_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  // The addresses are moved out of the request, so args must not be read for them afterwards. The
  // reply says only that the sighting was handed over.
  session->sync_sighted(interop::sync::sighting(args.port, args.attributes, std::move(args.addresses)));
  return {};
}

Outcome<void> sync_now(interop::Frame& frame, api::sync_now_args&) {
  RESULT_TRY(auto session, with_session(frame));
  session->sync_now();
  return {};
}

Outcome<api::SyncStatus> current_sync_status(interop::Frame& frame, api::current_sync_status_args&) {
  RESULT_TRY(auto session, with_session(frame));
  return interop::sync::status(session->sync_status());
}

// A failing gate drops the sink with the call, which ends the stream at once.
Outcome<void> watch_sync_status(interop::Frame& frame, Sink sink) {
  RESULT_TRY(auto session, with_session(frame));
  auto receiver = session->sync.watch_status();
  // The receiver has to be taken while the session is still held. The session is then let go
  // before the task starts, since the task needs only the receiver and learns of the session's end
  // through it.
  session.reset();
  return start_stream(frame, [&] { return streams::sync_status(std::move(receiver), std::move(sink)); });
}

Outcome<void> watch_sync_beacon(interop::Frame& frame, Sink sink) {
  RESULT_TRY(auto session, with_session(frame));
  auto receiver = session->sync.watch_beacon();
  session.reset();
  return start_stream(frame, [&] { return streams::sync_beacon(std::move(receiver), std::move(sink)); });
}

Outcome<void> watch_remote_changes(interop::Frame& frame, Sink sink) {
  RESULT_TRY(auto session, with_session(frame));
  // Subscribed within the call rather than in the task, so the subscription exists before the
  // client gets its reply.
  auto receiver = session->subscribe_changes();
  session.reset();
  return start_stream(frame, [&] { return streams::remote_changes(std::move(receiver), std::move(sink)); });
}

}  // namespace core_api::handlers
