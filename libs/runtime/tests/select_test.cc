/*
 * Tests that select takes an item from the winning source alone, picks fairly among ready sources,
 * skips disabled ones and wakes from other threads. Channel items are consecutive numbers, so a
 * lost, repeated or reordered one shows up as a wrong value. The last test adds random time limits
 * that keep cancelling both reserves and selects while two producers feed one consumer.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "runtime/mpsc.h"
#include "runtime/runtime.h"
#include "runtime/select.h"
#include "runtime/time.h"
#include "test_support.h"
#include "testing/result_matchers.h"

namespace {

using namespace std::chrono_literals;
using runtime::mpsc::Receiver;
using runtime_test::run_local;
using testing_support::IsOk;
using testing_support::IsOkAnd;

// Counts the wins of each branch. The next array holds the number expected from each channel,
// which moves on just when that branch wins.
asio::awaitable<std::array<int, 3>> select_rounds(std::array<Receiver<int>*, 3> rx, int rounds) {
  std::array<int, 3> wins{};
  std::array<int, 3> next{};
  for (int round = 0; round < rounds; ++round) {
    auto got = co_await runtime::select(rx[0]->recv_source(), rx[1]->recv_source(), rx[2]->recv_source());
    const auto branch = got.index();
    const auto item = branch == 0 ? std::get<0>(got) : branch == 1 ? std::get<1>(got) : std::get<2>(got);
    // Each channel still yields its items in order: nothing was taken by a loser.
    EXPECT_EQ(item, next[branch]++);
    ++wins[branch];
  }
  co_return wins;
}

TEST(RuntimeSelect, StartsAtARandomBranchAndLosersKeepTheirItems) {
  constexpr int kRounds = 3000;
  std::array<std::optional<runtime::mpsc::UnboundedSender<int>>, 3> tx;
  std::vector<Receiver<int>> rx;
  for (auto& sender : tx) {
    auto [s, r] = runtime::mpsc::unbounded_channel<int>();
    // Each channel gets as many items as there are rounds, so it stays ready even if it were to
    // win every one of them.
    for (int i = 0; i < kRounds; ++i) ASSERT_THAT(s.send(i), IsOk());
    sender.emplace(std::move(s));
    rx.push_back(std::move(r));
  }
  const auto wins = run_local(select_rounds({&rx[0], &rx[1], &rx[2]}, kRounds));
  // The bounds lie 150 from the expected 1000, nearly six deviations, so chance alone will hardly
  // ever fail this.
  for (int branch = 0; branch < 3; ++branch) {
    // Always-ready sources share the wins evenly (expected 1000, deviation about 26).
    EXPECT_GT(wins[branch], 850) << "branch " << branch;
    EXPECT_LT(wins[branch], 1150) << "branch " << branch;
    // What a branch did not win is still queued, starting where it stopped.
    EXPECT_THAT(rx[branch].try_recv(), IsOkAnd(wins[branch]));
  }
}

asio::awaitable<std::size_t> select_with_disabled(Receiver<int>& rx, runtime::Clock::time_point started) {
  // The first and third branches would be ready at once if enabled. The result must be index 1,
  // after the full 10 ms.
  auto r = co_await runtime::select(runtime::when(false, rx.recv_source()), runtime::at(started + 10ms),
                                    runtime::when(false, runtime::at(started)));
  co_return r.index();
}

TEST(RuntimeSelect, DisabledBranchesNeitherWinNorConsume) {
  auto [tx, rx] = runtime::mpsc::unbounded_channel<int>();
  ASSERT_THAT(tx.send(1), IsOk());
  const auto started = runtime::Clock::now();
  const auto got = run_local(select_with_disabled(rx, started));
  EXPECT_EQ(got, 1u);
  EXPECT_GE(runtime::Clock::now() - started, 10ms);
  EXPECT_THAT(rx.try_recv(), IsOkAnd(1));
}

asio::awaitable<std::optional<int>> receive_or_give_up(Receiver<int>& rx) {
  // The 5 s branch keeps a missed wake-up from hanging the test, and the branch without a deadline
  // never becomes ready.
  auto r = co_await runtime::select(runtime::at(runtime::deadline_after(5s)), rx.recv_source(),
                                    runtime::at(std::nullopt));
  if (r.index() != 1) co_return std::nullopt;
  co_return std::get<1>(r);
}

TEST(RuntimeSelect, WakesWhenAnotherThreadSends) {
  auto [tx, rx] = runtime::mpsc::unbounded_channel<int>();
  std::jthread sender([tx = tx] {
    std::this_thread::sleep_for(10ms);
    (void)tx.send(5);
  });
  const auto got = run_local(receive_or_give_up(rx));
  EXPECT_EQ(got, 5);
}

// Sends 0..count-1, each through a reserve that a random short time limit keeps
// cancelling: an item goes in exactly once, only through a granted permit.
asio::awaitable<void> produce_with_cancellations(runtime::mpsc::Sender<int> tx, int count, unsigned seed) {
  // A fixed seed repeats the same sequence of limits, though thread timing still varies.
  std::minstd_rand random(seed);
  co_await runtime::sleep_for(20ms);  // the consumer starts by waiting (and being cancelled)
  // The counter moves on only when an item is sent, so a cancelled reserve tries again with the
  // same number.
  for (int i = 0; i < count;) {
    auto permit = co_await runtime::timeout(std::chrono::microseconds(random() % 100), tx.reserve());
    // An empty outer result means the limit ran out, so try again. An empty inner one means the
    // channel is closed, so stop.
    if (!permit) continue;
    if (!*permit) co_return;
    std::move(**permit).send(i++);
  }
}

// Takes items from two channels through a select that a random short time limit
// keeps cancelling, until both are finished; counts the cancelled waits.
asio::awaitable<std::vector<int>> consume_with_cancellations(Receiver<int>& bounded, Receiver<int>& unbounded,
                                                             unsigned seed, int& cancelled) {
  std::minstd_rand random(seed);
  std::vector<int> got;
  bool bounded_open = true;
  bool unbounded_open = true;
  // A finished channel is switched off, because its source would otherwise be ready with the end
  // in every round.
  while (bounded_open || unbounded_open) {
    auto r =
        co_await runtime::timeout(std::chrono::microseconds(random() % 100),
                                  runtime::select(runtime::when(bounded_open, bounded.recv_source()),
                                                  runtime::when(unbounded_open, unbounded.recv_source())));
    if (!r) {
      ++cancelled;
      continue;
    }
    // Both alternatives hold the same optional type, so one reference serves either. An empty item
    // marks the end of that channel.
    auto& item = r->index() == 0 ? std::get<0>(*r) : std::get<1>(*r);
    if (item)
      got.push_back(*item);
    else
      (r->index() == 0 ? bounded_open : unbounded_open) = false;
  }
  co_return got;
}

TEST(RuntimeSelect, NoItemIsLostOrDuplicatedUnderCancellation) {
  auto started = runtime::Runtime::start();
  ASSERT_THAT(started, IsOk());
  auto handle = (*started)->handle();
  constexpr int kEach = 2000;
  auto [btx, brx] = runtime::mpsc::channel<int>(4);
  auto [utx, urx] = runtime::mpsc::unbounded_channel<int>();
  handle.spawn(produce_with_cancellations(std::move(btx), kEach, 1));
  // The thread owns the only sender of this channel, so the channel closes when the thread is
  // done, which the consumer needs in order to finish.
  std::jthread plain([utx = std::move(utx)] {
    std::this_thread::sleep_for(20ms);
    for (int i = 0; i < kEach; ++i) {
      (void)utx.send(kEach + i);
      // Short pauses let the consumer empty the queue and wait, which gives the time limits
      // something to cancel.
      if (i % 64 == 0) std::this_thread::sleep_for(50us);
    }
  });
  int cancelled = 0;
  auto got = runtime_test::run_on(handle, consume_with_cancellations(brx, urx, 2, cancelled));
  ASSERT_TRUE(got.has_value());
  // Without a single cancelled wait the run would have proved nothing about cancellation.
  EXPECT_GT(cancelled, 0);
  // Sorts the items and keeps duplicates. The bounded channel supplies 0 to 1999 and the other
  // 2000 to 3999, so position and value must agree. A second 5, for example, would stand where 6
  // is expected.
  std::multiset<int> items(got->begin(), got->end());
  ASSERT_EQ(items.size(), std::size_t{2 * kEach});
  int expected = 0;
  for (int item : items) EXPECT_EQ(item, expected++);
}

}  // namespace
