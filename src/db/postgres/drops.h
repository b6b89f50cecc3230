// PostgreSQL drops: the relation's kind and the routine's identity come from the catalogue
// (looked up with parameters), so the statement names exactly the object that was listed.
// Each locks the client itself; background work only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "db/postgres/session.h"
#include "db/sql/qualified_name.h"

namespace tavoln::db {

// "DROP TABLE|VIEW|MATERIALIZED VIEW|FOREIGN TABLE schema.name" by the catalogue's relkind.
std::expected<void, std::string> pg_drop_relation(const PostgresConnection& pg,
                                                  const QualifiedName& relation);

// "DROP FUNCTION|PROCEDURE <regprocedure>" for the routine found by oid, or by schema, name
// and identity arguments.
std::expected<void, std::string> pg_drop_function(const PostgresConnection& pg, bool procedure,
                                                  const QualifiedName& name,
                                                  const std::string& arguments,
                                                  std::optional<std::uint32_t> oid);

// The DROP keyword for a pg_class.relkind.
const char* pg_drop_keyword(const std::string& relkind);

}  // namespace tavoln::db
