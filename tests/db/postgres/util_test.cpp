// PgOwnWork against PostgreSQL 15: work that is not committed is undone when the object goes,
// inside or outside the user's transaction, and a failed COMMIT is not followed by a
// ROLLBACK the server would warn about.
#include "db/postgres/util.h"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/postgres/pg_test_support.h"
#include "db/postgres/session.h"
#include "db/script.h"
#include "db/sql/quoting.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

// Runs PgOwnWork straight on the libpq handle of a locked client, so the tests can ask the
// connection for its transaction status and catch the server's notices themselves. The fixture
// makes a schema named after the running test, holding one table, and drops it at the end. The
// first test crosses who opened the transaction with whether the work commits. The second makes
// COMMIT itself fail, with count_warning installed to catch a statement the server would warn
// about.
void count_warning(void* warnings, const char* message) {
  if (std::string_view(message).starts_with("WARNING")) ++*static_cast<int*>(warnings);
}

class PgOwnWorkPg : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_PG();
    conn_ = test::open_pg();
    // The space in the name needs quoting, so q_ carries its quotes and goes into SQL text as it
    // stands.
    q_ = quote_ident(
        DbKind::Postgres,
        std::string("work ") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(execute_script(*conn_, "DROP SCHEMA IF EXISTS " + q_ + " CASCADE; CREATE SCHEMA " +
                                           q_ + "; CREATE TABLE " + q_ + ".kept (x int)"));
  }
  void TearDown() override {
    // conn_ is still empty if SetUp stopped before opening it; gtest runs TearDown even then.
    if (conn_) (void)execute_script(*conn_, "DROP SCHEMA IF EXISTS " + q_ + " CASCADE");
  }
  // Runs `sql` on the locked client; the test fails on an error.
  static void exec(PGconn* conn, const std::string& sql) {
    auto r = pg_exec(conn, sql.c_str());
    ASSERT_TRUE(r) << sql << ": " << r.error();
  }
  static long long count(PGconn* conn, const std::string& sql) {
    PgResult r(PQexec(conn, sql.c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQresultErrorMessage(r.get());
    // A failed query has no rows and gives -1, which can't pass for an expected 0 or 1.
    return PQntuples(r.get()) == 1 ? std::atoll(PQgetvalue(r.get(), 0, 0)) : -1;
  }

  std::optional<Connection> conn_;
  std::string q_;
};

TAVOLN_TEST_LABELS(PgOwnWorkPg, pg);

TEST_F(PgOwnWorkPg, WorkNotCommittedIsUndoneWhenItGoes) {
  struct Case {
    const char* name;
    bool user_transaction;
    bool commit;
  } cases[] = {
      {"own transaction, dropped", false, false},
      {"own transaction, committed", false, true},
      {"inside the user's transaction, dropped", true, false},
      {"inside the user's transaction, committed", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lock = lock_pg_client(conn_->postgres());
    ASSERT_TRUE(lock) << lock.error();
    PGconn* conn = lock->conn();
    // The committed case without a user transaction leaves "made" behind for good, so each round
    // clears both tables first.
    exec(conn, "DELETE FROM " + q_ + ".kept; DROP TABLE IF EXISTS " + q_ + ".made");
    if (c.user_transaction) exec(conn, "BEGIN; INSERT INTO " + q_ + ".kept VALUES (1)");
    {
      auto work = PgOwnWork::begin(conn);
      ASSERT_TRUE(work) << work.error();
      EXPECT_EQ(work->nested(), c.user_transaction);
      exec(conn, "CREATE TABLE " + q_ + ".made (y int)");
      if (c.commit) {
        ASSERT_TRUE(work->commit());
      }
    }
    // The work's scope has closed, so its undo has already run. The catalog stores the bare name,
    // hence the quotes cut off q_. Counting on the same connection also sees a table the user's
    // open transaction has not committed.
    EXPECT_EQ(
        count(conn, "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = '" +
                        std::string(q_.substr(1, q_.size() - 2)) + "' AND tablename = 'made'"),
        c.commit ? 1 : 0);
    // The user's transaction and what they did in it are still theirs.
    EXPECT_EQ(PQtransactionStatus(conn), c.user_transaction ? PQTRANS_INTRANS : PQTRANS_IDLE);
    if (c.user_transaction) {
      EXPECT_EQ(count(conn, "SELECT count(*) FROM " + q_ + ".kept"), 1);
      exec(conn, "ROLLBACK");
    }
  }
}

TEST_F(PgOwnWorkPg, FailedCommitEndsTheWorkWithoutASecondRollback) {
  auto lock = lock_pg_client(conn_->postgres());
  ASSERT_TRUE(lock) << lock.error();
  PGconn* conn = lock->conn();
  // The deferred foreign key is checked at COMMIT: inserting 7 without a parent succeeds, and the
  // error comes from commit().
  exec(conn, "CREATE TABLE " + q_ +
                 ".parent (id int PRIMARY KEY);"
                 "CREATE TABLE " +
                 q_ + ".child (p int REFERENCES " + q_ + ".parent DEFERRABLE INITIALLY DEFERRED)");
  int warnings = 0;
  PQnoticeProcessor previous = PQsetNoticeProcessor(conn, count_warning, &warnings);
  for (bool server_text : {false, true}) {
    SCOPED_TRACE(server_text ? "server text" : "translated");
    {
      auto work = PgOwnWork::begin(conn);
      ASSERT_TRUE(work) << work.error();
      exec(conn, "INSERT INTO " + q_ + ".child VALUES (7)");
      auto committed = work->commit(server_text);
      ASSERT_FALSE(committed);
      EXPECT_FALSE(committed.error().empty());
      if (server_text) {
        EXPECT_NE(committed.error().find("foreign key"), std::string::npos) << committed.error();
      }
    }
    EXPECT_EQ(PQtransactionStatus(conn), PQTRANS_IDLE);
  }
  // `warnings` is a local, while the connection lives on to TearDown; the old processor must be
  // back before its address goes stale.
  PQsetNoticeProcessor(conn, previous, nullptr);
  // "there is no transaction in progress" would have come as a warning.
  EXPECT_EQ(warnings, 0);
  EXPECT_EQ(count(conn, "SELECT count(*) FROM " + q_ + ".child"), 0);
}

}  // namespace
}  // namespace tavoln::db
