// SQLite change plans carried out on a real file by the table rebuild runner and read back.
#include "db/schema/plan.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db/schema/schema_test_support.h"
#include "db/script.h"
#include "db/sql/quoting.h"
#include "db/sqlite/catalog.h"
#include "db/sqlite/connection.h"
#include "db/sqlite/rebuild.h"
#include "support/output.h"

namespace tavoln::db {
namespace {

using test::expect_same_design;
using test::find_row;

// The name in its raw form, for read() and for references. Its dot, semicolon and quotes are
// ordinary characters of one identifier.
const std::string kTable = "T.a;b \"q\"";

// Turns a raw name into the quoted form needed wherever a test pastes it into SQL.
std::string qs(std::string_view s) { return quote_ident(DbKind::Sqlite, s); }

// Every test starts from the same two-row table in a file of its own. read() and apply() take the
// connection's mutex themselves, so a test must not hold it when calling them.
class SqliteChangePlanFile : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = open_sqlite_file(test::fresh_temp_dir("sqlite_change_plan") / "p.db", true, false);
    ASSERT_TRUE(c.has_value());
    conn_ = *c;
    // UNIQUE and CHECK are table constraints that name columns, so a rename or rebuild has to
    // carry them along. Both rows satisfy them.
    run("CREATE TABLE " + qs(kTable) +
        " (id INTEGER PRIMARY KEY, \"Ol d\" TEXT DEFAULT 'x', \"a;b\" INTEGER,"
        " gone TEXT, UNIQUE (\"Ol d\", \"a;b\"), CHECK (\"a;b\" >= 0));"
        "INSERT INTO " +
        qs(kTable) + " VALUES (1, 'um', 1, 'g'), (2, 'dois', 2, 'g')");
  }
  void run(const std::string& sql) {
    auto r = execute_script(*conn_, sql);
    ASSERT_TRUE(r.has_value()) << r.error() << "\n" << sql;
  }
  TableStructure read(const std::string& name) {
    SqliteDb& db = *conn_->sqlite().db;
    std::lock_guard lock(db.mutex);
    auto t = sqlite_table_structure(db.handle, name, true);
    EXPECT_TRUE(t.has_value()) << (t ? "" : t.error());
    return t ? *t : TableStructure{};
  }
  // As the designer applies a plan: foreign keys off around the rebuild runner.
  TableStructure apply(const TableStructure& before, const TableDesign& design) {
    auto p = plan_structure_change(before, design);
    EXPECT_TRUE(p.has_value()) << (p ? "" : p.error());
    if (!p) return before;
    // A SQLite plan leaves the statement list empty; the renames, additions and rebuild sit in
    // fields of their own, which the runner reads.
    EXPECT_TRUE(p->statements.empty());
    {
      // The inner block releases the mutex before read() below locks it again.
      SqliteDb& db = *conn_->sqlite().db;
      std::lock_guard lock(db.mutex);
      EXPECT_EQ(sqlite3_exec(db.handle, "PRAGMA foreign_keys = OFF", nullptr, nullptr, nullptr),
                SQLITE_OK);
      auto notes = sqlite_rebuild_table(db.handle, before.name.view(), *p);
      (void)sqlite3_exec(db.handle, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
      EXPECT_TRUE(notes.has_value()) << (notes ? "" : notes.error());
    }
    return read(p->new_table_name.value_or(before.name.str()));
  }
  // Returns each row as one line with bars between the cells, such as 1|um|1, for at most 100
  // rows.
  std::vector<std::string> rows(const std::string& select) {
    auto r = run_script(*conn_, select, 0, 100);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    std::vector<std::string> out;
    if (r)
      for (const auto& row : r->rows) {
        std::string line;
        for (const CellValue& v : row) line += (line.empty() ? "" : "|") + value_to_string(v);
        out.push_back(line);
      }
    return out;
  }
  std::optional<Connection> conn_;
};

TEST_F(SqliteChangePlanFile, RenameAndAppendInPlace) {
  TableStructure before = read(kTable);
  TableDesign d = design_from_structure(before);
  find_row(d, "Ol d")->name = " Novo \"n\"; ";
  ColumnDesign added;
  added.name = "Ad.d";
  added.data_type = "TEXT";
  added.default_value = "z";
  d.columns.push_back(added);
  auto p = plan_structure_change(before, d);
  ASSERT_TRUE(p.has_value());
  // A rename and a plain column at the end are both within reach of SQLite's ALTER TABLE, so the
  // table is not copied.
  EXPECT_FALSE(p->rebuild);
  TableStructure after = apply(before, d);
  // The bare z was taken as text and written as a quoted literal, and that quoted form is what the
  // catalog gives back.
  find_row(d, "Ad.d")->default_value = "'z'";
  // The kept UNIQUE follows the column's new name.
  d.table_constraints = {"CHECK (\"a;b\" >= 0)", "UNIQUE (\"Novo \"\"n\"\";\", \"a;b\")"};
  expect_same_design(design_from_structure(after), d);
  // The rows were there before the column, yet they show its default.
  EXPECT_EQ(rows("SELECT * FROM " + qs(kTable) + " ORDER BY id"),
            (std::vector<std::string>{"1|um|1|g|z", "2|dois|2|g|z"}));
}

TEST_F(SqliteChangePlanFile, RebuildKeepsRowsUnderNewNames) {
  TableStructure before = read(kTable);
  TableDesign d = design_from_structure(before);
  find_row(d, "Ol d")->name = "New";
  // ALTER TABLE cannot change a declared type, so this edit calls for a rebuild. NOT NULL can be
  // added too, as both rows have a value.
  find_row(d, "a;b")->data_type = "REAL";
  find_row(d, "a;b")->not_null = true;
  d.columns.erase(d.columns.begin() + 3);  // gone
  d.strict = false;
  d.name = "Out.ro \"t\"";
  auto p = plan_structure_change(before, d);
  ASSERT_TRUE(p.has_value());
  ASSERT_TRUE(p->rebuild);
  // The note names the lost column; the plan itself touches nothing, so these checks can run
  // before apply() makes the same plan again.
  EXPECT_EQ(p->notes,
            (std::vector<std::string>{"Os dados das colunas removidas (gone) serão perdidos."}));
  TableStructure after = apply(before, d);
  // The design still lists its constraints under the old column name, so the expected text is set
  // by hand with "New".
  d.table_constraints = {"CHECK (\"a;b\" >= 0)", "UNIQUE (\"New\", \"a;b\")"};
  expect_same_design(design_from_structure(after), d);
  // The REAL column turns the copied integers into 1.0 and 2.0, and the values of "gone" are
  // missing.
  EXPECT_EQ(rows("SELECT * FROM " + qs("Out.ro \"t\"") + " ORDER BY id"),
            (std::vector<std::string>{"1|um|1.0", "2|dois|2.0"}));
}

TEST_F(SqliteChangePlanFile, NewTableTextRunsAsIs) {
  TableDesign d = new_table_design(DbKind::Sqlite);
  d.name = "N\"ova; x";
  d.auto_numbering = true;
  d.strict = true;
  d.columns[1].name = "Tex.to \"q\"";
  // SQLite takes an expression default in parentheses only, so the generated CREATE TABLE has to
  // add them for run() to succeed.
  d.columns[1].default_value = "datetime('now')";
  ColumnDesign ref;
  ref.name = "ref";
  ref.data_type = "INTEGER";
  // Points at the table SetUp made; the reference takes the raw name, and the quoting happens when
  // the SQL is written.
  ref.reference = ColumnReference{kTable, "id"};
  ref.ref_actions = "ON DELETE CASCADE";
  d.columns.push_back(ref);
  // validate_design returns something when it objects, so a false result means the design was
  // accepted.
  ASSERT_FALSE(validate_design(d));
  run(create_table_from_design(d, d.name));
  TableStructure t = read(d.name);
  TableDesign got = design_from_structure(t);
  d.columns[1].default_value = "datetime('now')";
  expect_same_design(got, d);
  EXPECT_TRUE(t.strict);
}

}  // namespace
}  // namespace tavoln::db
