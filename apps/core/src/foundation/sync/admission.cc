/*
 * Decides from the registry lists alone whether a device may link, with the removal list checked
 * before the recorded key.
 */
#include "foundation/sync/admission.h"

#include <algorithm>

namespace foundation::sync::admission {

std::optional<link::Refusal> admit(const Roster& roster, transport::Role /*role*/, const protocol::DeviceId& device,
                                   const protocol::DeviceKey& key) {
  if (std::find(roster.removed.begin(), roster.removed.end(), device) != roster.removed.end()) {
    return link::Refusal::Removed;
  }
  const auto registered = std::find_if(roster.registered.begin(), roster.registered.end(),
                                       [&](const auto& entry) { return entry.first == device; });
  // An entry without a recorded key skips this comparison, so that device is admitted with
  // whatever key it presents.
  if (registered != roster.registered.end() && registered->second && !(*registered->second == key)) {
    return link::Refusal::OtherKey;
  }
  return std::nullopt;
}

}  // namespace foundation::sync::admission
