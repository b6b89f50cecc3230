// Duplicating a table (structure, optionally rows) on PostgreSQL, SQLite and MySQL/MariaDB; what cannot be
// copied comes back as warning texts. Blocks and holds the connection's lock for its whole
// run: background work only.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "db/connection.h"

namespace tavoln::db {

std::expected<std::vector<std::string>, std::string> duplicate_table(const Connection& connection,
                                                                     const std::string& source,
                                                                     const std::string& new_name,
                                                                     bool with_data);

}  // namespace tavoln::db
