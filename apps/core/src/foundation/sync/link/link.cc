/*
 * Runs one link from a fresh pipe to its closing event. Admission comes first, under an overall
 * time limit: the handshake, a verdict asked of the engine, then an exchange of verdicts. An
 * admitted link gets a handle, passed on in an Up event, and a loop that serves frames, commands,
 * probes and deadlines until one of them ends it. What converse() returns becomes the reason in
 * the Closed event.
 */
#include "foundation/sync/link/link.h"

#include <utility>

#include "foundation/sync/link/channel.h"
#include "foundation/sync/link/handshake.h"
#include "runtime/select.h"

namespace foundation::sync::link {

namespace {

using runtime::Clock;

// What admission hands on to the loop: the open channel and the device the peer proved to be.
struct Admitted {
  Channel channel;
  protocol::DeviceId device;
};

// Admitted, or the link ends with this reason.
//
// Events are built in named variables before they are awaited on: g++ 12 drops
// a temporary's resources too early inside a co_await expression.
using Admission = std::variant<Admitted, std::optional<Refusal>>;

// Each side sends its verdict and then reads the other's, even when its own is a refusal, so that
// the peer learns the reason. The link is admitted only if both verdicts admit.
asio::awaitable<Admission> admit(transport::Pipe pipe, const LinkKeys& keys,
                                 const runtime::mpsc::Sender<LinkEvent>& events, std::uint64_t link,
                                 std::uint16_t version, runtime::Clock::duration first_message) {
  const transport::Role role = pipe.role;
  auto opened = co_await handshake::open(std::move(pipe), keys, version, first_message);
  // An empty optional selects the second alternative of Admission: ended, with no reason.
  if (!opened) co_return std::nullopt;
  Channel& channel = opened->channel;

  // Stands when the versions differ: with 1 here and 2 there, the peer is refused without a
  // Greeted event.
  Verdict own = Verdict::refuse(Refusal::Incompatible);
  if (opened->peer.version == version) {
    auto [reply, answer] = runtime::oneshot::channel<Verdict>();
    LinkEvent event{LinkEvent::Greeted{link, std::move(reply), role, opened->peer.device, opened->peer.device_key}};
    auto greeted = co_await events.send(std::move(event));
    if (!greeted) co_return std::nullopt;
    auto verdict = co_await answer.recv();
    // Without an answer from the engine the link ends and no verdict is sent.
    if (!verdict) co_return std::nullopt;
    own = *verdict;
  }

  const Bytes own_bytes = encoded(own);
  const bool sent = co_await channel.send(own_bytes, kAdmissionMessageLimit);
  if (!sent) co_return std::nullopt;
  auto received = co_await channel.receive(kAdmissionMessageLimit);
  if (!received) co_return std::nullopt;
  auto peer = decode_verdict(*received);
  if (!peer) co_return std::nullopt;
  // Checked before this side's own verdict, so when both refuse, the peer's reason is the one
  // reported.
  if (!peer->admits()) co_return peer->refusal;
  if (!own.admits()) co_return std::nullopt;
  co_return Admitted{std::move(channel), opened->peer.device};
}

// The message loop of an admitted link. It borrows the channel, the receivers, the event sender
// and the timings by reference, so all of them must outlive run().
class Serve {
 public:
  Serve(Channel& channel, runtime::mpsc::Receiver<Command>& commands,
        runtime::oneshot::Receiver<std::monostate>& close, const runtime::mpsc::Sender<LinkEvent>& events,
        std::uint64_t link, const Timings& timings)
      : channel_(channel),
        commands_(commands),
        close_(close),
        events_(events),
        link_(link),
        timings_(timings),
        probes_(timings.probe_period, Clock::now() + timings.probe_period),
        last_received_(Clock::now()) {}

  // Each round handles the complete messages, checks whether a dismissal has gone out, then waits
  // for one of six sources. The result holds a reason only when the peer sent a Dismiss.
  asio::awaitable<std::optional<Refusal>> run() {
    for (;;) {
      // Every complete message first, oldest first.
      for (auto message = channel_.take(); message; message = channel_.take()) {
        auto decoded = decode_message(std::move(*message));
        if (!decoded) co_return std::nullopt;
        // The cases are positions in the message variant, so reordering its alternatives would
        // change their meaning.
        switch (decoded->value.index()) {
          case 0: {
            const bool delivered =
                co_await deliver(std::move(std::get<Message::Sync>(decoded->value).payload));
            if (!delivered) co_return std::nullopt;
            break;
          }
          case 1:
            // One answer at a time: a peer that floods probes and never reads
            // must not grow the outgoing queue.
            if (channel_.pieces_sent() >= answer_piece_) {
              if (!queue(Message{Message::ProbeAnswer{}})) co_return std::nullopt;
              // If the answer is the 8th piece sealed, further probes go unanswered until 8 pieces
              // are in the pipe. The count starts at 0, so the first probe is answered at once.
              answer_piece_ = channel_.pieces_queued();
            }
            break;
          case 2: break;  // any piece received already counts as a sign of life
          default: co_return std::get<Message::Dismiss>(decoded->value).refusal;
        }
      }
      // After a dismissal from this side the loop goes on only until the notice is in the pipe.
      if (closing_ && !channel_.has_outgoing()) co_return std::nullopt;

      // A pending probe command's deadline replaces the silence limit. Worked out anew each round,
      // as a frame moves the one and clears the other.
      const Clock::time_point deadline = probe_deadline_ ? *probe_deadline_ : last_received_ + timings_.silence;
      // Commands and periodic probes are taken up only with nothing left to send, so they do not
      // add to a queue that the peer drains slowly.
      const bool idle = !channel_.has_outgoing();
      auto ready = co_await runtime::select(channel_.recv_source(), channel_.reserve_source(),
                                            runtime::when(idle && !closing_, commands_.recv_source()),
                                            runtime::when(idle, probes_.tick_source()), close_.recv_source(),
                                            runtime::at(deadline));
      switch (ready.index()) {
        case 0:
          if (channel_.on_frame(std::move(std::get<0>(ready)), kMessageLimit) == Turn::finished) {
            co_return std::nullopt;
          }
          last_received_ = Clock::now();
          probe_deadline_.reset();
          break;
        case 1:
          if (channel_.on_slot(std::move(std::get<1>(ready))) == Turn::finished) co_return std::nullopt;
          break;
        case 2: {
          auto command = std::move(std::get<2>(ready));
          if (!command) co_return std::nullopt;  // every sender is gone
          if (!obey(std::move(*command))) co_return std::nullopt;
          break;
        }
        case 3:
          // A periodic probe sets no answer deadline; the deadline already in force goes on.
          if (!queue(Message{Message::Probe{}})) co_return std::nullopt;
          break;
        default: co_return std::nullopt;  // the close signal, or the deadline
      }
    }
  }

 private:
  // Hands a payload to the engine, waiting for room; false when the engine is
  // gone or the link is told to close meanwhile.
  asio::awaitable<bool> deliver(SyncPayload payload) {
    // No frame is read while this waits, so a slow engine holds the peer back instead of letting
    // messages pile up here.
    auto ready = co_await runtime::select(events_.reserve_source(), close_.recv_source());
    if (ready.index() != 0) co_return false;
    auto permit = std::move(std::get<0>(ready));
    if (!permit) co_return false;
    std::move(*permit).send(LinkEvent{LinkEvent::Received{link_, std::move(payload)}});
    co_return true;
  }

  // False when the message cannot be encoded or sealed, which ends the link.
  bool queue(const Message& message) {
    auto bytes = encoded(message);
    return bytes && channel_.queue(*bytes);
  }

  // Turns one command into outgoing pieces; false ends the link.
  bool obey(Command command) {
    switch (command.value.index()) {
      case 0: {
        auto bytes = encoded(Message{Message::Sync{std::move(std::get<Command::Send>(command.value).payload)}});
        if (!bytes) return false;
        // The receiver ends the link over a larger message, and would again at every
        // attempt: such a payload is dropped here and the link kept.
        if (bytes->size() > kMessageLimit) return true;
        return channel_.queue(*bytes);
      }
      case 1:
        // A repeated command does not push the deadline back: with an answer time of 5 s, commands
        // at 0 s and 3 s still leave it at 5 s.
        if (!probe_deadline_) probe_deadline_ = Clock::now() + timings_.probe_answer;
        return queue(Message{Message::Probe{}});
      default:
        closing_ = true;
        return queue(Message{Message::Dismiss{std::get<Command::Dismiss>(command.value).refusal}});
    }
  }

  Channel& channel_;
  runtime::mpsc::Receiver<Command>& commands_;
  runtime::oneshot::Receiver<std::monostate>& close_;
  const runtime::mpsc::Sender<LinkEvent>& events_;
  std::uint64_t link_;
  const Timings& timings_;
  runtime::Interval probes_;
  // Starts at construction, so a peer that is silent from the outset runs into the limit too.
  Clock::time_point last_received_;
  // Set by a probe command, cleared by the next frame that opens.
  std::optional<Clock::time_point> probe_deadline_;
  bool closing_ = false;
  std::uint64_t answer_piece_ = 0;  // the piece that carries the latest probe answer
};

}  // namespace

asio::awaitable<std::optional<Refusal>> converse(transport::Pipe pipe, const LinkKeys& keys,
                                                 const runtime::mpsc::Sender<LinkEvent>& events, std::uint64_t link,
                                                 std::uint16_t version, const Timings& timings) {
  const transport::Role role = pipe.role;
  // This limit spans all of admit(), the engine's time to answer included, while first_message
  // bounds single waits inside the handshake.
  auto admission = co_await runtime::timeout(
      timings.admission, admit(std::move(pipe), keys, events, link, version, timings.first_message));
  if (!admission) co_return std::nullopt;  // the admission limit passed
  if (admission->index() == 1) co_return std::get<1>(*admission);
  // Moved into a local that lasts until the loop is done, since Serve keeps a reference to the
  // channel.
  Admitted admitted = std::move(std::get<0>(*admission));
  admission.reset();

  // Unbounded, because the handle's methods push commands without waiting.
  auto [command_tx, commands] = runtime::mpsc::unbounded_channel<Command>();
  auto [close_tx, close] = runtime::oneshot::channel<std::monostate>();
  LinkHandle handle(std::move(command_tx), admitted.device, std::move(close_tx), role);
  LinkEvent event{LinkEvent::Up{link, std::move(handle)}};
  // Sent before the loop starts, so Up comes ahead of any Received event of this link.
  auto up = co_await events.send(std::move(event));
  if (!up) co_return std::nullopt;

  Serve serve(admitted.channel, commands, close, events, link, timings);
  co_return co_await serve.run();
}

// Takes its arguments by value, so the coroutine itself owns the keys, sender and timings that
// converse() borrows by reference.
asio::awaitable<void> run(transport::Pipe pipe, LinkKeys keys, runtime::mpsc::Sender<LinkEvent> events,
                          std::uint64_t link, Timings timings) {
  const auto reason = co_await converse(std::move(pipe), keys, events, link, kProtocolVersion, timings);
  LinkEvent closed{LinkEvent::Closed{link, reason}};
  (void)co_await events.send(std::move(closed));
}

}  // namespace foundation::sync::link
