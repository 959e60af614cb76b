#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/system_error.hpp>

#include <chrono>
#include <optional>
#include <vector>

#include "runtime/mpsc.h"
#include "runtime/oneshot.h"
#include "runtime/select.h"
#include "runtime/time.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using runtime::Clock;
using runtime_test::run_local;

TEST(RuntimeTime, DeadlineAfterSaturatesToNoLimit) {
  const auto now = Clock::now();
  EXPECT_EQ(runtime::deadline_after(5s, now), now + 5s);
  EXPECT_EQ(runtime::deadline_after(-5s, now), now);
  EXPECT_EQ(runtime::deadline_after(Clock::duration::max(), now), std::nullopt);
  EXPECT_EQ(runtime::deadline_after(Clock::duration::max() - now.time_since_epoch(), now),
            Clock::time_point::max());
}

TEST(RuntimeTime, SleepUntilDoesNotWakeEarly) {
  const auto deadline = Clock::now() + 15ms;
  run_local(runtime::sleep_until(deadline));
  EXPECT_GE(Clock::now(), deadline);
}

struct StalledTicks {
  std::vector<Clock::time_point> taken;
  Clock::time_point overdue_due;   // the instant the tick taken after the stall was due
  Clock::time_point asked;         // when that tick was asked for
  Clock::time_point next_after;    // the interval's next tick once it was taken
};

asio::awaitable<StalledTicks> ticks_with_a_stall(runtime::Interval& interval) {
  StalledTicks out;
  for (int i = 0; i < 2; ++i) {
    co_await interval.tick();
    out.taken.push_back(Clock::now());
  }
  // Miss several ticks, then take the overdue one and the next.
  co_await runtime::sleep_for(70ms);
  out.asked = Clock::now();
  out.overdue_due = co_await interval.tick();
  out.next_after = interval.next();
  out.taken.push_back(Clock::now());
  co_await interval.tick();
  out.taken.push_back(Clock::now());
  co_return out;
}

TEST(RuntimeTime, IntervalDelaysAfterAMissedTickInsteadOfBursting) {
  const auto first = Clock::now() + 5ms;
  runtime::Interval interval(20ms, first);
  const auto ticks = run_local(ticks_with_a_stall(interval));
  const auto& taken = ticks.taken;
  ASSERT_EQ(taken.size(), 4u);
  EXPECT_GE(taken[0], first);
  EXPECT_GE(taken[1], first + 20ms);
  // The overdue tick was due before it was asked for, so it came without a wait (the
  // instants, not the wall time between them, which a loaded machine stretches).
  EXPECT_LT(ticks.overdue_due, ticks.asked);
  // The next waits a whole period after it instead of catching up in a burst.
  EXPECT_GE(ticks.next_after, ticks.asked + 20ms);
  EXPECT_GE(taken[3] - ticks.asked, 20ms);
}

asio::awaitable<std::size_t> first_ready(runtime::mpsc::Receiver<int>& rx, runtime::Interval& interval) {
  auto r = co_await runtime::select(rx.recv_source(), interval.tick_source());
  co_return r.index();
}

TEST(RuntimeTime, IntervalTicksAsASelectBranch) {
  auto [tx, rx] = runtime::mpsc::unbounded_channel<int>();
  const auto first = Clock::now() + 10ms;
  runtime::Interval interval(10ms, first);
  const auto branch = run_local(first_ready(rx, interval));
  EXPECT_EQ(branch, 1u);
  // The tick was taken: the next is a period on (not compared with the clock, which a
  // loaded machine may have moved past it already).
  EXPECT_GE(interval.next(), first + 10ms);
}

// Waits for a value that never comes, noting whether it saw the cancellation.
asio::awaitable<int> wait_forever(runtime::oneshot::Receiver<int>& rx, bool& cancelled) {
  try {
    auto value = co_await rx.recv();
    co_return value.value_or(-1);
  } catch (const asio::system_error& e) {
    cancelled = e.code() == asio::error::operation_aborted;
    throw;
  }
}

asio::awaitable<int> answer_after(Clock::duration delay) {
  co_await runtime::sleep_for(delay);
  co_return 3;
}

TEST(RuntimeTime, TimeoutReturnsTheResultOrCancelsTheOperation) {
  EXPECT_EQ(run_local(runtime::timeout(1s, answer_after(1ms))), 3);

  auto [tx, rx] = runtime::oneshot::channel<int>();
  bool cancelled = false;
  const auto started = Clock::now();
  EXPECT_EQ(run_local(runtime::timeout(10ms, wait_forever(rx, cancelled))), std::nullopt);
  EXPECT_GE(Clock::now() - started, 10ms);
  EXPECT_TRUE(cancelled);
  // The cancelled receive left the channel usable.
  ASSERT_TRUE(tx.send(8));
  EXPECT_EQ(run_local(rx.recv()), 8);

  EXPECT_TRUE(run_local(runtime::timeout(1s, runtime::sleep_for(1ms))));
  EXPECT_FALSE(run_local(runtime::timeout(1ms, runtime::sleep_for(1s))));
}

asio::awaitable<bool> nested_timeouts(runtime::oneshot::Receiver<int>& rx, bool& cancelled) {
  // The inner limit is longer: the outer one must reach through it.
  auto inner = runtime::timeout(10s, wait_forever(rx, cancelled));
  auto outer = co_await runtime::timeout(10ms, std::move(inner));
  co_return outer.has_value();
}

TEST(RuntimeTime, AnOuterTimeoutCancelsAnInnerOne) {
  auto [tx, rx] = runtime::oneshot::channel<int>();
  bool cancelled = false;
  const auto started = Clock::now();
  EXPECT_FALSE(run_local(nested_timeouts(rx, cancelled)));
  EXPECT_LT(Clock::now() - started, 5s);
  EXPECT_TRUE(cancelled);
}

}  // namespace
