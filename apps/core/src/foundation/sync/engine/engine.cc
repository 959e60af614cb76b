/*
 * Runs device sync as one coroutine that works in passes: a pass either answers commands while
 * sync is off, or opens the transports and keeps a Session of links to peers. In a syncing pass a
 * single select loop takes commands, transport events, link events, document changes and timers
 * one at a time and hands each to its handler. Handlers steer the loop by their answer: keep
 * waiting, start a new pass, or end. The Session is dropped at the end of its pass, while
 * last_synced_ stays with the engine.
 */
#include "foundation/sync/engine/engine.h"

#include <algorithm>
#include <utility>

#include "foundation/clock/clock.h"
#include "foundation/sync/admission.h"
#include "foundation/sync/settings.h"
#include "runtime/select.h"
#include "runtime/time.h"

namespace foundation::sync::engine {

namespace {

bool contains(const std::vector<protocol::DeviceId>& ids, const protocol::DeviceId& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// When no deadline can be formed from the wait, the result is Instant::max(), which in practice
// means a timer that never fires.
Instant after(Instant now, runtime::Clock::duration wait) {
  return runtime::deadline_after(wait, now).value_or(Instant::max());
}

// Joins the call operators of several lambdas in one object, so that std::visit in on_link picks
// the lambda by event type.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;  // Clang 14 deduces no aggregate's arguments

}  // namespace

// No value means the registry could not be read; an empty list means this device is the only one.
// Callers must keep the two apart, because erasing alone is allowed only in the second case.
std::optional<std::vector<protocol::DeviceId>> other_devices(const devices::DeviceRegistry& registry,
                                                             const protocol::DeviceId& own_id) {
  auto listed = registry.list();
  if (!listed) return std::nullopt;
  std::vector<protocol::DeviceId> others;
  for (const auto& device : *listed)
    if (device.id != own_id) others.push_back(device.id);
  return others;
}

EraseResult erase_alone(const devices::DeviceRegistry& registry, const protocol::DeviceId& own_id,
                        const EraseAction& erase) {
  auto others = other_devices(registry, own_id);
  // Without the list nobody can tell whether other devices keep the register: erasing
  // here alone could leave them to bring it back, so the erase is refused.
  if (!others) return result::unexpected(Unfinished{Unfinished::Kind::Away, {}});
  if (!others->empty()) return result::unexpected(Unfinished{Unfinished::Kind::Away, std::move(*others)});
  // Reached only when the registry lists no other device. Unconfirmed with an empty list therefore
  // means that the erase action itself returned false, not that some peer is missing.
  if (!erase()) return result::unexpected(Unfinished{Unfinished::Kind::Unconfirmed, {}});
  return {};
}

// timings_ reads context_ rather than the moved-from parameter, so the class must declare context_
// before timings_.
Engine::Engine(SyncContext context, runtime::Handle runtime, runtime::mpsc::Receiver<Command> commands,
               runtime::watch::Sender<SyncStatus> status, runtime::watch::Sender<std::optional<Beacon>> beacon)
    : context_(std::move(context)),
      runtime_(std::move(runtime)),
      timings_(context_.timings ? *context_.timings : link::Timings{}),
      commands_(std::move(commands)),
      status_(std::move(status)),
      beacon_(std::move(beacon)) {}

calendar::UtcDateTime Engine::utc_now() const {
  return context_.clock ? context_.clock->now() : clock::SystemClock().now();
}

std::optional<SyncProgress> Engine::progress() const {
  if (!context_.store) return std::nullopt;
  return SyncProgress(*context_.store);
}

std::optional<std::vector<protocol::DeviceId>> Engine::other_devices() const {
  return engine::other_devices(context_.registry, context_.own_id);
}

EraseResult Engine::erase_alone(const EraseAction& erase) const {
  return engine::erase_alone(context_.registry, context_.own_id, erase);
}

// Asked once at the start of each pass. Settings that cannot be loaded count as disabled. Removal
// is known from two places, the mark in the store and the registry's own list, and either one is
// enough.
std::optional<SyncPhase> Engine::reason_not_to_sync() const {
  if (!context_.store) return SyncPhase::disabled;
  auto settings = SyncSettingsStore::load(*context_.store);
  if (!settings || !settings->enabled) return SyncPhase::disabled;
  if (SyncSettingsStore::was_removed(*context_.store)) return SyncPhase::removed;
  if (contains(context_.registry.removed(), context_.own_id)) return SyncPhase::removed;
  return std::nullopt;
}

bool Engine::send_status(SyncStatus status) { return status_.send_if_changed(std::move(status)); }

void Engine::publish_idle(SyncPhase phase) { send_status(SyncStatus{phase, {}, false, last_synced_}); }

// One linked peer is enough for connected, whatever was refused earlier. Of the refusals only
// Incompatible gets a phase of its own; after any other the status stays at searching.
void Engine::publish(Session& session) {
  SyncStatus status;
  status.linked = session.links.linked();
  if (!status.linked.empty()) {
    status.phase = SyncPhase::connected;
  } else if (session.last_refusal == link::Refusal::Incompatible) {
    status.phase = SyncPhase::incompatible;
  } else {
    status.phase = SyncPhase::searching;
  }
  status.unconfirmed = session.exchange.holds_unconfirmed();
  status.last_synced = last_synced_;
  send_status(std::move(status));
}

Session Engine::open_session(std::vector<transport::OpenTransport> transports,
                             runtime::mpsc::Sender<link::LinkEvent> link_events,
                             std::optional<Beacon> beacon) const {
  LinkKeys keys{context_.device_signer, context_.keys.channel_signer, context_.own_id,
                context_.keys.peer_link_key};
  // value() needs a store to be present. reason_not_to_sync() guarantees that, since without a
  // store the pass goes to idle() and never gets here.
  return Session(std::move(transports), std::move(keys), std::move(link_events), context_.own_id,
                 context_.documents, SyncProgress(context_.store.value()), std::move(beacon));
}

// --- Transport and link events ---

void Engine::on_transport(transport::TransportEvent event, Session& session, Instant now) {
  // An opened pipe becomes a numbered route with a link task of its own. An unreached candidate is
  // forgotten, put to rest and replaced by its fallbacks.
  if (auto* opened = std::get_if<transport::TransportEvent::Opened>(&event.value)) {
    transport::Pipe& pipe = opened->pipe;
    if (pipe.role == transport::Role::Responder) {
      // Silent or slow connections must not lock newcomers out: when the address, or
      // everyone together, holds too many unadmitted connections, the oldest of the
      // address (of the address holding the most) is closed.
      std::map<asio::ip::address, std::vector<std::map<std::uint64_t, Route>::iterator>> opening;
      std::size_t total = 0;
      for (auto route = session.routes.begin(); route != session.routes.end(); ++route) {
        // Only incoming connections that are not yet up count. One already marked closing is left
        // out, so it is neither counted nor chosen a second time while its Closed event is still
        // on the way.
        if (route->second.role != transport::Role::Responder || route->second.up || route->second.closing) continue;
        opening[route->second.address.address()].push_back(route);  // oldest first: numbers only grow
        ++total;
      }
      // The mark is what on_link checks, so a Greeted event already queued for this route gets no
      // verdict. The route entry stays until Closed removes it, which also keeps the collected
      // iterators valid.
      const auto close = [&](std::map<std::uint64_t, Route>::iterator route) {
        route->second.closing = true;
        if (auto cut = session.cuts.find(route->first); cut != session.cuts.end()) {
          (void)cut->second.send(std::monostate{});
          session.cuts.erase(cut);
        }
      };
      if (auto here = opening.find(pipe.address.address());
          here != opening.end() && here->second.size() >= kMaxOpeningPerAddress) {
        // The limit per address is tested before the total, so an address that has used up its
        // share pays with its own oldest connection and not with another address's.
        close(here->second.front());
      } else if (total >= kMaxOpening) {
        // On equal counts the address with the older first connection is chosen: if two addresses
        // hold five each and their oldest routes are 12 and 30, route 12 is closed.
        const auto most = std::max_element(opening.begin(), opening.end(), [](const auto& x, const auto& y) {
          return x.second.size() < y.second.size() ||
                 (x.second.size() == y.second.size() && x.second.front()->first > y.second.front()->first);
        });
        close(most->second.front());
      }
    } else {
      // The dial succeeded, so the alternatives kept for this address are no longer needed.
      session.places.fallbacks.erase(pipe.address);
    }
    const std::uint64_t number = ++session.route_counter;
    session.routes[number] = Route{pipe.address, pipe.role, std::nullopt, false};
    // The cut must be taken out before the pipe is moved into link::run just below. Only incoming
    // routes keep one, because only they can be closed to make room.
    if (pipe.role == transport::Role::Responder && pipe.cut) session.cuts.emplace(number, std::move(*pipe.cut));
    // The link reports back through link_events under this number, which is how on_link finds the
    // route again.
    runtime_.spawn(link::run(std::move(pipe), session.link_keys, session.link_events, number, timings_));
    return;
  }
  const Candidate candidate = std::get<transport::TransportEvent::Unreached>(event.value).candidate;
  Places& places = session.places;
  places.reached.erase(candidate);
  std::erase(places.remembered, candidate);
  places.owners.erase(candidate);
  places.rest(candidate, now, timings_.rest);
  auto fallbacks = places.fallbacks.find(candidate);
  if (fallbacks != places.fallbacks.end()) {
    // The list is moved out and its entry erased before reach() is called, so nothing reach() does
    // to the map can disturb the iterator in use here.
    std::vector<Candidate> next = std::move(fallbacks->second);
    places.fallbacks.erase(fallbacks);
    session.reach(std::move(next));
  }
}

// Follows a link from its greeting to its close. The one event that asks for a new pass is a
// Removed refusal by a device the registry does not itself list as removed; all others let the
// loop go on.
std::uint8_t Engine::on_link(link::LinkEvent event, Session& session, Instant now) {
  return std::visit(
      Overloaded{
          [&](link::LinkEvent::Greeted& greeted) -> std::uint8_t {
            auto route = session.routes.find(greeted.link);
            // Recorded before any verdict, because the Closed case needs to know who was on the
            // other end even if the link never came up.
            if (route != session.routes.end()) route->second.device = greeted.device;
            // Closed by the engine: no verdict, the link ends without a reason.
            if (route != session.routes.end() && route->second.closing) return kKeepWaiting;
            auto listed = context_.registry.list();
            // Unreadable: no verdict, so the link ends without a reason and the peer comes again.
            if (!listed) return kKeepWaiting;
            admission::Roster roster;
            for (const auto& record : *listed) roster.registered.emplace_back(record.id, record.key);
            roster.removed = context_.registry.removed();
            link::Verdict verdict;
            // Admission is settled before claim() is tried, so a device that is refused here never
            // claims a link.
            if (auto refusal = admission::admit(roster, greeted.role, greeted.device, greeted.device_key)) {
              verdict = link::Verdict::refuse(*refusal);
            } else if (session.links.claim(greeted.link, greeted.device, greeted.role)) {
              verdict = link::Verdict::admit();
            } else {
              verdict = link::Verdict::refuse(link::Refusal::Duplicate);
              // A live link whose peer stopped answering closes soon, clearing the way.
              if (const link::LinkHandle* live = session.links.with(greeted.device)) live->probe();
            }
            (void)greeted.reply.send(verdict);
            return kKeepWaiting;
          },
          [&](link::LinkEvent::Up& up) -> std::uint8_t {
            // Read first, because the next line moves the handle away.
            const protocol::DeviceId device = up.handle.device();
            if (!session.links.up(up.link, std::move(up.handle))) return kKeepWaiting;
            session.last_refusal.reset();
            // A link that is up is no longer a candidate for being cut to make room, so its cut is
            // let go.
            session.cuts.erase(up.link);
            auto route = session.routes.find(up.link);
            if (route != session.routes.end()) {
              route->second.up = true;
              // Only an address this device dialled is noted as a place where the peer can be
              // found; the address of an incoming connection is not.
              if (route->second.role == transport::Role::Initiator) {
                session.places.owners[route->second.address] = device;
                session.places.linked_through(route->second.address, device);
              }
            }
            for (auto& payload : session.exchange.greet(device)) session.send(device, std::move(payload));
            return kKeepWaiting;
          },
          [&](link::LinkEvent::Received& received) -> std::uint8_t {
            auto device = session.links.device_of(received.link);
            if (!device) return kKeepWaiting;
            if (auto reply = session.exchange.receive(*device, received.payload)) session.send(*device, std::move(*reply));
            // Receiving data is not yet being synced: the time moves only once the exchange holds
            // both sides to be level.
            if (!session.exchange.is_level_with(*device)) return kKeepWaiting;
            const calendar::UtcDateTime time = utc_now();
            last_synced_ = time;
            // Status gets the new time at once, but the store is written at most once per
            // kSyncedNoteInterval for each device. The note is set only after a successful write,
            // so a failed one is tried again at the next level message.
            auto note = session.synced_notes.find(*device);
            if (note != session.synced_notes.end() &&
                time.unix_millis() - note->second.unix_millis() < std::chrono::milliseconds(kSyncedNoteInterval).count())
              return kKeepWaiting;
            if (auto store = progress(); store && store->set_last_synced(*device, time))
              session.synced_notes[*device] = time;
            return kKeepWaiting;
          },
          [&](link::LinkEvent::Closed& closed) -> std::uint8_t {
            std::optional<Route> route;
            session.cuts.erase(closed.link);
            if (auto found = session.routes.find(closed.link); found != session.routes.end()) {
              // Copied before the erase, since the steps below still need the address, role and
              // device.
              route = found->second;
              session.routes.erase(found);
            }
            if (route && route->role == transport::Role::Initiator) {
              session.places.reached.erase(route->address);
              // Only a dial that never came up has to rest; the address of a link that was up may
              // be dialled again without that delay.
              if (!route->up) session.places.rest(route->address, now, timings_.rest);
            }
            if (auto device = session.links.down(closed.link)) {
              session.exchange.forget(*device);
              // A redial already planned keeps its time, so several links closing together lead to
              // one redial and do not push it back.
              if (!session.redial_at) session.redial_at = after(now, timings_.redial);
            }
            if (!closed.reason) return kKeepWaiting;
            // Duplicate is no failure while another link to the same device is live: the dialled
            // address is then noted as belonging to that device. If no such link is left, a redial
            // is planned instead.
            if (*closed.reason == link::Refusal::Duplicate && route) {
              if (route->device && session.links.with(*route->device)) {
                if (route->role == transport::Role::Initiator) session.places.owners[route->address] = *route->device;
              } else if (!session.redial_at) {
                session.redial_at = after(now, timings_.redial);
              }
              return kKeepWaiting;
            }
            // With a peer still linked the refusal is not kept, so it cannot surface in the status
            // after that peer leaves.
            if (session.links.linked().empty()) session.last_refusal = *closed.reason;
            if (*closed.reason != link::Refusal::Removed) return kKeepWaiting;
            // Only a member of the vault may tell this device that it was removed: a device
            // the registry lists as removed keeps the vault's keys and could otherwise switch
            // sync off on every other device.
            if (!route || !route->device || contains(context_.registry.removed(), *route->device)) return kKeepWaiting;
            // The mark is what makes the next pass see the removal: reason_not_to_sync() reads it
            // back and reports removed.
            if (context_.store) (void)SyncSettingsStore::mark_removed(*context_.store);
            return kNewPass;
          },
      },
      event.value);
}

// Applies the registry's removals to the running session. Only news from elsewhere can make this
// device regard itself as removed; a local change only leads to the dismissal of removed peers.
std::uint8_t Engine::review(Session& session, bool from_elsewhere) {
  const std::vector<protocol::DeviceId> removed = context_.registry.removed();
  if (from_elsewhere && contains(removed, context_.own_id)) {
    if (context_.store) (void)SyncSettingsStore::mark_removed(*context_.store);
    return kNewPass;
  }
  for (const auto& [device, held] : session.links.handles())
    if (held.handle && contains(removed, device)) held.handle->dismiss(link::Refusal::Removed);
  return kKeepWaiting;
}

// --- Changes, timers and commands ---

std::uint8_t Engine::on_change(const runtime::broadcast::Received<crdt::DocumentChange>& item, Session& session,
                               Instant now) {
  if (std::holds_alternative<runtime::Closed>(item)) return kEnd;
  // The delay runs from the first change and later ones do not extend it. With a delay of 2 s,
  // changes at 10.0 s and 11.5 s both go out at 12.0 s.
  if (!session.push_at) session.push_at = after(now, timings_.push_delay);
  // After a lag it is unknown which documents changed or who changed them, so every document is
  // marked pending and the review assumes the change came from elsewhere.
  if (std::holds_alternative<runtime::broadcast::Lagged>(item)) {
    for (const auto& handle : context_.documents->all()) session.pending.insert(handle.name());
    return review(session, true);
  }
  const auto& change = std::get<crdt::DocumentChange>(item);
  session.pending.insert(change.name);
  if (change.name == "system") return review(session, change.origin != crdt::ChangeOrigin::Local);
  return kKeepWaiting;
}

// One wake may find both timers due, or neither, so each is checked against now by itself.
void Engine::on_time(Session& session, Instant now) {
  if (session.push_at && *session.push_at <= now) {
    session.push_at.reset();
    const std::vector<std::string> names(session.pending.begin(), session.pending.end());
    session.pending.clear();
    // The pending names were cleared above whether or not anybody is linked; without a peer they
    // are dropped here.
    for (const auto& peer : session.links.linked())
      for (auto& payload : session.exchange.advance(peer, names)) session.send(peer, std::move(payload));
  }
  if (session.redial_at && *session.redial_at <= now) {
    session.redial_at.reset();
    session.redial(now);
  }
}

// Offers every document to each linked peer straight away, without the push delay and whatever
// session.pending holds.
void Engine::tell_everything(Session& session) {
  std::vector<std::string> names;
  for (const auto& handle : context_.documents->all()) names.push_back(handle.name());
  for (const auto& peer : session.links.linked())
    for (auto& payload : session.exchange.advance(peer, names)) session.send(peer, std::move(payload));
}

// Stop, Reconfigure and a SyncNow with nobody linked are answered in sync() and do not arrive
// here.
void Engine::obey(Command command, Session& session, Instant now) {
  if (std::holds_alternative<SyncNow>(command)) {
    for (const auto& [device, held] : session.links.handles())
      if (held.handle) held.handle->probe();
    session.redial(now);
    tell_everything(session);
  } else if (auto* sighted = std::get_if<Sighted>(&command)) {
    Places& places = session.places;
    // An empty result covers both a beacon that fails its check and one without a usable address;
    // neither leaves a trace in places.
    const std::vector<Candidate> genuine = context_.keys.beacon_key.candidates(sighted->sighting, session.beacon);
    if (genuine.empty()) return;
    // A genuine beacon replayed elsewhere: only its first few places are taken, a retired
    // one none, and it leads to one dial per rest at most.
    const std::optional<BeaconNonce> nonce = beacon_nonce(sighted->sighting.attributes);
    if (!nonce) return;
    BeaconUse& use = places.beacon(*nonce);
    if (use.retired) return;
    std::vector<Candidate> candidates;
    for (const Candidate& candidate : genuine) {
      // Places already known for this beacon always pass, and new ones only until the limit is
      // reached. Were the limit 2 and A and B known, a sighting with C and B would yield B alone,
      // which is why the loop continues instead of stopping.
      if (!use.places.contains(candidate)) {
        if (use.places.size() >= kMaxPlacesPerBeacon) continue;
        use.places.insert(candidate);
      }
      candidates.push_back(candidate);
    }
    // Remembered places form a queue without duplicates. When it outgrows kMaxRemembered the
    // oldest goes, and its owner entry goes with it so that owners does not keep growing.
    for (const Candidate& candidate : candidates) {
      if (std::find(places.remembered.begin(), places.remembered.end(), candidate) != places.remembered.end()) continue;
      places.remembered.push_back(candidate);
      if (places.remembered.size() > kMaxRemembered) {
        places.owners.erase(places.remembered.front());
        places.remembered.pop_front();
      }
    }
    for (const Candidate& candidate : candidates)
      if (places.is_reached(candidate, session.links)) return;
    // The rest is counted per beacon, on top of the one per address. With a rest of 30 s and a
    // dial at 100 s, sightings before 130 s end here.
    if (use.dialled && now < *use.dialled + timings_.rest) return;
    std::vector<Candidate> free;
    for (const Candidate& candidate : candidates)
      if (!places.is_resting(candidate, now)) free.push_back(candidate);
    // The time is noted only when there is something to dial, so a sighting whose places are all
    // resting does not start the beacon's rest anew.
    if (!free.empty()) use.dialled = now;
    session.reach(std::move(free));
  } else if (auto* settle = std::get_if<Settle>(&command)) {
    if (session.links.linked().empty()) {
      (void)settle->reply.send(false);
      return;
    }
    // The answer comes from settle_waiters(), which runs at the start of the next round, so a
    // session that is already level answers without further delay.
    session.settling.push_back(Settling{std::move(settle->reply), after(now, settle->timeout)});
  } else if (auto* erase = std::get_if<Erase>(&command)) {
    auto others = other_devices();
    // An unreadable registry hides who must confirm: erasing now could report success while
    // other devices keep the register.
    if (!others) {
      (void)erase->reply.send(result::unexpected(Unfinished{Unfinished::Kind::Away, {}}));
      return;
    }
    // Every other device has to be linked before anything is erased here; one that is missing
    // refuses the whole command and leaves the local data untouched.
    std::vector<protocol::DeviceId> away;
    for (const auto& device : *others)
      if (!session.links.with(device)) away.push_back(device);
    if (!away.empty()) {
      (void)erase->reply.send(result::unexpected(Unfinished{Unfinished::Kind::Away, std::move(away)}));
      return;
    }
    // The local erase comes first, because tell_everything() below passes its result on. If it
    // fails, no peer has been told, and all the others are returned as unconfirmed.
    if (!erase->erase()) {
      (void)erase->reply.send(result::unexpected(Unfinished{Unfinished::Kind::Unconfirmed, std::move(*others)}));
      return;
    }
    tell_everything(session);
    // A running erase that is replaced closes its reply unanswered.
    session.erasing = Erasing{std::move(erase->reply), std::move(*others), after(now, erase->deadline)};
  }
}

// Answers pending settle and erase requests from the current links. It runs before every wait, so
// whatever the last event changed is taken into account at once.
void Engine::settle_waiters(Session& session, Instant now) {
  const std::vector<protocol::DeviceId> linked = session.links.linked();
  auto level = [&](const protocol::DeviceId& peer) { return session.exchange.is_level_with(peer); };
  if (!session.settling.empty()) {
    // all_of is true for an empty list, so the reply is decided by whether anybody is linked: true
    // when all linked peers are level, false when none is left.
    if (linked.empty() || std::all_of(linked.begin(), linked.end(), level)) {
      for (auto& waiter : session.settling) (void)waiter.reply.send(!linked.empty());
      session.settling.clear();
    } else {
      std::erase_if(session.settling, [&](Settling& waiter) {
        if (waiter.deadline > now) return false;
        (void)waiter.reply.send(false);
        return true;
      });
    }
  }
  if (!session.erasing) return;
  Erasing& erasing = *session.erasing;
  std::vector<protocol::DeviceId> remaining;
  bool lost = false;
  for (const auto& device : erasing.awaited) {
    // One awaited device losing its link ends the erase at once, without waiting for the deadline.
    const bool is_linked = contains(linked, device);
    lost = lost || !is_linked;
    if (!is_linked || !level(device)) remaining.push_back(device);
  }
  std::optional<EraseResult> answer;
  // Suppose A and B are awaited and A is level. While B is linked but behind, no answer is given
  // until the deadline, and then it is Unconfirmed with B. If B's link goes, the same answer comes
  // immediately.
  if (lost || (!remaining.empty() && erasing.deadline <= now)) {
    answer = result::unexpected(Unfinished{Unfinished::Kind::Unconfirmed, std::move(remaining)});
  } else if (remaining.empty()) {
    answer = EraseResult{};
  }
  if (!answer) return;
  (void)erasing.reply.send(std::move(*answer));
  // Must come last, because erasing refers to the object inside this optional.
  session.erasing.reset();
}

// --- Passes and the main loop ---

asio::awaitable<void> Engine::run(Engine engine) {
  // The engine is taken by value, so the coroutine owns it across all passes and last_synced_
  // carries over from one to the next.
  for (;;) {
    // Deciding first makes the withdrawal the sign that the pass's reads are done.
    const std::optional<SyncPhase> reason = engine.reason_not_to_sync();
    engine.beacon_.send(std::nullopt);
    const Outcome outcome = reason ? co_await engine.idle(*reason) : co_await engine.sync();
    if (outcome == Outcome::End) break;
  }
  // Leaving drops the context (wiping its keys), the command receiver and both watch
  // senders, which closes the watches for their readers.
}

// Waits without any session until Stop, a closed command queue or Reconfigure. A settle is
// answered false since nobody is linked, and an erase can succeed only if this device is alone in
// the registry.
asio::awaitable<Engine::Outcome> Engine::idle(SyncPhase phase) {
  publish_idle(phase);
  for (;;) {
    auto command = co_await commands_.recv();
    if (!command || std::holds_alternative<Stop>(*command)) co_return Outcome::End;
    if (std::holds_alternative<Reconfigure>(*command)) co_return Outcome::NewPass;
    if (auto* settle = std::get_if<Settle>(&*command)) {
      (void)settle->reply.send(false);
    } else if (auto* erase = std::get_if<Erase>(&*command)) {
      (void)erase->reply.send(erase_alone(erase->erase));
    }
    // SyncNow and Sighted: nothing syncs, so there is nothing to do.
  }
}

asio::awaitable<Engine::Outcome> Engine::wait_to_reopen() {
  send_status(SyncStatus{SyncPhase::searching, {}, false, last_synced_});
  auto item = co_await runtime::select(commands_.recv_source(),
                                       runtime::at(runtime::deadline_after(timings_.reopen)));
  // Index 1 is the timer. A command cuts the wait short, and unless it is Stop the transports are
  // tried again right away.
  if (item.index() == 1) co_return Outcome::NewPass;
  const auto& command = std::get<0>(item);
  if (!command || std::holds_alternative<Stop>(*command)) co_return Outcome::End;
  // Any other command is dropped (a settle or an erase then sees its reply closed).
  co_return Outcome::NewPass;
}

asio::awaitable<Engine::Outcome> Engine::sync() {
  auto [event_sender, events] = runtime::mpsc::channel<transport::TransportEvent>(transport::kEventCapacity);
  std::vector<transport::OpenTransport> opened;
  for (const auto& transport : context_.transports) {
    if (!transport) continue;
    // A transport that does not open is skipped; the pass goes on as long as at least one did.
    if (auto open = transport->open(runtime_, event_sender)) opened.push_back(std::move(*open));
  }
  // The queue closes once every opened transport has let its copy go.
  { auto dropped = std::move(event_sender); }
  if (opened.empty()) co_return co_await wait_to_reopen();

  std::optional<Beacon> beacon;
  for (const auto& open : opened) {
    if (!open.port()) continue;
    // Only the first transport with a port is announced. If making the beacon fails, the pass runs
    // without one: peers cannot discover this device by it, but links still work.
    if (auto announced = context_.keys.beacon_key.announce(*open.port())) beacon = std::move(*announced);
    break;
  }
  beacon_.send(beacon);

  auto [link_sender, link_events] = runtime::mpsc::channel<link::LinkEvent>(transport::kEventCapacity);
  // Subscribed before the session is built, so a change made in the meantime waits in the queue
  // instead of being missed.
  auto changes = context_.documents->subscribe();
  std::optional<Session> session = open_session(std::move(opened), std::move(link_sender), std::move(beacon));

  std::uint8_t answer = kKeepWaiting;
  while (answer == kKeepWaiting) {
    // Settled before the status is published and the next wake is read, so that both reflect
    // requests that have just been answered.
    settle_waiters(*session, runtime::Clock::now());
    publish(*session);
    const std::optional<Instant> wake = session->next_wake();
    // A closed event queue sits out the rest of this wait, not the next one.
    bool transports_open = true;
    bool links_open = true;
    // Repeats only when a queue turns out to be closed. That source is then switched off, as it
    // would otherwise be ready again at once and the loop would spin. The wake time is a fixed
    // instant, so trying again does not lengthen the wait.
    for (bool waiting = true; waiting;) {
      auto item = co_await runtime::select(commands_.recv_source(), runtime::when(transports_open, events.recv_source()),
                                           runtime::when(links_open, link_events.recv_source()),
                                           changes.recv_source(), runtime::at(wake));
      const Instant now = runtime::Clock::now();
      waiting = false;
      switch (item.index()) {
        case 0: {
          auto& command = std::get<0>(item);
          if (!command || std::holds_alternative<Stop>(*command)) {
            answer = kEnd;
          } else if (std::holds_alternative<Reconfigure>(*command)) {
            answer = kNewPass;
          } else if (std::holds_alternative<SyncNow>(*command) && session->links.linked().empty()) {
            // With nobody linked there is no one to probe or tell, so the transports are opened
            // afresh instead.
            answer = kNewPass;
          } else {
            obey(std::move(*command), *session, now);
          }
          break;
        }
        case 1:
          if (auto& event = std::get<1>(item)) {
            on_transport(std::move(*event), *session, now);
          } else {
            transports_open = false;
            waiting = true;
          }
          break;
        case 2:
          if (auto& event = std::get<2>(item)) {
            answer = on_link(std::move(*event), *session, now);
          } else {
            links_open = false;
            waiting = true;
          }
          break;
        case 3:
          answer = on_change(std::get<3>(item), *session, now);
          break;
        default:
          on_time(*session, now);
          break;
      }
    }
  }
  // give_up() needs the session intact, so it goes before the reset. Destroying the session here
  // lets go of its transports before the next pass opens them again.
  session->give_up();
  session.reset();
  co_return answer == kEnd ? Outcome::End : Outcome::NewPass;
}

}  // namespace foundation::sync::engine
