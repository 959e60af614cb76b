// A TCP relay on a loopback address that understands the sync transport's frames (a 2-byte
// big-endian length, then that many bytes). It counts what passes in each direction and
// lets a test decide, frame by frame, to drop, corrupt, replay, truncate, delay or stall it,
// or to cut the connection. Blocking sockets and one thread per connection: it serves tests
// and benchmarks, never the product.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sync_peer {

// Towards the listening peer (from the dialler) or back.
enum class Direction : std::uint8_t { to_listener, to_dialler };

struct Frame {
  std::size_t connection = 0;  // 0 for the first connection accepted
  Direction direction = Direction::to_listener;
  std::size_t index = 0;  // frames of this connection in this direction before this one
  std::size_t size = 0;   // payload bytes
};

enum class Fault : std::uint8_t {
  pass,
  drop,      // the frame is not forwarded
  flip,      // one payload byte is inverted
  replay,    // the frame is forwarded twice
  truncate,  // half of the frame is forwarded, then the connection is cut
  delay,     // forwarded after `Verdict::wait`
  stall,     // a length of 65,535 and nothing more is forwarded; the connection stays open
  cut,       // the connection is closed both ways
};

struct Verdict {
  Fault fault = Fault::pass;
  std::chrono::milliseconds wait{0};
};

using Rule = std::function<Verdict(const Frame&)>;

struct Counts {
  std::uint64_t bytes = 0;        // framed bytes forwarded, both directions
  std::uint64_t frames = 0;       // frames seen, both directions
  std::uint64_t turns = 0;        // frames whose direction differs from the frame before
  std::uint64_t connections = 0;  // connections accepted
  std::uint64_t faults = 0;       // frames whose verdict was not `pass`
};

class FrameProxy {
 public:
  // Listens on `listen_address`:`port` and relays each connection to `target_address`:`port`.
  // Aborts when the port cannot be bound: a test without its relay has nothing to test.
  FrameProxy(std::string listen_address, std::string target_address, std::uint16_t port, Rule rule = {});
  ~FrameProxy();
  FrameProxy(const FrameProxy&) = delete;
  FrameProxy& operator=(const FrameProxy&) = delete;

  void set_rule(Rule rule);
  Counts counts() const;
  // Closes every open connection; new ones are still accepted.
  void cut_all();

 private:
  struct Link;
  void accept_loop();
  void relay(std::shared_ptr<Link> link);
  Verdict judge(const Frame& frame);
  void note(Direction direction, std::size_t bytes);

  std::string target_;
  std::uint16_t port_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  Rule rule_;
  Counts counts_;
  bool has_last_ = false;
  Direction last_ = Direction::to_listener;
  std::vector<std::shared_ptr<Link>> links_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace sync_peer
