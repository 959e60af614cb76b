/*
 * Runs two io_contexts, one for tasks and one for blocking jobs, each served by its own threads.
 * Starting checks the options, gives both contexts work guards, then launches the threads; on
 * failure the half-built object is destroyed, which stops and joins whatever already runs.
 */
#include "runtime/runtime.h"

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/system_error.hpp>

#include <pthread.h>

#include <cstdio>
#include <system_error>

namespace runtime {

namespace {

// The kernel keeps thread names of at most 15 bytes.
constexpr std::size_t kMaxThreadName = 15;

void report_task_end(std::exception_ptr failure) {
  // A null pointer means the task returned normally.
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const asio::system_error& e) {
    if (e.code() == asio::error::operation_aborted) return;
    std::fprintf(stderr, "async task failed: %s\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "async task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "async task failed\n");
  }
}

}  // namespace

void spawn(const Executor& executor, asio::awaitable<void> task) {
  asio::co_spawn(asio::make_strand(executor), std::move(task), &report_task_end);
}

result::Result<std::unique_ptr<Runtime>, Error> Runtime::start(const Options& options) {
  if (options.worker_threads == 0 || options.blocking_threads == 0 || options.thread_name.empty() ||
      options.thread_name.size() > kMaxThreadName || options.blocking_thread_name.size() > kMaxThreadName) {
    return result::unexpected(Error::start_failed);
  }
  auto runtime = std::make_unique<Runtime>(Token{});
  // The guards must precede the threads: run() returns at once on a context without work, and its
  // thread would end.
  runtime->io_work_.emplace(runtime->io_.get_executor());
  runtime->blocking_work_.emplace(runtime->blocking_.get_executor());
  if (!runtime->start_threads(runtime->io_, options.worker_threads, options.thread_name) ||
      !runtime->start_threads(runtime->blocking_, options.blocking_threads, options.blocking_thread_name)) {
    return result::unexpected(Error::start_failed);  // the destructor joins what started
  }
  return runtime;
}

bool Runtime::start_threads(asio::io_context& context, std::size_t count, const std::string& name) {
  try {
    for (std::size_t i = 0; i < count; ++i) {
      threads_.emplace_back([&context] { context.run(); });
      // The thread is already in threads_ here, so a naming failure still leaves it to be joined.
      if (pthread_setname_np(threads_.back().native_handle(), name.c_str()) != 0) return false;
    }
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

Runtime::~Runtime() {
  io_work_.reset();
  blocking_work_.reset();
  // Without stop(), run() would go on until pending work finished; with it, run() returns after
  // the handler in progress, so a long blocking job delays the joins.
  io_.stop();
  blocking_.stop();
  for (auto& thread : threads_) thread.join();
}

}  // namespace runtime
