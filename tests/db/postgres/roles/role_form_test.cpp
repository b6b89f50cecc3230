// The editor's form: initial values, the desired role from its texts (names, connection
// limits, expiry dates kept or rewritten), the date parsing, and the masked statement list.
#include "db/postgres/roles/role_form.h"

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

// Follows the role editor's form from a saved role, or none, to the statements that save it, with
// no server involved. make_role_form turns the role into editable texts, the tests change those,
// and build_desired_role parses them back or returns a message for the user. role_save_statements
// and role_save_plan then hold only what differs from the saved role, so an untouched form gives
// nothing. Dates are read year first with dashes or day first with slashes, text after the date is
// ignored, and days that do not exist are refused.
TEST(RoleForm, DateTexts) {
  const std::pair<const char*, std::optional<ExpiryDate>> cases[] = {
      {"2025-12-31 00:00:00+00", ExpiryDate{2025, 12, 31}},
      {"  2025-12-31", ExpiryDate{2025, 12, 31}},
      {"31/12/2025", ExpiryDate{2025, 12, 31}},
      {" 7 / 3 / 2026 ", ExpiryDate{2026, 3, 7}},
      {"1/2/2024/extra", ExpiryDate{2024, 2, 1}},
      {"29/02/2024", ExpiryDate{2024, 2, 29}},
      {"+1/+2/+2024", ExpiryDate{2024, 2, 1}},
      {"29/02/2023", std::nullopt},
      {"29/02/1900", std::nullopt},
      {"29/02/2000", ExpiryDate{2000, 2, 29}},
      {"31/02/2025", std::nullopt},
      {"2025-02-30", std::nullopt},
      {"2025-04-31 10:00", std::nullopt},
      {"2025-13-01", std::nullopt},
      {"2025-00-10", std::nullopt},
      {"12/2025", std::nullopt},
      {"infinity", std::nullopt},
      {"", std::nullopt},
      {"-1/2/2025", std::nullopt},
      {"1/2/99999999999", std::nullopt},
  };
  for (const auto& [text, date] : cases) EXPECT_EQ(parse_date_text(text), date) << text;
  // A picked day is valid to its last second, so the role does not expire as that day begins.
  EXPECT_EQ(expiry_text({2026, 3, 7}), "2026-03-07 23:59:59");
}

// The expiry is at midnight with a zone, unlike the 23:59:59 that expiry_text writes, so a kept
// text can be told from a rewritten one.
RoleInfo saved_user() {
  RoleInfo r;
  r.name = "ana";
  r.can_login = true;
  r.conn_limit = 3;
  r.valid_until = "2025-12-31 00:00:00+00";
  return r;
}

TEST(RoleForm, InitialValues) {
  RoleForm existing = make_role_form(saved_user());
  EXPECT_EQ(existing.name_text, "ana");
  EXPECT_EQ(existing.conn_limit_text, "3");
  EXPECT_EQ(existing.valid_until, (ExpiryDate{2025, 12, 31}));
  EXPECT_STREQ(password_placeholder(existing), "Deixe em branco para manter a atual");
  ASSERT_TRUE(role_save_statements(existing));
  EXPECT_TRUE(role_save_statements(existing)->empty()) << "untouched: nothing to save";

  RoleForm fresh = make_role_form(std::nullopt);
  EXPECT_TRUE(fresh.role.can_login);
  EXPECT_TRUE(fresh.role.inherit);
  EXPECT_EQ(fresh.role.conn_limit, -1);
  EXPECT_FALSE(fresh.saved_role);
  // No limit is -1 in the role and an empty text in the form; build_desired_role turns the empty
  // text back into -1.
  EXPECT_TRUE(fresh.conn_limit_text.empty());
  EXPECT_STREQ(password_placeholder(fresh), "Senha (opcional para grupos)");

  RoleInfo unlimited = saved_user();
  unlimited.conn_limit = -1;
  // A date that does not parse leaves the picker empty instead of failing the form.
  unlimited.valid_until = "31/02/2025";
  RoleForm f = make_role_form(unlimited);
  EXPECT_TRUE(f.conn_limit_text.empty());
  EXPECT_FALSE(f.valid_until);
}

TEST(RoleForm, DesiredRoleFromTheTexts) {
  struct Case {
    const char* name;
    const char* limit;
    bool group;
    std::variant<std::int32_t, const char*> expected;  // the limit, or the message
  };
  // The limit must fill the whole text as a 32-bit integer: 2147483647 passes and one more is
  // refused. In the last case both texts are wrong and the name's message wins, so the name is
  // checked first.
  const Case cases[] = {
      {"   ", "", false, "Dê um nome ao usuário"},
      {"\t", "", true, "Dê um nome ao grupo"},
      {" ana ", " 10 ", false, 10},
      {"ana", "+5", false, 5},
      {"ana", "-1", false, -1},
      {"ana", "", false, -1},
      {"ana", "2147483647", false, 2147483647},
      {"ana", "-2147483648", false, INT32_MIN},
      {"ana", "2147483648", false, "O limite de conexões precisa ser um número"},
      {"ana", "10a", false, "O limite de conexões precisa ser um número"},
      {"ana", "1.5", false, "O limite de conexões precisa ser um número"},
      {"ana", "+-5", false, "O limite de conexões precisa ser um número"},
      {"ana", "-", false, "O limite de conexões precisa ser um número"},
      {"", "x", false, "Dê um nome ao usuário"},
  };
  for (const Case& c : cases) {
    RoleForm f = make_role_form(std::nullopt);
    // A group is a role that cannot log in; here that changes only the wording of the message.
    f.role.can_login = !c.group;
    f.name_text = c.name;
    f.conn_limit_text = c.limit;
    auto r = build_desired_role(f);
    // get_if gives a pointer to the stored message, or null when the case holds a number, so this
    // also picks which outcome to check.
    if (const char* const* message = std::get_if<const char*>(&c.expected)) {
      ASSERT_FALSE(r) << c.name << "|" << c.limit;
      EXPECT_EQ(r.error(), *message);
      auto s = role_save_statements(f);
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error(), *message) << "the message reaches the footer unchanged";
    } else {
      ASSERT_TRUE(r) << c.name << "|" << c.limit << ": " << r.error();
      EXPECT_EQ(r->conn_limit, std::get<std::int32_t>(c.expected));
      EXPECT_EQ(r->name, "ana") << "trimmed";
    }
  }
}

TEST(RoleForm, ExpiryKeptPickedOrCleared) {
  struct Case {
    const char* what;
    std::optional<ExpiryDate> picked;
    std::optional<std::string> expected;
  };
  // Picking the saved day again counts as untouched: the server's text survives with its time and
  // zone. Only a different day is rewritten to end at 23:59:59.
  const Case cases[] = {
      {"untouched keeps the server's text", ExpiryDate{2025, 12, 31}, "2025-12-31 00:00:00+00"},
      {"another day ends that day", ExpiryDate{2026, 3, 7}, "2026-03-07 23:59:59"},
      {"cleared", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    RoleForm f = make_role_form(saved_user());
    f.valid_until = c.picked;
    auto r = build_desired_role(f);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->valid_until, c.expected) << c.what;
  }
  RoleForm cleared = make_role_form(saved_user());
  cleared.valid_until.reset();
  // Clearing needs a statement of its own, because an ALTER ROLE without VALID UNTIL would leave
  // the old date in force.
  EXPECT_EQ(*role_save_statements(cleared),
            StatementList{"ALTER ROLE \"ana\" WITH VALID UNTIL 'infinity'"});
}

TEST(RoleForm, PasswordIsMaskedAndMarksTheDataTab) {
  RoleForm f = make_role_form(saved_user());
  f.password_text = "  ";  // spaces are a password
  auto s = role_save_statements(f);
  ASSERT_TRUE(s);
  // The list meant for display hides the password, while the plan below carries it as typed,
  // spaces included.
  EXPECT_EQ(*s, StatementList{"ALTER ROLE \"ana\" WITH PASSWORD <senha oculta>"});
  EXPECT_TRUE(role_data_dirty(f));
  EXPECT_FALSE(role_grants_dirty(f));
  auto plan = role_save_plan(f);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->password, "  ");
  // The second argument goes into the statement as it stands, so it must already be a quoted SQL
  // literal.
  EXPECT_EQ(plan_statements(*plan, "'x'"), StatementList{"ALTER ROLE \"ana\" WITH PASSWORD 'x'"});

  RoleForm g = make_role_form(saved_user());
  g.grants = RoleGrants{};
  g.grants->database = "loja";
  // Grants are dirty when the edited copy differs from the one read, so both start equal and a
  // single flag is changed.
  g.edited_grants = g.grants;
  g.edited_grants->connect = true;
  EXPECT_FALSE(role_data_dirty(g));
  EXPECT_TRUE(role_grants_dirty(g));
  g.edited_grants.reset();  // a read still running: no grant statements
  EXPECT_TRUE(role_save_statements(g)->empty());
}

}  // namespace
}  // namespace tavoln::db
