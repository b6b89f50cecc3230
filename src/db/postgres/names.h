// Splitting a PostgreSQL relation text ("schema.name" at the first dot; no dot means schema
// "public"). Quoted and display forms live in db/qualified_name.h. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "db/sql/qualified_name.h"

namespace tavoln::db {

// (schema, name) of a relation text.
std::pair<std::string, std::string> split_pg_relation(std::string_view relation);

}  // namespace tavoln::db
