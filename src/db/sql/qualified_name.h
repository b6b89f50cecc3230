// Schema-qualified relation names: display text and double-quoted PostgreSQL forms.
// Pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tavoln::db {

// The name alone for schema "public" (when the name has no "."), else "schema.name".
std::string display_qualified_name(std::string_view schema, std::string_view name);

// "schema"."name" split at the first "." (no dot: schema "public"); inner quotes doubled.
std::string split_qualified_name(std::string_view relation);

// As split_qualified_name, but a name without "." or in schema "public" is quoted alone.
std::string quote_pg_qualified(std::string_view relation);

}  // namespace tavoln::db
