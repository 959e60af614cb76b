// A single value that one sender publishes and any number of receivers read.
// Receivers see only the latest value; each remembers which version it has seen,
// so changed() waits for a newer one. The channel closes when the sender goes;
// receivers keep reading the last value.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

#include "result/result.h"
#include "runtime/errors.h"
#include "runtime/select.h"
#include "runtime/waker.h"

namespace runtime::watch {

namespace detail {

template <class T>
struct State {
  explicit State(T initial) : value(std::move(initial)) {}

  mutable std::shared_mutex value_mutex;  // readers copy the value under the read lock
  T value;
  std::uint64_t version = 0;
  bool closed = false;

  std::mutex waker_mutex;
  runtime::detail::WakerList wakers;

  void wake() {
    std::lock_guard lock(waker_mutex);
    wakers.notify_all();
  }
};

}  // namespace detail

template <class T>
class Receiver {
 public:
  // Ready when a version this receiver has not seen exists (output true, the
  // version is then marked seen), or when the sender is gone (output false).
  class ChangedSource {
   public:
    using Output = bool;
    explicit ChangedSource(Receiver* receiver) : receiver_(receiver) {}
    std::optional<Output> poll() {
      auto& state = *receiver_->state_;
      std::shared_lock lock(state.value_mutex);
      if (state.version != receiver_->seen_) {
        receiver_->seen_ = state.version;
        return true;
      }
      if (state.closed) return false;
      return std::nullopt;
    }
    Watch watch(const std::shared_ptr<Waker>& waker) {
      auto& state = *receiver_->state_;
      return runtime::detail::watch_list(receiver_->state_, state.waker_mutex, state.wakers, waker);
    }

   private:
    Receiver* receiver_;
  };

  Receiver(std::shared_ptr<detail::State<T>> state, std::uint64_t seen)
      : state_(std::move(state)), seen_(seen) {}

  // A copy of the current value; does not mark it seen.
  T borrow() const {
    std::shared_lock lock(state_->value_mutex);
    return state_->value;
  }

  // A copy of the current value, marked seen.
  T borrow_and_update() {
    std::shared_lock lock(state_->value_mutex);
    seen_ = state_->version;
    return state_->value;
  }

  // Whether a version not yet seen exists; Closed once the sender is gone.
  result::Result<bool, Closed> has_changed() const {
    std::shared_lock lock(state_->value_mutex);
    if (state_->closed) return result::unexpected(Closed{});
    return state_->version != seen_;
  }

  // Waits for a version not yet seen and marks it seen: true; false once the
  // sender is gone and every version was seen.
  asio::awaitable<bool> changed() { return ready(changed_source()); }
  ChangedSource changed_source() { return ChangedSource(this); }

 private:
  std::shared_ptr<detail::State<T>> state_;
  std::uint64_t seen_;
};

template <class T>
class Sender {
 public:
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

  // Publishes the value and wakes every receiver, even when it equals the current one.
  void send(T value) {
    {
      std::unique_lock lock(state_->value_mutex);
      state_->value = std::move(value);
      ++state_->version;
    }
    state_->wake();
  }

  // Publishes the value only when it differs from the current one; true when it did.
  bool send_if_changed(T value) {
    return send_if_modified([&](T& current) {
      if (current == value) return false;
      current = std::move(value);
      return true;
    });
  }

  // Lets `modify` change the value in place; publishes when it returns true.
  template <class F>
  bool send_if_modified(F&& modify) {
    bool modified = false;
    {
      std::unique_lock lock(state_->value_mutex);
      modified = modify(state_->value);
      if (modified) ++state_->version;
    }
    if (modified) state_->wake();
    return modified;
  }

  T borrow() const {
    std::shared_lock lock(state_->value_mutex);
    return state_->value;
  }

  // A new receiver that has seen the current value.
  Receiver<T> subscribe() const {
    std::shared_lock lock(state_->value_mutex);
    return Receiver<T>(state_, state_->version);
  }

 private:
  void release() {
    if (!state_) return;
    auto state = std::move(state_);
    {
      std::unique_lock lock(state->value_mutex);
      state->closed = true;
    }
    state->wake();
  }

  std::shared_ptr<detail::State<T>> state_;
};

// The receiver starts having seen the initial value.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(T initial) {
  auto state = std::make_shared<detail::State<T>>(std::move(initial));
  return {Sender<T>(state), Receiver<T>(state, 0)};
}

}  // namespace runtime::watch
