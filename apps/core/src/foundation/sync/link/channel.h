// Whole messages in both directions over one pipe, cut into pieces that each fit
// one Noise transport message: a flag byte (0: more pieces follow, 1: the last)
// then up to 65,518 data bytes, sealed with a 16-byte tag. Owned by one link task.
#pragma once

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "foundation/sync/transport/pipe.h"
#include "noise/noise.h"
#include "runtime/select.h"

namespace foundation::sync::link {

using Bytes = std::vector<std::uint8_t>;

// Data bytes of one piece: the piece fills the largest frame exactly.
inline constexpr std::size_t kPieceData = transport::kMaxFrame - 1 - noise::kTagLen;

enum class Turn { sent, received, finished };

class Channel {
 public:
  using Slot = runtime::mpsc::Sender<transport::Frame>::ReserveSource::Output;

  Channel(noise::TransportState transport, runtime::mpsc::Sender<transport::Frame> pipe_out,
          runtime::mpsc::Receiver<transport::Frame> pipe_in);

  // Cuts the message into sealed pieces at the back of the outgoing queue.
  [[nodiscard]] bool queue(std::span<const std::uint8_t> message);
  // Seals (flag ‖ data) as one piece; data is at most kPieceData bytes.
  [[nodiscard]] bool seal(std::uint8_t flag, std::span<const std::uint8_t> data);
  // Opens one received frame; `limit` bounds the message being reassembled.
  [[nodiscard]] bool open(std::span<const std::uint8_t> frame, std::size_t limit);
  // The oldest complete message received.
  std::optional<Bytes> take();

  // Waits until a frame arrives or (with pieces waiting) a slot frees up, and does that.
  asio::awaitable<Turn> turn(std::size_t limit);
  // Queues the message and turns until every piece is in the pipe.
  asio::awaitable<bool> send(std::span<const std::uint8_t> message, std::size_t limit);
  // The next complete message, or nothing once the channel is finished.
  asio::awaitable<std::optional<Bytes>> receive(std::size_t limit);

  // The two branches of a turn, for callers that wait on more at once; a branch
  // that loses a select keeps its item. Their outputs go to on_frame / on_slot.
  runtime::mpsc::Receiver<transport::Frame>::RecvSource recv_source() { return pipe_in_.recv_source(); }
  runtime::When<runtime::mpsc::Sender<transport::Frame>::ReserveSource> reserve_source() const {
    return runtime::when(!outgoing_.empty(), pipe_out_.reserve_source());
  }
  Turn on_frame(std::optional<transport::Frame> frame, std::size_t limit);
  Turn on_slot(Slot slot);

  bool has_outgoing() const { return !outgoing_.empty(); }
  // Pieces sealed and pieces handed to the pipe since the channel was made.
  std::uint64_t pieces_queued() const { return queued_; }
  std::uint64_t pieces_sent() const { return sent_; }

 private:
  std::deque<Bytes> outgoing_;
  std::vector<Bytes> partial_;  // the pieces of the message being reassembled
  std::size_t partial_size_ = 0;
  std::deque<Bytes> incoming_;
  noise::TransportState transport_;
  runtime::mpsc::Sender<transport::Frame> pipe_out_;
  runtime::mpsc::Receiver<transport::Frame> pipe_in_;
  std::uint64_t queued_ = 0;
  std::uint64_t sent_ = 0;
};

}  // namespace foundation::sync::link
