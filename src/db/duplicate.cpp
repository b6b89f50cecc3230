// Table duplication, per engine.
#include "db/duplicate.h"

#include "db/mysql/table_access.h"
#include "db/postgres/table_access.h"
#include "db/sqlite/table_access.h"

namespace tavoln::db {

// Sends a table copy to the duplicate function of the connection's engine. PostgreSQL receives
// both qualified names as they are, while SQLite and MySQL take plain strings, so their names
// first go through on_own_table. with_data is handed on unchanged in all three cases.
std::expected<std::vector<std::string>, std::string> duplicate_table(const Connection& connection,
                                                                     const QualifiedName& source,
                                                                     const QualifiedName& new_name,
                                                                     bool with_data) {
  // SQLite and MySQL copy inside the connection's own database.
  auto own = [&](DbKind dialect, auto&& copy) {
    // The calls nest because copy needs both plain names at once: the source name is handled
    // first, and the copy sits in the innermost callback, where from and to are both available.
    return on_own_table(dialect, source, [&](const std::string& from) {
      return on_own_table(dialect, new_name, [&](const std::string& to) { return copy(from, to); });
    });
  };
  return on_engine(
      connection,
      [&](const SqliteConnection& c) {
        return own(DbKind::Sqlite, [&](const std::string& from, const std::string& to) {
          return sqlite_duplicate_table(c, from, to, with_data);
        });
      },
      [&](const PostgresConnection& c) {
        return pg_duplicate_table(c, source, new_name, with_data);
      },
      [&](const MysqlConnection& c) {
        return own(DbKind::Mysql, [&](const std::string& from, const std::string& to) {
          return mysql_duplicate_table(c, from, to, with_data);
        });
      });
}

}  // namespace tavoln::db
