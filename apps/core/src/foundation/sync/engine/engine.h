// The sync engine task: passes that decide whether this device may sync, open the
// transports, announce the beacon and wait on commands, transport events, link events,
// document changes and one timer, handing each item to its handler. Handlers answer one
// byte: kKeepWaiting, kNewPass or kEnd. The handlers are public for the engine's tests,
// which drive them with a pass state of their own and explicit instants.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/sync/engine/handle.h"
#include "foundation/sync/engine/session.h"
#include "foundation/sync/link/timings.h"
#include "foundation/sync/transport/transport.h"
#include "runtime/broadcast.h"
#include "runtime/mpsc.h"
#include "runtime/runtime.h"
#include "runtime/watch.h"

namespace foundation::sync::engine {

inline constexpr std::uint8_t kKeepWaiting = 255;
inline constexpr std::uint8_t kNewPass = 1;
inline constexpr std::uint8_t kEnd = 0;

// "sync.synced." is written at most once per peer in this time.
inline constexpr std::chrono::seconds kSyncedNoteInterval{60};
// At most this many accepted connections may be in their handshake or admission, and
// at most kMaxOpeningPerAddress from one address; a newcomer closes the oldest of its
// own address, or of the address that holds the most.
inline constexpr std::size_t kMaxOpening = 8;
inline constexpr std::size_t kMaxOpeningPerAddress = 2;

class Engine {
 public:
  Engine(SyncContext context, runtime::Handle runtime, runtime::mpsc::Receiver<Command> commands,
         runtime::watch::Sender<SyncStatus> status, runtime::watch::Sender<std::optional<Beacon>> beacon);

  // The task's body: passes until the engine ends.
  static asio::awaitable<void> run(Engine engine);

  // None when this device may sync now, else disabled or removed.
  std::optional<SyncPhase> reason_not_to_sync() const;
  EraseResult erase_alone(const EraseAction& erase) const;
  // The vault's other devices; none when the registry cannot be read.
  std::optional<std::vector<protocol::DeviceId>> other_devices() const;

  void publish_idle(SyncPhase phase);
  void publish(Session& session);
  // Replaces the watched status only when it differs; true when it did.
  bool send_status(SyncStatus status);

  void on_transport(transport::TransportEvent event, Session& session, Instant now);
  std::uint8_t on_link(link::LinkEvent event, Session& session, Instant now);
  std::uint8_t review(Session& session, bool from_elsewhere);
  std::uint8_t on_change(const runtime::broadcast::Received<crdt::DocumentChange>& item, Session& session,
                         Instant now);
  void on_time(Session& session, Instant now);
  // SyncNow, Sighted, Settle and Erase while syncing.
  void obey(Command command, Session& session, Instant now);
  void settle_waiters(Session& session, Instant now);
  void tell_everything(Session& session);

  // The pass state for the opened transports, as a syncing pass builds it.
  Session open_session(std::vector<transport::OpenTransport> transports,
                       runtime::mpsc::Sender<link::LinkEvent> link_events, std::optional<Beacon> beacon) const;

  const SyncContext& context() const { return context_; }
  const link::Timings& timings() const { return timings_; }
  const std::optional<calendar::UtcDateTime>& last_synced() const { return last_synced_; }

 private:
  enum class Outcome : std::uint8_t { NewPass, End };

  asio::awaitable<Outcome> idle(SyncPhase phase);
  asio::awaitable<Outcome> sync();
  asio::awaitable<Outcome> wait_to_reopen();
  calendar::UtcDateTime utc_now() const;
  std::optional<SyncProgress> progress() const;

  SyncContext context_;
  runtime::Handle runtime_;
  link::Timings timings_;
  runtime::mpsc::Receiver<Command> commands_;
  runtime::watch::Sender<SyncStatus> status_;
  runtime::watch::Sender<std::optional<Beacon>> beacon_;
  std::optional<calendar::UtcDateTime> last_synced_;
};

}  // namespace foundation::sync::engine
