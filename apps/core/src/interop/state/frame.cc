/*
 * Opens the application once, runs queued jobs on a pool of threads and passes buffers to the UI.
 * Each of the three has its own mutex, so a slow opening does not hold up posting or queueing.
 * Threads start with the first job and drain the queue before they end.
 */
#include "interop/state/frame.h"

#include <cstdlib>

#include "api/wire.h"
#include "foundation/clock/clock.h"
#include "interop/errors/errors.h"
#include "runtime/runtime.h"

namespace interop {

Frame::Frame(Options options) : options_(std::move(options)) {
  std::size_t threads = options_.pool_threads;
  // hardware_concurrency may return 0 when the count is unknown; the minimum below then gives 2.
  if (threads == 0) threads = std::thread::hardware_concurrency();
  // erase_everywhere holds a thread for up to 22 s: never leave a single one.
  pool_threads_ = threads < 2 ? 2 : threads;
}

Frame::~Frame() {
  {
    // Set under the lock so a worker between its check and its sleep cannot miss the wake-up;
    // released before joining because workers need it to leave.
    std::lock_guard hold(queue_mutex_);
    stopping_ = true;
  }
  queue_ready_.notify_all();
  for (auto& worker : workers_) worker.join();
}

result::Result<void, api::CoreError> Frame::init_core(const api::CoreConfig& config) {
  if (app()) return {};
  std::lock_guard hold(init_mutex_);
  // Another caller may have finished the opening while this one waited for the mutex.
  if (app()) return {};
  // The runtime outlives a failed opening, so a retry reuses it.
  if (!runtime_) {
    auto started = runtime::Runtime::start();
    if (!started) throw std::runtime_error("failed to start the async runtime");
    runtime_ = std::move(*started);
    handle_ = std::make_shared<const runtime::Handle>(runtime_->handle());
  }
  auto opened = app::App::open(options_.make_config(config),
                               std::make_shared<foundation::clock::SystemClock>(), handle_);
  if (!opened) return result::unexpected(to_core(opened.error()));
  app_owner_ = std::move(*opened);
  // Published last: this release pairs with the acquire in app().
  app_.store(app_owner_.get(), std::memory_order_release);
  return {};
}

void Frame::set_post(void* ui_data, PostFn poster) {
  std::lock_guard hold(post_mutex_);
  ui_data_ = ui_data;
  post_ = poster;
}

bool Frame::post(std::int64_t port, std::uint8_t* bytes, std::uint32_t len) {
  void* ui_data = nullptr;
  PostFn poster = nullptr;
  {
    // The pair is copied under the lock but called outside it, so a poster can call set_post
    // without deadlock.
    std::lock_guard hold(post_mutex_);
    ui_data = ui_data_;
    poster = post_;
  }
  if (!poster) {
    api::free_buffer(bytes, len);
    return false;
  }
  return poster(ui_data, port, bytes, len);
}

void Frame::submit(std::function<void()> job) {
  std::call_once(pool_once_, [this] { start_pool(); });
  {
    std::lock_guard hold(queue_mutex_);
    queue_.push_back(std::move(job));
  }
  queue_ready_.notify_one();
}

void Frame::start_pool() {
  workers_.reserve(pool_threads_);
  for (std::size_t i = 0; i < pool_threads_; ++i) workers_.emplace_back([this] { work(); });
}

void Frame::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock hold(queue_mutex_);
      queue_ready_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue here means stopping; jobs still queued run first.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // Jobs catch their own faults; this only keeps the thread alive if one escapes.
    try {
      job();
    } catch (...) {
    }
  }
}

}  // namespace interop
