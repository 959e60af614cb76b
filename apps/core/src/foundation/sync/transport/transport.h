// What the engine sees of a transport: it opens the transport once per pass,
// posts addresses to dial, and learns of connections only through
// TransportEvents on one bounded channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "foundation/sync/transport/pipe.h"
#include "result/result.h"
#include "runtime/mpsc.h"
#include "runtime/runtime.h"

namespace foundation::sync::transport {

// An address to dial; beacons only ever give IPv4 ones.
using Candidate = SocketAddress;

// The engine's channel of transport events holds at most this many.
inline constexpr std::size_t kEventCapacity = 64;

struct TransportEvent {
  // A connection is established, inbound or outbound.
  struct Opened {
    Pipe pipe;
  };
  // A dial ended without a connection: the address was refused, the connect
  // failed or took too long.
  struct Unreached {
    Candidate candidate;
  };
  std::variant<Opened, Unreached> value;
};

// The system's description of the error that stopped `open`.
struct TransportError {
  std::string text;
  bool operator==(const TransportError&) const = default;
};

// "the transport cannot be opened: {}"
std::string to_string(const TransportError& error);
std::ostream& operator<<(std::ostream& out, const TransportError& error);

// What the engine keeps of an open transport for one pass. Dropping it closes the
// dial queue, which ends the transport's task; connections already open go on.
class OpenTransport {
 public:
  OpenTransport(runtime::mpsc::UnboundedSender<Candidate> dials, std::optional<std::uint16_t> port)
      : dials_(std::move(dials)), port_(port) {}

  // The outcome comes later as Opened or Unreached; nothing at all once the
  // transport's task has ended.
  void dial(const Candidate& candidate) const { (void)dials_.send(candidate); }
  // The listening port to advertise.
  std::optional<std::uint16_t> port() const { return port_; }

 private:
  runtime::mpsc::UnboundedSender<Candidate> dials_;
  std::optional<std::uint16_t> port_;
};

// Shared by the engine's configuration, usable from any thread.
class Transport {
 public:
  virtual ~Transport() = default;

  virtual std::string debug() const = 0;
  // Does its socket work at once and never waits for a peer; the transport keeps
  // `events` for as long as its tasks run.
  [[nodiscard]] virtual result::Result<OpenTransport, TransportError> open(
      const runtime::Handle& runtime, runtime::mpsc::Sender<TransportEvent> events) const = 0;
};

}  // namespace foundation::sync::transport
