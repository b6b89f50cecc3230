// MySQL accounts on the MariaDB test server: the list read (locks from mysql.global_priv),
// grants read back as the parser sees them, ALL PRIVILEGES minus one box applied, a password
// with a backslash, quote and semicolon that logs in whatever the saving session's mode,
// a save failing midway and an unchanged account. Accounts are prefixed myu_ and dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/mysql/accounts/accounts.h"
#include "db/mysql/accounts/accounts_io.h"
#include "db/mysql/mysql_test_support.h"
#include "db/mysql/runner.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

// Each test opens its own connection, creates accounts whose names start with prefix(), and runs
// the list, grant and save functions on them. Expected results are read back from the server
// through listed() and opened(), so a test compares what the server holds and not what the form
// asked for. Accounts belong to the whole server, so dropping the suite's database would leave
// them behind; tear-down therefore drops them by prefix first.
class MysqlAccountsServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("TAVOLN_TEST_MYSQL_HOST") == nullptr) return;
    auto c = test::open_mysql_db(database(), true);
    ASSERT_TRUE(c) << c.error();
  }
  static void TearDownTestSuite() {
    if (std::getenv("TAVOLN_TEST_MYSQL_HOST") == nullptr) return;
    // The accounts go while the database can still be opened, since the cleanup connection uses
    // it. If that connection fails, the database is still dropped.
    if (auto c = test::open_mysql_db(database())) drop_accounts(c->mysql());
    test::drop_mysql_db(database());
  }
  static std::string database() { return test::suite_database("MysqlAccountsServer"); }
  // The process id keeps two runs on one server apart: pid 4321 gives "myu_srv4321_", and cleanup
  // by prefix leaves the other run's accounts alone.
  static std::string prefix() { return fmt::format("myu_srv{}_", static_cast<long>(getpid())); }
  static void drop_accounts(const MysqlConnection& c) {
    auto list = list_mysql_accounts(c);
    if (!list) return;
    for (const MysqlAccount& a : list->accounts)
      if (a.user.starts_with(prefix())) (void)drop_mysql_account(c, a);
  }
  static MysqlConnection conn() {
    auto c = test::open_mysql_db(database());
    EXPECT_TRUE(c) << c.error();
    return c->mysql();
  }
  // The fatal assertion returns from this helper only. The calling test goes on with the failure
  // recorded, so later checks may fail as a consequence.
  static void run(const MysqlConnection& c, const std::string& sql) {
    auto r = run_mysql_statements(c, sql);
    ASSERT_TRUE(r) << sql << ": " << r.error();
  }
  // The form the tab opens on a listed account, grants read from the server.
  static MysqlUserForm opened(const MysqlConnection& c, const MysqlAccount& account) {
    auto g = read_mysql_grants(c, account, database());
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded here and the grants are copied only if the read worked.
    EXPECT_TRUE(g) << g.error();
    MysqlUserForm f;
    f.locked = account.locked;
    if (g) {
      f.privileges = g->privileges;
      // Having saved_account is what makes the form an edit; without it a save plans a CREATE
      // USER. The form's flags start equal to the saved ones, so the plan stays empty until a test
      // changes something.
      f.saved_account = MysqlSavedAccount{account, *g};
    }
    return f;
  }
  // Matches on the user name alone and ignores the host, so a test should use each name once. An
  // empty result means either no such account or a failed list, and the latter is also recorded as
  // a test failure.
  static std::optional<MysqlAccount> listed(const MysqlConnection& c, const std::string& user) {
    auto list = list_mysql_accounts(c);
    EXPECT_TRUE(list) << list.error();
    if (list)
      for (const MysqlAccount& a : list->accounts)
        if (a.user == user) return a;
    return std::nullopt;
  }
};

TAVOLN_TEST_LABELS(MysqlAccountsServer, mysql);

TEST_F(MysqlAccountsServer, ListShowsLocksAndSessionMode) {
  TAVOLN_REQUIRE_MYSQL();
  const MysqlConnection c = conn();
  const std::string open = prefix() + "open", shut = prefix() + "shut";
  run(c, fmt::format("CREATE USER '{}'@'%'", open));
  run(c, fmt::format("CREATE USER '{}'@'localhost' ACCOUNT LOCK", shut));
  auto a = listed(c, open), b = listed(c, shut);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(a->locked);
  EXPECT_TRUE(b->locked);
  EXPECT_EQ(b->host, "localhost");
  auto list = list_mysql_accounts(c);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->backslash_escapes);
  // The mode belongs to this session, and the escape flag is a snapshot taken with the list, so
  // the list has to be read again on the same connection to see the change.
  run(c, "SET SESSION sql_mode = 'STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES'");
  list = list_mysql_accounts(c);
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->backslash_escapes);
  run(c, "SET SESSION sql_mode = DEFAULT");
}

TEST_F(MysqlAccountsServer, GrantsReadBackAsGranted) {
  TAVOLN_REQUIRE_MYSQL();
  const MysqlConnection c = conn();
  const std::string db = database();
  struct Case {
    const char* suffix;
    const char* grants;  // {db} is the suite's database
    // Flags go by position: SELECT, INSERT, UPDATE, DELETE, EXECUTE, CREATE, ALTER, DROP, INDEX,
    // REFERENCES, CREATE VIEW, SHOW VIEW, TRIGGER. The "view" case thus sets positions 9 to 12,
    // and "sel" merges two GRANTs into 0 to 2. A grant on *.* sets none, because the flags
    // describe this one database.
    MysqlPrivileges privileges;
    bool all;
  } cases[] = {
      {"sel",
       "GRANT SELECT, INSERT ON `{db}`.* TO {a}; GRANT UPDATE ON `{db}`.* TO {a}",
       {true, true, true, false, false, false, false, false, false, false, false, false, false},
       false},
      {"all", "GRANT ALL PRIVILEGES ON `{db}`.* TO {a}", MysqlPrivileges(13, true), true},
      {"glob", "GRANT SELECT ON *.* TO {a}", no_mysql_privileges(), false},
      {"view",
       "GRANT CREATE VIEW, SHOW VIEW, TRIGGER, REFERENCES ON `{db}`.* TO {a} WITH GRANT OPTION",
       {false, false, false, false, false, false, false, false, false, true, true, true, true},
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.suffix);
    const MysqlAccount account{prefix() + k.suffix, "%", false};
    const std::string name = mysql_account_name(account);
    run(c, "CREATE USER " + name);
    std::string sql = fmt::format(fmt::runtime(k.grants), fmt::arg("db", db), fmt::arg("a", name));
    run(c, sql);
    auto g = read_mysql_grants(c, account, db);
    ASSERT_TRUE(g) << g.error();
    EXPECT_EQ(g->privileges, k.privileges);
    EXPECT_EQ(g->all, k.all);
    EXPECT_FALSE(g->lines.empty());
    // Opened unchanged, the account gives nothing to save.
    auto plan = mysql_user_save_statements(opened(c, account), {account.user, "%", ""}, db, true);
    // An engaged plan with no statements means nothing changed, while a disengaged one means no
    // plan could be made. The message below calls front() only when the check fails, that is, when
    // there is a statement to show.
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->statements.empty()) << plan->statements.front();
  }
}

TEST_F(MysqlAccountsServer, AllPrivilegesMinusOneBoxKeepsTheOtherTwelve) {
  TAVOLN_REQUIRE_MYSQL();
  const MysqlConnection c = conn();
  const MysqlAccount account{prefix() + "minus", "%", false};
  run(c, "CREATE USER " + mysql_account_name(account));
  run(c, fmt::format("GRANT ALL ON `{}`.* TO {}", database(), mysql_account_name(account)));
  MysqlUserForm f = opened(c, account);
  // Makes sure the edit starts from an ALL PRIVILEGES line. From thirteen separately named
  // privileges, unticking one would need just one REVOKE.
  ASSERT_TRUE(f.saved_account && f.saved_account->grants.all);
  f.privileges[7] = false;  // DROP
  MysqlSaveOutcome out = run_mysql_user_save(c, f, {account.user, "%", ""}, database());
  ASSERT_FALSE(out.error) << *out.error;
  // One REVOKE of everything, then one GRANT of the twelve boxes still ticked.
  EXPECT_EQ(out.applied, 2u);
  auto g = read_mysql_grants(c, account, database());
  ASSERT_TRUE(g) << g.error();
  MysqlPrivileges want(13, true);
  want[7] = false;
  EXPECT_EQ(g->privileges, want);
  EXPECT_FALSE(g->all);
}

TEST_F(MysqlAccountsServer, PasswordWithBackslashQuoteSemicolonLogsInUnderEitherMode) {
  TAVOLN_REQUIRE_MYSQL();
  // Each mode breaks the other's quoting. Written as 'p\'';DROP... in a session where backslash
  // escapes, \' is a quote character, the next quote ends the literal and DROP becomes a
  // statement. Written with a doubled backslash where it does not escape, the stored password has
  // one backslash too many and the login fails.
  const std::string password = R"(p\';DROP USER x;--)";
  const bool modes[] = {true, false};
  for (bool no_backslash : modes) {
    SCOPED_TRACE(no_backslash);
    const MysqlConnection c = conn();
    // The list (and so the tab's own idea of the mode) was read before the mode changed.
    auto list = list_mysql_accounts(c);
    ASSERT_TRUE(list);
    // CONCAT adds to the current mode and so keeps the session's other settings.
    if (no_backslash) run(c, "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')");
    const MysqlAccount account{prefix() + (no_backslash ? "nbe" : "be"), "%", false};
    MysqlUserForm f;
    f.privileges = mysql_preset_privileges(MysqlPreset::Read);
    MysqlSaveOutcome out = run_mysql_user_save(c, f, {account.user, "", password}, database());
    ASSERT_FALSE(out.error) << *out.error;
    EXPECT_EQ(out.applied, 2u);
    ASSERT_TRUE(out.on_server);
    // The host was left empty in the form, so this also checks that the outcome names the account
    // with '%'.
    EXPECT_TRUE(out.on_server->same_account(account));
    MysqlConnectOptions o = test::mysql_options(database());
    o.user = account.user;
    o.password = password;
    auto login = open_mysql(o, test::mysql_config(database()));
    EXPECT_TRUE(login) << login.error();
    run(c, "SET SESSION sql_mode = DEFAULT");
  }
}

TEST_F(MysqlAccountsServer, SaveFailingMidwayReportsWhatRanAndTheNameOnTheServer) {
  TAVOLN_REQUIRE_MYSQL();
  const MysqlConnection c = conn();
  // A database name over 64 characters: CREATE USER runs, the GRANT on it is refused.
  const std::string bad_db(70, 'x');
  MysqlUserForm f;
  f.privileges = mysql_preset_privileges(MysqlPreset::Read);
  const std::string user = prefix() + "mid";
  MysqlSaveOutcome out = run_mysql_user_save(c, f, {user, "%", ""}, bad_db);
  ASSERT_TRUE(out.error);
  // CREATE USER is not undone when the GRANT fails, so the outcome has to report an account that
  // exists although the save ended in error.
  EXPECT_EQ(out.applied, 1u);
  EXPECT_EQ(out.total, 2u);
  ASSERT_TRUE(out.on_server);
  EXPECT_EQ(out.on_server->user, user);
  EXPECT_TRUE(listed(c, user));

  // A rename that ran before a failing statement: the account now has its new name.
  MysqlUserForm g = opened(c, {user, "%", false});
  // The account has no grants yet, so ticking everything puts a GRANT after the rename, and that
  // GRANT is refused for the long name.
  g.privileges = mysql_preset_privileges(MysqlPreset::All);
  out = run_mysql_user_save(c, g, {user + "2", "%", ""}, bad_db);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.applied, 1u);
  ASSERT_TRUE(out.on_server);
  EXPECT_EQ(out.on_server->user, user + "2");

  // A CREATE USER of an existing account fails first: nothing exists under a new name.
  MysqlUserForm h;
  // The form has no saved account, so this is a create, and the name is taken since the rename
  // above. The database is a valid one here, which leaves CREATE USER as the statement that fails.
  out = run_mysql_user_save(c, h, {user + "2", "%", ""}, database());
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.applied, 0u);
  EXPECT_FALSE(out.on_server);
  EXPECT_NE(out.error->find("já existe"), std::string::npos) << *out.error;
}

TEST_F(MysqlAccountsServer, DropRemovesTheAccount) {
  TAVOLN_REQUIRE_MYSQL();
  const MysqlConnection c = conn();
  const MysqlAccount account{prefix() + "gone", "%", false};
  run(c, "CREATE USER " + mysql_account_name(account));
  ASSERT_TRUE(drop_mysql_account(c, account));
  EXPECT_FALSE(listed(c, account.user));
  // A second drop must come back as an error, so a missing account is not reported as removed.
  auto again = drop_mysql_account(c, account);
  EXPECT_FALSE(again);
}

}  // namespace
}  // namespace tavoln::db
