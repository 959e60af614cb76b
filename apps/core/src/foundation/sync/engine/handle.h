// The sync engine as the session sees it: what the session hands the engine when it
// starts it, the engine's published status, its commands, and SyncHandle, the one way
// in (an unbounded command queue) and out (the status and beacon watches).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "calendar/date_time.h"
#include "foundation/crdt/document_handle.h"
#include "foundation/devices/device_registry.h"
#include "foundation/storage/sealed_store.h"
#include "foundation/sync/beacon.h"
#include "foundation/sync/keys.h"
#include "protocol/credential.h"
#include "protocol/ids.h"
#include "result/result.h"
#include "runtime/mpsc.h"
#include "runtime/oneshot.h"
#include "runtime/watch.h"

namespace runtime {
class Handle;
}  // namespace runtime

namespace foundation::clock {
class Clock;
}  // namespace foundation::clock

namespace foundation::sync {

namespace transport {
class Transport;
}  // namespace transport
namespace link {
struct Timings;
}  // namespace link

enum class SyncPhase : std::uint8_t { disabled, removed, searching, connected, incompatible };

struct SyncStatus {
  SyncPhase phase = SyncPhase::disabled;
  std::vector<protocol::DeviceId> linked;  // sorted by identifier
  bool unconfirmed = false;                // a local change waits for a linked peer's confirmation
  std::optional<calendar::UtcDateTime> last_synced;
  bool operator==(const SyncStatus&) const = default;
};

// Why an erase everywhere did not complete.
struct Unfinished {
  enum class Kind : std::uint8_t {
    Away,         // other devices are not linked with this one; nothing was erased
    Unconfirmed,  // the erase did not complete everywhere
  };
  Kind kind = Kind::Away;
  std::vector<protocol::DeviceId> devices;
  bool operator==(const Unfinished&) const = default;
};

using EraseResult = result::Result<void, Unfinished>;
// Erases this device's register on the engine's task; true on success.
using EraseAction = std::function<bool()>;

// What the session hands the engine; the engine owns it until it ends, and its keys are
// wiped then.
struct SyncContext {
  std::shared_ptr<const protocol::DeviceSigner> device_signer;
  SyncKeys keys;
  std::shared_ptr<const crdt::Documents> documents;
  devices::DeviceRegistry registry;
  protocol::DeviceId own_id;
  // Opened at each pass, in this order; none leaves the engine searching.
  std::vector<std::shared_ptr<const transport::Transport>> transports;
  // The sealed settings: sync settings, the removal marker and the sync progress.
  std::optional<storage::SealedStore> store;
  // The UTC time of last syncs; the system clock when none.
  std::shared_ptr<const clock::Clock> clock;
  // The links' and the engine's time limits; the defaults when none.
  std::shared_ptr<const link::Timings> timings;
};

namespace engine {

struct Reconfigure {};
struct SyncNow {};
struct Stop {};
struct Sighted {
  Sighting sighting;
};
struct Settle {
  runtime::oneshot::Sender<bool> reply;
  std::chrono::steady_clock::duration timeout;
};
struct Erase {
  EraseAction erase;
  runtime::oneshot::Sender<EraseResult> reply;
  std::chrono::steady_clock::duration deadline;
};
using Command = std::variant<Reconfigure, SyncNow, Stop, Sighted, Settle, Erase>;

// The vault's devices other than `own_id`, in the registry's order; none when the
// registry cannot be read.
std::optional<std::vector<protocol::DeviceId>> other_devices(const devices::DeviceRegistry& registry,
                                                             const protocol::DeviceId& own_id);

// The erase of an engine without peers: refused (Away, naming them) while the vault has
// other devices or its registry cannot be read; otherwise the action's own outcome.
EraseResult erase_alone(const devices::DeviceRegistry& registry, const protocol::DeviceId& own_id,
                        const EraseAction& erase);

}  // namespace engine

class SyncHandle {
 public:
  // Starts the engine task on `runtime`, detached; returns at once.
  static SyncHandle spawn(SyncContext context, const runtime::Handle& runtime);
  // A handle whose engine has already ended: commands are dropped, settle answers false
  // and an erase Away. For an App opened without a runtime.
  static SyncHandle ended();

  SyncHandle(SyncHandle&& other) noexcept
      : commands_(std::exchange(other.commands_, std::nullopt)), status_(other.status_), beacon_(other.beacon_) {}
  SyncHandle& operator=(SyncHandle&& other) noexcept;
  SyncHandle(const SyncHandle&) = delete;
  SyncHandle& operator=(const SyncHandle&) = delete;
  // Sends the engine its stop command.
  ~SyncHandle();

  // Fire and forget: dropped without a word once the engine has ended.
  void reconfigure() const;
  void sync_now() const;
  void sighted(Sighting sighting) const;

  // The engine's latest published status; the last one after it ended.
  SyncStatus status() const { return status_.borrow(); }
  // A receiver of later statuses, for the UI's stream.
  runtime::watch::Receiver<SyncStatus> watch_status() const { return status_; }
  // A receiver of the beacon this device should advertise (none while sync is off).
  runtime::watch::Receiver<std::optional<Beacon>> watch_beacon() const { return beacon_; }

  // Waits for the engine's answer at most `timeout` plus 2 s; false without one. Never call
  // it on a runtime thread.
  bool settle(std::chrono::steady_clock::duration timeout) const;
  // Waits at most `deadline` plus 2 s; Unconfirmed with no device without an answer, Away
  // with no device when the engine has ended. Never call it on a runtime thread.
  EraseResult erase_everywhere(EraseAction erase, std::chrono::steady_clock::duration deadline) const;

 private:
  SyncHandle(runtime::mpsc::UnboundedSender<engine::Command> commands, runtime::watch::Receiver<SyncStatus> status,
             runtime::watch::Receiver<std::optional<Beacon>> beacon)
      : commands_(std::move(commands)), status_(std::move(status)), beacon_(std::move(beacon)) {}
  void stop();

  std::optional<runtime::mpsc::UnboundedSender<engine::Command>> commands_;
  runtime::watch::Receiver<SyncStatus> status_;
  runtime::watch::Receiver<std::optional<Beacon>> beacon_;
};

}  // namespace foundation::sync
