// Workspace operations outside the query tabs: emptying a table (reporting how many rows it
// held; named by schema and name), applying a table tab's row changes and the tables and columns
// the SQL editor completes. All block and hold the connection's lock: background work only.
// PostgreSQL's DDL batches are pg_batch_execute (db/postgres/table_access).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "db/base/table_data.h"
#include "db/connection.h"
#include "db/sql/completion.h"
#include "db/sql/qualified_name.h"
#include "db/sql/row_edits.h"

namespace tavoln::db {

std::expected<std::uint64_t, std::string> empty_table(const Connection& connection,
                                                      const QualifiedName& table);

// The table tab's changes in one transaction: all of them or, on the first failure, none
// (the error names the change: "Atualização 2: ..."). The rows the statements matched.
std::expected<std::uint64_t, std::string> apply_row_changes(const Connection& connection,
                                                            const QualifiedName& table,
                                                            const std::vector<RowChange>& changes);

std::expected<std::vector<CompletionTable>, std::string> read_completion_schema(
    const Connection& connection);

}  // namespace tavoln::db
