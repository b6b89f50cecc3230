// empty_table, pg_batch_execute and read_completion_schema for PostgreSQL and SQLite.
#include "db/table_ops.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include "db/mysql/catalog.h"
#include "db/mysql/connection.h"
#include "db/mysql/runner.h"
#include "db/postgres/session.h"
#include "db/postgres/util.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "db/sql/tokenizer.h"

namespace tavoln::db {

namespace {

std::string text_of(const PGresult* r, int row, int col) {
  return PQgetisnull(r, row, col) ? std::string() : std::string(PQgetvalue(r, row, col));
}

void fold(std::vector<CompletionTable>& out, std::string name, bool view,
          const std::optional<CompletionColumn>& column) {
  if (out.empty() || out.back().name != name) out.push_back(CompletionTable{std::move(name), {}, view});
  if (column) out.back().columns.push_back(*column);
}

}  // namespace

std::expected<std::uint64_t, std::string> empty_table(const Connection& connection,
                                                      const std::string& table) {
  if (connection.is_sqlite()) {
    SqliteDb& db = *connection.sqlite().db;
    std::lock_guard lock(db.mutex);
    const std::string sql = "DELETE FROM " + quote_ident(DbKind::Sqlite, table);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db.handle, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      return std::unexpected(std::string(sqlite3_errmsg(db.handle)));
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return std::unexpected(std::string(sqlite3_errmsg(db.handle)));
    return static_cast<std::uint64_t>(sqlite3_changes64(db.handle));
  }
  if (connection.is_mysql()) {
    auto lock = lock_mysql_conn(connection.mysql());
    if (!lock) return std::unexpected(lock.error());
    const std::string ref = quote_ident(DbKind::Mysql, table);
    auto n = mysql_first_value(lock->client(), "SELECT COUNT(*) FROM " + ref);
    if (!n) return std::unexpected(translate_mysql_error(n.error()));
    if (auto r = mysql_run_statement(lock->client(), "TRUNCATE TABLE " + ref, 0, 0); !r)
      return std::unexpected(translate_mysql_error(r.error()));
    return *n ? static_cast<std::uint64_t>(std::strtoull((*n)->c_str(), nullptr, 10)) : std::uint64_t{0};
  }
  auto lock = lock_pg_client(connection.postgres());
  if (!lock) return std::unexpected(lock.error());
  PGconn* conn = lock->conn();
  auto work = PgOwnWork::begin(conn);
  if (!work) return std::unexpected(work.error());
  const std::string ref = split_qualified_name(table);
  PgResult count(PQexec(conn, ("SELECT count(*) FROM " + ref).c_str()));
  if (!count || PQresultStatus(count.get()) != PGRES_TUPLES_OK) {
    std::string e = pg_error_text(count.get(), conn);
    work->rollback();
    return std::unexpected(e);
  }
  const long long n = std::atoll(PQgetvalue(count.get(), 0, 0));
  if (auto r = pg_exec(conn, ("TRUNCATE " + ref).c_str()); !r) {
    work->rollback();
    return std::unexpected(r.error());
  }
  if (auto r = work->commit(); !r) return std::unexpected(r.error());
  return static_cast<std::uint64_t>(n < 1 ? 0 : n);
}

std::expected<void, std::string> pg_batch_execute(const PostgresConnection& connection,
                                                  const std::string& sql) {
  auto lock = lock_pg_client(connection);
  if (!lock) return std::unexpected(lock.error());
  PGconn* conn = lock->conn();
  auto work = PgOwnWork::begin(conn);
  if (!work) return std::unexpected(work.error());
  if (auto r = pg_exec(conn, sql.c_str()); !r) {
    work->rollback();
    return std::unexpected(r.error());
  }
  if (work->nested()) return work->commit();
  PgResult c(PQexec(conn, "COMMIT"));
  if (!pg_result_ok(c.get())) {
    std::string t = PQerrorMessage(conn);
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return std::unexpected(t);
  }
  return {};
}

std::expected<std::vector<CompletionTable>, std::string> read_completion_schema(
    const Connection& connection) {
  std::vector<CompletionTable> out;
  if (connection.is_sqlite()) {
    SqliteDb& db = *connection.sqlite().db;
    std::lock_guard lock(db.mutex);
    sqlite3_stmt* st = nullptr;
    const char* sql =
        "SELECT m.name, m.type, p.name, p.type\n"
        "             FROM sqlite_schema m JOIN pragma_table_info(m.name) p\n"
        "             WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite_%'\n"
        "             ORDER BY m.name COLLATE NOCASE, p.cid";
    if (sqlite3_prepare_v2(db.handle, sql, -1, &st, nullptr) != SQLITE_OK)
      return std::unexpected(std::string(sqlite3_errmsg(db.handle)));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
    auto col = [st](int i) {
      const unsigned char* t = sqlite3_column_text(st, i);
      return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
      fold(out, col(0), col(1) == "view", CompletionColumn{col(2), col(3)});
    if (rc != SQLITE_DONE) return std::unexpected(std::string(sqlite3_errmsg(db.handle)));
    return out;
  }
  if (connection.is_mysql()) {
    auto lock = lock_mysql_conn(connection.mysql());
    if (!lock) return std::unexpected(lock.error());
    MysqlClientRows source(lock->client());
    auto rows = source.query(
        "SELECT t.table_name, t.table_type, c.column_name, c.column_type\n"
        "                 FROM information_schema.tables t\n"
        "                 LEFT JOIN information_schema.columns c\n"
        "                        ON c.table_schema = t.table_schema AND c.table_name = t.table_name\n"
        "                 WHERE t.table_schema = DATABASE()\n"
        "                 ORDER BY t.table_name, c.ordinal_position",
        {});
    if (!rows) return std::unexpected(translate_mysql_error(rows.error()));
    auto at = [](const std::vector<MysqlCell>& row, std::size_t i) {
      return i < row.size() && row[i] ? *row[i] : std::string();
    };
    for (const auto& row : *rows) {
      std::optional<CompletionColumn> column;
      if (row.size() > 2 && row[2]) column = CompletionColumn{*row[2], at(row, 3)};
      fold(out, at(row, 0), ascii_iequals(at(row, 1), "view"), column);
    }
    return out;
  }
  auto lock = lock_pg_client(connection.postgres());
  if (!lock) return std::unexpected(lock.error());
  PgResult r(PQexec(lock->conn(),
                    "SELECT n.nspname::text, c.relname::text, c.relkind::text, a.attname::text,\n"
                    "                    format_type(a.atttypid, a.atttypmod)\n"
                    "             FROM pg_catalog.pg_class c\n"
                    "             JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
                    "             LEFT JOIN pg_catalog.pg_attribute a\n"
                    "                    ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped\n"
                    "             WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f')\n"
                    "               AND NOT c.relispartition\n"
                    "               AND n.nspname <> 'information_schema'\n"
                    "               AND n.nspname NOT LIKE 'pg\\_%'\n"
                    "             ORDER BY n.nspname <> 'public', n.nspname, lower(c.relname), c.relname, a.attnum"));
  if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
    std::string t = PQresultErrorMessage(r.get());
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return std::unexpected(t);
  }
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    const std::string kind = text_of(r.get(), i, 2);
    std::optional<CompletionColumn> column;
    if (!PQgetisnull(r.get(), i, 3)) column = CompletionColumn{text_of(r.get(), i, 3), text_of(r.get(), i, 4)};
    fold(out, display_qualified_name(text_of(r.get(), i, 0), text_of(r.get(), i, 1)),
         kind == "v" || kind == "m", column);
  }
  return out;
}

}  // namespace tavoln::db
