// The role and grant statements over tables of edits: attributes, passwords, renames,
// memberships, CONNECT, schema and table privileges (schema and name kept apart), the order
// of a whole save, and the drop.
#include "db/postgres/roles/role_statements.h"

#include <gtest/gtest.h>

#include "db/postgres/roles/role_form.h"

namespace tavoln::db {
namespace {

// Sets the name and the login flag and leaves the rest at RoleInfo's defaults, which the first
// CREATE ROLE below spells out: NOSUPERUSER, INHERIT, limit -1, no expiry.
RoleInfo user(std::string name) {
  RoleInfo r;
  r.name = std::move(name);
  r.can_login = true;
  return r;
}

// An empty saved role means creation, so every attribute is written out. With a saved role only
// the differences are written, and no difference gives an empty list. The password reaches
// role_statements already as a quoted SQL literal and is placed in the statement as it is.
TEST(RoleStatements, AttributeMembershipAndPasswordEdits) {
  const RoleInfo base = user("ana");
  struct Case {
    const char* what;
    std::optional<RoleInfo> saved;
    RoleInfo desired;
    std::optional<std::string> password;
    StatementList expected;
  };
  RoleInfo group = base;
  group.can_login = false;
  RoleInfo renamed = base;
  renamed.name = "bia";
  // The two kinds of quote follow different rules: a"b is an identifier and becomes "a""b", while
  // it's is a string literal and becomes 'it''s'.
  RoleInfo quoted = base;
  quoted.name = "a\"b";
  quoted.valid_until = "it's";
  // The expiry is plain text to role_statements. Equal text on both sides gives no statement, and
  // taking it away is written as 'infinity', because leaving the clause out of an ALTER would keep
  // the old date.
  RoleInfo expiring = base;
  expiring.valid_until = "2025-12-31 00:00:00+00";
  RoleInfo attrs = base;
  attrs.superuser = true;
  attrs.inherit = false;
  attrs.conn_limit = 5;
  RoleInfo grouped = base;
  grouped.member_of = {"leitores", "escritores"};
  // Against grouped, "escritores" is on both sides and must give nothing, "admins" is gained and
  // "leitores" is lost. That leaves one GRANT followed by one REVOKE.
  RoleInfo regrouped = base;
  regrouped.member_of = {"escritores", "admins"};
  const Case cases[] = {
      {"new user with defaults",
       std::nullopt,
       base,
       std::nullopt,
       {"CREATE ROLE \"ana\" WITH LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE INHERIT CONNECTION "
        "LIMIT -1 VALID UNTIL 'infinity'"}},
      {"new group with a password",
       std::nullopt,
       group,
       "'v'",
       {"CREATE ROLE \"ana\" WITH NOLOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE INHERIT "
        "CONNECTION LIMIT -1 VALID UNTIL 'infinity' PASSWORD 'v'"}},
      {"unchanged", base, base, std::nullopt, {}},
      {"password only", base, base, "'v'", {"ALTER ROLE \"ana\" WITH PASSWORD 'v'"}},
      {"rename only", base, renamed, std::nullopt, {"ALTER ROLE \"ana\" RENAME TO \"bia\""}},
      {"rename then password, by the new name",
       base,
       renamed,
       "'v'",
       {"ALTER ROLE \"ana\" RENAME TO \"bia\"", "ALTER ROLE \"bia\" WITH PASSWORD 'v'"}},
      {"quotes doubled",
       std::nullopt,
       quoted,
       std::nullopt,
       {"CREATE ROLE \"a\"\"b\" WITH LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE INHERIT "
        "CONNECTION LIMIT -1 VALID UNTIL 'it''s'"}},
      {"expiry removed",
       expiring,
       base,
       std::nullopt,
       {"ALTER ROLE \"ana\" WITH VALID UNTIL 'infinity'"}},
      {"expiry kept as the server wrote it", expiring, expiring, std::nullopt, {}},
      {"changed attributes in their order",
       base,
       attrs,
       "'v'",
       {"ALTER ROLE \"ana\" WITH SUPERUSER NOINHERIT CONNECTION LIMIT 5 PASSWORD 'v'"}},
      {"memberships of a new role",
       std::nullopt,
       grouped,
       std::nullopt,
       {"CREATE ROLE \"ana\" WITH LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE INHERIT "
        "CONNECTION LIMIT -1 VALID UNTIL 'infinity'",
        "GRANT \"leitores\" TO \"ana\"", "GRANT \"escritores\" TO \"ana\""}},
      {"grant before revoke",
       grouped,
       regrouped,
       std::nullopt,
       {"GRANT \"admins\" TO \"ana\"", "REVOKE \"leitores\" FROM \"ana\""}},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the streamed label tells which case
  // failed.
  for (const Case& c : cases)
    EXPECT_EQ(role_statements(c.saved, c.desired, c.password), c.expected) << c.what;
}

// The role field stays unset, since the grantee is passed to grant_statements as its own argument.
// Connect keeps its default unless a case sets it.
RoleGrants grants_with(std::vector<ObjectGrant> objects, std::vector<SchemaGrant> schemas = {}) {
  RoleGrants g;
  g.database = "loja";
  g.schemas = std::move(schemas);
  g.objects = std::move(objects);
  return g;
}

ObjectGrant object(std::string schema, std::string name, ObjectKind kind = ObjectKind::Table) {
  ObjectGrant o;
  o.table = {std::move(schema), std::move(name)};
  o.kind = kind;
  return o;
}

// Each case compares the grants as read with the grants as edited and expects only the difference,
// always for the role "ana".
TEST(RoleStatements, GrantEdits) {
  struct Case {
    const char* what;
    RoleGrants read, edited;
    StatementList expected;
  };
  std::vector<Case> cases;
  {
    RoleGrants g = grants_with({object("public", "pedidos")});
    // The copy is taken before any privilege is set, so DELETE exists only on the read side and
    // the other two only on the edited side. INSERT is set before SELECT on purpose: the statement
    // must follow the column order, not the order of the calls.
    RoleGrants e = g;
    g.objects[0].privileges.set(TablePrivilege::Delete, true);
    e.objects[0].privileges.set(TablePrivilege::Insert, true);
    e.objects[0].privileges.set(TablePrivilege::Select, true);
    cases.push_back({"gained in column order, then lost",
                     g,
                     e,
                     {"GRANT SELECT, INSERT ON TABLE \"public\".\"pedidos\" TO \"ana\"",
                      "REVOKE DELETE ON TABLE \"public\".\"pedidos\" FROM \"ana\""}});
  }
  {
    // A schema "a.b" holding "c", a schema "a" holding "b.c", and "public"."a.b.c": three
    // objects whose keys read alike; each edit lands on its own object.
    RoleGrants g = grants_with(
        {object("a.b", "c"), object("a", "b.c"), object("public", "a.b.c", ObjectKind::View)});
    // By the key rules tested at the end of this file, the first two objects share the key "a.b.c"
    // and the view has "public.a.b.c". A lookup by key would mix up the first two. The view also
    // shows that GRANT ... ON TABLE is used for views.
    RoleGrants e = g;
    e.objects[0].privileges.set(TablePrivilege::Select, true);
    e.objects[1].privileges.set(TablePrivilege::Update, true);
    e.objects[2].privileges.set(TablePrivilege::Trigger, true);
    cases.push_back({"schema and name apart",
                     g,
                     e,
                     {"GRANT SELECT ON TABLE \"a.b\".\"c\" TO \"ana\"",
                      "GRANT UPDATE ON TABLE \"a\".\"b.c\" TO \"ana\"",
                      "GRANT TRIGGER ON TABLE \"public\".\"a.b.c\" TO \"ana\""}});
  }
  {
    // Read in another order: objects are matched by schema and name, not by position.
    RoleGrants g = grants_with({object("a", "b.c"), object("a.b", "c")});
    // Index 1 here and index 0 in the edit are the same table, "a.b"."c", with the same SELECT.
    // Comparing by position would give a GRANT and a REVOKE where nothing changed.
    g.objects[1].privileges.set(TablePrivilege::Select, true);
    RoleGrants e = grants_with({object("a.b", "c"), object("a", "b.c")});
    e.objects[0].privileges.set(TablePrivilege::Select, true);
    cases.push_back({"matched by schema and name", g, e, {}});
  }
  {
    // The three flags are owner, usage and create, in that order, so "meu" belongs to the role and
    // "vendas" does not.
    RoleGrants g = grants_with({}, {{"vendas", false, false, false}, {"meu", true, false, false}});
    RoleGrants e = g;
    e.connect = true;
    e.schemas[0].usage = true;
    e.schemas[1].create = true;  // owned: nothing
    cases.push_back({"connect and usage",
                     g,
                     e,
                     {"GRANT CONNECT ON DATABASE \"loja\" TO \"ana\"",
                      "GRANT USAGE ON SCHEMA \"vendas\" TO \"ana\""}});
  }
  {
    // Both schema privileges are held at first and both are cleared below, so they must share one
    // REVOKE instead of taking one each.
    RoleGrants g = grants_with({object("public", "x")}, {{"s", false, true, true}});
    g.connect = true;
    RoleGrants e = g;
    e.connect = false;
    e.schemas[0] = {"s", false, false, false};
    // The edit marks the table as owned and gives it every privilege. The owner flag must win,
    // otherwise a GRANT of all of them would follow.
    e.objects[0].owner = true;
    e.objects[0].privileges = TablePrivileges::all();
    cases.push_back({"revokes; owned objects give nothing",
                     g,
                     e,
                     {"REVOKE CONNECT ON DATABASE \"loja\" FROM \"ana\"",
                      "REVOKE USAGE, CREATE ON SCHEMA \"s\" FROM \"ana\""}});
  }
  {
    // "gone" holds every privilege but has no counterpart in the edit, and still no REVOKE is
    // written. "novo" has no counterpart in the read, so it is compared with an object that has no
    // privileges.
    RoleGrants g = grants_with({object("public", "gone")});
    g.objects[0].privileges = TablePrivileges::all();
    RoleGrants e = grants_with({object("public", "novo", ObjectKind::MaterializedView)});
    e.objects[0].privileges.set(TablePrivilege::Select, true);
    cases.push_back({"only in the read: nothing; new in the edit: from nothing",
                     g,
                     e,
                     {"GRANT SELECT ON TABLE \"public\".\"novo\" TO \"ana\""}});
  }
  cases.push_back({"nothing changed",
                   grants_with({object("public", "t")}),
                   grants_with({object("public", "t")}),
                   {}});
  for (const Case& c : cases)
    EXPECT_EQ(grant_statements("ana", c.read, c.edited), c.expected) << c.what;
}

// Goes through the form instead of calling role_statements directly, so trimming the name, hiding
// the password and joining role and grant statements are tested together.
TEST(RoleStatements, NewRoleWithGrantsComesFirstAndDrops) {
  RoleForm f = make_role_form(std::nullopt);
  f.name_text = "  nova  ";
  f.password_text = "segredo";
  f.grants = grants_with({object("vendas", "pedidos")});
  // The edited grants start as a copy of the read ones, so the SELECT set next is the only
  // difference to be saved.
  f.edited_grants = f.grants;
  f.edited_grants->objects[0].privileges.set(TablePrivilege::Select, true);
  auto s = role_save_statements(f);
  ASSERT_TRUE(s) << s.error();
  // CREATE ROLE has to come before the GRANT that names the role. The spaces around "nova" are
  // gone from both statements, and the password is replaced by a placeholder.
  EXPECT_EQ(*s, (StatementList{"CREATE ROLE \"nova\" WITH LOGIN NOSUPERUSER NOCREATEDB "
                               "NOCREATEROLE INHERIT CONNECTION LIMIT -1 VALID UNTIL 'infinity' "
                               "PASSWORD <senha oculta>",
                               "GRANT SELECT ON TABLE \"vendas\".\"pedidos\" TO \"nova\""}));
  EXPECT_EQ(join_for_query_tab(*s).find("segredo"), std::string::npos);
  // The two joins differ at the end: join_batch puts separators between statements only, while
  // join_for_query_tab also ends the last one with a semicolon and a line break.
  EXPECT_EQ(join_batch({"A", "B"}), "A;\nB");
  EXPECT_EQ(join_for_query_tab({"A", "B"}), "A;\nB;\n");

  EXPECT_EQ(role_drop_statements("o\"x", false), (StatementList{"DROP ROLE \"o\"\"x\""}));
  // The order protects data. REASSIGN OWNED first hands the objects over, then DROP OWNED removes
  // the remaining privileges. The other way round, DROP OWNED would delete the objects themselves.
  // DROP ROLE comes last because it fails while anything still depends on the role.
  EXPECT_EQ(role_drop_statements("ox", true),
            (StatementList{"REASSIGN OWNED BY \"ox\" TO CURRENT_USER", "DROP OWNED BY \"ox\"",
                           "DROP ROLE \"ox\""}));
}

TEST(RoleStatements, RelkindsAndKeys) {
  // An unknown letter, an empty text and a text longer than one letter all fall back to Table.
  // "vv" shows that the whole text is compared and not just its first letter.
  const std::pair<const char*, ObjectKind> kinds[] = {{"r", ObjectKind::Table},
                                                      {"p", ObjectKind::PartitionedTable},
                                                      {"f", ObjectKind::ForeignTable},
                                                      {"v", ObjectKind::View},
                                                      {"m", ObjectKind::MaterializedView},
                                                      {"x", ObjectKind::Table},
                                                      {"", ObjectKind::Table},
                                                      {"vv", ObjectKind::Table}};
  for (auto [text, kind] : kinds) EXPECT_EQ(object_kind_of_relkind(text), kind) << text;
  // The schema is left out for public, except when the name has a dot: public."a.b" shortened to
  // "a.b" would read as table b in schema a.
  EXPECT_EQ(object("public", "pedidos").key(), "pedidos");
  EXPECT_EQ(object("vendas", "pedidos").key(), "vendas.pedidos");
  EXPECT_EQ(object("public", "a.b").key(), "public.a.b");
}

}  // namespace
}  // namespace tavoln::db
