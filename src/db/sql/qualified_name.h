// Schema-qualified relation names: display text, parsing, and the one quoted form every
// piece of generated SQL names a relation by. Pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "db/sql/dialect.h"
#include "platform/try.h"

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

// Whether PostgreSQL's default schema is written: generated statements name it (so the
// session's search_path never picks another relation); text shown or offered to the user
// leaves "public" out, as the sidebar does.
enum class DefaultSchema : std::uint8_t { Written, Omitted };

// The relation quoted for `dialect`, each part whole (a dot inside a part stays in it):
// MySQL `s`.`n`, SQLite and PostgreSQL "s"."n", inner quotes doubled. PostgreSQL always has a
// schema ("public" when empty) and leaves "public" out only under DefaultSchema::Omitted;
// MySQL and SQLite write the schema only when one is given.
std::string quote_relation(DbKind dialect, const QualifiedName& name,
                           DefaultSchema default_schema = DefaultSchema::Written);

// The name alone for schema "public" (when the name has no "."), else "schema.name".
std::string display_qualified_name(std::string_view schema, std::string_view name);

// The relation a displayed table name means: on PostgreSQL split at the first "." (no dot:
// the default schema), on the other engines the whole name in the connection's own database.
QualifiedName relation_of_display_name(std::string_view display, DbKind dialect);

// The table's own name for engines that work in the connection's database only (SQLite
// "main", MySQL's current database); a table named in another schema is refused.
std::expected<std::string, std::string> own_database_table(DbKind dialect,
                                                           const QualifiedName& table);

// run(own name), or the refusal of own_database_table as an error of run's result type.
template <class Run>
auto on_own_table(DbKind dialect, const QualifiedName& table, Run&& run)
    -> decltype(run(std::string())) {
  TAVOLN_TRY(auto name, own_database_table(dialect, table));
  return run(name);
}

}  // namespace tavoln::db
