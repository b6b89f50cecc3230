// PostgreSQL relation names as they travel between screens and the access layer ("schema.name",
// split at the first dot; no dot means schema "public"), written for SQL and for display.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "db/qualified_name.h"  // display_qualified_name

namespace tavoln::db {

// (schema, name) of a relation text.
std::pair<std::string, std::string> split_pg_relation(std::string_view relation);

// The relation with its schema, both parts double-quoted: "s"."t".
std::string quote_pg_schema_qualified(std::string_view relation);

// As above, but without the schema when it is exactly "public".
std::string quote_pg_qualified(std::string_view relation);


}  // namespace tavoln::db
