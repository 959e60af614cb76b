/*
 * Relays TCP connections between a dialler and a listener frame by frame, a frame being two length
 * bytes, high byte first, and a body, and lets a rule spoil chosen frames. An acceptor thread
 * pairs each incoming socket with an onward one and starts a thread that runs `relay` on the pair.
 * That thread cuts the stream into frames, asks `judge` about each and records what it forwards
 * with `note`. Rule, counters, links and threads are shared under `mutex_`.
 */
#include "sync_peer/frame_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace sync_peer {
namespace {

sockaddr_in address_of(const std::string& text, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1) {
    std::fprintf(stderr, "frame proxy: bad address %s\n", text.c_str());
    std::abort();
  }
  return address;
}

// `send` may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer an error
// here instead of a SIGPIPE that would end the process.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// What one direction of a connection holds: bytes read but not yet judged, and whether it
// stalled (everything after is swallowed).
struct Flow {
  std::vector<std::uint8_t> pending;
  std::size_t frames = 0;
  bool stalled = false;
};

}  // namespace

struct FrameProxy::Link {
  std::mutex mutex;
  int dialler = -1;
  int listener = -1;
  bool closed = false;

  // Only shuts the sockets down, which wakes a `relay` blocked on them. Closing the descriptors is
  // left to `relay`, their one user.
  void close() {
    std::lock_guard hold(mutex);
    if (closed) return;
    closed = true;
    ::shutdown(dialler, SHUT_RDWR);
    ::shutdown(listener, SHUT_RDWR);
  }
};

// One port serves both ends, so only the addresses tell the proxy from its target.
FrameProxy::FrameProxy(std::string listen_address, std::string target_address, std::uint16_t port, Rule rule)
    : target_(std::move(target_address)), port_(port), rule_(std::move(rule)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = address_of(listen_address, port);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0) {
    std::perror("frame proxy: cannot listen");
    std::abort();
  }
  acceptor_ = std::thread([this] { accept_loop(); });
}

FrameProxy::~FrameProxy() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  // Once the acceptor has ended no link can be added, so `cut_all` reaches all of them.
  acceptor_.join();
  cut_all();
  // The threads are joined outside the lock, because `relay` takes `mutex_` on its way out and
  // would otherwise wait forever.
  std::vector<std::thread> threads;
  {
    std::lock_guard hold(mutex_);
    threads.swap(threads_);
  }
  for (auto& thread : threads) thread.join();
  ::close(listener_);
}

void FrameProxy::set_rule(Rule rule) {
  std::lock_guard hold(mutex_);
  rule_ = std::move(rule);
}

Counts FrameProxy::counts() const {
  std::lock_guard hold(mutex_);
  return counts_;
}

void FrameProxy::cut_all() {
  std::vector<std::shared_ptr<Link>> links;
  {
    std::lock_guard hold(mutex_);
    links = links_;
  }
  for (const auto& link : links) link->close();
}

// The rule runs with `mutex_` held, so it must not call `set_rule`, `counts` or `cut_all` on this
// proxy.
Verdict FrameProxy::judge(const Frame& frame) {
  std::lock_guard hold(mutex_);
  const Verdict verdict = rule_ ? rule_(frame) : Verdict{};
  if (verdict.fault != Fault::pass) ++counts_.faults;
  return verdict;
}

void FrameProxy::note(Direction direction, std::size_t bytes) {
  std::lock_guard hold(mutex_);
  counts_.bytes += bytes;
  ++counts_.frames;
  // A turn is a change of direction between successive frames, over all connections together: two
  // frames out, one back and one out make 2 turns.
  if (has_last_ && last_ != direction) ++counts_.turns;
  has_last_ = true;
  last_ = direction;
}

void FrameProxy::accept_loop() {
  while (!stopping_) {
    const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    const int onward = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = address_of(target_, port_);
    if (onward < 0 || ::connect(onward, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
      if (onward >= 0) ::close(onward);
      ::close(accepted);
      continue;
    }
    const int on = 1;
    ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(onward, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto link = std::make_shared<Link>();
    link->dialler = accepted;
    link->listener = onward;
    // Held until the thread is stored, so `relay`, which locks first, cannot run ahead of the
    // bookkeeping.
    std::lock_guard hold(mutex_);
    ++counts_.connections;
    links_.push_back(link);
    threads_.emplace_back([this, link] { relay(link); });
  }
}

void FrameProxy::relay(std::shared_ptr<Link> link) {
  std::size_t number = 0;
  {
    std::lock_guard hold(mutex_);
    number = counts_.connections - 1;
  }
  std::array<Flow, 2> flows;
  std::array<std::uint8_t, 64 * 1024> buffer;
  bool open = true;
  while (open) {
    pollfd fds[2] = {{link->dialler, POLLIN, 0}, {link->listener, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int side = 0; side < 2 && open; ++side) {
      if (fds[side].revents == 0) continue;
      const ssize_t got = ::recv(fds[side].fd, buffer.data(), buffer.size(), 0);
      if (got <= 0) {
        open = false;
        break;
      }
      // Bytes from the dialler go to the listener, and back.
      const Direction direction = side == 0 ? Direction::to_listener : Direction::to_dialler;
      const int to = side == 0 ? link->listener : link->dialler;
      Flow& flow = flows[side];
      // Checked after `recv`, so that a stalled side is still drained and `poll` does not keep
      // firing.
      if (flow.stalled) continue;
      flow.pending.insert(flow.pending.end(), buffer.begin(), buffer.begin() + got);
      while (open && flow.pending.size() >= 2) {
        // Bytes 00 05 announce a body of 5, so the frame is complete at 7 bytes. Until then it
        // waits in `pending`.
        const std::size_t size = (std::size_t{flow.pending[0]} << 8) | flow.pending[1];
        if (flow.pending.size() < 2 + size) break;
        std::vector<std::uint8_t> frame(flow.pending.begin(), flow.pending.begin() + 2 + static_cast<long>(size));
        flow.pending.erase(flow.pending.begin(), flow.pending.begin() + 2 + static_cast<long>(size));
        const Verdict verdict = judge(Frame{number, direction, flow.frames++, size});
        switch (verdict.fault) {
          case Fault::pass:
            break;
          case Fault::drop:
            continue;
          case Fault::flip:
            // An empty frame has nothing to flip: its length is broken instead.
            frame[size == 0 ? 1 : 2 + size / 2] ^= size == 0 ? 0x01 : 0xFF;
            break;
          case Fault::replay:
            // This is the extra copy. The regular one follows after the switch, so both are
            // counted.
            note(direction, frame.size());
            open = write_all(to, frame.data(), frame.size());
            break;
          case Fault::truncate:
            (void)write_all(to, frame.data(), frame.size() / 2);
            open = false;
            continue;
          case Fault::delay:
            // Holds up both directions of this connection, as one thread serves them.
            std::this_thread::sleep_for(verdict.wait);
            break;
          case Fault::stall: {
            // Announces a body of 65,535 bytes that never comes, leaving the receiver waiting. The
            // other direction goes on.
            const std::uint8_t longest[2] = {0xFF, 0xFF};
            (void)write_all(to, longest, sizeof longest);
            flow.stalled = true;
            flow.pending.clear();
            continue;
          }
          case Fault::cut:
            open = false;
            continue;
        }
        if (!open) break;
        note(direction, frame.size());
        open = write_all(to, frame.data(), frame.size());
      }
    }
  }
  // Marks the link closed before its descriptors are released, so a `cut_all` still holding it
  // cannot shut down a reused number.
  link->close();
  {
    std::lock_guard hold(link->mutex);
    ::close(link->dialler);
    ::close(link->listener);
  }
  std::lock_guard hold(mutex_);
  std::erase(links_, link);
}

}  // namespace sync_peer
