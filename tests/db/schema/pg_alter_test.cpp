// PostgreSQL ALTER statements planned from a structure and an edited design.
#include "db/schema/pg_alter.h"

#include <gtest/gtest.h>

#include "db/schema/schema_test_support.h"

#include "db/schema/plan.h"

namespace tavoln::db {
namespace {

using test::col;

using Strings = std::vector<std::string>;

// public.t (id integer key, a int default 0, b text unique, r int references p)
TableStructure table() {
  // The shared starting point for the tests below, built afresh on each call, so a test that edits
  // its copy cannot disturb another.
  TableStructure t;
  t.name = "t";
  t.engine = DbKind::Postgres;
  t.columns = {col("id", "integer", 1), col("a", "integer", 0, false, "0"), col("b", "text"),
               col("r", "integer")};
  // These constraint names come back word for word in the DROP CONSTRAINT statements expected
  // further down, so renaming one here breaks those lists.
  t.indexes = {IndexInfo{"t_pkey", {"id"}, "pk", true}, IndexInfo{"t_b_key", {"b"}, "u", true}};
  t.foreign_keys = {ForeignKeyInfo{"t_r_fkey", "p", {"r"}, {"id"}, "NO ACTION", "NO ACTION"}};
  return t;
}

// Plans a change that is meant to succeed. A refusal is recorded as a failure and an empty plan is
// handed back, so the caller's comparisons still run. Tests that expect a refusal call
// plan_structure_change themselves.
StructureChangePlan plan(const TableStructure& t, const TableDesign& d) {
  auto p = plan_structure_change(t, d);
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error());
  return p ? *p : StructureChangePlan{};
}

// Looks a row up by the name the design holds now, so a renamed row is no longer found under its
// old name. The pointer goes into d.columns and dies when that vector grows or loses a row.
ColumnDesign* find(TableDesign& d, std::string_view name) {
  for (ColumnDesign& c : d.columns)
    if (c.name == name) return &c;
  // A miss fails the test but still returns the first row, which keeps the caller's dereference
  // valid as long as the design has a column.
  ADD_FAILURE() << name;
  return &d.columns[0];
}

TEST(PgAlterPlan, UnchangedDesignAsksForNothing) {
  StructureChangePlan p = plan(table(), design_from_structure(table()));
  EXPECT_TRUE(plan_is_empty(p));
  EXPECT_TRUE(p.notes.empty());
}

TEST(PgAlterPlan, RenamesTypesNullabilityAndDefaults) {
  TableDesign d = design_from_structure(table());
  find(d, "a")->data_type = "text";
  // The rename comes after the type edit because find() would no longer see "a". The outer spaces
  // are trimmed: the statements name the column "A x".
  find(d, "a")->name = " A x ";
  find(d, "b")->not_null = true;
  find(d, "id")->not_null = false;  // key columns are left alone
  StructureChangePlan p = plan(table(), d);
  // RENAME COLUMN comes first, so the type change already has to use the new name. The edit to
  // "id" leaves no trace in the list.
  EXPECT_EQ(
      p.statements,
      (Strings{"ALTER TABLE \"public\".\"t\" RENAME COLUMN \"a\" TO \"A x\"",
               "ALTER TABLE \"public\".\"t\" ALTER COLUMN \"A x\" TYPE text USING \"A x\"::text",
               "ALTER TABLE \"public\".\"t\" ALTER COLUMN \"b\" SET NOT NULL"}));
  EXPECT_EQ(
      p.notes,
      (Strings{
          "A coluna \"A x\" muda de tipo: os valores atuais são convertidos. Se algum não couber "
          "no tipo novo, nada é alterado."}));

  // Type names are compared without regard to letter case, and an emptied type cell counts as no
  // change, not as an error.
  d = design_from_structure(table());
  find(d, "a")->data_type = "INTEGER";
  find(d, "b")->data_type = "";
  EXPECT_TRUE(plan_is_empty(plan(table(), d)));
  find(d, "a")->default_value = "1";
  EXPECT_EQ(plan(table(), d).statements,
            (Strings{"ALTER TABLE \"public\".\"t\" ALTER COLUMN \"a\" SET DEFAULT 1"}));
  // A blank default means the column should have none: "0" in the structure against " " in the
  // design gives DROP DEFAULT.
  find(d, "a")->default_value = " ";
  EXPECT_EQ(plan(table(), d).statements,
            (Strings{"ALTER TABLE \"public\".\"t\" ALTER COLUMN \"a\" DROP DEFAULT"}));
  // Identity text typed as an ordinary column's default is not turned into SQL, and the old
  // default of 0 is not dropped either.
  find(d, "a")->default_value = "GENERATED ALWAYS AS IDENTITY";
  EXPECT_TRUE(plan_is_empty(plan(table(), d)));
}

TEST(PgAlterPlan, ConstraintsDroppedEarlyAddedLate) {
  TableDesign d = design_from_structure(table());
  find(d, "b")->unique = false;
  find(d, "a")->unique = true;
  // The dot parts schema from table, and each half is quoted by itself with its letter case kept:
  // "s"."Q".
  find(d, "r")->reference = ColumnReference{"s.Q", "k"};
  find(d, "r")->ref_actions = "ON DELETE CASCADE";
  ColumnDesign added;
  added.name = "n";
  added.data_type = "int";
  // The new column joins the existing key instead of replacing it, so the old one-column
  // constraint is dropped and the key comes back as (id, n), in design order.
  added.primary_key = true;
  added.not_null = true;
  d.columns.push_back(added);
  StructureChangePlan p = plan(table(), d);
  // The old constraints go first and the new ones come last, with the column added in between: ADD
  // PRIMARY KEY names "n", which has to exist by then.
  EXPECT_EQ(
      p.statements,
      (Strings{
          "ALTER TABLE \"public\".\"t\" DROP CONSTRAINT \"t_pkey\"",
          "ALTER TABLE \"public\".\"t\" DROP CONSTRAINT \"t_b_key\"",
          "ALTER TABLE \"public\".\"t\" DROP CONSTRAINT \"t_r_fkey\"",
          "ALTER TABLE \"public\".\"t\" ADD COLUMN \"n\" int NOT NULL",
          "ALTER TABLE \"public\".\"t\" ADD PRIMARY KEY (\"id\", \"n\")",
          "ALTER TABLE \"public\".\"t\" ADD UNIQUE (\"a\")",
          "ALTER TABLE \"public\".\"t\" ADD FOREIGN KEY (\"r\") REFERENCES \"s\".\"Q\"(\"k\") ON DELETE CASCADE"}));
}

TEST(PgAlterPlan, DroppingTheKeyColumn) {
  TableDesign d = design_from_structure(table());
  // The first row is "id", the table's whole key.
  d.columns.erase(d.columns.begin());
  find(d, "a")->primary_key = true;
  StructureChangePlan p = plan(table(), d);
  // No DROP CONSTRAINT for "t_pkey" is expected: PostgreSQL removes a key together with a column
  // it covers, which leaves room for the new key on "a".
  EXPECT_EQ(p.statements, (Strings{"ALTER TABLE \"public\".\"t\" DROP COLUMN \"id\"",
                                   "ALTER TABLE \"public\".\"t\" ADD PRIMARY KEY (\"a\")"}));
  EXPECT_EQ(p.notes, (Strings{"Os dados das colunas removidas (id) serão perdidos."}));
}

TEST(PgAlterPlan, ColumnOrderOnlyNoted) {
  TableDesign d = design_from_structure(table());
  // Swaps "a" and "b". PostgreSQL has no ALTER that moves a column, so the plan carries a note and
  // no statement.
  std::swap(d.columns[1], d.columns[2]);
  StructureChangePlan p = plan(table(), d);
  EXPECT_TRUE(p.statements.empty());
  ASSERT_EQ(p.notes.size(), 1u);
  EXPECT_TRUE(p.notes[0].starts_with("O PostgreSQL não muda a ordem"));
  d = design_from_structure(table());
  ColumnDesign added;
  added.name = "mid";
  added.data_type = "text";
  // Put in second place, yet ADD COLUMN appends at the end of the table, so the order note is due
  // here as well.
  d.columns.insert(d.columns.begin() + 1, added);
  p = plan(table(), d);
  EXPECT_EQ(p.statements, (Strings{"ALTER TABLE \"public\".\"t\" ADD COLUMN \"mid\" text"}));
  EXPECT_EQ(p.notes.size(), 1u);
}

TEST(PgAlterPlan, SerialBecomesIdentity) {
  TableStructure t = table();
  t.name = "app.My\"T";
  // A serial column as the catalog shows it: the default calls nextval on a sequence whose quoted
  // name doubles the inner quote.
  t.columns[0].default_value = SharedText("nextval('app.\"My\"\"T_id_seq\"'::regclass)");
  TableDesign d = design_from_structure(t);
  // A nextval default does not count as automatic numbering in the design; the identity form does.
  // That is why switching it on here makes a change to plan.
  EXPECT_FALSE(d.auto_numbering);
  d.auto_numbering = true;
  find(d, "a")->default_value = "5";
  StructureChangePlan p = plan(t, d);
  const std::string T = "\"app\".\"My\"\"T\"";
  // The order matters: PostgreSQL will not drop a sequence that a default still uses, nor add an
  // identity to a column that has a default. With false as the last argument, setval makes its
  // number the next one given out: a highest id of 7 leads to 8, and an empty table starts at 1.
  EXPECT_EQ(
      p.statements,
      (Strings{
          "ALTER TABLE " + T + " ALTER COLUMN \"a\" SET DEFAULT 5",
          "ALTER TABLE " + T + " ALTER COLUMN \"id\" DROP DEFAULT",
          "DROP SEQUENCE IF EXISTS \"app\".\"My\"\"T_id_seq\"",
          "ALTER TABLE " + T + " ALTER COLUMN \"id\" ADD GENERATED BY DEFAULT AS IDENTITY",
          "SELECT setval(pg_get_serial_sequence('\"app\".\"My\"\"T\"', 'id'), coalesce(max(\"id\"), 0) + 1, "
          "false) FROM " +
              T}));
}

TEST(PgAlterPlan, RenumberingLiteralHoldsABackslashUnderEitherStringSetting) {
  TableStructure t = table();
  // The table name holds a backslash followed by a single quote, the pair that reads differently
  // depending on whether plain string literals treat the backslash as an escape.
  t.name = "app.a\\'; x";
  TableDesign d = design_from_structure(t);
  d.auto_numbering = true;
  StructureChangePlan p = plan(t, d);
  ASSERT_FALSE(p.statements.empty());
  // In an E'' literal the backslash is an escape whatever the server setting, so it is doubled
  // there, and so is the quote. The quoted identifier after FROM has no backslash escapes and
  // keeps both characters single.
  EXPECT_EQ(
      p.statements.back(),
      "SELECT setval(pg_get_serial_sequence(E'\"app\".\"a\\\\''; x\"', 'id'), coalesce(max(\"id\"), 0) + 1, "
      "false) FROM \"app\".\"a\\'; x\"");
}

TEST(PgAlterPlan, SequenceNamesAreUnquotedNotCopied) {
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  };
  // The accepted names are taken apart and quoted anew. In the third case the literal's '' becomes
  // one quote, while the doubled double quote stays doubled inside the identifier. Loose text
  // after a bare name, a stray quote, an empty name, an unclosed identifier or a cast other than
  // regclass gives no sequence at all.
  const Case cases[] = {
      {"nextval('t_id_seq'::regclass)", "\"t_id_seq\""},
      {"nextval('s.t_id_seq'::regclass)", "\"s\".\"t_id_seq\""},
      {"nextval('\"it''s\"\"; x\"'::regclass)", "\"it's\"\"; x\""},
      {"nextval('t; DROP TABLE x'::regclass)", std::nullopt},
      {"nextval('a'b'::regclass)", std::nullopt},
      {"nextval(''::regclass)", std::nullopt},
      {"nextval('\"unclosed'::regclass)", std::nullopt},
      {"nextval('s'::text)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(serial_sequence_of_default(c.text), c.expected) << c.text;
}

TEST(PgAlterPlan, IdentityOffAndIdentityWithTwoKeyColumns) {
  TableStructure t = table();
  // Unlike a nextval default, this text makes design_from_structure switch auto_numbering on.
  t.columns[0].default_value = SharedText("GENERATED BY DEFAULT AS IDENTITY");
  TableDesign d = design_from_structure(t);
  ASSERT_TRUE(d.auto_numbering);
  d.auto_numbering = false;
  EXPECT_EQ(plan(t, d).statements,
            (Strings{"ALTER TABLE \"public\".\"t\" ALTER COLUMN \"id\" DROP IDENTITY IF EXISTS"}));
  d.auto_numbering = true;
  // Now "id" and "a" are both key columns. An identity over a two-column key is refused outright,
  // with no partial plan.
  find(d, "a")->primary_key = true;
  find(d, "a")->name = "renamed";
  auto p = plan_structure_change(t, d);
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(
      p.error(),
      "Os números automáticos (identidade) só funcionam com uma chave primária de UMA coluna.");
}

TEST(PgAlterPlan, SchemaMoveAndRename) {
  TableStructure t = table();
  t.name = "public.t";
  TableDesign d = design_from_structure(t);
  // A new name without a dot stays in the table's present schema.
  d.name = "t2";
  EXPECT_EQ(plan(t, d).statements, (Strings{"ALTER TABLE \"public\".\"t\" RENAME TO \"t2\""}));
  d.name = " arch.t ";
  EXPECT_EQ(plan(t, d).statements, (Strings{"ALTER TABLE \"public\".\"t\" SET SCHEMA \"arch\""}));
  // When both halves change, the schema move runs first, so the rename has to address the table as
  // "Arch"."t". The semicolon is just part of the new name.
  d.name = "Arch.T;x";
  EXPECT_EQ(plan(t, d).statements, (Strings{"ALTER TABLE \"public\".\"t\" SET SCHEMA \"Arch\"",
                                            "ALTER TABLE \"Arch\".\"t\" RENAME TO \"T;x\""}));
}

}  // namespace
}  // namespace tavoln::db
