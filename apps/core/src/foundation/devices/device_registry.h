// DeviceRegistry: the devices of the vault as kept in the document "system". Each device
// registers itself at every session start; a removed device leaves a dated marker behind so
// that merging an older copy of its entry cannot bring it back.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date_time.h"
#include "foundation/clock/clock.h"
#include "foundation/crdt/document_handle.h"
#include "protocol/ids.h"

namespace foundation::devices {

inline constexpr std::size_t kMaxNameLength = 60;
inline constexpr std::string_view kRemovedPrefix = "removed.";

struct DeviceRecord {
  protocol::DeviceId id;
  std::string name;
  std::string platform;
  std::optional<protocol::DeviceKey> key;
  std::optional<calendar::UtcDateTime> registered_at;
  std::optional<calendar::UtcDateTime> last_seen_at;
  bool operator==(const DeviceRecord&) const = default;
};

// A device name as stored: cleaned like a label, without control characters or ill-formed
// bytes, at most 60 Unicode scalar values; possibly empty.
std::string sanitize_name(std::string_view name);

class DeviceRegistry {
 public:
  DeviceRegistry(crdt::DocumentHandle system, std::shared_ptr<const clock::Clock> clock)
      : system_(std::move(system)), clock_(std::move(clock)) {}

  // Creates or refreshes the device's entry; an entry keeps its name and registration time,
  // and its last-seen time moves at most once per UTC day.
  [[nodiscard]] crdt::DocumentResult<void> register_device(const protocol::DeviceId& id,
                                                           const protocol::DeviceKey& key,
                                                           std::string_view name, std::string_view platform);
  // The devices not removed, oldest registration first (none first).
  [[nodiscard]] crdt::DocumentResult<std::vector<DeviceRecord>> list() const;
  // Renames a registered device; an unknown one is left alone.
  [[nodiscard]] crdt::DocumentResult<void> rename(const protocol::DeviceId& id, std::string_view name);
  // Deletes the entry and marks the device removed (an earlier removal time stays).
  [[nodiscard]] crdt::DocumentResult<void> remove(const protocol::DeviceId& id);
  // The devices marked removed, in ascending order of their keys.
  std::vector<protocol::DeviceId> removed() const;

 private:
  crdt::DocumentHandle system_;
  std::shared_ptr<const clock::Clock> clock_;
};

}  // namespace foundation::devices
