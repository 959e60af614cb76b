#include "api/sync/streams.h"

#include <optional>
#include <string>
#include <utility>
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

namespace {

// The value now, then each version seen that differs from the last one posted,
// converted by `convert`. The engine sends its beacon again at each pass even when it
// stays the same (its readers take a new version as the sign that the pass began), which
// the client must not see as a change. g++ 12 traps on a co_await inside a loop
// condition: each wait lands in a variable.
template <class T, class Item>
asio::awaitable<void> watch_values(runtime::watch::Receiver<T> receiver, Sink sink,
                                   Item (*convert)(const T&)) {
  std::optional<T> posted;
  for (;;) {
    // Copied out of the channel's lock before converting and posting.
    T value = receiver.borrow_and_update();
    if (!posted || !(*posted == value)) {
      if (!sink.send(convert(value))) co_return;
      posted = std::move(value);
    }
    const bool changed = co_await receiver.changed();
    if (!changed) co_return;
  }
}

}  // namespace

asio::awaitable<void> sync_status(runtime::watch::Receiver<foundation::sync::SyncStatus> receiver,
                                  Sink sink) {
  return watch_values(std::move(receiver), std::move(sink), &interop::sync::status);
}

asio::awaitable<void> sync_beacon(runtime::watch::Receiver<std::optional<foundation::sync::Beacon>> receiver,
                                  Sink sink) {
  return watch_values(std::move(receiver), std::move(sink), &interop::sync::beacon);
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
