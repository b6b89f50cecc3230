// A role whose search_path puts another schema before "public", with a table of the same name
// in both: the designer's changes, its foreign keys and the table tab's reads and edits of
// public's table never touch the other schema's.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "db/postgres/pg_test_support.h"
#include "db/schema/plan.h"
#include "db/script.h"
#include "db/structure_change.h"
#include "db/table_ops.h"
#include "db/table_reads.h"
#include "support/labels.h"
#include "support/output.h"

namespace tavoln::db {
namespace {

// Checks that code given a table without a schema works on public's table even when the session's
// search_path would find another one first. SetUp creates two pairs of tables with the same names
// and columns, one pair in public and one in a schema that the role searches first, with different
// text in v. The code under test runs on conn_, logged in as that role, while admin_ reads the
// outcome with the schema written out. A statement that relied on the search path would therefore
// show up as a change in the wrong table.
class PgSearchPath : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_PG();
    admin_ = test::open_pg();
    // Each test grants on the shared database's "public" and revokes after; two at once make the
    // server refuse one ACL update ("tuple concurrently updated"). The lock ends with admin_.
    ASSERT_TRUE(
        execute_script(*admin_, "SELECT pg_advisory_lock(hashtext('tavoln-test-public-acl'))"));
    // The process id keeps test processes that run side by side from using each other's role and
    // tables.
    const std::string id = std::to_string(getpid());
    role_ = "sp_role_" + id;
    other_ = "sp_other_" + id;
    table_ = "sp_t_" + id;
    ref_ = "sp_ref_" + id;
    // The role must own public's tables, because PostgreSQL lets only an owner or a superuser
    // alter a table. The other schema's pair is created under SET ROLE, which gives it the same
    // owner, and RESET ROLE then returns admin_ to its own rights.
    auto made = execute_script(
        *admin_,
        fmt::format(
            "DROP SCHEMA IF EXISTS {1} CASCADE; DROP TABLE IF EXISTS public.{2}, "
            "public.{3}; DROP ROLE IF EXISTS {0};"
            "CREATE ROLE {0} LOGIN PASSWORD 'sp-pass'; GRANT {0} TO CURRENT_USER; GRANT CREATE ON SCHEMA public TO {0};"
            "CREATE SCHEMA {1} AUTHORIZATION {0};"
            "ALTER ROLE {0} SET search_path = {1}, public;"
            "CREATE TABLE public.{2} (id int PRIMARY KEY, v text);"
            "CREATE TABLE public.{3} (id int PRIMARY KEY);"
            "ALTER TABLE public.{2} OWNER TO {0}; ALTER TABLE public.{3} OWNER TO {0};"
            "INSERT INTO public.{2} VALUES (1, 'public'); INSERT INTO public.{3} VALUES (1);"
            "SET ROLE {0};"
            "CREATE TABLE {1}.{2} (id int PRIMARY KEY, v text);"
            "CREATE TABLE {1}.{3} (id int PRIMARY KEY);"
            "INSERT INTO {1}.{2} VALUES (1, 'other'); RESET ROLE",
            role_, other_, table_, ref_));
    ASSERT_TRUE(made) << made.error();
    auto settings = test::pg_test_settings();
    settings.config.user = role_;
    settings.config.password = "sp-pass";
    // A search_path set with ALTER ROLE takes effect at login, so this session may be opened only
    // after the script above.
    conn_ = test::open_pg(settings);
  }
  void TearDown() override {
    // The role's session ends first, since a transaction still open on it would hold locks that
    // make the DROPs wait.
    conn_.reset();
    // admin_ is empty when SetUp stopped before connecting, as TearDown runs even then. The REVOKE
    // must come before DROP ROLE, which PostgreSQL refuses while the role still holds privileges.
    if (admin_)
      (void)execute_script(
          *admin_, fmt::format("DROP SCHEMA IF EXISTS {1} CASCADE; DROP TABLE IF EXISTS "
                               "public.{2}, public.{3}; REVOKE ALL ON SCHEMA public FROM {0}; "
                               "DROP ROLE IF EXISTS {0}",
                               role_, other_, table_, ref_));
  }
  // One text answer of the administrator's session.
  std::string answer(const std::string& sql) {
    auto r = run_script(*admin_, sql, 0, 1);
    EXPECT_TRUE(r) << r.error();
    if (!r || r->rows.empty()) return "(none)";
    return value_to_string(r->rows.cell(0, 0));
  }
  std::string columns_of(const std::string& schema) {
    return answer(
        fmt::format("SELECT string_agg(column_name::text, ',' ORDER BY ordinal_position) FROM "
                    "information_schema.columns WHERE table_schema = '{}' AND table_name = '{}'",
                    schema, table_));
  }
  // A regclass turned into text leaves out the schema when the table is on the reader's search
  // path, so a key to the other schema's table would appear with its prefix. A table without
  // foreign keys gives an empty string instead of NULL.
  std::string foreign_keys_of(const std::string& schema) {
    return answer(fmt::format(
        "SELECT coalesce(string_agg(confrelid::regclass::text, ','), '') FROM pg_constraint "
        "WHERE contype = 'f' AND conrelid = '{}.{}'::regclass",
        schema, table_));
  }

  std::optional<Connection> admin_, conn_;
  std::string role_, other_, table_, ref_;
};
TAVOLN_TEST_LABELS(PgSearchPath, pg);

TEST_F(PgSearchPath, DesignerChangesAndForeignKeysNamePublicsTable) {
  ASSERT_EQ(answer("SELECT 1"), "1");
  // The empty schema name is the point of the test: it has to mean public, whatever the role's
  // search_path says.
  auto before = load_table_structure(*conn_, {"", table_});
  ASSERT_TRUE(before) << before.error();
  TableDesign design = design_from_structure(*before);
  ColumnDesign added;
  added.name = "novo";
  added.data_type = "integer";
  // The referenced table is named without a schema too and exists in both, so the new key could
  // also end up at the wrong one.
  added.reference = ColumnReference{ref_, "id"};
  design.columns.push_back(added);
  // Index 1 is still v, as the new column was added at the end, which gives the order id, valor,
  // novo expected below.
  design.columns[1].name = "valor";
  auto plan = plan_structure_change(*before, design);
  ASSERT_TRUE(plan) << plan.error();
  auto ran = run_structure_change(*conn_, std::string(before->name.view()), *plan);
  ASSERT_TRUE(ran.result) << ran.result.error();
  EXPECT_EQ(columns_of("public"), "id,valor,novo");
  EXPECT_EQ(columns_of(other_), "id,v") << "the other schema's table is left alone";
  EXPECT_EQ(foreign_keys_of("public"), ref_)
      << "the key points at public's table (named bare: public is on the admin's path)";
  EXPECT_EQ(foreign_keys_of(other_), "");
}

TEST_F(PgSearchPath, TableReadsAndEditsNamePublicsTable) {
  TablePageRequest request{{"", table_}, std::nullopt, std::nullopt, {}, 100};
  auto page = read_table_page(*conn_, request);
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->rows.size(), 1u);
  // Both tables hold a single row with id 1, so only the text in v tells which one was read.
  EXPECT_EQ(page->rows.cell(0, 1), CellValue::text("public"));
  ASSERT_EQ(page->keys.size(), 1u);
  // The key read from the page would match a row in either table, and the count of 1 would be the
  // same for both. The two reads by the administrator are what prove which row was edited.
  auto changed = apply_row_changes(*conn_, {"", table_},
                                   {RowUpdate{page->keys[0], {{"v", CellValue::text("editado")}}}});
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(*changed, 1u);
  EXPECT_EQ(answer(fmt::format("SELECT v FROM public.{}", table_)), "editado");
  EXPECT_EQ(answer(fmt::format("SELECT v FROM {}.{}", other_, table_)), "other");
}

}  // namespace
}  // namespace tavoln::db
