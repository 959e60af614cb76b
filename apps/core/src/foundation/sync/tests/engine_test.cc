#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/clock/fake_clock.h"
#include "foundation/devices/device_registry.h"
#include "foundation/sync/engine/engine.h"
#include "foundation/sync/settings.h"
#include "foundation/sync/tests/link_support.h"
#include "foundation/sync/tests/sync_store_fixture.h"
#include "foundation/sync/transport/lan.h"

namespace foundation::sync::testing {
namespace {

using engine::Candidate;
using engine::Engine;
using engine::Instant;
using engine::kKeepWaiting;
using engine::kNewPass;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

const std::vector<std::string> kNames = {"register.entries", "system"};
constexpr std::uint8_t kVault = 7;

Candidate place(int last, std::uint16_t port = 4000) {
  return Candidate(asio::ip::make_address_v4("127.0.0." + std::to_string(last)), port);
}

std::shared_ptr<const link::Timings> short_timings() {
  auto timings = std::make_shared<link::Timings>();
  timings->admission = 2s;
  timings->connect = 1s;
  timings->push_delay = 20ms;
  timings->rest = 200ms;
  timings->redial = 200ms;
  timings->reopen = 300ms;
  return timings;
}

// A transport that fails to open, counting the attempts.
class ClosedTransport final : public transport::Transport {
 public:
  std::string debug() const override { return "closed"; }
  result::Result<transport::OpenTransport, transport::TransportError> open(
      const runtime::Handle&, runtime::mpsc::Sender<transport::TransportEvent>) const override {
    ++opened;
    return result::unexpected(transport::TransportError{"closed for the test"});
  }
  mutable std::atomic<int> opened{0};
};

// One device of the vault: its store and documents, its registry listing itself, and the
// context its engine would get.
struct Member {
  explicit Member(std::uint8_t fill) : device(fill, kNames), keys(link_keys(kVault, fill)) {
    clock = std::make_shared<clock::FakeClock>(*calendar::UtcDateTime::from_unix(1'700'000'000, 0));
    registry.emplace(device.doc("system"), clock);
    EXPECT_THAT(registry->register_device(device.id, keys.device_signer->public_key(), "d", "linux"), IsOk());
  }

  SyncContext context(std::vector<std::shared_ptr<const transport::Transport>> transports = {}) const {
    return SyncContext{keys.device_signer, SyncKeys::derive(key_of(kVault)), device.documents, *registry, device.id,
                       std::move(transports), *device.store, clock, short_timings()};
  }
  void enable_sync() const { ASSERT_THAT(SyncSettingsStore::save(*device.store, SyncSettings{std::nullopt, true}), IsOk()); }
  bool marked_removed() const { return SyncSettingsStore::was_removed(*device.store); }

  Device device;
  LinkKeys keys;
  std::shared_ptr<clock::FakeClock> clock;
  std::optional<devices::DeviceRegistry> registry;
};

// A fake live link: its handle's commands land in `commands`.
struct FakeLink {
  FakeLink(const protocol::DeviceId& device, transport::Role role = transport::Role::Initiator) {
    auto [sender, receiver] = runtime::mpsc::unbounded_channel<link::Command>();
    auto [close, on_close] = runtime::oneshot::channel<std::monostate>();
    handle.emplace(std::move(sender), device, std::move(close), role);
    commands.emplace(std::move(receiver));
    closed.emplace(std::move(on_close));
  }
  std::vector<link::Command> drain() {
    std::vector<link::Command> out;
    while (auto next = commands->try_recv()) out.push_back(std::move(*next));
    return out;
  }
  std::vector<link::SyncPayload> sent() {
    std::vector<link::SyncPayload> out;
    for (auto& command : drain())
      if (auto* send = std::get_if<link::Command::Send>(&command.value)) out.push_back(std::move(send->payload));
    return out;
  }
  std::optional<link::LinkHandle> handle;
  std::optional<runtime::mpsc::Receiver<link::Command>> commands;
  std::optional<runtime::oneshot::Receiver<std::monostate>> closed;
};

// An engine of `a` driven by hand, with one fake transport whose dials are recorded.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    auto started = runtime::Runtime::start();
    if (!started) std::abort();
    rt = std::move(*started);
    a.emplace(1);
    b.emplace(2);
    auto [commands_in, commands_out] = runtime::mpsc::unbounded_channel<engine::Command>();
    commands = std::move(commands_in);
    auto [status_in, status_out] = runtime::watch::channel(SyncStatus{});
    status = std::move(status_out);
    auto [beacon_in, beacon_out] = runtime::watch::channel(std::optional<Beacon>{});
    engine.emplace(a->context(), rt->handle(), std::move(commands_out), std::move(status_in), std::move(beacon_in));
    auto [dial_in, dial_out] = runtime::mpsc::unbounded_channel<Candidate>();
    dials.emplace(std::move(dial_out));
    auto [link_in, link_out] = runtime::mpsc::channel<link::LinkEvent>(64);
    link_events.emplace(std::move(link_out));
    std::vector<transport::OpenTransport> open;
    open.emplace_back(std::move(dial_in), 4000);
    session.emplace(engine->open_session(std::move(open), std::move(link_in), std::nullopt));
  }
  ~EngineTest() override {
    session.reset();
    engine.reset();
    rt.reset();
  }

  std::vector<Candidate> dialled() {
    std::vector<Candidate> out;
    while (auto next = dials->try_recv()) out.push_back(*next);
    return out;
  }

  // Brings a fake link to `peer` up under `number`, as admission and Up would.
  FakeLink link_up(const protocol::DeviceId& peer, std::uint64_t number,
                   transport::Role role = transport::Role::Initiator) {
    FakeLink fake(peer, role);
    session->routes[number] = engine::Route{place(200), role, peer, false};
    EXPECT_TRUE(session->links.claim(number, peer, role));
    EXPECT_EQ(engine->on_link(link::LinkEvent{link::LinkEvent::Up{number, std::move(*fake.handle)}}, *session, now),
              kKeepWaiting);
    fake.handle.reset();
    return fake;
  }

  // Carries a conversation between the engine and b's exchange over `fake` until quiet.
  void converse_with_b(FakeLink& fake, std::uint64_t number) {
    for (int round = 0; round < 100; ++round) {
      auto from_a = fake.sent();
      if (from_a.empty()) return;
      for (auto& payload : from_a) {
        if (auto reply = b->device.exchange->receive(a->device.id, payload))
          (void)engine->on_link(link::LinkEvent{link::LinkEvent::Received{number, std::move(*reply)}}, *session, now);
      }
    }
  }

  std::uint8_t closed(std::uint64_t number, std::optional<link::Refusal> reason) {
    return engine->on_link(link::LinkEvent{link::LinkEvent::Closed{number, reason}}, *session, now);
  }

  std::unique_ptr<runtime::Runtime> rt;
  std::optional<Member> a;
  std::optional<Member> b;
  std::optional<runtime::mpsc::UnboundedSender<engine::Command>> commands;
  std::optional<runtime::watch::Receiver<SyncStatus>> status;
  std::optional<Engine> engine;
  std::optional<runtime::mpsc::Receiver<Candidate>> dials;
  std::optional<runtime::mpsc::Receiver<link::LinkEvent>> link_events;
  std::optional<engine::Session> session;
  Instant now = runtime::Clock::now();
};

TEST_F(EngineTest, FailedDialsFallBackRestAndRedial) {
  session->places.remembered = {place(1), place(2), place(3)};
  session->reach({place(1), place(2), place(3)});
  EXPECT_THAT(dialled(), ElementsAre(place(1)));

  auto unreached = [&](const Candidate& c) {
    engine->on_transport(transport::TransportEvent{transport::TransportEvent::Unreached{c}}, *session, now);
  };
  unreached(place(1));
  EXPECT_THAT(dialled(), ElementsAre(place(2)));
  EXPECT_THAT(session->places.fallbacks[place(2)], ElementsAre(place(3)));
  EXPECT_THAT(session->places.remembered, ElementsAre(place(2), place(3)));
  unreached(place(2));
  EXPECT_THAT(dialled(), ElementsAre(place(3)));
  unreached(place(3));
  EXPECT_THAT(dialled(), IsEmpty());

  // A rest ends exactly `rest` after it began.
  const auto rest = engine->timings().rest;
  EXPECT_TRUE(session->places.is_resting(place(1), now + rest - 1ns));
  EXPECT_FALSE(session->places.is_resting(place(1), now + rest));

  // Redial: of four remembered places, one reached and one resting, the other two are
  // dialled, oldest first, without fallbacks.
  engine::Places fresh;
  fresh.remembered = {place(10), place(11), place(12), place(13)};
  fresh.reached = {place(11)};
  fresh.rest(place(12), now, rest);
  session->places = fresh;
  session->redial(now);
  EXPECT_THAT(dialled(), ElementsAre(place(10), place(13)));
  EXPECT_THAT(session->places.fallbacks[place(10)], IsEmpty());
}

TEST_F(EngineTest, ReachedThroughAnOwnerOnlyWhileItsLinkIsUp) {
  session->places.owners[place(5)] = b->device.id;
  EXPECT_FALSE(session->places.is_reached(place(5), session->links));
  ASSERT_TRUE(session->links.claim(3, b->device.id, transport::Role::Initiator));
  EXPECT_FALSE(session->places.is_reached(place(5), session->links));  // awaiting admission
  FakeLink fake(b->device.id);
  ASSERT_TRUE(session->links.up(3, std::move(*fake.handle)));
  EXPECT_TRUE(session->places.is_reached(place(5), session->links));
}

TEST_F(EngineTest, NextWakeAndGiveUp) {
  EXPECT_EQ(session->next_wake(), std::nullopt);
  auto [r1, w1] = runtime::oneshot::channel<bool>();
  auto [r2, w2] = runtime::oneshot::channel<bool>();
  auto [re, we] = runtime::oneshot::channel<EraseResult>();
  session->push_at = now + 300ms;
  session->settling.push_back({std::move(r1), now + 5s});
  session->settling.push_back({std::move(r2), now + 100ms});
  session->erasing = engine::Erasing{std::move(re), {a->device.id, b->device.id}, now + 20s};
  EXPECT_EQ(session->next_wake(), now + 100ms);

  session->give_up();
  EXPECT_EQ(w1.blocking_recv(std::nullopt), std::optional<bool>(false));
  EXPECT_EQ(w2.blocking_recv(std::nullopt), std::optional<bool>(false));
  auto erased = we.blocking_recv(std::nullopt);
  ASSERT_TRUE(erased && !erased->has_value());
  EXPECT_EQ(erased->error(), (Unfinished{Unfinished::Kind::Unconfirmed, {a->device.id, b->device.id}}));
}

TEST_F(EngineTest, GreetingVerdicts) {
  const LinkKeys c_keys = link_keys(kVault, 3);
  const protocol::DeviceId c = peer_of(3);
  ASSERT_THAT(a->registry->register_device(b->device.id, b->keys.device_signer->public_key(), "b", "linux"), IsOk());
  ASSERT_THAT(a->registry->register_device(c, c_keys.device_signer->public_key(), "c", "linux"), IsOk());
  ASSERT_THAT(a->registry->remove(c), IsOk());

  auto greet = [&](std::uint64_t number, const protocol::DeviceId& device, const protocol::DeviceKey& key,
                   transport::Role role = transport::Role::Responder) {
    session->routes[number] = engine::Route{place(9), role, std::nullopt, false};
    auto [reply, verdict] = runtime::oneshot::channel<link::Verdict>();
    EXPECT_EQ(engine->on_link(link::LinkEvent{link::LinkEvent::Greeted{number, std::move(reply), role, device, key}},
                              *session, now),
              kKeepWaiting);
    EXPECT_EQ(session->routes[number].device, device);
    return verdict.blocking_recv(std::nullopt);
  };
  const protocol::DeviceKey b_key = b->keys.device_signer->public_key();
  EXPECT_EQ(greet(1, c, c_keys.device_signer->public_key()), link::Verdict::refuse(link::Refusal::Removed));
  EXPECT_EQ(greet(2, b->device.id, c_keys.device_signer->public_key()), link::Verdict::refuse(link::Refusal::OtherKey));
  EXPECT_EQ(greet(3, b->device.id, b_key), link::Verdict::admit());

  // A second link to a device with a live one is the duplicate, and the live link is probed.
  FakeLink live(b->device.id, transport::Role::Responder);
  ASSERT_TRUE(session->links.up(3, std::move(*live.handle)));
  live.handle.reset();
  EXPECT_EQ(greet(4, b->device.id, b_key), link::Verdict::refuse(link::Refusal::Duplicate));
  auto probes = live.drain();
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<link::Command::Probe>(probes[0].value));
}

TEST_F(EngineTest, ClosedLinksAndRefusals) {
  // A held link going down: its states are forgotten and a redial armed once.
  FakeLink held = link_up(b->device.id, 1);
  EXPECT_EQ(closed(1, std::nullopt), kKeepWaiting);
  EXPECT_EQ(session->redial_at, now + engine->timings().redial);
  EXPECT_FALSE(session->places.reached.contains(place(200)));

  // A duplicate while the device has a live link: the dialled place belongs to it, no redial.
  session->redial_at.reset();
  FakeLink kept = link_up(b->device.id, 2, transport::Role::Responder);
  session->routes[3] = engine::Route{place(7), transport::Role::Initiator, b->device.id, false};
  EXPECT_EQ(closed(3, link::Refusal::Duplicate), kKeepWaiting);
  EXPECT_EQ(session->places.owners[place(7)], b->device.id);
  EXPECT_EQ(session->redial_at, std::nullopt);
  EXPECT_TRUE(session->places.is_resting(place(7), now));  // it never came up
  // A duplicate with no live link to the device schedules a redial.
  session->routes[4] = engine::Route{place(8), transport::Role::Initiator, peer_of(9), false};
  EXPECT_EQ(closed(4, link::Refusal::Duplicate), kKeepWaiting);
  EXPECT_EQ(session->redial_at, now + engine->timings().redial);

  // Incompatible while a peer is linked changes nothing; with none, the status says so
  // until a link comes up.
  session->routes[5] = engine::Route{place(8), transport::Role::Initiator, peer_of(9), false};
  EXPECT_EQ(closed(5, link::Refusal::Incompatible), kKeepWaiting);
  EXPECT_EQ(session->last_refusal, std::nullopt);
  EXPECT_EQ(closed(2, std::nullopt), kKeepWaiting);
  session->routes[6] = engine::Route{place(8), transport::Role::Initiator, peer_of(9), false};
  EXPECT_EQ(closed(6, link::Refusal::Incompatible), kKeepWaiting);
  engine->publish(*session);
  EXPECT_EQ(status->borrow().phase, SyncPhase::incompatible);
  FakeLink again = link_up(b->device.id, 7);
  engine->publish(*session);
  EXPECT_EQ(status->borrow().phase, SyncPhase::connected);
  EXPECT_THAT(status->borrow().linked, ElementsAre(b->device.id));
}

TEST_F(EngineTest, RemovedRefusalCountsOnlyFromAMember) {
  a->enable_sync();
  ASSERT_THAT(a->registry->register_device(peer_of(5), b->keys.device_signer->public_key(), "e", "linux"), IsOk());
  ASSERT_THAT(a->registry->remove(peer_of(5)), IsOk());
  // A device removed from the vault cannot switch sync off here.
  session->routes[1] = engine::Route{place(8), transport::Role::Initiator, peer_of(5), false};
  EXPECT_EQ(closed(1, link::Refusal::Removed), kKeepWaiting);
  EXPECT_FALSE(a->marked_removed());
  // A member can: the marker is written and the pass ends.
  session->routes[2] = engine::Route{place(8), transport::Role::Initiator, b->device.id, false};
  EXPECT_EQ(closed(2, link::Refusal::Removed), kNewPass);
  EXPECT_TRUE(a->marked_removed());
  EXPECT_EQ(engine->reason_not_to_sync(), SyncPhase::removed);
}

// A newcomer is always taken: a third from one address closes that address's oldest
// unadmitted connection, a ninth in all the oldest one; up links do not count.
TEST_F(EngineTest, NewcomersCloseTheOldestUnadmittedConnection) {
  std::vector<transport::PipeEnds> ends;
  auto open = [&](int last) {
    auto [pipe, end] = transport::pipe(transport::Role::Responder, place(last, static_cast<std::uint16_t>(5000 + ends.size())));
    ends.push_back(std::move(end));
    engine->on_transport(transport::TransportEvent{transport::TransportEvent::Opened{std::move(pipe)}}, *session, now);
  };
  auto cut = [&] {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < ends.size(); ++i)
      if (ends[i].cut.try_recv().has_value()) out.push_back(i);
    return out;
  };
  for (int i = 0; i < 3; ++i) open(1);
  EXPECT_THAT(cut(), ElementsAre(0u));
  for (int last = 2; last <= 7; ++last) open(last);
  EXPECT_THAT(cut(), IsEmpty());
  open(20);
  EXPECT_THAT(cut(), ElementsAre(1u));
  EXPECT_EQ(session->routes.size(), 10u);

  // A closed connection that greets anyway gets no verdict.
  auto [reply, verdict] = runtime::oneshot::channel<link::Verdict>();
  engine->on_link(link::LinkEvent{link::LinkEvent::Greeted{1, std::move(reply), transport::Role::Responder,
                                                           b->device.id, b->keys.device_signer->public_key()}},
                  *session, now);
  EXPECT_FALSE(verdict.blocking_recv(std::nullopt).has_value());

  // Once one is up, the next newcomer closes nobody.
  session->routes[3].up = true;
  open(21);
  EXPECT_THAT(cut(), IsEmpty());
  // Every pipe is still carried: only a cut ends a connection here.
  EXPECT_EQ(closed(1, std::nullopt), kKeepWaiting);
  EXPECT_FALSE(session->routes.contains(1));
}

TEST_F(EngineTest, ChangesGatherIntoOnePushAndLevelMessagesNoteTheSync) {
  FakeLink link = link_up(b->device.id, 1);
  converse_with_b(link, 1);
  ASSERT_TRUE(session->exchange.is_level_with(b->device.id));
  const auto first_note = session->synced_notes.at(b->device.id);
  EXPECT_EQ(engine->last_synced(), first_note);
  EXPECT_THAT(SyncProgress(*a->device.store).last_synced(b->device.id), IsOkAnd(std::optional(first_note)));

  // Ten edits within 100 ms: one push, 300 ms after the first, carrying that document once.
  for (int i = 0; i < 10; ++i) {
    a->device.edit("register.entries", "n", i);
    const crdt::DocumentChange change{"register.entries", crdt::ChangeOrigin::Local};
    EXPECT_EQ(engine->on_change(change, *session, now + i * 10ms), kKeepWaiting);
  }
  EXPECT_EQ(session->push_at, now + engine->timings().push_delay);
  engine->on_time(*session, now + engine->timings().push_delay - 1ns);
  EXPECT_THAT(link.sent(), IsEmpty());
  engine->on_time(*session, now + engine->timings().push_delay);
  auto pushed = link.sent();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].document, "register.entries");
  EXPECT_EQ(session->push_at, std::nullopt);
  EXPECT_THAT(session->pending, IsEmpty());

  // The next level message within a minute moves the status' time but writes no note.
  a->clock->set(*calendar::UtcDateTime::from_unix(1'700'000'030, 0));
  for (auto& payload : pushed)
    if (auto reply = b->device.exchange->receive(a->device.id, payload))
      (void)engine->on_link(link::LinkEvent{link::LinkEvent::Received{1, std::move(*reply)}}, *session, now);
  converse_with_b(link, 1);
  ASSERT_TRUE(session->exchange.is_level_with(b->device.id));
  EXPECT_EQ(engine->last_synced(), a->clock->now());
  EXPECT_EQ(session->synced_notes.at(b->device.id), first_note);
}

TEST_F(EngineTest, SystemChangesReviewRemovals) {
  ASSERT_THAT(a->registry->register_device(b->device.id, b->keys.device_signer->public_key(), "b", "linux"), IsOk());
  FakeLink link = link_up(b->device.id, 1);
  link.drain();
  // A lag treats every document as changed and reviews the registry.
  EXPECT_EQ(engine->on_change(runtime::broadcast::Lagged{3}, *session, now), kKeepWaiting);
  EXPECT_THAT(session->pending, ElementsAre("register.entries", "system"));

  // b removed: its live link is dismissed as removed.
  ASSERT_THAT(a->registry->remove(b->device.id), IsOk());
  EXPECT_EQ(engine->on_change(crdt::DocumentChange{"system", crdt::ChangeOrigin::Local}, *session, now), kKeepWaiting);
  auto told = link.drain();
  ASSERT_EQ(told.size(), 1u);
  auto* dismiss = std::get_if<link::Command::Dismiss>(&told[0].value);
  ASSERT_NE(dismiss, nullptr);
  EXPECT_EQ(dismiss->refusal, link::Refusal::Removed);

  // This device removing itself keeps the pass; the same change from a peer ends it.
  ASSERT_THAT(a->registry->remove(a->device.id), IsOk());
  EXPECT_EQ(engine->on_change(crdt::DocumentChange{"system", crdt::ChangeOrigin::Local}, *session, now), kKeepWaiting);
  EXPECT_FALSE(a->marked_removed());
  EXPECT_EQ(engine->on_change(crdt::DocumentChange{"system", crdt::ChangeOrigin::Remote}, *session, now), kNewPass);
  EXPECT_TRUE(a->marked_removed());
  EXPECT_EQ(engine->on_change(runtime::Closed{}, *session, now), engine::kEnd);
}

TEST_F(EngineTest, SettleWaitsForLevelPeers) {
  auto settle = [&](std::chrono::milliseconds timeout) {
    auto [reply, answer] = runtime::oneshot::channel<bool>();
    engine->obey(engine::Settle{std::move(reply), timeout}, *session, now);
    return std::move(answer);
  };
  auto alone = settle(5000ms);
  EXPECT_EQ(alone.blocking_recv(std::nullopt), std::optional(false));

  FakeLink link = link_up(b->device.id, 1);
  auto late = settle(100ms);
  auto patient = settle(5000ms);
  engine->settle_waiters(*session, now + 100ms);
  EXPECT_EQ(late.blocking_recv(std::nullopt), std::optional(false));
  EXPECT_EQ(session->settling.size(), 1u);
  converse_with_b(link, 1);
  engine->settle_waiters(*session, now + 200ms);
  EXPECT_EQ(patient.blocking_recv(std::nullopt), std::optional(true));

  auto orphan = settle(5000ms);
  EXPECT_EQ(closed(1, std::nullopt), kKeepWaiting);
  engine->settle_waiters(*session, now);
  EXPECT_EQ(orphan.blocking_recv(std::nullopt), std::optional(false));
}

TEST_F(EngineTest, EraseEverywhere) {
  int runs = 0;
  auto erase = [&](bool outcome, std::chrono::milliseconds deadline = 1000ms) {
    auto [reply, answer] = runtime::oneshot::channel<EraseResult>();
    engine->obey(engine::Erase{[&runs, outcome] { ++runs; return outcome; }, std::move(reply), deadline}, *session, now);
    return std::move(answer);
  };
  // No other device: the action runs and the next check answers success.
  auto alone = erase(true);
  engine->settle_waiters(*session, now);
  EXPECT_THAT(alone.blocking_recv(std::nullopt), ::testing::Optional(IsOk()));
  EXPECT_EQ(runs, 1);

  ASSERT_THAT(a->registry->register_device(b->device.id, b->keys.device_signer->public_key(), "b", "linux"), IsOk());
  ASSERT_THAT(a->registry->register_device(peer_of(3), link_keys(kVault, 3).device_signer->public_key(), "c", "linux"),
              IsOk());
  FakeLink to_b = link_up(b->device.id, 1);
  // One device away: refused, nothing run.
  auto away = erase(true);
  auto refused = away.blocking_recv(std::nullopt);
  ASSERT_TRUE(refused && !refused->has_value());
  EXPECT_EQ(refused->error(), (Unfinished{Unfinished::Kind::Away, {peer_of(3)}}));
  EXPECT_EQ(runs, 1);

  // Both linked; c never level: unconfirmed naming c at the deadline, b having confirmed.
  FakeLink to_c = link_up(peer_of(3), 2);
  auto failing = erase(false);
  auto failed = failing.blocking_recv(std::nullopt);
  ASSERT_TRUE(failed && !failed->has_value());
  EXPECT_EQ(failed->error(), (Unfinished{Unfinished::Kind::Unconfirmed, {b->device.id, peer_of(3)}}));
  auto waiting = erase(true, 500ms);
  converse_with_b(to_b, 1);
  engine->settle_waiters(*session, now + 499ms);
  EXPECT_TRUE(session->erasing.has_value());
  engine->settle_waiters(*session, now + 500ms);
  auto late = waiting.blocking_recv(std::nullopt);
  ASSERT_TRUE(late && !late->has_value());
  EXPECT_EQ(late->error(), (Unfinished{Unfinished::Kind::Unconfirmed, {peer_of(3)}}));

  // A device that loses its link fails the erase at once.
  auto lost = erase(true);
  EXPECT_EQ(closed(2, std::nullopt), kKeepWaiting);
  engine->settle_waiters(*session, now);
  auto cut = lost.blocking_recv(std::nullopt);
  ASSERT_TRUE(cut && !cut->has_value());
  EXPECT_EQ(cut->error().kind, Unfinished::Kind::Unconfirmed);
  EXPECT_THAT(cut->error().devices, ::testing::Contains(peer_of(3)));
}

TEST_F(EngineTest, SightingsDialOnlyFreePlaces) {
  const BeaconKey& key = engine->context().keys.beacon_key;
  auto beacon = key.announce(4000);
  ASSERT_THAT(beacon, IsOk());
  auto sighting = [&](std::vector<int> lasts) {
    Sighting seen{4000, beacon->attributes, {}};
    for (int last : lasts) seen.addresses.push_back("127.0.0." + std::to_string(last));
    return engine::Sighted{seen};
  };
  engine->obey(sighting({1, 2}), *session, now);
  EXPECT_THAT(dialled(), ElementsAre(place(1)));
  // One of its places already dialled: nothing more.
  engine->obey(sighting({3, 1}), *session, now);
  EXPECT_THAT(dialled(), IsEmpty());
  // Every place resting: reach gets nothing to dial.
  session->places.rest(place(4), now, 1s);
  engine->obey(sighting({4}), *session, now);
  EXPECT_THAT(dialled(), IsEmpty());
  EXPECT_THAT(session->places.remembered, ElementsAre(place(1), place(2), place(3), place(4)));

  // The 33rd remembered place pushes out the first and its owner (each beacon gives four places at most).
  session->places.owners[place(1)] = b->device.id;
  for (int first = 5; first <= 33; first += 4) {
    beacon = key.announce(4000);
    engine->obey(sighting({first, first + 1, first + 2, first + 3}), *session, now);
  }
  ASSERT_EQ(session->places.remembered.size(), engine::kMaxRemembered);
  EXPECT_EQ(session->places.remembered.front(), place(5));
  EXPECT_FALSE(session->places.owners.contains(place(1)));
}

// The beacon with its nonce's letters spelt in the case that the bits of `spelling` give:
// 0 is the encoder's lower case, ~0 upper case, anything else a mix.
Attributes spelt(const Beacon& beacon, std::uint32_t spelling) {
  Attributes attributes = beacon.attributes;
  std::string& nonce = attributes.at(1).second;
  for (std::size_t i = 0; i < nonce.size(); ++i)
    if ((spelling >> (i % 32)) & 1) nonce[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(nonce[i])));
  return attributes;
}

// A genuine beacon replayed with ever new addresses, its nonce spelt in ever new cases, and
// an old one replayed after the peer restarted: a handful of dials.
TEST_F(EngineTest, ReplayedBeaconsLeadToAHandfulOfDials) {
  const BeaconKey& key = engine->context().keys.beacon_key;
  auto first = key.announce(4000);
  ASSERT_THAT(first, IsOk());
  auto replay = [&](const Beacon& beacon, const std::string& address, Instant at, std::uint32_t spelling = 0) {
    engine->obey(engine::Sighted{Sighting{4000, spelt(beacon, spelling), {address}}}, *session, at);
  };
  for (std::uint32_t i = 0; i < 2000; ++i) {
    const std::uint32_t spelling = i == 1 ? ~0u : i * 2654435761u;
    replay(*first, "10.9." + std::to_string(i / 250) + "." + std::to_string(i % 250), now, spelling);
  }
  EXPECT_EQ(dialled().size(), 1u);
  EXPECT_EQ(session->places.remembered.size(), engine::kMaxPlacesPerBeacon);
  EXPECT_EQ(session->places.beacons.size(), 1u);
  // Later, its places may be dialled again, once per rest; new addresses still are not.
  const Candidate taken(asio::ip::make_address_v4("10.9.0.1"), 4000);
  session->places.reached.clear();
  for (std::uint32_t i = 0; i < 50; ++i) replay(*first, "10.9.0.1", now + 10s, i * 2654435761u);
  for (std::uint32_t i = 0; i < 50; ++i) replay(*first, "10.8.0." + std::to_string(i), now + 20s, i * 40503u);
  EXPECT_THAT(dialled(), ElementsAre(taken));

  // Linked through it; then the peer restarts with a new beacon and links through that:
  // the old one is retired, the new one still leads to its place.
  auto up_and_down = [&](std::uint64_t number, const Candidate& through, Instant at) {
    FakeLink fake(b->device.id);
    session->routes[number] = engine::Route{through, transport::Role::Initiator, b->device.id, false};
    ASSERT_TRUE(session->links.claim(number, b->device.id, transport::Role::Initiator));
    engine->on_link(link::LinkEvent{link::LinkEvent::Up{number, std::move(*fake.handle)}}, *session, at);
    fake.handle.reset();
    EXPECT_EQ(closed(number, std::nullopt), kKeepWaiting);
  };
  up_and_down(1, taken, now + 10s);
  auto second = key.announce(4000);
  ASSERT_THAT(second, IsOk());
  replay(*second, "10.7.0.1", now + 30s);
  const Candidate fresh(asio::ip::make_address_v4("10.7.0.1"), 4000);
  EXPECT_THAT(dialled(), ElementsAre(fresh));
  up_and_down(2, fresh, now + 30s);
  replay(*first, "10.9.0.2", now + 60s);
  EXPECT_THAT(dialled(), IsEmpty());
  replay(*second, "10.7.0.1", now + 60s);
  EXPECT_THAT(dialled(), ElementsAre(fresh));
  // The retired beacon stays retired in any case.
  replay(*first, "10.9.0.3", now + 90s, ~0u);
  EXPECT_THAT(dialled(), IsEmpty());

  // This device's own beacon, replayed in upper case towards loopback, leads nowhere.
  session->beacon = key.announce(4000).value();
  session->places.reached.clear();
  replay(*session->beacon, "127.0.0.1", now + 120s, ~0u);
  EXPECT_THAT(dialled(), IsEmpty());
}

// --- The engine task behind its handle ---

template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class EngineTaskTest : public ::testing::Test {
 protected:
  EngineTaskTest() {
    auto started = runtime::Runtime::start();
    if (!started) std::abort();
    rt = std::move(*started);
    a.emplace(1);
    b.emplace(2);
  }
  ~EngineTaskTest() override {
    handles.clear();
    rt.reset();
  }
  std::shared_ptr<const transport::Transport> loopback() const {
    return std::make_shared<const transport::LanTransport>(asio::ip::address_v4::loopback(), *short_timings());
  }

  std::unique_ptr<runtime::Runtime> rt;
  std::optional<Member> a;
  std::optional<Member> b;
  std::vector<SyncHandle> handles;
};

TEST_F(EngineTaskTest, SwitchedOffOrRemovedItIdles) {
  SyncHandle off = SyncHandle::spawn(a->context({loopback()}), rt->handle());
  EXPECT_EQ(off.status(), SyncStatus{});
  EXPECT_FALSE(off.settle(5s));
  int runs = 0;
  EXPECT_THAT(off.erase_everywhere([&] { return ++runs > 0; }, 1s), IsOk());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(off.watch_beacon().borrow(), std::nullopt);

  // Another registered device: Away naming it, nothing erased.
  ASSERT_THAT(a->registry->register_device(b->device.id, b->keys.device_signer->public_key(), "b", "linux"), IsOk());
  auto away = off.erase_everywhere([&] { return ++runs > 0; }, 1s);
  ASSERT_FALSE(away.has_value());
  EXPECT_EQ(away.error(), (Unfinished{Unfinished::Kind::Away, {b->device.id}}));
  EXPECT_EQ(runs, 1);

  // Switched on while another device removed this one: removed.
  a->enable_sync();
  ASSERT_THAT(a->registry->remove(a->device.id), IsOk());
  off.reconfigure();
  EXPECT_TRUE(eventually([&] { return off.status().phase == SyncPhase::removed; }));
}

TEST_F(EngineTaskTest, WithoutATransportItSearchesAndReopens) {
  a->enable_sync();
  auto closed = std::make_shared<ClosedTransport>();
  SyncHandle handle = SyncHandle::spawn(a->context({closed}), rt->handle());
  ASSERT_TRUE(eventually([&] { return handle.status().phase == SyncPhase::searching; }));
  // Answered at once by the closed reply; the engine tries again at once.
  const int before = closed->opened;
  EXPECT_FALSE(handle.settle(60s));
  auto erase = handle.erase_everywhere([] { return true; }, 60s);
  ASSERT_FALSE(erase.has_value());
  EXPECT_EQ(erase.error(), (Unfinished{Unfinished::Kind::Unconfirmed, {}}));
  EXPECT_TRUE(eventually([&] { return closed->opened >= before + 2; }));
  // And again after the reopen delay, unasked.
  const int later = closed->opened;
  EXPECT_TRUE(eventually([&] { return closed->opened > later; }));

  // Dropping the handle ends the engine: the watches close.
  auto watch = handle.watch_status();
  handles.push_back(std::move(handle));
  handles.clear();
  EXPECT_TRUE(eventually([&] { return !watch.has_changed().has_value(); }));
}

TEST_F(EngineTaskTest, TwoEnginesLinkSyncSettleAndEraseOverLoopback) {
  a->enable_sync();
  b->enable_sync();
  handles.reserve(2);
  SyncHandle& ha = handles.emplace_back(SyncHandle::spawn(a->context({loopback()}), rt->handle()));
  SyncHandle& hb = handles.emplace_back(SyncHandle::spawn(b->context({loopback()}), rt->handle()));
  ASSERT_TRUE(eventually([&] { return ha.watch_beacon().borrow() && hb.watch_beacon().borrow(); }));
  // The status follows the beacon once the pass's loop has started.
  EXPECT_TRUE(eventually([&] { return ha.status().phase == SyncPhase::searching; }));
  auto sighting_of = [](const SyncHandle& handle) {
    const Beacon beacon = *handle.watch_beacon().borrow();
    return Sighting{beacon.port, beacon.attributes, {"127.0.0.1"}};
  };
  ha.sighted(sighting_of(hb));
  hb.sighted(sighting_of(ha));
  ASSERT_TRUE(eventually([&] {
    return ha.status().phase == SyncPhase::connected && hb.status().phase == SyncPhase::connected;
  }));
  EXPECT_THAT(ha.status().linked, ElementsAre(b->device.id));

  a->device.edit("register.entries", "from_a", 1);
  b->device.edit("register.entries", "from_b", 2);
  ASSERT_TRUE(eventually([&] {
    return b->device.number("register.entries", "from_a") == 1 && a->device.number("register.entries", "from_b") == 2;
  }));
  EXPECT_TRUE(ha.settle(5s));
  EXPECT_TRUE(eventually([&] { return ha.status().last_synced.has_value() && !ha.status().unconfirmed; }));

  // Both registries list both devices once "system" has crossed; the erase then waits for b.
  ASSERT_TRUE(eventually([&] {
    auto listed = a->registry->list();
    return listed && listed->size() == 2;
  }));
  auto erased = ha.erase_everywhere(
      [&] {
        a->device.edit("register.entries", "erased", 1);
        return true;
      },
      5s);
  EXPECT_THAT(erased, IsOk());
  EXPECT_EQ(b->device.number("register.entries", "erased"), 1);

  // SyncNow with a linked peer keeps the pass.
  ha.sync_now();
  EXPECT_TRUE(ha.settle(5s));
  EXPECT_EQ(ha.status().phase, SyncPhase::connected);
}

// Silent connections from a few addresses, each reopened as soon as it closes, at the
// most the transport takes from one address.
class SilentHolders {
 public:
  SilentHolders(std::uint16_t port, int addresses) {
    thread_ = std::thread([this, port, addresses] {
      std::vector<int> held;
      while (!stop_) {
        for (int a = 0; a < addresses; ++a) {
          const int open = static_cast<int>(std::count_if(held.begin(), held.end(), [&](int fd) {
            return fd / 100000 == a;
          }));
          for (int k = open; k < static_cast<int>(transport::kMaxInboundPerAddress); ++k) {
            const int fd = dial(port, 10 + a);
            if (fd >= 0) held.push_back(a * 100000 + fd);
          }
        }
        std::vector<pollfd> watched;
        for (int h : held) watched.push_back(pollfd{h % 100000, POLLIN, 0});
        (void)poll(watched.data(), watched.size(), 20);
        std::vector<int> kept;
        for (std::size_t i = 0; i < watched.size(); ++i) {
          char byte = 0;
          if ((watched[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && recv(watched[i].fd, &byte, 1, MSG_DONTWAIT) <= 0) {
            ::close(watched[i].fd);
            ++closed_;
          } else {
            kept.push_back(held[i]);
          }
        }
        held = std::move(kept);
      }
      for (int h : held) ::close(h % 100000);
    });
  }
  ~SilentHolders() {
    stop_ = true;
    thread_.join();
  }
  int closed() const { return closed_; }

 private:
  // A connection from 127.0.0.<last>.
  static int dial(std::uint16_t port, int last) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F000000u | static_cast<std::uint32_t>(last));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      if (fd >= 0) ::close(fd);
      return -1;
    }
    return fd;
  }

  std::atomic<bool> stop_{false};
  std::atomic<int> closed_{0};
  std::thread thread_;
};

// Silent holders from 2 and from 6 addresses: a genuine peer still links within 2 s.
TEST_F(EngineTaskTest, SilentConnectionsDoNotLockOutAGenuinePeer) {
  a->enable_sync();
  b->enable_sync();
  ASSERT_THAT(a->registry->register_device(b->device.id, b->keys.device_signer->public_key(), "b", "linux"), IsOk());
  handles.reserve(2);
  SyncHandle& ha = handles.emplace_back(SyncHandle::spawn(a->context({loopback()}), rt->handle()));
  ASSERT_TRUE(eventually([&] { return ha.watch_beacon().borrow().has_value(); }));
  const Beacon beacon = *ha.watch_beacon().borrow();
  for (const int addresses : {2, 6}) {
    SilentHolders holders(beacon.port, addresses);
    ASSERT_TRUE(eventually([&] { return holders.closed() >= 2 * addresses; })) << addresses;
    SyncHandle& hb = handles.emplace_back(SyncHandle::spawn(b->context({loopback()}), rt->handle()));
    ASSERT_TRUE(eventually([&] { return hb.watch_beacon().borrow().has_value(); }));
    hb.sighted(Sighting{beacon.port, beacon.attributes, {"127.0.0.1"}});
    EXPECT_TRUE(eventually([&] { return hb.status().phase == SyncPhase::connected; }, 2s)) << addresses;
    handles.pop_back();
    ASSERT_TRUE(eventually([&] { return ha.status().phase != SyncPhase::connected; })) << addresses;
  }
}

}  // namespace
}  // namespace foundation::sync::testing
