// One peer link: a task per connection that admits the peer (handshake, the
// engine's verdict, the exchange of verdicts) and then carries sync messages both
// ways, keeps the connection alive with probes and ends on silence, command or fault.
// It reaches the engine only through LinkEvents and is driven through its LinkHandle.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

#include "foundation/sync/keys.h"
#include "foundation/sync/link/timings.h"
#include "foundation/sync/link/wire.h"
#include "foundation/sync/transport/pipe.h"
#include "protocol/ids.h"
#include "runtime/mpsc.h"
#include "runtime/oneshot.h"
#include "runtime/time.h"

namespace foundation::sync::link {

struct Command {
  struct Send {
    SyncPayload payload;
  };
  struct Probe {};
  struct Dismiss {
    Refusal refusal;
  };
  std::variant<Send, Probe, Dismiss> value;
};

// The engine's hold on an admitted link. Commands pushed after the link ended
// are dropped; dropping the handle ends the link.
class LinkHandle {
 public:
  LinkHandle(runtime::mpsc::UnboundedSender<Command> commands, protocol::DeviceId device,
             runtime::oneshot::Sender<std::monostate> close, transport::Role role)
      : commands_(std::move(commands)), device_(device), close_(std::move(close)), role_(role) {}

  void send(SyncPayload payload) const { (void)commands_.send(Command{Command::Send{std::move(payload)}}); }
  void probe() const { (void)commands_.send(Command{Command::Probe{}}); }
  void dismiss(Refusal refusal) const { (void)commands_.send(Command{Command::Dismiss{refusal}}); }

  const protocol::DeviceId& device() const { return device_; }
  transport::Role role() const { return role_; }

 private:
  runtime::mpsc::UnboundedSender<Command> commands_;
  protocol::DeviceId device_;
  runtime::oneshot::Sender<std::monostate> close_;
  transport::Role role_;
};

struct LinkEvent {
  // The peer passed the handshake with the same version; the engine answers on `reply`.
  struct Greeted {
    std::uint64_t link = 0;
    runtime::oneshot::Sender<Verdict> reply;
    transport::Role role;
    protocol::DeviceId device;
    protocol::DeviceKey device_key;
  };
  // Both sides admitted each other.
  struct Up {
    std::uint64_t link = 0;
    LinkHandle handle;
  };
  struct Received {
    std::uint64_t link = 0;
    SyncPayload payload;
  };
  // Always the link's last event; a reason only for the peer's refusal or dismissal.
  struct Closed {
    std::uint64_t link = 0;
    std::optional<Refusal> reason;
  };
  std::variant<Greeted, Up, Received, Closed> value;
};

// The link task: converses, then reports LinkEvent::Closed (waiting for room;
// dropped when the engine is gone).
asio::awaitable<void> run(transport::Pipe pipe, LinkKeys keys, runtime::mpsc::Sender<LinkEvent> events,
                          std::uint64_t link, Timings timings = {});

// Admission, then the message loop; the close reason.
asio::awaitable<std::optional<Refusal>> converse(transport::Pipe pipe, const LinkKeys& keys,
                                                 const runtime::mpsc::Sender<LinkEvent>& events, std::uint64_t link,
                                                 std::uint16_t version, const Timings& timings);

}  // namespace foundation::sync::link
