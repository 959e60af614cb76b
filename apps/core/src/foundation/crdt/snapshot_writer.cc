/*
 * Passes snapshot writes to one background thread through a slot for a single job. start fills the
 * slot and raises busy; serve empties it, writes without the lock, then stores the outcome and
 * lowers busy, which wait and the next start sleep on. The state lives in a block owned jointly by
 * writer and thread, so the writer can be moved while the thread runs.
 */
#include "foundation/crdt/snapshot_writer.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace foundation::crdt {
namespace {

using Pause = std::function<void(const std::string&)>;

std::mutex pause_mutex;
std::shared_ptr<const Pause> pause_hook;

// Hands out a shared copy, so the hook runs without pause_mutex held and outlives its replacement
// during a run.
std::shared_ptr<const Pause> current_pause() {
  std::lock_guard lock(pause_mutex);
  return pause_hook;
}

struct Job {
  std::shared_ptr<const storage::SealedStore> store;
  std::string name;
  std::vector<std::uint8_t> snapshot;
  std::uint64_t through = 0;
};

result::Result<void, DocumentError> write(const Job& job) {
  if (const auto pause = current_pause()) (*pause)(job.name);
  auto written = job.store->write_document_snapshot(job.name, job.snapshot, job.through);
  if (!written) return result::unexpected(DocumentError(std::move(written).error()));
  return {};
}

}  // namespace

void set_snapshot_pause(Pause pause) {
  std::lock_guard lock(pause_mutex);
  // An empty function is stored as null, so the null check in write is enough to avoid calling it.
  pause_hook = pause ? std::make_shared<const Pause>(std::move(pause)) : nullptr;
}

struct SnapshotWriter::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Job> job;  // handed over, not yet taken
  bool busy = false;       // a job handed over has not finished
  bool stopping = false;
  result::Result<void, DocumentError> outcome;
};

SnapshotWriter& SnapshotWriter::operator=(SnapshotWriter&& other) noexcept {
  if (this != &other) {
    // Assigning over a joinable std::thread would terminate the program, so the current thread is
    // ended first.
    stop();
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

SnapshotWriter::~SnapshotWriter() { stop(); }

void SnapshotWriter::stop() {
  // Null before the first start and after being moved from: there is no thread to end.
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->changed.notify_all();
  // The thread finishes the write it holds before it ends.
  if (thread_.joinable()) thread_.join();
}

bool SnapshotWriter::running() const {
  if (!shared_) return false;
  std::lock_guard lock(shared_->mutex);
  return shared_->busy;
}

result::Result<void, DocumentError> SnapshotWriter::wait() {
  if (!shared_) return {};
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [&] { return !shared_->busy; });
  return shared_->outcome;
}

void SnapshotWriter::start(std::shared_ptr<const storage::SealedStore> store, std::string name,
                           std::vector<std::uint8_t> snapshot, std::uint64_t through) {
  Job job{std::move(store), std::move(name), std::move(snapshot), through};
  if (!shared_) shared_ = std::make_shared<Shared>();
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([shared = shared_] { serve(shared); });
    } catch (const std::system_error&) {
      // No thread to be had: the edit waits for its snapshot rather than going without one.
      auto outcome = crdt::write(job);
      std::lock_guard lock(shared_->mutex);
      shared_->outcome = std::move(outcome);
      return;
    }
  }
  std::unique_lock lock(shared_->mutex);
  // Waiting for busy, not just for an empty slot, keeps a second job out while the first is being
  // written.
  shared_->changed.wait(lock, [&] { return !shared_->busy; });
  shared_->job = std::move(job);
  shared_->busy = true;
  lock.unlock();
  shared_->changed.notify_all();
}

void SnapshotWriter::serve(const std::shared_ptr<Shared>& shared) {
  std::unique_lock lock(shared->mutex);
  while (true) {
    shared->changed.wait(lock, [&] { return shared->job.has_value() || shared->stopping; });
    // Tests the job and not stopping, so a job handed over just before the stop is still written;
    // the thread ends on the next round.
    if (!shared->job) return;
    const Job job = std::move(*shared->job);
    shared->job.reset();
    // Without the lock during the write, running can answer at once.
    lock.unlock();
    auto outcome = crdt::write(job);
    lock.lock();
    // Stored under the same lock that lowers busy, so whoever sees busy false also sees this
    // write's outcome.
    shared->outcome = std::move(outcome);
    shared->busy = false;
    shared->changed.notify_all();
  }
}

}  // namespace foundation::crdt
