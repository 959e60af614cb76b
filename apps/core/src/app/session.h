// Session: everything that needs the master key while the vault is unlocked. It holds no
// master key, only what was derived from it: the sealed store, the open documents, the
// device registry, the register module and the handle of the sync engine. It is shared by
// reference count: the App's slot holds one reference, every operation in progress another.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "foundation/crdt/document_handle.h"
#include "foundation/devices/device_registry.h"
#include "foundation/storage/sealed_store.h"
#include "foundation/sync/engine/handle.h"
#include "foundation/sync/settings.h"
#include "modules/procedure_log/infrastructure/assembly/procedure_log.h"
#include "protocol/ids.h"
#include "result/result.h"

namespace app {

// The six documents of a session, in the order they are opened.
std::vector<std::string> session_documents();

// How long `leave` lets the engine pass this device's removal on (the engine itself gives
// up 2 seconds later).
inline constexpr std::chrono::seconds kLeaveSettle{5};

class Session {
 public:
  template <class T>
  using Result = result::Result<T, AppError>;

  Session(foundation::storage::SealedStore sealed, std::shared_ptr<const foundation::crdt::Documents> open,
          foundation::devices::DeviceRegistry devices, procedure_log::ProcedureLog log,
          foundation::sync::SyncHandle engine, protocol::DeviceId device)
      : store(std::move(sealed)),
        documents(std::move(open)),
        registry(std::move(devices)),
        procedure_log(std::move(log)),
        sync(std::move(engine)),
        device_id(device) {}

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  foundation::sync::SyncStatus sync_status() const { return sync.status(); }
  void sync_sighted(foundation::sync::Sighting sighting) const { sync.sighted(std::move(sighting)); }
  void sync_now() const { sync.sync_now(); }
  [[nodiscard]] Result<foundation::sync::SyncSettings> sync_settings() const;
  // A blank relay, or the default relay address, is stored as none; the engine then
  // rereads the settings.
  [[nodiscard]] Result<foundation::sync::SyncSettings> update_sync_settings(std::optional<std::string_view> relay,
                                                                            bool enabled);
  // The last completed sync with that device; none when never, or when it cannot be read.
  std::optional<calendar::UtcDateTime> last_synced_with(const protocol::DeviceId& device) const;

  [[nodiscard]] Result<std::vector<foundation::devices::DeviceRecord>> devices() const;
  // This device cannot remove itself (SelfRemoval).
  [[nodiscard]] Result<void> remove_device(const protocol::DeviceId& device);
  // Renames this device.
  [[nodiscard]] Result<void> rename_device(std::string_view name);
  foundation::crdt::ChangeReceiver subscribe_changes() const { return documents->subscribe(); }

  // The best-effort goodbye before this device stops taking part in the vault: with peers
  // linked, it marks itself removed and waits (up to about 7 s) for the engine to pass that
  // on. Never fails. Call it off the async runtime.
  void leave();

  // Released in reverse order: the sync handle first, which stops the engine.
 private:
  // Declared first, so it acts last: once what the session held is freed, the heap's
  // whole free pages go back to the system, and the plaintext they held with them.
  struct GiveBackFreedPages {
    GiveBackFreedPages() = default;
    GiveBackFreedPages(const GiveBackFreedPages&) = delete;
    GiveBackFreedPages& operator=(const GiveBackFreedPages&) = delete;
    ~GiveBackFreedPages();
  };
  GiveBackFreedPages give_back_;

 public:
  const foundation::storage::SealedStore store;
  const std::shared_ptr<const foundation::crdt::Documents> documents;
  foundation::devices::DeviceRegistry registry;
  const procedure_log::ProcedureLog procedure_log;
  const foundation::sync::SyncHandle sync;
  const protocol::DeviceId device_id;
};

}  // namespace app
