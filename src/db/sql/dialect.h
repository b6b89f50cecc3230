// DbKind: the SQL dialect that drives tokenizing, splitting, quoting, literals and
// placeholders. MySQL also stands for MariaDB.
#pragma once

#include <cstdint>

namespace tavoln::db {

enum class DbKind : std::uint8_t { Sqlite = 0, Postgres = 1, Mysql = 2 };

}  // namespace tavoln::db
