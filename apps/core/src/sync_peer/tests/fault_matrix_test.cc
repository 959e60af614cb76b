// Headless devices as real processes on loopback, one reaching the other through a relay on
// 127.0.0.3 that drops, corrupts, replays, truncates, delays, stalls or cuts frames; a raw
// client that speaks the wire without the vault's key; processes killed mid-transfer and
// restarted. Every case ends with equal heads on every document and every acknowledged
// edit on both devices.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "noise/noise.h"
#include "sync_peer/frame_proxy.h"

namespace sync_peer {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One headless device: the process, its standard input, and the lines it printed.
class Peer {
 public:
  Peer(const std::filesystem::path& folder, std::vector<std::string> args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      std::vector<std::string> all = {SYNC_PEER, folder.string()};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(SYNC_PEER, argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    reader_ = std::thread([this, fd = out[0]] { read_lines(fd); });
  }
  ~Peer() {
    if (pid_ > 0) kill();
    reader_.join();
  }

  void send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // The next line that starts with `prefix`, waiting up to `limit`; lines before it are dropped.
  std::optional<std::string> expect(const std::string& prefix, Clock::duration limit = 20s) {
    std::unique_lock hold(mutex_);
    const auto until = Clock::now() + limit;
    while (true) {
      while (!lines_.empty()) {
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
      }
      if (ended_ || arrived_.wait_until(hold, until) == std::cv_status::timeout) return std::nullopt;
    }
  }

  // The last beacon printed so far, waiting for the first.
  std::string beacon() {
    const auto until = Clock::now() + 20s;
    std::unique_lock hold(mutex_);
    arrived_.wait_until(hold, until, [&] { return !beacon_.empty() || ended_; });
    return beacon_;
  }
  std::uint16_t port() {
    std::istringstream words(beacon());
    unsigned port = 0;
    words >> port;
    return static_cast<std::uint16_t>(port);
  }

  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(input_);
    pid_ = -1;
  }
  void quit() {
    send("quit");
    ::waitpid(pid_, nullptr, 0);
    ::close(input_);
    pid_ = -1;
  }

 private:
  void read_lines(int fd) {
    FILE* stream = ::fdopen(fd, "r");
    char* line = nullptr;
    std::size_t capacity = 0;
    ssize_t length;
    while ((length = ::getline(&line, &capacity, stream)) > 0) {
      std::string text(line, static_cast<std::size_t>(length));
      if (!text.empty() && text.back() == '\n') text.pop_back();
      std::lock_guard hold(mutex_);
      if (text.rfind("beacon ", 0) == 0) beacon_ = text.substr(7);
      lines_.push_back(std::move(text));
      arrived_.notify_all();
    }
    std::free(line);
    std::fclose(stream);
    std::lock_guard hold(mutex_);
    ended_ = true;
    arrived_.notify_all();
  }

  pid_t pid_ = -1;
  int input_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> lines_;
  std::string beacon_;
  bool ended_ = false;
};

std::set<std::string> split(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ',');) out.insert(item);
  return out;
}

class FaultMatrixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "veldrin-matrix-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    a_ = std::make_unique<Peer>(dir_ / "a", std::vector<std::string>{"create"});
    code_ = a_->expect("code ").value_or("");
    secret_a_ = a_->expect("secret ").value_or("");
    ASSERT_FALSE(code_.empty());
    b_ = std::make_unique<Peer>(dir_ / "b", std::vector<std::string>{"restore", code_});
    secret_b_ = b_->expect("secret ").value_or("");
    ASSERT_TRUE(a_->expect("ready"));
    ASSERT_TRUE(b_->expect("ready"));
    relay_through(*a_);
  }
  void TearDown() override {
    proxy_.reset();
    b_.reset();
    a_.reset();
    std::filesystem::remove_all(dir_);
  }

  // b reaches a only through the relay at a's port on 127.0.0.3; a is told nothing of b.
  void relay_through(Peer& listener) {
    if (proxy_) carried_ += proxy_->counts().bytes;
    proxy_.reset();
    const std::string beacon = listener.beacon();
    ASSERT_FALSE(beacon.empty());
    proxy_ = std::make_unique<FrameProxy>("127.0.0.3", "127.0.0.1", listener.port());
    sighting_ = "sight 127.0.0.3 " + beacon;
    b_->send(sighting_);
  }

  // Sends a tag and takes its acknowledgement.
  void tag(Peer& peer, const std::string& label) {
    peer.send("tag " + label);
    ASSERT_TRUE(peer.expect("ok " + label)) << label;
    acknowledged_.insert(label);
  }

  // Equal heads on every document, and every acknowledged tag on both devices.
  void expect_level(Clock::duration limit = 30s) {
    const auto until = Clock::now() + limit;
    std::string heads_a, heads_b;
    while (Clock::now() < until) {
      a_->send("heads");
      b_->send("heads");
      heads_a = a_->expect("heads ").value_or("a");
      heads_b = b_->expect("heads ").value_or("b");
      if (heads_a == heads_b) break;
      // Sightings repeat as discovery would; one for a place already linked dials nothing.
      b_->send(sighting_);
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(heads_a, heads_b);
    for (Peer* peer : {a_.get(), b_.get()}) {
      peer->send("tags");
      const auto tags = split(peer->expect("tags ").value_or(""));
      for (const auto& label : acknowledged_) EXPECT_TRUE(tags.contains(label)) << label;
    }
  }

  std::filesystem::path dir_;
  std::string code_, secret_a_, secret_b_;
  std::unique_ptr<Peer> a_, b_;
  std::unique_ptr<FrameProxy> proxy_;
  std::set<std::string> acknowledged_;
  std::string sighting_;
  std::uint64_t carried_ = 0;  // bytes through the relays replaced so far
};

// Each fault hits one frame of the next connection through the relay, in the handshake or
// once the link is up; the devices reconnect and converge.
TEST_F(FaultMatrixTest, EveryRelayFaultEndsLevel) {
  tag(*a_, "start-a");
  tag(*b_, "start-b");
  ASSERT_NO_FATAL_FAILURE(expect_level());
  struct Case {
    const char* name;
    Fault fault;
    Direction direction;
    std::size_t index;  // frame of that direction in the connection
  };
  const Case cases[] = {
      {"drop-noise", Fault::drop, Direction::to_listener, 1},
      {"flip-hello", Fault::flip, Direction::to_dialler, 2},
      {"flip-sync", Fault::flip, Direction::to_listener, 4},
      {"replay-noise", Fault::replay, Direction::to_listener, 1},
      {"replay-sync", Fault::replay, Direction::to_dialler, 4},
      {"truncate-sync", Fault::truncate, Direction::to_dialler, 4},
      {"delay-verdict", Fault::delay, Direction::to_listener, 3},
      {"stall-hello", Fault::stall, Direction::to_listener, 2},
      {"stall-sync", Fault::stall, Direction::to_dialler, 5},
      {"cut-sync", Fault::cut, Direction::to_listener, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = proxy_->counts();
    const std::size_t next = before.connections;
    proxy_->set_rule([c, next](const Frame& frame) {
      if (frame.connection != next || frame.direction != c.direction || frame.index != c.index) return Verdict{};
      return Verdict{c.fault, 300ms};
    });
    proxy_->cut_all();
    tag(*a_, std::string(c.name) + "-a");
    tag(*b_, std::string(c.name) + "-b");
    ASSERT_NO_FATAL_FAILURE(expect_level());
    EXPECT_EQ(proxy_->counts().faults, before.faults + 1) << "the fault never hit";
  }
}

// A raw client without the vault's key: a Noise message under another key, a frame of the
// largest length, and a flood of connections from many addresses, some left in the
// handshake and some closed at once. The device answers none of them beyond its preamble
// and keeps syncing with its peer.
TEST_F(FaultMatrixTest, RawClientsWithoutTheKeyLeaveTheLinkAlone) {
  const std::uint16_t port = a_->port();
  auto dial = [port](const char* from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target), 0);
    return fd;
  };
  auto frame = [](int fd, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(payload.size() >> 8),
                                       static_cast<std::uint8_t>(payload.size() & 0xFF)};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  };
  // Everything the device sends until it closes, up to 5 s.
  auto drained = [](int fd) {
    std::vector<std::uint8_t> got;
    std::array<std::uint8_t, 4096> buffer;
    const auto until = Clock::now() + 5s;
    while (Clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) return std::optional(got);
      got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    }
    return std::optional<std::vector<std::uint8_t>>();
  };
  const std::vector<std::uint8_t> preamble = {'V', 'l', 'D', 'n', 1};

  {
    SCOPED_TRACE("another key");
    const int fd = dial("127.0.0.5");
    ASSERT_TRUE(frame(fd, preamble));
    std::array<std::uint8_t, 10> prologue{};
    std::copy(preamble.begin(), preamble.end(), prologue.begin());
    std::copy(preamble.begin(), preamble.end(), prologue.begin() + 5);
    const noise::Key other_key{};
    noise::HandshakeState initiator(noise::Role::initiator, other_key, prologue);
    auto first = initiator.write_message({});
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(frame(fd, *first));
    const auto answer = drained(fd);
    ASSERT_TRUE(answer.has_value()) << "the connection stayed open";
    EXPECT_EQ(answer->size(), 7u) << "more than the preamble was sent";
    ::close(fd);
  }
  {
    SCOPED_TRACE("largest frame");
    const int fd = dial("127.0.0.6");
    ASSERT_TRUE(frame(fd, preamble));
    (void)frame(fd, std::vector<std::uint8_t>(65'535, 0xA5));
    const auto answer = drained(fd);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->size(), 7u);
    ::close(fd);
  }
  {
    SCOPED_TRACE("flood");
    std::vector<int> flood;
    for (int i = 0; i < 25; ++i) {
      const std::string from = "127.0.1." + std::to_string(10 + i % 7);
      const int fd = dial(from.c_str());
      if (i < 9) (void)frame(fd, preamble);
      if (i % 5 == 4) {
        ::close(fd);  // a probe of the port
        continue;
      }
      flood.push_back(fd);
    }
    tag(*a_, "flood-a");
    tag(*b_, "flood-b");
    ASSERT_NO_FATAL_FAILURE(expect_level());
    for (const int fd : flood) ::close(fd);
  }
  tag(*b_, "after-raw");
  ASSERT_NO_FATAL_FAILURE(expect_level());
}

// A device killed mid-transfer and started again: the dialler, then the listener (whose new
// port gets a new relay). Then both stop and start again: nothing of the history travels.
TEST_F(FaultMatrixTest, KilledMidTransferAndRestarted) {
  tag(*a_, "first");
  ASSERT_NO_FATAL_FAILURE(expect_level());
  // Slow frames stretch the transfer so that the kill lands inside it.
  proxy_->set_rule([](const Frame& frame) { return Verdict{frame.size > 1000 ? Fault::delay : Fault::pass, 20ms}; });

  const auto sent = proxy_->counts().bytes;
  const auto slowed = proxy_->counts().faults;
  a_->send("bulk 300 burst-a");
  ASSERT_TRUE(a_->expect("ok bulk 300"));
  for (int i = 0; i < 300; ++i) acknowledged_.insert("burst-a-" + std::to_string(i));
  auto wait_for_bytes = [&](std::uint64_t bytes) {
    const auto until = Clock::now() + 20s;
    while (proxy_->counts().bytes < bytes && Clock::now() < until) std::this_thread::sleep_for(1ms);
  };
  wait_for_bytes(sent + 2'000);
  b_->kill();
  EXPECT_GT(proxy_->counts().faults, slowed) << "no large frame was under way";
  b_ = std::make_unique<Peer>(dir_ / "b", std::vector<std::string>{"unlock", secret_b_});
  ASSERT_TRUE(b_->expect("ready"));
  proxy_->set_rule({});
  relay_through(*a_);
  ASSERT_NO_FATAL_FAILURE(expect_level());

  proxy_->set_rule([](const Frame& frame) { return Verdict{frame.size > 1000 ? Fault::delay : Fault::pass, 20ms}; });
  const auto before_b = proxy_->counts().bytes;
  b_->send("bulk 300 burst-b");
  ASSERT_TRUE(b_->expect("ok bulk 300"));
  for (int i = 0; i < 300; ++i) acknowledged_.insert("burst-b-" + std::to_string(i));
  wait_for_bytes(before_b + 2'000);
  a_->kill();
  a_ = std::make_unique<Peer>(dir_ / "a", std::vector<std::string>{"unlock", secret_a_});
  ASSERT_TRUE(a_->expect("ready"));
  relay_through(*a_);
  ASSERT_NO_FATAL_FAILURE(expect_level());
  relay_through(*a_);
  const std::uint64_t history = carried_;

  // Both stop and start again; they share their heads and resend nothing else.
  a_->quit();
  b_->quit();
  a_ = std::make_unique<Peer>(dir_ / "a", std::vector<std::string>{"unlock", secret_a_});
  b_ = std::make_unique<Peer>(dir_ / "b", std::vector<std::string>{"unlock", secret_b_});
  ASSERT_TRUE(a_->expect("ready"));
  ASSERT_TRUE(b_->expect("ready"));
  relay_through(*a_);
  tag(*b_, "after-restart");
  ASSERT_NO_FATAL_FAILURE(expect_level());
  EXPECT_LT(proxy_->counts().bytes * 4, history) << "the history travelled again: " << proxy_->counts().bytes
                                                  << " bytes after " << history;
}

}  // namespace
}  // namespace sync_peer
