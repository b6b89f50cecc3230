// The connection test's summary per engine.
#include "db/connection_check.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "db/mysql/catalog.h"
#include "db/postgres/runner.h"
#include "db/redis/client.h"
#include "db/sqlite/catalog.h"
#include "db/sqlite/errors.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// Opens a target, reads a small summary from it and lets the connection go. test_connection
// branches on what was opened: test_sql lists and counts the relations and adds the version, while
// test_redis asks for the key count. The opened handle is a local of test_connection, so it stays
// alive while either helper runs. A failure at any step returns its text in place of a report.
std::string_view redis_kind_name(RedisServerKind kind) {
  switch (kind) {
    case RedisServerKind::Valkey: return "Valkey";
    case RedisServerKind::KeyDb: return "KeyDB";
    case RedisServerKind::Dragonfly: return "Dragonfly";
    // Leaves the switch for the shared return below, which also covers a value outside the
    // enumerators. With no default case, a compiler can warn about an enumerator added later.
    case RedisServerKind::Redis: break;
  }
  return "Redis";
}

template <class Entries>
SqlTestReport count_relations(const Entries& entries) {
  SqlTestReport report;
  // The conditional yields a reference to one of the two counters, so a single increment serves
  // both. The entry type needs no more than an is_view member.
  for (const auto& e : entries) ++(e.is_view ? report.views : report.tables);
  return report;
}

std::expected<TestReport, std::string> test_sql(const Connection& connection) {
  TAVOLN_TRY(auto listed,
             on_engine(
                 connection,
                 [](const SqliteConnection& c) -> std::expected<SqlTestReport, std::string> {
                   auto tables = list_sqlite_tables(*c.db);
                   if (!tables) return std::unexpected(translate_sqlite_error(tables.error()));
                   SqlTestReport report = count_relations(*tables);
                   std::error_code ec;
                   auto size = std::filesystem::file_size(*c.path, ec);
                   // The size is an extra: the error_code overload reports failure without
                   // throwing, and on failure the field stays empty while the test still succeeds.
                   if (!ec) report.file_size = size;
                   return report;
                 },
                 [](const PostgresConnection& c) -> std::expected<SqlTestReport, std::string> {
                   TAVOLN_TRY(auto relations, pg_list_relations(c));
                   return count_relations(relations);
                 },
                 [](const MysqlConnection& c) -> std::expected<SqlTestReport, std::string> {
                   TAVOLN_TRY(auto tables, list_mysql_tables(c));
                   return count_relations(tables);
                 }));
  // Set once here for all engines; the cases above leave it empty.
  listed.version = engine_version_text(connection);
  return listed;
}

std::expected<TestReport, std::string> test_redis(RedisClient& client) {
  TAVOLN_TRY(auto replies, client.exchange({{"DBSIZE"}}));
  if (replies.empty()) return std::unexpected(std::string("resposta vazia do servidor"));
  const RespValue& reply = replies.front();
  // A refusal by the server arrives as a reply inside a successful exchange, so it is tested
  // before the integer and passed on in the server's own words.
  if (const auto* error = std::get_if<RespError>(&reply.v)) return std::unexpected(error->text);
  const auto* keys = std::get_if<std::int64_t>(&reply.v);
  if (!keys) return std::unexpected(std::string("resposta inesperada ao DBSIZE"));
  RedisTestReport report;
  report.server =
      fmt::format("{} {}", redis_kind_name(client.server().kind), client.server().version);
  report.keys = *keys;
  return report;
}

}  // namespace

std::expected<TestReport, std::string> test_connection(const DbTarget& target,
                                                       const ConnectionSecrets& passwords) {
  TAVOLN_TRY(auto opened, open_connection(target, false, passwords));
  if (opened.is_sql()) return test_sql(opened.sql());
  return test_redis(*opened.redis());
}

}  // namespace tavoln::db
