// Everything of one syncing pass of the engine: the transports it opened, the places it
// dials, its links and routes, the exchange, the callers that wait for an answer and the
// instants at which something falls due. Owned by the engine task alone; every operation
// that depends on time takes the monotonic instant as an argument.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "calendar/date_time.h"
#include "foundation/sync/beacon.h"
#include "foundation/sync/engine/handle.h"
#include "foundation/sync/exchange.h"
#include "foundation/sync/keys.h"
#include "foundation/sync/link/link.h"
#include "foundation/sync/links.h"
#include "foundation/sync/transport/transport.h"
#include "protocol/ids.h"
#include "runtime/mpsc.h"
#include "runtime/oneshot.h"
#include "runtime/time.h"

namespace foundation::sync::engine {

using Instant = runtime::Clock::time_point;
using transport::Candidate;

// At most this many sighted places are remembered for redialling.
inline constexpr std::size_t kMaxRemembered = 32;
// A beacon can be replayed with any address: at most this many distinct places are
// ever taken from one (one nonce, by its bytes), and at most this many beacons are kept in
// the book.
inline constexpr std::size_t kMaxPlacesPerBeacon = 4;
inline constexpr std::size_t kMaxBeacons = 64;

// What one sighted beacon, by its nonce, has led to in this pass.
struct BeaconUse {
  std::uint64_t order = 0;        // beacons are numbered as first sighted
  std::set<Candidate> places;     // the distinct places taken from it
  std::optional<Instant> dialled;  // its latest dial
  std::optional<protocol::DeviceId> device;  // once a link through one of its places came up
  bool linked = false;
  bool retired = false;  // a newer beacon of the same device linked: ignored from now on
};

struct Route {
  transport::SocketAddress address;
  transport::Role role = transport::Role::Initiator;
  std::optional<protocol::DeviceId> device;  // recorded when the peer greets, whatever the verdict
  bool up = false;
  bool closing = false;  // closed by the engine before it was up: no verdict, no place held
};

struct Settling {
  runtime::oneshot::Sender<bool> reply;
  Instant deadline;
};

struct Erasing {
  runtime::oneshot::Sender<EraseResult> reply;
  std::vector<protocol::DeviceId> awaited;  // fixed when the erase starts
  Instant deadline;
};

// The book of dial places of one pass.
struct Places {
  std::deque<Candidate> remembered;  // oldest first, no duplicates, at most kMaxRemembered
  std::set<Candidate> reached;       // dialled, or linked through, and not ended yet
  std::map<Candidate, std::vector<Candidate>> fallbacks;
  std::map<Candidate, protocol::DeviceId> owners;
  std::map<Candidate, Instant> resting;  // when each rest ends
  std::map<BeaconNonce, BeaconUse> beacons;
  std::uint64_t beacon_counter = 0;

  // Being dialled, or known to belong to a device with a live link.
  bool is_reached(const Candidate& candidate, const Links& links) const;
  bool is_resting(const Candidate& candidate, Instant now) const;
  // Not dialled again for `rest`; ended rests are swept out on the way.
  void rest(const Candidate& candidate, Instant now, runtime::Clock::duration rest);
  // The beacon's entry, made when new (the oldest goes when the book is full).
  BeaconUse& beacon(const BeaconNonce& nonce);
  // A link through `place` came up with `device`: its beacons are known to be the
  // device's, and the device's older beacons are retired.
  void linked_through(const Candidate& place, const protocol::DeviceId& device);
};

class Session {
 public:
  Session(std::vector<transport::OpenTransport> opened, LinkKeys keys, runtime::mpsc::Sender<link::LinkEvent> events,
          protocol::DeviceId own, std::shared_ptr<const crdt::Documents> documents, SyncProgress progress,
          std::optional<Beacon> announced)
      : transports(std::move(opened)),
        beacon(std::move(announced)),
        link_keys(std::move(keys)),
        link_events(std::move(events)),
        links(own),
        exchange(std::move(documents), std::move(progress)) {}

  // Hands the payload to the peer's live link; dropped without one.
  void send(const protocol::DeviceId& peer, link::SyncPayload payload) const;
  // Dials the first candidate and keeps the others as its fallbacks.
  void reach(std::vector<Candidate> candidates);
  // Dials every remembered place that is neither reached nor resting, each alone.
  void redial(Instant now);
  // The pass ends: links closed, every waiter answered.
  void give_up();
  // The earliest instant at which something is due; none when nothing is.
  std::optional<Instant> next_wake() const;

  std::optional<Erasing> erasing;
  std::vector<transport::OpenTransport> transports;
  Places places;
  std::vector<Settling> settling;
  std::optional<Beacon> beacon;
  std::optional<Instant> push_at;
  std::optional<Instant> redial_at;
  LinkKeys link_keys;
  runtime::mpsc::Sender<link::LinkEvent> link_events;
  Links links;
  std::map<std::uint64_t, Route> routes;
  // How the engine closes each accepted connection that is not up yet.
  std::map<std::uint64_t, runtime::oneshot::Sender<std::monostate>> cuts;
  std::uint64_t route_counter = 0;
  std::set<std::string> pending;
  Exchange exchange;
  std::map<protocol::DeviceId, calendar::UtcDateTime> synced_notes;
  std::optional<link::Refusal> last_refusal;
};

}  // namespace foundation::sync::engine
