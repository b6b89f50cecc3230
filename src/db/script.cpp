// run_script, execute_script and their one-statement forms over the engine runners.
#include "db/script.h"

#include "db/mysql/runner.h"
#include "db/postgres/runner.h"
#include "db/sqlite/runner.h"
#include "platform/try.h"

namespace tavoln::db {

// Two dispatchers, one for scripts and one for single statements, send the SQL to the connection's
// engine and get back a list of statement results. The public functions then reduce that list in
// one of two ways: last_rows takes the rows of the final result, first_error looks for the
// earliest failure. Results left open on a session exist just for MySQL connections, so the
// functions for them test the connection's variant directly instead of going through on_engine. An
// outer error means the run itself failed; a statement's own failure sits inside the results.
std::expected<ScriptResults, std::string> run_statements(const Connection& connection,
                                                         std::string_view sql, std::uint64_t skip,
                                                         std::uint64_t limit, LongCells cells,
                                                         RestOfRows rest) {
  return on_engine(
      connection,
      [&](const SqliteConnection& c) { return run_sqlite_script(c, sql, skip, limit, cells); },
      [&](const PostgresConnection& c) { return run_postgres(c, sql, skip, limit); },
      [&](const MysqlConnection& c) {
        // The MySQL runner takes a plain flag, so the enum becomes true just for KeepOpen. The
        // other two runners get no such argument, and `cells` reaches SQLite alone.
        return run_mysql_script(c, sql, skip, limit, rest == RestOfRows::KeepOpen);
      });
}

std::optional<std::expected<QueryRows, std::string>> read_kept_rows(const Connection& connection,
                                                                    std::uint64_t id,
                                                                    std::uint64_t limit) {
  // Other engines fall through to nullopt, which tells the caller to run the statement again,
  // while an error inside the optional is a real answer.
  if (const auto* my = std::get_if<MysqlConnection>(&connection.v))
    return mysql_read_kept(*my, id, limit);
  return std::nullopt;
}

void end_kept_rows(const Connection& connection) {
  if (const auto* my = std::get_if<MysqlConnection>(&connection.v)) mysql_end_kept(*my);
}

namespace {

// Takes the run by value so that the rows can be moved out of it instead of copied.
std::expected<QueryRows, std::string> last_rows(ScriptResults run) {
  // Text without a statement, such as an empty script, gives no results, and back() on an empty
  // vector would be undefined.
  if (run.results.empty()) return std::unexpected(kNoRowsThisTime);
  StatementOutcome& last = run.results.back().outcome;
  if (auto* rows = std::get_if<QueryRows>(&last)) return std::move(*rows);
  if (auto* err = std::get_if<StatementError>(&last)) return std::unexpected(err->message);
  // Reached when the last statement succeeded without a row set; the caller asked for rows, so
  // this is an error too.
  return std::unexpected(kNoRowsThisTime);
}

// An empty run counts as success here, whereas last_rows turns it into an error.
std::expected<void, std::string> first_error(const ScriptResults& run) {
  for (const StatementResult& r : run.results) {
    if (auto* err = std::get_if<StatementError>(&r.outcome)) return std::unexpected(err->message);
  }
  return {};
}

std::expected<ScriptResults, std::string> run_single(const Connection& connection,
                                                     std::string_view sql, std::uint64_t skip,
                                                     std::uint64_t limit) {
  return on_engine(
      connection, [&](const SqliteConnection& c) { return run_sqlite_single(c, sql, skip, limit); },
      [&](const PostgresConnection& c) { return run_postgres_single(c, sql, skip, limit); },
      [&](const MysqlConnection& c) { return run_mysql_single(c, sql, skip, limit); });
}

}  // namespace

std::expected<QueryRows, std::string> run_script(const Connection& connection, std::string_view sql,
                                                 std::uint64_t skip, std::uint64_t limit,
                                                 LongCells cells) {
  // `rest` keeps its default Drop, so a caller of this function never has to end a result left
  // open.
  TAVOLN_TRY(auto run, run_statements(connection, sql, skip, limit, cells));
  return last_rows(std::move(run));
}

std::expected<void, std::string> execute_script(const Connection& connection,
                                                std::string_view sql) {
  // A limit of 0 is enough because first_error looks at errors and ignores rows.
  TAVOLN_TRY(auto run, run_statements(connection, sql, 0, 0));
  return first_error(run);
}

std::expected<QueryRows, std::string> run_statement(const Connection& connection,
                                                    std::string_view sql, std::uint64_t skip,
                                                    std::uint64_t limit) {
  // Goes through run_single instead of run_statements, which is what keeps a ";" inside a quoted
  // name from splitting the text.
  TAVOLN_TRY(auto run, run_single(connection, sql, skip, limit));
  return last_rows(std::move(run));
}

std::expected<void, std::string> execute_statement(const Connection& connection,
                                                   std::string_view sql) {
  TAVOLN_TRY(auto run, run_single(connection, sql, 0, 0));
  return first_error(run);
}

std::expected<void, std::string> switch_off_pg_time_limit(const Connection& connection) {
  if (const auto* pg = std::get_if<PostgresConnection>(&connection.v))
    return pg_switch_off_time_limit(*pg);
  return {};
}

}  // namespace tavoln::db
