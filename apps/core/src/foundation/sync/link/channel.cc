/*
 * Turns whole messages into sealed pieces and back, over a pipe of frames. Outgoing messages are
 * cut and sealed into a queue that drains one piece per free slot; arriving frames are opened in
 * order, joined and kept until taken. Sending and receiving both work through turns, and a turn
 * may serve either direction, so a message that completes during a send waits for a later receive.
 */
#include "foundation/sync/link/channel.h"

#include <algorithm>
#include <variant>

namespace foundation::sync::link {

Channel::Channel(noise::TransportState transport, runtime::mpsc::Sender<transport::Frame> pipe_out,
                 runtime::mpsc::Receiver<transport::Frame> pipe_in)
    : transport_(std::move(transport)), pipe_out_(std::move(pipe_out)), pipe_in_(std::move(pipe_in)) {}

bool Channel::queue(std::span<const std::uint8_t> message) {
  // The loop below would produce nothing for an empty message, so it goes out as one piece holding
  // only the flag.
  if (message.empty()) return seal(1, {});
  while (!message.empty()) {
    // With pieces of 65,518 bytes, a message of 70,000 becomes one piece of 65,518 with flag 0 and
    // one of 4,482 with flag 1.
    const std::size_t n = std::min(message.size(), kPieceData);
    if (!seal(n == message.size() ? 1 : 0, message.first(n))) return false;
    message = message.subspan(n);
  }
  return true;
}

bool Channel::seal(std::uint8_t flag, std::span<const std::uint8_t> data) {
  if (data.size() > kPieceData) return false;
  Bytes piece;
  piece.reserve(1 + data.size() + noise::kTagLen);
  Bytes plaintext;
  plaintext.reserve(1 + data.size());
  plaintext.push_back(flag);
  plaintext.insert(plaintext.end(), data.begin(), data.end());
  // Each sealing uses up the next nonce, so pieces must leave in the order they were sealed.
  if (!transport_.sending().encrypt_with_ad({}, plaintext, piece)) return false;
  outgoing_.push_back(std::move(piece));
  ++queued_;
  return true;
}

bool Channel::open(std::span<const std::uint8_t> frame, std::size_t limit) {
  auto plaintext = transport_.read_message(frame);
  if (!plaintext || plaintext->empty()) return false;
  const std::uint8_t flag = plaintext->front();
  const std::size_t n = plaintext->size() - 1;
  if (flag > 1) return false;
  // Checked before the piece is kept; a total of exactly `limit` still passes.
  if (partial_size_ + n > limit) return false;
  plaintext->erase(plaintext->begin());
  if (partial_.empty() && flag == 1) {
    incoming_.push_back(std::move(*plaintext));  // a message of one piece
    return true;
  }
  // The pieces of a long message are joined once, into a buffer of its exact
  // size, rather than grown piece by piece.
  partial_size_ += n;
  partial_.push_back(std::move(*plaintext));
  if (flag == 1) {
    Bytes message;
    message.reserve(partial_size_);
    for (const auto& piece : partial_) message.insert(message.end(), piece.begin(), piece.end());
    incoming_.push_back(std::move(message));
    partial_.clear();
    partial_size_ = 0;
  }
  return true;
}

std::optional<Bytes> Channel::take() {
  if (incoming_.empty()) return std::nullopt;
  Bytes message = std::move(incoming_.front());
  incoming_.pop_front();
  return message;
}

Turn Channel::on_frame(std::optional<transport::Frame> frame, std::size_t limit) {
  if (!frame || !open(*frame, limit)) return Turn::finished;
  return Turn::received;
}

Turn Channel::on_slot(Slot slot) {
  if (!slot || outgoing_.empty()) return Turn::finished;
  std::move(*slot).send(std::move(outgoing_.front()));
  outgoing_.pop_front();
  ++sent_;
  return Turn::sent;
}

asio::awaitable<Turn> Channel::turn(std::size_t limit) {
  // Index 0 is a frame, index 1 a slot. With nothing to send the second branch is off, and the
  // turn waits for a frame alone.
  auto ready = co_await runtime::select(recv_source(), reserve_source());
  if (ready.index() == 0) co_return on_frame(std::move(std::get<0>(ready)), limit);
  co_return on_slot(std::move(std::get<1>(ready)));
}

asio::awaitable<bool> Channel::send(std::span<const std::uint8_t> message, std::size_t limit) {
  if (!queue(message)) co_return false;
  // Runs until the queue is empty, so pieces queued earlier go out too.
  while (!outgoing_.empty()) {
    const Turn done = co_await turn(limit);
    if (done == Turn::finished) co_return false;
  }
  co_return true;
}

asio::awaitable<std::optional<Bytes>> Channel::receive(std::size_t limit) {
  for (;;) {
    if (auto message = take()) co_return message;
    const Turn done = co_await turn(limit);
    if (done == Turn::finished) co_return std::nullopt;
  }
}

}  // namespace foundation::sync::link
