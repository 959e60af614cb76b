#include "api/sync/streams.h"

#include <string>
#include <variant>

#include "interop/state/frame.h"
#include "interop/sync/sync.h"

namespace core_api {

Sink::~Sink() {
  if (!frame_) return;
  api::Writer end;
  end.put(static_cast<std::uint8_t>(api::Action::end_of_stream));
  (void)post(end);
}

bool Sink::post(api::Writer& frame) {
  if (!frame_ || !frame.ok()) return false;
  const std::uint32_t size = frame.size();
  return frame_->post(port_, frame.release(), size);
}

namespace streams {

// g++ 12 traps on a co_await inside a loop condition: each wait lands in a variable.
asio::awaitable<void> sync_status(runtime::watch::Receiver<foundation::sync::SyncStatus> receiver,
                                  Sink sink) {
  for (;;) {
    // Copied out of the channel's lock before converting and posting.
    const auto status = receiver.borrow_and_update();
    if (!sink.send(interop::sync::status(status))) co_return;
    const bool changed = co_await receiver.changed();
    if (!changed) co_return;
  }
}

asio::awaitable<void> sync_beacon(runtime::watch::Receiver<std::optional<foundation::sync::Beacon>> receiver,
                                  Sink sink) {
  for (;;) {
    const auto beacon = receiver.borrow_and_update();
    if (!sink.send(interop::sync::beacon(beacon))) co_return;
    const bool changed = co_await receiver.changed();
    if (!changed) co_return;
  }
}

asio::awaitable<void> remote_changes(foundation::crdt::ChangeReceiver receiver, Sink sink) {
  for (;;) {
    auto received = co_await receiver.recv();
    bool listening = true;
    if (auto* change = std::get_if<foundation::crdt::DocumentChange>(&received)) {
      if (change->origin == foundation::crdt::ChangeOrigin::Remote) listening = sink.send(change->name);
    } else if (std::holds_alternative<runtime::broadcast::Lagged>(received)) {
      listening = sink.send(std::string("*"));
    } else {
      co_return;  // closed: the session's documents are gone
    }
    if (!listening) co_return;
  }
}

}  // namespace streams

}  // namespace core_api
