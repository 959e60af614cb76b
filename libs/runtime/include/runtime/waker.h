// The one wake-up that every waiting operation parks on: channels and timers
// notify it from any thread, and the coroutine that owns it re-polls its sources.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <memory>
#include <mutex>
#include <vector>

namespace runtime {

// Owned by one waiting coroutine, which must run on a strand (every task that
// runtime::spawn starts does) or a single-threaded context. A notification that
// arrives before the wait is remembered, so nothing sent between a poll and the
// wait is missed.
class Waker : public std::enable_shared_from_this<Waker> {
 public:
  explicit Waker(const asio::any_io_executor& executor);
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  const asio::any_io_executor& executor() const { return executor_; }

  // Thread-safe; never waits.
  void notify();

  // Returns after a notification, possibly a spurious one: callers re-poll.
  // Throws asio::system_error(operation_aborted) when the coroutine is cancelled.
  asio::awaitable<void> wait();

 private:
  void poke();

  const asio::any_io_executor executor_;
  std::mutex mutex_;
  bool notified_ = false;
  bool poke_pending_ = false;
  asio::steady_timer timer_;  // touched only on the executor
};

// Keeps a waker registered with a source while it lives.
class Watch {
 public:
  struct Guard {
    virtual ~Guard() = default;
  };

  Watch() = default;
  explicit Watch(std::unique_ptr<Guard> guard) : guard_(std::move(guard)) {}

 private:
  std::unique_ptr<Guard> guard_;
};

namespace detail {

// The wakers waiting on one side of a channel; guarded by the channel's mutex.
class WakerList {
 public:
  void add(std::shared_ptr<Waker> waker) { wakers_.push_back(std::move(waker)); }
  void remove(const Waker* waker);
  void notify_all() const;

 private:
  std::vector<std::shared_ptr<Waker>> wakers_;
};

// Registers `waker` in `list`, which `mutex` guards, until the Watch ends;
// `owner` keeps the mutex and the list alive meanwhile.
Watch watch_list(std::shared_ptr<void> owner, std::mutex& mutex, WakerList& list,
                 const std::shared_ptr<Waker>& waker);

}  // namespace detail
}  // namespace runtime
