// Time on the monotonic clock: deadlines, sleeps, intervals, a deadline as a
// select branch, and a time limit around a whole coroutine.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include "runtime/waker.h"

namespace runtime {

using Clock = std::chrono::steady_clock;

// now + duration, or nothing when that instant cannot be represented (callers
// then wait without a limit).
std::optional<Clock::time_point> deadline_after(Clock::duration duration,
                                                Clock::time_point now = Clock::now());

asio::awaitable<void> sleep_until(Clock::time_point deadline);
asio::awaitable<void> sleep_for(Clock::duration duration);

// A select branch that is ready once the deadline has passed; without a
// deadline it never is.
class At {
 public:
  using Output = Clock::time_point;
  explicit At(std::optional<Clock::time_point> deadline) : deadline_(deadline) {}
  std::optional<Output> poll() const;
  Watch watch(const std::shared_ptr<Waker>& waker) const;

 private:
  std::optional<Clock::time_point> deadline_;
};

inline At at(std::optional<Clock::time_point> deadline) { return At(deadline); }

// Ticks every period from a first instant. A tick taken late (beyond a few
// milliseconds) delays the following ones: the next comes one period after it
// was taken, never in a burst to catch up.
class Interval {
 public:
  class TickSource {
   public:
    using Output = Clock::time_point;
    explicit TickSource(Interval* interval) : interval_(interval) {}
    // Outputs the instant the tick was due.
    std::optional<Output> poll();
    Watch watch(const std::shared_ptr<Waker>& waker) const;

   private:
    Interval* interval_;
  };

  Interval(Clock::duration period, Clock::time_point first) : period_(period), next_(first) {}

  asio::awaitable<Clock::time_point> tick();
  TickSource tick_source() { return TickSource(this); }
  Clock::time_point next() const { return next_; }
  // The next tick comes one period from now.
  void reset() { next_ = Clock::now() + period_; }

 private:
  Clock::duration period_;
  Clock::time_point next_;
};

namespace detail {

bool is_cancellation(const std::exception_ptr& failure);

template <class T>
asio::awaitable<void> store_result(asio::awaitable<T> operation, std::optional<T>& out) {
  out.emplace(co_await std::move(operation));
}

asio::awaitable<void> mark_done(asio::awaitable<void> operation, bool& done);

// Runs `child` beside a timer on the caller's executor; the first to finish
// cancels the other, and both have ended when this returns. Returns whether the
// time ran out.
template <class Child>
asio::awaitable<bool> race_timer(Clock::duration limit, Child child) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, limit);
  auto [order, failure, timer_error] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, std::move(child), asio::experimental::deferred),
          timer.async_wait(asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (failure && !is_cancellation(failure)) std::rethrow_exception(failure);
  const bool elapsed = order[0] == 1 && !timer_error;
  if (!elapsed && failure) std::rethrow_exception(failure);  // the caller itself was cancelled
  co_return elapsed;
}

}  // namespace detail

// Runs `operation` with a time limit: its result, or nullopt when the limit
// passed first (the operation is then cancelled and has ended). A result that
// was produced keeps winning even when the limit passed at the same moment.
// Must be awaited on a strand or a single-threaded context.
template <class T>
asio::awaitable<std::optional<T>> timeout(Clock::duration limit, asio::awaitable<T> operation) {
  std::optional<T> out;
  const bool elapsed = co_await detail::race_timer(limit, detail::store_result(std::move(operation), out));
  if (out || !elapsed) co_return out;
  co_return std::nullopt;
}

// The same for an operation without a result: true when it finished in time.
asio::awaitable<bool> timeout(Clock::duration limit, asio::awaitable<void> operation);

}  // namespace runtime
