// Schema-qualified relation names: display text, double-quoted PostgreSQL forms and the name
// a table has in the connection's own database.
// Pure functions, callable from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "db/sql/dialect.h"

namespace tavoln::db {

// A relation as the catalogue names it: schema and name kept apart, so a dot inside either
// is never taken for the separator. An empty schema is the connection's own: "public" on
// PostgreSQL, the current database on MySQL and SQLite.
struct QualifiedName {
  std::string schema;
  std::string name;
  friend bool operator==(const QualifiedName&, const QualifiedName&) = default;
};

// The PostgreSQL schema of a relation: "public" when none is given.
std::string_view pg_schema_of(const QualifiedName& table);

// display_qualified_name of the relation's PostgreSQL schema and its name.
std::string display_qualified_name(const QualifiedName& table);

// "schema"."name" (empty schema: "public"), inner double quotes doubled.
std::string quote_pg_schema_qualified(const QualifiedName& table);

// As quote_pg_schema_qualified, but a relation of schema "public" is quoted alone.
std::string quote_pg_qualified(const QualifiedName& table);

// The name alone for schema "public" (when the name has no "."), else "schema.name".
std::string display_qualified_name(std::string_view schema, std::string_view name);

// "schema"."name" split at the first "." (no dot: schema "public"); inner quotes doubled.
std::string split_qualified_name(std::string_view relation);

// As split_qualified_name, but a name without "." or in schema "public" is quoted alone.
std::string quote_pg_qualified(std::string_view relation);

// The relation a displayed table name means: on PostgreSQL split at the first "." (no dot:
// the default schema), on the other engines the whole name in the connection's own database.
QualifiedName relation_of_display_name(std::string_view display, DbKind dialect);

// The table's own name for engines that work in the connection's database only (SQLite
// "main", MySQL's current database); a table named in another schema is refused.
std::expected<std::string, std::string> own_database_table(DbKind engine,
                                                           const QualifiedName& table);

// run(own name), or the refusal of own_database_table as an error of run's result type.
template <class Run>
auto on_own_table(DbKind engine, const QualifiedName& table, Run&& run)
    -> decltype(run(std::string())) {
  auto name = own_database_table(engine, table);
  if (!name) return std::unexpected(name.error());
  return run(*name);
}

}  // namespace tavoln::db
