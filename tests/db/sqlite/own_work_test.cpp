// An operation's own transaction on a real SQLite file: work that fails midway leaves nothing,
// and inside the user's open transaction only the operation's part is undone.
#include <gtest/gtest.h>

#include <string>

#include "db/sqlite/connection.h"
#include "support/output.h"

namespace tavoln::db {
namespace {

// Runs SqliteOwnWork on handles opened here directly, so each test decides whether a user
// transaction is already open. A work object is begun, statements run through the same handle, and
// then either commit() keeps them or the end of the scope undoes them. Rows are read back first on
// that handle and then through a second one, which sees only what reached the file. Handles close
// when they leave scope, also after a failed assertion.
struct Handle {
  sqlite3* db = nullptr;
  ~Handle() { sqlite3_close_v2(db); }
};

bool exec(sqlite3* db, const std::string& sql) { return sqlite_exec(db, sql).has_value(); }

// Joins the ids with commas, as in "1,2,9". group_concat over no rows is NULL, which coalesce
// turns into an empty string, and a failed read gives "?", which no case expects.
std::string ids(sqlite3* db) {
  auto rows = sqlite_query_texts(db,
                                 "SELECT coalesce(group_concat(id, ','), '') FROM "
                                 "(SELECT id FROM t ORDER BY id)");
  EXPECT_TRUE(rows.has_value());
  return rows && !rows->empty() ? rows->front().front() : std::string("?");
}

TEST(SqliteOwnWork, WorkFailingMidwayLeavesNothingAndTheUsersPartStays) {
  struct Case {
    const char* name;
    bool user_transaction;
    bool outermost;
    bool commit;
    const char* rows_after;
  };
  const Case cases[] = {
      {"own_rolled_back", false, false, false, ""},
      {"own_committed", false, false, true, "1,2"},
      {"outermost_rolled_back", false, true, false, ""},
      {"inside_user_rolled_back", true, false, false, "9"},
      {"inside_user_committed", true, false, true, "1,2,9"},
  };
  const auto dir = test::fresh_temp_dir("sqlite_own_work");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handle h;
    const std::string path = (dir / (std::string(c.name) + ".db")).string();
    ASSERT_EQ(
        sqlite3_open_v2(path.c_str(), &h.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK);
    ASSERT_TRUE(exec(h.db, "CREATE TABLE t (id INTEGER PRIMARY KEY)"));
    if (c.user_transaction) {
      ASSERT_TRUE(exec(h.db, "BEGIN"));
      ASSERT_TRUE(exec(h.db, "INSERT INTO t VALUES (9)"));
    }
    {
      auto work = c.outermost ? SqliteOwnWork::begin_outermost(h.db) : SqliteOwnWork::begin(h.db);
      ASSERT_TRUE(work.has_value()) << work.error().message;
      // Work begun inside the user's transaction reports itself as nested and must not end that
      // transaction.
      EXPECT_EQ(work->nested(), c.user_transaction);
      ASSERT_TRUE(exec(h.db, "INSERT INTO t VALUES (1), (2)"));
      if (c.commit) {
        ASSERT_TRUE(work->commit().has_value());
      } else {
        // The duplicate key fails the work halfway; leaving the scope undoes it.
        EXPECT_FALSE(exec(h.db, "INSERT INTO t VALUES (3), (1)"));
      }
    }
    EXPECT_EQ(ids(h.db), c.rows_after);
    // Autocommit is 0 while a transaction is open, so the user's must still be open here whether
    // the work was kept or undone.
    EXPECT_EQ(sqlite3_get_autocommit(h.db) == 0, c.user_transaction);
    if (c.user_transaction) {
      // Work committed inside the user's transaction lasts only if that transaction does: "1,2,9"
      // becomes empty after this rollback, which is why the second handle expects no rows in the
      // nested cases.
      ASSERT_TRUE(exec(h.db, "ROLLBACK"));
      EXPECT_EQ(ids(h.db), "");
    }
    // What is left is on the file, not only in this handle's cache.
    Handle again;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &again.db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(ids(again.db), c.user_transaction ? "" : c.rows_after);
  }
}

TEST(SqliteOwnWork, OutermostRefusesToStartInsideTheUsersTransaction) {
  const auto dir = test::fresh_temp_dir("sqlite_own_work_outermost");
  Handle h;
  const std::string path = (dir / "t.db").string();
  ASSERT_EQ(
      sqlite3_open_v2(path.c_str(), &h.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
      SQLITE_OK);
  ASSERT_TRUE(exec(h.db, "BEGIN"));
  auto work = SqliteOwnWork::begin_outermost(h.db);
  ASSERT_FALSE(work.has_value());
  EXPECT_EQ(work.error().message, "cannot start a transaction within a transaction");
  EXPECT_EQ(sqlite3_get_autocommit(h.db), 0);  // the user's transaction is untouched
}

}  // namespace
}  // namespace tavoln::db
