// Pipelined statements with one sync.
#include "db/postgres/pipeline.h"

namespace tavoln::db {

std::expected<std::vector<PgResult>, std::string> pg_run_pipeline(
    PGconn* conn, std::size_t statements, const std::function<bool(PGconn*)>& send) {
  if (!PQenterPipelineMode(conn)) return std::unexpected(pg_error_text(nullptr, conn));
  // Synced even when a statement could not be queued, so those queued before are drained.
  const bool queued = send(conn);
  const bool sent = PQpipelineSync(conn) == 1;
  std::vector<PgResult> results;
  bool synced = false;
  while (sent) {
    PGresult* raw = PQgetResult(conn);
    if (!raw) {
      if (PQstatus(conn) != CONNECTION_OK) break;
      continue;  // the end of one statement's results
    }
    PgResult r(raw);
    if (PQresultStatus(raw) == PGRES_PIPELINE_SYNC) {
      synced = true;
      break;
    }
    results.push_back(std::move(r));
  }
  // Inside the lock: a pipeline left open would refuse every later synchronous call.
  if (!PQexitPipelineMode(conn) || !queued || !synced || results.size() != statements)
    return std::unexpected(pg_error_text(nullptr, conn));
  return results;
}

std::expected<std::vector<PgResult>, std::string> pg_run_batch(PGconn* conn,
                                                               const std::string& sql) {
  if (!PQsendQuery(conn, sql.c_str())) return std::unexpected(pg_error_text(nullptr, conn));
  std::vector<PgResult> results;
  while (PGresult* raw = PQgetResult(conn)) results.emplace_back(raw);
  if (results.empty()) return std::unexpected(pg_error_text(nullptr, conn));
  return results;
}

const PGresult* pg_first_failure(const std::vector<PgResult>& results) {
  for (const PgResult& r : results) {
    const ExecStatusType st = PQresultStatus(r.get());
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) return r.get();
  }
  return nullptr;
}

}  // namespace tavoln::db
