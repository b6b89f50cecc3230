// The structure grid's rows from a structure (types, keys, unique columns, references), and the
// structure read on a real SQLite file and the PostgreSQL server: the creation text, the summary
// with the related tables and the row count, and a table that is gone.
#include "screens/table_view/structure_mode.h"

#include <gtest/gtest.h>

#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "support/labels.h"
#include "support/output.h"

namespace tavoln::ui {
namespace {

// Checks how a table's structure becomes the text rows of the structure grid, first from a
// structure filled in memory and then from tables created on live databases. The live tests run a
// script, load the table with load_structure_job and pass the loaded structure to
// structure_grid_rows, the same function the in-memory test calls. row_texts turns a row into
// strings so that one assertion compares all its cells, in the order name, type, not null, unique,
// default, key, reference. The job reads the database when it is called, so the script has to
// succeed first.
std::vector<std::string> row_texts(const db::Row& row) {
  std::vector<std::string> out;
  for (const auto& cell : row) out.push_back(db::value_to_string(cell));
  return out;
}

// A pk of 0 means the column is outside the primary key; key positions count from 1, so
// column("b", "", 2, true) is shown as "PK 2". The defaults give a nullable column with no key.
db::ColumnInfo column(const char* name, const char* type, std::int64_t pk = 0, bool nn = false) {
  db::ColumnInfo c;
  c.name = db::SharedText(name);
  c.data_type = db::SharedText(type);
  c.pk_position = pk;
  c.not_null = nn;
  return c;
}

TEST(StructureGridRows, KeysUniqueColumnsAndReferences) {
  db::TableStructure s;
  s.columns = {column("a", "integer", 1, true),
               column("b", "", 2, true),
               column("u", "text"),
               column("m1", "text"),
               column("m2", "text"),
               column("x", "text")};
  // Index 2 is "u". The quotes belong to the default's SQL text and reach the grid as they are.
  s.columns[2].default_value = db::SharedText("'z'");
  // "u_one" meets all that "sim" needs: it is unique, has the origin "u" and covers one column.
  s.indexes = {
      {db::SharedText("u_one"), {db::SharedText("u")}, "u", true},
      // Two columns, and a unique index made outside a constraint: neither marks a column.
      {db::SharedText("u_two"), {db::SharedText("m1"), db::SharedText("m2")}, "u", true},
      {db::SharedText("ix"), {db::SharedText("x")}, "c", true},
  };
  // The key to "p" names no referenced column, so m1 shows the table alone, "p", where a shows
  // "t.x".
  s.foreign_keys = {
      {{},
       db::SharedText("t"),
       {db::SharedText("a"), db::SharedText("b")},
       {db::SharedText("x"), db::SharedText("y")},
       "",
       ""},
      {{}, db::SharedText("p"), {db::SharedText("m1")}, {}, "", ""},
      // Only the first key naming a column is shown.
      {{}, db::SharedText("later"), {db::SharedText("a")}, {db::SharedText("id")}, "", ""},
  };
  const StructureRows rows = structure_grid_rows(s);
  std::vector<std::string> names;
  for (const auto& c : rows.columns) names.push_back(c.name.str());
  EXPECT_EQ(names, (std::vector<std::string>{"coluna", "tipo", "não nulo", "único", "padrão",
                                             "chave", "referência"}));
  using R = std::vector<std::string>;
  // Stops the test here if a row is lacking, as the lines below index up to rows[5].
  ASSERT_EQ(rows.rows.size(), 6u);
  EXPECT_EQ(row_texts(rows.rows[0]), (R{"a", "integer", "sim", "", "", "PK 1", "t.x"}));
  EXPECT_EQ(row_texts(rows.rows[1]), (R{"b", "—", "sim", "", "", "PK 2", "t.x"}));
  EXPECT_EQ(row_texts(rows.rows[2]), (R{"u", "text", "", "sim", "'z'", "", ""}));
  EXPECT_EQ(row_texts(rows.rows[3]), (R{"m1", "text", "", "", "", "", "p"}));
  EXPECT_EQ(row_texts(rows.rows[4]), (R{"m2", "text", "", "", "", "", ""}));
  EXPECT_EQ(row_texts(rows.rows[5]), (R{"x", "text", "", "", "", "", ""}));
}

class StructureJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name goes into the directory, so each test of this fixture gets a database file
    // of its own.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    path_ = test::fresh_temp_dir("structure-job-" + name) / "s.db";
    auto c = db::open_sqlite_file(path_, true, false);
    ASSERT_TRUE(c) << c.error();
    conn_ = db::Connection{std::move(*c)};
  }
  std::filesystem::path path_;
  db::Connection conn_;
};

TEST_F(StructureJobTest, ReadsTextsAndCountAndReportsATableGone) {
  // UNIQUE on n is a table constraint, which SQLite backs with an automatic index of origin "u";
  // that is what makes n show "sim" further down.
  ASSERT_TRUE(db::execute_script(conn_,
                                 "CREATE TABLE p (id INTEGER PRIMARY KEY, n TEXT UNIQUE);"
                                 "CREATE TABLE c (id INTEGER PRIMARY KEY, p_id INTEGER "
                                 "REFERENCES p(id));"
                                 "INSERT INTO p VALUES (1, 'a'), (2, 'b')"));
  auto loaded = load_structure_job(conn_, "p");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->structure.row_count, 2);
  ASSERT_TRUE(loaded->structure.ddl);
  EXPECT_TRUE(loaded->structure.ddl->starts_with("CREATE TABLE p")) << *loaded->structure.ddl;
  EXPECT_NE(loaded->summary.find("TABLE p (~2 rows)"), std::string::npos) << loaded->summary;
  EXPECT_NE(loaded->summary.find("Related tables:"), std::string::npos) << loaded->summary;
  // p declares no foreign key itself: this line can only come from looking at the other tables,
  // where c.p_id points to it.
  EXPECT_NE(loaded->summary.find("referenced by: c.p_id"), std::string::npos) << loaded->summary;
  EXPECT_NE(loaded->summary.find("  c(id PK, p_id)"), std::string::npos) << loaded->summary;
  EXPECT_EQ(row_texts(structure_grid_rows(loaded->structure).rows[1]),
            (std::vector<std::string>{"n", "TEXT", "", "sim", "", "", ""}));

  // A table that is gone has to come back as an error with its name, not as a structure with no
  // columns.
  auto gone = load_structure_job(conn_, "nada");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "\"nada\" não existe mais no banco");
}

class StructureJobPg : public test::PgSchemaTest {
 protected:
  // The space in the prefix makes a schema name that SQL accepts only in quotes.
  StructureJobPg() : PgSchemaTest("sjb ") {}
};

TAVOLN_TEST_LABELS(StructureJobPg, pg);

TEST_F(StructureJobPg, SchemaQualifiedTableWithCompositeKey) {
  // The script needs the quoted name in q_, while the job below gets the plain schema_ and has to
  // do its own quoting.
  ASSERT_TRUE(db::execute_script(*conn_, "CREATE TABLE " + q_ +
                                             ".t (a int, b int, v text NOT NULL, "
                                             "PRIMARY KEY (a, b))"));
  auto loaded = load_structure_job(*conn_, schema_ + ".t");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->structure.row_count, 0);
  ASSERT_TRUE(loaded->structure.ddl);
  EXPECT_NE(loaded->structure.ddl->find("CREATE TABLE"), std::string::npos);
  const auto rows = structure_grid_rows(loaded->structure).rows;
  ASSERT_EQ(rows.size(), 3u);
  // Cell 5 is the key and cell 2 is not null: b is second in PRIMARY KEY (a, b), and v is NOT NULL
  // without being in the key.
  EXPECT_EQ(db::value_to_string(rows[1][5]), "PK 2");
  EXPECT_EQ(db::value_to_string(rows[2][2]), "sim");
}

}  // namespace
}  // namespace tavoln::ui
