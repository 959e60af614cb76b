// One SQLite connection with owned handles and a per-connection cache of prepared
// statements. Only fixed SQL text reaches it; every value travels as a bound parameter.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/storage/storage_error.h"
#include "result/result.h"

namespace foundation::storage::detail {

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using DatabaseHandle = std::unique_ptr<sqlite3, DatabaseCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// A cached statement in use. Ending the use resets it, so that a half-read SELECT never keeps
// a snapshot of the database open after the call that ran it.
class Query {
 public:
  Query(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
  Query(Query&& other) noexcept
      : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)), bind_error_(other.bind_error_) {}
  Query& operator=(Query&&) = delete;
  ~Query();

  Query& bind(int index, std::string_view text);
  Query& bind(int index, std::span<const std::uint8_t> bytes);
  Query& bind(int index, std::int64_t number);

  // true: a row is ready; false: the statement ran to its end.
  [[nodiscard]] result::Result<bool, StorageError> step();
  // Steps to the end, ignoring any rows.
  [[nodiscard]] result::Result<void, StorageError> run();

  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  bool is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  std::string text(int column) const;
  std::vector<std::uint8_t> blob(int column) const;

 private:
  void note_bind(int rc);

  sqlite3* db_;
  sqlite3_stmt* statement_;
  int bind_error_ = SQLITE_OK;
};

class Connection {
 public:
  // Opens (creating when missing) the file at `path` in read-write mode.
  [[nodiscard]] static result::Result<std::unique_ptr<Connection>, StorageError> open(const std::string& path);

  // The cached statement for `sql`, prepared on first use.
  [[nodiscard]] result::Result<Query, StorageError> query(std::string_view sql);
  // Runs fixed SQL text that takes no parameters (pragmas, schema).
  [[nodiscard]] result::Result<void, StorageError> exec(const char* sql);
  // The single integer a pragma or aggregate answers.
  [[nodiscard]] result::Result<std::int64_t, StorageError> integer(std::string_view sql);

  explicit Connection(DatabaseHandle db) : db_(std::move(db)) {}

  [[nodiscard]] result::Result<void, StorageError> set_busy_timeout(int milliseconds);
  bool in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }
  sqlite3* raw() const { return db_.get(); }

 private:
  // Statements are finalised before the connection closes (members die in reverse order).
  DatabaseHandle db_;
  std::map<std::string, StatementHandle, std::less<>> statements_;
};

}  // namespace foundation::storage::detail
