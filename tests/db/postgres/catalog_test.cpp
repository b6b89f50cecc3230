// The PostgreSQL catalogue reader and DDL text, and change plans carried out on a real
// server and read back, all with names that break SQL built by pasting them.
#include "db/postgres/catalog.h"

#include <gtest/gtest.h>

#include <map>

#include "db/postgres/session.h"
#include "db/schema/plan.h"
#include "db/schema/schema_test_support.h"
#include "db/script.h"
#include "db/sql/quoting.h"
#include "pg_test_support.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

// Reads tables from a real server into a TableStructure and, for edits, turns that into a
// TableDesign, changes it, plans the statements, runs them and reads the table back. The result
// becomes a design again and is compared with the edited one, which checks reader, planner and
// runner against each other; apply() is the middle of that round trip. SetUp makes two schemas
// afresh for each test and TearDown drops them with their contents. Raw names go into
// QualifiedName and designs, while SQL text gets them through qi().
const std::string kTable = "T.a;b \"q\"";

std::string qi(std::string_view s) { return quote_ident(DbKind::Postgres, s); }

class PgSchemaPg : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_PG();
    conn_ = test::open_pg();
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // PostgreSQL cuts identifiers at 63 bytes. The prefix takes 9 and the longest test name here
    // 40, which makes 49; a name over the limit would no longer equal what the catalogue stores.
    schema_ = "Esq \"s\"; " + test;
    other_ = "Out ro " + test;
    rel_ = {schema_, kTable};
    // Dropping first clears what an interrupted run may have left behind.
    for (const std::string& s : {schema_, other_})
      run("DROP SCHEMA IF EXISTS " + qi(s) + " CASCADE; CREATE SCHEMA " + qi(s));
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped before connecting, and then there is nothing to drop
    // with.
    if (!conn_) return;
    for (const std::string& s : {schema_, other_})
      (void)execute_script(*conn_, "DROP SCHEMA IF EXISTS " + qi(s) + " CASCADE");
  }
  void run(const std::string& sql) {
    auto r = execute_script(*conn_, sql);
    // A failed ASSERT leaves only this helper, so the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(r.has_value()) << r.error() << "\n" << sql;
  }
  std::string table_sql() const { return qi(schema_) + "." + qi(kTable); }
  std::expected<TableStructure, std::string> try_read(const QualifiedName& name,
                                                      bool count = false) {
    // The lock stays held until the read has returned, because the raw client connection is
    // reached through it.
    auto lock = lock_pg_client(conn_->postgres());
    if (!lock) return std::unexpected(lock.error());
    return pg_table_structure(lock->conn(), name, count);
  }
  // For reads that should succeed: a failure is recorded and an empty structure returned. Tests
  // that expect an error call try_read instead.
  TableStructure read(const QualifiedName& name, bool count = false) {
    auto t = try_read(name, count);
    EXPECT_TRUE(t.has_value()) << (t ? "" : t.error());
    return t ? *t : TableStructure{};
  }
  // Plans the design, runs it as one transaction and reads the table back.
  TableStructure apply(const TableStructure& before, const TableDesign& design,
                       const QualifiedName& reread_as) {
    auto plan = plan_structure_change(before, design);
    EXPECT_TRUE(plan.has_value()) << (plan ? "" : plan.error());
    // With no plan there is nothing to run; returning the old structure lets the caller's
    // comparison fail in the normal way.
    if (!plan) return before;
    auto r = run_pg_change_plan(conn_->postgres(), *plan);
    std::string joined;
    for (const std::string& s : plan->statements) joined += s + ";\n";
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error()) << "\n" << joined;
    // The name is passed separately because the design may have renamed the table or moved it to
    // another schema.
    return read(reread_as);
  }
  std::optional<Connection> conn_;
  std::string schema_, other_;
  QualifiedName rel_;
};

using test::expect_same_design;

// Looks a row up by its current name. Callers use the pointer at once and look again for each
// edit, since adding or erasing columns can move the rows.
ColumnDesign* find(TableDesign& d, std::string_view name) { return test::find_row(d, name); }

TAVOLN_TEST_LABELS(PgSchemaPg, pg);

TEST_F(PgSchemaPg, ReadsColumnsKeysIndexesAndDdl) {
  const std::string t = table_sql();
  const std::string parent = qi(other_) + ".\"Pa\"\"i\"";
  // The foreign key names no target columns, so PostgreSQL takes the parent's primary key (x, y).
  // ON DELETE SET DEFAULT is given but no ON UPDATE, which leaves NO ACTION.
  run("CREATE TABLE " + parent +
      " (x int, y int, PRIMARY KEY (x, y));"
      "CREATE TABLE " +
      t +
      " (\"B\" int, \"a.b\" int GENERATED ALWAYS AS IDENTITY,"
      " \"É; x\" text DEFAULT 'v''1', g int GENERATED ALWAYS AS (\"B\" * 2) STORED,"
      " e text CONSTRAINT \"u \"\"e\"\"\" UNIQUE, c int CHECK (c   >\n 0),"
      " PRIMARY KEY (\"a.b\", \"B\"),"
      " CONSTRAINT \"fk;x\" FOREIGN KEY (\"B\", c) REFERENCES " +
      parent +
      " ON DELETE SET DEFAULT);"
      "CREATE INDEX \"ix low\" ON " +
      t +
      " (lower(e));"
      "CREATE UNIQUE INDEX part ON " +
      t +
      " (c) WHERE c > 10;"
      "INSERT INTO " +
      parent +
      " VALUES (1, 1), (2, 2);"
      "INSERT INTO " +
      t + " (\"B\", e, c) VALUES (1, 'a', 1), (2, 'b', 2)");
  TableStructure s = read(rel_, true);
  EXPECT_EQ(s.name.view(), schema_ + "." + kTable);
  EXPECT_EQ(s.row_count, 2);
  EXPECT_FALSE(s.is_view);
  ASSERT_EQ(s.columns.size(), 6u);
  EXPECT_EQ(s.columns[0].name.view(), "B");
  // The position is within the key, not the table: PRIMARY KEY ("a.b", "B") puts the second column
  // first.
  EXPECT_EQ(s.columns[0].pk_position, 2);
  EXPECT_EQ(s.columns[1].pk_position, 1);
  // An identity column shows its clause in default_value and keeps generated at 0. The stored
  // generated column g is the reverse: no default, and generated is 3.
  EXPECT_EQ(s.columns[1].default_value->view(), "GENERATED ALWAYS AS IDENTITY");
  EXPECT_EQ(s.columns[1].generated, 0);
  EXPECT_EQ(s.columns[2].default_value->view(), "'v''1'::text");
  EXPECT_EQ(s.columns[2].data_type.view(), "text");
  EXPECT_FALSE(s.columns[3].default_value);
  EXPECT_EQ(s.columns[3].generated, 3);
  // B was declared without NOT NULL; being in the primary key makes it so.
  EXPECT_TRUE(s.columns[0].not_null);
  ASSERT_EQ(s.foreign_keys.size(), 1u);
  const ForeignKeyInfo& fk = s.foreign_keys[0];
  EXPECT_EQ(fk.name.view(), "fk;x");
  // Schema and table are joined by a dot as raw text, without quoting, so the doubled quote of the
  // SQL is single again.
  EXPECT_EQ(fk.ref_table.view(), other_ + ".Pa\"i");
  EXPECT_EQ(fk.columns, (std::vector<SharedText>{"B", "c"}));
  EXPECT_EQ(fk.ref_columns, (std::vector<SharedText>{"x", "y"}));
  EXPECT_EQ(fk.on_delete, "SET DEFAULT");
  EXPECT_EQ(fk.on_update, "NO ACTION");
  ASSERT_EQ(s.indexes.size(), 4u);  // by name: "T.a;b ""q""_pkey", ix low, part, u "e"
  std::map<std::string, IndexInfo> by_name;
  for (const IndexInfo& ix : s.indexes) by_name[ix.name.str()] = ix;
  EXPECT_EQ(by_name["ix low"].columns, (std::vector<SharedText>{"lower(e)"}));
  // The origin tells how an index came about: "c" for CREATE INDEX, "u" for a UNIQUE constraint,
  // "pk" for the primary key. That is why part is unique and still "c".
  EXPECT_EQ(by_name["ix low"].origin, "c");
  EXPECT_EQ(by_name["part"].origin, "c");
  EXPECT_TRUE(by_name["part"].unique);
  EXPECT_EQ(by_name["u \"e\""].origin, "u");
  EXPECT_EQ(by_name["u \"e\""].columns, (std::vector<SharedText>{"e"}));
  std::vector<std::string> origins;
  for (const IndexInfo& ix : s.indexes) origins.push_back(ix.origin);
  EXPECT_EQ(std::count(origins.begin(), origins.end(), "pk"), 1);

  const std::string head = "CREATE TABLE " + t + " (\n";
  ASSERT_TRUE(s.ddl);
  EXPECT_TRUE(s.ddl->starts_with(head)) << *s.ddl;
  EXPECT_NE(s.ddl->find("    \"a.b\" integer GENERATED ALWAYS AS IDENTITY NOT NULL,\n"),
            std::string::npos);
  EXPECT_NE(s.ddl->find("    \"g\" integer GENERATED ALWAYS AS ((\"B\" * 2)) STORED"),
            std::string::npos);
  EXPECT_NE(s.ddl->find("    CONSTRAINT \"fk;x\" FOREIGN KEY"), std::string::npos);
  // The check was typed with extra spaces and a line break; the server keeps the parsed expression
  // and prints it as c > 0.
  EXPECT_EQ(check_constraints(s), (std::vector<std::string>{"c > 0"}));
  // Only e counts. The unique index part covers c, but it is partial and not a constraint.
  EXPECT_EQ(unique_constraint_columns(s), (std::unordered_set<std::string>{"e"}));

  // The reader's DDL re-creates the table.
  run("DROP TABLE " + t + "; " + *s.ddl);
  // The parent table was not dropped, so the foreign key in the DDL has something to refer to.
  EXPECT_EQ(read(rel_).columns, s.columns);
}

TEST_F(PgSchemaPg, PublicNamesViewsAndVanishedRelations) {
  // This table lives in public, outside the two schemas TearDown drops, so the test removes it
  // itself. substr(10) cuts the nine-character prefix and the first letter of the test name.
  const std::string name = "Pub \"t\" " + schema_.substr(10);
  run("DROP TABLE IF EXISTS " + qi(name) + " CASCADE; CREATE TABLE " + qi(name) + " (a int)");
  TableStructure bare = read({"", name});
  TableStructure qualified = read({"public", name});
  run("DROP TABLE " + qi(name));
  EXPECT_EQ(bare.columns, qualified.columns);
  // The schema is left out of the DDL for public, even when the read asked for it by name.
  EXPECT_TRUE(bare.ddl->starts_with("CREATE TABLE " + qi(name) + " (")) << *bare.ddl;
  EXPECT_EQ(*bare.ddl, *qualified.ddl);

  const std::string t = table_sql();
  run("CREATE TABLE " + t + " (a int); CREATE VIEW " + qi(schema_) + ".\"V w\" AS SELECT a FROM " +
      t + "; CREATE MATERIALIZED VIEW " + qi(schema_) + ".mv AS SELECT a + 1 AS b FROM " + t);
  TableStructure v = read({schema_, "V w"}, true);
  EXPECT_TRUE(v.is_view);
  // A count was asked for, but views get none, and neither does the materialized view below,
  // although it stores rows.
  EXPECT_FALSE(v.row_count);
  EXPECT_TRUE(v.ddl->starts_with("CREATE VIEW " + qi(schema_) + ".\"V w\" AS\n SELECT")) << *v.ddl;
  TableStructure mv = read({schema_, "mv"}, true);
  EXPECT_TRUE(mv.is_view);
  EXPECT_FALSE(mv.row_count);
  EXPECT_TRUE(mv.ddl->starts_with("CREATE MATERIALIZED VIEW " + qi(schema_) + ".\"mv\" AS\n"))
      << *mv.ddl;
  // information_schema.columns leaves out materialized views, so a reader built on it would find
  // no column here.
  ASSERT_EQ(mv.columns.size(), 1u);
  EXPECT_EQ(mv.columns[0].name.view(), "b");

  auto gone = try_read({schema_, "nada"});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "\"" + schema_ + ".nada\" não existe mais no banco");
}

TEST_F(PgSchemaPg, EditedDesignIsWhatTheServerHasAfterwards) {
  const std::string parent = qi(other_) + ".\"P;ai\"";
  // The row puts the changes to work on data: 7 has to become text, r = 1 matches both k and k2
  // when the reference switches, and the new NOT NULL column needs its default of 3 to fill the
  // existing row.
  run("CREATE TABLE " + parent +
      " (k integer PRIMARY KEY, k2 integer UNIQUE);"
      "CREATE TABLE " +
      table_sql() +
      " (id integer PRIMARY KEY, \"Ol d\" integer DEFAULT 0,"
      " \"x.y\" text UNIQUE, \"gone;\" text, r integer REFERENCES " +
      parent +
      ");"
      "INSERT INTO " +
      parent + " VALUES (1, 1); INSERT INTO " + table_sql() + " VALUES (1, 7, 'a', 'z', 1)");
  TableStructure before = read(rel_);
  TableDesign d = design_from_structure(before);
  find(d, "Ol d")->data_type = "text";
  find(d, "Ol d")->default_value = "'n'::text";
  find(d, "Ol d")->not_null = true;
  // The rename is the last edit to this row, because find() would no longer see it as "Ol d".
  find(d, "Ol d")->name = " New \"N\"; ";
  find(d, "x.y")->unique = false;
  find(d, "r")->reference = ColumnReference{other_ + ".P;ai", "k2"};
  find(d, "r")->ref_actions = "ON DELETE CASCADE";
  // Index 3 is "gone;", after id, "Ol d" and "x.y". One column erased and one added keep the total
  // at five.
  d.columns.erase(d.columns.begin() + 3);
  ColumnDesign added;
  added.name = "Ad;d \"x\"";
  added.data_type = "integer";
  added.default_value = "3";
  added.not_null = true;
  added.unique = true;
  d.columns.push_back(added);
  TableStructure after = apply(before, d, rel_);
  ASSERT_EQ(after.columns.size(), 5u);
  find(d, "r")->reference = ColumnReference{other_ + ".P;ai", "k2"};
  expect_same_design(design_from_structure(after), d);
}

TEST_F(PgSchemaPg, KeyChangeAndIdentityOff) {
  run("CREATE TABLE " + table_sql() +
      " (id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, b integer NOT NULL);"
      "INSERT INTO " +
      table_sql() + " (b) VALUES (5)");
  TableStructure before = read(rel_);
  TableDesign d = design_from_structure(before);
  ASSERT_TRUE(d.auto_numbering);
  d.auto_numbering = false;
  // The key grows from id to id and b, which the existing row allows because b is NOT NULL and
  // filled.
  find(d, "b")->primary_key = true;
  expect_same_design(design_from_structure(apply(before, d, rel_)), d);
}

TEST_F(PgSchemaPg, SerialBecomesIdentityAndCountsOn) {
  // The sequence name needs quoting: quotes and a "'" inside.
  const std::string t = table_sql();
  run("CREATE TABLE " + t +
      " (\"I'd\" serial PRIMARY KEY, v text);"
      "INSERT INTO " +
      t + " (v) VALUES ('a'), ('b'), ('c')");
  TableStructure before = read(rel_);
  // A serial column is an integer with a nextval default, not an identity, so the design starts
  // with auto_numbering off.
  ASSERT_TRUE(before.columns[0].default_value->view().starts_with("nextval('"));
  TableDesign d = design_from_structure(before);
  ASSERT_FALSE(d.auto_numbering);
  d.auto_numbering = true;
  TableStructure after = apply(before, d, rel_);
  // The identity replaces the nextval default, so the expected design has to lose it before the
  // comparison.
  find(d, "I'd")->default_value = "";
  expect_same_design(design_from_structure(after), d);
  EXPECT_EQ(after.columns[0].default_value->view(), "GENERATED BY DEFAULT AS IDENTITY");
  auto rows =
      run_script(*conn_, "INSERT INTO " + t + " (v) VALUES ('d') RETURNING \"I'd\"", 0, 100);
  ASSERT_TRUE(rows.has_value()) << rows.error();
  ASSERT_EQ(rows->rows.size(), 1u);
  // The serial had given out 1 to 3. The identity must go on from there: starting at 1 would
  // collide with the primary key.
  EXPECT_EQ(value_to_string(rows->rows[0][0]), "4");
  auto seqs =
      run_script(*conn_,
                 "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
                 " WHERE n.nspname = " +
                     sql_literal(DbKind::Postgres, CellValue::text(schema_)) +
                     " AND c.relkind = 'S' AND c.relname LIKE '%I''d%seq'",
                 0, 100);
  ASSERT_TRUE(seqs.has_value());
  EXPECT_EQ(value_to_string(seqs->rows[0][0]),
            "1");  // the serial's sequence went, the identity's is new
}

TEST_F(PgSchemaPg, SchemaMoveAndRename) {
  run("CREATE TABLE " + table_sql() + " (a integer)");
  TableStructure before = read(rel_);
  TableDesign d = design_from_structure(before);
  // The table's own name holds a dot too. The other schema's name has none, so the first dot is
  // where the schema ends, as the reread expects.
  d.name = other_ + ".Novo.nome; \"x\"";
  TableStructure after = apply(before, d, {other_, "Novo.nome; \"x\""});
  expect_same_design(design_from_structure(after), d);
  // The old name must be gone, which shows a move and not a copy.
  EXPECT_FALSE(try_read(rel_));
}

TEST_F(PgSchemaPg, FailedTypeChangeLeavesTheTableAsItWas) {
  run("CREATE TABLE " + table_sql() +
      " (id integer PRIMARY KEY, v text, w text);"
      "INSERT INTO " +
      table_sql() + " VALUES (1, 'não é número', 'w')");
  TableStructure before = read(rel_);
  TableDesign d = design_from_structure(before);
  d.columns.erase(d.columns.begin() + 2);  // DROP COLUMN w comes before the type change
  find(d, "v")->data_type = "integer";
  auto plan = plan_structure_change(before, d);
  ASSERT_TRUE(plan.has_value());
  ASSERT_EQ(plan->statements.size(), 2u);
  EXPECT_TRUE(plan->statements[0].ends_with("DROP COLUMN \"w\""));
  auto r = run_pg_change_plan(conn_->postgres(), *plan);
  ASSERT_FALSE(r.has_value());
  // The DROP COLUMN had already run when 'não é número' failed to become an integer, so finding w
  // again shows that the whole plan was undone.
  EXPECT_EQ(read(rel_), before);

  // Inside the user's own transaction the plan rolls back to its savepoint only.
  run("BEGIN; INSERT INTO " + table_sql() + " VALUES (2, 'x', 'y')");
  // In PostgreSQL an error spoils the open transaction until a rollback to a savepoint. Without
  // one, the COMMIT below would roll back and lose the new row.
  EXPECT_FALSE(run_pg_change_plan(conn_->postgres(), *plan).has_value());
  run("COMMIT");
  auto rows = run_script(*conn_, "SELECT count(*) FROM " + table_sql(), 0, 100);
  ASSERT_TRUE(rows.has_value()) << rows.error();
  // The first row plus the one inserted in the user's transaction; 1 would mean that the failed
  // plan took the insert with it.
  EXPECT_EQ(value_to_string(rows->rows[0][0]), "2");
}

TEST_F(PgSchemaPg, NewTableTextCreatesTheDesign) {
  // The referenced table must exist before the new one is created.
  run("CREATE TABLE " + qi(other_) + ".\"P;ai\" (k integer PRIMARY KEY)");
  TableDesign d = new_table_design(DbKind::Postgres);
  d.name = schema_ + ".N\"ova. x";
  d.columns[1].name = "Tex.to \"q\"; y";
  // This is plain text, not an SQL expression, so it has to be quoted on the way out. The server
  // hands it back as 'it''s'::text, which is why the expected default is changed before the
  // comparison.
  d.columns[1].default_value = "it's";
  d.columns[1].not_null = true;
  d.columns[1].unique = true;
  ColumnDesign ref;
  ref.name = "REF";
  ref.data_type = "integer";
  ref.reference = ColumnReference{other_ + ".P;ai", "k"};
  ref.ref_actions = "ON DELETE SET NULL";
  d.columns.push_back(ref);
  d.table_constraints = {"CHECK (\"REF\" > 0)"};
  // A false result means that the design has no complaint against it.
  ASSERT_FALSE(validate_design(d));
  run(create_table_from_design(d, d.name));
  TableStructure t = read({schema_, "N\"ova. x"});
  EXPECT_EQ(t.columns[0].default_value->view(), "GENERATED BY DEFAULT AS IDENTITY");
  d.columns[1].default_value = "'it''s'::text";
  d.table_constraints = {"CHECK (\"REF\" > 0)"};
  expect_same_design(design_from_structure(t), d);
}

}  // namespace
}  // namespace tavoln::db
