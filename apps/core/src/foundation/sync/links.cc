/*
 * Decides which of several connections to the same peer is kept, and holds the handle of the one
 * that is. A link is first claimed, then reported up with its handle, and finally reported down. A
 * claim that beats a live link waits in a second map, so the live one keeps serving until its
 * successor is up. Links are matched by number throughout, so late reports from a replaced link
 * change nothing.
 */
#include "foundation/sync/links.h"

#include <algorithm>
#include <utility>

namespace foundation::sync {

bool Links::claim(std::uint64_t link, const protocol::DeviceId& device, transport::Role role) {
  const auto held = held_.find(device);
  if (held == held_.end()) {
    held_.insert_or_assign(device, Held{std::nullopt, link, role});
    return true;
  }
  const auto claimed = claims_.find(device);
  // A waiting claim is the one to beat, since it is due to replace the held link.
  const transport::Role competitor = claimed != claims_.end() ? claimed->second.role : held->second.role;
  const protocol::DeviceId& winner = std::min(own_, device);
  // With own id 1 and device id 2 the winner is 1, so only a link this side initiated gets past
  // here. The peer computes the same minimum and reaches the same answer.
  if (dialler(device, role) != winner) return false;
  if (dialler(device, competitor) == winner) return false;  // the competitor already is the link both keep
  // The held link is not up yet, so it is replaced at once. When it does come up, up() no longer
  // finds its number and drops its handle.
  if (!held->second.handle) {
    held->second = Held{std::nullopt, link, role};
    return true;
  }
  claims_.insert_or_assign(device, Claim{link, role});
  return true;
}

bool Links::up(std::uint64_t link, link::LinkHandle handle) {
  // Copied first, because the handle is moved away below.
  const protocol::DeviceId device = handle.device();
  const auto claimed = claims_.find(device);
  if (claimed != claims_.end() && claimed->second.link == link) {
    const transport::Role role = claimed->second.role;
    claims_.erase(claimed);
    // Replacing the entry destroys the old link's handle. The later down() for that old link then
    // matches nothing and reports no lost device.
    hold(device, link, role, std::move(handle));
    return true;
  }
  const auto held = held_.find(device);
  if (held != held_.end() && held->second.link == link) {
    held->second.handle.emplace(std::move(handle));
    return true;
  }
  return false;  // the handle drops here, closing the late link
}

std::optional<protocol::DeviceId> Links::down(std::uint64_t link) {
  std::erase_if(claims_, [&](const auto& entry) { return entry.second.link == link; });
  const auto held = std::find_if(held_.begin(), held_.end(), [&](const auto& entry) { return entry.second.link == link; });
  if (held == held_.end()) return std::nullopt;
  const protocol::DeviceId device = held->first;
  const auto claimed = claims_.find(device);
  if (claimed != claims_.end()) {
    const Claim next = claimed->second;
    claims_.erase(claimed);
    // The waiting claim inherits the entry without a handle. If link 7 was live and 9 waiting,
    // down(7) still returns the device, and up(9) later fills this entry.
    held->second = Held{std::nullopt, next.link, next.role};
  } else {
    held_.erase(held);
  }
  return device;
}

void Links::hold(const protocol::DeviceId& device, std::uint64_t link, transport::Role role,
                 std::optional<link::LinkHandle> handle) {
  held_.insert_or_assign(device, Held{std::move(handle), link, role});
}

// The pointer leads into the map, so it must not be kept past a call that replaces or removes the
// device's entry.
const link::LinkHandle* Links::with(const protocol::DeviceId& device) const {
  const auto held = held_.find(device);
  if (held == held_.end() || !held->second.handle) return nullptr;
  return &*held->second.handle;
}

std::vector<protocol::DeviceId> Links::linked() const {
  std::vector<protocol::DeviceId> devices;
  for (const auto& [device, held] : held_) {
    if (held.handle) devices.push_back(device);  // the map keeps them in id order
  }
  return devices;
}

std::optional<protocol::DeviceId> Links::device_of(std::uint64_t link) const {
  for (const auto& [device, held] : held_) {
    if (held.link == link && held.handle) return device;
  }
  return std::nullopt;
}

void Links::clear() {
  held_.clear();
  claims_.clear();
}

}  // namespace foundation::sync
