// A channel for exactly one value, typically a reply. Either side's drop is
// observable by the other; the receiver can wait in a coroutine or, on a thread
// outside the runtime, block with a deadline.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "result/result.h"
#include "runtime/errors.h"
#include "runtime/select.h"
#include "runtime/waker.h"

namespace runtime::oneshot {

namespace detail {

template <class T>
struct State {
  std::mutex mutex;
  std::condition_variable arrived;  // for blocking receivers
  std::optional<T> value;
  bool sender_alive = true;    // no value was sent and the sender still exists
  bool receiver_alive = true;  // the receiver exists and has not closed
  runtime::detail::WakerList receiver_wakers;
  runtime::detail::WakerList sender_wakers;
};

}  // namespace detail

template <class T>
class Sender {
 public:
  // Ready once the receiver has closed or gone.
  class ClosedSource {
   public:
    using Output = Closed;
    explicit ClosedSource(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}
    std::optional<Output> poll() {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return Closed{};
      return std::nullopt;
    }
    Watch watch(const std::shared_ptr<Waker>& waker) {
      return runtime::detail::watch_list(state_, state_->mutex, state_->sender_wakers, waker);
    }

   private:
    std::shared_ptr<detail::State<T>> state_;
  };

  explicit Sender(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { release(); }

  // Delivers the value and uses the sender up; gives it back when the receiver
  // is gone (or the sender was already used).
  result::Result<void, SendError<T>> send(T value) {
    if (!state_) return result::unexpected(SendError<T>{std::move(value)});
    auto state = std::move(state_);
    std::lock_guard lock(state->mutex);
    state->sender_alive = false;
    if (!state->receiver_alive) return result::unexpected(SendError<T>{std::move(value)});
    state->value.emplace(std::move(value));
    state->receiver_wakers.notify_all();
    state->arrived.notify_all();
    return {};
  }

  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

  // Waits until the receiver closes or goes away.
  asio::awaitable<Closed> closed() const { return ready(closed_source()); }
  ClosedSource closed_source() const { return ClosedSource(state_); }

 private:
  void release() {
    if (!state_) return;
    auto state = std::move(state_);
    std::lock_guard lock(state->mutex);
    state->sender_alive = false;
    state->receiver_wakers.notify_all();
    state->arrived.notify_all();
  }

  std::shared_ptr<detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  // Ready with the value, or with nullopt when the sender went without sending.
  class RecvSource {
   public:
    using Output = std::optional<T>;
    explicit RecvSource(detail::State<T>* state) : state_(state) {}
    std::optional<Output> poll() {
      std::lock_guard lock(state_->mutex);
      if (state_->value) {
        std::optional<Output> out(std::in_place, std::move(*state_->value));
        state_->value.reset();
        return out;
      }
      if (!state_->sender_alive) return std::optional<Output>(std::in_place);
      return std::nullopt;
    }
    Watch watch(const std::shared_ptr<Waker>& waker) {
      return runtime::detail::watch_list(nullptr, state_->mutex, state_->receiver_wakers, waker);
    }

   private:
    detail::State<T>* state_;
  };

  explicit Receiver(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { release(); }

  // The value, or nullopt when the sender is gone without sending.
  asio::awaitable<std::optional<T>> recv() { return ready(recv_source()); }

  result::Result<T, TryRecvError> try_recv() { return take_polled(recv_source().poll()); }

  // Holds the calling thread until the value arrives, the sender goes, or the
  // deadline passes (no deadline: no limit). Never call it on a runtime thread.
  result::Result<T, RecvTimeoutError> blocking_recv(
      std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock lock(state_->mutex);
    auto settled = [&] { return state_->value.has_value() || !state_->sender_alive; };
    if (deadline) {
      if (!state_->arrived.wait_until(lock, *deadline, settled)) {
        return result::unexpected(RecvTimeoutError::timed_out);
      }
    } else {
      state_->arrived.wait(lock, settled);
    }
    if (!state_->value) return result::unexpected(RecvTimeoutError::closed);
    T value = std::move(*state_->value);
    state_->value.reset();
    return value;
  }

  // Refuses the value from now on; one already sent can still be received.
  void close() {
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->sender_wakers.notify_all();
  }

  RecvSource recv_source() { return RecvSource(state_.get()); }

 private:
  void release() {
    if (!state_) return;
    auto state = std::move(state_);
    std::optional<T> discarded;
    {
      std::lock_guard lock(state->mutex);
      state->receiver_alive = false;
      discarded.swap(state->value);
      state->sender_wakers.notify_all();
    }
  }

  std::shared_ptr<detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace runtime::oneshot
