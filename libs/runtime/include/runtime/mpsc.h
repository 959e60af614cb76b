// Multi-producer, single-consumer queues. Unbounded: sending never waits.
// Bounded: an async send first reserves a slot and only then puts the item, so
// a send or receive that is cancelled while waiting never loses an item.
// Either kind closes when every sender is gone; the receiver drains what is
// queued before it sees the end.
#pragma once

#include <asio/awaitable.hpp>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "result/result.h"
#include "runtime/errors.h"
#include "runtime/select.h"
#include "runtime/waker.h"

namespace runtime::mpsc {

namespace detail {

template <class T>
struct State {
  explicit State(std::size_t cap) : capacity(cap) {}

  std::mutex mutex;
  std::deque<T> queue;
  const std::size_t capacity;  // 0: unbounded
  std::size_t reserved = 0;    // slots promised to permits not yet used
  std::size_t senders = 1;
  bool closed = false;   // the receiver accepts no new sends
  bool dropped = false;  // the receiver is gone: items are discarded
  runtime::detail::WakerList receiver_wakers;
  runtime::detail::WakerList sender_wakers;

  bool has_room() const { return capacity == 0 || queue.size() + reserved < capacity; }
  // Nothing more can arrive: the receiver has seen everything there will be.
  bool finished() const { return queue.empty() && reserved == 0 && (senders == 0 || closed); }
};

// Counts one sender of the channel; the last one to go wakes the receiver.
template <class T>
class SenderCount {
 public:
  explicit SenderCount(std::shared_ptr<State<T>> state) : state_(std::move(state)) {}
  SenderCount(const SenderCount& other) : state_(other.state_) { add(); }
  SenderCount(SenderCount&&) noexcept = default;
  SenderCount& operator=(const SenderCount& other) {
    if (this != &other) {
      release();
      state_ = other.state_;
      add();
    }
    return *this;
  }
  SenderCount& operator=(SenderCount&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~SenderCount() { release(); }

  State<T>& state() const { return *state_; }
  const std::shared_ptr<State<T>>& shared() const { return state_; }

 private:
  void add() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void release() {
    if (!state_) return;
    auto state = std::move(state_);  // may be the last reference: outlives the lock
    std::lock_guard lock(state->mutex);
    if (--state->senders == 0) state->receiver_wakers.notify_all();
  }

  std::shared_ptr<State<T>> state_;
};

}  // namespace detail

// The receiving side, shared by both kinds of channel. Dropping it discards the
// queued items at once (so a reply channel carried by one closes) and makes
// every later send fail.
template <class T>
class Receiver {
 public:
  // Polls for the next item; outputs nothing (nullopt) once the channel is finished.
  class RecvSource {
   public:
    using Output = std::optional<T>;
    explicit RecvSource(detail::State<T>* state) : state_(state) {}
    std::optional<Output> poll() {
      std::lock_guard lock(state_->mutex);
      if (!state_->queue.empty()) {
        std::optional<Output> out(std::in_place, std::move(state_->queue.front()));
        state_->queue.pop_front();
        if (state_->capacity != 0) state_->sender_wakers.notify_all();
        return out;
      }
      if (state_->finished()) return std::optional<Output>(std::in_place);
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

  // The next item, or nullopt once every sender is gone and the queue is drained.
  asio::awaitable<std::optional<T>> recv() { return ready(recv_source()); }

  result::Result<T, TryRecvError> try_recv() { return take_polled(recv_source().poll()); }

  // Refuses further sends while keeping the queued items (and those of
  // permits already granted) for the receiver.
  void close() {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->sender_wakers.notify_all();
    state_->receiver_wakers.notify_all();
  }

  RecvSource recv_source() { return RecvSource(state_.get()); }

 private:
  void release() {
    if (!state_) return;
    std::deque<T> discarded;
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
      state_->dropped = true;
      discarded.swap(state_->queue);
      state_->sender_wakers.notify_all();
    }
    state_.reset();
    // The items die outside the lock: their destructors may wake other channels.
  }

  std::shared_ptr<detail::State<T>> state_;
};

// The sending side of an unbounded channel; copies share the channel.
template <class T>
class UnboundedSender {
 public:
  explicit UnboundedSender(std::shared_ptr<detail::State<T>> state) : count_(std::move(state)) {}

  // Never waits; fails, giving the item back, when the receiver is closed or gone.
  result::Result<void, SendError<T>> send(T item) const {
    auto& state = count_.state();
    std::lock_guard lock(state.mutex);
    if (state.closed) return result::unexpected(SendError<T>{std::move(item)});
    state.queue.push_back(std::move(item));
    state.receiver_wakers.notify_all();
    return {};
  }

  bool is_closed() const {
    std::lock_guard lock(count_.state().mutex);
    return count_.state().closed;
  }

 private:
  detail::SenderCount<T> count_;
};

template <class T>
class Sender;

// A slot reserved in a bounded channel: putting the item into it never waits
// and never fails. Dropping an unused permit gives the slot back.
template <class T>
class Permit {
 public:
  Permit(Permit&&) noexcept = default;
  Permit& operator=(Permit&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Permit() { release(); }

  void send(T item) && {
    auto state = std::move(state_);
    {
      std::lock_guard lock(state->mutex);
      --state->reserved;
      if (!state->dropped) {
        state->queue.push_back(std::move(item));
        state->receiver_wakers.notify_all();
        return;
      }
    }
    // The receiver is gone: the item dies here, outside the lock.
  }

 private:
  friend class Sender<T>;
  explicit Permit(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}

  void release() {
    if (!state_) return;
    auto state = std::move(state_);  // may be the last reference: outlives the lock
    std::lock_guard lock(state->mutex);
    --state->reserved;
    state->sender_wakers.notify_all();
    if (state->finished()) state->receiver_wakers.notify_all();
  }

  std::shared_ptr<detail::State<T>> state_;
};

// The sending side of a bounded channel; copies share the channel.
template <class T>
class Sender {
 public:
  // Polls for a free slot; outputs Closed once the receiver is closed or gone.
  class ReserveSource {
   public:
    using Output = result::Result<Permit<T>, Closed>;
    explicit ReserveSource(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}
    std::optional<Output> poll() {
      std::lock_guard lock(state_->mutex);
      if (state_->closed) return std::optional<Output>(std::in_place, result::unexpected(Closed{}));
      if (!state_->has_room()) return std::nullopt;
      ++state_->reserved;
      return std::optional<Output>(std::in_place, Permit<T>(state_));
    }
    Watch watch(const std::shared_ptr<Waker>& waker) {
      return runtime::detail::watch_list(state_, state_->mutex, state_->sender_wakers, waker);
    }

   private:
    std::shared_ptr<detail::State<T>> state_;
  };

  // Outputs Closed once the receiver is closed or gone; never takes a slot.
  class ClosedSource {
   public:
    using Output = Closed;
    explicit ClosedSource(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}
    std::optional<Output> poll() {
      std::lock_guard lock(state_->mutex);
      if (state_->closed) return Closed{};
      return std::nullopt;
    }
    Watch watch(const std::shared_ptr<Waker>& waker) {
      return runtime::detail::watch_list(state_, state_->mutex, state_->sender_wakers, waker);
    }

   private:
    std::shared_ptr<detail::State<T>> state_;
  };

  explicit Sender(std::shared_ptr<detail::State<T>> state) : count_(std::move(state)) {}

  result::Result<void, TrySendError<T>> try_send(T item) const {
    auto& state = count_.state();
    std::lock_guard lock(state.mutex);
    if (state.closed) return result::unexpected(TrySendError<T>{TrySendFailure::closed, std::move(item)});
    if (!state.has_room()) return result::unexpected(TrySendError<T>{TrySendFailure::full, std::move(item)});
    state.queue.push_back(std::move(item));
    state.receiver_wakers.notify_all();
    return {};
  }

  // Waits for a free slot.
  asio::awaitable<result::Result<Permit<T>, Closed>> reserve() const { return ready(reserve_source()); }

  // Waits for room, then puts the item. When cancelled while waiting, nothing
  // entered the channel (use reserve() to keep the item across a cancellation).
  asio::awaitable<result::Result<void, SendError<T>>> send(T item) const {
    auto permit = co_await reserve();
    if (!permit) co_return result::unexpected(SendError<T>{std::move(item)});
    std::move(*permit).send(std::move(item));
    co_return result::Result<void, SendError<T>>();
  }

  bool is_closed() const {
    std::lock_guard lock(count_.state().mutex);
    return count_.state().closed;
  }

  ReserveSource reserve_source() const { return ReserveSource(count_.shared()); }
  ClosedSource closed_source() const { return ClosedSource(count_.shared()); }

 private:
  detail::SenderCount<T> count_;
};

template <class T>
std::pair<UnboundedSender<T>, Receiver<T>> unbounded_channel() {
  auto state = std::make_shared<detail::State<T>>(0);
  return {UnboundedSender<T>(state), Receiver<T>(state)};
}

// A bounded channel holding at most `capacity` items (at least one).
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
  auto state = std::make_shared<detail::State<T>>(std::max<std::size_t>(capacity, 1));
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace runtime::mpsc
