// MySQL account statements and grants parsing without a server: quoting by the session's
// backslash rule, the order of save statements, ALL PRIVILEGES minus one box, unchanged
// accounts, the grants lines MariaDB 10.11 writes, and the masking of secrets for the screen.
#include "db/mysql/accounts/accounts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavoln::db {
namespace {

// Builds forms, flag lists and grant lines by hand and compares the exact SQL text or flags that
// come out. privs() turns positions into a flag list, listed_form() wraps saved grants into a form
// for an existing account, and statements() runs the planner on it. A form without a saved account
// is expected to give CREATE USER and GRANT, and one with it only the differences. privs({0, 12}),
// for example, ticks SELECT and TRIGGER.
MysqlPrivileges privs(std::initializer_list<std::size_t> on) {
  MysqlPrivileges p = no_mysql_privileges();
  for (std::size_t i : on) p[i] = true;
  return p;
}

MysqlUserForm listed_form(MysqlAccount account, MysqlGrants grants) {
  MysqlUserForm f;
  f.privileges = grants.privileges;
  f.locked = account.locked;
  // The privileges and the lock flag are copied out above before both arguments are moved from;
  // the other order would read moved-from objects.
  f.saved_account = MysqlSavedAccount{std::move(account), std::move(grants)};
  return f;
}

std::vector<std::string> statements(const MysqlUserForm& form, const MysqlFormTexts& texts,
                                    bool backslash_escapes = true,
                                    std::string_view database = "app") {
  auto plan = mysql_user_save_statements(form, texts, database, backslash_escapes);
  EXPECT_TRUE(plan.has_value());
  return plan ? plan->statements : std::vector<std::string>{"<none>"};
}

TEST(MysqlAccountQuoting, LiteralsFollowTheBackslashRuleButNamesAlwaysDoubleBackslashes) {
  struct Case {
    const char* text;
    bool backslash_escapes;
    const char* quoted;
  } cases[] = {
      {"plain", true, "'plain'"},
      {R"(a\';b)", true, R"('a\\'';b')"},
      {R"(a\';b)", false, R"('a\'';b')"},
      {"o'neil", false, "'o''neil'"},
      {"", true, "''"},
  };
  // The quote is doubled in both modes, the backslash only where it escapes. So a\';b becomes
  // 'a\\'';b' with the rule on and 'a\'';b' with it off.
  for (const Case& c : cases)
    EXPECT_EQ(quote_mysql_literal(c.text, c.backslash_escapes), c.quoted) << c.text;
  EXPECT_EQ(mysql_account_name({"o'neil", "%", false}), "'o''neil'@'%'");
  // mysql_account_name() takes no mode argument: the backslash in a\b is doubled whatever the
  // session's rule.
  EXPECT_EQ(mysql_account_name({R"(a\b)", "10.0.%", false}), R"('a\\b'@'10.0.%')");
  // Inside backticks the backtick itself is what gets doubled, and .* stays outside the quotes.
  EXPECT_EQ(mysql_database_object("we`ird"), "`we``ird`.*");
}

TEST(MysqlAccountMode, NoBackslashEscapesPieceTurnsTheRuleOff) {
  // The mode is compared piece by piece between commas, ignoring case and surrounding spaces or
  // tabs. A plain substring search would wrongly match NO_BACKSLASH_ESCAPES_X.
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO", true},
      {"STRICT_TRANS_TABLES, no_backslash_escapes", false},
      {"NO_BACKSLASH_ESCAPES", false},
      {"NO_BACKSLASH_ESCAPES_X", true},
      {"ANSI_QUOTES,\tNo_Backslash_Escapes ,X", false},
  };
  for (auto [mode, on] : cases) EXPECT_EQ(sql_mode_backslash_escapes(mode), on) << mode;
}

TEST(MysqlAccountStatements, NewAccounts) {
  MysqlUserForm f;
  f.privileges = mysql_preset_privileges(MysqlPreset::ReadWrite);
  // The name is trimmed, a blank host becomes '%', and an empty password leaves out IDENTIFIED BY.
  EXPECT_EQ(
      statements(f, {" ana ", "  ", ""}),
      (std::vector<std::string>{
          "CREATE USER 'ana'@'%'",
          "GRANT SELECT, INSERT, UPDATE, DELETE, EXECUTE, SHOW VIEW ON `app`.* TO 'ana'@'%'"}));
  f.locked = true;
  f.privileges = mysql_preset_privileges(MysqlPreset::All);
  // With the rule off the password keeps its single backslash and only the quote is doubled. For a
  // new account the lock is part of CREATE USER, not a statement of its own.
  EXPECT_EQ(statements(f, {"ana", "localhost", R"(p\'w)"}, false),
            (std::vector<std::string>{
                R"(CREATE USER 'ana'@'localhost' IDENTIFIED BY 'p\''w' ACCOUNT LOCK)",
                "GRANT SELECT, INSERT, UPDATE, DELETE, EXECUTE, CREATE, ALTER, DROP, INDEX, "
                "REFERENCES, CREATE VIEW, SHOW VIEW, TRIGGER ON `app`.* TO 'ana'@'localhost'"}))
      << "all thirteen words, never ALL PRIVILEGES";
}

TEST(MysqlAccountStatements, ListedAccountsInTheirOrder) {
  const MysqlAccount bob{"bob", "%", false};
  MysqlGrants g;
  g.privileges = privs({0});
  MysqlUserForm f = listed_form(bob, g);
  // For a listed account an empty password means keep the current one, so it plans no ALTER USER.
  EXPECT_TRUE(statements(f, {"bob", "%", ""}).empty()) << "nothing changed";
  EXPECT_EQ(statements(f, {"bob", "", "x"}),
            (std::vector<std::string>{"ALTER USER 'bob'@'%' IDENTIFIED BY 'x'"}))
      << "an empty host is %; only the password changed";
  f.locked = true;
  f.privileges = privs({1});
  // The rename has to come first because each later statement names the account by its new host.
  // SELECT was on and INSERT is on now, which gives one GRANT and one REVOKE, the GRANT first.
  EXPECT_EQ(
      statements(f, {"bob", "10.0.%", "s3"}),
      (std::vector<std::string>{
          "RENAME USER 'bob'@'%' TO 'bob'@'10.0.%'", "ALTER USER 'bob'@'10.0.%' IDENTIFIED BY 's3'",
          "ALTER USER 'bob'@'10.0.%' ACCOUNT LOCK", "GRANT INSERT ON `app`.* TO 'bob'@'10.0.%'",
          "REVOKE SELECT ON `app`.* FROM 'bob'@'10.0.%'"}));
  auto masked =
      mysql_user_save_statements(f, {"bob", "10.0.%", "s3"}, "app", true, PasswordShown::Masked);
  ASSERT_TRUE(masked);
  EXPECT_EQ(masked->statements[1], "ALTER USER 'bob'@'10.0.%' IDENTIFIED BY <senha oculta>");
  // Checks the whole plan, so the password may not turn up in a statement other than the one that
  // sets it.
  for (const auto& s : masked->statements) EXPECT_EQ(s.find("s3"), std::string::npos) << s;
}

TEST(MysqlAccountStatements, AllPrivilegesMinusOneBox) {
  MysqlGrants g = parse_mysql_grants({"GRANT ALL PRIVILEGES ON `app`.* TO `c`@`%`"}, "app");
  ASSERT_TRUE(g.all);
  MysqlUserForm f = listed_form({"c", "%", false}, g);
  EXPECT_TRUE(statements(f, {"c", "%", ""}).empty()) << "every box still ticked";
  f.privileges[7] = false;  // DROP
  // The order matters: granting the twelve first and then revoking everything would leave the
  // account with nothing on this database.
  EXPECT_EQ(statements(f, {"c", "%", ""}),
            (std::vector<std::string>{
                "REVOKE ALL PRIVILEGES ON `app`.* FROM 'c'@'%'",
                "GRANT SELECT, INSERT, UPDATE, DELETE, EXECUTE, CREATE, ALTER, INDEX, "
                "REFERENCES, CREATE VIEW, SHOW VIEW, TRIGGER ON `app`.* TO 'c'@'%'"}));
}

TEST(MysqlAccountStatements, NoneWhileNothingOpenOrGrantsLoading) {
  EXPECT_FALSE(mysql_user_save_statements(std::nullopt, {"a", "%", ""}, "app", true));
  MysqlUserForm f;
  // While the grants are loading there is nothing reliable to compare the boxes with, so the
  // answer is no plan at all, which differs from an empty one.
  f.loading = true;
  EXPECT_FALSE(mysql_user_save_statements(f, {"a", "%", ""}, "app", true));
}

TEST(MysqlAccountStatements, ShortPrivilegeListCountsMissingFlagsAsOff) {
  MysqlGrants g;
  g.privileges = privs({0, 12});
  MysqlUserForm f = listed_form({"d", "%", false}, g);
  // A list with one flag, SELECT. Positions 1 to 12 are absent and read as off, so of the saved
  // SELECT and TRIGGER the first stays and the second is revoked.
  f.privileges = MysqlPrivileges{true};
  EXPECT_EQ(statements(f, {"d", "%", ""}),
            (std::vector<std::string>{"REVOKE TRIGGER ON `app`.* FROM 'd'@'%'"}));
  // With the short list first and thirteen cleared flags second, just the two positions that are
  // on come back.
  EXPECT_EQ(changed_privileges(MysqlPrivileges{true, true}, privs({}), true),
            (std::vector<std::string>{"SELECT", "INSERT"}));
}

// Lines as MariaDB 10.11 writes them for one account.
TEST(MysqlGrantsParsing, RealServerLines) {
  // The server may write a database name with its underscore escaped, since a bare _ is a wildcard
  // in GRANT. Both my\_db and my_db therefore have to count for my_db.
  const std::vector<std::string> lines = {
      std::string("GRANT SELECT ON *.* TO `myu_x`@`%` IDENTIFIED BY PASSWORD ") +
          "'*667F407DE7C6AD07358FA38DAED7828A72014B4E'",
      "GRANT ALL PRIVILEGES ON `t6db`.* TO `myu_x`@`%`",
      R"(GRANT CREATE VIEW, SHOW VIEW, TRIGGER ON `my\_db`.* TO `myu_x`@`%` WITH GRANT OPTION)",
      "GRANT SELECT, INSERT ON `my_db`.* TO `myu_x`@`%`",
      "GRANT SELECT (`a`) ON `t6db`.`t` TO `myu_x`@`%`",
      "GRANT EXECUTE ON PROCEDURE `mysql`.`addgeometrycolumn` TO `myu_x`@`%`",
      "GRANT USAGE ON `other`.* TO `myu_x`@`%`",
      "grant delete on `my_db`.* to `myu_x`@`%`",
      "GRANT `some_role` TO `myu_x`@`%`",
  };
  // For my_db the escaped line gives 10 to 12 and the SELECT, INSERT line gives 0 and 1; the
  // lower-case delete line adds nothing, so 3 stays off. Grants on *.*, on columns, on a
  // procedure, of a role and USAGE set no flag, which is why "other", "mysql" and "nothing" come
  // out empty.
  struct Case {
    const char* database;
    MysqlPrivileges privileges;
    bool all;
  } cases[] = {
      {"my_db", privs({0, 1, 10, 11, 12}), false},
      {"t6db", privs({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), true},
      {"other", privs({}), false},
      {"mysql", privs({}), false},
      {"nothing", privs({}), false},
  };
  for (const Case& c : cases) {
    MysqlGrants g = parse_mysql_grants(lines, c.database);
    EXPECT_EQ(g.privileges, c.privileges) << c.database;
    EXPECT_EQ(g.all, c.all) << c.database;
    // The lines are kept whole for every database asked about, including those that set no flag.
    EXPECT_EQ(g.lines, lines);
  }
}

TEST(MysqlGrantsMasking, HashesAndAuthenticationStringsAreHidden) {
  const std::pair<const char*, const char*> cases[] = {
      {"GRANT USAGE ON *.* TO `a`@`%` IDENTIFIED BY PASSWORD '*667F40'",
       "GRANT USAGE ON *.* TO `a`@`%` IDENTIFIED BY PASSWORD <senha oculta>"},
      {"GRANT USAGE ON *.* TO `a`@`%` IDENTIFIED VIA ed25519 USING 'ZIgUREUg' OR unix_socket",
       "GRANT USAGE ON *.* TO `a`@`%` IDENTIFIED VIA ed25519 USING <senha oculta> OR unix_socket"},
      {"GRANT SELECT ON `db`.* TO `a`@`%`", "GRANT SELECT ON `db`.* TO `a`@`%`"},
      {"GRANT USAGE ON *.* TO `a`@`%` IDENTIFIED BY PASSWORD 'x''y\\'z' WITH GRANT OPTION",
       "GRANT USAGE ON *.* TO `a`@`%` IDENTIFIED BY PASSWORD <senha oculta> WITH GRANT OPTION"},
      {"GRANT USAGE ON *.* TO `a`@`%` IDENTIFIED BY PASSWORD 'unterminated",
       "GRANT USAGE ON *.* TO `a`@`%` IDENTIFIED BY PASSWORD <senha oculta>"},
  };
  // The mask has to run to the literal's real end: in 'x''y\'z' neither the doubled nor the
  // escaped quote closes it, and stopping there would show part of the secret. A literal that
  // never closes is hidden to the end of the line, and text after a closed one is kept.
  for (auto [line, shown] : cases) EXPECT_EQ(mask_grant_secrets(line), shown) << line;
}

}  // namespace
}  // namespace tavoln::db
