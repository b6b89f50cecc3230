// Reading the rows of a prepared PostgreSQL statement: its result columns (unnamed
// expressions renamed), row streams with skip and limit, and column origins from the
// catalogue. REQUIRES: the session's client lock is held for every call.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "db/base/messages.h"
#include "db/base/results.h"
#include "db/postgres/session.h"

namespace tavoln::db {

// One ResultColumn per field of a described statement or result, without origins.
std::vector<ResultColumn> pg_result_columns(const PgTypeCache& types, const pg_result* described);

// Executes the unnamed prepared statement (binary results) and reads its rows as a stream:
// skips `skip`, keeps up to `limit`, sets more when one further row exists. Rows beyond
// are read and dropped so the session stays usable. The error is the client library's
// (a server report keeps its SQLSTATE).
std::expected<QueryRows, PgError> pg_query_rows(pg_conn* conn, const PgTypeCache& types,
                                                const pg_result* described, std::uint64_t skip,
                                                std::uint64_t limit);

// Fills in column origins from the describe result, asking the catalogue once per table
// not yet in `cache`. A failed catalogue query leaves the columns without origin.
void pg_fill_origins(pg_conn* conn, const pg_result* described, PgOriginCache& cache,
                     std::vector<ResultColumn>& columns);

// Message for a COPY that user SQL started: ended at once so the session does not hang.
inline constexpr const char* kCopyRefused =
    "COPY com STDIN ou STDOUT não funciona aqui: use a importação ou a exportação de dados";

// What the user reads of a COPY ... FROM STDIN they ran: the server answers the refusal above
// as a cancel, which is not what happened.
inline constexpr const char* kCopyFromStdinRefused =
    "O editor não envia dados para COPY … FROM STDIN. Para carregar um arquivo, use Importar "
    "dados.";

}  // namespace tavoln::db
