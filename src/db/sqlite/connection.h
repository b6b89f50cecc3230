// The SQLite session (one file handle under a mutex, shared by copies), opening a file, running DDL
// atomically, and small helpers over the SQLite C API shared by the SQLite modules. Everything here
// blocks on file I/O: background work only. REQUIRES for functions taking `sqlite3*`: the caller
// holds that SqliteDb's mutex.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <filesystem>
#include <memory>

#include "db/sqlite/errors.h"
#include "platform/mutex.h"

namespace tavoln::db {

// Stops the statement running on one SQLite connection without taking its mutex.
// The handle is cleared (under the lock) before the database is closed.
struct SqliteInterrupt {
  platform::Mutex mutex;
  sqlite3* handle GUARDED_BY(mutex) = nullptr;
  void interrupt();
};

// One open database file.
struct SqliteDb {
  platform::Mutex mutex;
  sqlite3* handle GUARDED_BY(mutex) = nullptr;  // owned; closed when the last copy goes
  std::shared_ptr<SqliteInterrupt> interrupt = std::make_shared<SqliteInterrupt>();
  SqliteDb() = default;
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;
  ~SqliteDb();
};

// Safe to copy between threads; copies share one file handle.
struct SqliteConnection {
  std::shared_ptr<SqliteDb> db;
  std::shared_ptr<const std::filesystem::path> path;
  bool read_only = false;
  bool query_timeout = false;  // per copy
};

// Opens a SQLite file (creating it only with `create`); query-timeout flag off. The one place
// a SQLite handle is opened: every handle gets the two-argument fts3_tokenizer() off,
// DEFENSIVE on and the schema untrusted.
std::expected<SqliteConnection, std::string> open_sqlite_file(const std::filesystem::path& path,
                                                              bool create, bool read_only);

// Why `path` cannot be opened as a database file: only a regular file (or a symbolic link
// to one) opens; a missing one only with `create`. Never opens the path.
std::expected<void, std::string> sqlite_path_problem(const std::filesystem::path& path,
                                                     bool create);

inline constexpr int kSqliteBusyTimeoutMs = 5000;

// Flags for sqlite3_open_v2: read-only wins over create.
int sqlite_open_flags(bool create, bool read_only);

// "file:" URI naming exactly `path` (every byte outside [A-Za-z0-9-._~/] percent-encoded),
// so a path that itself starts with "file:" or holds "?" is never read as URI parameters.
std::string sqlite_file_uri(std::string_view path);

// Empty when the system library has what the engine relies on; otherwise the problem.
std::string sqlite_library_problem();

// Runs `sql` (one or more statements) as one transaction; the user's message on failure.
std::expected<void, std::string> run_sqlite_in_transaction(SqliteDb& db, std::string_view sql)
    LOCKS_EXCLUDED(db.mutex);

// Schema objects whose name equals `name` ignoring ASCII case.
std::expected<std::int64_t, SqliteError> sqlite_name_exists(sqlite3* db, std::string_view name);

// A prepared statement, finalized when dropped.
class SqliteStmt {
 public:
  SqliteStmt() = default;
  explicit SqliteStmt(sqlite3_stmt* s) : stmt_(s) {}
  SqliteStmt(SqliteStmt&& o) noexcept : stmt_(o.stmt_) { o.stmt_ = nullptr; }
  SqliteStmt& operator=(SqliteStmt&& o) noexcept {
    std::swap(stmt_, o.stmt_);
    return *this;
  }
  SqliteStmt(const SqliteStmt&) = delete;
  SqliteStmt& operator=(const SqliteStmt&) = delete;
  ~SqliteStmt() { sqlite3_finalize(stmt_); }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Prepares the whole of `sql` as one statement; text left after it (other than blanks and
// comments) is an error, never silently dropped, so outside text (a filter, DDL read from the
// file) cannot add a statement. `tail_message` replaces the default text of that error. Text
// of only blanks and comments gives a null statement.
std::expected<SqliteStmt, SqliteError> sqlite_prepare(sqlite3* db, std::string_view sql,
                                                      const char* tail_message = nullptr);

// Runs a statement without result (or ignores its rows); SQLite's error on failure.
std::expected<void, SqliteError> sqlite_exec(sqlite3* db, std::string_view sql);

// Column `i` of the current row as owned text ("" for NULL).
std::string sqlite_column_string(sqlite3_stmt* stmt, int i);

// Statement `sql` with ?1 bound to `arg` (when given), every row's column texts collected.
std::expected<std::vector<std::vector<std::string>>, SqliteError> sqlite_query_texts(
    sqlite3* db, std::string_view sql, std::optional<std::string_view> arg = std::nullopt);

// An operation's own transaction on the handle, or, when the user has one open there, a
// savepoint inside it, so that the user's COMMIT or ROLLBACK stays theirs. Work that is not
// committed is rolled back when the object goes, so every early return undoes it.
// REQUIRES: the handle's mutex is held whenever the object begins, commits or goes.
class SqliteOwnWork {
 public:
  static std::expected<SqliteOwnWork, SqliteError> begin(sqlite3* db);
  // BEGIN DEFERRED whatever is open: SQLite refuses it inside the user's transaction, for work
  // that cannot run in one (a rebuild switches foreign keys off first).
  static std::expected<SqliteOwnWork, SqliteError> begin_outermost(sqlite3* db);
  SqliteOwnWork(SqliteOwnWork&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), nested_(other.nested_) {}
  SqliteOwnWork& operator=(SqliteOwnWork&&) = delete;
  SqliteOwnWork(const SqliteOwnWork&) = delete;
  SqliteOwnWork& operator=(const SqliteOwnWork&) = delete;
  ~SqliteOwnWork() { rollback(); }

  bool nested() const { return nested_; }
  // COMMIT, or RELEASE of the savepoint; on failure the work stays to be rolled back.
  std::expected<void, SqliteError> commit();
  void rollback();  // ROLLBACK (when still open), or back to the savepoint; once

 private:
  SqliteOwnWork(sqlite3* db, bool nested) : db_(db), nested_(nested) {}
  sqlite3* db_;  // null once committed or rolled back
  bool nested_;
};

}  // namespace tavoln::db
