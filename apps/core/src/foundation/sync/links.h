// The engine's registry of links: at most one working link per peer device, and
// the tie-break that both sides of a duplicate pair resolve the same way (the
// connection dialled by the device with the smaller id survives). Pure bookkeeping
// of the engine task: nothing here waits, touches the network or fails.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "foundation/sync/link/link.h"
#include "foundation/sync/transport/pipe.h"
#include "protocol/ids.h"

namespace foundation::sync {

class Links {
 public:
  struct Held {
    std::optional<link::LinkHandle> handle;  // absent while only claimed
    std::uint64_t link = 0;
    transport::Role role = transport::Role::Initiator;
  };

  explicit Links(protocol::DeviceId own) : own_(own) {}

  // Whether a newly admitted link may become the device's link; false: it is the duplicate.
  bool claim(std::uint64_t link, const protocol::DeviceId& device, transport::Role role);
  // The link came up; false when it is no longer wanted (its handle is dropped, closing it).
  bool up(std::uint64_t link, link::LinkHandle handle);
  // The link ended; the device it was held for, if it was.
  std::optional<protocol::DeviceId> down(std::uint64_t link);
  // Holds the device under these values, dropping any handle it replaces.
  void hold(const protocol::DeviceId& device, std::uint64_t link, transport::Role role,
            std::optional<link::LinkHandle> handle);

  // The device's handle when it has a live link.
  const link::LinkHandle* with(const protocol::DeviceId& device) const;
  // The devices with a live link, in ascending id order.
  std::vector<protocol::DeviceId> linked() const;
  // The device of the live link with this number.
  std::optional<protocol::DeviceId> device_of(std::uint64_t link) const;
  // Every held entry, claimed or live.
  const std::map<protocol::DeviceId, Held>& handles() const { return held_; }
  // Drops every entry, closing every link.
  void clear();

 private:
  struct Claim {
    std::uint64_t link = 0;
    transport::Role role = transport::Role::Initiator;
  };

  // The dialler of a link as seen from here.
  const protocol::DeviceId& dialler(const protocol::DeviceId& device, transport::Role role) const {
    return role == transport::Role::Initiator ? own_ : device;
  }

  std::map<protocol::DeviceId, Held> held_;
  std::map<protocol::DeviceId, Claim> claims_;  // a winner waiting to come up beside a live link
  protocol::DeviceId own_;
};

}  // namespace foundation::sync
