// The MySQL and MariaDB script runner (run_mysql_script): session time
// limit, statement by statement with unbuffered results, transaction tracking, cancellation
// through KILL QUERY from a second connection, and the rest of a long result kept open on the
// session for the next rows. Blocks for the whole run under the session lock: background work
// only. The canceller touches only the shared atomics and options.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/base/messages.h"
#include "db/base/results.h"
#include "db/mysql/connection.h"
#include "db/mysql/values.h"

namespace tavoln::db {

// The MySQL and MariaDB runner of the runner contract. With `keep_rest`, a last statement that
// only reads and has rows past the page leaves the rest of its result open on the session
// (QueryRows::kept_open) for mysql_read_kept; the next other use of the session ends it.
std::expected<ScriptResults, std::string> run_mysql_script(const MysqlConnection& connection,
                                                           std::string_view sql, std::uint64_t skip,
                                                           std::uint64_t limit,
                                                           bool keep_rest = false);

// Runs `sql` as the one statement it is, never split (text the program built): the steps
// and the result of one statement of run_mysql_script, its rest never kept open.
std::expected<ScriptResults, std::string> run_mysql_single(const MysqlConnection& connection,
                                                           std::string_view sql, std::uint64_t skip,
                                                           std::uint64_t limit);

// The next `limit` rows of the result kept open under `id`. Nothing when that result is no
// longer open (another statement ran on the session meanwhile) or reading it failed: the
// caller runs the statement again. A cancel is the error kQueryCancelled.
std::optional<std::expected<QueryRows, std::string>> mysql_read_kept(
    const MysqlConnection& connection, std::uint64_t id, std::uint64_t limit);

// Ends the result kept open on the session, if any (the rows still on the way are dropped).
void mysql_end_kept(const MysqlConnection& connection);

// Marks the run cancelled and kills its statement from a second connection on a detached
// thread; returns at once and takes no lock the run holds.
void mysql_cancel_running(const MysqlConnection& connection);

// Thread body: a second connection from `options` runs "KILL QUERY {id}"; outcome dropped.
void mysql_kill_query_thread(std::shared_ptr<const MysqlConnectOptions> options,
                             std::uint32_t connection_id);

inline constexpr const char* kMysqlTransactionLost =
    "A conexão com o servidor caiu e foi refeita: a transação aberta foi perdida e nada dela "
    "foi gravado";

// What a result column's description says.
struct MysqlFieldInfo {
  std::string name;
  std::string db;
  std::string org_table;
  std::string org_name;
  unsigned type_code = 0;
  unsigned charset = 0;
};

struct MysqlStatementOutcome {
  std::vector<MysqlFieldInfo> columns;  // of the last result set with columns
  std::vector<ResultColumn> result_columns;  // the same, for the grid (no origins)
  std::vector<std::vector<FetchedValue>> rows;  // empty when read into a batch
  bool no_result_set = true;
  bool more = false;
  std::uint64_t affected = 0;  // OK answers before the first result set
  std::uint64_t kept_id = 0;   // the rest was left open on the session under this id
};

// Runs one statement on a locked client; rows past `skip` + `limit` are read and dropped.
// With `into` the rows kept go there, as the grid reads them, instead of into `rows`. With
// `keep_on` (the locked client's session), a first result set with rows past the page stays
// open in its session's `kept` slot instead of being read to its end.
std::expected<MysqlStatementOutcome, MysqlError> mysql_run_statement(
    st_mysql* client, std::string_view sql, std::uint64_t skip, std::uint64_t limit,
    RowBatch* into = nullptr, MysqlShared* keep_on = nullptr);

// Runs every statement, discarding results; the first failure, translated.
std::expected<void, std::string> run_mysql_statements(const MysqlConnection& connection,
                                                      std::string_view sql);

// " (linha {} do script)" appended when the server's text names "at line N".
std::string mysql_error_with_line(const MysqlError& error, std::string_view script,
                                  std::uint64_t statement_start);

// An operation's own transaction on the session, or, when the user has one open there, a
// savepoint inside it (START TRANSACTION would commit the user's work), so that the user's
// COMMIT or ROLLBACK stays theirs. Work that is not committed is rolled back when the object
// goes, so every early return undoes it. Errors come translated.
// REQUIRES: the session lock is held for the object's whole life.
class MysqlOwnWork {
 public:
  // `begin_sql` opens the transaction when the session has none.
  static std::expected<MysqlOwnWork, std::string> begin(
      const MysqlLock& lock, const char* begin_sql = "START TRANSACTION");
  MysqlOwnWork(MysqlOwnWork&& other) noexcept
      : client_(std::exchange(other.client_, nullptr)), nested_(other.nested_) {}
  MysqlOwnWork& operator=(MysqlOwnWork&&) = delete;
  MysqlOwnWork(const MysqlOwnWork&) = delete;
  MysqlOwnWork& operator=(const MysqlOwnWork&) = delete;
  ~MysqlOwnWork() { rollback(); }

  bool nested() const { return nested_; }
  // COMMIT, or RELEASE of the savepoint; on failure the work is rolled back when it goes.
  std::expected<void, std::string> commit();
  void rollback();  // ROLLBACK, or back to the savepoint; once

 private:
  MysqlOwnWork(st_mysql* client, bool nested) : client_(client), nested_(nested) {}
  st_mysql* client_;  // null once committed or rolled back
  bool nested_;
};

}  // namespace tavoln::db
