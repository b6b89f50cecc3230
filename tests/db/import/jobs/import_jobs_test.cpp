// The import run on each engine's real database (a SQLite file, a schema of the
// PostgreSQL test server, a database of the MariaDB one): a failed run leaves
// the database's dump as it was, skipped rows are counted, a cancel stops at
// the row it was asked at, a row naming a table the preview did not show is
// refused, the import's session keeps its own settings, and each engine's own
// transaction rules (SQLite ending it, MySQL committing before DDL, PostgreSQL
// widening columns).
#include "db/import/jobs/import_jobs.h"
#include "db/import/import_preview.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "db/base/cell_value.h"
#include "db/import/engine_test_db.h"
#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/poll.h"
#include "support/servers.h"
#include "support/sqlite_file.h"

namespace tavoln::db {
namespace {

using test_db::Engine;

std::string command_output(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::string without_restrict_keys(const std::string& dump) {
  std::string out;
  std::size_t pos = 0;
  while (pos < dump.size()) {
    std::size_t end = dump.find('\n', pos);
    if (end == std::string::npos) end = dump.size();
    const std::string_view line(dump.data() + pos, end - pos);
    if (!line.starts_with("\\restrict ") && !line.starts_with("\\unrestrict ")) {
      out += line;
      out += '\n';
    }
    pos = end + 1;
  }
  return out;
}

// One fresh database of the test's own on one engine, with the dump of its engine's tool.
class TestDb : public test_db::EngineTestDb {
 public:
  TestDb(Engine engine, const std::string& name)
      : EngineTestDb(engine, name, test::suite_database(name.c_str())) {}

  std::string sql_table(const std::string& t) const {
    return engine_ == Engine::Postgres
               ? quote_relation(DbKind::Postgres,
                                relation_of_display_name(table(t), DbKind::Postgres))
               : quote_ident(connection_dialect(*conn_), t);
  }
  const char* int_type() const { return engine_ == Engine::Mysql ? "BIGINT" : "INTEGER"; }

  std::string value(const std::string& sql) const {
    auto r = run_script(*conn_, sql, 0, 10);
    if (!r) return "error: " + r.error();
    if (r->rows.empty()) return "no row";
    return value_to_string(r->rows.cell(0, 0));
  }
  // The whole database as the engine's own dump tool writes it.
  std::string dump() const {
    switch (engine_) {
      case Engine::Sqlite:
        return command_output(fmt::format("sqlite3 '{}' .dump", file_->path().string()));
      case Engine::Postgres: {
        const test::PgServer s = test::pg_server();
      // pg_dump's \restrict lines carry a fresh random key on every run.
        return without_restrict_keys(
            command_output(fmt::format("PGPASSWORD='{}' PGSSLMODE=require {}/pg_dump -h {} -p "
                                       "{} -U {} -d {} -n '\"{}\"'",
                                       s.password, s.bin, s.host, s.port, s.user, s.db, name_)));
      }
      case Engine::Mysql: {
        const test::MysqlServer s = test::mysql_server();
        return command_output(
            fmt::format("mariadb-dump --skip-ssl --skip-dump-date -h{} -P{} -u{} -p'{}' {}", s.host,
                        s.port, s.user, s.password, mysql_name_));
      }
    }
    return {};
  }
};

std::string engine_name(const ::testing::TestParamInfo<Engine>& info) {
  switch (info.param) {
    case Engine::Sqlite: return "Sqlite";
    case Engine::Postgres: return "Pg";
    case Engine::Mysql: return "Mysql";
  }
  return "x";
}

class ImportRunTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    if (GetParam() == Engine::Postgres) TAVOLN_REQUIRE_PG();
    if (GetParam() == Engine::Mysql) TAVOLN_REQUIRE_MYSQL();
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    db_ = std::make_unique<TestDb>(GetParam(), "impw_" + test.substr(0, test.find('/')));
    ASSERT_TRUE(db_->open());
    dir_ = test::fresh_temp_dir("impw_jobs");
  }
  void TearDown() override {
    if (db_) db_->close();
  }

  std::string write_file(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  ImportOptions options(ImportFormat format, ImportTarget target, const std::string& table) {
    ImportOptions o;
    o.format = format;
    o.target = target;
    o.table = db_->table(table);
    return o;
  }
  std::expected<ImportResult, ImportRunError> run(const ImportOptions& o, const std::string& path,
                                                  std::shared_ptr<ImportProgress> progress = {}) {
    if (!progress) progress = std::make_shared<ImportProgress>();
    return run_import(o, path, db_->conn(), progress);
  }
  // An existing table t (id NOT NULL, name) holding three rows.
  void make_existing_table() {
    ASSERT_TRUE(db_->exec(fmt::format("CREATE TABLE {} (id {} NOT NULL, name TEXT)",
                                      db_->sql_table("t"), db_->int_type())));
    ASSERT_TRUE(db_->exec(fmt::format("INSERT INTO {} VALUES (1, 'um'), (2, 'dois'), (3, 'três')",
                                      db_->sql_table("t"))));
  }
  // JSON Lines rows numbered from 1; the rows in `bad` have a null id.
  static std::string jsonl_rows(int count, const std::vector<int>& bad,
                                const std::string& table = "") {
    std::string out;
    for (int i = 1; i <= count; ++i) {
      const bool is_bad = std::find(bad.begin(), bad.end(), i) != bad.end();
      out += fmt::format("{{{}\"id\": {}, \"name\": \"n{}\"}}\n",
                         table.empty() ? "" : "\"_table\": \"" + table + "\", ",
                         is_bad ? "null" : std::to_string(i), i);
    }
    return out;
  }

  std::unique_ptr<TestDb> db_;
  std::filesystem::path dir_;
};

TAVOLN_TEST_INSTANCE_LABELS(ImportRunTest, Sqlite, threads);
TAVOLN_TEST_INSTANCE_LABELS(ImportRunTest, Pg, pg, threads);
TAVOLN_TEST_INSTANCE_LABELS(ImportRunTest, Mysql, mysql, threads);

TEST_P(ImportRunTest, AFailedRunLeavesTheDumpAsItWas) {
  make_existing_table();
  const std::string before = db_->dump();
  ASSERT_FALSE(before.empty());
  // The existing table emptied, then a bad row 700 in its second batch.
  auto o = options(ImportFormat::Jsonl, ImportTarget::ExistingTable, "t");
  o.truncate = true;
  auto r = run(o, write_file("rows.jsonl", jsonl_rows(1234, {700})));
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().cancelled);
  EXPECT_TRUE(r.error().kept.empty()) << r.error().kept;
  // The servers' failed batch (rows 501 to 1000) is written again row by row to name it.
  EXPECT_TRUE(r.error().message.starts_with(fmt::format("Linha 700 de \"{}\": ", db_->table("t"))))
      << r.error().message;
  EXPECT_EQ(db_->dump(), before);

  // A table the file creates goes too, on every engine.
  const std::string named =
      jsonl_rows(20, {}, db_->table("novo")) + jsonl_rows(30, {25}, db_->table("t"));
  auto o2 = options(ImportFormat::Jsonl, ImportTarget::ExistingTable, "t");
  auto r2 = run(o2, write_file("named.jsonl", named));
  ASSERT_FALSE(r2);
  // The bad row is t's, on line 45, not a failure to create "novo" (the servers find it while
  // "novo" is created, SQLite at once).
  const std::string named_prefix = fmt::format("Linha 45 de \"{}\": ", db_->table("t"));
  EXPECT_TRUE(r2.error().message.starts_with(named_prefix)) << r2.error().message;
  EXPECT_EQ(db_->dump(), before);
}

TEST_P(ImportRunTest, SkipCountsEveryBadRowAndKeepsFiveTexts) {
  make_existing_table();
  auto o = options(ImportFormat::Jsonl, ImportTarget::ExistingTable, "t");
  o.on_error = ImportErrorPolicy::Skip;
  auto r = run(o, write_file("rows.jsonl", jsonl_rows(100, {5, 17, 18, 40, 41, 77, 100})));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->error_count, 7u);
  ASSERT_EQ(r->errors.size(), 5u);
  const std::string of = fmt::format(" de \"{}\": ", db_->table("t"));
  EXPECT_TRUE(r->errors[0].starts_with("Linha 5" + of)) << r->errors[0];
  EXPECT_TRUE(r->errors[4].starts_with("Linha 41" + of)) << r->errors[4];
  ASSERT_EQ(r->tables.size(), 1u);
  EXPECT_EQ(r->tables[0].rows, 93u);
  EXPECT_EQ(db_->value("SELECT count(*) FROM " + db_->sql_table("t")), "96");
}

// ASCII text as UTF-16 LE.
std::string utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// Feeds a run through a pipe: `first`, then, once `rows` rows are written, the cancel and the
// rest. Every wait gives up when the run ends (a run failing early) or after a minute.
class CancellingFeed {
 public:
  CancellingFeed(std::string path, std::shared_ptr<ImportProgress> progress, std::string first,
                 std::string rest, std::uint64_t rows)
      : thread_([this, path = std::move(path), progress = std::move(progress),
                 first = std::move(first), rest = std::move(rest), rows] {
          // A run gone leaves the pipe without a reader: the write fails instead of a signal.
          sigset_t pipe_signal;
          sigemptyset(&pipe_signal);
          sigaddset(&pipe_signal, SIGPIPE);
          pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
          int fd = -1;
          const bool opened = test::poll_until(
              [&] {
                fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                return fd >= 0 || ended_.load();
              },
              std::chrono::minutes(1));
          if (!opened || fd < 0) return;
          ::fcntl(fd, F_SETFL, 0);
          auto put = [fd](const std::string& text) {
            EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
          };
          put(first);
          EXPECT_TRUE(
              test::poll_until([&] { return progress->rows.load() >= rows || ended_.load(); },
                               std::chrono::minutes(1)))
              << "rows written: " << progress->rows.load();
          progress->cancelled.store(true);
          if (!ended_.load()) put(rest);
          ::close(fd);
        }) {}
  // After the run returned.
  void join() {
    ended_.store(true);
    thread_.join();
  }
  ~CancellingFeed() {
    if (thread_.joinable()) join();
  }

 private:
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

TEST_P(ImportRunTest, ACancelStopsAtTheRowItWasAskedAtAndWritesNothing) {
  make_existing_table();
  const std::string before = db_->dump();
  // The rows come through a pipe, so the cancel lands between two known rows. The file is
  // UTF-16 as chosen in the dialog, so nothing opens the pipe before the run to sniff it.
  const std::string path = (dir_ / "rows.pipe").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto progress = std::make_shared<ImportProgress>();
  const std::string first = jsonl_rows(250, {});
  const std::string all = jsonl_rows(260, {});
  CancellingFeed writer(path, progress, utf16le(first), utf16le(all.substr(first.size())), 250);
  auto o = options(ImportFormat::Jsonl, ImportTarget::ExistingTable, "t");
  o.encoding = ImportEncoding::Utf16Le;
  auto r = run(o, path, progress);
  writer.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().cancelled) << r.error().message;
  EXPECT_EQ(progress->rows.load(), 250u);
  EXPECT_EQ(db_->dump(), before);
}

TEST_P(ImportRunTest, ACancelAfterFullBatchesLeavesAUsableSession) {
  make_existing_table();
  const std::string before = db_->dump();
  // Two full batches are sent (a COPY still open on PostgreSQL) when the cancel lands.
  const std::string path = (dir_ / "rows.pipe").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto progress = std::make_shared<ImportProgress>();
  const std::string first = jsonl_rows(1250, {});
  const std::string all = jsonl_rows(1260, {});
  CancellingFeed writer(path, progress, utf16le(first), utf16le(all.substr(first.size())), 1250);
  auto o = options(ImportFormat::Jsonl, ImportTarget::ExistingTable, "t");
  o.encoding = ImportEncoding::Utf16Le;
  auto r = run(o, path, progress);
  writer.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().cancelled) << r.error().message;
  EXPECT_EQ(progress->rows.load(), 1250u);
  EXPECT_EQ(db_->dump(), before);
  // The session takes the next run whole.
  auto again = run(options(ImportFormat::Jsonl, ImportTarget::ExistingTable, "t"),
                   write_file("again.jsonl", jsonl_rows(1234, {})));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->tables.at(0).rows, 1234u);
}

TEST_P(ImportRunTest, ARowNamingATableThePreviewDidNotShowIsRefused) {
  ASSERT_TRUE(db_->exec(
      fmt::format("CREATE TABLE {} (id {}, name TEXT)", db_->sql_table("outro"), db_->int_type())));
  const std::string before = db_->dump();
  const std::string file = jsonl_rows(599, {}, db_->table("visto")) +
                           jsonl_rows(1, {}, db_->table("outro")) +
                           jsonl_rows(10, {}, db_->table("visto"));
  auto o = options(ImportFormat::Jsonl, ImportTarget::NewTable, "visto");
  o.preview_tables = std::vector<std::string>{db_->table("visto")};
  auto r = run(o, write_file("rows.jsonl", file));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("outro"), std::string::npos) << r.error().message;
  EXPECT_EQ(db_->dump(), before);
}

// As wide as the engine really takes: the preview lets it through and the run creates the
// table and writes its row; one column more is refused by the preview already.
TEST_P(ImportRunTest, EngineWidthImportsOneMoreIsRefused) {
  const DbKind kind = connection_dialect(db_->conn());
  struct Width {
    std::size_t columns;
    const char* value;
  };
  // Texts everywhere; MySQL/MariaDB also with numbers, whose row is narrower.
  std::vector<Width> widths;
  if (kind == DbKind::Sqlite) widths = {{2000, "x"}};
  if (kind == DbKind::Postgres) widths = {{1600, "x"}};
  if (kind == DbKind::Mysql) widths = {{383, "x"}, {997, "7"}};
  for (const Width& w : widths) {
    auto csv = [&](std::size_t columns) {
      std::string head, row;
      for (std::size_t i = 0; i < columns; ++i) {
        head += fmt::format("{}c{}", i ? "," : "", i);
        row += fmt::format("{}{}", i ? "," : "", w.value);
      }
      return head + "\n" + row + "\n";
    };
    const std::string table = fmt::format("largura_{}", w.columns);
    auto o = options(ImportFormat::Csv, ImportTarget::NewTable, table);
    const std::string fits = write_file(table + ".csv", csv(w.columns));
    auto preview = analyze_import_file(o, fits, true, kind);
    ASSERT_TRUE(preview) << preview.error();
    ASSERT_EQ(preview->tables[0].columns.size(), w.columns);
    bind_run_to_preview(*preview, o);
    auto r = run(o, fits);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->tables[0].rows, 1u);
    auto wider =
        analyze_import_file(o, write_file(table + "_mais.csv", csv(w.columns + 1)), true, kind);
    ASSERT_FALSE(wider) << w.columns;
    EXPECT_NE(wider.error().find(std::to_string(kind == DbKind::Mysql ? w.columns + 1 : w.columns)),
              std::string::npos)
        << wider.error();
  }
}

TEST_P(ImportRunTest, TargetListsNameTablesAndViewsAndLoadTheirColumns) {
  make_existing_table();
  ASSERT_TRUE(db_->exec(fmt::format("CREATE VIEW {} AS SELECT id FROM {}", db_->sql_table("vw"),
                                    db_->sql_table("t"))));
  auto tables = list_import_target_tables(db_->conn());
  ASSERT_TRUE(tables) << tables.error();
  bool table = false, view = false;
  for (const TableEntry& e : *tables) {
    table = table || (e.name.view() == db_->table("t") && !e.is_view);
    view = view || (e.name.view() == db_->table("vw") && e.is_view);
  }
  EXPECT_TRUE(table && view);
  auto structure = load_import_target_structure(db_->conn(), db_->table("t"));
  ASSERT_TRUE(structure) << structure.error();
  ASSERT_EQ(structure->columns.size(), 2u);
  EXPECT_EQ(structure->columns[0].name.view(), "id");
  EXPECT_EQ(structure->columns[1].name.view(), "name");
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportRunTest,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres, Engine::Mysql),
                         engine_name);

// Engine-specific rules, one fixture per engine.
class ImportRunPg : public ImportRunTest {};
class ImportRunMysql : public ImportRunTest {};
class ImportRunSqlite : public ImportRunTest {};
TAVOLN_TEST_INSTANCE_LABELS(ImportRunPg, Pg, pg);
TAVOLN_TEST_INSTANCE_LABELS(ImportRunMysql, Mysql, mysql);

TEST_P(ImportRunPg, ColumnsWidenFromIntegerToNumericToText) {
  std::string file;
  for (int i = 1; i <= 1000; ++i) file += fmt::format("{{\"v\": {}}}\n", i);
  file += "{\"v\": 1.5}\n{\"v\": 7}\n{\"v\": \"abc\"}\n";
  auto o = options(ImportFormat::Jsonl, ImportTarget::NewTable, "w");
  auto r = run(o, write_file("rows.jsonl", file));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->retyped_columns, (std::vector<std::string>{db_->table("w") + ".v (text)"}));
  EXPECT_EQ(
      db_->value("SELECT data_type FROM information_schema.columns WHERE "
                 "table_schema = '" +
                 db_->table("w").substr(0, db_->table("w").find('.')) + "' AND table_name = 'w'"),
      "text");
  EXPECT_EQ(db_->value("SELECT string_agg(v, ',' ORDER BY length(v), v) FROM " +
                       db_->sql_table("w") + " WHERE v !~ '^[0-9]+$'"),
            "1.5,abc");
  EXPECT_EQ(db_->value("SELECT count(*) FROM " + db_->sql_table("w")), "1003");
}

TEST_P(ImportRunPg, AScriptsSearchPathStaysOnTheImportsSession) {
  ASSERT_TRUE(db_->exec("CREATE SCHEMA IF NOT EXISTS impw_outro_esquema"));
  const std::string before = db_->value("SHOW search_path");
  auto o = options(ImportFormat::Sql, ImportTarget::NewTable, "");
  auto r = run(o, write_file("s.sql",
                             "SET search_path TO impw_outro_esquema;\n"
                             "CREATE TABLE feito (a int);\nSET ROLE NONE;\n"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->commands, 3u);
  EXPECT_EQ(db_->value("SHOW search_path"), before);
  EXPECT_EQ(db_->value("SELECT count(*) FROM impw_outro_esquema.feito"), "0");
  ASSERT_TRUE(db_->exec("DROP SCHEMA impw_outro_esquema CASCADE"));
}

TEST_P(ImportRunMysql, AScriptsUseStaysOnTheImportsSession) {
  const std::string other = test::suite_database("impw_outro");
  ASSERT_TRUE(test::open_mysql_db(other, true));
  const std::string before = db_->value("SELECT DATABASE()");
  auto o = options(ImportFormat::Sql, ImportTarget::NewTable, "");
  // A USE of the import's own database runs, on the import's session alone.
  auto r =
      run(o, write_file("s.sql", fmt::format("USE `{}`;\nCREATE TABLE feito (a INT);\n", before)));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(db_->value("SELECT DATABASE()"), before);
  EXPECT_EQ(db_->value("SELECT count(*) FROM feito"), "0");
  // Another database's is refused: nothing of the script goes there.
  auto moved =
      run(o, write_file("s.sql", fmt::format("USE `{}`;\nCREATE TABLE movida (a INT);\n", other)));
  ASSERT_FALSE(moved);
  EXPECT_EQ(db_->value("SELECT DATABASE()"), before);
  EXPECT_EQ(db_->value(fmt::format(
                "SELECT count(*) FROM information_schema.tables WHERE table_schema = '{}'", other)),
            "0");
  test::drop_mysql_db(other);
}

// The name of a column MySQL refuses (longer than 64 characters).
const std::string kTooLong(70, 'c');

TEST_P(ImportRunMysql, EmptyingATableThenFailingOnANewOneKeepsItsRows) {
  make_existing_table();
  const std::string before = db_->dump();
  // The CREATE of the second table must not commit the emptying of the first.
  const std::string file = fmt::format(
      "{{\"t\": [{{\"id\": 9, \"name\": \"nove\"}}], \"novo\": "
      "[{{\"{}\": 1}}]}}",
      kTooLong);
  auto o = options(ImportFormat::Json, ImportTarget::ExistingTable, "t");
  o.truncate = true;
  auto r = run(o, write_file("rows.json", file));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Criar a tabela \"novo\"")) << r.error().message;
  EXPECT_TRUE(r.error().kept.empty()) << r.error().kept;
  EXPECT_EQ(db_->value("SELECT count(*) FROM t"), "3");
  EXPECT_EQ(db_->dump(), before);
}

// 1001 rows for a new table, the last bringing a field the first 1000 lack (an
// ALTER).
std::string rows_then_new_field(const std::string& table) {
  std::string out;
  for (int i = 1; i <= 1000; ++i)
    out += fmt::format("{{\"_table\": \"{}\", \"a\": {}}}\n", table, i);
  return out + fmt::format("{{\"_table\": \"{}\", \"a\": 1, \"b\": 2}}\n", table);
}

TEST_P(ImportRunMysql, RowsAfterAnAlterStillWaitForTheRunsCommit) {
  make_existing_table();
  const std::string before = db_->dump();
  // The ALTER commits by itself; with autocommit on, the 500 good rows of t's
  // first batch would be written at once and stay.
  const std::string file = rows_then_new_field("novo") + jsonl_rows(600, {550}, "t");
  auto o = options(ImportFormat::Jsonl, ImportTarget::ExistingTable, "t");
  o.truncate = true;
  auto r = run(o, write_file("rows.jsonl", file));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Linha 1551 de \"t\": ")) << r.error().message;
  EXPECT_TRUE(r.error().kept.empty()) << r.error().kept;
  EXPECT_EQ(db_->dump(), before);
}

TEST_P(ImportRunMysql, AlterCommitsAreReportedAsKept) {
  make_existing_table();
  const std::string file =
      jsonl_rows(2, {}, "t") + rows_then_new_field("novo") + jsonl_rows(1, {1}, "t");
  auto o = options(ImportFormat::Jsonl, ImportTarget::ExistingTable, "t");
  o.truncate = true;
  auto r = run(o, write_file("rows.jsonl", file));
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().cancelled);
  EXPECT_EQ(r.error().kept, "o servidor já tinha gravado \"t\" esvaziada, 2 linhas em \"t\"");
  EXPECT_EQ(db_->value("SELECT count(*) FROM t"), "2");
  EXPECT_EQ(db_->value("SELECT count(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                       "DATABASE() AND TABLE_NAME = 'novo'"),
            "0");
}

TEST_P(ImportRunSqlite, UnderSkipARowThatEndsTheTransactionStopsTheRun) {
  ASSERT_TRUE(
      db_->exec("CREATE TABLE t (id INTEGER PRIMARY KEY ON CONFLICT ROLLBACK, name TEXT);"
                "INSERT INTO t VALUES (100, 'cem')"));
  const std::string before = db_->dump();
  std::string file = jsonl_rows(10, {});
  file += "{\"id\": 3, \"name\": \"de novo\"}\n";
  file += jsonl_rows(20, {}).substr(jsonl_rows(10, {}).size());
  auto o = options(ImportFormat::Jsonl, ImportTarget::ExistingTable, "t");
  o.on_error = ImportErrorPolicy::Skip;
  auto r = run(o, write_file("rows.jsonl", file));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("desfez a transação"), std::string::npos) << r.error().message;
  EXPECT_EQ(db_->dump(), before);
}

TEST_P(ImportRunSqlite, AScriptPastItsLimitIsRefusedBeforeAnyOfItIsRead) {
  const std::string before = db_->dump();
  // 8 GB of a sparse file, and files around a small limit in either encoding.
  const std::string sparse = write_file("huge.sql", "CREATE TABLE nunca (id INTEGER);\n");
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{8} << 30), 0);
    ::close(fd);
  }
  const std::string statement = "CREATE TABLE nunca (id INTEGER);\n";
  const std::string at_limit = statement + std::string(4096 - statement.size(), '\n');
  struct Case {
    const char* name;
    std::string path;
    std::size_t limit;
    ImportEncoding encoding;
    std::string want;  // empty: the script runs
  };
  const std::string over_small =
      "O script passa de 4 KB: divida-o em partes, ou use Restaurar backup para um backup inteiro";
  const std::vector<Case> cases = {
      {"8 GB sparse", sparse, kImportScriptLimit, ImportEncoding::Auto,
       "O script passa de 1024 MB: divida-o em partes, ou use Restaurar backup para um backup "
       "inteiro"},
      {"one byte past", write_file("over.sql", at_limit + "\n"), 4096, ImportEncoding::Auto,
       over_small},
      {"UTF-16 past", write_file("over16.sql", "\xFF\xFE" + utf16le(at_limit)), 4096,
       ImportEncoding::Utf16Le, over_small},
      {"at the limit", write_file("fits.sql", at_limit), 4096, ImportEncoding::Auto, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = options(ImportFormat::Sql, ImportTarget::NewTable, "x");
    o.limits.script = c.limit;
    o.encoding = c.encoding;
    auto progress = std::make_shared<ImportProgress>();
    auto r = run(o, c.path, progress);
    if (c.want.empty()) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->commands, 1u);
      ASSERT_TRUE(db_->exec("DROP TABLE nunca"));
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.want);
    EXPECT_EQ(progress->done.load(), 0u);
    EXPECT_EQ(db_->dump(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Pg, ImportRunPg, ::testing::Values(Engine::Postgres), engine_name);
INSTANTIATE_TEST_SUITE_P(Mysql, ImportRunMysql, ::testing::Values(Engine::Mysql), engine_name);
INSTANTIATE_TEST_SUITE_P(Sqlite, ImportRunSqlite, ::testing::Values(Engine::Sqlite), engine_name);

}  // namespace
}  // namespace tavoln::db
