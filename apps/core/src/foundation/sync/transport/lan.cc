/*
 * Carries sync links over TCP on the local network. LanTransport::open() binds a listener and
 * spawns lan::run(), which waits for connections, dial requests and the end of the engine. An
 * accepted or dialled socket goes to lan::open(), which announces one end of a pipe as an event
 * and spawns carry() to move frames between the other end and the socket. Accepted connections
 * hold a Place, a counted slot in the shared Inbound; dialled ones do not. On the wire a frame is
 * a two-byte big-endian length followed by its payload.
 */
#include "foundation/sync/transport/lan.h"

#include <asio/bind_executor.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <array>
#include <ostream>
#include <utility>

#include "runtime/select.h"
#include "runtime/time.h"

namespace foundation::sync::transport {

namespace {

using asio::ip::tcp;

// An accepted connection, or the error of the attempt.
struct Accepted {
  // The socket and the peer mean something only when this is clear.
  asio::error_code error;
  tcp::socket socket;
  tcp::endpoint peer;
};

// The listener as a select branch: a poll accepts without waiting (the listener
// is non-blocking), and the watch asks the reactor to say when it is readable.
// Readiness can be stale (an edge left by a connection already accepted), so the
// watch re-arms after each notice, on the waiting task's strand, until it is dropped.
class AcceptSource {
 public:
  using Output = Accepted;

  // Keeps a pointer, so the listener must outlive the source; in run() it lives as long as the
  // loop.
  explicit AcceptSource(tcp::acceptor& listener) : listener_(&listener) {}

  // An error other than the three below counts as a result, so run() gets to see it and can pause.
  std::optional<Output> poll() {
    tcp::endpoint peer;
    asio::error_code error;
    tcp::socket socket = listener_->accept(peer, error);
    if (error == asio::error::would_block || error == asio::error::try_again || error == asio::error::interrupted) {
      return std::nullopt;
    }
    return Accepted{error, std::move(socket), peer};
  }

  // The state is shared with the pending handler, which can still run after the returned guard is
  // gone.
  runtime::Watch watch(const std::shared_ptr<runtime::Waker>& waker) {
    auto armed = std::make_shared<Armed>(*listener_, waker);
    arm(armed);
    return runtime::Watch(std::make_unique<Disarm>(std::move(armed)));
  }

 private:
  // Touched only on the waker's executor, the waiting task's strand.
  struct Armed {
    Armed(tcp::acceptor& watched, std::shared_ptr<runtime::Waker> to_wake) : listener(watched), waker(std::move(to_wake)) {}
    tcp::acceptor& listener;
    std::shared_ptr<runtime::Waker> waker;
    bool active = true;
  };

  // A wait completes once, hence the new one after each notice. An error still wakes the task, so
  // that its poll finds out, but does not re-arm, which could loop on a failing listener.
  static void arm(const std::shared_ptr<Armed>& armed) {
    armed->listener.async_wait(tcp::acceptor::wait_read,
                               asio::bind_executor(armed->waker->executor(), [armed](const asio::error_code& error) {
                                 if (!armed->active) return;  // the listener may be gone
                                 armed->waker->notify();
                                 if (!error) arm(armed);
                               }));
  }

  struct Disarm : runtime::Watch::Guard {
    explicit Disarm(std::shared_ptr<Armed> watched) : armed(std::move(watched)) {}
    // cancel() only queues the aborted handler. It runs later, finds active false and returns
    // without reaching the listener.
    ~Disarm() override {
      armed->active = false;
      asio::error_code ignored;
      armed->listener.cancel(ignored);
    }
    std::shared_ptr<Armed> armed;
  };

  tcp::acceptor* listener_;
};

// Sets no time limit of its own; reach() wraps it in one.
asio::awaitable<std::optional<tcp::socket>> connect(const runtime::Handle& runtime, Candidate candidate) {
  tcp::socket socket(runtime.executor());
  asio::error_code error;
  co_await socket.async_connect(candidate, asio::redirect_error(asio::use_awaitable, error));
  if (error) co_return std::nullopt;
  co_return std::move(socket);
}

asio::awaitable<void> read_frames(tcp::socket& socket, const runtime::mpsc::Sender<Frame>& incoming) {
  lan::FrameReader reader;
  for (;;) {
    // The space is exactly what the current length or payload still lacks, so a read never runs
    // into the next frame.
    const auto space = reader.space();
    asio::error_code error;
    const std::size_t count = co_await socket.async_read_some(asio::buffer(space.data(), space.size()),
                                                              asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return;  // the end of the stream included: a partial frame is dropped
    auto frame = reader.commit(count);
    if (!frame) continue;
    // Nothing more is read until the channel has taken the frame, so a send that waits holds the
    // peer back through TCP.
    auto sent = co_await incoming.send(std::move(*frame));
    if (!sent) co_return;  // the link is gone
  }
}

asio::awaitable<void> write_frames(tcp::socket& socket, runtime::mpsc::Receiver<Frame>& outgoing) {
  for (;;) {
    auto message = co_await outgoing.recv();
    if (!message) co_return;
    // Checked before the length is built, since a size that does not fit its two bytes would put
    // the peer out of step.
    if (message->size() > kMaxFrame) co_return;  // nothing of it is written
    // High byte first: 300 bytes are announced as 0x01 0x2C.
    const std::array<std::uint8_t, 2> length{static_cast<std::uint8_t>(message->size() >> 8),
                                             static_cast<std::uint8_t>(message->size() & 0xff)};
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(length), asio::buffer(*message)};
    asio::error_code error;
    co_await asio::async_write(socket, buffers, asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return;
  }
}

// Ends once the cut is sent; a cut dropped unsent never ends it (the other
// branches of the carrier do).
asio::awaitable<void> until_cut(runtime::oneshot::Receiver<std::monostate>& cut) {
  if (co_await cut.recv()) co_return;
  // Without a cut this wait ends only by cancellation, when another branch of carry() has
  // finished.
  asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  asio::error_code cancelled;
  co_await never.async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
}

}  // namespace

std::string to_string(const TransportError& error) { return "the transport cannot be opened: " + error.text; }

std::ostream& operator<<(std::ostream& out, const TransportError& error) { return out << to_string(error); }

asio::ip::address unmapped(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address;
}

bool is_private(const asio::ip::address_v4& address) {
  const auto b = address.to_bytes();
  return b[0] == 10 || b[0] == 127 || (b[0] == 169 && b[1] == 254) || (b[0] == 172 && b[1] >= 16 && b[1] <= 31) ||
         (b[0] == 192 && b[1] == 168);
}

bool is_private(const asio::ip::address_v6& address) {
  const auto b = address.to_bytes();
  // fc and fd are the unique local addresses. The mask keeps the top two bits, so fe80 to febf
  // match as link-local and fec0 does not.
  return address.is_loopback() || b[0] == 0xfc || b[0] == 0xfd || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);
}

bool is_private(const asio::ip::address& address) {
  const auto plain = unmapped(address);
  return plain.is_v4() ? is_private(plain.to_v4()) : is_private(plain.to_v6());
}

std::size_t Inbound::total() const {
  std::lock_guard lock(mutex_);
  return total_;
}

std::size_t Inbound::count(const asio::ip::address& address) const {
  std::lock_guard lock(mutex_);
  const auto found = counts_.find(unmapped(address));
  return found == counts_.end() ? 0 : found->second;
}

// Limits are checked and the slot counted under one lock, so two callers cannot both take the last
// slot. Addresses that are not private get none.
std::optional<Place> Place::take(const std::shared_ptr<Inbound>& inbound, const asio::ip::address& address) {
  const auto plain = unmapped(address);
  if (!is_private(plain)) return std::nullopt;
  std::lock_guard lock(inbound->mutex_);
  auto& count = inbound->counts_[plain];
  if (inbound->total_ >= kMaxInbound || count >= kMaxInboundPerAddress) {
    // A zero is the entry that the lookup above has just inserted; left in place, refused
    // addresses would pile up in the map.
    if (count == 0) inbound->counts_.erase(plain);
    return std::nullopt;
  }
  ++count;
  ++inbound->total_;
  return Place(inbound, plain);
}

// Gives back its own slot first. The move empties the other's pointer, so the slot taken over is
// released once.
Place& Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    release();
    inbound_ = std::move(other.inbound_);
    address_ = other.address_;
  }
  return *this;
}

Place::~Place() { release(); }

void Place::release() {
  if (!inbound_) return;
  // Emptying the member makes a second release do nothing. The local pointer is declared before
  // the lock and so destroyed after it, which keeps the mutex alive until it is unlocked even if
  // this was the last reference.
  auto inbound = std::move(inbound_);
  std::lock_guard lock(inbound->mutex_);
  --inbound->total_;
  // The entry exists as long as a Place for the address does, since take() counted it and the last
  // release erases it.
  const auto found = inbound->counts_.find(address_);
  if (found->second >= 2) {
    --found->second;
  } else {
    inbound->counts_.erase(found);
  }
}

std::string LanTransport::debug() const { return "LanTransport { interface: " + interface_.to_string() + " }"; }

// Port 0 lets the system choose a free port, which is read back for the caller. Each step runs
// only if the ones before succeeded, so the first error is the one reported.
result::Result<OpenTransport, TransportError> LanTransport::open(const runtime::Handle& runtime,
                                                                 runtime::mpsc::Sender<TransportEvent> events) const {
  const tcp::endpoint local(interface_, 0);
  tcp::acceptor listener(runtime.executor());
  asio::error_code error;
  listener.open(local.protocol(), error);
  if (!error) listener.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) listener.bind(local, error);
  if (!error) listener.listen(128, error);
  // AcceptSource::poll() accepts directly and relies on would_block; a blocking listener would
  // stall the loop there.
  if (!error) listener.non_blocking(true, error);
  std::uint16_t port = 0;
  if (!error) port = listener.local_endpoint(error).port();
  if (error) return result::unexpected(TransportError{error.message()});  // the listener closes here

  auto [dials, queue] = runtime::mpsc::unbounded_channel<Candidate>();
  runtime.spawn(lan::run(std::move(listener), std::move(queue), std::move(events), runtime, timings_));
  return OpenTransport(std::move(dials), port);
}

namespace lan {

std::span<std::uint8_t> FrameReader::space() {
  if (in_payload_) return std::span<std::uint8_t>(frame_).subspan(payload_read_);
  return std::span<std::uint8_t>(length_).subspan(length_read_);
}

// Takes count bytes just read into space(), which must not exceed its size, and returns a frame
// once it is complete. With 0x01 and 0x2C arriving singly, the first call waits, the second
// allocates 300 bytes, and the frame comes out when payload_read_ reaches 300.
std::optional<Frame> FrameReader::commit(std::size_t count) {
  if (in_payload_) {
    payload_read_ += count;
    if (payload_read_ < frame_.size()) return std::nullopt;
    in_payload_ = false;
    payload_read_ = 0;
    return std::move(frame_);
  }
  length_read_ += count;
  if (length_read_ < 2) return std::nullopt;
  length_read_ = 0;
  const std::size_t length = (static_cast<std::size_t>(length_[0]) << 8) | length_[1];
  frame_ = Frame(length);
  // An empty frame is complete already; entering the payload state would offer an empty space to
  // read into.
  if (length == 0) return std::move(frame_);
  in_payload_ = true;
  return std::nullopt;
}

asio::awaitable<void> run(tcp::acceptor listener, runtime::mpsc::Receiver<Candidate> dials,
                          runtime::mpsc::Sender<TransportEvent> events, runtime::Handle runtime,
                          link::Timings timings) {
  // Shared because the places held by running carriers can outlive this loop.
  const auto inbound = std::make_shared<Inbound>();
  for (;;) {
    auto ready = co_await runtime::select(AcceptSource(listener), dials.recv_source(), events.closed_source());
    switch (ready.index()) {
      case 0: {
        auto accepted = std::move(std::get<0>(ready));
        if (accepted.error) {
          // The cause, such as a lack of file descriptors, may persist; without the pause the loop
          // would spin on it.
          co_await runtime::sleep_for(timings.accept_pause);
          break;
        }
        auto place = Place::take(inbound, accepted.peer.address());
        if (!place) break;  // the socket closes here, unannounced
        co_await open(std::move(accepted.socket), accepted.peer, std::move(place), events, Role::Responder, runtime);
        break;
      }
      case 1: {
        auto candidate = std::move(std::get<1>(ready));
        if (!candidate) co_return;  // every OpenTransport is gone
        // Spawned because a connection attempt can take the whole limit and would hold up
        // accepting.
        runtime.spawn(reach(*candidate, events, runtime, timings.connect));
        break;
      }
      default: co_return;  // the engine is gone
    }
  }
}

// A candidate outside the private ranges is reported as unreached without an attempt, just like a
// timeout or a failed connection.
asio::awaitable<void> reach(Candidate candidate, runtime::mpsc::Sender<TransportEvent> events,
                            runtime::Handle runtime, runtime::Clock::duration limit) {
  if (is_private(candidate.address())) {
    auto socket = co_await runtime::timeout(limit, connect(runtime, candidate));
    if (socket && *socket) {
      co_await open(std::move(**socket), candidate, std::nullopt, events, Role::Initiator, runtime);
      co_return;
    }
  }
  (void)co_await events.send(TransportEvent{TransportEvent::Unreached{candidate}});
}

asio::awaitable<void> open(tcp::socket socket, SocketAddress peer, std::optional<Place> place,
                           const runtime::mpsc::Sender<TransportEvent>& events, Role role,
                           const runtime::Handle& runtime) {
  asio::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  auto [pipe, ends] = transport::pipe(role, peer);
  // Waiting for room comes before anything starts, so no carrier runs for a link that was never
  // announced.
  auto permit = co_await events.reserve();
  if (!permit) co_return;  // the engine is gone: the pipe, the slot and the socket go with this frame
  std::move(*permit).send(TransportEvent{TransportEvent::Opened{std::move(pipe)}});
  runtime.spawn(carry(std::move(socket), std::move(place), std::move(ends)));
}

asio::awaitable<void> carry(tcp::socket socket, std::optional<Place> place, PipeEnds ends) {
  using namespace asio::experimental::awaitable_operators;
  // The first branch to return cancels the others, and the operator waits for them to finish, so
  // none still uses the socket or the pipe ends during the teardown below.
  co_await (read_frames(socket, ends.incoming) || write_frames(socket, ends.outgoing) || until_cut(ends.cut));
  {
    // The link sees the end of its incoming messages, and its later sends fail.
    const PipeEnds ended = std::move(ends);
  }
  // The slot is free before the peer sees the stream end.
  place.reset();
  asio::error_code ignored;
  // Errors are ignored because the peer may have closed the connection already.
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

}  // namespace lan
}  // namespace foundation::sync::transport
