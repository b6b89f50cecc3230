// The class of a column's declared type (integer, text, blob, real, numeric) under the rules
// of its engine: SQLite's affinity rules, exact type-word lists for PostgreSQL and MySQL.
// Pure; callable from any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/sql/dialect.h"

namespace tavoln::db {

enum class TypeAffinity : std::uint8_t { Integer = 0, Text = 1, Blob = 2, Real = 3, Numeric = 4 };

TypeAffinity type_affinity(DbKind dialect, std::string_view declared_type);

}  // namespace tavoln::db
