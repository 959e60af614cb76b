#include "foundation/storage/database.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "foundation/storage/sqlite_connection.h"

namespace foundation::storage {
namespace {

using detail::Connection;
using detail::Query;

constexpr std::int64_t kLargestStoredSequence = std::numeric_limits<std::int64_t>::max();
constexpr int kBusyTimeoutMs = 5000;
// Idle read connections kept for reuse; more may exist while many reads run at once.
constexpr std::size_t kIdleReaders = 4;
// Compaction starts only when this many pages (4 KiB each) are free; each of its steps
// returns at most 2048 pages to the file system, for at most kCompactionSteps steps, and it
// stops at the first step that frees nothing.
constexpr std::int64_t kCompactionThreshold = 64;
constexpr const char* kCompactionStep = "PRAGMA incremental_vacuum(2048)";
constexpr int kCompactionSteps = 64;
// Moves the log into the file and empties it.
constexpr const char* kTruncateLog = "PRAGMA wal_checkpoint(TRUNCATE)";
// The log is moved into the file once it holds this many pages, as SQLite's own automatic
// checkpoint would, but by the checkpointer thread.
constexpr int kCheckpointPages = 1000;

// The table names are fixed: no SQL text below is ever built from input.
constexpr std::array<const char*, 4> kTableNames = {"vault", "documents", "settings", "preferences"};
constexpr const char* kCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS vault (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL) STRICT, WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS documents (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL) STRICT, WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS document_chunks (name TEXT NOT NULL, seq INTEGER NOT NULL, value BLOB NOT NULL, "
    "PRIMARY KEY (name, seq)) STRICT, WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL) STRICT, WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS preferences (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL) STRICT, "
    "WITHOUT ROWID",
};

struct TableSql {
  std::string get, insert, remove, rows, clear, keys, remove_range;
};

const TableSql& sql_for(Table table) {
  static const std::array<TableSql, kTableNames.size()> all = [] {
    std::array<TableSql, kTableNames.size()> built;
    for (std::size_t i = 0; i < kTableNames.size(); ++i) {
      const std::string name = kTableNames[i];
      built[i] = TableSql{
          "SELECT value FROM " + name + " WHERE key = ?1",
          "INSERT INTO " + name + " (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
          "DELETE FROM " + name + " WHERE key = ?1",
          "SELECT key, value FROM " + name + " ORDER BY key",
          "DELETE FROM " + name,
          "SELECT key FROM " + name + " WHERE key >= ?1 AND key < ?2 ORDER BY key",
          "DELETE FROM " + name + " WHERE key >= ?1 AND key < ?2",
      };
    }
    return built;
  }();
  return all[static_cast<std::size_t>(table)];
}

constexpr std::string_view kChunkRange =
    "SELECT name, seq, value FROM document_chunks WHERE name = ?1 AND seq BETWEEN ?2 AND ?3 ORDER BY seq";
constexpr std::string_view kChunkAll = "SELECT name, seq, value FROM document_chunks ORDER BY name, seq";
constexpr std::string_view kChunkTail = "SELECT count(*), max(seq) FROM document_chunks WHERE name = ?1";
constexpr std::string_view kChunkInsert =
    "INSERT INTO document_chunks (name, seq, value) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (name, seq) DO UPDATE SET value = excluded.value";
constexpr std::string_view kChunkRemove = "DELETE FROM document_chunks WHERE name = ?1 AND seq <= ?2";
constexpr std::string_view kChunkClear = "DELETE FROM document_chunks";

StorageResult<void> run(Connection& connection, std::string_view sql) {
  RESULT_TRY(Query query, connection.query(sql));
  return query.run();
}

StorageResult<std::vector<ChunkRow>> collect_chunks(Query& query) {
  std::vector<ChunkRow> found;
  while (true) {
    RESULT_TRY(const bool row, query.step());
    if (!row) return found;
    found.push_back(ChunkRow{query.text(0), static_cast<std::uint64_t>(query.integer(1)), query.blob(2)});
  }
}

const char* synchronous_pragma(Synchronous mode) {
  switch (mode) {
    case Synchronous::normal:
      return "PRAGMA synchronous = NORMAL";
    case Synchronous::off:
      return "PRAGMA synchronous = OFF";
    case Synchronous::full:
      break;
  }
  return "PRAGMA synchronous = FULL";
}

StorageResult<void> configure(Connection& connection, bool writer, Synchronous synchronous = Synchronous::full) {
  RESULT_TRY_VOID(connection.set_busy_timeout(kBusyTimeoutMs));
  if (!writer) {
    // Readers map the file: a document's snapshot spans hundreds of overflow pages, which a
    // read would otherwise fetch one system call each.
    RESULT_TRY_VOID(connection.exec("PRAGMA mmap_size = 268435456"));
    return connection.exec("PRAGMA query_only = ON");
  }
  // Incremental vacuum can only be chosen before the first table exists; on an older file
  // the pragma changes nothing.
  RESULT_TRY_VOID(connection.exec("PRAGMA auto_vacuum = INCREMENTAL"));
  RESULT_TRY(Query mode, connection.query("PRAGMA journal_mode = WAL"));
  RESULT_TRY(const bool row, mode.step());
  if (!row || mode.text(0) != "wal") return result::unexpected(StorageError::database("cannot use write-ahead logging"));
  // In production a committed write (a failed PIN attempt, for one) must survive a power cut.
  RESULT_TRY_VOID(connection.exec(synchronous_pragma(synchronous)));
  // Erased rows are overwritten rather than left in free pages.
  RESULT_TRY_VOID(connection.exec("PRAGMA secure_delete = ON"));
  return connection.exec("PRAGMA journal_size_limit = 8388608");
}

StorageError system_error(const char* what, int error) {
  return StorageError::database(std::string(what) + ": " + std::strerror(error));
}

StorageError in_use() { return StorageError::database("the database file is already in use"); }

// The database files this process holds open. Closing any descriptor of a file drops every
// record lock the process holds on it, the engine's own included, so a second opening inside
// the process is refused here, before it opens a descriptor of its own.
using FileId = std::pair<dev_t, ino_t>;
struct OpenFiles {
  std::mutex mutex;
  std::set<FileId> ids;
};

// Never destroyed: a Storage kept by a static object may end after this file's statics.
OpenFiles& open_files() {
  union Kept {
    OpenFiles files;
    Kept() : files() {}
    ~Kept() {}
  };
  static Kept kept;
  return kept.files;
}

FileId file_id(const struct stat& status) { return {status.st_dev, status.st_ino}; }

// The file, its write-ahead log and its shared-memory index hold the vault's slots and the
// sealed rows: nobody but the owner may read them. The engine gives the log and the index
// the mode of the database file; those left by an older version are tightened here.
constexpr mode_t kGroupAndOthers = S_IRWXG | S_IRWXO;

StorageResult<void> make_private(const std::string& file, int fd, const struct stat& status) {
  if ((status.st_mode & kGroupAndOthers) != 0 && ::fchmod(fd, status.st_mode & ~kGroupAndOthers & 07777) != 0) {
    return result::unexpected(system_error("cannot make the database file private", errno));
  }
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string companion = file + suffix;
    struct stat companion_status {};
    if (::lstat(companion.c_str(), &companion_status) != 0) {
      if (errno == ENOENT) continue;
      return result::unexpected(system_error("cannot make the database file private", errno));
    }
    if (!S_ISREG(companion_status.st_mode) || (companion_status.st_mode & kGroupAndOthers) == 0) continue;
    if (::chmod(companion.c_str(), companion_status.st_mode & ~kGroupAndOthers & 07777) != 0) {
      return result::unexpected(system_error("cannot make the database file private", errno));
    }
  }
  return {};
}

}  // namespace

// ---- Transaction ----

Transaction::Transaction(std::shared_ptr<Storage> storage, detail::Connection* connection)
    : storage_(std::move(storage)), connection_(connection) {
  storage_->live_transactions_.fetch_add(1);
}

Transaction::Transaction(Transaction&& other) noexcept
    : storage_(std::move(other.storage_)),
      connection_(std::exchange(other.connection_, nullptr)),
      finished_(std::exchange(other.finished_, true)) {}

Transaction::~Transaction() { finish(); }

void Transaction::finish() {
  if (finished_ || storage_ == nullptr) return;
  finished_ = true;
  storage_->live_transactions_.fetch_sub(1);
}

StorageResult<void> Transaction::usable() const {
  if (finished_) return result::unexpected(StorageError::database("the transaction has ended"));
  return storage_->fault(FaultPoint::statement);
}

StorageResult<std::optional<Bytes>> Transaction::get(Table table, std::string_view key) {
  RESULT_TRY_VOID(usable());
  RESULT_TRY(Query query, connection_->query(sql_for(table).get));
  query.bind(1, key);
  RESULT_TRY(const bool row, query.step());
  if (!row) return std::optional<Bytes>();
  return std::optional<Bytes>(query.blob(0));
}

StorageResult<std::vector<Row>> Transaction::rows(Table table) {
  RESULT_TRY_VOID(usable());
  RESULT_TRY(Query query, connection_->query(sql_for(table).rows));
  std::vector<Row> found;
  while (true) {
    RESULT_TRY(const bool row, query.step());
    if (!row) return found;
    found.push_back(Row{query.text(0), query.blob(1)});
  }
}

StorageResult<std::vector<std::string>> Transaction::keys(Table table, std::string_view from, std::string_view to) {
  RESULT_TRY_VOID(usable());
  RESULT_TRY(Query query, connection_->query(sql_for(table).keys));
  query.bind(1, from).bind(2, to);
  std::vector<std::string> found;
  while (true) {
    RESULT_TRY(const bool row, query.step());
    if (!row) return found;
    found.push_back(query.text(0));
  }
}

StorageResult<std::vector<ChunkRow>> Transaction::chunks(std::string_view name, std::uint64_t from,
                                                         std::uint64_t to) {
  RESULT_TRY_VOID(usable());
  // No stored number exceeds the signed range, so the bounds are clamped to it.
  if (from > static_cast<std::uint64_t>(kLargestStoredSequence) || from > to) return std::vector<ChunkRow>();
  const auto upper = static_cast<std::int64_t>(std::min<std::uint64_t>(to, kLargestStoredSequence));
  RESULT_TRY(Query query, connection_->query(kChunkRange));
  query.bind(1, name).bind(2, static_cast<std::int64_t>(from)).bind(3, upper);
  return collect_chunks(query);
}

StorageResult<std::vector<ChunkRow>> Transaction::all_chunks() {
  RESULT_TRY_VOID(usable());
  RESULT_TRY(Query query, connection_->query(kChunkAll));
  return collect_chunks(query);
}

StorageResult<ChunkTail> Transaction::chunk_tail(std::string_view name) {
  RESULT_TRY_VOID(usable());
  RESULT_TRY(Query query, connection_->query(kChunkTail));
  query.bind(1, name);
  RESULT_TRY(const bool row, query.step());
  ChunkTail tail;
  if (row) {
    tail.count = static_cast<std::uint64_t>(query.integer(0));
    if (!query.is_null(1)) tail.last = static_cast<std::uint64_t>(query.integer(1));
  }
  return tail;
}

// ---- ReadTransaction ----

ReadTransaction::ReadTransaction(std::shared_ptr<Storage> storage, std::unique_ptr<detail::Connection> connection)
    : Transaction(std::move(storage), connection.get()), owned_(std::move(connection)) {}

ReadTransaction::ReadTransaction(ReadTransaction&& other) noexcept
    : Transaction(std::move(other)), owned_(std::move(other.owned_)) {}

ReadTransaction::~ReadTransaction() {
  if (owned_ == nullptr) return;
  // A read changes nothing; ending it releases the snapshot. A connection that cannot end
  // its transaction is closed rather than reused.
  const bool ended = !owned_->in_transaction() || run(*owned_, "ROLLBACK").has_value();
  if (ended) storage_->give_back(std::move(owned_));
  finish();
}

// ---- WriteTransaction ----

WriteTransaction::WriteTransaction(std::shared_ptr<Storage> storage, detail::Connection* connection,
                                   detail::WriterSlot* slot)
    : Transaction(std::move(storage), connection), slot_(slot) {}

WriteTransaction::WriteTransaction(WriteTransaction&& other) noexcept
    : Transaction(std::move(other)), slot_(std::exchange(other.slot_, nullptr)) {}

WriteTransaction::~WriteTransaction() { abandon(); }

void WriteTransaction::abandon() {
  if (slot_ == nullptr) return;
  if (connection_->in_transaction()) (void)run(*connection_, "ROLLBACK");
  finish();
  std::exchange(slot_, nullptr)->release();
}

StorageResult<void> WriteTransaction::insert(Table table, std::string_view key, ByteView value) {
  RESULT_TRY_VOID(usable());
  RESULT_TRY(Query query, connection_->query(sql_for(table).insert));
  query.bind(1, key).bind(2, value);
  return query.run();
}

StorageResult<void> WriteTransaction::remove(Table table, std::string_view key) {
  RESULT_TRY_VOID(usable());
  RESULT_TRY(Query query, connection_->query(sql_for(table).remove));
  query.bind(1, key);
  return query.run();
}

StorageResult<void> WriteTransaction::remove_range(Table table, std::string_view from, std::string_view to) {
  RESULT_TRY_VOID(usable());
  RESULT_TRY(Query query, connection_->query(sql_for(table).remove_range));
  query.bind(1, from).bind(2, to);
  return query.run();
}

StorageResult<void> WriteTransaction::clear(Table table) {
  RESULT_TRY_VOID(usable());
  return run(*connection_, sql_for(table).clear);
}

StorageResult<void> WriteTransaction::insert_chunk(std::string_view name, std::uint64_t sequence, ByteView value) {
  RESULT_TRY_VOID(usable());
  if (sequence > static_cast<std::uint64_t>(kLargestStoredSequence))
    return result::unexpected(StorageError::database("sequence number out of range"));
  RESULT_TRY(Query query, connection_->query(kChunkInsert));
  query.bind(1, name).bind(2, static_cast<std::int64_t>(sequence)).bind(3, value);
  return query.run();
}

StorageResult<void> WriteTransaction::remove_chunks(std::string_view name, std::uint64_t through) {
  RESULT_TRY_VOID(usable());
  RESULT_TRY(Query query, connection_->query(kChunkRemove));
  query.bind(1, name).bind(2, static_cast<std::int64_t>(std::min<std::uint64_t>(through, kLargestStoredSequence)));
  return query.run();
}

StorageResult<void> WriteTransaction::clear_chunks() {
  RESULT_TRY_VOID(usable());
  return run(*connection_, kChunkClear);
}

StorageResult<void> WriteTransaction::commit() {
  if (finished_) return result::unexpected(StorageError::database("the transaction has ended"));
  auto outcome = storage_->fault(FaultPoint::commit);
  if (outcome) outcome = run(*connection_, "COMMIT");
  // A failed commit may leave the transaction open; abandoning rolls it back, so a reported
  // failure always means that nothing was written.
  abandon();
  return outcome;
}

// ---- WriterSlot ----

namespace detail {

bool WriterSlot::acquire() {
  std::unique_lock lock(mutex_);
  if (next_ != serving_ && holder_ == std::this_thread::get_id()) return false;
  const std::uint64_t ticket = next_++;
  freed_.wait(lock, [&] { return serving_ == ticket; });
  holder_ = std::this_thread::get_id();
  return true;
}

bool WriterSlot::try_acquire() {
  std::lock_guard lock(mutex_);
  if (next_ != serving_) return false;
  ++next_;
  holder_ = std::this_thread::get_id();
  return true;
}

void WriterSlot::release() {
  {
    std::lock_guard lock(mutex_);
    ++serving_;
    holder_ = {};
  }
  // Every waiter looks whether its ticket is served now.
  freed_.notify_all();
}

}  // namespace detail

// ---- Storage ----

// ---- Checkpointer ----

namespace detail {

// SQLite's automatic checkpoint runs inside the commit that crosses its threshold: that
// commit then copies the whole log into the file and syncs it, tens of milliseconds after a
// snapshot. Here the writer's commits only signal, and a thread with its own connection runs
// a passive checkpoint, which never blocks the writer nor waits for readers. Explicit
// checkpoints (truncate_log, compaction) still run on the writer and wait for this one.
class Checkpointer {
 public:
  explicit Checkpointer(std::string path) : path_(std::move(path)) {}
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;
  ~Checkpointer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  // Called by SQLite after each commit of the writer, with the pages the log holds.
  static int after_commit(void* self, sqlite3*, const char*, int pages) {
    if (pages >= kCheckpointPages) static_cast<Checkpointer*>(self)->request();
    return SQLITE_OK;
  }

 private:
  void request() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      wanted_ = true;
      // Started on first need: most stores never grow a log that large.
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
  }

  void run() {
    std::unique_ptr<Connection> connection;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return wanted_ || stopping_; });
      if (stopping_) break;
      wanted_ = false;
      lock.unlock();
      if (!connection) {
        // A connection knows the file is in log mode only once it has read it.
        auto opened = Connection::open(path_);
        if (opened && (*opened)->integer("PRAGMA schema_version")) connection = std::move(*opened);
      }
      // A failure (a truncation running on the writer) leaves the log to the next request.
      if (connection)
        (void)sqlite3_wal_checkpoint_v2(connection->raw(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      lock.lock();
    }
    lock.unlock();
    connection.reset();
  }

  std::string path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool wanted_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace detail

Storage::Storage(Token, int lock_fd, std::unique_ptr<detail::Connection> writer, std::string path,
                 Synchronous synchronous)
    : lock_fd_(lock_fd),
      path_(std::move(path)),
      writer_(std::move(writer)),
      synchronous_(synchronous),
      checkpointer_(std::make_unique<detail::Checkpointer>(path_)) {
  // Replaces SQLite's automatic checkpoint on the writer.
  sqlite3_wal_hook(writer_->raw(), &detail::Checkpointer::after_commit, checkpointer_.get());
}

Storage::~Storage() {
  idle_readers_.clear();
  writer_.reset();
  // Its connection closes before the lock's descriptor does.
  checkpointer_.reset();
  OpenFiles& files = open_files();
  std::lock_guard lock(files.mutex);
  struct stat status {};
  if (::fstat(lock_fd_, &status) == 0) files.ids.erase(file_id(status));
  ::close(lock_fd_);
}

StorageResult<std::shared_ptr<Storage>> Storage::open(const std::filesystem::path& path, StorageOptions options) {
  const std::string file = path.string();
  // Held until the file is registered, so that two openings in this process cannot both pass.
  OpenFiles& files = open_files();
  std::lock_guard registry(files.mutex);
  struct stat status {};
  if (::stat(file.c_str(), &status) == 0 && files.ids.contains(file_id(status))) {
    return result::unexpected(in_use());
  }
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return result::unexpected(system_error("cannot open the database file", errno));
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return result::unexpected(system_error("cannot open the database file", error));
  }
  // Another process holding the file keeps this one out; inside this process the registry
  // above does, since two Storages over one file would each keep their own seal epoch.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return result::unexpected(in_use());
    return result::unexpected(system_error("cannot lock the database file", error));
  }
  if (auto made_private = make_private(file, fd, status); !made_private) {
    ::close(fd);
    return result::unexpected(std::move(made_private).error());
  }
  auto writer = Connection::open(file);
  auto ready = writer ? configure(**writer, true, options.synchronous) : StorageResult<void>(result::unexpected(writer.error()));
  if (ready) {
    ready = run(**writer, "BEGIN IMMEDIATE");
    for (const char* create : kCreateTables) {
      if (ready) ready = (*writer)->exec(create);
    }
    if (ready) ready = run(**writer, "COMMIT");
  }
  if (!ready) {
    if (writer) writer->reset();
    ::close(fd);
    return result::unexpected(std::move(ready).error());
  }
  files.ids.insert(file_id(status));
  return std::make_shared<Storage>(Token{}, fd, std::move(*writer), file, options.synchronous);
}

StorageResult<void> Storage::fault(FaultPoint point) const {
  if (!has_hook_.load(std::memory_order_acquire)) return {};
  std::shared_ptr<const FaultHook> hook;
  {
    std::lock_guard lock(hook_mutex_);
    hook = hook_;
  }
  if (hook && *hook && !(*hook)(point)) return result::unexpected(StorageError::database("injected fault"));
  return {};
}

void Storage::set_fault_hook(FaultHook hook) {
  std::lock_guard lock(hook_mutex_);
  has_hook_.store(static_cast<bool>(hook), std::memory_order_release);
  hook_ = hook ? std::make_shared<const FaultHook>(std::move(hook)) : nullptr;
}

StorageResult<std::unique_ptr<detail::Connection>> Storage::take_reader() {
  {
    std::lock_guard lock(readers_mutex_);
    if (!idle_readers_.empty()) {
      auto reader = std::move(idle_readers_.back());
      idle_readers_.pop_back();
      return reader;
    }
  }
  RESULT_TRY(auto reader, Connection::open(path_));
  RESULT_TRY_VOID(configure(*reader, false));
  return reader;
}

void Storage::give_back(std::unique_ptr<detail::Connection> reader) {
  std::lock_guard lock(readers_mutex_);
  if (idle_readers_.size() < kIdleReaders) idle_readers_.push_back(std::move(reader));
}

StorageResult<ReadTransaction> Storage::begin_read() {
  std::shared_lock lock(handle_lock_);
  RESULT_TRY_VOID(fault(FaultPoint::begin));
  RESULT_TRY(auto reader, take_reader());
  // A deferred transaction takes its snapshot at its first read; reading the schema here
  // pins the snapshot to the moment the transaction begins.
  auto begun = run(*reader, "BEGIN");
  if (begun) begun = run(*reader, "SELECT count(*) FROM sqlite_schema");
  if (!begun) {
    if (reader->in_transaction()) (void)run(*reader, "ROLLBACK");
    give_back(std::move(reader));
    return result::unexpected(std::move(begun).error());
  }
  return ReadTransaction(shared_from_this(), std::move(reader));
}

StorageResult<WriteTransaction> Storage::begin_write(Durability durability) {
  std::shared_lock lock(handle_lock_);
  if (!writer_slot_.acquire()) {
    return result::unexpected(StorageError::database("a write transaction is already open on this thread"));
  }
  // From here the transaction owns the slot: any failure below releases it.
  WriteTransaction transaction(shared_from_this(), writer_.get(), &writer_slot_);
  RESULT_TRY_VOID(fault(FaultPoint::begin));
  // The level can change only outside a transaction; it is set for every transaction that
  // needs another one than the last, so an immediate commit never inherits a deferred one.
  const bool deferred = durability == Durability::deferred && synchronous_ == Synchronous::full;
  if (deferred != writer_deferred_) {
    RESULT_TRY_VOID(writer_->exec(synchronous_pragma(deferred ? Synchronous::normal : synchronous_)));
    writer_deferred_ = deferred;
  }
  RESULT_TRY_VOID(run(*writer_, "BEGIN IMMEDIATE"));
  return transaction;
}

StorageResult<std::optional<Bytes>> Storage::read_one(Table table, std::string_view key) {
  RESULT_TRY(ReadTransaction transaction, begin_read());
  return transaction.get(table, key);
}

StorageResult<void> Storage::write_one(Table table, std::string_view key, ByteView value) {
  RESULT_TRY(WriteTransaction transaction, begin_write());
  RESULT_TRY_VOID(transaction.insert(table, key, value));
  return transaction.commit();
}

StorageResult<std::optional<Bytes>> Storage::read_preference(std::string_view key) {
  return read_one(Table::preferences, key);
}
StorageResult<void> Storage::write_preference(std::string_view key, ByteView value) {
  return write_one(Table::preferences, key, value);
}
StorageResult<std::optional<Bytes>> Storage::read_vault_entry(std::string_view key) {
  return read_one(Table::vault, key);
}
StorageResult<void> Storage::write_vault_entry(std::string_view key, ByteView value) {
  RESULT_TRY_VOID(write_one(Table::vault, key, value));
  truncate_log();
  return {};
}

StorageResult<void> Storage::wipe_user_data() {
  RESULT_TRY(WriteTransaction transaction, begin_write());
  RESULT_TRY_VOID(transaction.clear(Table::documents));
  RESULT_TRY_VOID(transaction.clear_chunks());
  RESULT_TRY_VOID(transaction.clear(Table::settings));
  advance_seal_epoch();
  RESULT_TRY_VOID(transaction.commit());
  truncate_log();
  return {};
}

StorageResult<void> Storage::wipe_everything() {
  RESULT_TRY_VOID(wipe_user_data());
  RESULT_TRY(WriteTransaction transaction, begin_write());
  RESULT_TRY_VOID(transaction.clear(Table::vault));
  RESULT_TRY_VOID(transaction.commit());
  truncate_log();
  return {};
}

StorageResult<void> Storage::reset() {
  RESULT_TRY(WriteTransaction transaction, begin_write());
  RESULT_TRY_VOID(transaction.clear(Table::vault));
  RESULT_TRY_VOID(transaction.clear(Table::documents));
  RESULT_TRY_VOID(transaction.clear_chunks());
  RESULT_TRY_VOID(transaction.clear(Table::settings));
  RESULT_TRY_VOID(transaction.clear(Table::preferences));
  advance_seal_epoch();
  RESULT_TRY_VOID(transaction.commit());
  truncate_log();
  return {};
}

void Storage::truncate_log() {
  std::shared_lock lock(handle_lock_);
  // A thread inside a write transaction would wait for itself.
  if (!writer_slot_.acquire()) return;
  (void)run(*writer_, kTruncateLog);
  writer_slot_.release();
}

void Storage::compact() {
  std::unique_lock lock(handle_lock_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  // Any live transaction, read or write, makes compaction fail silently, as the store's
  // own would: the file stays as it is.
  if (live_transactions_.load() != 0) return;
  if (!writer_slot_.try_acquire()) return;
  (void)run_compaction();
  writer_slot_.release();
}

StorageResult<void> Storage::run_compaction() {
  RESULT_TRY(std::int64_t free_pages, writer_->integer("PRAGMA freelist_count"));
  if (free_pages >= kCompactionThreshold) {
    for (int step = 0; step < kCompactionSteps && free_pages > 0; ++step) {
      RESULT_TRY_VOID(fault(FaultPoint::compact));
      RESULT_TRY_VOID(run(*writer_, kCompactionStep));
      RESULT_TRY(const std::int64_t left, writer_->integer("PRAGMA freelist_count"));
      if (left >= free_pages) break;
      free_pages = left;
    }
  }
  // Empties the log into the file, so that the file itself shrinks.
  RESULT_TRY_VOID(fault(FaultPoint::compact));
  return run(*writer_, kTruncateLog);
}

}  // namespace foundation::storage
