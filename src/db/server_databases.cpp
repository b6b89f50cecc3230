// Listing the server's databases and opening one of them.
#include "db/server_databases.h"

#include <algorithm>
#include <memory>

#include "db/base/ascii.h"
#include "db/base/messages.h"
#include "db/base/text_case.h"
#include "db/mysql/catalog.h"
#include "db/mysql/connection.h"
#include "db/postgres/runner.h"
#include "db/postgres/session.h"
#include "db/script.h"
#include "db/sqlite/catalog.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// Database names come from one query per server engine, run through run_script and reduced to
// their first column. PostgreSQL filters and sorts in this SQL, while MySQL's answer is filtered
// and sorted afterwards in mysql_user_databases. Opening another database reuses the settings held
// in the current connection's shared state, changes the database name and connects anew, leaving
// the current connection as it was. SQLite takes part with fixed answers: an empty database list,
// and an error when asked to open another one.
constexpr const char* kPgDatabasesSql =
    "SELECT datname::text FROM pg_catalog.pg_database\n"
    "             WHERE datallowconn AND NOT datistemplate\n"
    "               AND has_database_privilege(datname, 'CONNECT')\n"
    "             ORDER BY lower(datname)";

// Passed to run_script as the row limit, so a listing holds at most this many names.
constexpr std::uint64_t kMaxDatabases = 100000;

std::expected<std::vector<std::string>, std::string> first_column(const Connection& connection,
                                                                  std::string_view sql) {
  TAVOLN_TRY(auto rows, run_script(connection, sql, 0, kMaxDatabases));
  std::vector<std::string> names;
  names.reserve(rows.rows.size());
  // A row without cells or with a null name is skipped, since an empty entry could not be opened
  // as a database.
  for (const auto& row : rows.rows)
    if (!row.empty() && !row[0].is_null()) names.push_back(value_to_string(row[0]));
  return names;
}

}  // namespace

std::vector<std::string> mysql_user_databases(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& n) {
    return ascii_iequals(n, "information_schema") || ascii_iequals(n, "mysql") ||
           ascii_iequals(n, "performance_schema") || ascii_iequals(n, "sys");
  });
  // Pairs each name with its lower-case key, so the key is computed once per name and not again in
  // every comparison of the sort.
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  // std::move is just a cast; the name is moved when the pair is built, after unicode_lower has
  // already read it.
  for (std::string& n : names) keyed.emplace_back(unicode_lower(n), std::move(n));
  // Sorts by the key alone, and names with equal keys keep the server's order: "Sales", "app",
  // "sales" becomes "app", "Sales", "sales".
  std::ranges::stable_sort(keyed, {}, &std::pair<std::string, std::string>::first);
  std::vector<std::string> out;
  out.reserve(keyed.size());
  for (auto& [key, name] : keyed) out.push_back(std::move(name));
  return out;
}

std::expected<std::vector<std::string>, std::string> list_databases(const Connection& connection) {
  using Result = std::expected<std::vector<std::string>, std::string>;
  return on_engine(
      connection, [](const SqliteConnection&) -> Result { return std::vector<std::string>{}; },
      [&](const PostgresConnection&) -> Result {
        // Passes the outer `connection`, not the engine's own type, because run_script expects the
        // variant wrapper.
        return first_column(connection, kPgDatabasesSql);
      },
      [&](const MysqlConnection&) -> Result {
        TAVOLN_TRY(auto names, first_column(connection, "SHOW DATABASES"));
        return mysql_user_databases(std::move(names));
      });
}

std::expected<std::vector<std::string>, std::string> list_relation_names(
    const Connection& connection) {
  using Result = std::expected<std::vector<std::string>, std::string>;
  auto names_of = [](const std::vector<TableEntry>& list) {
    std::vector<std::string> out;
    for (const auto& t : list) out.emplace_back(t.name.view());
    return out;
  };
  return on_engine(
      connection,
      [&](const SqliteConnection& s) -> Result {
        auto list = list_sqlite_tables(*s.db);
        if (!list) return std::unexpected(list.error().message);
        return names_of(*list);
      },
      [&](const PostgresConnection& pg) -> Result {
        // PostgreSQL entries carry a display_name instead of a TableEntry name, so names_of does
        // not fit them.
        TAVOLN_TRY(auto list, pg_list_relations(pg));
        std::vector<std::string> out;
        for (const auto& r : list) out.emplace_back(r.display_name.view());
        return out;
      },
      [&](const MysqlConnection& my) -> Result {
        TAVOLN_TRY(auto list, list_mysql_tables(my));
        return names_of(list);
      });
}

std::expected<Connection, std::string> open_database(const Connection& connection,
                                                     const std::string& database) {
  using Result = std::expected<Connection, std::string>;
  Result opened = on_engine(
      connection,
      [](const SqliteConnection&) -> Result {
        return std::unexpected(std::string(kSqliteHasOneDatabase));
      },
      [&](const PostgresConnection& pg) -> Result {
        const PgShared& shared = *pg.shared;
        TAVOLN_TRY(auto c, pg_connect(*shared.settings, shared.config, database));
        // The timeout belongs to the connection object and is not among the arguments of
        // pg_connect, so it is carried over by hand.
        c.query_timeout = pg.query_timeout;
        return Connection(std::move(c));
      },
      [&](const MysqlConnection& my) -> Result {
        // Works on a copy: the shared options still serve the current connection and must keep its
        // database.
        MysqlConnectOptions options = *my.shared->options;
        options.database = database;
        // The shared config may be null, in which case a default one is used. The database is set
        // in both structures, so the options and the config name the same one.
        MysqlConfig config = my.shared->config ? *my.shared->config : MysqlConfig{};
        config.database = database;
        TAVOLN_TRY(auto c, connect_mysql(options, config));
        c.query_timeout = my.query_timeout;
        return Connection(std::move(c));
      });
  // The SQLite refusal is already a complete sentence and passes unchanged; a server's error gets
  // the name of the database put in front of its cause.
  if (!opened && !std::holds_alternative<SqliteConnection>(connection.v))
    return std::unexpected(
        with_cause("Não foi possível abrir o banco \"" + database + "\"", opened.error()));
  return opened;
}

}  // namespace tavoln::db
