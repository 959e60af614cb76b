// One connection as the link sees it: two bounded queues of whole byte messages
// (one frame each), the peer's address and which side dialled.
#pragma once

#include <asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <utility>
#include <vector>

#include "runtime/mpsc.h"
#include "runtime/oneshot.h"

namespace foundation::sync::transport {

using Frame = std::vector<std::uint8_t>;
using SocketAddress = asio::ip::tcp::endpoint;

// Each queue of a connection holds at most this many frames.
inline constexpr std::size_t kPipeCapacity = 64;
// The largest frame a 2-byte length can carry.
inline constexpr std::size_t kMaxFrame = 65535;

enum class Role : std::uint8_t {
  Initiator = 0,  // this device dialled
  Responder = 1,  // this device accepted
};

// Handed to the engine, then to the link task. Dropping both queue ends ends
// the connection; the end of `incoming` tells the link the connection is gone.
// Sending on `cut` closes the connection from outside the link (dropping it
// does nothing): the engine keeps it to close links it has not admitted yet.
struct Pipe {
  SocketAddress address;
  runtime::mpsc::Sender<Frame> outgoing;
  runtime::mpsc::Receiver<Frame> incoming;
  Role role = Role::Initiator;
  std::optional<runtime::oneshot::Sender<std::monostate>> cut;
};

// Kept by the task that carries the connection.
struct PipeEnds {
  runtime::mpsc::Receiver<Frame> outgoing;
  runtime::mpsc::Sender<Frame> incoming;
  runtime::oneshot::Receiver<std::monostate> cut;
};

std::pair<Pipe, PipeEnds> pipe(Role role, SocketAddress address);

}  // namespace foundation::sync::transport
