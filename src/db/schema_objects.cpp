// load_schema_objects, object_definition_sql, table_create_script and execute_ddl, per engine.
#include "db/schema_objects.h"

#include <fmt/format.h>

#include "db/base/messages.h"
#include "db/mysql/catalog.h"
#include "db/mysql/runner.h"
#include "db/postgres/catalog.h"
#include "db/postgres/runner.h"
#include "db/postgres/table_access.h"
#include "db/sqlite/catalog.h"
#include "db/sqlite/errors.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// Each entry point passes the connection to on_engine with one lambda per engine, and the lambda
// calls that engine's catalog or runner. Loading reads the table list before the routine list; the
// two come from separate calls, so a failure in the first does not stop the second. Scripts come
// back from the engine as a vector of statements, which is joined here into one text. The server
// lambdas hold a client lock in a local variable while they use the client it hands out, so the
// lock must outlive those calls.
std::string join_script(const std::vector<std::string>& statements) {
  std::string out;
  for (const std::string& s : statements) {
    // The separator goes in front of a statement once there is text before it, so one statement
    // comes back without a blank line around it.
    if (!out.empty()) out += "\n\n";
    out += close_sql_statement(s, true);
  }
  return out;
}

SchemaObjects load_sqlite(const SqliteConnection& c) {
  SchemaObjects out{std::vector<TableEntry>{}, {}};
  // A table error must survive in `tables`, because the caller shows it; a trigger error just
  // leaves `routines` as the empty vector set above.
  if (auto tables = list_sqlite_tables(*c.db)) out.tables = std::move(*tables);
  else out.tables = std::unexpected(translate_sqlite_error(tables.error()));
  if (auto triggers = list_sqlite_triggers(*c.db)) out.routines = std::move(*triggers);
  return out;
}

// The kept structures are dropped before the catalog is read, so nothing from the earlier load
// stays beside the new list.
SchemaObjects load_postgres(const PostgresConnection& c) {
  // The table tabs' kept structures belong to the previous load.
  pg_forget_page_structures(c);
  SchemaObjects out{std::vector<TableEntry>{}, {}};
  if (auto relations = pg_list_relations(c)) {
    std::vector<TableEntry> tables;
    tables.reserve(relations->size());
    // The names can be moved out because `relations` is not read again after this loop.
    for (PgRelation& r : *relations) tables.push_back({std::move(r.display_name), r.is_view});
    out.tables = std::move(tables);
  } else {
    out.tables = std::unexpected(relations.error());
  }
  // The lock lives until the end of this if statement, which covers the routine query that reads
  // through lock->conn(). If locking fails, the routines stay empty and the tables already read
  // are still returned.
  if (auto lock = lock_pg_client(c))
    if (auto routines = pg_list_routines(lock->conn())) out.routines = std::move(*routines);
  return out;
}

SchemaObjects load_mysql(const MysqlConnection& c) {
  // The listing's result goes into `tables` as it is, whether it holds entries or an error.
  SchemaObjects out{list_mysql_tables(c), {}};
  if (auto lock = lock_mysql_conn(c)) {
    // The row source works on the locked client, so it has to stay inside the block that owns the
    // lock.
    MysqlClientRows source(lock->client());
    if (auto routines = mysql_list_routines(source)) out.routines = std::move(*routines);
  }
  return out;
}

}  // namespace

SchemaObjects load_schema_objects(const Connection& connection) {
  return on_engine(
      connection, [](const SqliteConnection& c) { return load_sqlite(c); },
      [](const PostgresConnection& c) { return load_postgres(c); },
      [](const MysqlConnection& c) { return load_mysql(c); });
}

std::expected<std::string, std::string> object_definition_sql(const Connection& connection,
                                                              const RoutineEntry& entry) {
  return on_engine(
      connection,
      [&](const SqliteConnection& c) -> std::expected<std::string, std::string> {
        // The trigger is looked up by the entry's id; its name serves just for the message when no
        // SQL comes back.
        auto sql = sqlite_trigger_sql(*c.db, entry.id.view());
        if (!sql) return std::unexpected(object_gone_text(entry.name.view()));
        return close_sql_statement(*sql, true);
      },
      [&](const PostgresConnection& c) -> std::expected<std::string, std::string> {
        // A failed lock returns from this lambda, and its error text becomes the result of the
        // whole call.
        TAVOLN_TRY(auto lock, lock_pg_client(c));
        return pg_routine_definition(lock.conn(), entry);
      },
      [&](const MysqlConnection& c) -> std::expected<std::string, std::string> {
        TAVOLN_TRY(auto lock, lock_mysql_conn(c));
        MysqlClientRows source(lock.client());
        return mysql_routine_definition(source, entry);
      });
}

std::expected<std::string, std::string> table_create_script(const Connection& connection,
                                                            std::string_view name) {
  TAVOLN_TRY(
      auto statements,
      on_engine(
          connection,
          [&](const SqliteConnection& c) -> std::expected<std::vector<std::string>, std::string> {
            auto list = sqlite_object_statements(*c.db, name);
            if (!list) return std::unexpected(translate_sqlite_error(list.error()));
            // An empty list is a successful read that found nothing. Without this test join_script
            // would turn it into an empty script reported as success.
            if (list->empty()) return std::unexpected(object_gone_text(name));
            return std::move(*list);
          },
          [&](const PostgresConnection& c) -> std::expected<std::vector<std::string>, std::string> {
            TAVOLN_TRY(auto lock, lock_pg_client(c));
            return pg_object_statements(lock.conn(), name);
          },
          [&](const MysqlConnection& c) -> std::expected<std::vector<std::string>, std::string> {
            TAVOLN_TRY(auto lock, lock_mysql_conn(c));
            MysqlClientRows source(lock.client());
            return mysql_object_statements(source, name);
          }));
  return join_script(statements);
}

std::expected<void, std::string> execute_ddl(const Connection& connection, std::string_view sql) {
  return on_engine(
      connection, [&](const SqliteConnection& c) { return run_sqlite_in_transaction(*c.db, sql); },
      [&](const PostgresConnection& c) { return pg_batch_execute(c, std::string(sql)); },
      [&](const MysqlConnection& c) -> std::expected<void, std::string> {
        TAVOLN_TRY(auto lock, lock_mysql_conn(c));
        // The outcome value of a statement that ran is dropped, since the caller is told just
        // success or the translated error.
        auto ran = mysql_run_statement(lock.client(), sql, 0, 0);
        if (!ran) return std::unexpected(translate_mysql_error(ran.error()));
        return {};
      });
}

}  // namespace tavoln::db
