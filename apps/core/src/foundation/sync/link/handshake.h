// The start of every peer link: a preamble each way, a Noise NNpsk0 handshake
// keyed by the vault's peer link key over a prologue of both preambles, then a
// Hello each way proving, over a challenge bound to this handshake and to the
// sender's role, that the sender holds the vault's channel key and its device key.
#pragma once

#include <asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "foundation/sync/keys.h"
#include "foundation/sync/link/channel.h"
#include "foundation/sync/link/timings.h"
#include "foundation/sync/link/wire.h"
#include "foundation/sync/transport/pipe.h"
#include "noise/noise.h"

namespace foundation::sync::handshake {

using Preamble = std::array<std::uint8_t, 5>;

// "VlDn" then the version byte 1.
Preamble preamble();
// The agreed version (1) of an exactly 5-byte preamble with the magic and a
// version byte of at least 1; nothing otherwise.
std::optional<std::uint16_t> agreed_version(std::span<const std::uint8_t> frame);

// Waits for a free slot in the pipe's outbound queue; false once it is closed.
asio::awaitable<bool> send(transport::Pipe& pipe, transport::Frame bytes);

// The challenge a side with `role` answers: BLAKE3 key derivation over (role ‖ hash).
protocol::Challenge challenge(const noise::Hash& hash, std::uint8_t role);

link::Hello greeting(const LinkKeys& keys, const noise::Hash& hash, std::uint8_t role, std::uint16_t version);

struct Recognised {
  protocol::DeviceId device;
  protocol::DeviceKey device_key;
  std::uint16_t version = 0;
};

// The peer, when its Hello verifies for the peer's role, names this vault's
// channel and is not this device.
std::optional<Recognised> recognised(const link::Hello& hello, const LinkKeys& keys, const noise::Hash& hash,
                                     std::uint8_t peer_role);

// Preambles and Noise done: the channel and the handshake hash. The peer's preamble must
// arrive within `first_message` of the start, and its Noise message within `first_message`
// of the moment it could be sent (the initiator's own message sent, or the initiator's
// preamble received).
struct Established {
  link::Channel channel;
  noise::Hash hash;
};
asio::awaitable<std::optional<Established>> establish(
    transport::Pipe pipe, const LinkKeys& keys,
    runtime::Clock::duration first_message = link::Timings{}.first_message);

struct Opened {
  link::Channel channel;
  Recognised peer;
};
// The whole handshake; any failure gives nothing and tells the peer nothing.
asio::awaitable<std::optional<Opened>> open(transport::Pipe pipe, const LinkKeys& keys, std::uint16_t version,
                                            runtime::Clock::duration first_message = link::Timings{}.first_message);

}  // namespace foundation::sync::handshake
