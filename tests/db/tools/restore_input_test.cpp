// What a restore hands its client program: the engine a file's first bytes show, the
// refusal of another engine's backup (an SQLite restore included), and psql's restricted
// script, fed in pieces of every size.
#include "db/tools/restore_input.h"

#include <gtest/gtest.h>

#include <fstream>

#include "db/connection.h"
#include "db/sqlite/connection.h"
#include "db/tools/database_backup.h"
#include "support/output.h"
#include "support/read_file.h"
#include "support/sqlite_file.h"

namespace tavoln::db {
namespace {

namespace fs = std::filesystem;

TEST(RestoreInput, TheFirstLineThatTellsNamesTheEngine) {
  struct C {
    const char* what;
    std::string head;
    DumpKind kind;
  };
  const std::vector<C> cases{
      {"pg_dump script", "--\n-- PostgreSQL database dump\n--\n", DumpKind::PostgresScript},
      {"restrict line", "\n\\restrict abc\r\n", DumpKind::PostgresScript},
      {"connect line", "\\connect loja\n", DumpKind::PostgresScript},
      {"pg archive", "PGDMP\x01\x0e", DumpKind::PostgresArchive},
      {"mariadb sandbox line", "/*M!999999\\- enable the sandbox mode */ \n",
       DumpKind::MariadbScript},
      {"mariadb-dump", "-- MariaDB dump 10.19\n", DumpKind::MariadbScript},
      {"mysqldump", "-- MySQL dump 10.13\n", DumpKind::MysqlScript},
      {"mysql settings", "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\n",
       DumpKind::MysqlScript},
      {"sqlite file", std::string("SQLite format 3\0rest", 20), DumpKind::SqliteFile},
      {"sqlite .dump", "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n", DumpKind::SqliteScript},
      {"the first that tells wins", "-- MariaDB dump\n-- PostgreSQL database dump\n",
       DumpKind::MariadbScript},
      {"a plain script", "CREATE TABLE t (x int);\nINSERT INTO t VALUES (1);\n", DumpKind::Unknown},
      {"not at a line start", "SELECT '\\restrict x';\n", DumpKind::Unknown},
      {"a line cut by the head's end", "-- PostgreSQL database dump", DumpKind::Unknown},
      {"empty", "", DumpKind::Unknown},
  };
  for (const C& c : cases) EXPECT_EQ(sniff_dump(c.head), c.kind) << c.what;
}

TEST(RestoreInput, AnSqliteRestoreRefusesAServersBackupAndChangesNothing) {
  test::SqliteFile file("restore_input_sqlite");
  ASSERT_TRUE(file.run("CREATE TABLE t (x); INSERT INTO t VALUES (1);"));
  auto opened = open_sqlite_file(file.path(), false, false);
  ASSERT_TRUE(opened) << opened.error();
  const Connection c{std::move(*opened)};
  const std::string before = test::read_file(file.path());
  struct C {
    const char* text;
    const char* message;
  };
  for (const C& k : {C{"--\n-- PostgreSQL database dump\n--\n\n\\restrict k\n",
                       "O arquivo parece ser um backup de PostgreSQL"},
                     C{"-- MariaDB dump 10.19\n", "O arquivo parece ser um backup de MariaDB"}}) {
    const fs::path dump = file.path().parent_path() / "backup.sql";
    std::ofstream(dump, std::ios::binary | std::ios::trunc) << k.text;
    auto r = restore_database(dump, c);
    ASSERT_FALSE(r);
    EXPECT_EQ(tool_error_text(r.error()), k.message);
  }
  EXPECT_EQ(test::read_file(file.path()), before);
}

TEST(RestoreInput, APlainPgDumpMustEndAsPgDumpEndsAndNotCreateItsDatabase) {
  const fs::path dir = test::fresh_temp_dir("restore_input_ends");
  const std::string head = "--\n-- PostgreSQL database dump\n--\n\n\\restrict K\n\n";
  const std::string end = "\n--\n-- PostgreSQL database dump complete\n--\n\n\\unrestrict K\n\n";
  const std::string cut =
      "O arquivo parece cortado: um backup do pg_dump termina com a linha \"-- PostgreSQL "
      "database dump complete\", que falta neste, e nada foi restaurado";
  const std::string creates =
      "O arquivo foi feito pelo pg_dump com --create: ele cria o próprio banco de dados e se "
      "conecta a ele, o que a restauração dentro deste banco não faz; use um backup feito sem "
      "--create";
  struct C {
    const char* what;
    std::string text;
    std::string refusal;  // empty: left to psql
  };
  const std::vector<C> cases{
      {"whole", head + "CREATE TABLE t (x int);\n" + end, ""},
      {"whole, crlf",
       head + "CREATE TABLE t (x int);\r\n--\r\n-- PostgreSQL database dump "
              "complete\r\n--\r\n",
       ""},
      {"cut", head + "CREATE TABLE t (x int);\n", cut},
      {"cut inside its end", head + "CREATE TABLE t (x int);\n--\n-- PostgreSQL database", cut},
      {"a long file cut", head + std::string(20000, '-') + "\n", cut},
      {"--create", head + "CREATE DATABASE loja WITH TEMPLATE = template0;\n\\connect loja\n" + end,
       creates},
      {"--create --clean", head + "DROP DATABASE loja;\nCREATE DATABASE loja;\n" + end, creates},
      {"pg_dumpall's",
       "--\n-- PostgreSQL database cluster dump\n--\n\n\\connect template1\n"
       "--\n-- PostgreSQL database dump\n--\nCREATE DATABASE loja;\n",
       ""},
      {"not pg_dump's", "CREATE TABLE t (x int);\n", ""},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir / "r.sql";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    auto r = check_restore_file(file, DbKind::Postgres, true);
    if (c.refusal.empty()) {
      EXPECT_TRUE(r) << r.error();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.refusal);
    }
  }
}

std::string filtered(const std::string& key, std::string_view file, std::size_t piece) {
  PsqlScriptFilter filter(key);
  std::string out = filter.prologue();
  for (std::size_t i = 0; i < file.size(); i += piece)
    filter.feed(file.substr(i, std::min(piece, file.size() - i)), out);
  filter.finish(out);
  return out;
}

TEST(RestoreInput, PsqlReadsTheFileBehindItsOwnRestrictLine) {
  const std::string long_line = "\\" + std::string(1000, 'r') + "\n";
  struct C {
    const char* what;
    std::string file;
    std::string script;  // after "\restrict K\n"
  };
  const std::vector<C> cases{
      {"plain", "SELECT 1;\nSELECT 2;", "SELECT 1;\nSELECT 2;"},
      {"pg_dump's own key lines become empty lines",
       "--\n\\restrict Ab12\n\nCOPY t FROM stdin;\n1\t\\\\restrict Ab12\n\\.\n\\unrestrict Ab12\n",
       "--\n\n\nCOPY t FROM stdin;\n1\t\\\\restrict Ab12\n\\.\n\n"},
      {"crlf and no final newline", "\\restrict Ab12\r\nSELECT 1;\r\n\\unrestrict Ab12",
       "\nSELECT 1;\r\n"},
      {"another key's unrestrict stays (psql refuses it)", "\\restrict Ab12\n\\unrestrict other\n",
       "\n\\unrestrict other\n"},
      {"a second restrict stays (psql refuses it)", "\\restrict a\n\\restrict b\n",
       "\n\\restrict b\n"},
      {"no unrestrict without the file's restrict", "\\unrestrict K\n", "\\unrestrict K\n"},
      {"other commands stay", "\\! touch x\n\\o y\n", "\\! touch x\n\\o y\n"},
      {"a key that is not letters and digits stays", "\\restrict a;b\n", "\\restrict a;b\n"},
      {"a long backslash line passes whole", long_line, long_line},
      // psql reads a backslash as its command only outside literals, names, comments, dollar
      // quotes and COPY data: those lines reach the server as they are.
      {"a literal's lines",
       "INSERT INTO t VALUES ('a\n\\restrict abc\n\\unrestrict abc\nb');\n"
       "\\restrict abc\nSELECT 1;\n\\unrestrict abc\n",
       "INSERT INTO t VALUES ('a\n\\restrict abc\n\\unrestrict abc\nb');\n\nSELECT 1;\n\n"},
      {"a doubled quote", "SELECT 'it''s\n\\restrict k\n';\n", "SELECT 'it''s\n\\restrict k\n';\n"},
      {"an E'' escape", "SELECT E'a\\'\n\\restrict k\n';\n", "SELECT E'a\\'\n\\restrict k\n';\n"},
      {"a backslash ends no literal while standard_conforming_strings is on",
       "SELECT 'a\\'\n\\restrict k\n", "SELECT 'a\\'\n\n"},
      {"and escapes once it is off",
       "SET standard_conforming_strings = off;\nSELECT 'a\\'\n\\restrict k\n';\n",
       "SET standard_conforming_strings = off;\nSELECT 'a\\'\n\\restrict k\n';\n"},
      {"a dollar quote",
       "CREATE FUNCTION f() RETURNS text AS $b$\n\\restrict k\n$b$ LANGUAGE sql;\n"
       "SELECT $$\n\\restrict k\n$$;\n",
       "CREATE FUNCTION f() RETURNS text AS $b$\n\\restrict k\n$b$ LANGUAGE sql;\n"
       "SELECT $$\n\\restrict k\n$$;\n"},
      {"a nested comment", "/* a /* b */\n\\restrict k\n*/\n\\restrict k\n",
       "/* a /* b */\n\\restrict k\n*/\n\n"},
      {"a quoted name", "CREATE TABLE \"a\n\\restrict k\n\" (x int);\n",
       "CREATE TABLE \"a\n\\restrict k\n\" (x int);\n"},
      {"COPY data", "COPY t (a) FROM stdin;\n\\restrict k\n\\.\n\\restrict k\n",
       "COPY t (a) FROM stdin;\n\\restrict k\n\\.\n\n"},
      {"a quote in a line comment", "-- it's\n\\restrict k\n", "-- it's\n\n"},
      {"a parameter and a name with dollars", "SELECT $1, a$b$\n\\restrict k\n",
       "SELECT $1, a$b$\n\n"},
  };
  for (const C& c : cases) {
    for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(4096)}) {
      EXPECT_EQ(filtered("K", c.file, piece), "\\restrict K\n" + c.script)
          << c.what << ", pieces of " << piece;
    }
  }
}

// A MariaDB script that goes into another database with USE would write there: refused,
// whatever the quoting; a USE of the chosen database, or one inside a literal, is not.
TEST(RestoreInput, AMysqlScriptThatUsesAnotherDatabaseIsRefused) {
  const fs::path file = test::fresh_temp_dir("restore-use") / "r.sql";
  struct C {
    const char* what;
    std::string text;
    bool refused;
  };
  const std::vector<C> cases{
      {"mariadb-dump --databases",
       "-- MariaDB dump 10.19\n\nCREATE DATABASE /*!32312 IF NOT EXISTS*/ `loja` ;\n\nUSE "
       "`loja`;\nCREATE TABLE t (x INT);\n",
       true},
      {"bare name, lower case", "use loja;\n", true},
      {"the chosen database", "USE `dest`;\nCREATE TABLE t (x INT);\n", false},
      {"in a literal", "INSERT INTO t VALUES ('\nUSE loja;\n');\n", false},
      {"no USE", "CREATE TABLE t (x INT);\n", false},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    auto r = check_mysql_restore_database(file, "dest");
    ASSERT_EQ(!r, c.refused);
    if (!r) {
      EXPECT_EQ(r.error(),
                "O arquivo passa para o banco \"loja\" com USE (como faz um backup do "
                "mariadb-dump com --databases ou --all-databases), e a restauração grava só no "
                "banco \"dest\"; use um backup feito sem essas opções");
    }
  }
}

TEST(RestoreInput, KeysAndLineNumbers) {
  const std::string a = psql_restrict_key();
  const std::string b = psql_restrict_key();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
            std::string::npos);
  EXPECT_EQ(file_line_of_psql("psql:<stdin>:12: ERROR:  x"), "psql:<stdin>:11: ERROR:  x");
  EXPECT_EQ(file_line_of_psql("psql:<stdin>:1: error: x"), "psql:<stdin>:1: error: x");
  EXPECT_EQ(file_line_of_psql("psql: error: connection"), "psql: error: connection");
  EXPECT_EQ(file_line_of_psql("psql:<stdin>:x: y"), "psql:<stdin>:x: y");
}

}  // namespace
}  // namespace tavoln::db
