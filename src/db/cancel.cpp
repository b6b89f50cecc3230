// Stopping a run: SQLite's interrupt handle, PostgreSQL's cancel request, MySQL's KILL QUERY.
#include "db/cancel.h"

#include "db/mysql/runner.h"
#include "db/postgres/session.h"

namespace tavoln::db {

void cancel_running_query(const Connection& connection) {
  on_engine(
      connection,
      [](const SqliteConnection& c) {
        if (c.db) c.db->interrupt->interrupt();
      },
      [](const PostgresConnection& c) { pg_cancel_running(c); },
      [](const MysqlConnection& c) { mysql_cancel_running(c); });
}

}  // namespace tavoln::db
