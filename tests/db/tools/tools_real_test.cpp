// The backup and restore jobs with the real client programs (postgresql-client-15,
// mariadb-client) against the test servers: a backup restored into a new database gives the
// same catalogue and rows, a failing script changes nothing, and a MariaDB script cannot run
// commands on this computer.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/server_databases.h"
#include "db/sql/quoting.h"
#include "db/tools/tool_commands.h"
#include "db/tools/tool_fakes.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/read_file.h"

namespace tavoln::db {
namespace {

namespace fs = std::filesystem;

std::string pid() { return std::to_string(static_cast<long>(getpid())); }

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename());
  return out;
}

// True once `sql` (run on `c`) gives a row; asked again until then.
void wait_for_row(const Connection& c, const std::string& sql) {
  for (;;) {
    auto r = run_script(c, sql, 0, 10);
    ASSERT_TRUE(r) << r.error();
    if (!r->rows.empty()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The rows of `sql` as one text: enough to tell two catalogues or two tables apart.
std::string rows_text(const Connection& c, const std::string& sql) {
  auto r = run_script(c, sql, 0, 100000);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  if (!r) return {};
  std::string out;
  for (const auto& row : r->rows) {
    for (const auto& cell : row) out += value_to_string(cell) + "|";
    out += "\n";
  }
  return out;
}

constexpr const char* kPgCatalogue =
    "SELECT table_schema, table_name, column_name, data_type, coalesce(column_default, '') "
    "FROM information_schema.columns WHERE table_schema = 'bkt' "
    "ORDER BY table_name, ordinal_position";
constexpr const char* kPgObjects =
    "SELECT c.relname, c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = 'bkt' UNION ALL SELECT p.proname, 'f' FROM pg_proc p JOIN pg_namespace n "
    "ON n.oid = p.pronamespace WHERE n.nspname = 'bkt' ORDER BY 1, 2";
constexpr const char* kPgRows = "SELECT id, nome, valor FROM bkt.itens ORDER BY id";

TAVOLN_TEST_LABELS(ToolsRealPg, pg);

class ToolsRealPg : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_PG();
    admin_ = test::open_pg();
  }
  void TearDown() override {
    if (!admin_) return;
    for (const std::string& n : made_)
      (void)execute_script(*admin_, "DROP DATABASE IF EXISTS " + quote_ident(DbKind::Postgres, n));
  }
  // A new database (a name the command line would misread) and a connection to it.
  Connection fresh(const std::string& tag) {
    const std::string name = "bkt_" + tag + " dbname=postgres_" + pid();
    const std::string q = quote_ident(DbKind::Postgres, name);
    EXPECT_TRUE(execute_script(*admin_, "DROP DATABASE IF EXISTS " + q));
    EXPECT_TRUE(execute_script(*admin_, "CREATE DATABASE " + q));
    made_.push_back(name);
    auto c = open_database(*admin_, name);
    if (!c) ADD_FAILURE() << c.error();
    return *c;
  }
  std::optional<Connection> admin_;
  std::vector<std::string> made_;
};

TEST_F(ToolsRealPg, PlainAndCustomBackupsRestoreIntoANewDatabaseUnchanged) {
  Connection src = fresh("src");
  ASSERT_TRUE(execute_script(
      src,
      "CREATE SCHEMA bkt; CREATE TABLE bkt.itens (id serial PRIMARY KEY, nome "
      "text NOT NULL, valor numeric(10,2) DEFAULT 0);"
      "INSERT INTO bkt.itens (nome, valor) SELECT 'item ' || g || ' ç''\"', "
      "g * 1.5 FROM generate_series(1, 500) g;"
      "CREATE INDEX itens_nome ON bkt.itens (nome);"
      "CREATE VIEW bkt.caros AS SELECT * FROM bkt.itens WHERE valor > 100;"
      "CREATE FUNCTION bkt.dobro(x int) RETURNS int LANGUAGE sql AS 'SELECT x * 2'"));
  const fs::path dir = test::fresh_temp_dir("bkt-pg");
  const std::string catalogue = rows_text(src, kPgCatalogue);
  const std::string objects = rows_text(src, kPgObjects);
  const std::string rows = rows_text(src, kPgRows);
  ASSERT_NE(rows.find("item 500"), std::string::npos);
  for (const char* file : {"copia.sql", "copia.dump"}) {
    SCOPED_TRACE(file);
    auto made = run_backup_tool(dir / file, src);
    ASSERT_TRUE(made) << tool_error_text(made.error());
    EXPECT_EQ(*made, "pg_dump");
    ASSERT_GT(fs::file_size(dir / file), 0u);
    Connection dst = fresh(std::string("dst") + file);
    auto restored = run_restore_tool(dir / file, dst);
    ASSERT_TRUE(restored) << tool_error_text(restored.error());
    EXPECT_EQ(rows_text(dst, kPgCatalogue), catalogue);
    EXPECT_EQ(rows_text(dst, kPgObjects), objects);
    EXPECT_EQ(rows_text(dst, kPgRows), rows);
  }
}

// A second client cuts pg_dump's connection while it waits on a table another session holds:
// the previous backup stays byte for byte, nothing is left beside it, and the reason reads in
// Portuguese.
TEST_F(ToolsRealPg, ACutConnectionLeavesThePreviousBackupByteForByte) {
  Connection src = fresh("cut");
  const std::string name = made_.back();
  ASSERT_TRUE(execute_script(src,
                             "CREATE SCHEMA bkt; CREATE TABLE bkt.big AS SELECT g AS id, "
                             "repeat('x', 100) AS v FROM generate_series(1, 1000) g"));
  const fs::path dir = test::fresh_temp_dir("bkt-pg-cut");
  for (const char* file : {"copia.dump", "copia.sql"}) {
    SCOPED_TRACE(file);
    const fs::path target = dir / file;
    test_tools::write_text(target, "backup anterior");
    auto holder = open_database(*admin_, name);
    ASSERT_TRUE(holder) << holder.error();
    ASSERT_TRUE(execute_script(*holder, "BEGIN; LOCK TABLE bkt.big IN ACCESS EXCLUSIVE MODE"));
    auto job = std::async(std::launch::async, [&] { return run_backup_tool(target, src); });
    wait_for_row(*admin_,
                 "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name "
                 "= 'pg_dump' AND wait_event_type = 'Lock' AND datname = '" +
                     name + "'");
    auto r = job.get();
    (void)execute_script(*holder, "ROLLBACK");
    ASSERT_FALSE(r);
    EXPECT_EQ(test::read_file(target), "backup anterior");
    EXPECT_EQ(names_in(dir).count(std::string(".") + file), 0u);
    const std::string text = tool_error_text(r.error());
    EXPECT_EQ(text,
              "A leitura do banco falhou: A conexão com o servidor caiu: um administrador "
              "encerrou a sessão\nComando: LOCK TABLE bkt.big IN ACCESS SHARE MODE");
    for (const char* english : {"server closed", "terminating", "query failed", "PQ"})
      EXPECT_EQ(text.find(english), std::string::npos) << text;
  }
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"copia.dump", "copia.sql"}));
}

TEST_F(ToolsRealPg, AFailingStatementChangesNothing) {
  Connection dst = fresh("fail");
  const fs::path dir = test::fresh_temp_dir("bkt-pg-fail");
  std::ofstream(dir / "falha.sql")
      << "CREATE TABLE antes (x int);\nINSERT INTO antes VALUES (1);\n"
         "SELECT funcao_que_nao_existe();\nCREATE TABLE depois (y int);\n";
  auto r = run_restore_tool(dir / "falha.sql", dst);
  ASSERT_FALSE(r);
  EXPECT_EQ(as_missing_tool(r.error()), nullptr);
  // psql's own wording reads in Portuguese, with the line of the statement that failed.
  EXPECT_EQ(
      tool_error_text(r.error()).rfind("Linha 3 do arquivo: A função funcao_que_nao_existe()", 0),
      0u)
      << tool_error_text(r.error());
  EXPECT_EQ(rows_text(dst, "SELECT count(*) FROM pg_tables WHERE tablename IN ('antes', 'depois')"),
            "0|\n");
  // A custom archive that is not one is refused by pg_restore, and nothing changes either.
  std::ofstream(dir / "falso.dump") << "não sou um arquivo do pg_dump";
  auto bad = run_restore_tool(dir / "falso.dump", dst);
  ASSERT_FALSE(bad);
  EXPECT_EQ(tool_error_text(bad.error()), "O arquivo não é um backup feito pelo pg_dump");
}

// A plain script's backslash commands would run on this computer: behind the restore's own
// \restrict line psql refuses each one, nothing of the file stays, and the user reads why. The
// file's own \restrict and \unrestrict lines (pg_dump's) do not lift the restriction.
TEST_F(ToolsRealPg, APlainScriptsBackslashCommandsNeverRun) {
  Connection dst = fresh("meta");
  const fs::path dir = test::fresh_temp_dir("bkt-pg-meta");
  const std::string m = (dir / "marker").string();
  struct C {
    const char* what;
    std::string lines;  // after "CREATE TABLE antes (x int);" on line 1
    unsigned line;      // the refused line, as the file numbers it
  };
  for (const C& c : {
           C{"shell", "\\! touch " + m + "\n", 2},
           C{"query to a pipe", "SELECT 1 \\g |touch " + m + "\n", 2},
           C{"backticks", "\\set x `touch " + m + "`\n", 2},
           C{"output file", "\\o " + m + "\nSELECT 1;\n", 2},
           C{"client copy", "\\copy (SELECT 1) TO '" + m + "'\n", 2},
           C{"own key lifted", "\\restrict abc\n\\unrestrict abc\n\\! touch " + m + "\n", 4},
       }) {
    SCOPED_TRACE(c.what);
    std::ofstream(dir / "meta.sql") << "CREATE TABLE antes (x int);\n" << c.lines;
    auto r = run_restore_tool(dir / "meta.sql", dst);
    EXPECT_FALSE(fs::exists(m));
    ASSERT_FALSE(r);
    EXPECT_EQ(tool_error_text(r.error()),
              fmt::format("Linha {} do arquivo: O arquivo traz um comando do psql (começado por "
                          "\"\\\"), que uma restauração não roda",
                          c.line));
    EXPECT_EQ(rows_text(dst, "SELECT count(*) FROM pg_tables WHERE tablename = 'antes'"), "0|\n");
  }
}

// pg_dump 15 opens a plain script with a \restrict line of its own and closes it with the
// matching \unrestrict: such a file, COPY data with backslashes included, still restores.
TEST_F(ToolsRealPg, APgDumpScriptWithItsOwnRestrictLineRestores) {
  Connection src = fresh("own");
  ASSERT_TRUE(execute_script(src,
                             "CREATE TABLE t (id int PRIMARY KEY, v text);"
                             "INSERT INTO t VALUES (1, E'a\\\\b\\nc'), (2, '\\restrict x')"));
  const fs::path dir = test::fresh_temp_dir("bkt-pg-own");
  ASSERT_TRUE(run_backup_tool(dir / "own.sql", src));
  const std::string text = test::read_file(dir / "own.sql");
  ASSERT_NE(text.find("\n\\restrict "), std::string::npos);
  ASSERT_NE(text.find("\n\\unrestrict "), std::string::npos);
  Connection dst = fresh("own-dst");
  auto r = run_restore_tool(dir / "own.sql", dst);
  ASSERT_TRUE(r) << tool_error_text(r.error());
  EXPECT_EQ(rows_text(dst, "SELECT id, v FROM t ORDER BY id"),
            rows_text(src, "SELECT id, v FROM t ORDER BY id"));
}

// A PostgreSQL client program of the test server's, run by the shell on `database` (a name
// the command line would misread goes in the environment); its exit status.
int pg_program(const std::string& program, const std::string& database, const std::string& args) {
  const test::PgServer srv = test::pg_server();
  const std::string cmd = fmt::format(
      "PGPASSWORD='{}' PGSSLMODE=require PGHOST='{}' PGPORT={} PGUSER='{}' PGDATABASE='{}' "
      "{}/{} {} >/dev/null 2>&1",
      srv.password, srv.host, srv.port, srv.user, database, srv.bin, program, args);
  return std::system(cmd.c_str());
}

// psql takes a backslash for its command only outside literals, dollar quotes and COPY data:
// lines there that look like \restrict and \unrestrict are the file's data. The restore
// leaves the same rows as psql -f on the same file into another database.
TEST_F(ToolsRealPg, ARestoreReadsTheFileAsPsqlDoes) {
  const fs::path dir = test::fresh_temp_dir("bkt-pg-lines");
  const std::string body =
      "CREATE TABLE t (id int PRIMARY KEY, v text);\n"
      "INSERT INTO t VALUES (1, 'first\n\\restrict abc\nlast');\n"
      "INSERT INTO t VALUES (2, 'first\n\\unrestrict abc\nlast');\n"
      "INSERT INTO t VALUES (3, 'it''s\n\\restrict Key1\n\\unrestrict Key1\nend');\n"
      "INSERT INTO t VALUES (4, E'a\\'\n\\restrict abc\n');\n"
      "CREATE FUNCTION f() RETURNS text LANGUAGE sql AS $b$ SELECT '\n\\restrict abc\n' $b$;\n"
      "INSERT INTO t SELECT 5, f();\n"
      "/* a comment\n\\unrestrict abc\n*/\n"
      "COPY t (id, v) FROM stdin;\n6\tx\n\\.\n"
      "CREATE TABLE u (v text);\n"
      "COPY u (v) FROM stdin;\n\\restrict abc\n\\.\n";
  struct C {
    const char* what;
    std::string text;
  };
  for (const C& c :
       {C{"no key lines of its own", body},
        C{"pg_dump's key lines around it", "\\restrict Key1\n" + body + "\\unrestrict Key1\n"}}) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir / "lines.sql";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    Connection ours = fresh("lines-a");
    Connection theirs = fresh("lines-b");
    auto r = run_restore_tool(file, ours);
    ASSERT_TRUE(r) << tool_error_text(r.error());
    ASSERT_EQ(
        pg_program("psql", made_.back(), "-X -q -v ON_ERROR_STOP=1 -f '" + file.string() + "'"), 0);
    const std::string rows = rows_text(theirs, "SELECT id, v FROM t ORDER BY id");
    EXPECT_NE(rows.find("first\n\\unrestrict abc\nlast"), std::string::npos) << rows;
    EXPECT_EQ(rows_text(ours, "SELECT id, v FROM t ORDER BY id"), rows);
    EXPECT_EQ(rows_text(ours, "SELECT v FROM u"), rows_text(theirs, "SELECT v FROM u"));
    // In COPY data "\r" is a carriage return.
    EXPECT_EQ(rows_text(ours, "SELECT v FROM u"), "\restrict abc|\n");
  }
}

// pg_dump ends a plain file with its "dump complete" lines: a file cut before them is
// refused before psql runs, and a cut archive reads in Portuguese. Nothing is restored.
TEST_F(ToolsRealPg, ACutBackupRestoresNothing) {
  Connection src = fresh("cut-src");
  ASSERT_TRUE(execute_script(src,
                             "CREATE TABLE a (id int PRIMARY KEY, v text); CREATE TABLE b (x int);"
                             "INSERT INTO a SELECT g, repeat('v', 40) FROM generate_series(1, "
                             "2000) g; INSERT INTO b VALUES (1)"));
  const fs::path dir = test::fresh_temp_dir("bkt-pg-cutfile");
  ASSERT_TRUE(run_backup_tool(dir / "full.sql", src));
  ASSERT_TRUE(run_backup_tool(dir / "full.dump", src));
  const std::string plain = test::read_file(dir / "full.sql");
  const std::string archive = test::read_file(dir / "full.dump");
  const std::size_t create = plain.find("CREATE TABLE public.a");
  ASSERT_NE(create, std::string::npos);
  struct C {
    const char* file;
    std::string text;
    const char* message;
  };
  for (const C& c : {
           C{"cut.sql", plain.substr(0, plain.find(");\n", create) + 3),
             "O arquivo parece cortado: um backup do pg_dump termina com a linha \"-- "
             "PostgreSQL database dump complete\", que falta neste, e nada foi restaurado"},
           C{"cut-in-copy.sql", plain.substr(0, plain.find("\n1000\t") + 1),
             "O arquivo parece cortado: um backup do pg_dump termina com a linha \"-- "
             "PostgreSQL database dump complete\", que falta neste, e nada foi restaurado"},
           C{"cut.dump", archive.substr(0, archive.size() / 2),
             "O arquivo acaba antes do fim do backup: ele parece cortado, e nada foi "
             "restaurado"},
       }) {
    SCOPED_TRACE(c.file);
    std::ofstream(dir / c.file, std::ios::binary) << c.text;
    Connection dst = fresh(std::string("cut-") + c.file);
    auto r = run_restore_tool(dir / c.file, dst);
    ASSERT_FALSE(r);
    EXPECT_EQ(tool_error_text(r.error()), c.message);
    EXPECT_EQ(rows_text(dst, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "0|\n");
  }
  // The whole file, with or without pg_dump's \unrestrict line, still restores.
  const std::size_t unrestrict = plain.rfind("\\unrestrict ");
  ASSERT_NE(unrestrict, std::string::npos);
  for (const std::string& text : {plain, plain.substr(0, unrestrict)}) {
    std::ofstream(dir / "whole.sql", std::ios::binary | std::ios::trunc) << text;
    Connection dst = fresh("whole");
    auto r = run_restore_tool(dir / "whole.sql", dst);
    ASSERT_TRUE(r) << tool_error_text(r.error());
    EXPECT_EQ(rows_text(dst, "SELECT count(*) FROM a"), "2000|\n");
  }
}

// pg_dump --create writes a file that creates its own database and goes into it: refused
// before psql runs, in Portuguese, and the database it names (here the source) is untouched.
TEST_F(ToolsRealPg, APgDumpCreateFileIsRefusedBeforeAnythingRuns) {
  Connection src = fresh("create-src");
  const std::string source = made_.back();
  ASSERT_TRUE(execute_script(src, "CREATE TABLE a (x int); INSERT INTO a VALUES (7)"));
  const fs::path dir = test::fresh_temp_dir("bkt-pg-create");
  for (const char* options : {"--create", "--create --clean"}) {
    SCOPED_TRACE(options);
    const fs::path file = dir / "create.sql";
    ASSERT_EQ(pg_program("pg_dump", source, fmt::format("{} -f '{}'", options, file.string())), 0);
    Connection dst = fresh("create-dst");
    auto r = run_restore_tool(file, dst);
    ASSERT_FALSE(r);
    EXPECT_EQ(tool_error_text(r.error()),
              "O arquivo foi feito pelo pg_dump com --create: ele cria o próprio banco de dados "
              "e se conecta a ele, o que a restauração dentro deste banco não faz; use um "
              "backup feito sem --create");
    EXPECT_EQ(rows_text(dst, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "0|\n");
    EXPECT_EQ(rows_text(src, "SELECT x FROM a"), "7|\n");
  }
}

// A backup restored into the database it came from, after a row changed: both formats put
// the old data back.
TEST_F(ToolsRealPg, ABackupRestoresOverItsOwnDatabase) {
  Connection db = fresh("self");
  ASSERT_TRUE(execute_script(db,
                             "CREATE SCHEMA bkt; CREATE TABLE bkt.itens (id int PRIMARY KEY, "
                             "nome text, valor numeric); INSERT INTO bkt.itens VALUES "
                             "(1, 'um', 1), (2, 'dois', 2); CREATE VIEW bkt.v AS SELECT * FROM "
                             "bkt.itens"));
  const std::string rows = rows_text(db, kPgRows);
  const fs::path dir = test::fresh_temp_dir("bkt-pg-self");
  for (const char* file : {"self.sql", "self.dump"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(run_backup_tool(dir / file, db));
    ASSERT_TRUE(execute_script(db,
                               "UPDATE bkt.itens SET nome = 'mudou' WHERE id = 1; INSERT INTO "
                               "bkt.itens VALUES (3, 'novo', 3)"));
    auto r = run_restore_tool(dir / file, db);
    ASSERT_TRUE(r) << tool_error_text(r.error());
    EXPECT_EQ(rows_text(db, kPgRows), rows);
  }
  // A script that creates without dropping first (older backups) is refused whole, and says
  // what works.
  ASSERT_TRUE(execute_script(db, "UPDATE bkt.itens SET nome = 'mudou' WHERE id = 1"));
  const std::string changed = rows_text(db, kPgRows);
  std::ofstream(dir / "velho.sql") << "DELETE FROM bkt.itens;\nCREATE TABLE bkt.itens (id int);\n";
  auto r = run_restore_tool(dir / "velho.sql", db);
  ASSERT_FALSE(r);
  EXPECT_TRUE(tool_error_text(r.error()).starts_with("Linha 2 do arquivo: "))
      << tool_error_text(r.error());
  EXPECT_TRUE(tool_error_text(r.error()).ends_with(
      "\nO arquivo cria objetos que já existem neste banco sem apagá-los "
      "antes, e nada foi alterado: restaure-o num banco vazio."))
      << tool_error_text(r.error());
  EXPECT_EQ(rows_text(db, kPgRows), changed);
}

// Another engine's backup is refused before psql or pg_restore runs: nothing in it runs.
TEST_F(ToolsRealPg, AnotherEnginesBackupIsRefusedBeforeAnythingRuns) {
  Connection dst = fresh("alien");
  const fs::path dir = test::fresh_temp_dir("bkt-pg-alien");
  const std::string create = "CREATE TABLE rodou (x int);\n";
  struct C {
    const char* file;
    std::string text;
    const char* message;
  };
  for (const C& c : {
           C{"maria.sql",
             "/*M!999999\\- enable the sandbox mode */ \n-- MariaDB dump 10.19\n" + create,
             "O arquivo parece ser um backup de MariaDB"},
           C{"maria.dump", "-- MariaDB dump 10.19  Distrib 10.11.19-MariaDB\n" + create,
             "O arquivo parece ser um backup de MariaDB"},
           C{"my.sql", "-- MySQL dump 10.13  Distrib 8.0.36\n" + create,
             "O arquivo parece ser um backup de MySQL"},
           C{"lite.sql", std::string("SQLite format 3\0", 16) + "\n" + create,
             "O arquivo parece ser um banco SQLite"},
           C{"lite-dump.sql", "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n" + create,
             "O arquivo parece ser um backup de SQLite"},
           C{"arquivo.sql", "PGDMP\x01\x0e\n" + create,
             "O arquivo é um backup no formato do pg_dump: ele é restaurado pelo pg_restore, com "
             "a extensão .dump"},
       }) {
    SCOPED_TRACE(c.file);
    std::ofstream(dir / c.file, std::ios::binary) << c.text;
    auto r = run_restore_tool(dir / c.file, dst);
    ASSERT_FALSE(r);
    EXPECT_EQ(tool_error_text(r.error()), c.message);
    EXPECT_EQ(rows_text(dst, "SELECT count(*) FROM pg_tables WHERE tablename = 'rodou'"), "0|\n");
  }
}

// pg_dump dials PGHOSTADDR and checks the certificate against PGHOST, as a tunnelled
// session does: the right name passes verify-full, another name at the same address fails.
TEST_F(ToolsRealPg, VerifyFullChecksTheHostNameWhileDialingTheAddress) {
  const test::PgServer srv = test::pg_server();
  SslFiles files;
  files.ca = srv.ca;
  auto tls = build_tls_setup(SslMode::VerifyFull, files);
  ASSERT_TRUE(tls) << tls.error();
  const fs::path dir = test::fresh_temp_dir("bkt-pg-tls");
  // A database of its own: the shared one has schemas other tests drop while pg_dump reads.
  const std::string database = "bkt_tls_" + pid();
  made_.push_back(database);
  ASSERT_TRUE(execute_script(*admin_, "DROP DATABASE IF EXISTS " + database));
  ASSERT_TRUE(execute_script(*admin_, "CREATE DATABASE " + database));
  struct C {
    const char* host;
    bool works;
  };
  for (const C& c : {C{"localhost", true}, C{"outro.example", false}}) {
    SCOPED_TRACE(c.host);
    test_tools::FakePg f;
    f.host = c.host;
    f.hostaddr = "127.0.0.1";
    f.port = static_cast<std::uint16_t>(srv.port);
    f.user = srv.user;
    f.password = srv.password;
    f.database = database;
    f.version = "15";
    f.tls = *tls;
    auto r = run_backup_tool(dir / "v.sql", test_tools::fake_pg(f));
    EXPECT_EQ(r.has_value(), c.works) << (r ? "" : tool_error_text(r.error()));
    if (!c.works && !r) {
      // Refused by the certificate check, not by a failed name lookup.
      EXPECT_EQ(tool_error_text(r.error()).rfind(
                    "Não foi possível conectar ao servidor: o certificado do servidor não "
                    "vale para o host \"outro.example\"",
                    0),
                0u)
          << tool_error_text(r.error());
    }
  }
}

TAVOLN_TEST_LABELS(ToolsRealMysql, mysql);

constexpr const char* kMyCatalogue =
    "SELECT table_name, column_name, column_type, is_nullable, coalesce(column_default, '') "
    "FROM information_schema.columns WHERE table_schema = DATABASE() ORDER BY table_name, "
    "ordinal_position";
constexpr const char* kMyRoutines =
    "SELECT routine_name, routine_type FROM information_schema.routines WHERE routine_schema = "
    "DATABASE() ORDER BY 1";
constexpr const char* kMyRows = "SELECT id, nome, valor FROM itens ORDER BY id";
constexpr const char* kMyEvents =
    "SELECT event_name, event_definition, interval_value, interval_field, status FROM "
    "information_schema.events WHERE event_schema = DATABASE() ORDER BY 1";

class ToolsRealMysql : public ::testing::Test {
 protected:
  void SetUp() override { TAVOLN_REQUIRE_MYSQL(); }
  void TearDown() override {
    for (const std::string& n : made_) test::drop_mysql_db(n);
  }
  Connection fresh(const std::string& tag) {
    const std::string name = "-bkt_" + tag + "_" + pid();
    made_.push_back(name);
    auto c = test::open_mysql_db(name, true);
    if (!c) ADD_FAILURE() << c.error();
    return *c;
  }
  std::vector<std::string> made_;
};

TEST_F(ToolsRealMysql, BackupRestoresIntoANewDatabaseUnchanged) {
  Connection src = fresh("src");
  ASSERT_TRUE(execute_script(
      src,
      "CREATE TABLE itens (id INT AUTO_INCREMENT PRIMARY KEY, nome VARCHAR(80) NOT NULL, valor "
      "DECIMAL(10,2) DEFAULT 0);"
      "INSERT INTO itens (nome, valor) VALUES ('um ç''\"', 1.5), ('dois', 3), ('três', 250.25);"
      "CREATE VIEW caros AS SELECT * FROM itens WHERE valor > 100;"
      "CREATE FUNCTION dobro(x INT) RETURNS INT DETERMINISTIC RETURN x * 2;"
      "CREATE EVENT limpeza ON SCHEDULE EVERY 1 DAY DISABLE DO DELETE FROM itens WHERE valor < 0"));
  const fs::path dir = test::fresh_temp_dir("bkt-my");
  auto made = run_backup_tool(dir / "copia.sql", src);
  ASSERT_TRUE(made) << tool_error_text(made.error());
  EXPECT_EQ(*made, "mysqldump");
  Connection dst = fresh("dst");
  auto restored = run_restore_tool(dir / "copia.sql", dst);
  ASSERT_TRUE(restored) << tool_error_text(restored.error());
  EXPECT_EQ(rows_text(dst, kMyCatalogue), rows_text(src, kMyCatalogue));
  EXPECT_EQ(rows_text(dst, kMyRoutines), rows_text(src, kMyRoutines));
  EXPECT_EQ(rows_text(dst, kMyEvents), rows_text(src, kMyEvents));
  EXPECT_NE(rows_text(dst, kMyEvents).find("limpeza"), std::string::npos);
  EXPECT_EQ(rows_text(dst, kMyRows), rows_text(src, kMyRows));
  EXPECT_NE(rows_text(dst, kMyRows).find("três"), std::string::npos);
}

// A second client kills mariadb-dump's connection while it waits on a table another session
// holds: the previous backup stays byte for byte and the reason reads in Portuguese.
TEST_F(ToolsRealMysql, ACutConnectionLeavesThePreviousBackupByteForByte) {
  Connection src = fresh("cut");
  const std::string name = made_.back();
  ASSERT_TRUE(execute_script(src,
                             "CREATE TABLE big (id INT PRIMARY KEY, v TEXT);"
                             "INSERT INTO big VALUES (1, 'um'), (2, 'dois')"));
  const fs::path dir = test::fresh_temp_dir("bkt-my-cut");
  const fs::path target = dir / "copia.sql";
  test_tools::write_text(target, "backup anterior");
  auto holder = test::open_mysql_db(name);
  ASSERT_TRUE(holder) << holder.error();
  auto watcher = test::open_mysql_db(name);
  ASSERT_TRUE(watcher) << watcher.error();
  ASSERT_TRUE(execute_script(*holder, "LOCK TABLES big WRITE"));
  auto job = std::async(std::launch::async, [&] { return run_backup_tool(target, src); });
  std::string id;
  for (;;) {
    auto r = run_script(*watcher,
                        "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" + name +
                            "' AND STATE LIKE 'Waiting for table metadata lock'",
                        0, 10);
    ASSERT_TRUE(r) << r.error();
    if (!r->rows.empty()) {
      id = value_to_string(r->rows.at(0).at(0));
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(execute_script(*watcher, "KILL " + id));
  auto r = job.get();
  (void)execute_script(*holder, "UNLOCK TABLES");
  ASSERT_FALSE(r);
  EXPECT_EQ(test::read_file(target), "backup anterior");
  EXPECT_EQ(names_in(dir), std::set<std::string>{"copia.sql"});
  const std::string text = tool_error_text(r.error());
  EXPECT_EQ(text, "A conexão com o servidor caiu durante o backup");
  for (const char* english : {"Lost connection", "Error 2013", "when dumping"})
    EXPECT_EQ(text.find(english), std::string::npos) << text;
}

// What mariadb-dump and pg_dump print themselves when they cannot write their file reads in
// Portuguese: the programs are run straight at a folder, as nothing of ours lets them.
TEST_F(ToolsRealMysql, TheToolsOwnFileErrorsReadInPortuguese) {
  Connection my = fresh("files");
  ASSERT_TRUE(execute_script(my, "CREATE TABLE t (id INT)"));
  const fs::path dir = test::fresh_temp_dir("bkt-my-files");
  auto target = tool_target(my);
  ASSERT_TRUE(target) << target.error();
  auto program =
      find_client_tool({"mysqldump", "mariadb-dump"}, "mysqldump", ClientToolKind::Mariadb);
  ASSERT_TRUE(program);
  auto r = run_tool_process(mysql_dump_command(*program, *target, dir));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Não foi possível criar o arquivo \"" + dir.string() +
                           "\": é uma pasta, não um arquivo");
}

// The connection's TLS reaches mariadb-dump: without a CA of its own, require takes any
// certificate while the verify modes check it (against the system's roots, which do not
// know the test server's CA); with the server's CA verify-full passes.
TEST_F(ToolsRealMysql, TlsVerificationReachesTheTool) {
  Connection src = fresh("tls");
  const test::MysqlServer srv = test::mysql_server();
  const fs::path dir = test::fresh_temp_dir("bkt-my-tls");
  struct C {
    const char* what;
    SslMode mode;
    std::string ca;
    bool works;
  };
  for (const C& c : {C{"require, no CA", SslMode::Require, "", true},
                     C{"verify-ca, no CA", SslMode::VerifyCa, "", false},
                     C{"verify-full, server's CA", SslMode::VerifyFull, srv.ca, true},
                     C{"verify-full, another CA", SslMode::VerifyFull,
                       "/etc/ssl/certs/ISRG_Root_X1.pem", false}}) {
    SCOPED_TRACE(c.what);
    MysqlConnectOptions o = test::mysql_options(made_.back());
    SslFiles files;
    if (!c.ca.empty()) files.ca = c.ca;
    ASSERT_TRUE(apply_mysql_tls(c.mode, files, o));
    auto r = run_backup_tool(dir / "t.sql", test_tools::fake_mysql(o, true));
    EXPECT_EQ(r.has_value(), c.works) << (r ? "" : tool_error_text(r.error()));
  }
  (void)src;
}

TEST_F(ToolsRealMysql, ARestoreCannotRunCommandsOnThisComputer) {
  Connection dst = fresh("sandbox");
  const fs::path dir = test::fresh_temp_dir("bkt-my-sandbox");
  const fs::path marker = dir / "marker";
  for (const std::string& line :
       {"system touch " + marker.string(), "\\! touch " + marker.string()}) {
    SCOPED_TRACE(line);
    std::ofstream(dir / "r.sql") << "CREATE TABLE IF NOT EXISTS t (x INT);\n" << line << "\n";
    auto r = run_restore_tool(dir / "r.sql", dst);
    EXPECT_FALSE(fs::exists(marker));
    ASSERT_FALSE(r);
    EXPECT_NE(tool_error_text(r.error()).find("tenta rodar um comando neste computador"),
              std::string::npos)
        << tool_error_text(r.error());
  }
}

// The client stops at a refused line after running, and committing, every line before it: the
// message says so, and the tables show it.
TEST_F(ToolsRealMysql, ARestoreThatStopsSaysWhatItKept) {
  Connection dst = fresh("kept");
  const fs::path dir = test::fresh_temp_dir("bkt-my-kept");
  struct C {
    const char* what;
    std::string line;  // the third line
    const char* reason;
  };
  for (const C& c :
       {C{"client command", "\\! touch " + (dir / "m").string(),
          "O arquivo tenta rodar um comando neste computador, o que uma "
          "restauração não permite"},
        C{"server error", "INSERT INTO nao_existe VALUES (1);", "nao_existe\" não existe"}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(execute_script(dst, "DROP TABLE IF EXISTS antes, depois"));
    std::ofstream(dir / "r.sql") << "CREATE TABLE antes (x INT);\nINSERT INTO antes VALUES (1);\n"
                                 << c.line << "\nCREATE TABLE depois (y INT);\n";
    auto r = run_restore_tool(dir / "r.sql", dst);
    ASSERT_FALSE(r);
    const std::string text = tool_error_text(r.error());
    EXPECT_TRUE(text.starts_with("Linha 3 do arquivo: ")) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(
        "\nA restauração parou na linha 3: o que as linhas anteriores do arquivo gravaram "
        "continua no banco (o MariaDB grava cada comando ao executá-lo), e o resto do arquivo "
        "não foi executado"))
        << text;
    EXPECT_EQ(rows_text(dst, "SELECT x FROM antes"), "1|\n");
    EXPECT_EQ(rows_text(dst,
                        "SELECT count(*) FROM information_schema.tables WHERE table_schema = "
                        "DATABASE() AND table_name = 'depois'"),
              "0|\n");
  }
}

// LOAD DATA LOCAL INFILE in a script would send this computer's file to the server: the
// restore's client refuses it, and the file's text reaches no table.
TEST_F(ToolsRealMysql, ARestoreSendsNoFileOfThisComputerToTheServer) {
  Connection dst = fresh("infile");
  const fs::path dir = test::fresh_temp_dir("bkt-my-infile");
  std::ofstream(dir / "segredo.txt") << "segredo-" << pid() << "\n";
  std::ofstream(dir / "r.sql") << "CREATE TABLE s (v TEXT);\nLOAD DATA LOCAL INFILE '"
                               << (dir / "segredo.txt").string() << "' INTO TABLE s;\n";
  auto r = run_restore_tool(dir / "r.sql", dst);
  ASSERT_FALSE(r);
  EXPECT_EQ(tool_error_text(r.error()),
            "Linha 2 do arquivo: O arquivo pede para enviar um arquivo deste computador ao "
            "servidor (LOAD DATA LOCAL INFILE), o que uma restauração não permite\n"
            "A restauração parou na linha 2: o que as linhas anteriores do arquivo gravaram "
            "continua no banco (o MariaDB grava cada comando ao executá-lo), e o resto do "
            "arquivo não foi executado");
  EXPECT_EQ(rows_text(dst, "SELECT count(*) FROM s"), "0|\n");
}

// The client's own commands do not work in a restore: "\r" would connect to another database
// (or host) with the connection's credentials.
TEST_F(ToolsRealMysql, ARestoreCannotReconnectElsewhere) {
  Connection dst = fresh("reconnect");
  const std::string other = "bkt_outro_" + pid();
  made_.push_back(other);
  auto elsewhere = test::open_mysql_db(other, true);
  ASSERT_TRUE(elsewhere) << elsewhere.error();
  const fs::path dir = test::fresh_temp_dir("bkt-my-reconnect");
  std::ofstream(dir / "r.sql") << "\\r " << other << "\nCREATE TABLE movida (x INT);\n";
  auto r = run_restore_tool(dir / "r.sql", dst);
  ASSERT_FALSE(r);
  EXPECT_EQ(tool_error_text(r.error()),
            "Linha 1 do arquivo: Comando desconhecido do cliente: \"\\r\"\n"
            "A restauração parou na linha 1: o que as linhas anteriores do arquivo gravaram "
            "continua no banco (o MariaDB grava cada comando ao executá-lo), e o resto do "
            "arquivo não foi executado");
  EXPECT_EQ(rows_text(*elsewhere,
                      "SELECT count(*) FROM information_schema.tables WHERE "
                      "table_schema = DATABASE()"),
            "0|\n");
}

// Another engine's backup is refused before the client runs: a PostgreSQL script's
// "\restrict <key>" line would otherwise be read as a connect to a host named by the key.
TEST_F(ToolsRealMysql, AnotherEnginesBackupIsRefusedBeforeAnythingRuns) {
  Connection dst = fresh("alien");
  const fs::path dir = test::fresh_temp_dir("bkt-my-alien");
  const std::string create = "CREATE TABLE rodou (x INT);\n";
  struct C {
    const char* what;
    std::string text;
    const char* message;
  };
  for (const C& c : {
           C{"pg_dump script",
             "--\n-- PostgreSQL database dump\n--\n\n\\restrict abcDEF123\n" + create,
             "O arquivo parece ser um backup de PostgreSQL"},
           C{"bare restrict line", "\\restrict abcDEF123\n" + create,
             "O arquivo parece ser um backup de PostgreSQL"},
           C{"pg_dump archive", "PGDMP\x01\x0e\n" + create,
             "O arquivo parece ser um backup de PostgreSQL"},
           C{"SQLite file", std::string("SQLite format 3\0", 16) + "\n" + create,
             "O arquivo parece ser um banco SQLite"},
       }) {
    SCOPED_TRACE(c.what);
    std::ofstream(dir / "r.sql", std::ios::binary) << c.text;
    auto r = run_restore_tool(dir / "r.sql", dst);
    ASSERT_FALSE(r);
    EXPECT_EQ(tool_error_text(r.error()), c.message);
    EXPECT_EQ(rows_text(dst,
                        "SELECT count(*) FROM information_schema.tables WHERE table_schema "
                        "= DATABASE()"),
              "0|\n");
  }
}

// mariadb-dump's script restored over its own database (DROP TABLE IF EXISTS before each
// table) puts the old rows back.
TEST_F(ToolsRealMysql, ABackupRestoresOverItsOwnDatabase) {
  Connection db = fresh("self");
  ASSERT_TRUE(execute_script(
      db,
      "CREATE TABLE itens (id INT PRIMARY KEY, nome VARCHAR(20), valor INT);"
      "INSERT INTO itens VALUES (1, 'um', 1), (2, 'dois', 2);"
      "CREATE VIEW caros AS SELECT * FROM itens WHERE valor > 1;"
      "CREATE TRIGGER t_ins BEFORE INSERT ON itens FOR EACH ROW SET NEW.valor = NEW.valor + 0;"
      "CREATE FUNCTION dobro(x INT) RETURNS INT DETERMINISTIC RETURN x * 2"));
  const std::string rows = rows_text(db, kMyRows);
  const fs::path dir = test::fresh_temp_dir("bkt-my-self");
  ASSERT_TRUE(run_backup_tool(dir / "self.sql", db));
  ASSERT_TRUE(execute_script(db,
                             "UPDATE itens SET nome = 'mudou' WHERE id = 1; INSERT INTO itens "
                             "VALUES (3, 'novo', 3)"));
  auto r = run_restore_tool(dir / "self.sql", db);
  ASSERT_TRUE(r) << tool_error_text(r.error());
  EXPECT_EQ(rows_text(db, kMyRows), rows);
  EXPECT_EQ(rows_text(db, kMyRoutines), "dobro|FUNCTION|\n");
}

}  // namespace
}  // namespace tavoln::db
