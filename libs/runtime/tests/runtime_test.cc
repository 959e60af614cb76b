/*
 * Tests a runtime's start, its thread names, its blocking jobs and its shutdown. Coroutines are
 * handed to the runtime through a handle, and the test thread waits for their results with a time
 * limit. Leaving the scope of the started runtime shuts it down.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "runtime/mpsc.h"
#include "runtime/runtime.h"
#include "runtime/time.h"
#include "test_support.h"
#include "testing/result_matchers.h"

namespace {

using namespace std::chrono_literals;
using testing_support::IsError;
using testing_support::IsOk;

std::string thread_name() {
  // Linux thread names hold at most 15 characters and a terminating zero.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

asio::awaitable<std::string> name_here() { co_return thread_name(); }

TEST(Runtime, RunsTasksOnTwoNamedWorkerThreads) {
  auto started = runtime::Runtime::start();
  ASSERT_THAT(started, IsOk());
  auto handle = (*started)->handle();
  std::set<std::string> names;
  // A run that fails adds "none" and so breaks the match. The set merges equal names, so this
  // checks the name the workers share, not how many there are.
  for (int i = 0; i < 20; ++i) names.insert(runtime_test::run_on(handle, name_here()).value_or("none"));
  EXPECT_THAT(names, testing::ElementsAre("tallis-sync"));
}

TEST(Runtime, FailingToStartIsAnErrorValue) {
  runtime::Options no_workers;
  no_workers.worker_threads = 0;
  runtime::Options long_name;
  // At 25 characters this is over the 15 that Linux allows, so naming the thread fails.
  long_name.thread_name = "a-name-the-kernel-refuses";
  for (const auto& options : {no_workers, long_name}) {
    auto started = runtime::Runtime::start(options);
    EXPECT_THAT(started, IsError(runtime::Error::start_failed));
  }
  EXPECT_STREQ(runtime::to_string(runtime::Error::start_failed), "failed to start the async runtime");
}

asio::awaitable<std::string> blocking_name(runtime::Handle handle) {
  co_return co_await handle.spawn_blocking([] { return thread_name(); });
}

// An exception thrown by the job must come out of the co_await in the coroutine that asked for it.
asio::awaitable<std::string> blocking_failure(runtime::Handle handle) {
  try {
    co_await handle.spawn_blocking([] { throw std::runtime_error("job failed"); });
  } catch (const std::runtime_error& e) {
    co_return e.what();
  }
  co_return "no failure";
}

TEST(Runtime, BlockingJobsRunOffTheWorkerThreads) {
  auto started = runtime::Runtime::start();
  ASSERT_THAT(started, IsOk());
  auto handle = (*started)->handle();
  EXPECT_EQ(runtime_test::run_on(handle, blocking_name(handle)), "tallis-blocking");
  EXPECT_EQ(runtime_test::run_on(handle, blocking_failure(handle)), "job failed");
}

asio::awaitable<void> wait_on(runtime::mpsc::Receiver<int> rx, runtime::oneshot::Sender<bool> started) {
  (void)started.send(true);
  for (;;) {
    auto item = co_await rx.recv();
    if (!item) break;
  }
}

TEST(Runtime, ShuttingDownDestroysWaitingTasks) {
  // Both channels are created outside the runtime's scope, so their senders outlive it and can
  // tell whether the receivers were destroyed.
  auto [tx, rx] = runtime::mpsc::unbounded_channel<int>();
  auto [tx2, rx2] = runtime::mpsc::channel<int>(1);
  {
    auto started = runtime::Runtime::start();
    ASSERT_THAT(started, IsOk());
    auto handle = (*started)->handle();
    auto [started1, waiting1] = runtime::oneshot::channel<bool>();
    auto [started2, waiting2] = runtime::oneshot::channel<bool>();
    handle.spawn(wait_on(std::move(rx), std::move(started1)));
    handle.spawn(wait_on(std::move(rx2), std::move(started2)));
    const auto limit = std::chrono::steady_clock::now() + 5s;
    // Waiting for both messages makes sure the tasks have begun before the runtime goes. Their
    // senders stay alive, so the receive loops cannot end by themselves.
    ASSERT_THAT(waiting1.blocking_recv(limit), IsOk());
    ASSERT_THAT(waiting2.blocking_recv(limit), IsOk());
  }
  // Both frames, parked in a receive, were destroyed with the runtime and
  // released their receivers.
  EXPECT_TRUE(tx.is_closed());
  EXPECT_TRUE(tx2.is_closed());
}

}  // namespace
