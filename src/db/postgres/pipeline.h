// Several PostgreSQL statements in one round trip: libpq's pipeline mode, one sync at the
// end. Used by the catalogue reads and the table pages. REQUIRES: the client lock is held and
// the client is idle (no query in progress).
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "db/postgres/util.h"

namespace tavoln::db {

// `send` queues `statements` statements with the PQsend* calls; the answer holds one result
// per statement, in order (a failed statement's error, then PGRES_PIPELINE_ABORTED for the
// rest). The error is the client's when the statements could not be sent or their results
// did not all arrive. Outside a transaction block the statements run as one implicit
// transaction, each with a snapshot of its own.
std::expected<std::vector<PgResult>, std::string> pg_run_pipeline(
    PGconn* conn, std::size_t statements, const std::function<bool(PGconn*)>& send);

// Runs `sql`, statements separated by ";", as one simple query: one result per statement
// run, up to the first that fails (whose error is then the last result). The statements run
// as one implicit transaction outside a transaction block.
std::expected<std::vector<PgResult>, std::string> pg_run_batch(PGconn* conn,
                                                               const std::string& sql);

// The first result of `results` that is not `PGRES_TUPLES_OK` or `PGRES_COMMAND_OK`; none when
// every statement succeeded.
const PGresult* pg_first_failure(const std::vector<PgResult>& results);

}  // namespace tavoln::db
