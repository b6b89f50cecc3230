// The measuring mode's arguments, and one run of it against the real PostgreSQL: a read that
// works exits 0, a failing statement or login exits 1.
#include "app/run_once.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/labels.h"
#include "support/scoped_env.h"
#include "support/servers.h"

namespace tavoln::ui {
namespace {

// Apart from the empty list, each refused case differs from the first accepted one in a single
// argument, so a failure points at one rule. Port 70000, for instance, is above the 65535 a port
// can hold.
TEST(RunOnceArgs, OnlyTheWholeSwitchWithItsSevenArgumentsIsTheMode) {
  struct Case {
    std::vector<std::string> args;
    bool mode;
  };
  const std::vector<Case> cases = {
      {{"--run-once", "h", "5432", "u", "d", "disable", "10", "SELECT 1"}, true},
      {{"--run-once", "h", "5432", "u", "d", "require", "10", "SELECT 1", "extra"}, true},
      {{"--run-once", "h", "5432", "u", "d", "disable", "10"}, false},  // no statement
      {{"--run-once", "h", "0", "u", "d", "disable", "10", "SELECT 1"}, false},
      {{"--run-once", "h", "70000", "u", "d", "disable", "10", "SELECT 1"}, false},
      {{"--run-once", "h", "5432", "u", "d", "prefer", "10", "SELECT 1"}, false},
      {{"--run-once", "h", "5432x", "u", "d", "disable", "10", "SELECT 1"}, false},
      {{"--run-once", "h", "5432", "u", "d", "disable", "-1", "SELECT 1"}, false},
      {{"--run-once", "h", "5432", "u", "d", "disable", "dez", "SELECT 1"}, false},
      {{"arquivo.db", "h", "5432", "u", "d", "disable", "10", "SELECT 1"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    auto parsed = parse_run_once(c.args);
    // The empty list has no first argument to name in the message.
    EXPECT_EQ(parsed.has_value(), c.mode) << (c.args.empty() ? "" : c.args[0]);
  }
  // The values all differ from one another, so two arguments stored in each other's place would be
  // noticed.
  auto run = parse_run_once(std::vector<std::string>{"--run-once", "db.local", "6543", "ana",
                                                     "loja", "require", "500", "SELECT 2"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->host, "db.local");
  EXPECT_EQ(run->port, 6543);
  EXPECT_EQ(run->user, "ana");
  EXPECT_EQ(run->database, "loja");
  EXPECT_TRUE(run->tls);
  EXPECT_EQ(run->limit, 500u);
  EXPECT_EQ(run->sql, "SELECT 2");
}

TAVOLN_TEST_LABELS(RunOncePg, pg);

TEST(RunOncePg, ReadsAndExitsWithTheOutcome) {
  TAVOLN_REQUIRE_PG();
  const test::PgServer pg = test::pg_server();
  // The fields are filled by position: false is tls and 100 is the limit. The statement yields
  // 1000 rows, so a result larger than the limit must also exit 0.
  RunOnce run{pg.host, static_cast<std::uint16_t>(pg.port),       pg.user, pg.db, false,
              100,     "SELECT g FROM generate_series(1, 1000) g"};
  {
    // The password travels in the environment, not in RunOnce. The block ends before the wrong one
    // is set, so the two settings do not overlap.
    test::ScopedEnv password("PGPASSWORD", pg.password);
    EXPECT_EQ(run_once(run), 0);
    run.sql = "SELECT * FROM ps_runonce_nao_existe";
    EXPECT_EQ(run_once(run), 1);
  }
  test::ScopedEnv wrong("PGPASSWORD", std::string("errada"));
  // A statement that works is put back, so that the exit code 1 can come only from the login.
  run.sql = "SELECT 1";
  EXPECT_EQ(run_once(run), 1);
}

}  // namespace
}  // namespace tavoln::ui
