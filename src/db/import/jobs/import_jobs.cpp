// run_import and the target lists: the import runs on a session of its own, so whatever its
// script changes in the session (USE, search_path, role) never reaches the workspace's.
#include "db/import/jobs/import_jobs.h"

#include <mysql.h>
#include <sqlite3.h>
#include <libpq-fe.h>

#include <optional>

#include <fmt/format.h>

#include "db/base/parse_int.h"
#include "db/import/import_reader.h"
#include "db/import/import_rows.h"
#include "db/import/mysql_import_writer.h"
#include "db/import/postgres_import_writer.h"
#include "db/import/sqlite_import_writer.h"
#include "db/mysql/catalog.h"
#include "db/mysql/connection.h"
#include "db/mysql/runner.h"
#include "db/open.h"
#include "db/postgres/runner.h"
#include "db/postgres/session.h"
#include "db/postgres/util.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "db/sqlite/catalog.h"
#include "db/sqlite/connection.h"
#include "db/table_reads.h"
#include "platform/mutex.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

using RunResult = std::expected<ImportResult, ImportRunError>;

ImportRunError run_error(std::string message, std::string kept = {}) {
  ImportRunError e;
  e.cancelled = is_import_cancelled(message) && kept.empty();
  e.message = std::move(message);
  e.kept = std::move(kept);
  return e;
}

RunResult run_sqlite(const SqliteConnection& connection, std::unique_ptr<ImportBufReader> reader,
                     const ImportOptions& options, std::shared_ptr<ImportProgress> progress) {
  const platform::MutexLock lock(connection.db->mutex);
  sqlite3* db = connection.db->handle;
  // The import's own session has no transaction open: BEGIN DEFERRED.
  auto work = SqliteOwnWork::begin(db);
  if (!work) return std::unexpected(run_error(translate_sqlite_error(work.error())));
  std::expected<ImportResult, std::string> result;
  {
    SqliteImportWriter writer(db);
    result = import_rows(writer, std::move(reader), options, progress);
    if (result && writer.transaction_lost()) result = std::unexpected(*writer.transaction_lost());
  }  // the cached statements go before the transaction ends
  if (!result) return std::unexpected(run_error(std::move(result).error()));
  if (auto done = work->commit(); !done)
    return std::unexpected(run_error(translate_sqlite_error(done.error())));
  return *std::move(result);
}

RunResult run_postgres(const PostgresConnection& connection,
                       std::unique_ptr<ImportBufReader> reader, const ImportOptions& options,
                       std::shared_ptr<ImportProgress> progress) {
  auto lock = lock_pg_client(connection);
  if (!lock) return std::unexpected(run_error(lock.error()));
  PGconn* conn = lock->conn();
  auto work = PgOwnWork::begin(conn);
  if (!work) return std::unexpected(run_error(work.error()));
  // The writer goes before the ROLLBACK or COMMIT: it ends a COPY a failure left open.
  auto result = [&] {
    PostgresImportWriter writer(conn, options.on_error == ImportErrorPolicy::Skip);
    return import_rows(writer, std::move(reader), options, progress);
  }();
  if (!result) {
    work->rollback();
    return std::unexpected(run_error(std::move(result).error()));
  }
  if (auto done = work->commit(); !done) return std::unexpected(run_error(done.error()));
  return *std::move(result);
}

std::uint64_t server_number(st_mysql* client, const char* sql, std::uint64_t fallback) {
  auto v = mysql_first_value(client, sql);
  if (!v || !*v) return fallback;
  return parse_int<std::uint64_t>(**v).value_or(fallback);
}

std::expected<void, std::string> mysql_run(st_mysql* client, const std::string& sql) {
  if (auto r = mysql_run_statement(client, sql, 0, 0); !r)
    return std::unexpected(translate_mysql_error(r.error()));
  return {};
}

// Autocommit off while the run lasts, the session's own setting back when it goes: with it
// off, the work after a statement that commits by itself (an ALTER) still waits for the
// run's COMMIT instead of being written row by row.
class MysqlAutocommitOff {
 public:
  static std::expected<MysqlAutocommitOff, std::string> begin(st_mysql* client, bool was_on) {
    TAVOLN_CHECK(mysql_run(client, "SET autocommit = 0"));
    return MysqlAutocommitOff(client, was_on);
  }
  MysqlAutocommitOff(MysqlAutocommitOff&& other) noexcept
      : client_(std::exchange(other.client_, nullptr)), was_on_(other.was_on_) {}
  MysqlAutocommitOff& operator=(MysqlAutocommitOff&&) = delete;
  MysqlAutocommitOff(const MysqlAutocommitOff&) = delete;
  MysqlAutocommitOff& operator=(const MysqlAutocommitOff&) = delete;
  ~MysqlAutocommitOff() {
    if (client_) (void)mysql_run(client_, was_on_ ? "SET autocommit = 1" : "SET autocommit = 0");
  }

 private:
  MysqlAutocommitOff(st_mysql* client, bool was_on) : client_(client), was_on_(was_on) {}
  st_mysql* client_;
  bool was_on_;
};

RunResult run_mysql(const Connection& own, std::unique_ptr<ImportBufReader> reader,
                    const ImportOptions& options, std::shared_ptr<ImportProgress> progress) {
  // A second session for the CREATE TABLEs, opened on the first one: on the import's own
  // session a CREATE would commit the rows and the emptying done so far.
  std::optional<Connection> side;
  MysqlSideRunner side_runner = [&](const std::string& sql) -> std::expected<void, std::string> {
    if (!side) {
      auto opened = open_unlimited_connection(own);
      if (!opened) return std::unexpected(opened.error());
      side = std::move(*opened);
    }
    TAVOLN_TRY(auto side_lock, lock_mysql_conn(side->mysql()));
    return mysql_run(side_lock.client(), sql);
  };

  std::expected<ImportResult, std::string> result;
  std::vector<std::string> created;
  std::string kept;
  {
    auto lock = lock_mysql_conn(own.mysql());
    if (!lock) return std::unexpected(run_error(lock.error()));
    st_mysql* client = lock->client();
    const std::uint64_t autocommit = server_number(client, "SELECT @@autocommit", 1);
    const std::uint64_t max_packet =
        server_number(client, "SELECT @@max_allowed_packet", 4u * 1024 * 1024);
    auto autocommit_off = MysqlAutocommitOff::begin(client, autocommit != 0);
    if (!autocommit_off) return std::unexpected(run_error(autocommit_off.error()));
    // Declared after autocommit_off: an uncommitted run rolls back before the setting returns.
    auto work = MysqlOwnWork::begin(*lock);
    if (!work) return std::unexpected(run_error(work.error()));
    MysqlImportWriter writer(client, options.on_error == ImportErrorPolicy::Skip, max_packet,
                             side_runner);
    result = import_rows(writer, std::move(reader), options, progress);
    if (result) {
      if (auto done = work->commit(); !done) result = std::unexpected(done.error());
    }
    created = writer.created_tables();
    kept = writer.kept_text();
  }
  if (result) return *std::move(result);
  // The CREATEs committed by themselves: the rollback leaves those tables behind.
  for (const std::string& table : created)
    (void)run_mysql_statements(own.mysql(),
                               "DROP TABLE IF EXISTS " + quote_ident(DbKind::Mysql, table));
  return std::unexpected(run_error(std::move(result).error(), std::move(kept)));
}

}  // namespace

std::expected<ImportResult, ImportRunError> run_import(const ImportOptions& options,
                                                       const std::string& path,
                                                       const Connection& connection,
                                                       std::shared_ptr<ImportProgress> progress) {
  ImportOptions opts = options;
  auto encoding = import_read_encoding(options, path);
  if (!encoding) return std::unexpected(run_error(encoding.error()));
  opts.encoding = *encoding;
  auto opened = open_import_file(path, opts.encoding, kImportRunBuffer, progress);
  if (!opened) return std::unexpected(run_error(opened.error()));
  // Checked on the file opened, so the bytes read are the ones checked.
  if (options.file_identity && opened->identity != options.file_identity) {
    return std::unexpected(run_error(
        "O arquivo mudou depois da prévia: escolha-o de novo para ver a prévia atualizada"));
  }
  // A script is read whole before it runs: one past the limit is refused before any of it is
  // read. UTF-16 turns two bytes of the file into at least one of the text.
  if (opts.format == ImportFormat::Sql) {
    const bool utf16 =
        opts.encoding == ImportEncoding::Utf16Le || opts.encoding == ImportEncoding::Utf16Be;
    if ((utf16 ? opened->size / 2 : opened->size) > opts.limits.script)
      return std::unexpected(run_error(import_script_too_big(opts.limits.script)));
  }
  progress->total.store(opened->size);
  std::unique_ptr<ImportBufReader> reader = std::move(opened->reader);

  auto own = open_unlimited_connection(connection);
  if (!own) return std::unexpected(run_error(own.error()));
  RunResult result = on_engine(
      *own,
      [&](const SqliteConnection& s) { return run_sqlite(s, std::move(reader), opts, progress); },
      [&](const PostgresConnection& pg) {
        return run_postgres(pg, std::move(reader), opts, progress);
      },
      [&](const MysqlConnection&) { return run_mysql(*own, std::move(reader), opts, progress); });
  return result;
}

std::expected<std::vector<TableEntry>, std::string> list_import_target_tables(
    const Connection& connection) {
  using Result = std::expected<std::vector<TableEntry>, std::string>;
  return on_engine(
      connection,
      [](const SqliteConnection& s) -> Result {
        auto tables = list_sqlite_tables(*s.db);
        if (!tables) return std::unexpected(translate_sqlite_error(tables.error()));
        return *std::move(tables);
      },
      [](const PostgresConnection& pg) -> Result {
        TAVOLN_TRY(auto relations, pg_list_relations(pg));
        std::vector<TableEntry> out;
        out.reserve(relations.size());
        for (const PgRelation& r : relations) out.push_back({r.display_name, r.is_view});
        return out;
      },
      [](const MysqlConnection& my) -> Result { return list_mysql_tables(my); });
}

std::expected<TableStructure, std::string> load_import_target_structure(
    const Connection& connection, std::string_view table) {
  return load_table_structure(connection,
                              relation_of_display_name(table, connection_dialect(connection)));
}

}  // namespace tavoln::db
