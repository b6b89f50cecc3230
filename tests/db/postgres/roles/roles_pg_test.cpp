// Roles on the real PostgreSQL server: the list and the grants as the catalogue holds them
// (keys, kinds, order, owners, partitions, schema "a.b"), a save applied and read back equal,
// a login with the password whose verifier was sent, an untouched role with nothing to save,
// and drops that run all or nothing.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>

#include "db/postgres/roles/role_form.h"
#include "db/postgres/roles/role_statements.h"
#include "db/postgres/roles/roles.h"
#include "db/postgres/roles/roles_test_support.h"
#include "support/labels.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {

class RolesPg : public test::PgRolesTest {};
TAVOLN_TEST_LABELS(RolesPg, pg);

TEST_F(RolesPg, ListReadsAttributesExpiryAndMemberships) {
  // With the shared prefix, byte order would put "B" before "a". The expected order a, B, g1, g2
  // holds only when names are compared in lower case.
  const std::string a = role("a"), b = role("B"), g1 = role("g1"), g2 = role("g2");
  // g2 is created and listed before g1, so neither the role list nor member_of can pass by keeping
  // the order of creation.
  exec("CREATE ROLE \"" + g2 + "\" NOLOGIN; CREATE ROLE \"" + g1 + "\" NOLOGIN");
  exec("CREATE ROLE \"" + a +
       "\" LOGIN CREATEDB NOINHERIT CONNECTION LIMIT 4 VALID UNTIL "
       "'infinity' IN ROLE \"" +
       g2 + "\", \"" + g1 + "\"");
  exec("CREATE ROLE \"" + b + "\" LOGIN VALID UNTIL '2025-12-31 00:00:00+00'");
  auto roles = list_roles(pg());
  ASSERT_TRUE(roles) << roles.error();
  std::vector<std::string> ours;
  // Roles belong to the whole server, so the list also holds roles of other tests. Only names that
  // start with this test's tag are compared, while the check for the reserved "pg_" prefix covers
  // the full list.
  for (const RoleInfo& r : *roles) {
    EXPECT_NE(r.name.rfind("pg_", 0), 0u) << r.name;
    if (r.name.rfind(tag_, 0) == 0) ours.push_back(r.name);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{a, b, g1, g2})) << "by lower-case name";
  auto ra = find_role(a), rb = find_role(b), rg = find_role(g1);
  ASSERT_TRUE(ra && rb && rg);
  EXPECT_TRUE(ra->can_login);
  EXPECT_TRUE(ra->create_db);
  EXPECT_FALSE(ra->inherit);
  EXPECT_FALSE(ra->superuser);
  EXPECT_EQ(ra->conn_limit, 4);
  EXPECT_FALSE(ra->valid_until) << "infinity reads as none";
  EXPECT_EQ(ra->member_of, (std::vector<std::string>{g1, g2}));
  ASSERT_TRUE(rb->valid_until);
  // The server chooses how to write the timestamp, so the text is reduced to a date before it is
  // compared.
  EXPECT_EQ(parse_date_text(*rb->valid_until), (ExpiryDate{2025, 12, 31})) << *rb->valid_until;
  EXPECT_FALSE(rg->can_login);
  EXPECT_FALSE(rg->valid_until) << "NULL reads as none";
  EXPECT_TRUE(rg->member_of.empty());
}

TEST_F(RolesPg, GrantsReadKeysKindsOrderAndOwners) {
  const std::string r = role("r"), other = role("other");
  exec("CREATE ROLE \"" + r + "\" LOGIN; CREATE ROLE \"" + other + "\" LOGIN");
  // The names are chosen to collide: "a.b".c and a."b.c" both read as a.b.c when joined by a dot,
  // and public."a.b" looks like a table in schema a. zpart_1 is a partition and must not be
  // listed, while its parent zpart must be.
  exec(R"sql(
    CREATE SCHEMA vendas; CREATE SCHEMA "a.b"; CREATE SCHEMA a;
    CREATE TABLE public.pedidos (id int); CREATE TABLE vendas.pedidos (id int);
    CREATE TABLE "a.b".c (id int); CREATE TABLE a."b.c" (id int); CREATE TABLE public."a.b" (id int);
    CREATE VIEW vendas.aview AS SELECT 1 AS x;
    CREATE MATERIALIZED VIEW vendas.mv AS SELECT 1 AS x;
    CREATE TABLE vendas.zpart (id int) PARTITION BY RANGE (id);
    CREATE TABLE vendas.zpart_1 PARTITION OF vendas.zpart FOR VALUES FROM (0) TO (10);
    CREATE TABLE vendas."Btab" (id int);
    CREATE MATERIALIZED VIEW "a.b".mv AS SELECT 1 AS x;
  )sql");
  // The database name can go unquoted because tag_ is already in lower case, so PostgreSQL's case
  // folding leaves it as it is.
  exec("GRANT CONNECT ON DATABASE " + tag_ + " TO \"" + r + "\"");
  exec("GRANT USAGE ON SCHEMA vendas TO \"" + r + "\"; GRANT CREATE ON SCHEMA \"a.b\" TO \"" + r +
       "\"");
  exec("GRANT SELECT, TRIGGER ON \"a.b\".c TO \"" + r + "\"; GRANT UPDATE ON vendas.pedidos TO \"" +
       r + "\"");
  // A second role gets SELECT on a table where the first has only UPDATE, so a read that ignored
  // the grantee would report both.
  exec("GRANT SELECT ON vendas.pedidos TO \"" + other + "\"");
  // A login that is not a superuser can give an object away only if it is a member of the new
  // owner, and the new owner needs CREATE on the schema. Hence the membership here and the CREATE
  // on "a.b" granted earlier.
  exec("GRANT \"" + r + "\" TO CURRENT_USER; ALTER MATERIALIZED VIEW \"a.b\".mv OWNER TO \"" + r +
       "\"");

  auto g = read_role_grants(pg(), r);
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(g->database, tag_);
  EXPECT_EQ(g->role, r);
  EXPECT_TRUE(g->connect);
  std::vector<std::string> schemas;
  for (const SchemaGrant& s : g->schemas) schemas.push_back(s.name);
  EXPECT_EQ(schemas, (std::vector<std::string>{"public", "a", "a.b", "vendas"}));
  // The flags are owner, usage and create. The role holds CREATE without USAGE here and the
  // reverse in vendas, so swapping the two columns would show.
  EXPECT_EQ(g->schemas[2], (SchemaGrant{"a.b", false, false, true}));
  EXPECT_EQ(g->schemas[3], (SchemaGrant{"vendas", false, true, false}));

  std::vector<std::string> keys;
  for (const ObjectGrant& o : g->objects) keys.push_back(o.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"public.a.b", "pedidos", "a.b.c", "a.b.c", "a.b.mv",
                                            "vendas.Btab", "vendas.pedidos", "vendas.zpart",
                                            "vendas.aview", "vendas.mv"}))
      << "public first; per schema tables, partitioned, views, matviews; no partition";
  // The two "a.b.c" keys are two objects, told apart by their schema.
  EXPECT_EQ(g->objects[0].table, (QualifiedName{"public", "a.b"}));
  // The indexes used from here on follow the key list above. Schema a sorts before a.b, so a."b.c"
  // is at 2 and "a.b".c at 3.
  EXPECT_EQ(g->objects[2].table, (QualifiedName{"a", "b.c"}));
  EXPECT_EQ(g->objects[3].table, (QualifiedName{"a.b", "c"}));
  TablePrivileges select_trigger;
  select_trigger.set(TablePrivilege::Select, true);
  select_trigger.set(TablePrivilege::Trigger, true);
  EXPECT_EQ(g->objects[3].privileges, select_trigger);
  // This table shares its key with the one that was granted SELECT and TRIGGER, yet it must come
  // back with nothing.
  EXPECT_EQ(g->objects[2].privileges, TablePrivileges{});
  EXPECT_EQ(g->objects[4].kind, ObjectKind::MaterializedView);
  EXPECT_TRUE(g->objects[4].owner);
  // PostgreSQL leaves the access list NULL until the first GRANT or REVOKE, which stands for the
  // owner's default rights. It must therefore read as all privileges, not as none.
  EXPECT_EQ(g->objects[4].privileges, TablePrivileges::all()) << "owned, NULL access list";
  EXPECT_EQ(g->objects[5].kind, ObjectKind::Table);
  EXPECT_EQ(g->objects[7].kind, ObjectKind::PartitionedTable);
  EXPECT_EQ(g->objects[8].kind, ObjectKind::View);
  EXPECT_EQ(g->objects[9].kind, ObjectKind::MaterializedView);
  EXPECT_FALSE(g->objects[9].owner);
  TablePrivileges update;
  update.set(TablePrivilege::Update, true);
  EXPECT_EQ(g->objects[6].privileges, update) << "another role's grant is not this role's";

  // An empty name and the name of a role that was never created are not errors: the read lists the
  // same schemas and objects with nothing granted. Connect is false although PostgreSQL lets
  // PUBLIC connect to a new database by default, so rights that come through PUBLIC are not
  // counted as the role's own.
  for (const std::string& nobody : {std::string(), role("nobody")}) {
    auto empty = read_role_grants(pg(), nobody);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_FALSE(empty->connect);
    EXPECT_EQ(empty->schemas.size(), g->schemas.size());
    // ASSERT stops the test here on a mismatch, before the loops below could pass on a list that
    // is too short.
    ASSERT_EQ(empty->objects.size(), g->objects.size());
    for (const SchemaGrant& s : empty->schemas) EXPECT_FALSE(s.owner || s.usage || s.create);
    for (const ObjectGrant& o : empty->objects) {
      EXPECT_FALSE(o.owner);
      EXPECT_EQ(o.privileges, TablePrivileges{}) << o.key();
    }
  }
}

TEST_F(RolesPg, SaveAppliedAndReadBackEqual) {
  const std::string group = role("grupo"), name = role("u"), renamed = role("u2");
  exec("CREATE ROLE \"" + group + "\" NOLOGIN");
  exec(
      R"sql(CREATE SCHEMA "a.b"; CREATE TABLE "a.b".c (id int); CREATE TABLE public.t (id int);)sql");

  RoleForm form = make_role_form(std::nullopt);
  form.name_text = name;
  form.role.create_db = true;
  form.role.inherit = false;
  form.conn_limit_text = "7";
  form.valid_until = ExpiryDate{2031, 5, 9};
  form.role.member_of = {group};
  // The role does not exist yet, so reading with an empty name supplies the list of schemas and
  // objects with nothing granted, as a base for the edits.
  auto grants = read_role_grants(pg(), "");
  ASSERT_TRUE(grants) << grants.error();
  form.grants = *grants;
  form.edited_grants = *grants;
  // A reference, so the edits below change the form itself. It is used again after the save to
  // build the expected grants.
  RoleGrants& e = *form.edited_grants;
  e.connect = true;
  // Assigns every schema, not just the match: usage becomes true for "a.b" and false for all the
  // others.
  for (SchemaGrant& s : e.schemas) s.usage = s.name == "a.b";
  for (ObjectGrant& o : e.objects)
    if (o.table == QualifiedName{"a.b", "c"}) {
      o.privileges.set(TablePrivilege::Select, true);
      o.privileges.set(TablePrivilege::References, true);
    }
  auto plan = role_save_plan(form);
  ASSERT_TRUE(plan) << plan.error();
  auto saved = run_role_save(pg(), *plan);
  ASSERT_TRUE(saved) << saved.error();

  auto back = find_role(name);
  ASSERT_TRUE(back);
  RoleInfo expected = plan->desired;
  // The date is checked before the text is copied into the expected role. After that copy the
  // comparison of the whole role can no longer notice a wrong expiry.
  EXPECT_EQ(parse_date_text(back->valid_until.value_or("")), (ExpiryDate{2031, 5, 9}));
  expected.valid_until = back->valid_until;  // the server renders the time in its zone
  EXPECT_EQ(*back, expected);
  auto read = read_role_grants(pg(), name);
  ASSERT_TRUE(read) << read.error();
  // The base was read for an empty role name, so the name has to be filled in before the two can
  // be equal.
  RoleGrants want = e;
  want.role = name;
  EXPECT_EQ(*read, want);

  // Reopened as read: nothing to save. Then a rename, other attributes, membership and
  // privileges taken away, read back equal again.
  RoleForm again = make_role_form(*back);
  again.grants = *read;
  again.edited_grants = *read;
  ASSERT_TRUE(role_save_statements(again));
  // The streamed front() is evaluated only when the check fails, which is when the list has an
  // element. Calling it on an empty list would be undefined.
  EXPECT_TRUE(role_save_statements(again)->empty()) << role_save_statements(again)->front();
  again.name_text = renamed;
  again.role.inherit = true;
  again.role.member_of.clear();
  again.valid_until.reset();
  // CONNECT and the object privileges are taken away, but USAGE on "a.b" is left alone. It must
  // still be there under the new name, since PostgreSQL ties grants to the role and not to its
  // name.
  again.edited_grants->connect = false;
  for (ObjectGrant& o : again.edited_grants->objects) o.privileges = TablePrivileges{};
  auto plan2 = role_save_plan(again);
  ASSERT_TRUE(plan2);
  ASSERT_TRUE(run_role_save(pg(), *plan2));
  EXPECT_FALSE(find_role(name));
  auto back2 = find_role(renamed);
  ASSERT_TRUE(back2);
  // The expiry was cleared, so no server-made timestamp text gets in the way and the role can be
  // compared whole.
  EXPECT_EQ(*back2, plan2->desired);
  auto read2 = read_role_grants(pg(), renamed);
  ASSERT_TRUE(read2);
  RoleGrants want2 = *again.edited_grants;
  want2.role = renamed;
  EXPECT_EQ(*read2, want2);
}

TEST_F(RolesPg, LoginWithThePasswordWhoseVerifierWasSent) {
  const std::string name = role("login");
  // Holds accented letters, both kinds of quote, a backslash, a semicolon and a space, so a slip
  // in quoting or encoding between the save and the login would make the login fail.
  const std::string password = "Ünï-çødé '\\\"; senha";
  RoleForm form = make_role_form(std::nullopt);
  form.name_text = name;
  form.password_text = password;
  auto plan = role_save_plan(form);
  ASSERT_TRUE(plan);
  auto verifier = pg_password_verifier(pg(), name, password);
  ASSERT_TRUE(verifier) << verifier.error();
  // The prefix names the SCRAM mechanism and its iteration count. What follows depends on a random
  // salt, so only the prefix can be compared.
  EXPECT_EQ(verifier->rfind("SCRAM-SHA-256$4096:", 0), 0u) << *verifier;
  EXPECT_EQ(verifier->find(password), std::string::npos);
  auto other = pg_password_verifier(pg(), name, password);
  ASSERT_TRUE(other);
  EXPECT_NE(*verifier, *other) << "a fresh salt each time";
  ASSERT_TRUE(run_role_save(pg(), *plan));

  // Logs in as the new role to the test's own database. This is the real proof that the saved
  // verifier matches the password, as the verifier itself cannot be turned back into it.
  auto settings = test::pg_test_settings();
  settings.config.dbname = tag_;
  settings.config.user = name;
  settings.config.password = password;
  auto session = pg_open_session(std::make_shared<const PgConnectSettings>(settings), nullptr);
  ASSERT_TRUE(session) << session.error();
  session.value().shared.reset();
  // The wrong password has to be refused as well. On a server that accepts any password, the
  // successful login above would prove nothing.
  settings.config.password = password + "x";
  EXPECT_FALSE(pg_open_session(std::make_shared<const PgConnectSettings>(settings), nullptr));
}

TEST_F(RolesPg, FailingStatementChangesNothing) {
  const std::string name = role("half");
  RoleForm form = make_role_form(std::nullopt);
  form.name_text = name;
  // role() only reserves the name and drops any role that has it; nothing creates it. The plan is
  // still built without error, and the failure comes from the server at the GRANT, after CREATE
  // ROLE has already run.
  form.role.member_of = {role("missing_group")};
  auto plan = role_save_plan(form);
  ASSERT_TRUE(plan);
  auto saved = run_role_save(pg(), *plan);
  ASSERT_FALSE(saved);
  EXPECT_FALSE(find_role(name)) << "the CREATE ROLE before the failing GRANT was undone";
}

TEST_F(RolesPg, DropCascadeRunsAllOrNothing) {
  const std::string owner = role("owner");
  // Membership in the owner lets the test's login give it the table below and later reassign what
  // it owns.
  exec("CREATE ROLE \"" + owner + "\" LOGIN; GRANT \"" + owner + "\" TO CURRENT_USER");
  // Without CREATE on the schema the role could not become the owner of a table in it.
  exec("GRANT CREATE ON SCHEMA public TO \"" + owner + "\"");
  exec("CREATE TABLE public.owned (id int); ALTER TABLE public.owned OWNER TO \"" + owner + "\"");
  // A table in another database of ours: DROP ROLE fails for it (DROP OWNED only reaches
  // this database), so nothing else of the batch may stay done.
  const std::string other_db = tag_ + "_x";
  // Clears a database left by an interrupted run. The "_x" suffix matters, because the fixture's
  // TearDown drops that exact name even if the test stops halfway.
  ASSERT_TRUE(execute_script(*admin_, "DROP DATABASE IF EXISTS " + other_db));
  ASSERT_TRUE(execute_script(*admin_, "CREATE DATABASE " + other_db));
  {
    // The inner scope closes this connection as soon as the table is set up. CREATE is granted
    // again because each database has its own public schema with its own privileges.
    auto settings = test::pg_test_settings();
    settings.config.dbname = other_db;
    Connection other = test::open_pg(settings);
    ASSERT_TRUE(execute_script(other, "GRANT CREATE ON SCHEMA public TO \"" + owner +
                                          "\"; CREATE TABLE elsewhere (id int); ALTER TABLE "
                                          "elsewhere OWNER TO \"" +
                                          owner + "\""));
  }
  // Returns an empty string when the query fails, which matches no role name, so the comparisons
  // below fail too instead of passing by accident.
  auto table_owner = [&] {
    auto r = run_script(*conn_, "SELECT tableowner::text FROM pg_tables WHERE tablename = 'owned'",
                        0, 1);
    EXPECT_TRUE(r) << r.error();
    return r ? value_to_string(r->rows.cell(0, 0)) : std::string();
  };
  // Without the transfer there is only DROP ROLE, which the server refuses while the role owns
  // tables.
  EXPECT_FALSE(run_role_batch(pg(), role_drop_statements(owner, false)));
  // REASSIGN OWNED and DROP OWNED can succeed in this database, and then DROP ROLE fails over the
  // table in the other one. The owner read afterwards shows that the first two were rolled back.
  auto failed = run_role_batch(pg(), role_drop_statements(owner, true));
  ASSERT_FALSE(failed);
  EXPECT_EQ(table_owner(), owner) << "not reassigned when DROP ROLE failed";

  // With the other database gone, the same batch goes through, so that table was the only
  // obstacle. The surviving table now belongs to the login that ran the batch, which is what
  // CURRENT_USER stood for.
  ASSERT_TRUE(execute_script(*admin_, "DROP DATABASE " + other_db + " WITH (FORCE)"));
  auto dropped = run_role_batch(pg(), role_drop_statements(owner, true));
  ASSERT_TRUE(dropped) << dropped.error();
  EXPECT_FALSE(find_role(owner));
  EXPECT_EQ(table_owner(), test::pg_server().user);
}

// The test's login has CREATEROLE but is neither superuser nor a member of the role. The
// drop joins the role to transfer what it owns; while a grant the superuser made stays, it
// names it in Portuguese and changes nothing; once that grant is revoked the drop goes through.
TEST_F(RolesPg, DropCascadeByACreateRoleAdminDoesWhatItsRightsAllow) {
  const std::string gone = role("gone");
  exec("CREATE ROLE \"" + gone + "\" LOGIN; GRANT CREATE ON SCHEMA public TO \"" + gone + "\"");
  const test::PgServer s = test::pg_server();
  const std::string conninfo = "host=" + s.socket_dir + " port=" + std::to_string(s.port) +
                               " user=" + s.superuser + " dbname=" + tag_;
  // A separate libpq connection as the superuser, because the fixture's connection uses the
  // ordinary login. The unique_ptr closes it on every way out, including a failed ASSERT.
  const std::unique_ptr<PGconn, decltype(&PQfinish)> su(PQconnectdb(conninfo.c_str()), &PQfinish);
  ASSERT_EQ(PQstatus(su.get()), CONNECTION_OK) << PQerrorMessage(su.get());
  // PQexec runs several statements in one string as a single transaction and returns the last
  // result, or the error that stopped it, so one status check covers them all.
  const auto su_exec = [&](const std::string& sql) {
    const std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(su.get(), sql.c_str()), &PQclear);
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << sql << ": " << PQerrorMessage(su.get());
  };
  // Sets up two different obstacles. The SELECT on do_super was granted by the superuser, so the
  // login cannot revoke it. The table dele is owned by the role and can be transferred. The
  // superuser does the ALTER so that the login need not join the role beforehand.
  su_exec("CREATE TABLE public.do_super (id int); GRANT SELECT ON public.do_super TO \"" + gone +
          "\"; CREATE TABLE public.dele (id int); ALTER TABLE public.dele OWNER TO \"" + gone +
          "\"");
  const auto owner_of_dele = [&] {
    auto r =
        run_script(*conn_, "SELECT tableowner::text FROM pg_tables WHERE tablename = 'dele'", 0, 1);
    EXPECT_TRUE(r) << r.error();
    return r ? value_to_string(r->rows.cell(0, 0)) : std::string();
  };

  // The message names only do_super. The role's CREATE on schema public was granted by the login
  // itself, so it does not stand in the way here.
  auto refused = run_role_drop(pg(), gone, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "\"" + gone +
                                 "\" ainda tem permissões em: tabela public.do_super. Essas "
                                 "permissões foram dadas por outros usuários: só quem as deu ou um "
                                 "superusuário pode tirá-las. Nada foi alterado.");
  // The role still owns dele, so a transfer made before the refusal does not remain.
  EXPECT_EQ(owner_of_dele(), gone);
  EXPECT_TRUE(find_role(gone));
  // Without the transfer the message lists everything that holds the role: the table it owns and
  // both grants, including the one on the schema. It then points to the option that would deal
  // with them.
  auto plain = run_role_drop(pg(), gone, false);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "\"" + gone +
                               "\" ainda é dono de: tabela public.dele; tem permissões em: esquema "
                               "public e tabela public.do_super. Ao excluir, marque \"Também "
                               "transferir os objetos dele\". Nada foi alterado.");

  // Only the superuser's grant is removed. The owned table and the schema grant stay, so the next
  // drop has to deal with those itself.
  su_exec("REVOKE ALL ON public.do_super FROM \"" + gone + "\"");
  auto dropped = run_role_drop(pg(), gone, true);
  ASSERT_TRUE(dropped) << dropped.error();
  EXPECT_FALSE(find_role(gone));
  // The table goes to the login that ran the drop, not to the superuser who created it.
  EXPECT_EQ(owner_of_dele(), s.user);
}

}  // namespace
}  // namespace tavoln::db
