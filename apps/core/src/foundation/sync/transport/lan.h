// The LAN transport: plain TCP on the local network. One listener per pass on an
// ephemeral port, inbound connections from private addresses only (24 at a time,
// 4 per address), dials with a connect limit, and each connection carried as
// frames of a 2-byte big-endian length and that many bytes.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "foundation/sync/link/timings.h"
#include "foundation/sync/transport/pipe.h"
#include "foundation/sync/transport/transport.h"

namespace foundation::sync::transport {

// ::ffff:a.b.c.d as a.b.c.d; any other address unchanged.
asio::ip::address unmapped(const asio::ip::address& address);

// The addresses of a local network: 10/8, 127/8, 169.254/16, 172.16/12, 192.168/16;
// ::1, fc00::/7, fe80::/10. IPv4-mapped IPv6 addresses count as their IPv4 address.
bool is_private(const asio::ip::address& address);
bool is_private(const asio::ip::address_v4& address);
bool is_private(const asio::ip::address_v6& address);  // without unmapping

inline constexpr std::size_t kMaxInbound = 24;
// Two per address (one device's link and its next one): a dozen addresses would be
// needed to fill the listener, where six held it at four.
inline constexpr std::size_t kMaxInboundPerAddress = 2;

// The accepted connections still open, of one running transport.
class Inbound {
 public:
  std::size_t total() const;
  std::size_t count(const asio::ip::address& address) const;

 private:
  friend class Place;
  mutable std::mutex mutex_;
  std::map<asio::ip::address, std::size_t> counts_;
  std::size_t total_ = 0;
};

// One inbound slot, held for the whole life of its connection.
class Place {
 public:
  // Nothing when the address is not private or its slots (or all slots) are taken.
  static std::optional<Place> take(const std::shared_ptr<Inbound>& inbound, const asio::ip::address& address);

  Place(Place&& other) noexcept = default;
  Place& operator=(Place&& other) noexcept;
  ~Place();

 private:
  Place(std::shared_ptr<Inbound> inbound, asio::ip::address address)
      : inbound_(std::move(inbound)), address_(address) {}
  void release();

  std::shared_ptr<Inbound> inbound_;
  asio::ip::address address_;
};

class LanTransport final : public Transport {
 public:
  explicit LanTransport(asio::ip::address_v4 interface, link::Timings timings = {})
      : interface_(interface), timings_(timings) {}

  const asio::ip::address_v4& interface() const { return interface_; }

  // "LanTransport { interface: 0.0.0.0 }"
  std::string debug() const override;
  [[nodiscard]] result::Result<OpenTransport, TransportError> open(
      const runtime::Handle& runtime, runtime::mpsc::Sender<TransportEvent> events) const override;

 private:
  asio::ip::address_v4 interface_;
  link::Timings timings_;
};

namespace lan {

// Cuts a byte stream into frames, reading straight into each frame's buffer,
// which is allocated once at its announced size.
class FrameReader {
 public:
  // Where the next bytes of the stream go: the rest of a length or of a payload;
  // never empty.
  std::span<std::uint8_t> space();
  // `count` bytes (at most space().size()) were written at the start of space();
  // gives the frame they complete, if any.
  std::optional<Frame> commit(std::size_t count);
  // No part of a frame is held.
  bool between_frames() const { return !in_payload_ && length_read_ == 0; }

 private:
  std::uint8_t length_[2] = {0, 0};
  std::size_t length_read_ = 0;
  bool in_payload_ = false;
  Frame frame_;
  std::size_t payload_read_ = 0;
};

// The transport's task: accepts, serves the dial queue, ends when the dial queue
// or the event channel closes.
asio::awaitable<void> run(asio::ip::tcp::acceptor listener, runtime::mpsc::Receiver<Candidate> dials,
                          runtime::mpsc::Sender<TransportEvent> events, runtime::Handle runtime,
                          link::Timings timings);
// One dial.
asio::awaitable<void> reach(Candidate candidate, runtime::mpsc::Sender<TransportEvent> events,
                            runtime::Handle runtime, runtime::Clock::duration limit);
// Hands an established connection to the engine, then starts its carrier.
asio::awaitable<void> open(asio::ip::tcp::socket socket, SocketAddress peer, std::optional<Place> place,
                           const runtime::mpsc::Sender<TransportEvent>& events, Role role,
                           const runtime::Handle& runtime);
// Moves frames between one socket and its pipe until either direction ends.
asio::awaitable<void> carry(asio::ip::tcp::socket socket, std::optional<Place> place, PipeEnds ends);

}  // namespace lan
}  // namespace foundation::sync::transport
