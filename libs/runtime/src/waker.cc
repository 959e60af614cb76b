/*
 * Lets any thread wake a coroutine that waits on an executor. A notify sets a flag under the mutex
 * and posts a poke, which cancels the timer the coroutine sleeps on. The list part registers a
 * waker with a channel-like owner for as long as a watch lives.
 */
#include "runtime/waker.h"

#include <asio/cancellation_state.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>

namespace runtime {

Waker::Waker(const asio::any_io_executor& executor)
    : executor_(executor), timer_(executor, asio::steady_timer::time_point::max()) {}

void Waker::notify() {
  std::lock_guard lock(mutex_);
  notified_ = true;
  // A poke still on its way covers this notify too, so a burst posts one handler.
  if (poke_pending_) return;
  poke_pending_ = true;
  // The timer may only be touched on the executor, so the cancel travels there.
  asio::post(executor_, [self = shared_from_this()] { self->poke(); });
}

void Waker::poke() {
  {
    std::lock_guard lock(mutex_);
    poke_pending_ = false;
  }
  timer_.cancel();
}

asio::awaitable<void> Waker::wait() {
  {
    std::lock_guard lock(mutex_);
    // A notify that came before the wait is used up here, since its poke may have found no wait to
    // cancel.
    if (notified_) {
      notified_ = false;
      co_return;
    }
  }
  // The timer never expires by itself. Setting the expiry cancels any pending wait, so a waker
  // serves one waiter at a time.
  timer_.expires_at(asio::steady_timer::time_point::max());
  std::error_code ignored;
  co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  {
    std::lock_guard lock(mutex_);
    notified_ = false;
  }
  // A stale poke can end the wait early, which only costs a re-poll; a real
  // cancellation must end the waiting operation.
  asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    throw asio::system_error(asio::error::operation_aborted);
  }
}

namespace detail {

void WakerList::remove(const Waker* waker) {
  // Takes out one entry per call, so a waker registered by two guards stays listed until both are
  // gone.
  auto it = std::find_if(wakers_.begin(), wakers_.end(), [&](const auto& w) { return w.get() == waker; });
  if (it != wakers_.end()) wakers_.erase(it);
}

void WakerList::notify_all() const {
  for (const auto& waker : wakers_) waker->notify();
}

namespace {

class ListGuard : public Watch::Guard {
 public:
  ListGuard(std::shared_ptr<void> owner, std::mutex& mutex, WakerList& list, std::shared_ptr<Waker> waker)
      : owner_(std::move(owner)), mutex_(mutex), list_(list), waker_(std::move(waker)) {
    std::lock_guard lock(mutex_);
    list_.add(waker_);
  }
  ~ListGuard() override {
    std::lock_guard lock(mutex_);
    list_.remove(waker_.get());
  }

 private:
  // Keeps the owner of the mutex and list alive until the destructor body has used them.
  std::shared_ptr<void> owner_;
  std::mutex& mutex_;
  WakerList& list_;
  std::shared_ptr<Waker> waker_;
};

}  // namespace

Watch watch_list(std::shared_ptr<void> owner, std::mutex& mutex, WakerList& list,
                 const std::shared_ptr<Waker>& waker) {
  return Watch(std::make_unique<ListGuard>(std::move(owner), mutex, list, waker));
}

}  // namespace detail
}  // namespace runtime
