// Drops of tables, views and routines, per engine.
#include "db/object_drops.h"

#include "db/mysql/runner.h"
#include "db/postgres/drops.h"
#include "db/postgres/table_access.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// MySQL names carry their database when the listing gave one.
std::string mysql_name(const QualifiedName& name) {
  // Schema and name are quoted separately and joined by a dot outside the quotes, so a dot within
  // a name cannot be read as a separator.
  std::string out;
  if (!name.schema.empty()) out = quote_ident(DbKind::Mysql, name.schema) + ".";
  return out + quote_ident(DbKind::Mysql, name.name);
}

}  // namespace

std::expected<std::string, std::string> drop_relation_statement(DbKind dialect,
                                                                const QualifiedName& relation,
                                                                bool is_view) {
  const std::string keyword = is_view ? "VIEW" : "TABLE";
  switch (dialect) {
    // SQLite uses the bare name; a schema set in `relation` has no effect on the statement.
    case DbKind::Sqlite: return "DROP " + keyword + " " + quote_ident(dialect, relation.name);
    case DbKind::Mysql: return "DROP " + keyword + " " + mysql_name(relation);
    case DbKind::Postgres:
      return "DROP " + keyword + " " + quote_relation(DbKind::Postgres, relation);
  }
  // Reached only when `dialect` matches none of the cases above.
  return std::unexpected(std::string("engine"));
}

// Builds the text without running it. Combinations that have no statement come back as errors, so
// a caller must check the result before sending anything.
std::expected<std::string, std::string> drop_routine_statement(DbKind dialect,
                                                               const RoutineRef& routine) {
  switch (dialect) {
    case DbKind::Sqlite:
      // A SQLite file lists triggers only.
      return "DROP TRIGGER " + quote_ident(dialect, routine.name.name);
    case DbKind::Mysql:
      switch (routine.kind) {
        case RoutineKind::Function: return "DROP FUNCTION " + mysql_name(routine.name);
        case RoutineKind::Procedure: return "DROP PROCEDURE " + mysql_name(routine.name);
        // MySQL trigger names are unique within their database, so no table is named here, unlike
        // the PostgreSQL form.
        case RoutineKind::Trigger: return "DROP TRIGGER " + mysql_name(routine.name);
        case RoutineKind::Sequence: return std::unexpected(std::string(kMysqlHasNoSequences));
      }
      break;
    case DbKind::Postgres:
      switch (routine.kind) {
        case RoutineKind::Sequence:
          return "DROP SEQUENCE " + quote_relation(DbKind::Postgres, routine.name);
        case RoutineKind::Trigger:
          // PostgreSQL trigger names are unique only within one table, so routine.table must be
          // filled in for this case; the trigger's own name takes no schema.
          return "DROP TRIGGER " + quote_ident(dialect, routine.name.name) + " ON " +
                 quote_relation(DbKind::Postgres, routine.table);
        case RoutineKind::Function:
        case RoutineKind::Procedure:
          // Named through the catalogue's identity (pg_drop_function), never from text.
          return std::unexpected(std::string("routine identity needed"));
      }
      break;
  }
  return std::unexpected(std::string("engine"));
}

// The type of the open session picks the dialect, so the statement always matches the engine it
// runs on. For SQLite and MySQL, an error from the statement builder returns from the lambda
// before anything is sent.
std::expected<void, std::string> drop_relation(const Connection& connection,
                                               const QualifiedName& relation, bool is_view) {
  return on_engine(
      connection,
      [&](const SqliteConnection& c) -> std::expected<void, std::string> {
        TAVOLN_TRY(auto sql, drop_relation_statement(DbKind::Sqlite, relation, is_view));
        return run_sqlite_in_transaction(*c.db, sql);
      },
      [&](const PostgresConnection& c) { return pg_drop_relation(c, relation); },
      [&](const MysqlConnection& c) -> std::expected<void, std::string> {
        TAVOLN_TRY(auto sql, drop_relation_statement(DbKind::Mysql, relation, is_view));
        return run_mysql_statements(c, sql);
      });
}

// `routine` must describe an object of the same engine as `connection`; which of its fields are
// read depends on that engine and on the kind.
std::expected<void, std::string> drop_routine(const Connection& connection,
                                              const RoutineRef& routine) {
  return on_engine(
      connection,
      [&](const SqliteConnection& c) -> std::expected<void, std::string> {
        TAVOLN_TRY(auto sql, drop_routine_statement(DbKind::Sqlite, routine));
        return run_sqlite_in_transaction(*c.db, sql);
      },
      [&](const PostgresConnection& c) -> std::expected<void, std::string> {
        // Functions and procedures must branch off before the statement is built, because
        // drop_routine_statement answers both with "routine identity needed". Their argument list
        // and oid go along because overloads share a name: f(integer) and f(text) are two
        // functions.
        if (routine.kind == RoutineKind::Function || routine.kind == RoutineKind::Procedure)
          return pg_drop_function(c, routine.kind == RoutineKind::Procedure, routine.name,
                                  routine.arguments, routine.oid);
        // Only triggers and sequences get this far.
        TAVOLN_TRY(auto sql, drop_routine_statement(DbKind::Postgres, routine));
        return pg_batch_execute(c, sql);
      },
      [&](const MysqlConnection& c) -> std::expected<void, std::string> {
        // A sequence stops here with kMysqlHasNoSequences, and the server is never contacted.
        TAVOLN_TRY(auto sql, drop_routine_statement(DbKind::Mysql, routine));
        return run_mysql_statements(c, sql);
      });
}

}  // namespace tavoln::db
