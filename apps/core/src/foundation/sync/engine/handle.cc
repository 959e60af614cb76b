#include "foundation/sync/engine/handle.h"

#include <asio/awaitable.hpp>

#include <limits>

#include "runtime/runtime.h"

namespace foundation::sync {

namespace engine {

EraseResult erase_alone(const devices::DeviceRegistry& registry, const protocol::DeviceId& own_id,
                        const EraseAction& erase) {
  auto listed = registry.list();
  // Without the list nobody can tell whether other devices keep the register: erasing
  // here alone could leave them to bring it back, so the erase is refused.
  if (!listed) return result::unexpected(Unfinished{Unfinished::Kind::Away, {}});
  std::vector<protocol::DeviceId> others;
  for (const auto& device : *listed)
    if (device.id != own_id) others.push_back(device.id);
  if (!others.empty()) return result::unexpected(Unfinished{Unfinished::Kind::Away, std::move(others)});
  if (!erase()) return result::unexpected(Unfinished{Unfinished::Kind::Unconfirmed, {}});
  return {};
}

namespace {

// The engine with sync switched off: it publishes nothing beyond its initial status and
// answers commands until it is stopped or its queue closes. It owns the context and the
// status sender until it ends.
asio::awaitable<void> run_idle(SyncContext context, runtime::mpsc::Receiver<Command> commands,
                               runtime::watch::Sender<SyncStatus> status,
                               runtime::watch::Sender<std::optional<Beacon>> beacon) {
  for (;;) {
    auto command = co_await commands.recv();
    if (!command || std::holds_alternative<Stop>(*command)) break;
    if (auto* settle = std::get_if<Settle>(&*command)) {
      (void)settle->reply.send(false);
    } else if (auto* erase = std::get_if<Erase>(&*command)) {
      (void)erase->reply.send(erase_alone(context.registry, context.own_id, erase->erase));
    }
    // Reconfigure, SyncNow and Sighted: nothing syncs, so there is nothing to do.
  }
  // Ending drops both senders, which closes the watches for their readers.
  (void)status;
  (void)beacon;
}

}  // namespace

}  // namespace engine

namespace {

// now + wait + 2 s on the monotonic clock; none (no limit) when that cannot be represented.
std::optional<std::chrono::steady_clock::time_point> deadline_after(std::chrono::steady_clock::duration wait) {
  using Clock = std::chrono::steady_clock;
  const Clock::duration grace = std::chrono::seconds(2);
  const Clock::duration room = Clock::time_point::max() - Clock::now();
  if (wait < Clock::duration::zero() || wait > room - grace) return std::nullopt;
  return Clock::now() + wait + grace;
}

}  // namespace

SyncHandle SyncHandle::spawn(SyncContext context, const runtime::Handle& runtime) {
  auto [commands, receiver] = runtime::mpsc::unbounded_channel<engine::Command>();
  auto [status_sender, status] = runtime::watch::channel(SyncStatus{});
  auto [beacon_sender, beacon] = runtime::watch::channel(std::optional<Beacon>{});
  runtime.spawn(engine::run_idle(std::move(context), std::move(receiver), std::move(status_sender),
                                 std::move(beacon_sender)));
  return SyncHandle(std::move(commands), std::move(status), std::move(beacon));
}

SyncHandle SyncHandle::ended() {
  auto [commands, receiver] = runtime::mpsc::unbounded_channel<engine::Command>();
  auto [status_sender, status] = runtime::watch::channel(SyncStatus{});
  auto [beacon_sender, beacon] = runtime::watch::channel(std::optional<Beacon>{});
  return SyncHandle(std::move(commands), std::move(status), std::move(beacon));
}

SyncHandle& SyncHandle::operator=(SyncHandle&& other) noexcept {
  if (this != &other) {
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
  if (!commands_->send(engine::Erase{std::move(erase), std::move(reply), deadline}))
    return result::unexpected(away);
  auto got = answer.blocking_recv(deadline_after(deadline));
  if (!got) return result::unexpected(Unfinished{Unfinished::Kind::Unconfirmed, {}});
  return std::move(*got);
}

}  // namespace foundation::sync
