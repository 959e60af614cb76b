/*
 * Lets synchronous callers drive the engine task through one unbounded command queue and read it
 * back through two watches. Spawning creates the channels, moves the engine's ends into its task
 * and keeps the others here. Most commands are sent and forgotten; settling and erasing also send
 * a oneshot reply sender and block until it answers or a limit passes. An empty `commands_` marks
 * a handle that was stopped or moved from, so every command checks it before sending.
 */
#include "foundation/sync/engine/handle.h"

#include <asio/awaitable.hpp>

#include <limits>

#include "foundation/sync/engine/engine.h"
#include "runtime/runtime.h"

namespace foundation::sync {

namespace {

// now + wait + 2 s on the monotonic clock; none (no limit) when that cannot be represented.
std::optional<std::chrono::steady_clock::time_point> deadline_after(std::chrono::steady_clock::duration wait) {
  using Clock = std::chrono::steady_clock;
  const Clock::duration grace = std::chrono::seconds(2);
  const Clock::duration room = Clock::time_point::max() - Clock::now();
  // Comparing with the room left, before adding, keeps the sum from overflowing: 5 s gives a limit
  // 7 s from now, while `duration::max()` gives none.
  if (wait < Clock::duration::zero() || wait > room - grace) return std::nullopt;
  return Clock::now() + wait + grace;
}

}  // namespace

SyncHandle SyncHandle::spawn(SyncContext context, const runtime::Handle& runtime) {
  auto [commands, receiver] = runtime::mpsc::unbounded_channel<engine::Command>();
  auto [status_sender, status] = runtime::watch::channel(SyncStatus{});
  auto [beacon_sender, beacon] = runtime::watch::channel(std::optional<Beacon>{});
  runtime.spawn(engine::Engine::run(engine::Engine(std::move(context), runtime, std::move(receiver),
                                                   std::move(status_sender), std::move(beacon_sender))));
  return SyncHandle(std::move(commands), std::move(status), std::move(beacon));
}

// The receiver and both senders die on return, so the watches stay at the default status and no
// beacon.
SyncHandle SyncHandle::ended() {
  auto [commands, receiver] = runtime::mpsc::unbounded_channel<engine::Command>();
  auto [status_sender, status] = runtime::watch::channel(SyncStatus{});
  auto [beacon_sender, beacon] = runtime::watch::channel(std::optional<Beacon>{});
  return SyncHandle(std::move(commands), std::move(status), std::move(beacon));
}

SyncHandle& SyncHandle::operator=(SyncHandle&& other) noexcept {
  if (this != &other) {
    // This handle's own engine must get its stop before the queue is replaced, since no other
    // sender for it is kept here.
    stop();
    commands_ = std::exchange(other.commands_, std::nullopt);
    status_ = other.status_;
    beacon_ = other.beacon_;
  }
  return *this;
}

SyncHandle::~SyncHandle() { stop(); }

void SyncHandle::stop() {
  if (!commands_) return;
  (void)commands_->send(engine::Stop{});
  commands_.reset();
}

void SyncHandle::reconfigure() const {
  if (commands_) (void)commands_->send(engine::Reconfigure{});
}

void SyncHandle::sync_now() const {
  if (commands_) (void)commands_->send(engine::SyncNow{});
}

void SyncHandle::sighted(Sighting sighting) const {
  if (commands_) (void)commands_->send(engine::Sighted{std::move(sighting)});
}

bool SyncHandle::settle(std::chrono::steady_clock::duration timeout) const {
  if (!commands_) return false;
  auto [reply, answer] = runtime::oneshot::channel<bool>();
  if (!commands_->send(engine::Settle{std::move(reply), timeout})) return false;
  auto got = answer.blocking_recv(deadline_after(timeout));
  return got && *got;
}

EraseResult SyncHandle::erase_everywhere(EraseAction erase, std::chrono::steady_clock::duration deadline) const {
  const Unfinished away{Unfinished::Kind::Away, {}};
  if (!commands_) return result::unexpected(away);
  auto [reply, answer] = runtime::oneshot::channel<EraseResult>();
  // An action that could not be sent never ran, hence Away; once it is sent, silence proves
  // nothing, hence Unconfirmed below.
  if (!commands_->send(engine::Erase{std::move(erase), std::move(reply), deadline}))
    return result::unexpected(away);
  auto got = answer.blocking_recv(deadline_after(deadline));
  if (!got) return result::unexpected(Unfinished{Unfinished::Kind::Unconfirmed, {}});
  return std::move(*got);
}

}  // namespace foundation::sync
