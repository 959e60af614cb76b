// The process-wide state of the Core API: the App cell, the async runtime cell, the
// worker pool of asynchronous calls and the UI's posting function. The library keeps
// one Frame that is never destroyed, so exit never races the pool's threads; tests
// build their own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "api/records.h"
#include "app/app.h"
#include "result/result.h"

namespace runtime {
class Runtime;
class Handle;
}  // namespace runtime

namespace interop {

using PostFn = bool (*)(void* ui_data, std::int64_t port, std::uint8_t* bytes, std::uint32_t len);

class Frame {
 public:
  struct Options {
    // What App::open receives for a CoreConfig (light PIN costs in the testing library).
    std::function<app::AppConfig(const api::CoreConfig&)> make_config;
    // Threads of the worker pool; 0 for one per online processor, at least 2.
    std::size_t pool_threads = 0;
  };

  explicit Frame(Options options);
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  // Only tests destroy a Frame: the pool is stopped and joined first.
  ~Frame();

  // The App once an init_core succeeded; null before. Reading takes no lock.
  app::App* app() const { return app_.load(std::memory_order_acquire); }

  // Opens the App once; later calls answer success at once. The mutex is held across
  // the opening: the store refuses a second opening in one process, so two racing
  // openings would make one of them fail.
  [[nodiscard]] result::Result<void, api::CoreError> init_core(const api::CoreConfig& config);

  void set_post(void* ui_data, PostFn poster);
  // Hands `bytes` (malloc'd, `len` bytes) to the UI's port; they are freed here when
  // there is nobody to take them. False when the port is closed.
  bool post(std::int64_t port, std::uint8_t* bytes, std::uint32_t len);

  // Queues a job on the worker pool, starting the pool on first use.
  void submit(std::function<void()> job);
  std::size_t pool_size() const { return pool_threads_; }

  // Fault texts carry the stack where the fault was raised once init_app ran.
  void enable_backtraces() { backtraces_.store(true, std::memory_order_relaxed); }
  bool backtraces() const { return backtraces_.load(std::memory_order_relaxed); }

 private:
  void start_pool();
  void work();

  Options options_;
  std::mutex init_mutex_;
  std::unique_ptr<runtime::Runtime> runtime_;
  std::shared_ptr<const runtime::Handle> handle_;
  std::unique_ptr<app::App> app_owner_;
  std::atomic<app::App*> app_{nullptr};

  std::mutex post_mutex_;
  void* ui_data_ = nullptr;
  PostFn post_ = nullptr;

  std::once_flag pool_once_;
  std::size_t pool_threads_ = 0;
  std::mutex queue_mutex_;
  std::condition_variable queue_ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;

  std::atomic<bool> backtraces_{false};
};

}  // namespace interop
