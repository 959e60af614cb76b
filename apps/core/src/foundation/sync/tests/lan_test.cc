// The LAN transport on real loopback sockets: clients bound to 127.0.0.2 and up,
// the listener on 127.0.0.1. The cases that need other addresses run in a child
// process inside a network namespace of its own, so no packet leaves it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "foundation/sync/transport/lan.h"
#include "runtime/oneshot.h"
#include "runtime/runtime.h"
#include "runtime/time.h"
#include "testing/network_namespace.h"

namespace foundation::sync::transport {
namespace {

using namespace std::chrono_literals;
using asio::ip::make_address;
using asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;

// ---- a plain blocking client, driven from the test's thread ----

class Client {
 public:
  // Connects from `source` (port chosen by the system) to `to`; -1 on failure.
  Client(const std::string& source, const tcp::endpoint& to) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(to.port());
    ::inet_pton(AF_INET, to.address().to_string().c_str(), &address.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  Client(const Client&) = delete;
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool connected() const { return fd_ >= 0; }

  tcp::endpoint local() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return {make_address(text), ntohs(address.sin_port)};
  }

  void send(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
  }
  void send(std::initializer_list<std::uint8_t> bytes) { send(std::span<const std::uint8_t>(bytes.begin(), bytes.size())); }
  void shut() { ::shutdown(fd_, SHUT_WR); }

  // Reads up to `count` bytes, or until the stream ends or `limit` passes.
  struct Read {
    Bytes bytes;
    bool ended = false;
  };
  Read read(std::size_t count, std::chrono::milliseconds limit = 5s) {
    Read out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (out.bytes.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      std::uint8_t buffer[65536];
      const auto got = ::recv(fd_, buffer, std::min(sizeof buffer, count - out.bytes.size()), 0);
      if (got <= 0) {
        out.ended = true;
        break;
      }
      out.bytes.insert(out.bytes.end(), buffer, buffer + got);
    }
    return out;
  }
  // True when the peer closes the stream within `limit` without sending anything.
  bool closed_by_peer(std::chrono::milliseconds limit = 5s) {
    auto got = read(1, limit);
    return got.ended && got.bytes.empty();
  }

 private:
  int fd_ = -1;
};

// A listening socket the transport may dial; it never accepts by itself.
class Listener {
 public:
  Listener(const std::string& address, int backlog) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 && ::listen(fd_, backlog) == 0;
    socklen_t size = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
    endpoint_ = {make_address(address), ntohs(local.sin_port)};
  }
  Listener(const Listener&) = delete;
  ~Listener() { ::close(fd_); }
  bool ok() const { return ok_; }
  const tcp::endpoint& endpoint() const { return endpoint_; }
  // Connections waiting in the accept queue, taken out.
  int drain() {
    int count = 0;
    for (int fd; (fd = ::accept(fd_, nullptr, nullptr)) >= 0; ++count) ::close(fd);
    return count;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
  tcp::endpoint endpoint_;
};

Bytes frame_bytes(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

Bytes framed(const Bytes& payload) {
  Bytes out(payload.size() + 2);
  out[0] = static_cast<std::uint8_t>(payload.size() >> 8);
  out[1] = static_cast<std::uint8_t>(payload.size() & 0xff);
  std::copy(payload.begin(), payload.end(), out.begin() + 2);
  return out;
}

// ---- running the transport on a real runtime ----

template <class T>
asio::awaitable<void> answer(asio::awaitable<T> task, runtime::oneshot::Sender<T> reply) {
  (void)reply.send(co_await std::move(task));
}

// A transport's engine side: its event channel and a runtime to run on.
class Engine {
 public:
  Engine() : runtime_(std::move(*runtime::Runtime::start())) {
    auto [tx, rx] = runtime::mpsc::channel<TransportEvent>(kEventCapacity);
    events_tx_.emplace(std::move(tx));
    events_rx_.emplace(std::move(rx));
  }

  runtime::Handle handle() { return runtime_->handle(); }

  // Opens `transport` with this engine's event sender (kept for more transports).
  OpenTransport open(const Transport& transport) {
    auto opened = transport.open(handle(), *events_tx_);
    if (!opened) ADD_FAILURE() << opened.error();
    return std::move(*opened);
  }

  // Runs `task` on the runtime and waits for its result from this thread.
  template <class T>
  T on(asio::awaitable<T> task) {
    auto [reply, result] = runtime::oneshot::channel<T>();
    handle().spawn(answer(std::move(task), std::move(reply)));
    auto got = result.blocking_recv(std::nullopt);
    if (!got) throw std::runtime_error("the task never answered");
    return std::move(*got);
  }

  // The next event within `limit`, or nothing.
  std::optional<TransportEvent> next(std::chrono::milliseconds limit = 5s) {
    auto got = on(runtime::timeout(limit, events_rx_->recv()));
    if (!got || !*got) return std::nullopt;
    return std::move(**got);
  }
  bool quiet() { return !events_rx_->try_recv().has_value(); }

  // The next event, which must be Opened.
  std::optional<Pipe> opened() {
    auto event = next();
    if (!event || event->value.index() != 0) return std::nullopt;
    return std::move(std::get<0>(event->value).pipe);
  }

  // The next message of a pipe within `limit`; nothing at its end or on time-out.
  struct Received {
    std::optional<Frame> frame;
    bool ended = false;
  };
  Received receive(Pipe& pipe, std::chrono::milliseconds limit = 5s) {
    auto got = on(runtime::timeout(limit, pipe.incoming.recv()));
    if (!got) return {};
    if (!*got) return {std::nullopt, true};
    return {std::move(**got), false};
  }
  void send(Pipe& pipe, Frame frame) { EXPECT_TRUE(on(pipe.outgoing.send(std::move(frame))).has_value()); }

  // The engine stops listening: the transport's task sees its channel closed.
  void stop_listening() { events_rx_->close(); }

 private:
  std::unique_ptr<runtime::Runtime> runtime_;
  std::optional<runtime::mpsc::Sender<TransportEvent>> events_tx_;
  std::optional<runtime::mpsc::Receiver<TransportEvent>> events_rx_;
};

link::Timings fast() {
  link::Timings timings;
  timings.connect = 300ms;
  return timings;
}

tcp::endpoint at(const std::string& address, std::uint16_t port) { return {make_address(address), port}; }

// Polls until connecting to `to` is refused, which shows the listener closed.
bool refuses(const tcp::endpoint& to) {
  for (int i = 0; i < 200; ++i) {
    Client probe("127.0.0.2", to);
    if (!probe.connected()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(LanTransport, PrivateAddressRule) {
  struct Case {
    const char* address;
    bool passes;
  };
  const Case cases[] = {
      {"10.0.0.1", true},        {"10.255.255.255", true},  {"127.0.0.1", true},    {"127.8.9.10", true},
      {"169.254.1.1", true},     {"169.253.1.1", false},    {"172.15.255.255", false}, {"172.16.0.0", true},
      {"172.31.0.1", true},      {"172.32.0.1", false},     {"192.168.4.5", true},  {"192.169.0.1", false},
      {"0.0.0.0", false},        {"255.255.255.255", false}, {"224.0.0.251", false}, {"203.0.113.7", false},
      {"198.51.100.1", false},   {"::1", true},             {"::", false},          {"fc00::1", true},
      {"fdff::2", true},         {"fe80::1", true},         {"febf::1", true},      {"fec0::1", false},
      {"ff02::fb", false},       {"2001:db8::1", false},    {"::ffff:10.1.2.3", true}, {"::ffff:203.0.113.7", false},
      {"::ffff:127.0.0.1", true},
  };
  auto inbound = std::make_shared<Inbound>();
  for (const auto& c : cases) {
    const auto address = make_address(c.address);
    EXPECT_EQ(is_private(address), c.passes) << c.address;
    EXPECT_EQ(Place::take(inbound, address).has_value(), c.passes) << c.address;
  }
  EXPECT_EQ(inbound->total(), 0u);  // every place taken above was given back
}

TEST(LanTransport, PlacesCountPerAddressAndInTotal) {
  auto inbound = std::make_shared<Inbound>();
  std::vector<Place> places;
  const auto per = static_cast<int>(kMaxInboundPerAddress);
  for (int i = 0; i < per; ++i) places.push_back(*Place::take(inbound, make_address("10.0.0.1")));
  EXPECT_FALSE(Place::take(inbound, make_address("10.0.0.1")));
  // A mapped address is the same peer.
  EXPECT_FALSE(Place::take(inbound, make_address("::ffff:10.0.0.1")));
  places.pop_back();
  EXPECT_EQ(inbound->count(make_address("10.0.0.1")), kMaxInboundPerAddress - 1);
  places.push_back(*Place::take(inbound, make_address("::ffff:10.0.0.1")));
  for (int i = per; i < 24; ++i) places.push_back(*Place::take(inbound, make_address("10.0.1." + std::to_string(i / per))));
  EXPECT_EQ(inbound->total(), 24u);
  EXPECT_FALSE(Place::take(inbound, make_address("10.0.2.1")));
  places.clear();
  EXPECT_EQ(inbound->total(), 0u);
  EXPECT_EQ(inbound->count(make_address("10.0.0.1")), 0u);
}

TEST(LanTransport, DebugFormAndOpenError) {
  EXPECT_EQ(LanTransport(asio::ip::address_v4::any()).debug(), "LanTransport { interface: 0.0.0.0 }");
  Engine engine;
  // No interface of this machine has a documentation address: binding fails, nothing is sent.
  auto opened = LanTransport(asio::ip::make_address_v4("192.0.2.1")).open(engine.handle(),
                                                                           runtime::mpsc::channel<TransportEvent>(1).first);
  ASSERT_FALSE(opened);
  EXPECT_THAT(to_string(opened.error()), ::testing::StartsWith("the transport cannot be opened: "));
  EXPECT_GT(opened.error().text.size(), 0u);
}

TEST(LanTransport, CarriesFramesOfEverySizeBothWays) {
  Engine engine;
  const LanTransport lan(asio::ip::make_address_v4("127.0.0.1"), fast());
  auto open = engine.open(lan);
  ASSERT_TRUE(open.port());
  Client client("127.0.0.2", at("127.0.0.1", *open.port()));
  ASSERT_TRUE(client.connected());
  auto pipe = engine.opened();
  ASSERT_TRUE(pipe);
  EXPECT_EQ(pipe->role, Role::Responder);
  EXPECT_EQ(pipe->address, client.local());

  // Inbound: an empty frame, the largest frame, and a frame sent one byte at a time.
  const Bytes largest = frame_bytes(65535);
  client.send({0, 0});
  client.send(framed(largest));
  for (std::uint8_t byte : framed({'a', 'b', 'c'})) client.send({byte});
  EXPECT_EQ(engine.receive(*pipe).frame, Bytes{});
  EXPECT_EQ(engine.receive(*pipe).frame, largest);
  EXPECT_EQ(engine.receive(*pipe).frame, (Bytes{'a', 'b', 'c'}));

  // Outbound: the same sizes as whole frames on the stream.
  engine.send(*pipe, {});
  engine.send(*pipe, largest);
  EXPECT_EQ(client.read(2).bytes, (Bytes{0, 0}));
  EXPECT_EQ(client.read(65537).bytes, framed(largest));

  // One byte too many ends the connection with nothing of it written.
  engine.send(*pipe, frame_bytes(65536));
  EXPECT_TRUE(client.closed_by_peer());
  EXPECT_TRUE(engine.receive(*pipe).ended);
}

TEST(LanTransport, AStreamCutShortDeliversNoPartialFrame) {
  struct Case {
    const char* name;
    Bytes tail;  // sent after one whole frame, then the stream ends
  };
  const Case cases[] = {
      {"after one length byte", {0x00}},
      {"in the middle of a payload", {0x00, 0x05, 'x', 'y'}},
      {"between frames", {}},
  };
  Engine engine;
  auto open = engine.open(LanTransport(asio::ip::make_address_v4("127.0.0.1"), fast()));
  for (const auto& c : cases) {
    Client client("127.0.0.2", at("127.0.0.1", *open.port()));
    auto pipe = engine.opened();
    ASSERT_TRUE(pipe) << c.name;
    client.send(framed({'o', 'k'}));
    client.send(c.tail);
    client.shut();
    EXPECT_EQ(engine.receive(*pipe).frame, (Bytes{'o', 'k'})) << c.name;
    EXPECT_TRUE(engine.receive(*pipe).ended) << c.name;
    EXPECT_TRUE(client.closed_by_peer()) << c.name;
  }
}

TEST(LanTransport, InboundLimitsCloseExtraConnectionsUnannounced) {
  Engine engine;
  auto open = engine.open(LanTransport(asio::ip::make_address_v4("127.0.0.1"), fast()));
  const auto listener = at("127.0.0.1", *open.port());
  std::vector<std::unique_ptr<Client>> clients;
  std::vector<Pipe> pipes;
  auto connect = [&](const std::string& source) {
    clients.push_back(std::make_unique<Client>(source, listener));
    return clients.back().get();
  };

  // As many as one address may hold, and one more from it is closed while other addresses still get in.
  const auto per = static_cast<int>(kMaxInboundPerAddress);
  for (int i = 0; i < per; ++i) {
    connect("127.0.0.2");
    auto pipe = engine.opened();
    ASSERT_TRUE(pipe);
    pipes.push_back(std::move(*pipe));
  }
  EXPECT_TRUE(connect("127.0.0.2")->closed_by_peer());
  EXPECT_TRUE(engine.quiet());

  // Twenty-four in all, then a twenty-fifth from a new address is closed.
  for (int i = per; i < 24; ++i) {
    connect("127.0.0." + std::to_string(3 + (i - per) / per));
    auto pipe = engine.opened();
    ASSERT_TRUE(pipe) << i;
    pipes.push_back(std::move(*pipe));
  }
  EXPECT_TRUE(connect("127.0.0.40")->closed_by_peer());
  EXPECT_TRUE(engine.quiet());

  // The link letting go of one connection gives its slot back.
  Client* first = clients.front().get();
  pipes.erase(pipes.begin());
  EXPECT_TRUE(first->closed_by_peer());
  connect("127.0.0.40");
  auto pipe = engine.opened();
  ASSERT_TRUE(pipe);
  EXPECT_EQ(pipe->address.address(), make_address("127.0.0.40"));
}

TEST(LanTransport, DialsCarryTheCandidateAndTheInitiatorRole) {
  Engine engine;
  auto a = engine.open(LanTransport(asio::ip::make_address_v4("127.0.0.1"), fast()));
  auto b = engine.open(LanTransport(asio::ip::make_address_v4("127.0.0.3"), fast()));
  const Candidate candidate = at("127.0.0.1", *a.port());
  b.dial(candidate);
  auto first = engine.opened();
  auto second = engine.opened();
  ASSERT_TRUE(first && second);
  // Both ends reach the one event channel, in either order.
  Pipe& dialled = first->role == Role::Initiator ? *first : *second;
  Pipe& accepted = first->role == Role::Initiator ? *second : *first;
  EXPECT_EQ(dialled.role, Role::Initiator);
  EXPECT_EQ(dialled.address, candidate);
  EXPECT_EQ(accepted.role, Role::Responder);
  EXPECT_TRUE(accepted.address.address().is_loopback());
  engine.send(dialled, {1, 2, 3});
  EXPECT_EQ(engine.receive(accepted).frame, (Bytes{1, 2, 3}));
  engine.send(accepted, {});
  EXPECT_EQ(engine.receive(dialled).frame, Bytes{});

  // Nothing listens on the listener's former port once a fresh listener is gone.
  std::uint16_t closed_port = 0;
  {
    Listener gone("127.0.0.1", 1);
    closed_port = gone.endpoint().port();
  }
  b.dial(at("127.0.0.1", closed_port));
  auto event = engine.next();
  ASSERT_TRUE(event && event->value.index() == 1);
  EXPECT_EQ(std::get<1>(event->value).candidate, at("127.0.0.1", closed_port));
}

TEST(LanTransport, ConnectLimitAgainstAFullAcceptQueue) {
  Engine engine;
  auto open = engine.open(LanTransport(asio::ip::make_address_v4("127.0.0.1"), fast()));
  // A backlog of 0 holds one connection; while it waits unaccepted, SYNs are dropped.
  Listener full("127.0.0.1", 0);
  ASSERT_TRUE(full.ok());
  Client waiting("127.0.0.2", full.endpoint());
  ASSERT_TRUE(waiting.connected());
  const auto start = std::chrono::steady_clock::now();
  open.dial(full.endpoint());
  auto event = engine.next();
  ASSERT_TRUE(event && event->value.index() == 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST(LanTransport, ConnectLimitIsFiveSeconds) {
  Engine engine;
  auto open = engine.open(LanTransport(asio::ip::make_address_v4("127.0.0.1")));
  Listener full("127.0.0.1", 0);
  Client waiting("127.0.0.2", full.endpoint());
  ASSERT_TRUE(waiting.connected());
  const auto start = std::chrono::steady_clock::now();
  open.dial(full.endpoint());
  auto event = engine.next(10s);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(event && event->value.index() == 1);
  EXPECT_GE(elapsed, 5s);
  EXPECT_LT(elapsed, 7s);
}

TEST(LanTransport, TheListenerClosesWhileConnectionsGoOn) {
  Engine engine;
  auto open = std::make_optional(engine.open(LanTransport(asio::ip::make_address_v4("127.0.0.1"), fast())));
  const auto listener = at("127.0.0.1", *open->port());
  Client client("127.0.0.2", listener);
  auto pipe = engine.opened();
  ASSERT_TRUE(pipe);
  open.reset();  // the pass ends
  EXPECT_TRUE(refuses(listener));
  client.send(framed({9}));
  EXPECT_EQ(engine.receive(*pipe).frame, Bytes{9});
  engine.send(*pipe, {8});
  EXPECT_EQ(client.read(3).bytes, framed({8}));
}

TEST(LanTransport, ADialAfterTheTaskEndedIsDropped) {
  Engine engine;
  auto open = engine.open(LanTransport(asio::ip::make_address_v4("127.0.0.1"), fast()));
  engine.stop_listening();
  EXPECT_TRUE(refuses(at("127.0.0.1", *open.port())));
  Listener target("127.0.0.1", 8);
  open.dial(target.endpoint());
  std::this_thread::sleep_for(200ms);  // time a dial would take on loopback, many times over
  EXPECT_EQ(target.drain(), 0);
  EXPECT_TRUE(engine.quiet());
}

// ---- inside a network namespace of a child process ----

using testing_support::set_up_loopback;

TEST(LanNamespace, APublicCandidateIsNeverDialled) {
  IN_NAMESPACE();
  // The public address is a local one here, with a listener that counts connections.
  ASSERT_TRUE(set_up_loopback({"198.51.100.1"}));
  Listener counting("198.51.100.1", 8);
  ASSERT_TRUE(counting.ok());
  Engine engine;
  auto open = engine.open(LanTransport(asio::ip::make_address_v4("127.0.0.1"), fast()));
  open.dial(counting.endpoint());
  auto event = engine.next();
  ASSERT_TRUE(event && event->value.index() == 1);
  EXPECT_EQ(std::get<1>(event->value).candidate, counting.endpoint());
  EXPECT_EQ(counting.drain(), 0);
  // The same listener is reachable: a client connecting directly gets in.
  Client direct("127.0.0.1", counting.endpoint());
  EXPECT_TRUE(direct.connected());
}

TEST(LanNamespace, OnlyPrivateSourcesAreAccepted) {
  IN_NAMESPACE();
  ASSERT_TRUE(set_up_loopback({"10.1.1.1", "203.0.113.7", "172.31.0.1", "172.32.0.1"}));
  Engine engine;
  auto open = engine.open(LanTransport(asio::ip::make_address_v4("10.1.1.1"), fast()));
  const auto listener = at("10.1.1.1", *open.port());
  Client outsider("203.0.113.7", listener);
  ASSERT_TRUE(outsider.connected());
  EXPECT_TRUE(outsider.closed_by_peer());
  Client beyond("172.32.0.1", listener);
  ASSERT_TRUE(beyond.connected());
  EXPECT_TRUE(beyond.closed_by_peer());
  EXPECT_TRUE(engine.quiet());
  Client inside("172.31.0.1", listener);
  auto pipe = engine.opened();
  ASSERT_TRUE(pipe);
  EXPECT_EQ(pipe->address, inside.local());
}

}  // namespace
}  // namespace foundation::sync::transport
