/*
 * Turns durations into deadlines and waits for them, as plain sleeps, as select sources or as a
 * limit on another operation. For a source, poll tells whether the instant has come, and watch
 * arms a timer that notifies the waker. An interval moves on in poll alone, so watching a tick
 * does not use it up.
 */
#include "runtime/time.h"

#include <asio/system_error.hpp>

#include <limits>

#include "runtime/select.h"

namespace runtime {

std::optional<Clock::time_point> deadline_after(Clock::duration duration, Clock::time_point now) {
  if (duration <= Clock::duration::zero()) return now;
  // Compares by subtraction because the sum itself could overflow. With now at 10 ticks, a
  // duration of max - 10 still fits, and one tick more gives nullopt.
  if (now.time_since_epoch() > Clock::duration::max() - duration) return std::nullopt;
  return now + duration;
}

asio::awaitable<void> sleep_until(Clock::time_point deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> sleep_for(Clock::duration duration) {
  const auto deadline = deadline_after(duration);
  co_await sleep_until(deadline ? *deadline : Clock::time_point::max());
}

namespace {

// Notifies the waker when the deadline comes; cancelled when the watch ends.
class TimerGuard : public Watch::Guard {
 public:
  TimerGuard(const std::shared_ptr<Waker>& waker, Clock::time_point deadline)
      : timer_(waker->executor(), deadline) {
    timer_.async_wait([waker](std::error_code error) {
      // A cancelled wait arrives with an error and stays silent. An expiry already queued can
      // still run after the guard is gone, so the handler shares ownership of the waker.
      if (!error) waker->notify();
    });
  }
  ~TimerGuard() override { timer_.cancel(); }

 private:
  asio::steady_timer timer_;
};

}  // namespace

std::optional<At::Output> At::poll() const {
  if (deadline_ && Clock::now() >= *deadline_) return *deadline_;
  return std::nullopt;
}

Watch At::watch(const std::shared_ptr<Waker>& waker) const {
  if (!deadline_) return Watch();
  return Watch(std::make_unique<TimerGuard>(waker, *deadline_));
}

std::optional<Interval::TickSource::Output> Interval::TickSource::poll() {
  // A tick this much late still counts as on time, so scheduling jitter does
  // not make the interval drift.
  constexpr auto kTolerance = std::chrono::milliseconds(5);
  const auto now = Clock::now();
  const auto due = interval_->next_;
  if (now < due) return std::nullopt;
  // With a 20 ms period and a tick due at 100, taking it at 103 sets the next to 120, but taking
  // it at 170 sets it to 190.
  interval_->next_ = now - due > kTolerance ? now + interval_->period_ : due + interval_->period_;
  return due;
}

Watch Interval::TickSource::watch(const std::shared_ptr<Waker>& waker) const {
  return Watch(std::make_unique<TimerGuard>(waker, interval_->next_));
}

asio::awaitable<Clock::time_point> Interval::tick() { return ready(tick_source()); }

namespace detail {

bool is_cancellation(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const asio::system_error& e) {
    return e.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

asio::awaitable<void> mark_done(asio::awaitable<void> operation, bool& done) {
  co_await std::move(operation);
  // Skipped when the operation throws, so done means it returned normally.
  done = true;
}

}  // namespace detail

asio::awaitable<bool> timeout(Clock::duration limit, asio::awaitable<void> operation) {
  bool done = false;
  const bool elapsed = co_await detail::race_timer(limit, detail::mark_done(std::move(operation), done));
  // An operation that completed counts as in time even if the limit was reported as elapsed.
  co_return done || !elapsed;
}

}  // namespace runtime
