// SQLite backup and restore on the workspace's own open connection, on real files: refused
// targets by any spelling, a failed backup keeping the old file, restores that change nothing.
#include "db/sqlite/backup.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/sqlite/connection.h"
#include "support/chosen_file_cases.h"
#include "support/read_file.h"
#include "support/sqlite_file.h"

namespace tavoln::db {
namespace {

namespace fs = std::filesystem;

// Runs backup and restore against real files through one open connection, and checks both the
// result and what must stay untouched. SetUp creates a small database with the rows um and dois
// and opens it as conn_, which the tests pass to sqlite_backup and sqlite_restore. Most tests
// record file bytes or folder names beforehand and compare them afterwards, so a partial write or
// a leftover file shows up. read and exec work on that same connection, so they see what its user
// would see.
class SqliteBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        file_.run("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
                  "INSERT INTO t (v) VALUES ('um'), ('dois');"));
    auto c = open_sqlite_file(file_.path(), false, false);
    ASSERT_TRUE(c.has_value()) << c.error();
    // Reached only after the check above, as dereferencing a failed result is not allowed.
    conn_ = *c;
  }
  fs::path dir() const { return file_.path().parent_path(); }
  // The first column of `sql` on the open connection itself.
  std::vector<std::string> read(const std::string& sql) {
    // The handle may be used only while its mutex is held; the lock ends with this call.
    std::lock_guard lock(conn_.db->mutex);
    auto rows = sqlite_query_texts(conn_.db->handle, sql);
    // ASSERT macros need a function returning void, so a failed query is recorded here and gives
    // an empty list.
    EXPECT_TRUE(rows.has_value());
    std::vector<std::string> out;
    if (rows)
      for (const auto& r : *rows) out.push_back(r.at(0));
    return out;
  }
  void exec(const std::string& sql) {
    std::lock_guard lock(conn_.db->mutex);
    // Stops only this helper; the calling test goes on with the failure recorded.
    ASSERT_TRUE(sqlite_exec(conn_.db->handle, sql).has_value()) << sql;
  }
  // A second database file with a table of its own.
  test::SqliteFile other(const std::string& name, const std::string& sql) {
    test::SqliteFile f(name);
    EXPECT_TRUE(f.run(sql));
    return f;
  }

  // Declared before conn_, so it is destroyed after the connection that uses its file.
  test::SqliteFile file_{"sqlite_backup"};
  SqliteConnection conn_;
};

TEST_F(SqliteBackup, EverySpellingOfTheOpenFileIsRefusedBeforeAnythingIsWritten) {
  fs::create_symlink(file_.path(), dir() / "link.db");
  fs::create_directory(dir() / "sub");
  // Taken after the link and the folder are made, so the test's own changes do not count as
  // differences.
  const std::string before = test::read_file(file_.path());
  const auto names = test::names_in(dir());
  const fs::path cwd = fs::current_path();
  // Gives the relative cases their meaning: from sub, "../test.db" is the open file.
  fs::current_path(dir() / "sub");
  struct Case {
    const char* what;
    fs::path target;
  };
  const std::vector<Case> cases{
      {"as opened", file_.path()},
      {"relative", fs::path("..") / "test.db"},
      {"dot segments", dir() / "sub" / ".." / "." / "test.db"},
      {"symbolic link", dir() / "link.db"},
      {"relative link", fs::path("..") / "link.db"},
  };
  // Both directions are tried with each spelling, and each has its own message.
  for (const Case& c : cases) {
    auto backup = sqlite_backup(c.target, conn_);
    ASSERT_FALSE(backup.has_value()) << c.what;
    EXPECT_EQ(backup.error(), "Escolha um arquivo diferente do banco aberto") << c.what;
    auto restore = sqlite_restore(c.target, conn_);
    ASSERT_FALSE(restore.has_value()) << c.what;
    EXPECT_EQ(restore.error(), "Esse é o próprio banco aberto") << c.what;
  }
  fs::current_path(cwd);
  EXPECT_EQ(test::read_file(file_.path()), before);
  // The same names as before means no temporary file was left beside the database.
  EXPECT_EQ(test::names_in(dir()), names);
  EXPECT_EQ(read("SELECT v FROM t ORDER BY id"), (std::vector<std::string>{"um", "dois"}));
}

TEST_F(SqliteBackup, WritesAVacuumedCopyOverAnExistingFile) {
  // In an SQLite URI filename, ? starts the parameters and # the fragment. A path pasted unescaped
  // into a URI would therefore name another file.
  const fs::path target = dir() / "copia ?x=1#.db";
  { std::ofstream(target) << "conteúdo antigo"; }
  // The old file is already there, so replacing it must leave this list as it is.
  const auto names = test::names_in(dir());
  auto r = sqlite_backup(target, conn_);
  ASSERT_TRUE(r.has_value()) << r.error();
  auto copy = open_sqlite_file(target, false, true);
  ASSERT_TRUE(copy.has_value()) << copy.error();
  std::lock_guard lock(copy->db->mutex);
  // The old contents were plain text, so reading rows at all proves the file was replaced.
  auto rows = sqlite_query_texts(copy->db->handle, "SELECT v FROM t ORDER BY id");
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->size(), 2U);
  EXPECT_EQ(test::names_in(dir()), names);
}

TEST_F(SqliteBackup, TheChosenFileKeepsTheRulesOfEveryChosenFile) {
  // A backup of the same unchanged database supplies the bytes that the shared rules expect in the
  // chosen file.
  const fs::path reference = dir() / "referencia.db";
  ASSERT_TRUE(sqlite_backup(reference, conn_).has_value());
  test::expect_chosen_file_rules(
      dir(), [this](const fs::path& p) { return sqlite_backup(p, conn_); },
      test::read_file(reference), true);
}

TEST_F(SqliteBackup, AFailedVacuumKeepsTheOldBackup) {
  const fs::path target = dir() / "backup.db";
  ASSERT_TRUE(sqlite_backup(target, conn_).has_value());
  const std::string old = test::read_file(target);
  const auto names = test::names_in(dir());
  // A transaction open on the handle makes VACUUM refuse to run.
  exec("BEGIN");
  // Gives the open transaction a pending change.
  exec("INSERT INTO t (v) VALUES ('três')");
  auto r = sqlite_backup(target, conn_);
  // Comes before the checks, so a failed one does not leave the transaction open.
  exec("ROLLBACK");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("VACUUM"), std::string::npos) << r.error();
  EXPECT_EQ(test::read_file(target), old);
  EXPECT_EQ(test::names_in(dir()), names);
}

TEST_F(SqliteBackup, AMissingFolderFailsAndCreatesNothing) {
  const fs::path target = dir() / "nao-existe" / "b.db";
  auto r = sqlite_backup(target, conn_);
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().empty());
  // The folder must not be created as a side effect of trying to write into it.
  EXPECT_FALSE(fs::exists(target.parent_path()));
}

TEST_F(SqliteBackup, RestoresThatFailChangeNothing) {
  const fs::path text = dir() / "notas.txt";
  { std::ofstream(text) << "isto não é um banco\n"; }
  const std::string text_before = test::read_file(text);
  fs::create_directory(dir() / "pasta");
  struct Case {
    const char* what;
    fs::path file;
    // Only the start of the message is compared, since the rest may hold a path. An empty start
    // matches any message, so the folder case just requires a failure.
    const char* starts;
  };
  // An SQLite header over contents that are not a database's, and a header page cut short.
  test::SqliteFile good =
      other("sqlite_backup_good", "CREATE TABLE a (x); INSERT INTO a VALUES (1);");
  const std::string bytes = test::read_file(good.path());
  const fs::path not_db = dir() / "cabecalho.db";
  // The first 16 bytes are the signature of an SQLite file, so a check of the signature alone
  // would accept this one. The unnamed stream closes at the end of the statement, so the bytes are
  // on disk before the restore reads them.
  std::ofstream(not_db, std::ios::binary) << bytes.substr(0, 16) << std::string(5000, 'q');
  const fs::path cut = dir() / "cortado.db";
  // 100 bytes is exactly the SQLite database header, with the rest of page 1 missing.
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, 100);
  const std::vector<Case> cases{
      {"text file", text, "O arquivo não parece ser um banco SQLite válido"},
      {"not a database", not_db,
       "O arquivo não parece ser um banco SQLite válido: o conteúdo não tem o formato de um "
       "banco SQLite"},
      {"cut short", cut,
       "O arquivo não parece ser um banco SQLite válido: o arquivo está danificado"},
      {"missing file", dir() / "sumiu.db", "Arquivo não encontrado: "},
      {"folder", dir() / "pasta", ""},
  };
  for (const Case& c : cases) {
    auto r = sqlite_restore(c.file, conn_);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_TRUE(r.error().starts_with(c.starts)) << c.what << ": " << r.error();
  }
  // SQLite can create a missing file when opening it, so a restore must not leave an empty one
  // behind.
  EXPECT_FALSE(fs::exists(dir() / "sumiu.db"));
  EXPECT_EQ(test::read_file(text), text_before);
  EXPECT_EQ(read("SELECT v FROM t ORDER BY id"), (std::vector<std::string>{"um", "dois"}));
}

// A file whose pages were damaged still opens; restoring it would leave the open database
// malformed. It is refused before anything is copied, and the open file stays byte for byte.
TEST_F(SqliteBackup, ADamagedFileIsRefusedAndTheOpenDatabaseStaysAsItWas) {
  test::SqliteFile source =
      other("sqlite_backup_damaged",
            "PRAGMA page_size = 4096; CREATE TABLE grande (id INTEGER PRIMARY KEY, pad TEXT);"
            "CREATE INDEX grande_pad ON grande (pad);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO grande (pad) SELECT printf('%.100c', 'x') || i FROM n;");
  // Makes sure that the pages overwritten below exist and lie well inside the file.
  ASSERT_GT(std::stoi(source.column("PRAGMA page_count").at(0)), 20);
  {
    // Pages 3 to 6 overwritten, the header page left whole.
    std::fstream f(source.path(), std::ios::in | std::ios::out | std::ios::binary);
    // Page 3 starts at 2 * 4096 = 8192, so writing begins at 8200. The 16368 bytes of junk end at
    // 24568, 8 bytes before the end of page 6.
    f.seekp(2 * 4096 + 8);
    const std::string junk(4 * 4096 - 16, '\xa5');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  const std::string before = test::read_file(file_.path());
  auto r = sqlite_restore(source.path(), conn_);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("Não foi possível restaurar " + source.path().string() +
                                    ": o arquivo está danificado"))
      << r.error();
  // The engine's findings follow, without its heading.
  EXPECT_EQ(r.error().find("***"), std::string::npos) << r.error();
  // Longer than the fixed words plus the path, so at least some detail from the engine must
  // follow.
  EXPECT_GT(r.error().size(),
            std::string("Não foi possível restaurar : o arquivo está danificado: ").size() +
                source.path().string().size())
      << r.error();
  EXPECT_EQ(test::read_file(file_.path()), before);
  EXPECT_EQ(read("PRAGMA integrity_check"), (std::vector<std::string>{"ok"}));
  EXPECT_EQ(read("SELECT v FROM t ORDER BY id"), (std::vector<std::string>{"um", "dois"}));
}

TEST_F(SqliteBackup, ARestoreBlockedByAWriterFailsAfterTwoPausesAndChangesNothing) {
  test::SqliteFile source =
      other("sqlite_backup_src", "CREATE TABLE novo (x); INSERT INTO novo VALUES (7);");
  // Another connection to the open file holds its write lock, as a query tab of its own would.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(file_.path().c_str(), &writer), SQLITE_OK);
  // IMMEDIATE takes the write lock at once and holds it until the ROLLBACK, so the restore meets
  // it from the start.
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; INSERT INTO t (v) VALUES ('x');", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  auto r = sqlite_restore(source.path(), conn_);
  // Released before any check, so that a failed one does not leave the file locked and the reads
  // below are not affected.
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Não foi possível restaurar " + source.path().string() +
                           ": O banco está em uso por outra conexão ou programa (database is "
                           "locked)");
  EXPECT_EQ(read("SELECT v FROM t ORDER BY id"), (std::vector<std::string>{"um", "dois"}));
  // The source's table must not appear, not even its schema without the rows.
  EXPECT_TRUE(read("SELECT name FROM sqlite_schema WHERE name = 'novo'").empty());
}

TEST_F(SqliteBackup, ARestoreOfManyPagesIsSeenByTheOpenConnection) {
  test::SqliteFile source =
      other("sqlite_backup_big",
            "PRAGMA page_size = 4096; CREATE TABLE grande (id INTEGER PRIMARY KEY, pad TEXT);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
            "INSERT INTO grande (pad) SELECT printf('%.500c', 'x') FROM n;");
  // 3000 rows of 500 characters are 1,500,000 bytes, over 366 pages of 4096, so the copy is far
  // larger than the database it replaces.
  ASSERT_GT(std::stoi(source.column("PRAGMA page_count").at(0)), 300);
  const std::string source_before = test::read_file(source.path());
  auto r = sqlite_restore(source.path(), conn_);
  ASSERT_TRUE(r.has_value()) << r.error();
  // Read through the connection that was open before the restore, which must notice the new schema
  // without being reopened.
  EXPECT_EQ(read("SELECT count(*) FROM grande"), (std::vector<std::string>{"3000"}));
  // A restore replaces the whole database and does not merge, so the old table is gone.
  EXPECT_TRUE(read("SELECT name FROM sqlite_schema WHERE name = 't'").empty());
  EXPECT_EQ(test::read_file(source.path()), source_before);
}

}  // namespace
}  // namespace tavoln::db
