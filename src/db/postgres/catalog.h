// PostgreSQL catalogue reader (one table, view or materialized view as a TableStructure),
// the object's DDL text, and the transactional run of a change plan. Everything blocks:
// background work only. Functions taking `pg_conn*` REQUIRE the caller to hold the client
// lock (lock_pg_client) for the whole call.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/postgres/session.h"
#include "db/schema/model.h"
#include "db/sql/qualified_name.h"

namespace tavoln::db {

// The relation read afresh from the catalogue, named in the structure by its display name
// (bare for schema public, else "schema.name"); row count only for tables and only when
// asked (a failed count is left out).
std::expected<TableStructure, std::string> pg_table_structure(pg_conn* conn,
                                                              const QualifiedName& name,
                                                              bool count_rows);

// The structures of `names` (each as pg_table_structure reads it), in the given order, read
// with one catalogue query per kind for all of them, all sent in one round trip (row counts
// follow, one each); pg_table_structure is this for one. A relation that is gone, or goes
// while it is read, is left out. `kinds`, when given, gets each structure's relkind.
std::expected<std::vector<TableStructure>, std::string> pg_table_structures(
    pg_conn* conn, const std::vector<QualifiedName>& names, bool count_rows,
    std::vector<std::string>* kinds = nullptr);

// CREATE TABLE / VIEW / MATERIALIZED VIEW text without indexes, triggers or a final ";".
std::expected<std::string, std::string> pg_object_ddl(pg_conn* conn, const QualifiedName& name);

// Runs a PostgreSQL plan's statements in order inside one transaction (a savepoint when
// the session is already in one), so a failing statement leaves the table as it was.
// Locks the client itself.
std::expected<void, std::string> run_pg_change_plan(const PostgresConnection& connection,
                                                    const StructureChangePlan& plan);

struct PgRelationKind {
  std::uint32_t oid = 0;
  std::string relkind;  // "r", "p", "v", "m", "f" ...
};

// The relation's oid and kind; "\"{display name}\" não existe mais no banco" when it is gone.
// REQUIRES: the client lock is held (inside a transaction the lookup sees its snapshot).
std::expected<PgRelationKind, std::string> pg_relation_kind(pg_conn* conn,
                                                            const QualifiedName& table);

// Primary-key column names in key order. REQUIRES: the client lock.
std::expected<std::vector<std::string>, std::string> pg_primary_key_columns(pg_conn* conn,
                                                                            std::uint32_t oid);

// Functions, procedures, sequences and triggers of the user's schemas, by kind, "public" first.
// Extension members, column-owned sequences and internal triggers are left out.
// REQUIRES: the client lock.
std::expected<std::vector<RoutineEntry>, std::string> pg_list_routines(pg_conn* conn);

// The SQL that recreates the routine, sequence or trigger `entry` (its `id` is the oid).
// REQUIRES: the client lock.
std::expected<std::string, std::string> pg_routine_definition(pg_conn* conn,
                                                              const RoutineEntry& entry);

// The CREATE statement of the relation `display_name`, then its indexes that back no
// constraint, then its triggers, each as the server writes it. REQUIRES: the client lock.
std::expected<std::vector<std::string>, std::string> pg_object_statements(
    pg_conn* conn, std::string_view display_name);

// The oid written in `text`: an optional "+", then digits up to 4294967295; the reason when not.
std::expected<std::uint32_t, std::string> parse_pg_oid(std::string_view text);

// Elements of a one-dimensional array in PostgreSQL's text output ({a,"b c"}).
std::vector<std::string> parse_pg_text_array(std::string_view text);

}  // namespace tavoln::db
