// The process's async runtime: one io_context served by named worker threads
// (network I/O, timers, tasks), and a few other threads for blocking jobs.
//
// g++ 12 miscompiles a co_await inside a loop condition (`while (co_await
// rx.recv())` traps when resumed): await into a variable, then test it.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/system_error.hpp>

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "result/result.h"
#include "runtime/errors.h"
#include "runtime/oneshot.h"

namespace runtime {

using Executor = asio::io_context::executor_type;

struct Options {
  std::size_t worker_threads = 2;
  std::string thread_name = "tallis-sync";  // at most 15 bytes, the kernel's limit
  std::size_t blocking_threads = 2;
  std::string blocking_thread_name = "tallis-blocking";
};

// Starts `task` detached on a strand of its own, so that the task's own steps
// never run in parallel while different tasks do. A task that ends by
// cancellation ends quietly; any other escaping exception is reported on stderr.
void spawn(const Executor& executor, asio::awaitable<void> task);

// A cheap, copyable reference to a running runtime; the runtime must outlive it.
class Handle {
 public:
  Handle(Executor executor, Executor blocking) : executor_(executor), blocking_(blocking) {}

  // For I/O objects and timers. Start tasks through spawn: a channel wait
  // needs its task's steps serialised, which the task's own strand provides.
  const Executor& executor() const { return executor_; }
  void spawn(asio::awaitable<void> task) const { runtime::spawn(executor_, std::move(task)); }

  // Runs `job` on a blocking thread and resumes the caller with its result (or
  // its exception). The job runs to its end even if the caller is cancelled,
  // so it must own everything it uses.
  template <class F>
  asio::awaitable<std::invoke_result_t<F&>> spawn_blocking(F job) const;

 private:
  Executor executor_;
  Executor blocking_;
};

class Runtime {
  struct Token {};  // keeps construction to start()

 public:
  // Fails with Error::start_failed when a thread cannot be started or named.
  static result::Result<std::unique_ptr<Runtime>, Error> start(const Options& options = {});

  explicit Runtime(Token) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Stops and joins every thread; tasks still pending are destroyed unfinished.
  ~Runtime();

  Handle handle() { return Handle(io_.get_executor(), blocking_.get_executor()); }

 private:
  bool start_threads(asio::io_context& context, std::size_t count, const std::string& name);

  asio::io_context io_;
  asio::io_context blocking_;
  std::optional<asio::executor_work_guard<Executor>> io_work_;
  std::optional<asio::executor_work_guard<Executor>> blocking_work_;
  std::vector<std::thread> threads_;
};

template <class F>
asio::awaitable<std::invoke_result_t<F&>> Handle::spawn_blocking(F job) const {
  using R = std::invoke_result_t<F&>;
  using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  using Outcome = std::variant<Value, std::exception_ptr>;
  auto channel = oneshot::channel<Outcome>();
  auto reply = std::move(channel.first);
  asio::post(blocking_, [job = std::move(job), reply = std::move(reply)]() mutable {
    std::optional<Outcome> outcome;
    try {
      if constexpr (std::is_void_v<R>) {
        job();
        outcome.emplace(std::in_place_index<0>);
      } else {
        outcome.emplace(std::in_place_index<0>, job());
      }
    } catch (...) {
      outcome.emplace(std::in_place_index<1>, std::current_exception());
    }
    // Sent after the handler has ended, so that only the channel hands the
    // exception over to the caller.
    (void)reply.send(std::move(*outcome));
  });
  auto outcome = co_await channel.second.recv();
  if (!outcome) throw asio::system_error(asio::error::operation_aborted);  // the pool shut down first
  if (outcome->index() == 1) std::rethrow_exception(std::get<1>(*outcome));
  if constexpr (!std::is_void_v<R>) co_return std::get<0>(std::move(*outcome));
}

}  // namespace runtime
