// A fan-out channel keeping the last N values: every receiver gets every value
// sent after it subscribed, in order, through its own cursor. A receiver that
// falls more than N values behind is told how many it missed and continues from
// the oldest value still kept. Sending never waits; with no receiver the value
// is dropped. The channel closes when every sender is gone.
#pragma once

#include <asio/awaitable.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/errors.h"
#include "runtime/select.h"
#include "runtime/waker.h"

namespace runtime::broadcast {

// The receiver fell behind and `missed` values were lost to it.
struct Lagged {
  std::uint64_t missed;
  bool operator==(const Lagged&) const = default;
};

// What one receive yields: a value, the news of a lag, or the end.
template <class T>
using Received = std::variant<T, Lagged, Closed>;

namespace detail {

template <class T>
struct State {
  explicit State(std::size_t cap) : ring(cap) {}

  std::mutex mutex;
  std::vector<std::optional<T>> ring;  // value number n lives at n % capacity
  std::uint64_t next = 0;              // number of the next value sent
  std::size_t senders = 1;
  std::size_t receivers = 1;
  runtime::detail::WakerList wakers;

  std::uint64_t oldest() const { return next > ring.size() ? next - ring.size() : 0; }
};

}  // namespace detail

template <class T>
class Receiver {
 public:
  class RecvSource {
   public:
    using Output = Received<T>;
    explicit RecvSource(Receiver* receiver) : receiver_(receiver) {}
    std::optional<Output> poll() {
      auto& state = *receiver_->state_;
      std::uint64_t& cursor = receiver_->cursor_;
      std::lock_guard lock(state.mutex);
      const std::uint64_t oldest = state.oldest();
      if (cursor < oldest) {
        const std::uint64_t missed = oldest - cursor;
        cursor = oldest;
        return Output(std::in_place_index<1>, Lagged{missed});
      }
      if (cursor < state.next) {
        const auto& slot = state.ring[cursor % state.ring.size()];
        ++cursor;
        return Output(std::in_place_index<0>, *slot);
      }
      if (state.senders == 0) return Output(std::in_place_index<2>);
      return std::nullopt;
    }
    Watch watch(const std::shared_ptr<Waker>& waker) {
      auto& state = *receiver_->state_;
      return runtime::detail::watch_list(receiver_->state_, state.mutex, state.wakers, waker);
    }

   private:
    Receiver* receiver_;
  };

  Receiver(std::shared_ptr<detail::State<T>> state, std::uint64_t cursor)
      : state_(std::move(state)), cursor_(cursor) {}
  // A copy continues from the same place, independently.
  Receiver(const Receiver& other) : state_(other.state_), cursor_(other.cursor_) { add(); }
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(const Receiver& other) {
    if (this != &other) {
      release();
      state_ = other.state_;
      cursor_ = other.cursor_;
      add();
    }
    return *this;
  }
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
      cursor_ = other.cursor_;
    }
    return *this;
  }
  ~Receiver() { release(); }

  asio::awaitable<Received<T>> recv() { return ready(recv_source()); }
  // The next value, lag or end when one is ready now.
  std::optional<Received<T>> try_recv() { return recv_source().poll(); }
  RecvSource recv_source() { return RecvSource(this); }

 private:
  void add() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->receivers;
  }
  void release() {
    if (!state_) return;
    auto state = std::move(state_);
    std::lock_guard lock(state->mutex);
    --state->receivers;
  }

  std::shared_ptr<detail::State<T>> state_;
  std::uint64_t cursor_;
};

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  Sender(Sender&&) noexcept = default;
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      Sender copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { release(); }

  // Never waits; returns how many receivers will see the value (0: dropped).
  std::size_t send(T value) const {
    std::lock_guard lock(state_->mutex);
    if (state_->receivers == 0) return 0;
    state_->ring[state_->next % state_->ring.size()] = std::move(value);
    ++state_->next;
    state_->wakers.notify_all();
    return state_->receivers;
  }

  // A new receiver that gets the values sent from now on.
  Receiver<T> subscribe() const {
    std::lock_guard lock(state_->mutex);
    ++state_->receivers;
    return Receiver<T>(state_, state_->next);
  }

  std::size_t receiver_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->receivers;
  }

 private:
  void release() {
    if (!state_) return;
    auto state = std::move(state_);
    std::lock_guard lock(state->mutex);
    if (--state->senders == 0) state->wakers.notify_all();
  }

  std::shared_ptr<detail::State<T>> state_;
};

// A channel keeping the last `capacity` values (at least one).
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
  auto state = std::make_shared<detail::State<T>>(std::max<std::size_t>(capacity, 1));
  return {Sender<T>(state), Receiver<T>(state, 0)};
}

}  // namespace runtime::broadcast
