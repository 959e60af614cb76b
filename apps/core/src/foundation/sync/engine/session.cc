/*
 * Decides which places a syncing pass dials, and gathers the deadlines and waiting callers that
 * the pass must serve. A dial marks its place as reached, and redialling skips places that are
 * reached or resting. When a link comes up, the book ties the beacons that led there to the device
 * and retires its older ones. Ending the pass closes the links first and then answers whoever
 * still waits.
 */
#include "foundation/sync/engine/session.h"

#include <algorithm>
#include <utility>

namespace foundation::sync::engine {

bool Places::is_reached(const Candidate& candidate, const Links& links) const {
  if (reached.contains(candidate)) return true;
  auto owner = owners.find(candidate);
  // A known owner without a live link does not count, so the place can be dialled again.
  return owner != owners.end() && links.with(owner->second) != nullptr;
}

bool Places::is_resting(const Candidate& candidate, Instant now) const {
  auto found = resting.find(candidate);
  return found != resting.end() && found->second > now;
}

void Places::rest(const Candidate& candidate, Instant now, runtime::Clock::duration rest) {
  // An entry ending exactly at `now` is swept, matching `is_resting`, which also treats it as
  // over.
  std::erase_if(resting, [&](const auto& entry) { return entry.second <= now; });
  resting[candidate] = now + rest;
}

BeaconUse& Places::beacon(const BeaconNonce& nonce) {
  auto found = beacons.find(nonce);
  if (found != beacons.end()) return found->second;
  if (beacons.size() >= kMaxBeacons) {
    // The lowest order is the beacon first sighted longest ago; a reference handed out earlier for
    // that entry dies here.
    beacons.erase(std::min_element(beacons.begin(), beacons.end(), [](const auto& a, const auto& b) {
      return a.second.order < b.second.order;
    }));
  }
  BeaconUse& use = beacons[nonce];
  use.order = ++beacon_counter;
  return use;
}

void Places::linked_through(const Candidate& place, const protocol::DeviceId& device) {
  std::uint64_t newest = 0;
  for (auto& [nonce, use] : beacons) {
    if (!use.places.contains(place)) continue;
    use.device = device;
    use.linked = true;
    newest = std::max(newest, use.order);
  }
  // If the place belongs to beacon 5 and the device also has beacon 3, then 3 is retired. When no
  // beacon holds the place, `newest` stays 0 and nothing is retired, because orders start at 1.
  for (auto& [nonce, use] : beacons)
    if (use.device == device && use.order < newest) use.retired = true;
}

void Session::send(const protocol::DeviceId& peer, link::SyncPayload payload) const {
  if (const link::LinkHandle* handle = links.with(peer)) handle->send(std::move(payload));
}

void Session::reach(std::vector<Candidate> candidates) {
  if (candidates.empty()) return;
  const Candidate first = candidates.front();
  candidates.erase(candidates.begin());
  places.reached.insert(first);
  // Given A, B and C, A is dialled on each transport and B and C wait here; a lone redial
  // overwrites older fallbacks with an empty list.
  places.fallbacks[first] = std::move(candidates);
  for (const auto& open : transports) open.dial(first);
}

void Session::redial(Instant now) {
  std::vector<Candidate> due;
  for (const Candidate& candidate : places.remembered)
    if (!places.is_reached(candidate, links) && !places.is_resting(candidate, now)) due.push_back(candidate);
  for (const Candidate& candidate : due) reach({candidate});
}

void Session::give_up() {
  links.clear();
  for (auto& waiter : settling) (void)waiter.reply.send(false);
  settling.clear();
  if (erasing) {
    (void)erasing->reply.send(result::unexpected(Unfinished{Unfinished::Kind::Unconfirmed, erasing->awaited}));
    erasing.reset();
  }
}

// Rests are not considered, so the end of a rest wakes nothing by itself.
std::optional<Instant> Session::next_wake() const {
  std::optional<Instant> wake;
  auto consider = [&](const std::optional<Instant>& at) {
    if (at && (!wake || *at < *wake)) wake = at;
  };
  consider(push_at);
  consider(redial_at);
  for (const auto& waiter : settling) consider(waiter.deadline);
  if (erasing) consider(erasing->deadline);
  return wake;
}

}  // namespace foundation::sync::engine
