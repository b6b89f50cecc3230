// Dropping one schema object the workspace lists: a table or view (on PostgreSQL of the kind
// the catalogue records, so a materialized view or foreign table is dropped as such) or a
// function, procedure, sequence or trigger. Names arrive as (schema, name), never as one
// dotted text, and every part is quoted by quote_ident. One statement per drop, no CASCADE.
// Blocks: background work only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "db/connection.h"
#include "db/schema/model.h"
#include "db/sql/qualified_name.h"

namespace tavoln::db {

struct RoutineRef {
  RoutineKind kind = RoutineKind::Function;
  // The routine (empty schema: the connection's own). SQLite and MySQL name triggers, functions
  // and procedures by `name.name`.
  QualifiedName name;
  // PostgreSQL functions and procedures: the identity argument list as the catalogue gives it
  // (pg_get_function_identity_arguments), used only to find the routine's oid.
  std::string arguments;
  // PostgreSQL functions and procedures: the oid when the caller knows it (wins over the lookup).
  std::optional<std::uint32_t> oid;
  // PostgreSQL triggers: the table the trigger is on.
  QualifiedName table;
};

std::expected<void, std::string> drop_relation(const Connection& connection,
                                               const QualifiedName& relation, bool is_view);

std::expected<void, std::string> drop_routine(const Connection& connection,
                                              const RoutineRef& routine);

// The statement for SQLite and MySQL (PostgreSQL asks the catalogue first); an error for a
// sequence on MySQL.
std::expected<std::string, std::string> drop_relation_statement(DbKind dialect,
                                                                const QualifiedName& relation,
                                                                bool is_view);
std::expected<std::string, std::string> drop_routine_statement(DbKind dialect,
                                                               const RoutineRef& routine);

inline constexpr const char* kMysqlHasNoSequences = "O MySQL não tem sequências";

}  // namespace tavoln::db
