// Storage: the data folder's one database file and its five tables. It offers the plain
// reads and writes of the vault record and of the device preferences, raw transactions for
// the sealed store, the wipes, the reset, compaction, and the seal epoch.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/storage/options.h"
#include "foundation/storage/storage_error.h"
#include "result/result.h"

namespace foundation::storage {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

template <class T>
using StorageResult = result::Result<T, StorageError>;

// The tables keyed by text. "document_chunks", keyed by a document name and a sequence
// number, has operations of its own.
enum class Table { vault, documents, settings, preferences };

struct Row {
  std::string key;
  Bytes value;
  bool operator==(const Row&) const = default;
};

struct ChunkRow {
  std::string name;
  std::uint64_t sequence = 0;
  Bytes value;
  bool operator==(const ChunkRow&) const = default;
};

// How many chunks a document holds and the highest sequence number among them.
struct ChunkTail {
  std::uint64_t count = 0;
  std::optional<std::uint64_t> last;
};

// Where a test may make the database fail: beginning a transaction, running one statement
// of it, committing it, or one step of compaction. The hook answers whether the step may
// run; false makes it fail as a store error would. Without a hook nothing is consulted.
enum class FaultPoint { begin, statement, commit, compact };

// When a write transaction's commit reaches the disk. `immediate` follows the store's
// Synchronous mode. `deferred` returns once the log holds the transaction, without a flush:
// the next immediate commit or checkpoint flushes it along, and a power cut before then
// loses this transaction whole, never part of it. Only for writes whose content is already
// durable elsewhere in the store.
enum class Durability : std::uint8_t { immediate, deferred };
using FaultHook = std::function<bool(FaultPoint)>;

class Storage;
namespace detail {
class Connection;
class Checkpointer;

// The right to write, held by one write transaction at a time. Unlike a mutex it may be
// released on another thread than the one that took it, so a transaction may move between
// threads. Writers get it in the order they asked: one that writes many short transactions
// in a row (a snapshot in pieces) lets the others in between them.
class WriterSlot {
 public:
  // Waits until the slot is free; false at once when the calling thread holds it already,
  // since waiting would never end.
  bool acquire();
  bool try_acquire();
  void release();

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  // Tickets: the holder's is `serving_`; the slot is free when no ticket is out.
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
  std::thread::id holder_;
};
}  // namespace detail

// Reads shared by both kinds of transaction. Every read of one transaction sees the same
// committed state (plus, in a write transaction, its own changes).
class Transaction {
 public:
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;

  [[nodiscard]] StorageResult<std::optional<Bytes>> get(Table table, std::string_view key);
  // Every row of the table in key order.
  [[nodiscard]] StorageResult<std::vector<Row>> rows(Table table);
  // The keys in [from, to), ascending, without their values.
  [[nodiscard]] StorageResult<std::vector<std::string>> keys(Table table, std::string_view from, std::string_view to);
  // The chunks of one document whose numbers lie in [from, to], ascending.
  [[nodiscard]] StorageResult<std::vector<ChunkRow>> chunks(
      std::string_view name, std::uint64_t from = 0,
      std::uint64_t to = std::numeric_limits<std::uint64_t>::max());
  // Every chunk row, by name and then by number.
  [[nodiscard]] StorageResult<std::vector<ChunkRow>> all_chunks();
  [[nodiscard]] StorageResult<ChunkTail> chunk_tail(std::string_view name);

 protected:
  Transaction(std::shared_ptr<Storage> storage, detail::Connection* connection);
  ~Transaction();

  [[nodiscard]] StorageResult<void> usable() const;
  // Marks the transaction over for compaction's bookkeeping; idempotent.
  void finish();

  std::shared_ptr<Storage> storage_;
  detail::Connection* connection_;
  bool finished_ = false;
};

// A snapshot of the last commit; it ends when dropped.
class ReadTransaction : public Transaction {
 public:
  ReadTransaction(ReadTransaction&&) noexcept;
  ~ReadTransaction();

 private:
  friend class Storage;
  ReadTransaction(std::shared_ptr<Storage> storage, std::unique_ptr<detail::Connection> connection);

  std::unique_ptr<detail::Connection> owned_;
};

// The one write transaction of the process: applied by `commit`, abandoned when dropped
// without it. Each write method fails on a transaction that has ended.
class WriteTransaction : public Transaction {
 public:
  WriteTransaction(WriteTransaction&&) noexcept;
  ~WriteTransaction();

  // Stores `value` under `key`, replacing any earlier row.
  [[nodiscard]] StorageResult<void> insert(Table table, std::string_view key, ByteView value);
  // Removes the row; an absent key is no error.
  [[nodiscard]] StorageResult<void> remove(Table table, std::string_view key);
  // Removes the rows whose keys lie in [from, to).
  [[nodiscard]] StorageResult<void> remove_range(Table table, std::string_view from, std::string_view to);
  [[nodiscard]] StorageResult<void> clear(Table table);
  // Numbers above the largest signed 64-bit integer are refused.
  [[nodiscard]] StorageResult<void> insert_chunk(std::string_view name, std::uint64_t sequence, ByteView value);
  // Removes the chunks of one document numbered up to `through` (every one by default).
  [[nodiscard]] StorageResult<void> remove_chunks(
      std::string_view name, std::uint64_t through = std::numeric_limits<std::uint64_t>::max());
  [[nodiscard]] StorageResult<void> clear_chunks();
  // Applies every change at once. On failure nothing was applied; either way the
  // transaction is over.
  [[nodiscard]] StorageResult<void> commit();

 private:
  friend class Storage;
  // Takes over `slot`, which the caller has acquired.
  WriteTransaction(std::shared_ptr<Storage> storage, detail::Connection* connection, detail::WriterSlot* slot);
  void abandon();

  detail::WriterSlot* slot_;
};

class Storage : public std::enable_shared_from_this<Storage> {
  struct Token {};

 public:
  // Opens the database file at `path`, creating it and its tables when missing. The file stays
  // locked against every other opening, in this process or another, while the Storage lives.
  [[nodiscard]] static StorageResult<std::shared_ptr<Storage>> open(const std::filesystem::path& path,
                                                                    StorageOptions options = {});

  Storage(Token, int lock_fd, std::unique_ptr<detail::Connection> writer, std::string path,
          Synchronous synchronous);
  ~Storage();
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  [[nodiscard]] StorageResult<ReadTransaction> begin_read();
  // Waits while another write transaction of the process is open. A thread that holds one
  // already gets an error rather than waiting for itself.
  [[nodiscard]] StorageResult<WriteTransaction> begin_write(Durability durability = Durability::immediate);

  [[nodiscard]] StorageResult<std::optional<Bytes>> read_preference(std::string_view key);
  [[nodiscard]] StorageResult<void> write_preference(std::string_view key, ByteView value);
  [[nodiscard]] StorageResult<std::optional<Bytes>> read_vault_entry(std::string_view key);
  [[nodiscard]] StorageResult<void> write_vault_entry(std::string_view key, ByteView value);

  // Empties "documents", "document_chunks" and "settings" and advances the seal epoch.
  [[nodiscard]] StorageResult<void> wipe_user_data();
  // wipe_user_data, then empties "vault" in a second transaction.
  [[nodiscard]] StorageResult<void> wipe_everything();
  // Empties all five tables and advances the seal epoch.
  [[nodiscard]] StorageResult<void> reset();
  // Returns free pages to the file system when it can do so at once; never waits, never fails.
  void compact();
  // Moves the write-ahead log into the file and empties it, so that rows just replaced or
  // erased (an old PIN slot, wiped tables) stay in neither. Waits for running reads up to
  // the busy timeout; a failure only leaves the log for a later checkpoint. Called after
  // writing the vault record and after the wipes.
  void truncate_log();

  std::uint64_t seal_epoch() const { return seal_epoch_.load(); }
  // Called inside the write transaction that empties or re-seals the sealed tables, just
  // before its commit: every sealed store made earlier becomes stale.
  void advance_seal_epoch() { seal_epoch_.fetch_add(1); }

  void set_fault_hook(FaultHook hook);

 private:
  friend class Transaction;
  friend class ReadTransaction;
  friend class WriteTransaction;

  [[nodiscard]] StorageResult<void> fault(FaultPoint point) const;
  [[nodiscard]] StorageResult<std::unique_ptr<detail::Connection>> take_reader();
  void give_back(std::unique_ptr<detail::Connection> reader);
  [[nodiscard]] StorageResult<std::optional<Bytes>> read_one(Table table, std::string_view key);
  [[nodiscard]] StorageResult<void> write_one(Table table, std::string_view key, ByteView value);
  [[nodiscard]] StorageResult<void> run_compaction();

  // Holds the exclusive lock on the file; closed only after every connection (closing any
  // descriptor of the file drops the locks that SQLite holds on it).
  int lock_fd_;
  std::string path_;
  std::shared_mutex handle_lock_;
  detail::WriterSlot writer_slot_;
  std::unique_ptr<detail::Connection> writer_;
  Synchronous synchronous_;
  // Whether the writer's commits currently skip the flush; changed only by the holder of the
  // writer slot, between transactions.
  bool writer_deferred_ = false;
  // Moves the log into the file on a thread of its own, so that no commit waits for it.
  std::unique_ptr<detail::Checkpointer> checkpointer_;
  std::mutex readers_mutex_;
  std::vector<std::unique_ptr<detail::Connection>> idle_readers_;
  std::atomic<std::uint64_t> seal_epoch_{0};
  std::atomic<int> live_transactions_{0};
  mutable std::mutex hook_mutex_;
  std::shared_ptr<const FaultHook> hook_;
  std::atomic<bool> has_hook_{false};
};

}  // namespace foundation::storage
