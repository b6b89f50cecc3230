// empty_table, apply_row_changes and read_completion_schema, per engine.
#include "db/table_ops.h"

#include "db/mysql/table_access.h"
#include "db/postgres/table_access.h"
#include "db/sqlite/table_access.h"

namespace tavoln::db {

// PostgreSQL receives the qualified name whole, schema included. The SQLite and MySQL calls take a
// bare name, which on_own_table hands to the inner callback.
std::expected<std::uint64_t, std::string> empty_table(const Connection& connection,
                                                      const QualifiedName& table) {
  return on_engine(
      connection,
      [&](const SqliteConnection& c) {
        return on_own_table(DbKind::Sqlite, table,
                            [&](const std::string& name) { return sqlite_empty_table(c, name); });
      },
      [&](const PostgresConnection& c) { return pg_empty_table(c, table); },
      [&](const MysqlConnection& c) {
        return on_own_table(DbKind::Mysql, table,
                            [&](const std::string& name) { return mysql_empty_table(c, name); });
      });
}

// The changes go to the engine as one vector in a single call, which lets its half hold one
// transaction around them. Splitting the vector here would break the rule that a failure leaves
// none applied.
std::expected<std::uint64_t, std::string> apply_row_changes(const Connection& connection,
                                                            const QualifiedName& table,
                                                            const std::vector<RowChange>& changes) {
  return on_engine(
      connection,
      [&](const SqliteConnection& c) {
        return on_own_table(DbKind::Sqlite, table, [&](const std::string& name) {
          return sqlite_apply_row_changes(c, name, changes);
        });
      },
      [&](const PostgresConnection& c) { return pg_apply_row_changes(c, table, changes); },
      [&](const MysqlConnection& c) {
        return on_own_table(DbKind::Mysql, table, [&](const std::string& name) {
          return mysql_apply_row_changes(c, name, changes);
        });
      });
}

// The connection is the sole input, so the callbacks capture nothing, and with no table named
// there is no on_own_table step.
std::expected<std::vector<CompletionTable>, std::string> read_completion_schema(
    const Connection& connection) {
  return on_engine(
      connection, [](const SqliteConnection& c) { return sqlite_completion_schema(c); },
      [](const PostgresConnection& c) { return pg_completion_schema(c); },
      [](const MysqlConnection& c) { return mysql_completion_schema(c); });
}

}  // namespace tavoln::db
