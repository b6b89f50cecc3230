// Table duplication, per engine.
#include "db/duplicate.h"

#include "db/mysql/table_access.h"
#include "db/postgres/table_access.h"
#include "db/sqlite/table_access.h"

namespace tavoln::db {

std::expected<std::vector<std::string>, std::string> duplicate_table(const Connection& connection,
                                                                     const std::string& source,
                                                                     const std::string& new_name,
                                                                     bool with_data) {
  return on_engine(
      connection,
      [&](const SqliteConnection& c) { return sqlite_duplicate_table(c, source, new_name, with_data); },
      [&](const PostgresConnection& c) { return pg_duplicate_table(c, source, new_name, with_data); },
      [&](const MysqlConnection& c) { return mysql_duplicate_table(c, source, new_name, with_data); });
}

}  // namespace tavoln::db
