// Backup and restore with the chosen files' names as the file system holds them: a folder and
// a file whose names are no UTF-8 are written and read by their exact bytes, for each engine
// through its own road (SQLite's module, pg_dump and psql, mariadb-dump and mariadb).
#include "db/tools/database_backup.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/server_databases.h"
#include "db/sql/quoting.h"
#include "db/sqlite/connection.h"
#include "support/labels.h"
#include "support/output.h"

namespace tavoln::db {
namespace {

namespace fs = std::filesystem;

// Carries two rows through a backup and a restore and reads them back from the target. round_trip
// holds the common steps and takes the engine only as two connections and an extension; the tests
// differ in how they get a filled source and an empty target. The server fixtures name databases
// after the process and drop in TearDown what made_ lists, so a new database has to be recorded
// there. rows_of turns a query's first column, or its error, into one text, so a failed comparison
// shows what went wrong.
std::string rows_of(const Connection& c, const std::string& sql) {
  auto r = run_script(c, sql, 0, 100);
  if (!r) return "erro: " + r.error();
  std::string out;
  for (const auto& row : r->rows) out += value_to_string(row.at(0)) + ";";
  return out;
}

// Backs `source` up into a folder whose name is no UTF-8, moves the file to a name that is no
// UTF-8 either, and restores it into `target`.
void round_trip(const Connection& source, const Connection& target, const char* extension) {
  const fs::path root = test::fresh_temp_dir("backup_names");
  // The literal is in two parts because a hex escape takes in every hex digit that follows, and
  // the d of dir would join \xfe.
  const fs::path folder = root /
                          "exp\xff\xfe"
                          "dir";
  fs::create_directories(folder);
  const fs::path made = folder / (std::string("copia.") + extension);
  auto backup = backup_database(made, source);
  // A fatal check here leaves only round_trip; the calling test goes on.
  ASSERT_TRUE(backup) << tool_error_text(backup.error());
  ASSERT_TRUE(fs::exists(made));
  // The folder must hold the backup and nothing else, so a leftover helper file would show up
  // here.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(folder), fs::directory_iterator()),
            std::vector<fs::path>{made});
  const fs::path chosen = root / (std::string("bad\xff\xfe.") + extension);
  fs::rename(made, chosen);
  auto restored = restore_database(chosen, target);
  ASSERT_TRUE(restored) << tool_error_text(restored.error());
  const std::string rows = "SELECT v FROM nomes ORDER BY v";
  // The fixed text is checked first because the comparison below would also pass if both queries
  // failed with the same error text. Sorted by v, dois comes before um.
  EXPECT_EQ(rows_of(target, rows), "dois;um;");
  EXPECT_EQ(rows_of(target, rows), rows_of(source, rows));
}

TAVOLN_TEST_LABELS(BackupNames);

TEST(BackupNames, SqliteWritesAndReadsNamesThatAreNoUtf8) {
  const fs::path dir = test::fresh_temp_dir("backup_names_sqlite");
  auto source = open_sqlite_file(dir / "origem.db", true, false);
  ASSERT_TRUE(source) << source.error();
  auto target = open_sqlite_file(dir / "destino.db", true, false);
  ASSERT_TRUE(target) << target.error();
  // Only the source gets the table, so rows found in the target must have come from the restore.
  ASSERT_TRUE(execute_script(Connection{*source},
                             "CREATE TABLE nomes (v TEXT); INSERT INTO nomes VALUES ('um'), "
                             "('dois')"));
  round_trip(Connection{*source}, Connection{*target}, "db");
}

class BackupNamesPg : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_PG();
    admin_ = test::open_pg();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp ended early, and then there is no connection to
    // drop with.
    if (!admin_) return;
    for (const std::string& n : made_)
      (void)execute_script(
          *admin_, "DROP DATABASE IF EXISTS " + quote_ident(DbKind::Postgres, n) + " WITH (FORCE)");
  }
  Connection fresh(const std::string& tag) {
    // The process id keeps simultaneous runs apart, and the DROP below clears a database left
    // behind under a reused id.
    const std::string name = "bkn_" + tag + "_" + std::to_string(::getpid());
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
TAVOLN_TEST_LABELS(BackupNamesPg, pg);

TEST_F(BackupNamesPg, PgDumpAndPsqlWriteAndReadNamesThatAreNoUtf8) {
  Connection source = fresh("src");
  ASSERT_TRUE(execute_script(
      source, "CREATE TABLE nomes (v text); INSERT INTO nomes VALUES ('um'), ('dois')"));
  for (const char* extension : {"sql", "dump"}) {
    SCOPED_TRACE(extension);
    // Each extension gets a target of its own, so the second restore does not meet the nomes table
    // of the first.
    round_trip(source, fresh(std::string("dst_") + extension), extension);
  }
}

class BackupNamesMysql : public ::testing::Test {
 protected:
  void SetUp() override { TAVOLN_REQUIRE_MYSQL(); }
  void TearDown() override {
    for (const std::string& n : made_) test::drop_mysql_db(n);
  }
  Connection fresh(const std::string& tag) {
    const std::string name = "bkn_" + tag + "_" + std::to_string(::getpid());
    // Recorded before the open, so TearDown also tries to drop the name when opening fails.
    made_.push_back(name);
    auto c = test::open_mysql_db(name, true);
    if (!c) ADD_FAILURE() << c.error();
    return *c;
  }
  std::vector<std::string> made_;
};
TAVOLN_TEST_LABELS(BackupNamesMysql, mysql);

TEST_F(BackupNamesMysql, MariadbDumpAndMariadbWriteAndReadNamesThatAreNoUtf8) {
  Connection source = fresh("src");
  ASSERT_TRUE(execute_script(
      source, "CREATE TABLE nomes (v TEXT); INSERT INTO nomes VALUES ('um'), ('dois')"));
  round_trip(source, fresh("dst"), "sql");
}

}  // namespace
}  // namespace tavoln::db
