// Schema-qualified relation names.
#include "db/sql/qualified_name.h"

#include <fmt/format.h>
#include "db/base/text_encoding.h"
#include "db/sql/quoting.h"

namespace tavoln::db {

// A name with a dot keeps its "public." prefix so that relation_of_display_name can split at the
// first dot: table "a.b" in public shows as "public.a.b" and parses back whole, while a bare "a.b"
// would be read as table b in schema a.
std::string display_qualified_name(std::string_view schema, std::string_view name) {
  if (schema == "public" && name.find('.') == std::string_view::npos) return std::string(name);
  std::string out(schema);
  out.push_back('.');
  out += name;
  return out;
}

// The result views table.schema itself unless that is empty, so it must not outlive the table.
std::string_view pg_schema_of(const QualifiedName& table) {
  return table.schema.empty() ? std::string_view("public") : std::string_view(table.schema);
}

std::string display_qualified_name(const QualifiedName& table) {
  return display_qualified_name(pg_schema_of(table), table.name);
}

std::string quote_relation(DbKind dialect, const QualifiedName& name,
                           DefaultSchema default_schema) {
  std::string_view schema = name.schema;
  if (dialect == DbKind::Postgres) {
    schema = pg_schema_of(name);
    // An emptied schema makes the next test write the bare name.
    if (default_schema == DefaultSchema::Omitted && schema == "public") schema = {};
  }
  if (schema.empty()) return quote_ident(dialect, name.name);
  return quote_ident(dialect, schema) + "." + quote_ident(dialect, name.name);
}

QualifiedName relation_of_display_name(std::string_view display, DbKind dialect) {
  if (dialect != DbKind::Postgres) return {"", std::string(display)};
  const std::size_t dot = display.find('.');
  if (dot == std::string_view::npos) return {"", std::string(display)};
  return {std::string(display.substr(0, dot)), std::string(display.substr(dot + 1))};
}

std::expected<std::string, std::string> own_database_table(DbKind dialect,
                                                           const QualifiedName& table) {
  // On MySQL and PostgreSQL only an empty schema passes; a schema that spells out the current
  // database is refused too, as its name is not known here.
  if (table.schema.empty() || (dialect == DbKind::Sqlite && table.schema == "main"))
    return table.name;
  return std::unexpected(fmt::format("A tabela \"{}\" não está no banco desta conexão",
                                     table.schema + "." + table.name));
}

}  // namespace tavoln::db
