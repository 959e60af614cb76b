// SnapshotWriter: stores a document's snapshots on a thread of its own, so that the edit whose
// chunk calls for one returns once that chunk is stored, without waiting for the seal and the
// writes of the whole document. One write at a time; dropping the writer waits for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/crdt/document_error.h"
#include "foundation/storage/sealed_store.h"
#include "result/result.h"

namespace foundation::crdt {

class SnapshotWriter {
 public:
  SnapshotWriter() = default;
  SnapshotWriter(SnapshotWriter&& other) noexcept = default;
  SnapshotWriter& operator=(SnapshotWriter&& other) noexcept;
  SnapshotWriter(const SnapshotWriter&) = delete;
  SnapshotWriter& operator=(const SnapshotWriter&) = delete;
  ~SnapshotWriter();

  // Whether the last write handed over has not finished yet.
  bool running() const;
  // Stores `snapshot` under `name` in place of the chunks numbered up to `through`, which it
  // holds; the chunks stored meanwhile stay. Waits first for a write still running. The
  // thread starts with the first write; when none can be started, writes at once.
  void start(std::shared_ptr<const storage::SealedStore> store, std::string name,
             std::vector<std::uint8_t> snapshot, std::uint64_t through);
  // Waits for the last write handed over; its outcome, and success when there was none.
  result::Result<void, DocumentError> wait();

 private:
  struct Shared;
  static void serve(const std::shared_ptr<Shared>& shared);
  void stop();

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// For tests: runs on the writing thread before each snapshot's write, with the document's
// name (none: run nothing). Lets a test hold a write back while edits go on.
void set_snapshot_pause(std::function<void(const std::string& name)> pause);

}  // namespace foundation::crdt
