// The table export job on real SQLite files: each layout written whole, the page boundary at a
// multiple of the page size, a cancel in the middle of a run, and targets that cannot be
// written (a read-only file, a full disk) leaving the file that was there as it was.
#include "db/export/export_job.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "db/export/table_export.h"
#include "support/output.h"
#include "support/read_file.h"
#include "support/servers.h"
#include "support/sqlite_file.h"

namespace tavoln::db {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so it is flushed and closed before put returns and the next call sees
// the whole text. Text already in the file is replaced.
void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Counts what lies directly in the directory, whatever its name, so a temporary file left beside
// an export raises the number.
std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

QualifiedName table(const char* name) { return {"", name}; }

class ExpJobSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    file_ = std::make_unique<test::SqliteFile>("exp_job_" + name);
    // Exports get a directory of their own below the database's, so entries(dir_) never counts the
    // database file.
    dir_ = file_->path().parent_path() / "out";
    fs::create_directories(dir_);
    ASSERT_TRUE(
        file_->run("CREATE TABLE clientes (id INTEGER PRIMARY KEY, nome TEXT);"
                   "INSERT INTO clientes VALUES (1, 'Ana'), (2, 'Bia');"
                   "CREATE TABLE pedidos (id INTEGER PRIMARY KEY, total REAL);"));
    // Opened once the tables exist. A fatal failure in SetUp keeps the test body from running, so
    // run() can dereference conn_ unchecked.
    auto c = file_->open();
    ASSERT_TRUE(c) << c.error();
    conn_ = *c;
  }

  // A caller passes its own progress only to read the counters or to cancel. Otherwise each run
  // gets a new one, and no cancel flag carries over from an earlier run.
  std::expected<ExportSummary, ExportError> run(std::vector<ExportTarget> targets,
                                                const ExportOptions& options,
                                                std::shared_ptr<ExportProgress> progress = nullptr) {
    return run_export(std::move(targets), options, *conn_,
                      progress ? progress : std::make_shared<ExportProgress>());
  }

  // Members are destroyed in reverse order, so conn_ closes before the SqliteFile it was opened
  // from goes away. Keep file_ declared first.
  std::unique_ptr<test::SqliteFile> file_;
  fs::path dir_;
  std::optional<Connection> conn_;
};

TEST_F(ExpJobSqlite, WritesEachLayoutWhole) {
  struct Case {
    const char* what;
    ExportFormat format;
    bool pretty;
    bool excel;
    std::vector<const char*> tables;
    std::string expected;
  };
  // clientes has two rows and pedidos none, so the cases also fix what an empty table leaves: a
  // header in CSV, [] in JSON, no line at all in JSON Lines, and an empty BEGIN/COMMIT pair in
  // SQL. The combined compact case lists pedidos first to show that the order comes from the
  // target, not from the database.
  const Case cases[] = {
      {"csv", ExportFormat::Csv, false, false, {"clientes"}, "id,nome\r\n1,Ana\r\n2,Bia\r\n"},
      {"csv spreadsheet", ExportFormat::Csv, false, true, {"pedidos"}, "\xEF\xBB\xBFid;total\r\n"},
      {"json pretty",
       ExportFormat::Json,
       true,
       false,
       {"clientes"},
       "[\n  {\n    \"id\": 1,\n    \"nome\": \"Ana\"\n  },\n  {\n    \"id\": 2,\n    \"nome\": "
       "\"Bia\"\n  }\n]\n"},
      {"json compact",
       ExportFormat::Json,
       false,
       false,
       {"clientes"},
       "[{\"id\":1,\"nome\":\"Ana\"},{\"id\":2,\"nome\":\"Bia\"}]\n"},
      {"json empty", ExportFormat::Json, true, false, {"pedidos"}, "[]\n"},
      {"json combined pretty",
       ExportFormat::Json,
       true,
       false,
       {"clientes", "pedidos"},
       "{\n  \"clientes\": [\n    {\n      \"id\": 1,\n      \"nome\": \"Ana\"\n    },\n    {\n"
       "      \"id\": 2,\n      \"nome\": \"Bia\"\n    }\n  ],\n  \"pedidos\": []\n}\n"},
      {"json combined compact",
       ExportFormat::Json,
       false,
       false,
       {"pedidos", "clientes"},
       "{\"pedidos\":[],\"clientes\":[{\"id\":1,\"nome\":\"Ana\"},{\"id\":2,\"nome\":\"Bia\"}]}\n"},
      {"jsonl one table",
       ExportFormat::Jsonl,
       false,
       false,
       {"clientes"},
       "{\"id\":1,\"nome\":\"Ana\"}\n{\"id\":2,\"nome\":\"Bia\"}\n"},
      {"jsonl combined",
       ExportFormat::Jsonl,
       false,
       false,
       {"clientes", "pedidos"},
       "{\"_table\":\"clientes\",\"id\":1,\"nome\":\"Ana\"}\n"
       "{\"_table\":\"clientes\",\"id\":2,\"nome\":\"Bia\"}\n"},
      {"sql",
       ExportFormat::Sql,
       false,
       false,
       {"clientes", "pedidos"},
       "-- Tabela \"clientes\" exportada pelo Tavoln\n"
       "CREATE TABLE IF NOT EXISTS \"clientes\" (id INTEGER PRIMARY KEY, nome TEXT);\n\nBEGIN;\n"
       "INSERT INTO \"clientes\" (\"id\", \"nome\") VALUES (1, 'Ana');\n"
       "INSERT INTO \"clientes\" (\"id\", \"nome\") VALUES (2, 'Bia');\nCOMMIT;\n\n"
       "-- Tabela \"pedidos\" exportada pelo Tavoln\n"
       "CREATE TABLE IF NOT EXISTS \"pedidos\" (id INTEGER PRIMARY KEY, total REAL);\n\n"
       "BEGIN;\nCOMMIT;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExportOptions o;
    o.format = c.format;
    o.json_pretty = c.pretty;
    o.csv_excel = c.excel;
    ExportTarget t;
    for (const char* name : c.tables) t.tables.push_back(table(name));
    // Every case writes to the same path, so from the second one on the export replaces an
    // existing file. The name has no extension: the layout comes from the options alone.
    t.path = dir_ / "f";
    auto done = run({t}, o);
    ASSERT_TRUE(done) << export_error_text(done.error());
    EXPECT_EQ(test::read_file(t.path), c.expected);
    EXPECT_EQ(done->tables, c.tables.size());
    EXPECT_EQ(entries(dir_), 1u);  // no temporary file left
  }
  // No targets is a success with nothing done, not an error.
  auto none = run({}, ExportOptions{});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->files.empty());
  EXPECT_EQ(none->tables + none->rows, 0u);
}

TEST_F(ExpJobSqlite, CreateStatementsFromStoredDefinitions) {
  ASSERT_TRUE(
      file_->run("CREATE TABLE \"x\"\"y\" (a INT /* nota */, b TEXT);"
                 "CREATE VIEW v AS SELECT id, nome FROM clientes;"));
  struct Case {
    const char* table;
    bool schema;
    const char* create;
  };
  // The stored text keeps its column list as typed, comment included, and only the part up to the
  // name is rewritten. With sql_schema the empty schema of the target comes out as "main". A view
  // has no CREATE TABLE text to reuse, so its statement is built from its columns.
  const Case cases[] = {
      {"x\"y", false, "CREATE TABLE IF NOT EXISTS \"x\"\"y\" (a INT /* nota */, b TEXT);\n"},
      {"x\"y", true,
       "CREATE TABLE IF NOT EXISTS \"main\".\"x\"\"y\" (a INT /* nota */, b TEXT);\n"},
      {"v", false, "CREATE TABLE IF NOT EXISTS \"v\" (\n  \"id\" INTEGER,\n  \"nome\" TEXT\n);\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    ExportOptions o;
    o.format = ExportFormat::Sql;
    o.sql_schema = c.schema;
    auto done = run({{{table(c.table)}, dir_ / "s.sql"}}, o);
    ASSERT_TRUE(done) << export_error_text(done.error());
    // A search rather than a comparison, since the file also holds the heading comment and the
    // rows.
    EXPECT_NE(test::read_file(dir_ / "s.sql").find(c.create), std::string::npos)
        << test::read_file(dir_ / "s.sql");
  }
  // The stored texts of a temporary and a virtual table, taken apart as they are written.
  TableStructure temp;
  // TEMP and the main. prefix must go, and the IF NOT EXISTS already there must not appear twice.
  // The expected text has no semicolon: the one seen in the files above is not part of what this
  // function returns.
  temp.ddl = "CREATE TEMP TABLE IF NOT EXISTS main.t(a)";
  ExportOptions o;
  TableExportContext ctx;
  // ctx points at o and temp, so changing either in place is enough to change the next call. Both
  // must outlive ctx.
  ctx.options = &o;
  ctx.structure = &temp;
  ctx.table = table("t");
  EXPECT_EQ(export_create_statement(ctx, {}), "CREATE TABLE IF NOT EXISTS \"t\"(a)");
  o.sql_schema = true;
  EXPECT_EQ(export_create_statement(ctx, {}), "CREATE TABLE IF NOT EXISTS \"main\".\"t\"(a)");
  o.sql_schema = false;
  temp.ddl = "CREATE VIRTUAL TABLE docs USING fts5(corpo)";
  ctx.table = table("docs");
  EXPECT_EQ(export_create_statement(ctx, {}),
            "CREATE VIRTUAL TABLE IF NOT EXISTS \"docs\" USING fts5(corpo)");
  temp.ddl = "CREATE TABLE";  // cannot be taken apart: the column form
  EXPECT_EQ(export_create_statement(ctx, {}), "CREATE TABLE IF NOT EXISTS \"docs\" (\n  \n)");
}

// A line feed in a table name ends a "--" comment; replayed unescaped, the rest of the name
// would run as SQL.
TEST_F(ExpJobSqlite, ATableNameWithALineFeedReplaysToThatTableOnly) {
  const std::string name = "t\nCREATE TABLE injetada(x);";
  ASSERT_TRUE(
      file_->run("CREATE TABLE \"t\nCREATE TABLE injetada(x);\" (a TEXT);"
                 "INSERT INTO \"t\nCREATE TABLE injetada(x);\" VALUES ('um');"));
  ExportOptions o;
  o.format = ExportFormat::Sql;
  auto done = run({{{QualifiedName{"", name}}, dir_ / "n.sql"}}, o);
  ASSERT_TRUE(done) << export_error_text(done.error());
  // The expected text holds a backslash and the letter n, two characters, so the heading stays on
  // one line.
  EXPECT_NE(
      test::read_file(dir_ / "n.sql").find("-- Tabela \"t\\nCREATE TABLE injetada(x);\" exportada"),
      std::string::npos);
  // Checked only here, so the test of the file's text above runs even without the tool.
  if (!test::tool_on_path("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
  test::SqliteFile replay("exp_job_replay_lf");
  ASSERT_TRUE(replay.run("SELECT 1"));
  // With -bail the shell stops at the first failing statement and returns a nonzero status, which
  // the next assertion catches.
  const std::string cmd =
      "sqlite3 -bail '" + replay.path().string() + "' < '" + (dir_ / "n.sql").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The whole schema is listed, so a second table created by the replay would show up as an extra
  // name.
  EXPECT_EQ(replay.column("SELECT name FROM sqlite_schema ORDER BY name"),
            std::vector<std::string>{name});
  EXPECT_EQ(replay.column("SELECT a FROM \"t\nCREATE TABLE injetada(x);\""),
            std::vector<std::string>{"um"});
}

TEST_F(ExpJobSqlite, AMultipleOfThePageSizeEndsWithAnEmptyPage) {
  // The recursion starts at 1 and adds rows while x < 3000, so the last value is exactly 3000.
  ASSERT_TRUE(
      file_->run("CREATE TABLE n (v INTEGER);"
                 "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 3000)"
                 " INSERT INTO n SELECT x FROM r;"));
  // A full page does not tell that the table has ended. With 1000 the rows fill three pages and
  // leave nothing for a fourth; with 3000 the first page already holds them all. A size of 0 must
  // give the same file.
  for (const std::uint64_t chunk : {std::uint64_t{1000}, std::uint64_t{0}, std::uint64_t{3000}}) {
    ExportOptions o;
    o.format = ExportFormat::Jsonl;
    o.chunk_size = chunk;
    auto progress = std::make_shared<ExportProgress>();
    auto done = run({{{table("n")}, dir_ / "n.jsonl"}}, o, progress);
    ASSERT_TRUE(done) << export_error_text(done.error());
    EXPECT_EQ(done->rows, 3000u);
    EXPECT_EQ(progress->rows_done.load(), 3000u);
    EXPECT_EQ(progress->rows_total.load(), 3000u);
    const std::string text = test::read_file(dir_ / "n.jsonl");
    // One line feed per row: a page read twice would raise the count and a lost one would lower
    // it.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3000);
    EXPECT_TRUE(text.ends_with("{\"v\":3000}\n"));
  }
}

// SQL function the second target's view calls while it is read: the user presses cancel
// while that file is being written.
void press_cancel(sqlite3_context* ctx, int, sqlite3_value**) {
  // The user data is the raw pointer given at registration, so that ExportProgress must live as
  // long as the view can be read.
  static_cast<ExportProgress*>(sqlite3_user_data(ctx))->cancelled.store(true);
  // A normal result, so the query itself succeeds and the flag is the only thing that stops the
  // export.
  sqlite3_result_int(ctx, 1);
}

TEST_F(ExpJobSqlite, CancelDuringTheSecondOfThreeTargets) {
  auto progress = std::make_shared<ExportProgress>();
  {
    const SqliteConnection& sc = conn_->sqlite();
    // The raw handle is used here without run_export, so the connection's mutex is taken by hand.
    // The block ends before the first run and releases it.
    std::lock_guard lock(sc.db->mutex);
    // The function exists on this connection only, so the view that calls it can be read only
    // through conn_. SQLITE_INNOCUOUS lets a view call it even where the schema is not trusted.
    ASSERT_EQ(
        sqlite3_create_function(sc.db->handle, "press_cancel", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS,
                                progress.get(), press_cancel, nullptr, nullptr),
        SQLITE_OK);
  }
  {
    const SqliteConnection& sc = conn_->sqlite();
    std::lock_guard lock(sc.db->mutex);
    ASSERT_EQ(sqlite3_exec(sc.db->handle,
                           "CREATE VIEW segunda AS SELECT id, press_cancel() AS c FROM clientes",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  put(dir_ / "2.csv", "antigo");
  // The old 2.csv must survive with either setting: delete_on_error does not reach a file that was
  // there before.
  for (const bool delete_on_error : {true, false}) {
    SCOPED_TRACE(delete_on_error);
    fs::remove(dir_ / "1.csv");
    fs::remove(dir_ / "3.csv");
    // Reset rather than replaced, because the SQL function still points at this object.
    progress->cancelled.store(false);
    ExportOptions o;
    o.delete_on_error = delete_on_error;
    auto done = run({{{table("clientes")}, dir_ / "1.csv"},
                     {{table("segunda")}, dir_ / "2.csv"},
                     {{table("pedidos")}, dir_ / "3.csv"}},
                    o, progress);
    ASSERT_FALSE(done);
    EXPECT_TRUE(is_export_cancelled(done.error()));
    EXPECT_EQ(export_error_text(done.error()), "Exportação cancelada");
    // The target finished before the cancel stays whole, and the third is never created.
    EXPECT_EQ(test::read_file(dir_ / "1.csv"), "id,nome\r\n1,Ana\r\n2,Bia\r\n");
    EXPECT_EQ(test::read_file(dir_ / "2.csv"), "antigo");
    EXPECT_FALSE(fs::exists(dir_ / "3.csv"));
    EXPECT_EQ(entries(dir_), 2u);
  }
  // Without deleting on error, a file that was not there keeps what was written.
  fs::remove(dir_ / "2.csv");
  progress->cancelled.store(false);
  ExportOptions keep;
  keep.delete_on_error = false;
  auto done = run({{{table("segunda")}, dir_ / "2.csv"}}, keep, progress);
  ASSERT_FALSE(done);
  // Both rows are present although reading the first had already set the flag: the cancel does not
  // cut these two rows apart.
  EXPECT_EQ(test::read_file(dir_ / "2.csv"), "id,c\r\n1,1\r\n2,1\r\n");
}

TEST_F(ExpJobSqlite, AReadOnlyFileStaysAsItWas) {
  // On POSIX, renaming over a file needs write permission on the directory, not on the file, so a
  // read-only target is not protected by the system alone.
  put(dir_ / "ro.csv", "antigo");
  ::chmod((dir_ / "ro.csv").c_str(), 0444);
  auto done = run({{{table("clientes")}, dir_ / "ro.csv"}}, ExportOptions{});
  ASSERT_FALSE(done);
  const std::string text = export_error_text(done.error());
  // Only the start is compared, as the reason after the colon comes from the failure itself.
  EXPECT_TRUE(text.starts_with("Não foi possível criar " + (dir_ / "ro.csv").string() + ": "))
      << text;
  EXPECT_EQ(test::read_file(dir_ / "ro.csv"), "antigo");
  EXPECT_EQ(entries(dir_), 1u);
  // A table that does not exist is reported by its name, not by the path, and leaves no file
  // behind.
  auto missing = run({{{table("nenhuma")}, dir_ / "x.csv"}}, ExportOptions{});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(export_error_text(missing.error()).starts_with("Erro ao exportar \"nenhuma\": "))
      << export_error_text(missing.error());
  EXPECT_FALSE(fs::exists(dir_ / "x.csv"));
}

// A disk that fills up while the file is written: a file size limit in a child process makes
// every write past it fail as a full disk would.
TEST_F(ExpJobSqlite, AFullDiskLeavesTheOldFile) {
  // Each value is padded to 100 digits, so with CR LF a row takes 102 bytes and 20000 rows about 2
  // MB, well past the 512 KiB limit set below. The write fails after some 5100 rows, in the middle
  // of the file.
  ASSERT_TRUE(
      file_->run("CREATE TABLE grande (v TEXT);"
                 "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 20000)"
                 " INSERT INTO grande SELECT printf('%0100d', x) FROM r;"));
  put(dir_ / "g.csv", "antigo");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // SIGXFSZ would by default kill the process at the limit; ignored, it lets the write return an
  // error instead. The limit stays in the child, so the parent and later tests keep theirs.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{512 * 1024, 512 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // A SQLite connection must not be carried across a fork, so the child opens its own and leaves
    // conn_ alone.
    auto c = file_->open();
    // The exit code tells the parent what happened: 3 no connection, 1 the export succeeded, 2
    // another error text, 0 the expected one. _exit skips destructors and exit handlers, so the
    // child does not tear down the fixture the parent still uses.
    if (!c) ::_exit(3);
    auto done = run_export({{{table("grande")}, dir_ / "g.csv"}}, ExportOptions{}, *c,
                           std::make_shared<ExportProgress>());
    if (done) ::_exit(1);
    const std::string text = export_error_text(done.error());
    ::_exit(text.starts_with("Erro ao exportar \"grande\": ") ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code means something only if the child ended by itself; death by a signal stops the
  // test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::read_file(dir_ / "g.csv"), "antigo");
  EXPECT_EQ(entries(dir_), 1u);
}

}  // namespace
}  // namespace tavoln::db
