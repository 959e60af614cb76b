/*
 * Checks how a channel cuts messages into sealed pieces, reassembles them, enforces the size limit
 * and refuses frames it cannot accept. In the first tests frames are carried by hand from one
 * channel's outgoing queue into the other's open, so sizes and the failing piece can be seen. The
 * later tests join two channels by bounded pipes and run send and receive as coroutines. Both ends
 * count the frames of a direction, so frames must be opened once each and in the order they were
 * sealed.
 */
#include "foundation/sync/link/channel.h"

#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include <functional>
#include <string>
#include <vector>

#include "foundation/sync/link/wire.h"
#include "foundation/sync/tests/link_support.h"
#include "runtime/oneshot.h"

namespace foundation::sync::link {
namespace {

using sync::testing::run_local;
using transport::Frame;
namespace mpsc = runtime::mpsc;

// Byte i is i * 7 + seed modulo 256, so the values repeat after 256 bytes. A full piece of 65518
// bytes is no multiple of that: the second piece starts at 130 where the first starts at 0, and a
// swap would show. The seed tells messages apart, as 0, 7, 14 against 1, 8, 15.
Bytes pattern(std::size_t n, std::uint8_t seed = 0) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return out;
}

// Channel A sends into a queue the test reads; channel B reads a queue the test fills.
struct Wires {
  // Nothing reads the queue while drain_a fills it, and drain_a uses each slot without checking
  // that there is one, so the room must exceed the pieces of a message. The largest message sent
  // this way makes 3.
  static constexpr std::size_t kRoom = 1024;
  std::pair<mpsc::Sender<Frame>, mpsc::Receiver<Frame>> a_out = mpsc::channel<Frame>(kRoom);
  std::pair<mpsc::Sender<Frame>, mpsc::Receiver<Frame>> b_in = mpsc::channel<Frame>(kRoom);
  // The far ends of these two queues stay in the struct so that neither channel sees its peer
  // close.
  std::pair<mpsc::Sender<Frame>, mpsc::Receiver<Frame>> unused_a_in = mpsc::channel<Frame>(1);
  std::pair<mpsc::Sender<Frame>, mpsc::Receiver<Frame>> unused_b_out = mpsc::channel<Frame>(1);
  std::optional<Channel> a, b;
  // The raw sender state beside a's, for frames a channel would never seal.
  std::optional<noise::TransportState> raw;

  Wires() {
    auto [i, r] = sync::testing::transports();
    a.emplace(std::move(i), a_out.first, std::move(unused_a_in.second));
    b.emplace(std::move(r), unused_b_out.first, std::move(b_in.second));
  }

  // Every piece a has queued, as frames, without waiting.
  std::vector<Frame> drain_a() {
    std::vector<Frame> frames;
    while (a->has_outgoing()) {
      auto slot = a->reserve_source().poll();
      EXPECT_EQ(a->on_slot(std::move(*slot)), Turn::sent);
    }
    while (auto frame = a_out.second.try_recv()) frames.push_back(std::move(*frame));
    return frames;
  }
};

TEST(LinkChannel, CutsMessagesIntoPiecesAndReassemblesThem) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> frames;  // frame sizes
  };
  // A frame is one flag byte, up to 65518 bytes of data and a 16-byte tag, at most 65535 in all,
  // the largest Noise message. An empty message still takes one piece of 17 bytes; 65519 bytes
  // leave 1 for a second piece of 18.
  const std::vector<Case> cases = {
      {0, {17}},
      {1, {18}},
      {65518, {65535}},
      {65519, {65535, 18}},
      {2 * 65518 + 5, {65535, 65535, 22}},
  };
  for (const auto& c : cases) {
    Wires w;
    const Bytes message = pattern(c.size);
    ASSERT_TRUE(w.a->queue(message));
    EXPECT_EQ(w.a->pieces_queued(), c.frames.size());
    const auto frames = w.drain_a();
    std::vector<std::size_t> sizes;
    for (const auto& f : frames) sizes.push_back(f.size());
    EXPECT_EQ(sizes, c.frames) << c.size;
    for (std::size_t k = 0; k < frames.size(); ++k) {
      ASSERT_TRUE(w.b->open(frames[k], kMessageLimit)) << c.size;
      // Nothing is complete before the piece with flag 1.
      EXPECT_EQ(w.b->take().has_value(), k + 1 == frames.size()) << c.size;
    }
    // One more message after it starts afresh.
    ASSERT_TRUE(w.a->queue(pattern(3, 1)));
    for (const auto& f : w.drain_a()) ASSERT_TRUE(w.b->open(f, kMessageLimit));
    // Anything left over from the message before would show up here as extra bytes in front.
    EXPECT_EQ(w.b->take(), pattern(3, 1));
  }
}

TEST(LinkChannel, TheLimitCountsTheWholeMessage) {
  struct Case {
    std::size_t size;
    std::size_t limit;
    std::size_t failing_piece;  // 0: none fails
  };
  // The running total is checked as each piece is opened, and a total equal to the limit passes.
  // With 65618 bytes against 65617, the first piece fits and the second fails; with three full
  // pieces against a limit of two, the third fails.
  for (const Case c : {Case{4096, 4096, 0}, Case{4097, 4096, 1}, Case{65518 + 100, 65518 + 99, 2},
                       Case{3 * 65518, 2 * 65518, 3}}) {
    Wires w;
    const Bytes message = pattern(c.size);
    ASSERT_TRUE(w.a->queue(message));
    const auto frames = w.drain_a();
    // Counted from 1, so that 0 can mean that no piece failed.
    std::size_t failed = 0;
    for (std::size_t k = 0; k < frames.size() && !failed; ++k) {
      if (!w.b->open(frames[k], c.limit)) failed = k + 1;
    }
    EXPECT_EQ(failed, c.failing_piece) << c.size << " against " << c.limit;
    if (!c.failing_piece) {
      EXPECT_EQ(w.b->take(), message);
    }
  }
}

TEST(LinkChannel, RefusesBadPieces) {
  // Seals without going through a channel, so the first plaintext byte is the flag the test
  // chooses: 1 on the last piece of a message, 0 when more follow.
  auto seal_raw = [](noise::TransportState& t, const Bytes& plaintext) { return *t.write_message(plaintext); };
  struct Case {
    std::string name;
    // Given the sender's raw state, the frames to open in order; the last must fail.
    std::function<std::vector<Frame>(noise::TransportState&)> frames;
  };
  // The first three are sealed correctly and decrypt, so they must be refused for their content:
  // an unknown flag, or no flag byte at all. The others are too short, altered or out of turn and
  // must fail to decrypt.
  const std::vector<Case> cases = {
      {"flag 2", [&](auto& t) { return std::vector<Frame>{seal_raw(t, {2, 'x'})}; }},
      {"flag 255 with no data", [&](auto& t) { return std::vector<Frame>{seal_raw(t, {255})}; }},
      {"empty plaintext (a tag alone)", [&](auto& t) { return std::vector<Frame>{seal_raw(t, {})}; }},
      {"empty frame", [](auto&) { return std::vector<Frame>{Frame{}}; }},
      {"1-byte frame", [](auto&) { return std::vector<Frame>{Frame{1}}; }},
      {"16-byte frame", [](auto&) { return std::vector<Frame>{Frame(16, 0)}; }},
      {"replayed",
       [&](auto& t) {
         // The first opening succeeds and moves the receiver's nonce on, so the identical second
         // frame no longer matches.
         auto f = seal_raw(t, {1, 'a'});
         return std::vector<Frame>{f, f};
       }},
      {"reordered",
       [&](auto& t) {
         // Sealed only to use up nonce 0: f2 is sealed under nonce 1 while the receiver still
         // expects 0.
         auto f1 = seal_raw(t, {1, 'a'});
         auto f2 = seal_raw(t, {1, 'b'});
         return std::vector<Frame>{f2};
       }},
      {"dropped",
       [&](auto& t) {
         (void)seal_raw(t, {0, 'a'});
         return std::vector<Frame>{seal_raw(t, {1, 'b'})};
       }},
      {"flipped bit",
       [&](auto& t) {
         auto f = seal_raw(t, {1, 'a', 'b'});
         // Byte 1 is the encrypted 'a'. The flag in byte 0 stays valid, so only the tag can reveal
         // the change.
         f[1] ^= 4;
         return std::vector<Frame>{f};
       }},
  };
  for (const auto& c : cases) {
    // A fresh pair for each case, since frames sealed or refused earlier would leave the two nonce
    // counters out of step.
    auto [sender, receiver] = sync::testing::transports();
    auto in = mpsc::channel<Frame>(4);
    auto out = mpsc::channel<Frame>(4);
    Channel channel(std::move(receiver), out.first, std::move(in.second));
    const auto frames = c.frames(sender);
    for (std::size_t k = 0; k + 1 < frames.size(); ++k) EXPECT_TRUE(channel.open(frames[k], 4096)) << c.name;
    EXPECT_FALSE(channel.open(frames.back(), 4096)) << c.name;
  }
}

// Two channels joined back to back by pipes of 64 frames.
struct Joined {
  std::pair<mpsc::Sender<Frame>, mpsc::Receiver<Frame>> ab = mpsc::channel<Frame>(transport::kPipeCapacity);
  std::pair<mpsc::Sender<Frame>, mpsc::Receiver<Frame>> ba = mpsc::channel<Frame>(transport::kPipeCapacity);
  std::optional<Channel> a, b;
  // Moves both ends of each pipe into the channels and keeps none, so destroying one channel
  // closes both pipes for the other; peer_closes depends on this.
  Joined() {
    auto [i, r] = sync::testing::transports();
    a.emplace(std::move(i), std::move(ab.first), std::move(ba.second));
    b.emplace(std::move(r), std::move(ba.first), std::move(ab.second));
  }
};

// Runs detached with a reference to the channel, which must outlive it; exchange_while_sending
// waits for the reply before it returns.
asio::awaitable<void> receive_into(Channel& channel, runtime::oneshot::Sender<std::optional<Bytes>> reply) {
  auto message = co_await channel.receive(kMessageLimit);
  (void)reply.send(std::move(message));
}

asio::awaitable<bool> exchange_while_sending(Joined& j) {
  // B's small message waits in the pipe while A sends 80 pieces (more than the
  // pipe holds), so A must take B's piece meanwhile to make room.
  const bool queued = j.b->queue(pattern(10, 5));
  const Bytes big = pattern(80 * kPieceData);
  auto [done, got_big] = runtime::oneshot::channel<std::optional<Bytes>>();
  auto executor = co_await asio::this_coro::executor;
  // Must start before the send: with nobody reading, a's send would stall at 64 of its 80 pieces.
  // As b only queues its small message, this receive also has to send it.
  asio::co_spawn(executor, receive_into(*j.b, std::move(done)), asio::detached);
  // The limit of 4096 is for what arrives from b meanwhile, not for the far larger message being
  // sent.
  const bool sent = co_await j.a->send(big, 4096);
  auto small = co_await j.a->receive(4096);
  auto big_received = co_await got_big.recv();
  co_return queued && sent && small == pattern(10, 5) && big_received && *big_received == big;
}

TEST(LinkChannel, PiecesArrivingDuringASendWaitForTheNextReceive) {
  Joined j;
  EXPECT_TRUE(run_local(exchange_while_sending(j)));
}

asio::awaitable<std::pair<bool, bool>> peer_closes(bool sending) {
  Joined j;
  j.b.reset();  // the peer's connection goes: both of its queue ends drop
  // 200 pieces are more than the pipe's 64 places, so the send could not finish merely by filling
  // the pipe.
  if (sending) co_return std::pair{co_await j.a->send(pattern(200 * kPieceData), 4096), true};
  auto got = co_await j.a->receive(4096);
  co_return std::pair{got.has_value(), true};
}

TEST(LinkChannel, ThePeerClosingEndsASendAndAReceive) {
  EXPECT_FALSE(run_local(peer_closes(true)).first);
  EXPECT_FALSE(run_local(peer_closes(false)).first);
}

}  // namespace
}  // namespace foundation::sync::link
