// Opening SQLite files (flags, URIs, validity, foreign keys) and DDL run in one transaction.
#include "db/sqlite/connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "db/script.h"
#include "db/sqlite/table_access.h"
#include "support/output.h"
#include "support/read_file.h"

namespace tavoln::db {
namespace {

// Checks how SQLite files are opened, how a script runs as one transaction and how single
// statements are prepared, always on real files in a temporary folder made for the test. Most
// tests create the database through make_db, whose own connection goes out of scope on return,
// then open the file again with the flags under test and compare the outcome or the Portuguese
// error text. Code that touches the raw sqlite3 handle holds the mutex stored beside it, while
// scripts, transactions and row counts are called with that mutex free.
std::filesystem::path make_db(const std::filesystem::path& dir, const char* sql) {
  auto path = dir / "t.db";
  auto c = open_sqlite_file(path, true, false);
  EXPECT_TRUE(c.has_value()) << (c ? "" : c.error());
  // A null sql leaves the new database without a schema. EXPECT does not stop the function, so the
  // path comes back even when creating the file failed.
  if (c && sql) {
    EXPECT_TRUE(execute_script(*c, sql).has_value());
  }
  return path;
}

TEST(SqliteOpen, MissingFileWithoutCreateNamesThePath) {
  auto dir = test::fresh_temp_dir("sqlite_open_missing");
  auto missing = dir / "nao.db";
  // The two flags are create, then read_only.
  auto c = open_sqlite_file(missing, false, false);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error(), "Arquivo não encontrado: " + missing.string());
  // The refused open must not leave an empty file behind as a side effect.
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(open_sqlite_file(dir, false, false).error(),
            "O caminho é uma pasta, não um arquivo: " + dir.string());
  // The same path with create on succeeds, so the first refusal came from the flag and not from
  // the folder.
  ASSERT_TRUE(open_sqlite_file(missing, true, false).has_value());
  EXPECT_TRUE(std::filesystem::exists(missing));
}

TEST(SqliteOpen, ReadOnlyCreateOfMissingFileFailsInSqlite) {
  auto dir = test::fresh_temp_dir("sqlite_open_ro");
  // The message differs from the one for a missing file without create: with create on, the open
  // gets as far as SQLite, which cannot make a file it may only read. Just the start is compared,
  // because the rest is the reason appended after the colon.
  auto c = open_sqlite_file(dir / "x.db", true, true);
  ASSERT_FALSE(c.has_value());
  EXPECT_TRUE(c.error().starts_with("Não foi possível abrir " + (dir / "x.db").string() + ": "))
      << c.error();
}

TEST(SqliteOpen, EmptyFileOpensAndTextFileIsRefused) {
  auto dir = test::fresh_temp_dir("sqlite_open_kinds");
  // SQLite treats a file of zero bytes as an empty database, so it opens even with create off.
  std::ofstream(dir / "empty.db").close();
  EXPECT_TRUE(open_sqlite_file(dir / "empty.db", false, false).has_value());
  // sqlite3_open_v2 alone does not read the file, so a refusal already at open time shows that
  // open_sqlite_file makes SQLite read it. The header is 100 bytes long, hence a text longer than
  // that.
  std::ofstream(dir / "text.db") << "isto não é um banco de dados, apenas texto comum.\n"
                                    "com mais de cem bytes para que o SQLite tente ler o cabeçalho "
                                    "inteiro da primeira página.\n";
  auto c = open_sqlite_file(dir / "text.db", false, false);
  ASSERT_FALSE(c.has_value());
  EXPECT_TRUE(c.error().starts_with("O arquivo não parece ser um banco SQLite válido: "))
      << c.error();
}

TEST(SqliteOpen, PathsLookingLikeUrisNameFiles) {
  auto dir = test::fresh_temp_dir("sqlite_open_uri");
  // Relative to the folder so the name itself starts with "file:".
  const auto cwd = std::filesystem::current_path();
  // The working directory belongs to the whole process. It is put back before the first assertion,
  // since a failing ASSERT returns at once and would leave later tests running in this folder.
  std::filesystem::current_path(dir);
  // Taken as a URI, this name would give a database in memory and no file would appear, which the
  // exists check below would catch.
  auto c = open_sqlite_file("file:x.db?mode=memory", true, false);
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(c.has_value()) << c.error();
  ASSERT_TRUE(execute_script(*c, "CREATE TABLE t (a)").has_value());
  EXPECT_TRUE(std::filesystem::exists(dir / "file:x.db?mode=memory"));
  // Slashes stay as separators and the other special characters become percent codes: space is
  // %20, % is %25, ? is %3F, # is %23, and é gives one code for each of its two UTF-8 bytes, C3
  // and A9.
  EXPECT_EQ(sqlite_file_uri("/a b/%?#é"), "file:/a%20b/%25%3F%23%C3%A9");
}

TEST(SqliteOpen, ForeignKeysAreEnforced) {
  auto dir = test::fresh_temp_dir("sqlite_open_fk");
  auto path = make_db(dir,
                      "CREATE TABLE p (id INTEGER PRIMARY KEY); "
                      "CREATE TABLE c (p INTEGER REFERENCES p (id))");
  // Enforcement is a setting of the connection and is not stored in the file, so it is checked on
  // a newly opened handle. Table p is empty, so 7 has no parent row.
  auto c = open_sqlite_file(path, false, false);
  ASSERT_TRUE(c.has_value());
  auto r = execute_script(*c, "INSERT INTO c VALUES (7)");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "A referência aponta para uma linha que não existe (FOREIGN KEY)");
}

// Every handle, however it was opened, leaves out what a hostile file or script could use.
TEST(SqliteOpen, EveryHandleIsHardened) {
  auto dir = test::fresh_temp_dir("sqlite_open_hardened");
  auto existing = make_db(dir, "CREATE TABLE t (a)");
  struct Case {
    const char* name;
    std::filesystem::path path;
    bool create;
    bool read_only;
  };
  const Case cases[] = {
      {"somente leitura", existing, false, true},
      {"leitura e escrita", existing, false, false},
      {"criado", dir / "novo.db", true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = open_sqlite_file(k.path, k.create, k.read_only);
    ASSERT_TRUE(c.has_value()) << c.error();
    // Locals are destroyed in reverse order, so the lock is released before c, through which the
    // mutex is reached, goes away.
    std::lock_guard lock(c->db->mutex);
    sqlite3* h = c->db->handle;
    const auto setting = [h](int op) {
      int now = -1;
      // A negative argument makes sqlite3_db_config leave the setting alone and only report it.
      // The start value of -1 matches neither 0 nor 1, so a call that wrote nothing would fail the
      // checks below.
      EXPECT_EQ(sqlite3_db_config(h, op, -1, &now), SQLITE_OK);
      return now;
    };
    EXPECT_EQ(setting(SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER), 0);
    EXPECT_EQ(setting(SQLITE_DBCONFIG_DEFENSIVE), 1);
    EXPECT_EQ(setting(SQLITE_DBCONFIG_TRUSTED_SCHEMA), 0);
    // Reads the setting from the SQL side as well; the answer is one row with one column.
    auto trusted = sqlite_query_texts(h, "PRAGMA trusted_schema");
    ASSERT_TRUE(trusted.has_value());
    EXPECT_EQ(*trusted, (std::vector<std::vector<std::string>>{{"0"}}));
  }
}

// The hardening above holds only if no other code opens a handle of its own.
TEST(SqliteOpen, OneFunctionOpensEveryHandle) {
  const auto src = std::filesystem::path(TAVOLN_SOURCE_DIR) / "src";
  std::vector<std::string> openers;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string text = test::read_file(entry.path());
    // This is a plain text search, so a mention in a comment or a string counts too. The
    // parenthesis in each name keeps "sqlite3_open(" from matching "sqlite3_open_v2(". Only the
    // src folder is walked, which leaves out handles that tests open for themselves.
    if (std::ranges::any_of(std::initializer_list<const char*>{"sqlite3_open(", "sqlite3_open_v2(",
                                                               "sqlite3_open16("},
                            [&](const char* call) { return text.find(call) != text.npos; }))
      openers.push_back(std::filesystem::relative(entry.path(), src).string());
  }
  EXPECT_EQ(openers, (std::vector<std::string>{"db/sqlite/connection.cpp"}));
}

// A script that installs a tokenizer from a made-up pointer fails in Portuguese, and the
// process lives on to say so.
TEST(SqliteOpen, TokenizerPointerFromSqlIsRefused) {
  auto dir = test::fresh_temp_dir("sqlite_open_tokenizer");
  auto c = open_sqlite_file(make_db(dir, nullptr), false, false);
  ASSERT_TRUE(c.has_value());
  // The error expected is that of the first statement, so the script has to stop there; going on
  // would end in the unknown tokenizer message checked further down.
  auto r = execute_script(*c,
                          "SELECT fts3_tokenizer('evil', x'4141414141414141'); "
                          "CREATE VIRTUAL TABLE f USING fts3(tokenize=evil); "
                          "INSERT INTO f VALUES('x')");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(),
            "A função fts3_tokenizer() com dois argumentos está desligada por segurança");
  // Run alone, the second statement shows that the refused call registered nothing under the name
  // evil.
  auto alone = execute_script(*c, "CREATE VIRTUAL TABLE f USING fts3(tokenize=evil)");
  ASSERT_FALSE(alone.has_value());
  EXPECT_EQ(alone.error(), "O tokenizador \"evil\" não existe");
}

TEST(SqliteOpen, ReadOnlyFileRefusesWrites) {
  auto dir = test::fresh_temp_dir("sqlite_open_readonly");
  auto path = make_db(dir, "CREATE TABLE t (a)");
  auto c = open_sqlite_file(path, false, true);
  ASSERT_TRUE(c.has_value());
  EXPECT_TRUE(c->read_only);
  auto r = execute_script(*c, "INSERT INTO t VALUES (1)");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "O banco está aberto em modo somente leitura");
}

TEST(SqliteTransaction, FailureLeavesTheFileAsItWasAndCommitErrorsReadInPortuguese) {
  auto dir = test::fresh_temp_dir("sqlite_tx");
  auto path = make_db(dir, "CREATE TABLE t (a NOT NULL)");
  auto c = open_sqlite_file(path, false, false);
  ASSERT_TRUE(c.has_value());
  SqliteDb& db = *c->db;
  // CREATE TABLE u succeeds before the NULL breaks the insert. DDL is transactional in SQLite, so
  // the rollback has to remove u as well.
  auto bad = run_sqlite_in_transaction(db, "CREATE TABLE u (b); INSERT INTO t VALUES (NULL)");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "A coluna \"a\" não pode ficar vazia (NOT NULL)");
  {
    std::lock_guard lock(db.mutex);
    EXPECT_EQ(*sqlite_name_exists(db.handle, "u"), 0);
    // Autocommit is 1 when no transaction is open, so this proves the failed run closed its own.
    EXPECT_EQ(sqlite3_get_autocommit(db.handle), 1);
  }
  // The COMMIT in the script ends the transaction the function had opened, so the function's
  // closing COMMIT finds none, and that is the error returned.
  auto inner = run_sqlite_in_transaction(db, "CREATE TABLE v (b); COMMIT");
  ASSERT_FALSE(inner.has_value());
  EXPECT_EQ(inner.error(), "Não há nenhuma transação aberta para o COMMIT");
  ASSERT_TRUE(
      run_sqlite_in_transaction(db, "CREATE TABLE clientes (b); CREATE INDEX ix ON clientes (b)"));
  std::lock_guard lock(db.mutex);
  // Names are looked up without regard to case, as SQLite does, and indexes are found as well as
  // tables.
  EXPECT_EQ(*sqlite_name_exists(db.handle, "Clientes"), 1);
  EXPECT_EQ(*sqlite_name_exists(db.handle, "IX"), 1);
}

// One rule for every statement prepared from text: exactly one statement, then only blanks
// and comments; a second statement is refused before anything runs.
TEST(SqlitePrepare, OneStatementThenOnlyBlanksAndComments) {
  auto dir = test::fresh_temp_dir("sqlite_prepare_one");
  auto path = make_db(dir, "CREATE TABLE t (a)");
  auto c = open_sqlite_file(path, false, false);
  ASSERT_TRUE(c.has_value());
  SqliteDb& db = *c->db;
  struct Case {
    const char* sql;
    bool prepared;
  };
  // In "SELECT 1;;" the second semicolon is neither a blank nor a comment, so it is refused
  // although no second command follows it.
  const Case cases[] = {
      {"SELECT 1", true},
      {"SELECT 1;", true},
      {"SELECT 1;  \n\t", true},
      {"SELECT 1 -- note", true},
      {"SELECT 1; -- note", true},
      {"SELECT 1; /* note */\n", true},
      {"SELECT 1; SELECT 2", false},
      {"SELECT 1;;", false},
      {"SELECT 1; -- note\nDELETE FROM t", false},
      {"DELETE FROM t; /* x */ DROP TABLE t", false},
  };
  for (const Case& k : cases) {
    std::lock_guard lock(db.mutex);
    auto st = sqlite_prepare(db.handle, k.sql);
    EXPECT_EQ(st.has_value(), k.prepared) << k.sql;
    if (!st) {
      EXPECT_TRUE(st.error().message.starts_with("há mais de um comando")) << k.sql;
    }
    // The third argument replaces the message given for text after the first statement; the
    // verdict stays the same.
    auto own = sqlite_prepare(db.handle, k.sql, "outro texto");
    if (!own) {
      EXPECT_EQ(own.error().message, "outro texto") << k.sql;
    }
  }
  {
    std::lock_guard lock(db.mutex);
    auto blank = sqlite_prepare(db.handle, "  -- só um comentário\n");
    ASSERT_TRUE(blank.has_value());
    // Text with only blanks and comments is a success that holds a null statement, so a caller
    // must check get() before stepping it.
    EXPECT_EQ(blank->get(), nullptr);
  }
  // A filter is one condition: one that ends the statement to add another is refused, and the
  // table is still there.
  struct Filter {
    const char* where;
    std::expected<std::uint64_t, std::string> count;
  };
  // Table t has no rows, so an accepted filter counts 0. A semicolon followed only by a comment
  // passes, while one followed by another command gets the filter's own message.
  const Filter filters[] = {
      {" WHERE 1", 0},
      {" WHERE 1 -- fim", 0},
      {" WHERE 1; -- fim", 0},
      {" WHERE 1; DROP TABLE t",
       std::unexpected(std::string("O filtro precisa ser uma única condição, sem \";\""))},
      {" WHERE 1 /* */ ; DELETE FROM t",
       std::unexpected(std::string("O filtro precisa ser uma única condição, sem \";\""))},
  };
  for (const Filter& f : filters)
    EXPECT_EQ(sqlite_count_table_rows(*c, "t", f.where), f.count) << f.where;
  std::lock_guard lock(db.mutex);
  EXPECT_EQ(*sqlite_name_exists(db.handle, "t"), 1);
}

}  // namespace
}  // namespace tavoln::db
