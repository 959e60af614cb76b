// Two link ends joined by pipes through a middle task that can drop, corrupt,
// replay, reorder, truncate or resize frames; each side's engine is a small task
// that answers and drives its link as the case says and logs its events.
#include "foundation/sync/link/link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <functional>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/sync/link/handshake.h"
#include "foundation/sync/tests/link_support.h"
#include "runtime/runtime.h"
#include "runtime/select.h"

// The case tables name only the leading fields that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace foundation::sync::link {
namespace {

using namespace std::chrono_literals;
using sync::testing::link_keys;
using transport::Frame;
using transport::Pipe;
using transport::Role;
namespace mpsc = runtime::mpsc;
namespace oneshot = runtime::oneshot;

using Log = std::vector<std::string>;
using Fault = std::function<std::vector<Frame>(std::size_t index, Frame frame)>;
using Script = std::function<asio::awaitable<void>(Pipe pipe, LinkKeys keys)>;

// Byte i is (i * 13 + 1) mod 256: 1, 14, 27, and at i = 20 the sum 261 wraps to 5. intact() and
// send_large_then_drain() repeat this formula, so the three have to change together.
Bytes payload_bytes(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 13 + 1);
  return out;
}

// The document name and the size are what engine() writes to its log, so a payload of 5 bytes
// shows up in the expected logs as "received system 5".
SyncPayload payload(std::size_t size, std::string document = "system") {
  return SyncPayload{std::move(document), crdt::Generation::initial(), payload_bytes(size)};
}

// What an engine does with its link.
struct Policy {
  // An empty optional is different from a refusal: the engine then lets the reply go unanswered,
  // and the link has to cope with the lost sender.
  std::optional<Verdict> verdict = Verdict::admit();  // nothing: drop the reply
  bool hold_reply = false;                            // keep the reply, never answer
  std::vector<std::size_t> send_on_up;                // payload sizes
  bool probe_on_up = false;
  std::optional<Refusal> dismiss_on_up;
  bool drop_on_up = false;
  // Compared for equality with a count that starts at 1, so the dismissal fires once, at exactly
  // that payload.
  std::size_t dismiss_after_received = 0;  // 0: never
  std::optional<runtime::Clock::duration> dismiss_after;
  std::optional<runtime::Clock::duration> pause_after_up;  // reads nothing meanwhile
};

std::string closed(const std::optional<Refusal>& reason) {
  if (!reason) return "closed -";
  std::ostringstream out;
  out << "closed " << *reason;
  return out.str();
}

bool intact(const Bytes& message);

// Plays the engine of one side: it takes link events in order, reacts as the policy says and logs
// each one. The log is handed over only after the event channel has ended, so a test that receives
// it knows the link has let go of its senders. A link that never ends shows up as a missing log.
asio::awaitable<void> engine(mpsc::Receiver<LinkEvent> events, Policy policy, oneshot::Sender<Log> done) {
  Log log;
  std::optional<LinkHandle> handle;
  std::optional<oneshot::Sender<Verdict>> held;
  std::optional<runtime::Clock::time_point> dismiss_at;
  std::size_t received = 0;
  for (;;) {
    auto ready = co_await runtime::select(events.recv_source(), runtime::at(dismiss_at));
    if (ready.index() == 1) {
      // Cleared before the next select, because a deadline in the past would be ready again on
      // every turn and dismiss over and over.
      dismiss_at.reset();
      if (handle) handle->dismiss(Refusal::Duplicate);
      continue;
    }
    auto event = std::move(std::get<0>(ready));
    // No event means that the channel is closed and empty, which is the one way out of this loop.
    if (!event) break;
    if (auto* greeted = std::get_if<LinkEvent::Greeted>(&event->value)) {
      log.push_back("greeted");
      // A held reply lives in `held` until the engine returns, so the link sees neither an answer
      // nor a dropped sender and must run into its admission limit. With no verdict set, the reply
      // stays inside `event` and is destroyed at the end of this turn, which the link can notice
      // at once.
      if (policy.hold_reply) {
        held = std::move(greeted->reply);
      } else if (policy.verdict) {
        (void)greeted->reply.send(*policy.verdict);
      }
    } else if (auto* up = std::get_if<LinkEvent::Up>(&event->value)) {
      log.push_back("up");
      handle.emplace(std::move(up->handle));
      // The steps run in this order, so payloads are handed to the link before a probe or a
      // dismissal. Dropping the handle comes after the commands because they need it, and the
      // later dismissals test `handle` since it may be gone by then.
      for (std::size_t size : policy.send_on_up) handle->send(payload(size));
      if (policy.probe_on_up) handle->probe();
      if (policy.dismiss_on_up) handle->dismiss(*policy.dismiss_on_up);
      if (policy.drop_on_up) handle.reset();
      if (policy.dismiss_after) dismiss_at = runtime::Clock::now() + *policy.dismiss_after;
      // The engine takes no events while it sleeps here, so its channel fills up and the link has
      // to wait. The flood test relies on this.
      if (policy.pause_after_up) co_await runtime::sleep_for(*policy.pause_after_up);
    } else if (auto* got = std::get_if<LinkEvent::Received>(&event->value)) {
      log.push_back("received " + got->payload.document + " " + std::to_string(got->payload.message.size()) +
                    (intact(got->payload.message) ? "" : " corrupted"));
      if (++received == policy.dismiss_after_received && handle) handle->dismiss(Refusal::Duplicate);
    } else {
      log.push_back(closed(std::get<LinkEvent::Closed>(event->value).reason));
    }
  }
  (void)done.send(std::move(log));
}

// Carries one direction of the wire and lets `fault` decide what becomes of each frame: an empty
// vector drops it, two entries replay it, a changed entry corrupts it. When either neighbour goes
// away the loop ends, and releasing both channel ends passes the closure on to the other side.
asio::awaitable<void> forward(mpsc::Receiver<Frame> from, mpsc::Sender<Frame> to, Fault fault,
                              oneshot::Sender<std::size_t> count) {
  std::size_t n = 0;
  for (;;) {
    auto frame = co_await from.recv();
    if (!frame) break;
    std::vector<Frame> out;
    if (fault) {
      out = fault(n, std::move(*frame));
    } else {
      out.push_back(std::move(*frame));
    }
    // Counts frames taken from the sender, whatever the fault did with them. The fault ran with
    // the old value, so the first frame has index 0.
    ++n;
    bool open = true;
    for (auto& f : out) {
      auto sent = co_await to.send(std::move(f));
      if (!sent) open = false;
      if (!open) break;
    }
    if (!open) break;
  }
  (void)count.send(n);
}

using Stamped = std::pair<runtime::Clock::time_point, Frame>;

// The two halves of a slow network: frames from `from` reach `to` `delay` after they left,
// in order, however many are on the way.
asio::awaitable<void> stamp(mpsc::Receiver<Frame> from, mpsc::UnboundedSender<Stamped> to,
                            runtime::Clock::duration delay) {
  // The due time is taken on arrival and the queue is unbounded, so the sender is not slowed by
  // the delay. With 300 ms, frames leaving at 0 and 10 ms are due at 300 and 310 ms, not at 300
  // and 600.
  for (;;) {
    auto frame = co_await from.recv();
    if (!frame || !to.send(Stamped{runtime::Clock::now() + delay, std::move(*frame)})) break;
  }
}

asio::awaitable<void> deliver(mpsc::Receiver<Stamped> from, mpsc::Sender<Frame> to) {
  for (;;) {
    auto stamped = co_await from.recv();
    if (!stamped) break;
    // Waits for an absolute time, so time spent on one frame is not added to the delay of the
    // next.
    co_await runtime::sleep_until(stamped->first);
    auto sent = co_await to.send(std::move(stamped->second));
    if (!sent) break;
  }
}

// One run of two links and what their engines should log. The tables fill it by position, so the
// field order is part of every row: in a row such as "preamble of 4 bytes" the ninth entry is
// `ab`, behind an empty `peer`. A new field belongs at the end, or the rows shift.
struct Case {
  std::string name;
  Log expect_a;
  Log expect_b;  // ignored when a script plays side B
  Policy a;
  Policy b;
  // Side A runs with link_keys(1, 1), so the default peer shares the vault and its link key and
  // differs in device id and device signer.
  LinkKeys keys_b = link_keys(1, 2);
  std::uint16_t version_b = kProtocolVersion;
  Script peer;
  Fault ab;  // frames from A (the initiator) to B
  Fault ba;
  Timings timings;
  runtime::Clock::duration delay{};  // each frame's way, in either direction
};

// `b` stays empty when a script plays side B. `elapsed` runs from before the links are spawned
// until the engine logs are in, so it includes the handshake and can only exceed the time a link
// was up.
struct Outcome {
  Log a, b;
  std::size_t frames_ab = 0, frames_ba = 0;
  runtime::Clock::duration elapsed{};
};

// Stands in for link::run on side B because the protocol version has to be a parameter. converse()
// returns the reason for the end, and the Closed event is then sent from here under the same link
// number, 2. That is why `events` is passed on without being moved.
asio::awaitable<void> versioned_link(Pipe pipe, LinkKeys keys, mpsc::Sender<LinkEvent> events, std::uint16_t version,
                                     Timings timings) {
  const auto reason = co_await converse(std::move(pipe), keys, events, 2, version, timings);
  LinkEvent closed{LinkEvent::Closed{2, reason}};
  (void)co_await events.send(std::move(closed));
}

// Shares one runtime among all tests of the suite. run() wires two pipes through the middle tasks
// and collects the result, and check() compares it with the expected logs.
class PeerLink : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = runtime::Runtime::start();
    ASSERT_TRUE(started.has_value());
    // The static raw pointer takes over ownership here, and TearDownTestSuite deletes it after the
    // last test.
    runtime_ = std::move(*started).release();
  }
  static void TearDownTestSuite() {
    delete runtime_;
    runtime_ = nullptr;
  }

  // Builds the whole setup for one case: pipe A, a forward task for each direction, pipe B, and an
  // engine or script at each end. All of it runs as tasks on the shared runtime, while the test's
  // thread blocks on the oneshot results. It returns a value, so failures are recorded with
  // EXPECT: gtest's ASSERT macros need a void function.
  static Outcome run(const Case& c) {
    auto handle = runtime_->handle();
    const auto started = runtime::Clock::now();
    auto [pipe_a, ends_a] = transport::pipe(Role::Initiator, {});
    auto [pipe_b, ends_b] = transport::pipe(Role::Responder, {});
    auto [count_ab_tx, count_ab] = oneshot::channel<std::size_t>();
    auto [count_ba_tx, count_ba] = oneshot::channel<std::size_t>();
    // Without a delay the receiver is passed through untouched. Otherwise the frames go through
    // stamp and deliver, and the channel behind them has the capacity of a normal pipe. The delay
    // sits before the fault, so fault indexes mean the same frames with or without it.
    auto delayed = [&](mpsc::Receiver<Frame> from) {
      if (c.delay == runtime::Clock::duration::zero()) return from;
      auto [stamped_tx, stamped_rx] = mpsc::unbounded_channel<Stamped>();
      auto [late_tx, late_rx] = mpsc::channel<Frame>(transport::kPipeCapacity);
      handle.spawn(stamp(std::move(from), std::move(stamped_tx), c.delay));
      handle.spawn(deliver(std::move(stamped_rx), std::move(late_tx)));
      return std::move(late_rx);
    };
    // What link A writes comes out of ends_a.outgoing, and what goes into ends_b.incoming is what
    // link B reads. The second task does the same the other way round.
    handle.spawn(forward(delayed(std::move(ends_a.outgoing)), std::move(ends_b.incoming), c.ab,
                         std::move(count_ab_tx)));
    handle.spawn(forward(delayed(std::move(ends_b.outgoing)), std::move(ends_a.incoming), c.ba,
                         std::move(count_ba_tx)));

    // The capacity of 64 bounds how many events wait for a busy engine.
    // APayloadFloodWaitsForTheEngine takes its lower limit from this number.
    auto [events_a, engine_a] = mpsc::channel<LinkEvent>(64);
    auto [log_a_tx, log_a] = oneshot::channel<Log>();
    handle.spawn(engine(std::move(engine_a), c.a, std::move(log_a_tx)));
    handle.spawn(link::run(std::move(pipe_a), link_keys(1, 1), std::move(events_a), 1, c.timings));

    std::optional<oneshot::Receiver<Log>> log_b;
    // A script replaces both the engine and the link of side B, so there is no second log to wait
    // for.
    if (c.peer) {
      handle.spawn(c.peer(std::move(pipe_b), c.keys_b));
    } else {
      auto [events_b, engine_b] = mpsc::channel<LinkEvent>(64);
      auto [log_b_tx, log_b_rx] = oneshot::channel<Log>();
      handle.spawn(engine(std::move(engine_b), c.b, std::move(log_b_tx)));
      handle.spawn(versioned_link(std::move(pipe_b), c.keys_b, std::move(events_b), c.version_b, c.timings));
      log_b.emplace(std::move(log_b_rx));
    }

    // One deadline shared by all waits below, so a run that hangs costs 120 s in total and not 120
    // s for each result.
    const auto limit = std::chrono::steady_clock::now() + 120s;
    Outcome out;
    auto a = log_a.blocking_recv(limit);
    EXPECT_TRUE(a.has_value()) << c.name << ": engine A never ended";
    if (a) out.a = std::move(*a);
    if (log_b) {
      auto b = log_b->blocking_recv(limit);
      EXPECT_TRUE(b.has_value()) << c.name << ": engine B never ended";
      if (b) out.b = std::move(*b);
    }
    out.elapsed = runtime::Clock::now() - started;
    // The counts arrive only when the forward tasks end, which needs both links to have released
    // their pipes. Waiting for them also keeps these tasks from running on into the next case.
    auto ab = count_ab.blocking_recv(limit);
    auto ba = count_ba.blocking_recv(limit);
    EXPECT_TRUE(ab.has_value() && ba.has_value()) << c.name << ": the middle never ended";
    if (ab) out.frames_ab = *ab;
    if (ba) out.frames_ba = *ba;
    return out;
  }

  static void check(const Case& c) {
    const Outcome out = run(c);
    EXPECT_EQ(out.a, c.expect_a) << c.name;
    // A script leaves no log, so expect_b is ignored even if a row fills it in.
    if (!c.peer) {
      EXPECT_EQ(out.b, c.expect_b) << c.name;
    }
  }

  static runtime::Runtime* runtime_;
};

runtime::Runtime* PeerLink::runtime_ = nullptr;

// Faults of the middle task.
Fault at_frame(std::size_t index, std::function<std::vector<Frame>(Frame)> change) {
  // Other frames pass as they came. `change` replaces the single frame by any number of frames, so
  // dropping and replaying use the same helper as editing.
  return [index, change](std::size_t n, Frame frame) {
    if (n == index) return change(std::move(frame));
    return std::vector<Frame>{std::move(frame)};
  };
}

Fault rewrite(std::size_t index, std::function<void(Frame&)> edit) {
  return at_frame(index, [edit](Frame frame) {
    edit(frame);
    return std::vector<Frame>{std::move(frame)};
  });
}

Fault swap_with_next(std::size_t index) {
  // Kept behind a shared pointer because the lambda's call operator is const and std::function may
  // be copied; every copy then sees the same held frame.
  auto held = std::make_shared<std::optional<Frame>>();
  return [index, held](std::size_t n, Frame frame) {
    if (n == index) {
      *held = std::move(frame);
      return std::vector<Frame>{};
    }
    // With index 2, frame 2 yields nothing and frame 3 yields {3, 2}. After the reset, later
    // frames pass alone. If no frame follows the held one, it is not delivered at all.
    std::vector<Frame> out{std::move(frame)};
    if (*held) {
      out.push_back(std::move(**held));
      held->reset();
    }
    return out;
  };
}

// Frames from the initiator: 0 preamble, 1 Noise message 1, 2 Hello, 3 Verdict.
constexpr std::size_t kPreambleFrame = 0, kNoiseFrame = 1, kHelloFrame = 2, kFirstMessageFrame = 4;

// "closed -" is an end without a reason. A side that refuses or dismisses logs this form, while
// the other side logs the refusal it was sent. kDismissing therefore also fits any link that came
// up and then broke, and kDismissed is the view of the side that was told.
const Log kNothing = {"closed -"};
const Log kGreetedOnly = {"greeted", "closed -"};
const Log kDismissing = {"greeted", "up", "closed -"};
const Log kDismissed = {"greeted", "up", "closed Duplicate"};

TEST_F(PeerLink, FaultsOnTheWireEndBothSidesQuietly) {
  // Ends the link should it come up in spite of the changed preamble, so that case fails on its
  // log instead of staying connected until the deadline.
  Policy dismiss;
  dismiss.dismiss_on_up = Refusal::Duplicate;
  // Puts a payload on the wire as soon as the link is up, which makes it frame 4. The replay row
  // delivers that frame twice, and B has to log the payload once and then end the link.
  Policy send_one;
  send_one.send_on_up = {5};
  // For the dropped Hello: bounds admission at 500 ms, so a side left waiting does not need the
  // default limit to finish.
  Timings short_admission;
  short_admission.admission = 500ms;
  const std::vector<Case> cases = {
      {"preamble of 4 bytes", kNothing, kNothing, {}, {}, link_keys(1, 2), 1, {},
       rewrite(kPreambleFrame, [](Frame& f) { f.pop_back(); })},
      {"preamble of 6 bytes", kNothing, kNothing, {}, {}, link_keys(1, 2), 1, {},
       rewrite(kPreambleFrame, [](Frame& f) { f.push_back(1); })},
      {"version byte 0", kNothing, kNothing, {}, {}, link_keys(1, 2), 1, {},
       rewrite(kPreambleFrame, [](Frame& f) { f[4] = 0; })},
      {"wrong magic", kNothing, kNothing, {}, {}, link_keys(1, 2), 1, {},
       rewrite(kPreambleFrame, [](Frame& f) { f[0] = 'v'; })},
      // The prologue holds both preambles as each side saw them: one changed in transit fails Noise.
      {"preamble changed in transit", kNothing, kNothing, dismiss, {}, link_keys(1, 2), 1, {},
       rewrite(kPreambleFrame, [](Frame& f) { f[4] = 2; })},
      {"Noise message resized", kNothing, kNothing, {}, {}, link_keys(1, 2), 1, {},
       rewrite(kNoiseFrame, [](Frame& f) { f.push_back(0); })},
      {"Noise message corrupted", kNothing, kNothing, {}, {}, link_keys(1, 2), 1, {},
       rewrite(kNoiseFrame, [](Frame& f) { f[40] ^= 1; })},
      {"a piece replayed", kDismissing, {"greeted", "up", "received system 5", "closed -"}, send_one, {},
       link_keys(1, 2), 1, {}, at_frame(kFirstMessageFrame, [](Frame f) { return std::vector<Frame>{f, f}; })},
      {"Hello and Verdict reordered", kGreetedOnly, kNothing, {}, {}, link_keys(1, 2), 1, {},
       swap_with_next(kHelloFrame)},
      {"Hello dropped", kGreetedOnly, kNothing, {}, {}, link_keys(1, 2), 1, {},
       at_frame(kHelloFrame, [](Frame) { return std::vector<Frame>{}; }), {}, short_admission},
  };
  for (const auto& c : cases) check(c);

  // A spoilt Hello: B ends at once; A is greeted only if B's own Hello left first.
  const std::vector<Case> spoilt = {
      {"Hello corrupted", {}, {}, {}, {}, link_keys(1, 2), 1, {},
       rewrite(kHelloFrame, [](Frame& f) { f[10] ^= 0x80; })},
      {"Hello truncated", {}, {}, {}, {}, link_keys(1, 2), 1, {}, rewrite(kHelloFrame, [](Frame& f) { f.pop_back(); })},
  };
  // The expected logs in these rows are left empty because run() is called directly: A has two
  // valid outcomes, which check() cannot express. B has one, since the spoilt Hello must not reach
  // its engine as a greeting.
  for (const auto& c : spoilt) {
    const Outcome out = run(c);
    EXPECT_TRUE(out.a == kNothing || out.a == kGreetedOnly) << c.name << ": " << ::testing::PrintToString(out.a);
    EXPECT_EQ(out.b, kNothing) << c.name;
  }
}

TEST_F(PeerLink, AnotherPeerLinkKeyFailsAtTheFirstNoiseReadBeforeAnyPieceIsSent) {
  // Vault, channel signer and device id stay those of a normal peer, so the link key alone can
  // cause the failure.
  LinkKeys other = link_keys(1, 2);
  other.peer_link_key = sync::testing::key_of(0x77);
  const Outcome out = run(Case{"another peer link key", kNothing, kNothing, {}, {}, other});
  EXPECT_EQ(out.a, kNothing);
  EXPECT_EQ(out.b, kNothing);
  EXPECT_EQ(out.frames_ab, 2u);  // preamble, Noise message 1
  // A normal responder would answer with Noise message 2. A single frame from B shows that it
  // stopped on reading message 1.
  EXPECT_EQ(out.frames_ba, 1u);  // preamble
}

// A scripted responder: preambles and Noise, then `hello` makes the Hello bytes
// from the handshake hash and what A sent, then verdicts, then `after` runs on the channel.
using MakeHello = std::function<Bytes(const LinkKeys&, const noise::Hash&, const Bytes& received)>;
using After = std::function<asio::awaitable<void>(Channel& channel)>;

// The Hello an honest peer would send for this handshake. The third parameter is unused and exists
// to match MakeHello; scripts that need a bad Hello start from these bytes and change them.
Bytes own_hello(const LinkKeys& keys, const noise::Hash& hash, const Bytes&) {
  return encoded(handshake::greeting(keys, hash, 1, kProtocolVersion));
}

asio::awaitable<void> drain(Channel& channel) {
  // Reads and discards until the other side ends the link, without answering probes. A script that
  // returned instead would release its channel, and the end of the link would then be the script's
  // doing rather than the reaction under test.
  for (;;) {
    auto message = co_await channel.receive(kMessageLimit);
    if (!message) break;
  }
}

// Plays side B with a real handshake and freely chosen bytes after it. If A ends the link at some
// step, the next send or receive fails and the script returns, so cases in which A rejects the
// Hello finish here by themselves. Both verdicts have crossed before `after` runs, although the
// content of A's verdict is not examined.
asio::awaitable<void> scripted(Pipe pipe, LinkKeys keys, MakeHello hello, Bytes verdict, After after) {
  auto established = co_await handshake::establish(std::move(pipe), keys);
  if (!established) co_return;
  Channel& channel = established->channel;
  // The reflecting script needs A's Hello first; A sends it unprompted.
  auto theirs = co_await channel.receive(kAdmissionMessageLimit);
  if (!theirs) co_return;
  const bool hello_sent = co_await channel.send(hello(keys, established->hash, *theirs), kAdmissionMessageLimit);
  if (!hello_sent) co_return;
  const bool verdict_sent = co_await channel.send(verdict, kAdmissionMessageLimit);
  if (!verdict_sent) co_return;
  auto their_verdict = co_await channel.receive(kAdmissionMessageLimit);
  if (!their_verdict) co_return;
  if (after) {
    co_await after(channel);
  } else {
    co_await drain(channel);
  }
}

Script script(MakeHello hello, Bytes verdict = encoded(Verdict::admit()), After after = {}) {
  // The captured values are copied into the parameters of scripted(), which takes them by value.
  // The coroutine therefore does not depend on this lambda while it is suspended.
  return [hello, verdict, after](Pipe pipe, LinkKeys keys) {
    return scripted(std::move(pipe), std::move(keys), hello, verdict, after);
  };
}

TEST_F(PeerLink, OnlyAHelloOfThisVaultThisHandshakeAndAnotherDeviceIsRecognised) {
  Policy dismiss;
  dismiss.dismiss_on_up = Refusal::Duplicate;
  LinkKeys other_vault = link_keys(2, 2);
  // Without the shared link key the Noise handshake would already fail. With it, the handshake
  // succeeds and the Hello has to be what gives the other vault away.
  other_vault.peer_link_key = link_keys(1, 2).peer_link_key;  // same link key, another channel signer
  const std::vector<Case> cases = {
      {"Hello of 4,097 bytes", kNothing, {}, {}, {}, link_keys(1, 2), 1,
       script([](const LinkKeys& k, const noise::Hash& h, const Bytes&) {
         Bytes b = own_hello(k, h, {});
         // One byte above the 4,096 that the next row shows to be accepted, so the two rows
         // together pin the size limit of a Hello.
         b.resize(4097, 0);
         return b;
       })},
      {"Hello of 4,096 bytes (trailing bytes)", kDismissing, {}, dismiss, {}, link_keys(1, 2), 1,
       script([](const LinkKeys& k, const noise::Hash& h, const Bytes&) {
         Bytes b = own_hello(k, h, {});
         // The bytes after the real Hello are filled with 7, and A still greets the peer and comes
         // up. Decoding a Hello therefore has to tolerate trailing bytes; a stricter decoder would
         // fail this row.
         b.resize(4096, 7);
         return b;
       })},
      {"Hello of another vault", kNothing, kNothing, {}, {}, other_vault},
      {"Hello with this device's own id", kNothing, kNothing, {}, {}, link_keys(1, 1)},
      {"Hello from another connection", kNothing, {}, {}, {}, link_keys(1, 2), 1,
       script([](const LinkKeys& k, const noise::Hash& h, const Bytes&) {
         noise::Hash other = h;
         // One flipped bit in the handshake hash stands for another connection. Keys and device
         // are right, so this row fails if the Hello is no longer tied to the handshake it was
         // made for.
         other[0] ^= 1;
         return own_hello(k, other, {});
       })},
      {"Hello reflected", kNothing, {}, {}, {}, link_keys(1, 2), 1,
       script([](const LinkKeys&, const noise::Hash&, const Bytes& theirs) { return theirs; })},
      {"empty Hello", kNothing, {}, {}, {}, link_keys(1, 2), 1,
       script([](const LinkKeys&, const noise::Hash&, const Bytes&) { return Bytes{}; })},
      {"Hello cut short", kNothing, {}, {}, {}, link_keys(1, 2), 1,
       script([](const LinkKeys& k, const noise::Hash& h, const Bytes&) {
         Bytes b = own_hello(k, h, {});
         b.pop_back();
         return b;
       })},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(PeerLink, VerdictsDecideHowTheLinkEnds) {
  // With dismiss_after_one below this makes the first row: A sends 2 and 0 bytes, B sends 5. A
  // dismisses on receiving the 5 bytes, and B must log both payloads before "closed Duplicate".
  // The empty payload shows that a size of 0 is delivered and not skipped.
  Policy admit_send;
  admit_send.send_on_up = {5};
  Policy dismiss_after_one = admit_send;
  dismiss_after_one.send_on_up = {2, 0};
  dismiss_after_one.dismiss_after_received = 1;
  Policy removed, other_key, dropped, held;
  // The refusing side logs "closed -" and the refused side logs the reason. When both refuse, each
  // logs the other's: A refuses with Removed and ends with OtherKey, B the reverse.
  removed.verdict = Verdict::refuse(Refusal::Removed);
  other_key.verdict = Verdict::refuse(Refusal::OtherKey);
  // An unanswered, dropped reply must end admission without a reason on both sides, and without
  // waiting for the time limit.
  dropped.verdict.reset();
  held.hold_reply = true;
  // For the engine that holds its reply for good: nothing but the admission limit can end that
  // link, so it is cut to 400 ms.
  Timings short_admission;
  short_admission.admission = 400ms;
  // Sends verdict bytes as they are, past the encoder, so the rows can hold values it would not
  // produce. In {0x01, 0x03} the first byte selects a refusal and the second names OtherKey.
  const auto peer_verdict = [](Bytes verdict) { return script(own_hello, std::move(verdict)); };
  const std::vector<Case> cases = {
      {"both admit and carry payloads both ways",
       {"greeted", "up", "received system 5", "closed -"},
       {"greeted", "up", "received system 2", "received system 0", "closed Duplicate"},
       dismiss_after_one,
       admit_send},
      {"versions differ", {"closed Incompatible"}, {"closed Incompatible"}, {}, {}, link_keys(1, 2), 2},
      {"one refuses", kGreetedOnly, {"greeted", "closed Removed"}, removed, {}},
      {"both refuse", {"greeted", "closed OtherKey"}, {"greeted", "closed Removed"}, removed, other_key},
      {"the engine drops its reply", kGreetedOnly, kGreetedOnly, dropped, {}},
      {"the engine never answers", kGreetedOnly, kGreetedOnly, held, {}, link_keys(1, 2), 1, {}, {}, {},
       short_admission},
      {"peer refuses with OtherKey", {"greeted", "closed OtherKey"}, {}, {}, {}, link_keys(1, 2), 1,
       peer_verdict({0x01, 0x03})},
      {"peer verdict with unused refusal 1", kGreetedOnly, {}, {}, {}, link_keys(1, 2), 1, peer_verdict({0x01, 0x01})},
      {"peer verdict with refusal 5", kGreetedOnly, {}, {}, {}, link_keys(1, 2), 1, peer_verdict({0x01, 0x05})},
      {"peer verdict index 2", kGreetedOnly, {}, {}, {}, link_keys(1, 2), 1, peer_verdict({0x02})},
      {"empty peer verdict", kGreetedOnly, {}, {}, {}, link_keys(1, 2), 1, peer_verdict({})},
      {"truncated peer verdict", kGreetedOnly, {}, {}, {}, link_keys(1, 2), 1, peer_verdict({0x01})},
  };
  for (const auto& c : cases) check(c);
}

asio::awaitable<void> send_then_drain(Channel& channel, std::vector<Bytes> messages);

Bytes sync_message(std::size_t size) { return *encoded(Message{Message::Sync{payload(size)}}); }

// Builds the message only when sent: copies of a 64 MiB message in the case
// tables would cost more than the transfer.
asio::awaitable<void> send_large_then_drain(Channel& channel, std::size_t size, bool dismiss) {
  std::vector<Bytes> messages;
  // The encoding's head, then the pattern written straight into the same buffer.
  Bytes message = sync_message(0);
  // An empty payload ends in its length, a single byte. Removing that byte leaves everything
  // before the length, to which the real length and the bytes are then added. This holds as long
  // as the payload is the last thing in the encoding.
  message.pop_back();  // the 1-byte length of no bytes
  record::Writer length;
  length.u64(size);
  message.insert(message.end(), length.bytes_written().begin(), length.bytes_written().end());
  message.resize(message.size() + size);
  // Taken after the resize, which may have moved the buffer. It points at the first payload byte,
  // just behind the length.
  std::uint8_t* out = message.data() + message.size() - size;
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 13 + 1);
  messages.push_back(std::move(message));
  // With the dismissal A's log ends in "closed Duplicate", which proves that the link outlived the
  // large message. The oversized row leaves it out, because there A has to end the link on its
  // own.
  if (dismiss) messages.push_back(*encoded(Message{Message::Dismiss{Refusal::Duplicate}}));
  co_await send_then_drain(channel, std::move(messages));
}

After send_large(std::size_t size, bool dismiss) {
  // The channel is captured by nobody: it is passed by reference and lives in scripted(), which
  // awaits this coroutine to its end.
  return [size, dismiss](Channel& channel) { return send_large_then_drain(channel, size, dismiss); };
}

asio::awaitable<void> send_then_drain(Channel& channel, std::vector<Bytes> messages) {
  // A failed send means that the link has gone, so there is nothing left to drain.
  for (const auto& message : messages) {
    const bool sent = co_await channel.send(message, kMessageLimit);
    if (!sent) co_return;
  }
  co_await drain(channel);
}

// After admission the script sends these raw messages, then reads until the end.
After send_raw(std::vector<Bytes> messages) {
  return [messages](Channel& channel) { return send_then_drain(channel, messages); };
}


// The payload size whose Message::Sync for "system" encodes to exactly `total`
// bytes (for totals whose payload length takes a 4-byte varint).
std::size_t payload_for(std::size_t total) {
  const std::size_t overhead = sync_message(0).size() - 1;  // without the 1-byte length
  // The 4 is the length varint. If sync_message(0) had 10 bytes, the overhead would be 9, and a
  // total of 67,108,864 would leave 67,108,851 for the payload.
  return total - overhead - 4;
}

// A large payload is checked at a stride: building its pattern again would cost
// as much as the transfer itself.
bool intact(const Bytes& message) {
  // Up to 4,096 bytes each byte is checked. Above that the steps are 4,093 bytes, and as 4,093 mod
  // 256 is 253, an odd number, successive samples run through all 256 positions of the pattern. At
  // index 4,093 the expected byte is 218.
  const std::size_t step = message.size() > 4096 ? 4093 : 1;
  for (std::size_t i = 0; i < message.size(); i += step) {
    if (message[i] != static_cast<std::uint8_t>(i * 13 + 1)) return false;
  }
  // The stride usually misses the last byte, so a changed tail is caught here. The empty test
  // comes first because back() needs at least one byte; an empty message counts as intact.
  return message.empty() || message.back() == static_cast<std::uint8_t>((message.size() - 1) * 13 + 1);
}

TEST_F(PeerLink, MessagesOnceUp) {
  // Sent behind the stray probe answer. "closed Duplicate" at the end shows that A was still
  // reading, which "closed -" would not.
  const Bytes dismiss = *encoded(Message{Message::Dismiss{Refusal::Duplicate}});
  const Bytes probe_answer = *encoded(Message{Message::ProbeAnswer{}});
  Bytes bad_document = sync_message(1);
  // 0xFF cannot occur anywhere in UTF-8, so this one byte spoils the name while the lengths around
  // it stay correct.
  bad_document[2] = 0xFF;  // inside "system"
  // The payload whose whole message is exactly kMessageLimit bytes. The limit applies to the
  // encoded message, so the payload itself is a little smaller, and largest + 1 is the first size
  // over it.
  const std::size_t largest = payload_for(kMessageLimit);
  const std::vector<Case> cases = {
      {"a payload of the largest size is delivered",
       {"greeted", "up", "received system " + std::to_string(largest), "closed Duplicate"}, {}, {}, {},
       link_keys(1, 2), 1, script(own_hello, encoded(Verdict::admit()), send_large(largest, true))},
      {"one byte more ends the link", kDismissing, {}, {}, {}, link_keys(1, 2), 1,
       script(own_hello, encoded(Verdict::admit()), send_large(largest + 1, false))},
      {"an answer without a probe is nothing", kDismissed, {}, {}, {}, link_keys(1, 2), 1,
       script(own_hello, encoded(Verdict::admit()), send_raw({probe_answer, dismiss}))},
      {"message index 4", kDismissing, {}, {}, {}, link_keys(1, 2), 1,
       script(own_hello, encoded(Verdict::admit()), send_raw({{0x04}}))},
      {"dismissal with refusal 5", kDismissing, {}, {}, {}, link_keys(1, 2), 1,
       script(own_hello, encoded(Verdict::admit()), send_raw({{0x03, 0x05}}))},
      {"dismissal with the unused refusal 1", kDismissing, {}, {}, {}, link_keys(1, 2), 1,
       script(own_hello, encoded(Verdict::admit()), send_raw({{0x03, 0x01}}))},
      {"a document name that is not UTF-8", kDismissing, {}, {}, {}, link_keys(1, 2), 1,
       script(own_hello, encoded(Verdict::admit()), send_raw({bad_document}))},
      {"an empty message", kDismissing, {}, {}, {}, link_keys(1, 2), 1,
       script(own_hello, encoded(Verdict::admit()), send_raw({{}}))},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(PeerLink, TheSenderDropsAPayloadOverTheLimitAndKeepsTheLink) {
  Policy sender;
  // The first payload encodes to one byte over the limit and must vanish without a log entry on
  // either side. The second has to arrive, which shows that the link and its order of messages
  // survived the drop.
  sender.send_on_up = {payload_for(kMessageLimit + 1), 3};
  // Ends the link 200 ms after it came up, since neither payload would end it.
  sender.dismiss_after = 200ms;
  Policy receiver;
  const Outcome out = run(Case{"too large", {}, {}, sender, receiver});
  EXPECT_EQ(out.a, kDismissing);
  EXPECT_EQ(out.b, (Log{"greeted", "up", "received system 3", "closed Duplicate"}));
}

TEST_F(PeerLink, CommandsAndTimeLimits) {
  // Margins wide enough for sanitizer builds on a loaded machine.
  Timings fast;
  // Probes go out every 50 ms, about twenty times within the 1 s of silence allowed, so a loaded
  // machine can miss several without cutting an answering peer off.
  fast.probe_period = 50ms;
  fast.silence = 1s;
  fast.probe_answer = 300ms;
  Timings slow_silence = fast;
  // With silence and probe period both at 60 s, only the 300 ms for a commanded probe's answer can
  // end a link early. The upper bound of 30 s in its row rules out the silence limit as the cause.
  slow_silence.silence = 60s;
  slow_silence.probe_period = 60s;

  Policy stay;  // probes keep the link up past two silence limits
  stay.dismiss_after = 2500ms;
  Policy probe_then_stay = stay;
  // The probe is answered, so its 300 ms limit must be lifted again: the link has to last until
  // the dismissal at 2.5 s.
  probe_then_stay.probe_on_up = true;
  Policy probe;
  probe.probe_on_up = true;
  Policy drop;
  drop.drop_on_up = true;
  Policy dismiss;
  dismiss.dismiss_on_up = Refusal::Duplicate;

  // `at_least` shows that the link was not ended too soon, `below` that the intended limit ended
  // it. Rows that give no time, such as "dismissal", keep a lower bound of zero.
  struct Timed {
    Case c;
    runtime::Clock::duration at_least{};
    runtime::Clock::duration below = 60s;
  };
  const std::vector<Timed> cases = {
      {{"answered probes keep an idle link up", kDismissing, kDismissed, stay, {}, link_keys(1, 2), 1, {}, {}, {},
        fast},
       2500ms},
      {{"a silent peer is cut off", kDismissing, {}, {}, {}, link_keys(1, 2), 1, script(own_hello), {}, {}, fast},
       1s},
      {{"a commanded probe unanswered", kDismissing, {}, probe, {}, link_keys(1, 2), 1, script(own_hello), {}, {},
        slow_silence},
       300ms, 30s},
      {{"a commanded probe answered", kDismissing, kDismissed, probe_then_stay, {}, link_keys(1, 2), 1, {}, {}, {},
        slow_silence},
       2500ms},
      {{"dismissal", kDismissing, kDismissed, dismiss, {}}, {}},
      {{"the handle dropped", kDismissing, kDismissing, drop, {}}, {}},
      {{"the real limits hold an idle link", kDismissing, kDismissed, stay, {}}, 2500ms},
  };
  for (const auto& t : cases) {
    // Repeats what check() does, because the elapsed time of the same run is needed too.
    const Outcome out = run(t.c);
    EXPECT_EQ(out.a, t.c.expect_a) << t.c.name;
    if (!t.c.peer) {
      EXPECT_EQ(out.b, t.c.expect_b) << t.c.name;
    }
    EXPECT_GE(out.elapsed, t.at_least) << t.c.name;
    EXPECT_LT(out.elapsed, t.below) << t.c.name;
  }
}

asio::awaitable<void> timed_establish(Pipe pipe, oneshot::Sender<std::pair<bool, runtime::Clock::duration>> done) {
  // Measured inside the coroutine, so waiting to be scheduled does not count towards the
  // handshake's time.
  const auto started = runtime::Clock::now();
  auto established = co_await handshake::establish(std::move(pipe), link_keys(1, 1));
  (void)done.send(std::pair(established.has_value(), runtime::Clock::now() - started));
}

// Each first message has its own limit: with every frame 300 ms late each way (Wi-Fi saving
// power, a congested network), both sides link under the real limits; a peer that says
// nothing, or only its preamble, is still dropped by the handshake itself, in either role,
// long before the admission limit.
TEST_F(PeerLink, SlowNetworksLinkAndSilentPeersAreDroppedEarly) {
  Policy dismiss;
  dismiss.dismiss_on_up = Refusal::Duplicate;
  // The links end by A's dismissal on coming up, so the case passes only if the whole handshake
  // and admission fit into the default limits despite the delay.
  Case slow{"300 ms each way", kDismissing, kDismissed, dismiss, {}};
  slow.delay = 300ms;
  check(slow);

  // The four at once; each peer's end is held, silent, until all are done.
  const Timings limits;
  std::vector<transport::PipeEnds> peers;
  std::vector<oneshot::Receiver<std::pair<bool, runtime::Clock::duration>>> outcomes;
  for (const Role role : {Role::Initiator, Role::Responder}) {
    for (const bool says_preamble : {false, true}) {
      auto [pipe, ends] = transport::pipe(role, {});
      if (says_preamble) {
        const handshake::Preamble own = handshake::preamble();
        // With a valid preamble waiting, establish() gets past its first read and stalls on the
        // Noise message instead, which tests the limit of the second wait. The pipe is new and
        // empty, so there is room without awaiting.
        ASSERT_TRUE(ends.incoming.try_send(Frame(own.begin(), own.end())));
      }
      auto [done_tx, done] = oneshot::channel<std::pair<bool, runtime::Clock::duration>>();
      runtime_->handle().spawn(timed_establish(std::move(pipe), std::move(done_tx)));
      // Dropping the ends here would close the pipe, and establish() would fail at once without
      // any time limit being tested.
      peers.push_back(std::move(ends));
      outcomes.push_back(std::move(done));
    }
  }
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const auto outcome = outcomes[i].blocking_recv(std::chrono::steady_clock::now() + 60s);
    ASSERT_TRUE(outcome.has_value()) << i;
    EXPECT_FALSE(outcome->first) << i;
    // The 2 s margin separates the handshake's own limits from the admission limit: a handshake
    // held until admission ran out would fail here.
    EXPECT_LT(outcome->second, limits.admission - 2s) << i;
  }
}

// Floods the link with sync messages for `window`, then reports how many went out.
asio::awaitable<void> flood_payloads(Channel& channel, std::size_t count, runtime::Clock::duration window,
                                     std::shared_ptr<std::atomic<std::size_t>> sent) {
  const Bytes message = sync_message(10);
  const auto until = runtime::Clock::now() + window;
  // A coroutine's frame keeps its parameters but not a lambda's captures, so everything is passed
  // in as an argument. The references stay valid because flood_payloads() awaits the flood before
  // it returns.
  auto flood = [](Channel& c, const Bytes& m, std::size_t n,
                  std::shared_ptr<std::atomic<std::size_t>> counter) -> asio::awaitable<void> {
    for (std::size_t k = 0; k < n; ++k) {
      const bool ok = co_await c.send(m, kMessageLimit);
      if (!ok) co_return;
      // Counted after the send has completed. A message still waiting for room when the window
      // closes is left out, which the test's exact count depends on.
      ++*counter;
    }
  };
  (void)co_await runtime::timeout(until - runtime::Clock::now(), flood(channel, message, count, sent));
}

TEST_F(PeerLink, APayloadFloodWaitsForTheEngine) {
  constexpr std::size_t kFlood = 5000;
  auto sent = std::make_shared<std::atomic<std::size_t>>(0);
  Policy paused;
  // Longer than the 400 ms window of the flood, so the flood is over before the engine reads its
  // first payload and the count shows what the queues alone took in.
  paused.pause_after_up = 800ms;
  const After after = [sent](Channel& channel) { return flood_payloads(channel, kFlood, 400ms, sent); };
  const Outcome out = run(Case{"payload flood", {}, {}, paused, {}, link_keys(1, 2), 1,
                               script(own_hello, encoded(Verdict::admit()), after)});
  // The engine's queue, the link and the pipes hold a bounded number of messages;
  // the rest of the flood waited at the sender.
  EXPECT_LT(sent->load(), 400u);
  // The engine's event channel alone holds 64, and the greeting and "up" have been taken out of it
  // before the pause.
  EXPECT_GE(sent->load(), 64u);
  // The three extra entries are "greeted", "up" and "closed -". Equality means that each payload
  // whose send completed was delivered once, even though the flooding peer had already gone when
  // the engine woke.
  ASSERT_EQ(out.a.size(), sent->load() + 3);
  EXPECT_EQ(out.a.front(), "greeted");
  EXPECT_EQ(out.a[2], "received system 10");
  EXPECT_EQ(out.a.back(), "closed -");
}

// Sends probes without ever reading, then reads what came back.
asio::awaitable<void> flood_probes(Channel& channel, std::size_t count,
                                   std::shared_ptr<std::atomic<std::size_t>> answers) {
  const Bytes probe = *encoded(Message{Message::Probe{}});
  for (std::size_t k = 0; k < count; ++k) {
    // Queues one probe, waits for a slot in the outgoing pipe and sends it, without a receive in
    // between. The answers therefore pile up unread, which is the pressure the test needs.
    if (!channel.queue(probe)) co_return;
    auto slot = co_await runtime::ready(channel.reserve_source());
    if (channel.on_slot(std::move(slot)) != Turn::sent) co_return;
  }
  for (;;) {
    auto receiving = channel.receive(kMessageLimit);
    // 300 ms without a message is taken as the end of the answers. A closed channel leaves the
    // loop as well.
    auto message = co_await runtime::timeout(300ms, std::move(receiving));
    if (!message || !*message) break;
    if (**message == *encoded(Message{Message::ProbeAnswer{}})) ++*answers;
  }
  // The dismissal gives A's log its "closed Duplicate", so the test can tell that the flood did
  // not break the link.
  const Bytes dismiss = *encoded(Message{Message::Dismiss{Refusal::Duplicate}});
  (void)co_await channel.send(dismiss, kMessageLimit);
  co_await drain(channel);
}

TEST_F(PeerLink, AProbeFloodIsAnsweredOneAnswerAtATime) {
  constexpr std::size_t kFlood = 3000;
  auto answers = std::make_shared<std::atomic<std::size_t>>(0);
  // The counter is shared and atomic because the script runs on the runtime while the test reads
  // the total from its own thread.
  const After after = [answers](Channel& channel) { return flood_probes(channel, kFlood, answers); };
  const Outcome out = run(Case{"probe flood", kDismissed, {}, {}, {}, link_keys(1, 2), 1,
                               script(own_hello, encoded(Verdict::admit()), after)});
  EXPECT_EQ(out.a, kDismissed);
  // At most what the pipes hold while the flooding peer does not read, and one waiting.
  EXPECT_GE(answers->load(), 1u);
  // Far fewer answers than the 3,000 probes may come back: a link that queued one for each probe
  // would let the peer grow its memory without limit.
  EXPECT_LE(answers->load(), 3 * transport::kPipeCapacity);
}

}  // namespace
}  // namespace foundation::sync::link
