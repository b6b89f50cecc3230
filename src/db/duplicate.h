// Duplicating a table (structure, optionally rows) on PostgreSQL, SQLite and MySQL/MariaDB; what
// cannot be copied comes back as warning texts. Both tables are named by schema and name (SQLite
// and MySQL: in the connection's own database). Blocks and holds the connection's lock for its
// whole run: background work only.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/sql/qualified_name.h"

namespace tavoln::db {

std::expected<std::vector<std::string>, std::string> duplicate_table(const Connection& connection,
                                                                     const QualifiedName& source,
                                                                     const QualifiedName& new_name,
                                                                     bool with_data);

}  // namespace tavoln::db
