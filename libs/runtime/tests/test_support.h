// Running coroutines to completion from a test's own thread.
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "runtime/oneshot.h"
#include "runtime/runtime.h"

namespace runtime_test {

template <class T>
asio::awaitable<void> store(asio::awaitable<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}

// Runs `task` on a fresh single-threaded io_context until nothing is left to do.
template <class T>
T run_local(asio::awaitable<T> task) {
  asio::io_context io;
  std::optional<T> out;
  std::exception_ptr failure;
  asio::co_spawn(io, store(std::move(task), out), [&](std::exception_ptr e) { failure = e; });
  io.run();
  if (failure) std::rethrow_exception(failure);
  if (!out) throw std::logic_error("the task never finished");
  return std::move(*out);
}

inline void run_local(asio::awaitable<void> task) {
  asio::io_context io;
  std::exception_ptr failure;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) { failure = e; });
  io.run();
  if (failure) std::rethrow_exception(failure);
}

template <class T>
asio::awaitable<void> reply_with(asio::awaitable<T> task, runtime::oneshot::Sender<std::optional<T>> reply) {
  std::optional<T> out;
  try {
    out.emplace(co_await std::move(task));
  } catch (...) {
  }
  (void)reply.send(std::move(out));
}

// Runs `task` on a strand of the runtime and waits for it from this thread;
// nullopt when it threw or took longer than `limit`.
template <class T>
std::optional<T> run_on(const runtime::Handle& handle, asio::awaitable<T> task,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto [reply, result] = runtime::oneshot::channel<std::optional<T>>();
  handle.spawn(reply_with(std::move(task), std::move(reply)));
  auto got = result.blocking_recv(std::chrono::steady_clock::now() + limit);
  if (!got) return std::nullopt;
  return std::move(*got);
}

}  // namespace runtime_test
