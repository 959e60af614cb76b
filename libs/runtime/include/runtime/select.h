// Waiting on several sources at once without losing anything: sources are polled
// from a random start and only the winner takes its item; when none is ready the
// caller parks on one waker that every enabled source (and any timer) notifies.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>

#include <array>
#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>

#include "result/result.h"
#include "runtime/errors.h"
#include "runtime/waker.h"

namespace runtime {

// A source can be polled without waiting (taking its item only when it returns
// one) and can register a waker to be notified when a poll might succeed.
template <class S>
concept Source = requires(S& s, const std::shared_ptr<Waker>& waker) {
  typename S::Output;
  { s.poll() } -> std::same_as<std::optional<typename S::Output>>;
  { s.watch(waker) } -> std::same_as<Watch>;
};

// A branch that takes part in a select only when `enabled`.
template <Source S>
class When {
 public:
  using Output = typename S::Output;
  When(bool enabled, S source) : enabled_(enabled), source_(std::move(source)) {}
  bool enabled() const { return enabled_; }
  std::optional<Output> poll() { return enabled_ ? source_.poll() : std::nullopt; }
  Watch watch(const std::shared_ptr<Waker>& waker) { return enabled_ ? source_.watch(waker) : Watch(); }

 private:
  bool enabled_;
  S source_;
};

template <Source S>
When<S> when(bool enabled, S source) {
  return When<S>(enabled, std::move(source));
}

// The answer of a try_recv from one poll of a source whose output is an item,
// or nothing at the end.
template <class T>
result::Result<T, TryRecvError> take_polled(std::optional<std::optional<T>> polled) {
  if (!polled) return result::unexpected(TryRecvError::empty);
  if (!*polled) return result::unexpected(TryRecvError::closed);
  return std::move(**polled);
}

// Waits until one source is ready and returns its output.
template <Source S>
asio::awaitable<typename S::Output> ready(S source) {
  if (auto out = source.poll()) co_return std::move(*out);
  auto waker = std::make_shared<Waker>(co_await asio::this_coro::executor);
  Watch watch = source.watch(waker);
  for (;;) {
    if (auto out = source.poll()) co_return std::move(*out);
    co_await waker->wait();
  }
}

namespace detail {

// A uniformly random index below `count`, from a per-thread generator.
std::size_t random_index(std::size_t count);

template <class Out, std::size_t I, class Tuple>
bool poll_branch(Tuple& sources, std::optional<Out>& out) {
  if (auto item = std::get<I>(sources).poll()) {
    out.emplace(std::in_place_index<I>, std::move(*item));
    return true;
  }
  return false;
}

template <class Out, class Tuple, std::size_t... I>
std::optional<Out> poll_from(Tuple& sources, std::size_t start, std::index_sequence<I...>) {
  using Poll = bool (*)(Tuple&, std::optional<Out>&);
  constexpr std::array<Poll, sizeof...(I)> polls{&poll_branch<Out, I, Tuple>...};
  std::optional<Out> out;
  for (std::size_t k = 0; k < polls.size(); ++k) {
    if (polls[(start + k) % polls.size()](sources, out)) break;
  }
  return out;
}

template <class Tuple, std::size_t... I>
auto watch_all(Tuple& sources, const std::shared_ptr<Waker>& waker, std::index_sequence<I...>) {
  return std::array<Watch, sizeof...(I)>{std::get<I>(sources).watch(waker)...};
}

}  // namespace detail

// Waits for the first ready source among several and returns its output at the
// index of its branch; the other sources keep their items. Each turn starts at a
// random branch so that no source starves another. With every branch disabled
// it waits until cancelled.
template <Source... S>
asio::awaitable<std::variant<typename S::Output...>> select(S... branches) {
  using Out = std::variant<typename S::Output...>;
  constexpr auto indices = std::index_sequence_for<S...>();
  std::tuple<S...> sources(std::move(branches)...);
  if (auto out = detail::poll_from<Out>(sources, detail::random_index(sizeof...(S)), indices)) {
    co_return std::move(*out);
  }
  auto waker = std::make_shared<Waker>(co_await asio::this_coro::executor);
  auto watches = detail::watch_all(sources, waker, indices);
  for (;;) {
    if (auto out = detail::poll_from<Out>(sources, detail::random_index(sizeof...(S)), indices)) {
      co_return std::move(*out);
    }
    co_await waker->wait();
  }
}

}  // namespace runtime
