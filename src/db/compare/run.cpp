// run_compare, connect_compare_target and list_compare_tables.
#include "db/compare/run.h"

#include "db/mysql/catalog.h"
#include "db/open.h"
#include "db/postgres/runner.h"
#include "db/sqlite/catalog.h"
#include "db/sqlite/errors.h"
#include "db/table_reads.h"
#include "platform/credentials.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// Lists the tables a side offers, prepares the target connection and runs the comparison a request
// asks for. The relation inside each listed entry is what run_compare later hands to the loaders,
// while the shown text labels the outcome. connect_compare_target returns a connection together
// with its tables, so both can go into a request. A failing step ends the job, and its message
// comes back as the error string.
std::vector<CompareTable> own_tables(const std::vector<TableEntry>& entries) {
  std::vector<CompareTable> out;
  out.reserve(entries.size());
  // The first part of the relation stays empty for SQLite and MySQL, whose entries carry just a
  // name; PostgreSQL entries bring a relation of their own.
  for (const TableEntry& e : entries) out.push_back(CompareTable{e.name.str(), {"", e.name.str()}});
  return out;
}

}  // namespace

std::expected<std::vector<CompareTable>, std::string> list_compare_tables(
    const Connection& connection) {
  return on_engine(
      connection,
      [](const SqliteConnection& c) -> std::expected<std::vector<CompareTable>, std::string> {
        auto tables = list_sqlite_tables(*c.db);
        // The SQLite listing reports its own kind of error, so it is turned into display text
        // here.
        if (!tables) return std::unexpected(translate_sqlite_error(tables.error()));
        return own_tables(*tables);
      },
      [](const PostgresConnection& c) -> std::expected<std::vector<CompareTable>, std::string> {
        TAVOLN_TRY(auto relations, pg_list_relations(c));
        std::vector<CompareTable> out;
        out.reserve(relations.size());
        for (const PgRelation& r : relations)
          out.push_back(CompareTable{r.display_name.str(), r.table});
        return out;
      },
      [](const MysqlConnection& c) -> std::expected<std::vector<CompareTable>, std::string> {
        TAVOLN_TRY(auto tables, list_mysql_tables(c));
        return own_tables(tables);
      });
}

std::expected<ConnectedTarget, std::string> connect_compare_target(
    const Connection& source, const std::optional<CompareTarget>& target) {
  // The copy shares the source's session. With no target chosen it is returned as it is, so a
  // database can be compared with itself without opening a second connection.
  Connection connection = source;
  if (target) {
    // The saved connection's own secrets when the keyring holds them; else the target's.
    std::optional<ConnectionSecrets> secrets;
    // The password decides: if it loads, a missing SSH secret becomes an empty string; if there is
    // no account or no stored password, the optional stays empty.
    if (!target->secret_account.empty()) {
      if (auto password = platform::load_password(target->secret_account)) {
        secrets = ConnectionSecrets{
            *password,
            platform::load_password(platform::ssh_account(target->secret_account)).value_or("")};
      }
    }
    TAVOLN_TRY(auto opened, open_connection(target->target, false, secrets));
    // The opened value may hold a Redis client instead, so this is tested before sql() is used.
    if (!opened.is_sql()) {
      // Dropping the client closes it.
      return std::unexpected(std::string("O Redis não é um banco SQL"));
    }
    connection = opened.sql();
  }
  TAVOLN_TRY(auto tables, list_compare_tables(connection));
  return ConnectedTarget{std::move(connection), std::move(tables)};
}

std::expected<CompareOutcome, std::string> run_compare(const CompareRequest& request) {
  const auto& s = request.source_table;
  const auto& t = request.target_table;
  // The missing source table alone selects the whole-database path, and target_table is not looked
  // at there.
  if (request.mode == CompareMode::Structure && !s) {
    TAVOLN_TRY(auto source, load_all_table_structures(request.source, false));
    TAVOLN_TRY(auto target, load_all_table_structures(request.target, false));
    return compare_outcome::Database{compare_schemas(source, target)};
  }
  // Reached with a table missing in Data mode, or with just the target missing in Structure mode.
  // Past this check both optionals hold a value, which every -> below relies on.
  if (!s || !t) return std::unexpected(std::string("Escolha as tabelas"));
  if (request.mode == CompareMode::Structure) {
    TAVOLN_TRY(auto source, load_table_structure(request.source, s->relation));
    TAVOLN_TRY(auto target, load_table_structure(request.target, t->relation));
    return compare_outcome::Table{s->shown, t->shown, compare_table_structures(source, target)};
  }
  TAVOLN_TRY(auto diff, compare_table_data(request.source, request.target, s->relation, s->shown,
                                           t->relation, t->shown));
  return compare_outcome::Data{s->shown, t->shown, std::move(diff)};
}

}  // namespace tavoln::db
