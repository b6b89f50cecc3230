// The connection test's summary on real SQLite files: what each file holds, counted.
#include "db/connection_check.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "db/script.h"
#include "support/output.h"

namespace tavoln::db {
namespace {

TEST(ConnectionCheckSqlite, CountsTablesAndViewsAndTheFileSize) {
  struct Case {
    const char* name;
    const char* script;
    std::size_t tables;
    std::size_t views;
  };
  // The cases cover no objects at all, both kinds together and views alone, so a view counted as a
  // table would show.
  const Case cases[] = {
      {"vazio", "", 0, 0},
      {"loja", "CREATE TABLE a(x); CREATE TABLE b(x); CREATE VIEW v AS SELECT 1;", 2, 1},
      {"visoes", "CREATE VIEW v1 AS SELECT 1; CREATE VIEW v2 AS SELECT 2;", 0, 2},
  };
  const auto dir = test::fresh_temp_dir("connection_check_sqlite");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / (std::string(c.name) + ".db")).string();
    {
      // Opened with creation allowed, inside its own block, so the connection is gone before the
      // file is tested and measured.
      auto created = open_connection(SqliteTarget{path, false}, true, std::nullopt);
      ASSERT_TRUE(created) << created.error();
      // The empty script is not run, which leaves the file of "vazio" as opening it made it.
      if (*c.script) {
        ASSERT_TRUE(execute_script(created->sql(), c.script));
      }
    }
    auto report = test_connection(SqliteTarget{path, false}, ConnectionSecrets{});
    ASSERT_TRUE(report) << report.error();
    // The report is a variant; get_if gives a null pointer if it is of another kind, and the
    // assertion stops the test before the pointer is used.
    const auto* sql = std::get_if<SqlTestReport>(&*report);
    ASSERT_NE(sql, nullptr);
    EXPECT_TRUE(sql->version.starts_with("SQLite 3.")) << sql->version;
    EXPECT_EQ(sql->tables, c.tables);
    EXPECT_EQ(sql->views, c.views);
    // The expected size is read from the disk, as it depends on SQLite's page size and the script.
    EXPECT_EQ(sql->file_size, std::filesystem::file_size(path));
  }
}

// The test never creates the file it is pointed at.
TEST(ConnectionCheckSqlite, MissingFileIsAnErrorAndStaysMissing) {
  // The directory exists and only the file is missing, so SQLite could create it here if it were
  // opened with creation allowed.
  const auto path = test::fresh_temp_dir("connection_check_missing") / "nada.db";
  auto report = test_connection(SqliteTarget{path.string(), false}, ConnectionSecrets{});
  EXPECT_FALSE(report);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Only a regular file (or a link to one) is a database: the test and the connect both say
// what the path is instead, and neither blocks on a FIFO nor opens a device.
TEST(ConnectionCheckSqlite, OnlyRegularFilesOpen) {
  const auto dir = test::fresh_temp_dir("connection_check_kinds");
  const auto real = dir / "real.db";
  {
    auto created = open_connection(SqliteTarget{real.string(), false}, true, std::nullopt);
    ASSERT_TRUE(created) << created.error();
    ASSERT_TRUE(execute_script(created->sql(), "CREATE TABLE t (a)"));
  }
  // A link counts as what it leads to: the link to the database opens, the link to the folder is
  // refused as a folder.
  std::filesystem::create_symlink(real, dir / "link.db");
  std::filesystem::create_directory(dir / "pasta");
  std::filesystem::create_directory_symlink(dir / "pasta", dir / "link-pasta");
  // Opening a FIFO for reading waits until a writer appears, and none ever does here. The kind of
  // file must be found out before opening, or the test would hang.
  ASSERT_EQ(mkfifo((dir / "fila").c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = (dir / "s").string();
  // sun_path is a short fixed array, hence the one-letter file name. The strict comparison keeps
  // room for the final zero, which the zeroed address already holds.
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), address.sun_path);
  // Binding is what puts the socket into the directory; it needs no listener to be a path of that
  // kind.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const std::string folder = "O caminho é uma pasta, não um arquivo: ";
  const std::string special = "O caminho não é um arquivo comum (dispositivo, FIFO ou socket): ";
  struct Case {
    std::string path;
    std::string error;  // empty: it opens
  };
  const Case cases[] = {
      {real.string(), ""},
      {(dir / "link.db").string(), ""},
      {(dir / "nada.db").string(), "Arquivo não encontrado: " + (dir / "nada.db").string()},
      {(dir / "pasta").string(), folder + (dir / "pasta").string()},
      {(dir / "link-pasta").string(), folder + (dir / "link-pasta").string()},
      {"/dev/zero", special + "/dev/zero"},
      {"/dev/null", special + "/dev/null"},
      {(dir / "fila").string(), special + (dir / "fila").string()},
      {sock_path, special + sock_path},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto report = test_connection(SqliteTarget{c.path, false}, ConnectionSecrets{});
    // Creation is off here, so the missing file must give an error from both calls and still be
    // missing at the end.
    auto connected = open_connection(SqliteTarget{c.path, false}, false, std::nullopt);
    if (c.error.empty()) {
      EXPECT_TRUE(report) << report.error();
      EXPECT_TRUE(connected) << connected.error();
    } else {
      ASSERT_FALSE(report);
      EXPECT_EQ(report.error(), c.error);
      ASSERT_FALSE(connected);
      EXPECT_EQ(connected.error(), c.error);
    }
    // Asked to create, a path that is there but no file is still refused.
    if (c.error.starts_with(folder) || c.error.starts_with(special)) {
      auto created = open_connection(SqliteTarget{c.path, false}, true, std::nullopt);
      ASSERT_FALSE(created);
      EXPECT_EQ(created.error(), c.error);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "nada.db"));
  close(sock);
}

}  // namespace
}  // namespace tavoln::db
