// Workspace operations outside the query tabs: emptying a table (reporting how many rows it
// held), running generated PostgreSQL DDL as one transaction, and the tables and columns the
// SQL editor completes. All block and hold the connection's lock: background work only.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "db/connection.h"

namespace tavoln::db {

std::expected<std::uint64_t, std::string> empty_table(const Connection& connection,
                                                      const std::string& table);

// All of `sql` or none of it.
std::expected<void, std::string> pg_batch_execute(const PostgresConnection& connection,
                                                  const std::string& sql);

struct CompletionColumn {
  std::string name;
  std::string type;
};
struct CompletionTable {
  std::string name;  // PostgreSQL: display form ("schema.name", bare in "public")
  std::vector<CompletionColumn> columns;
  bool view = false;
};

std::expected<std::vector<CompletionTable>, std::string> read_completion_schema(
    const Connection& connection);

}  // namespace tavoln::db
