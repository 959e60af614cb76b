/*
 * Runs SQL over one SQLite connection and turns each failing SQLite result it checks into a
 * StorageError. A caller asks the Connection for a Query on a cached statement, binds values,
 * steps, and reads columns while a row is current. Bind failures are held in the Query and come
 * out of its next step, so binds can be chained unchecked. Bound text and blobs are not copied:
 * they must outlive the stepping. The cache holds one statement per SQL text, so one use of a text
 * has to end before the next begins.
 */
#include "foundation/storage/sqlite_connection.h"

#include <climits>

namespace foundation::storage::detail {
namespace {

// The connection's message describes its latest failure; a failure that did not go through
// the connection (a value too large to bind) is described by its code.
StorageError error_of(sqlite3* db, int rc) {
  return StorageError::database(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

}  // namespace

Query::~Query() {
  // A moved-from Query holds null: the statement then belongs to the Query it was moved into,
  // which does the reset.
  if (statement_ == nullptr) return;
  sqlite3_reset(statement_);
  // A reset keeps the bindings, and these may point into the caller's memory, which can be gone by
  // the next use of the cached statement.
  sqlite3_clear_bindings(statement_);
}

void Query::note_bind(int rc) {
  // The first failure is kept; later ones on the same Query do not overwrite it.
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
}

Query& Query::bind(int index, std::string_view text) {
  // SQLite takes the length as an int here, so a larger size is recorded as too big instead of
  // being narrowed.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    note_bind(SQLITE_TOOBIG);
    return *this;
  }
  // A null pointer would bind SQL NULL; an empty text must stay an empty text.
  note_bind(sqlite3_bind_text(statement_, index, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
                              SQLITE_STATIC));
  return *this;
}

Query& Query::bind(int index, std::span<const std::uint8_t> bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    note_bind(SQLITE_TOOBIG);
  } else if (bytes.empty()) {
    // sqlite3_bind_blob with no data binds NULL, not an empty value.
    note_bind(sqlite3_bind_zeroblob(statement_, index, 0));
  } else {
    note_bind(sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC));
  }
  return *this;
}

Query& Query::bind(int index, std::int64_t number) {
  note_bind(sqlite3_bind_int64(statement_, index, number));
  return *this;
}

result::Result<bool, StorageError> Query::step() {
  // A parameter whose bind failed would run as its old value or NULL, so the statement is not
  // started at all.
  if (bind_error_ != SQLITE_OK) return result::unexpected(error_of(nullptr, bind_error_));
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return result::unexpected(error_of(db_, rc));
}

result::Result<void, StorageError> Query::run() {
  while (true) {
    RESULT_TRY(const bool row, step());
    if (!row) return {};
  }
}

std::string Query::text(int column) const {
  // The text is fetched before its size, since fetching may convert the value and so change its
  // byte count. The size, not a terminator, ends the string, so a NUL inside is kept.
  const auto* data = sqlite3_column_text(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  if (data == nullptr || size <= 0) return {};
  return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::vector<std::uint8_t> Query::blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
  const int size = sqlite3_column_bytes(statement_, column);
  // An empty blob also comes back as a null pointer, so NULL and empty both read as an empty
  // vector; is_null tells them apart.
  if (data == nullptr || size <= 0) return {};
  return std::vector<std::uint8_t>(data, data + size);
}

result::Result<std::unique_ptr<Connection>, StorageError> Connection::open(const std::string& path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                                     SQLITE_OPEN_PRIVATECACHE,
                                 nullptr);
  // SQLite can hand out a handle even when opening fails. Owning it before the check closes it on
  // that path too, after its message has been read.
  DatabaseHandle db(raw);
  if (rc != SQLITE_OK) return result::unexpected(error_of(raw, rc));
  // The schema is our own: no trigger, view or function stored in the file may run code.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  return std::make_unique<Connection>(std::move(db));
}

result::Result<Query, StorageError> Connection::query(std::string_view sql) {
  auto found = statements_.find(sql);
  if (found == statements_.end()) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    StatementHandle statement(raw);
    if (rc != SQLITE_OK) return result::unexpected(error_of(db_.get(), rc));
    // Only a statement that prepared well is cached, under its own copy of the text, as the
    // caller's view may not last.
    found = statements_.emplace(std::string(sql), std::move(statement)).first;
  }
  return Query(db_.get(), found->second.get());
}

result::Result<void, StorageError> Connection::exec(const char* sql) {
  const int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return result::unexpected(error_of(db_.get(), rc));
  return {};
}

result::Result<std::int64_t, StorageError> Connection::integer(std::string_view sql) {
  RESULT_TRY(Query query, this->query(sql));
  RESULT_TRY(const bool row, query.step());
  // A statement that yields no row counts as 0.
  return row ? query.integer(0) : 0;
}

result::Result<void, StorageError> Connection::set_busy_timeout(int milliseconds) {
  const int rc = sqlite3_busy_timeout(db_.get(), milliseconds);
  if (rc != SQLITE_OK) return result::unexpected(error_of(db_.get(), rc));
  return {};
}

}  // namespace foundation::storage::detail
