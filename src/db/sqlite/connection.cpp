// open_sqlite_file and the SQLite helpers: flags and URI, the library check, the validity
// check of a new connection, DDL in one transaction, name lookups.
#include "db/sqlite/connection.h"

#include <filesystem>

#include <fmt/format.h>

#include "db/base/messages.h"
#include "db/base/text_encoding.h"
#include "db/base/utf8.h"
#include "db/sql/tokenizer.h"
#include "platform/mutex.h"
#include "platform/try.h"

namespace tavoln::db {

// Opens SQLite files and supplies the helpers that run SQL on the resulting handles.
// open_sqlite_file checks the library and the path, opens, hardens and test-reads the file, and
// only then hands the handle to the SqliteInterrupt object. That object has a mutex apart from the
// connection's, so interrupt() can stop a query whose thread is holding the connection's mutex.
// Single statements go through sqlite_prepare, which refuses text left after the first one, while
// run_sqlite_in_transaction accepts a whole script. SqliteOwnWork pairs each begin with the commit
// or rollback that fits it, as a transaction or as a savepoint.
void SqliteInterrupt::interrupt() {
  const platform::MutexLock lock(mutex);
  if (handle) sqlite3_interrupt(handle);
}

SqliteDb::~SqliteDb() {
  if (interrupt) {
    // The pointer is cleared under this lock before the close, so a concurrent interrupt() either
    // finishes on a live handle or finds null.
    const platform::MutexLock lock(interrupt->mutex);
    interrupt->handle = nullptr;
  }
  // The v2 close accepts statements that are still alive and puts off the real close until the
  // last one is finalized.
  if (handle) sqlite3_close_v2(handle);
}

// read_only wins over create: with both true the file is opened read-only and never made. NOMUTEX
// turns off SQLite's own locking of the connection, so users of the handle must hold SqliteDb's
// mutex.
int sqlite_open_flags(bool create, bool read_only) {
  if (read_only) return SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (create) flags |= SQLITE_OPEN_CREATE;
  return flags;
}

// Slashes stay as they are, so "/x/y" becomes "file:/x/y"; escaping keeps a "?" in a name from
// starting the URI's parameters.
std::string sqlite_file_uri(std::string_view path) { return "file:" + percent_encode(path, "/"); }

std::string sqlite_library_problem() {
  // Worked out once, on the first call, since the loaded library does not change while the process
  // runs. The version number is major * 1000000 + minor * 1000 + patch, so 3.37.2 is 3037002 and
  // falls short of 3038000. Only the first thing lacking is named.
  static const std::string problem = [] {
    std::string missing;
    // sqlite3_error_offset (positions of syntax errors) came with 3.38.
    if (sqlite3_libversion_number() < 3038000) missing = "versão 3.38 ou mais nova";
    else if (!sqlite3_compileoption_used("ENABLE_COLUMN_METADATA"))
      missing = "ENABLE_COLUMN_METADATA";
    else if (sqlite3_threadsafe() == 0) missing = "THREADSAFE";
    if (missing.empty()) return std::string();
    return fmt::format("A biblioteca SQLite do sistema ({}) não tem {}", sqlite3_libversion(),
                       missing);
  }();
  return problem;
}

std::expected<SqliteStmt, SqliteError> sqlite_prepare(sqlite3* db, std::string_view sql,
                                                      const char* tail_message) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  // The length is passed along, so `sql` needs no terminating null. `tail` points into the same
  // buffer, which makes the subtraction below a valid offset.
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_last_error(db, rc));
  SqliteStmt stmt(raw);
  std::string_view rest = tail ? sql.substr(static_cast<std::size_t>(tail - sql.data())) : "";
  // SQLite compiles only the first statement: for "SELECT 1; SELECT 2" the tail is " SELECT 2".
  // Refusing it here, before any step, keeps the first from running while the second is silently
  // dropped.
  if (!significant_tokens(rest, 1, DbKind::Sqlite).empty()) {
    if (tail_message) return std::unexpected(sqlite_binding_error(tail_message));
    // Cut before the leading blanks and semicolons are trimmed, so the message quotes at most 60
    // bytes.
    std::string_view shown = rest.substr(0, 60);
    while (!shown.empty() &&
           (shown.front() == ' ' || shown.front() == '\n' || shown.front() == '\t' ||
            shown.front() == '\r' || shown.front() == ';'))
      shown.remove_prefix(1);
    return std::unexpected(sqlite_binding_error(fmt::format(
        "há mais de um comando neste trecho e nenhum foi executado; separe-os com \";\" "
        "(sobrou: \"{}\")",
        shown)));
  }
  return stmt;
}

std::expected<void, SqliteError> sqlite_exec(sqlite3* db, std::string_view sql) {
  TAVOLN_TRY(auto stmt, sqlite_prepare(db, sql));
  // Empty or comment-only text prepares without error to a null statement, and stepping that would
  // report misuse.
  if (!stmt.get()) return {};
  int rc;
  // Rows are thrown away, but the statement must still be stepped to its end to complete.
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return std::unexpected(sqlite_last_error(db, rc));
  return {};
}

std::string sqlite_column_string(sqlite3_stmt* stmt, int i) {
  // The text is asked for before the byte count, because this call may convert the value and the
  // count must be of the converted form. SQL NULL becomes an empty string, so callers that care
  // test the column type first.
  const unsigned char* p = sqlite3_column_text(stmt, i);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
}

// Each row has one string per result column, NULLs as empty strings. An error part way returns no
// rows at all.
std::expected<std::vector<std::vector<std::string>>, SqliteError> sqlite_query_texts(
    sqlite3* db, std::string_view sql, std::optional<std::string_view> arg) {
  TAVOLN_TRY(auto stmt, sqlite_prepare(db, sql));
  sqlite3_stmt* s = stmt.get();
  if (arg) sqlite3_bind_text(s, 1, arg->data(), static_cast<int>(arg->size()), SQLITE_TRANSIENT);
  std::vector<std::vector<std::string>> rows;
  const int n = sqlite3_column_count(s);
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    auto& row = rows.emplace_back();
    row.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) row.push_back(sqlite_column_string(s, i));
  }
  if (rc != SQLITE_DONE) return std::unexpected(sqlite_last_error(db, rc));
  return rows;
}

namespace {

// Why a file failed the first read, in Portuguese: the engine's words add nothing for a file
// that is no database or a damaged one.
std::string open_check_cause(const SqliteError& error) {
  // The low byte is the primary code, so extended codes match too: SQLITE_CORRUPT_INDEX is 779,
  // and 779 & 0xff is 11, SQLITE_CORRUPT.
  switch (error.code & 0xff) {
    case SQLITE_NOTADB: return "o conteúdo não tem o formato de um banco SQLite";
    case SQLITE_CORRUPT: return "o arquivo está danificado";
    default: return translate_sqlite_error(error);
  }
}

// Settings a file cannot be trusted with: Debian's library lets the two-argument
// fts3_tokenizer() install a function pointer taken from SQL, DEFENSIVE stops writes that
// corrupt the file on purpose, and an untrusted schema runs no function or virtual table
// with side effects from views and triggers. Each is read back, so a library that ignores
// one is refused rather than trusted.
bool harden_sqlite_handle(sqlite3* h) {
  const std::pair<int, int> settings[] = {
      {SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0},
      {SQLITE_DBCONFIG_DEFENSIVE, 1},
      {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
  };
  for (const auto& [op, want] : settings) {
    // Neither 0 nor 1, so an option that never writes its value back fails the comparison below.
    int now = -1;
    if (sqlite3_db_config(h, op, want, &now) != SQLITE_OK || now != want) return false;
  }
  return true;
}

}  // namespace

std::expected<void, std::string> sqlite_path_problem(const std::filesystem::path& path,
                                                     bool create) {
  const std::string given = path.string();
  std::error_code ec;
  // status() follows a symbolic link and never opens the file, so a FIFO cannot block here.
  const auto st = std::filesystem::status(path, ec);
  // The tests go from the wanted kind to the general one; exists() must come after is_directory(),
  // or a folder would get the message for devices.
  if (std::filesystem::is_regular_file(st)) return {};
  if (std::filesystem::is_directory(st))
    return std::unexpected(fmt::format("O caminho é uma pasta, não um arquivo: {}", given));
  if (std::filesystem::exists(st))
    return std::unexpected(
        fmt::format("O caminho não é um arquivo comum (dispositivo, FIFO ou socket): {}", given));
  // A new file: SQLite itself says why it cannot be made.
  if (create) return {};
  return std::unexpected(fmt::format("Arquivo não encontrado: {}", given));
}

std::expected<SqliteConnection, std::string> open_sqlite_file(const std::filesystem::path& path,
                                                              bool create, bool read_only) {
  const std::string given = path.string();
  if (std::string problem = sqlite_library_problem(); !problem.empty())
    return std::unexpected(problem);
  TAVOLN_CHECK(sqlite_path_problem(path, create));
  const std::string cant_open = fmt::format("Não foi possível abrir {}", given);
  // The name's bytes go through the URI's escapes as they are, UTF-8 or not.
  if (given.find('\0') != std::string::npos)
    return std::unexpected(with_cause(cant_open, "o caminho tem um caractere nulo"));

  auto db = std::make_shared<SqliteDb>();
  // Declared after `db`, so an early return releases the mutex before the SqliteDb that contains
  // it is destroyed.
  platform::MutexLock lock(db->mutex);  // no other thread sees it yet
  int rc = sqlite3_open_v2(sqlite_file_uri(given).c_str(), &db->handle,
                           sqlite_open_flags(create, read_only), nullptr);
  // A failed open usually still leaves a handle, which holds the error text and is closed by
  // SqliteDb's destructor.
  if (rc != SQLITE_OK)
    return std::unexpected(
        with_cause(cant_open, translate_sqlite_error(sqlite_last_error(db->handle, rc))));
  rc = sqlite3_busy_timeout(db->handle, kSqliteBusyTimeoutMs);
  if (rc != SQLITE_OK)
    return std::unexpected(translate_sqlite_error(sqlite_last_error(db->handle, rc)));
  // Done before the first statement, so the file's schema is never read under the default
  // settings.
  if (!harden_sqlite_handle(db->handle))
    return std::unexpected(
        with_cause(cant_open, "a biblioteca SQLite não aceitou as opções de segurança"));

  sqlite3* const handle = db->handle;
  // Opening does not read the file, so a plain text file gets this far; reading the schema is what
  // exposes it. An empty or new file passes with a count of 0.
  auto check = [&]() -> std::expected<void, SqliteError> {
    TAVOLN_TRY(auto stmt, sqlite_prepare(handle, "SELECT count(*) FROM sqlite_schema"));
    int step = sqlite3_step(stmt.get());
    if (step != SQLITE_ROW) return std::unexpected(sqlite_last_error(handle, step));
    if (sqlite3_column_type(stmt.get(), 0) != SQLITE_INTEGER)
      return std::unexpected(sqlite_binding_error("a leitura do esquema não devolveu um número"));
    return {};
  }();
  if (!check)
    return std::unexpected(with_cause("O arquivo não parece ser um banco SQLite válido",
                                      open_check_cause(check.error())));
  // The system library leaves foreign keys off by default; every connection enforces them.
  if (auto fk = sqlite_exec(db->handle, "PRAGMA foreign_keys = ON"); !fk)
    return std::unexpected(with_cause(cant_open, translate_sqlite_error(fk.error())));
  lock.unlock();

  {
    const platform::MutexLock lock(db->interrupt->mutex);
    // Published last, so only a connection that passed all the checks can be interrupted.
    db->interrupt->handle = handle;
  }
  SqliteConnection c;
  c.db = std::move(db);
  // Kept as the caller spelled it, relative or through a link, so comparing it with another path
  // needs more than text equality.
  c.path = std::make_shared<const std::filesystem::path>(path);
  c.read_only = read_only;
  c.query_timeout = false;
  return c;
}

std::expected<SqliteOwnWork, SqliteError> SqliteOwnWork::begin(sqlite3* db) {
  // Autocommit is off while a transaction is open. A second BEGIN would fail there, so the work
  // becomes a savepoint inside that transaction, and the flag makes commit and rollback use the
  // matching commands.
  const bool nested = sqlite3_get_autocommit(db) == 0;
  TAVOLN_CHECK(sqlite_exec(db, nested ? "SAVEPOINT tavoln_work" : "BEGIN DEFERRED"));
  return SqliteOwnWork(db, nested);
}

// Never nests: with a transaction already open, BEGIN fails and the error is returned.
std::expected<SqliteOwnWork, SqliteError> SqliteOwnWork::begin_outermost(sqlite3* db) {
  TAVOLN_CHECK(sqlite_exec(db, "BEGIN DEFERRED"));
  return SqliteOwnWork(db, false);
}

std::expected<void, SqliteError> SqliteOwnWork::commit() {
  TAVOLN_CHECK(sqlite_exec(db_, nested_ ? "RELEASE tavoln_work" : "COMMIT"));
  // Cleared only after success, so when COMMIT fails, for instance on a busy database, rollback()
  // still has a handle to work on.
  db_ = nullptr;
  return {};
}

void SqliteOwnWork::rollback() {
  // Taking the handle out makes a second rollback, or one after a successful commit, do nothing.
  sqlite3* db = std::exchange(db_, nullptr);
  if (!db) return;
  if (!nested_) {
    // A statement of the work may have ended the transaction already.
    if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return;
  }
  // ROLLBACK TO undoes the changes but keeps the savepoint open; RELEASE then removes it and the
  // outer transaction goes on.
  sqlite3_exec(db, "ROLLBACK TO tavoln_work", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "RELEASE tavoln_work", nullptr, nullptr, nullptr);
}

std::expected<void, std::string> run_sqlite_in_transaction(SqliteDb& db, std::string_view sql) {
  const platform::MutexLock lock(db.mutex);
  sqlite3* h = db.handle;
  auto work = SqliteOwnWork::begin_outermost(h);
  if (!work) return std::unexpected(translate_sqlite_error(work.error()));
  // sqlite3_exec needs a terminating null, which a string_view does not promise.
  const std::string text(sql);
  // Runs the statements in turn and stops at the first failure, before the commit below is
  // reached.
  int rc = sqlite3_exec(h, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(translate_sqlite_error(sqlite_last_error(h, rc)));
  if (auto r = work->commit(); !r) return std::unexpected(translate_sqlite_error(r.error()));
  return {};
}

// Counts schema entries of every type, so an index or trigger with the name counts too. NOCASE
// follows SQLite's own name matching: "Users" is found when asking for "users", but only ASCII
// letters are folded.
std::expected<std::int64_t, SqliteError> sqlite_name_exists(sqlite3* db, std::string_view name) {
  TAVOLN_TRY(
      auto stmt,
      sqlite_prepare(db, "SELECT count(*) FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE"));
  sqlite3_bind_text(stmt.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(stmt.get());
  // count(*) gives one row even when nothing matches, so any other result is an error, not a zero.
  if (rc != SQLITE_ROW) return std::unexpected(sqlite_last_error(db, rc));
  return sqlite3_column_int64(stmt.get(), 0);
}

}  // namespace tavoln::db
