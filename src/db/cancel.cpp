// SQLite interrupt, PostgreSQL cancel request, MySQL KILL QUERY from a second connection.
#include "db/cancel.h"

#include <libpq-fe.h>

#include <thread>

#include "db/engines.h"

namespace tavoln::db {

void cancel_running_query(const Connection& connection) {
  if (connection.is_sqlite()) {
    if (const auto& db = connection.sqlite().db) db->interrupt->interrupt();
    return;
  }
  if (connection.is_postgres()) {
    PgShared& shared = *connection.postgres().shared;
    std::shared_ptr<pg_cancel> token;
    {
      std::lock_guard lock(shared.cancel_mutex);
      token = shared.cancel;
    }
    if (!token) return;
    // libpq 15 sends the cancel key in plaintext (the server accepts it so); through a
    // tunnel the token's address is the tunnel's local end.
    std::thread([token] {
      char buf[256];
      PQcancel(token.get(), buf, sizeof buf);  // outcome dropped on purpose
    }).detach();
    return;
  }
  const MysqlConnection& m = connection.mysql();
  const std::uint32_t id = m.shared->connection_id.load();
  m.shared->cancelled.store(true);
  std::thread(mysql_kill_query_thread, m.shared->options, id).detach();
}

}  // namespace tavoln::db
