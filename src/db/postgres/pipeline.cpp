// Pipelined statements with one sync.
#include "db/postgres/pipeline.h"

#include "db/postgres/libpq_loader.h"

namespace tavoln::db {

std::expected<std::vector<PgResult>, std::string> pg_run_pipeline(
    PGconn* conn, std::size_t statements, const std::function<bool(PGconn*)>& send) {
  if (!libpq().PQenterPipelineMode(conn)) return std::unexpected(pg_error_text(nullptr, conn));
  // Synced even when a statement could not be queued, so those queued before are drained.
  const bool queued = send(conn);
  const bool sent = libpq().PQpipelineSync(conn) == 1;
  std::vector<PgResult> results;
  bool synced = false;
  while (sent) {
    PGresult* raw = libpq().PQgetResult(conn);
    if (!raw) {
      if (libpq().PQstatus(conn) != CONNECTION_OK) break;
      continue;  // the end of one statement's results
    }
    PgResult r(raw);
    if (libpq().PQresultStatus(raw) == PGRES_PIPELINE_SYNC) {
      synced = true;
      break;
    }
    results.push_back(std::move(r));
  }
  // Inside the lock: a pipeline left open would refuse every later synchronous call.
  if (!libpq().PQexitPipelineMode(conn) || !queued || !synced || results.size() != statements)
    return std::unexpected(pg_error_text(nullptr, conn));
  return results;
}

std::expected<std::vector<PgResult>, std::string> pg_run_batch(PGconn* conn,
                                                               const std::string& sql) {
  if (!libpq().PQsendQuery(conn, sql.c_str())) return std::unexpected(pg_error_text(nullptr, conn));
  std::vector<PgResult> results;
  while (PGresult* raw = libpq().PQgetResult(conn)) results.emplace_back(raw);
  if (results.empty()) return std::unexpected(pg_error_text(nullptr, conn));
  return results;
}

const PGresult* pg_first_failure(const std::vector<PgResult>& results) {
  for (const PgResult& r : results) {
    const ExecStatusType st = libpq().PQresultStatus(r.get());
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) return r.get();
  }
  return nullptr;
}

}  // namespace tavoln::db
