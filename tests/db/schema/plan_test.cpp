// The MySQL and SQLite structure change plans, from a structure and an edited design.
#include "db/schema/plan.h"

#include <gtest/gtest.h>

#include "db/schema/schema_test_support.h"

namespace tavoln::db {
namespace {

using test::col;

using Strings = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Returns a pointer into the design, good until a column is added or erased. An unknown name fails
// the test and yields the first column instead of null.
ColumnDesign* find(TableDesign& d, std::string_view name) {
  for (ColumnDesign& c : d.columns)
    if (c.name == name) return &c;
  ADD_FAILURE() << name;
  return &d.columns[0];
}

// Sets name and type and leaves the rest at the struct's defaults, so each test adds just the
// property it is about.
ColumnDesign added(std::string name, std::string type) {
  ColumnDesign c;
  c.name = std::move(name);
  c.data_type = std::move(type);
  return c;
}

StructureChangePlan plan(const TableStructure& t, const TableDesign& d) {
  auto p = plan_structure_change(t, d);
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error());
  return p ? *p : StructureChangePlan{};
}

// This note is expected on MySQL plans that have something to run, a lone table rename included,
// and not on an empty plan.
const std::string kSingleAlter =
    "No MySQL a mudança vai num ALTER TABLE só: se ele falhar, a tabela fica como estava. Tabelas grandes podem "
    "ficar bloqueadas enquanto o servidor reescreve os dados.";

// `t` (id INT auto_increment key, name VARCHAR(20) unique, cust INT references c(id), g generated)
TableStructure mysql_table() {
  TableStructure t;
  t.name = "t";
  t.engine = DbKind::Mysql;
  t.columns = {col("id", "int(11)", 1, true, "auto_increment"), col("name", "varchar(20)"),
               col("cust", "int(11)"), col("g", "int(11)")};
  // CHANGE COLUMN redefines the whole column, and MySQL drops what is not restated. The collation
  // and comment are here to show that a plain rename repeats them.
  t.columns[1].collation = "utf8mb4_bin";
  t.columns[1].comment = "o nome";
  t.columns[3].generated = 2;
  t.indexes = {IndexInfo{"PRIMARY", {"id"}, "pk", true}, IndexInfo{"name", {"name"}, "u", true}};
  // The update action comes before the delete action: this CASCADE turns up later as ON DELETE
  // CASCADE.
  t.foreign_keys = {ForeignKeyInfo{"t_ibfk_1", "c", {"cust"}, {"id"}, "NO ACTION", "CASCADE"}};
  return t;
}

TEST(MysqlChangePlan, UnchangedAsksForNothing) {
  StructureChangePlan p = plan(mysql_table(), design_from_structure(mysql_table()));
  EXPECT_TRUE(plan_is_empty(p));
  EXPECT_TRUE(p.notes.empty());
  TableDesign d = design_from_structure(mysql_table());
  find(d, "id")->data_type = "varchar(5)";
  find(d, "id")->name = "id";
  // Overwrites the varchar(5) set on the same row two lines up, so what reaches the plan is
  // int(11) against INT(11), which counts as equal.
  d.columns[0].data_type = "INT(11)";  // letter case only
  EXPECT_TRUE(plan_is_empty(plan(mysql_table(), d)));
}

TEST(MysqlChangePlan, RenameKeepsExtrasAndKey) {
  TableDesign d = design_from_structure(mysql_table());
  // Trimmed first, then quoted with the backtick doubled: `full``name`.
  find(d, "name")->name = " full`name ";
  find(d, "id")->name = "key";
  StructureChangePlan p = plan(mysql_table(), d);
  // Both renames share one ALTER TABLE, in column order. The renamed key column restates NOT NULL
  // and AUTO_INCREMENT, and the primary key is neither dropped nor added again, since it still
  // covers the same column.
  EXPECT_EQ(
      p.statements,
      (Strings{
          "ALTER TABLE `t`\n  CHANGE COLUMN `id` `key` int(11) NOT NULL AUTO_INCREMENT,\n"
          "  CHANGE COLUMN `name` `full``name` varchar(20) COLLATE utf8mb4_bin NULL COMMENT 'o nome'"}));
  EXPECT_EQ(p.notes, Strings{kSingleAlter});
}

TEST(MysqlChangePlan, TableRenameOnly) {
  TableDesign d = design_from_structure(mysql_table());
  d.name = "t2";
  StructureChangePlan p = plan(mysql_table(), d);
  // With nothing else to change, no ALTER TABLE is written. new_table_name is still filled in,
  // which tells the caller where to find the table afterwards.
  EXPECT_EQ(p.statements, (Strings{"RENAME TABLE `t` TO `t2`"}));
  EXPECT_EQ(p.new_table_name, "t2");
  EXPECT_EQ(p.notes, Strings{kSingleAlter});
}

TEST(MysqlChangePlan, ItemOrderForKeyUniqueAndReferenceChanges) {
  TableDesign d = design_from_structure(mysql_table());
  find(d, "cust")->reference = ColumnReference{"other.c", "id"};
  find(d, "name")->unique = false;
  // The column gives up its own unique index and joins the key, which grows from (id) to (id,
  // name).
  find(d, "name")->primary_key = true;
  // A generated column may be dropped, although changing one is refused in a later test.
  d.columns.erase(d.columns.begin() + 3);  // g
  ColumnDesign extra = added("e", "INT");
  extra.unique = true;
  d.columns.push_back(extra);
  StructureChangePlan p = plan(mysql_table(), d);
  ASSERT_EQ(p.statements.size(), 1u);
  // Drops come first, then column changes, then the new constraints, so ADD PRIMARY KEY and ADD
  // UNIQUE find their columns in final form. "id" is redefined without AUTO_INCREMENT because the
  // key now has two columns. The reference moves to another database and keeps the delete action
  // read from the structure.
  EXPECT_EQ(
      p.statements[0],
      "ALTER TABLE `t`\n  DROP FOREIGN KEY `t_ibfk_1`,\n  DROP PRIMARY KEY,\n  DROP INDEX `name`,\n"
      "  DROP COLUMN `g`,\n  CHANGE COLUMN `id` `id` int(11) NOT NULL,\n"
      "  ADD COLUMN `e` INT NULL,\n  ADD PRIMARY KEY (`id`, `name`),\n  ADD UNIQUE (`e`),\n"
      "  ADD FOREIGN KEY (`cust`) REFERENCES `other`.`c`(`id`) ON DELETE CASCADE");
  EXPECT_EQ(p.notes.size(), 2u);  // AUTO_INCREMENT ignored, single ALTER
  EXPECT_TRUE(p.notes[0].starts_with("O AUTO_INCREMENT só vale"));
}

TEST(MysqlChangePlan, SwappedKeyOrderChangesTheKey) {
  TableStructure t = mysql_table();
  // Taken away so that the two-column key does not also cause "id" to be redefined, as it did in
  // the test above.
  t.columns[0].default_value.reset();
  t.columns[1].pk_position = 2;
  TableDesign d = design_from_structure(t);
  // The key follows the order of the design's rows, so (id, name) becomes (name, id). The columns
  // themselves are not moved.
  std::swap(d.columns[0], d.columns[1]);
  StructureChangePlan p = plan(t, d);
  ASSERT_EQ(p.statements.size(), 1u);
  EXPECT_EQ(p.statements[0],
            "ALTER TABLE `t`\n  DROP PRIMARY KEY,\n  ADD PRIMARY KEY (`name`, `id`)");
  d = design_from_structure(t);
  // Swaps "name" with "cust", which is outside the key. "id" still precedes "name", so the key is
  // unchanged and the plan stays empty.
  std::swap(d.columns[2], d.columns[1]);  // order alone
  EXPECT_TRUE(plan_is_empty(plan(t, d)));
}

TEST(MysqlChangePlan, GeneratedColumnCannotBeChanged) {
  TableDesign d = design_from_structure(mysql_table());
  find(d, "g")->not_null = true;
  // Called directly because plan() would record the expected refusal as a failure.
  auto p = plan_structure_change(mysql_table(), d);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "A coluna \"g\" é gerada (GENERATED ALWAYS AS ...): mude-a pelo SQL.");
}

TEST(MysqlChangePlan, InvalidDesignIsRefused) {
  TableDesign d = design_from_structure(mysql_table());
  // After trimming, the name differs from "id" in letter case alone, which counts as a duplicate.
  // The message shows the trimmed form.
  d.columns.push_back(added(" ID ", "int"));
  auto p = plan_structure_change(mysql_table(), d);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "A coluna \"ID\" aparece mais de uma vez.");
}

// ---------------------------------------------------------------------------------------

TableStructure sqlite_table() {
  TableStructure t;
  t.name = "t";
  t.engine = DbKind::Sqlite;
  t.columns = {col("id", "INTEGER", 1), col("a", "TEXT"), col("ab", "TEXT")};
  // The constraint mixes a bare and a quoted name on purpose, and "ab" starts with the other
  // column's name, so renaming "a" by plain text replacement would spoil it.
  t.ddl = "CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, ab TEXT, UNIQUE (a, \"ab\"))";
  t.indexes = {IndexInfo{"sqlite_autoindex_t_1", {"a", "ab"}, "u", true}};
  return t;
}

TEST(SqliteChangePlan, RenameAndAppendInPlace) {
  TableDesign d = design_from_structure(sqlite_table());
  EXPECT_TRUE(plan_is_empty(plan(sqlite_table(), d)));
  find(d, "a")->name = "b";
  StructureChangePlan p = plan(sqlite_table(), d);
  EXPECT_EQ(p.column_renames, (Pairs{{"a", "b"}}));
  EXPECT_FALSE(p.rebuild);
  EXPECT_TRUE(p.notes.empty());
  d.columns.push_back(added("n", "TEXT"));
  // A row with a blank name is treated as not filled in: it is skipped without an error, and "n"
  // is the single column added.
  d.columns.push_back(added("  ", "TEXT"));
  // Planned from the untouched structure again, so the earlier rename is still part of the design.
  p = plan(sqlite_table(), d);
  EXPECT_EQ(p.added_columns, (Strings{"\"n\" TEXT"}));
  EXPECT_FALSE(p.rebuild);
  EXPECT_TRUE(p.statements.empty());
}

TEST(SqliteChangePlan, AddedColumnsThatForceARebuild) {
  // Adds the column to a fresh design and tells whether the plan asks for a rebuild. SQLite's ADD
  // COLUMN appends at the end, so at_end = false puts the column somewhere it cannot reach.
  auto needs_rebuild = [](ColumnDesign c, bool at_end = true) {
    TableDesign d = design_from_structure(sqlite_table());
    if (at_end) d.columns.push_back(c);
    else d.columns.insert(d.columns.begin(), c);
    return plan(sqlite_table(), d).rebuild.has_value();
  };
  ColumnDesign c = added("n", "TEXT");
  EXPECT_FALSE(needs_rebuild(c));
  EXPECT_TRUE(needs_rebuild(c, false));
  // From here on the edits pile up on the same column. ADD COLUMN rejects CURRENT_TIMESTAMP and
  // parenthesised defaults, as it has no single constant to give the existing rows.
  c.default_value = "CURRENT_TIMESTAMP";
  EXPECT_TRUE(needs_rebuild(c));
  c.default_value = "random()";  // becomes (random())
  EXPECT_TRUE(needs_rebuild(c));
  c.default_value = "";
  // NOT NULL with no default would leave existing rows without a value, so it cannot be added in
  // place; the constant x below makes it possible.
  c.not_null = true;
  EXPECT_TRUE(needs_rebuild(c));
  c.default_value = "x";
  EXPECT_FALSE(needs_rebuild(c));
  // The default x is still set, and with foreign keys enforced SQLite refuses to add a REFERENCES
  // column whose default is not NULL.
  c.reference = ColumnReference{"p", ""};
  EXPECT_TRUE(needs_rebuild(c));
  c.default_value = "null";
  EXPECT_TRUE(needs_rebuild(c));
  c.default_value = "NULL";
  EXPECT_FALSE(needs_rebuild(c));
}

TEST(SqliteChangePlan, RebuildRenamesConstraintColumnsAndDropsData) {
  TableStructure t = sqlite_table();
  t.ddl =
      "CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT COLLATE NOCASE, ab TEXT, UNIQUE (a, \"ab\"))";
  TableDesign d = design_from_structure(t);
  // Read from the CREATE TABLE text, with the bare name now quoted too.
  ASSERT_EQ(d.table_constraints, (Strings{"UNIQUE (\"a\", \"ab\")"}));
  find(d, "a")->name = "new \"a\"";
  d.columns.erase(d.columns.begin() + 2);
  // The bare A and the quoted "a" both mean the renamed column, while "ab" is matched as a whole
  // name and must stay as it is.
  d.table_constraints = {"UNIQUE (A, \"ab\", \"a\")"};
  StructureChangePlan p = plan(t, d);
  ASSERT_TRUE(p.rebuild);
  EXPECT_EQ(p.column_renames, (Pairs{{"a", "new \"a\""}}));
  EXPECT_EQ(p.rebuild->temp_table, "_tavoln_tmp_t");
  EXPECT_EQ(
      p.rebuild->create_sql,
      "CREATE TABLE \"_tavoln_tmp_t\" (\n  \"id\" INTEGER PRIMARY KEY,\n  \"new \"\"a\"\"\" TEXT,\n"
      "  UNIQUE (\"new \"\"a\"\"\", \"ab\", \"new \"\"a\"\"\")\n)");
  // Both sides of the second pair carry the new name, so the copy relies on column_renames having
  // been applied to the old table first.
  EXPECT_EQ(p.rebuild->column_map, (Pairs{{"id", "id"}, {"new \"a\"", "new \"a\""}}));
  EXPECT_EQ(p.rebuild->dropped_columns, Strings{"ab"});
  // The second note is there because the structure's SQL has COLLATE NOCASE, which the new CREATE
  // TABLE above no longer shows.
  EXPECT_EQ(p.notes, (Strings{"Os dados das colunas removidas (ab) serão perdidos.",
                              "COLLATE personalizados não são preservados na reconstrução."}));
}

TEST(SqliteChangePlan, TableOptionsAloneRebuild) {
  // Switches on one option per pass: 0 is strict, 1 is without_rowid, 2 is auto_numbering. SQLite
  // can set these just when a table is created, so each one alone must lead to a rebuild.
  for (int flag = 0; flag < 3; ++flag) {
    TableDesign d = design_from_structure(sqlite_table());
    (flag == 0 ? d.strict : flag == 1 ? d.without_rowid : d.auto_numbering) = true;
    StructureChangePlan p = plan(sqlite_table(), d);
    EXPECT_TRUE(p.rebuild) << flag;
  }
}

TEST(SqliteChangePlan, GeneratedColumnsRefusedAndRenameRecorded) {
  TableStructure t = sqlite_table();
  // One generated column is enough to refuse the plan, even for an unchanged design; the MySQL
  // plan objects when such a column is edited.
  t.columns[2].generated = 3;
  auto p = plan_structure_change(t, design_from_structure(t));
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "Esta tabela tem colunas geradas (GENERATED); edite-a via SQL.");
  TableDesign d = design_from_structure(sqlite_table());
  d.name = " t2 ";
  // The new name is trimmed and recorded in the plan, the same field the MySQL rename fills.
  EXPECT_EQ(plan(sqlite_table(), d).new_table_name, "t2");
}

}  // namespace
}  // namespace tavoln::db
