// The connection test's summary on real SQLite files: what each file holds, counted.
#include "db/connection_check.h"

#include <gtest/gtest.h>

#include <filesystem>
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
      auto created = open_connection(SqliteTarget{path, false}, true, std::nullopt);
      ASSERT_TRUE(created) << created.error();
      if (*c.script) {
        ASSERT_TRUE(execute_script(created->sql(), c.script));
      }
    }
    auto report = test_connection(SqliteTarget{path, false}, ConnectionSecrets{});
    ASSERT_TRUE(report) << report.error();
    const auto* sql = std::get_if<SqlTestReport>(&*report);
    ASSERT_NE(sql, nullptr);
    EXPECT_TRUE(sql->version.starts_with("SQLite 3.")) << sql->version;
    EXPECT_EQ(sql->tables, c.tables);
    EXPECT_EQ(sql->views, c.views);
    EXPECT_EQ(sql->file_size, std::filesystem::file_size(path));
  }
}

// The test never creates the file it is pointed at.
TEST(ConnectionCheckSqlite, MissingFileIsAnErrorAndStaysMissing) {
  const auto path = test::fresh_temp_dir("connection_check_missing") / "nada.db";
  auto report = test_connection(SqliteTarget{path.string(), false}, ConnectionSecrets{});
  EXPECT_FALSE(report);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace tavoln::db
