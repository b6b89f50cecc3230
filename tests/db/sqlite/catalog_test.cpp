// The SQLite catalogue readers on a real file: listing, columns, keys, indexes, options.
#include "db/sqlite/catalog.h"

#include <gtest/gtest.h>

#include "db/script.h"
#include "db/sqlite/connection.h"
#include "support/output.h"

namespace tavoln::db {
namespace {

// Reads table lists and structures back from a real SQLite file whose schema is built to hit the
// special cases: composite and bare foreign keys, generated columns, an expression index, a view,
// and a name with a quote in it. SetUp runs the schema as one script and keeps the connection;
// read fetches one structure under the connection's mutex. The tests then compare single fields
// with what the schema declares.
class SqliteCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = open_sqlite_file(test::fresh_temp_dir("sqlite_catalog") / "c.db", true, false);
    ASSERT_TRUE(c.has_value());
    conn_ = *c;
    auto r = execute_script(*conn_, R"(
      CREATE TABLE p (x INTEGER, y TEXT, PRIMARY KEY (x, y));
      CREATE TABLE sqlitedata (id INTEGER PRIMARY KEY);
      CREATE TABLE Alfa (id TEXT PRIMARY KEY, e TEXT UNIQUE) WITHOUT ROWID;
      CREATE TABLE c (
        id INTEGER PRIMARY KEY,
        a INTEGER NOT NULL DEFAULT 0,
        b TEXT DEFAULT 'x',
        g INTEGER GENERATED ALWAYS AS (a * 2) VIRTUAL,
        s INTEGER GENERATED ALWAYS AS (a * 3) STORED,
        FOREIGN KEY (a, b) REFERENCES p (x, y) ON DELETE CASCADE,
        FOREIGN KEY (id) REFERENCES sqlitedata
      ) STRICT;
      CREATE INDEX ix_expr ON c (lower(b), a);
      CREATE INDEX "ab" ON c (b);
      CREATE VIEW v AS SELECT a, b FROM c;
      CREATE TABLE "q""t" (a);
      INSERT INTO "q""t" VALUES (1), (2);
      INSERT INTO sqlitedata VALUES (1);
    )");
    ASSERT_TRUE(r.has_value()) << r.error();
  }
  TableStructure read(std::string_view name, bool count = false) {
    SqliteDb& db = *conn_->sqlite().db;
    std::lock_guard lock(db.mutex);
    auto t = sqlite_table_structure(db.handle, name, count);
    EXPECT_TRUE(t.has_value()) << (t ? "" : t.error());
    // On failure the tests get an empty structure, so their own size checks stop them before any
    // indexing.
    return t ? *t : TableStructure{};
  }
  // Empty until SetUp has opened the file.
  std::optional<Connection> conn_;
};

TEST_F(SqliteCatalog, ListsUserObjectsIncludingSqlitePrefixedNames) {
  // Takes the whole SqliteDb and is called without the mutex, unlike sqlite_table_structure, which
  // gets the raw handle while the caller holds it.
  auto list = list_sqlite_tables(*conn_->sqlite().db);
  ASSERT_TRUE(list.has_value());
  std::vector<std::string> names;
  for (const TableEntry& e : *list) names.push_back(e.name.str() + (e.is_view ? "(v)" : ""));
  // SQLite reserves names starting with "sqlite_", and sqlitedata is not one. In a LIKE pattern
  // the underscore matches any character, so an unescaped 'sqlite_%' would hide this table.
  EXPECT_EQ(names, (std::vector<std::string>{"Alfa", "c", "p", "q\"t", "sqlitedata", "v(v)"}));
}

TEST_F(SqliteCatalog, TableColumnsKeysAndIndexes) {
  TableStructure t = read("c");
  EXPECT_TRUE(t.strict);
  EXPECT_FALSE(t.without_rowid);
  ASSERT_EQ(t.columns.size(), 5u);
  EXPECT_EQ(t.columns[0].pk_position, 1);
  EXPECT_TRUE(t.columns[1].not_null);
  // Defaults are kept as SQL text, so the number is the string 0 and the text default keeps its
  // quotes.
  EXPECT_EQ(t.columns[1].default_value->view(), "0");
  EXPECT_EQ(t.columns[2].default_value->view(), "'x'");
  EXPECT_FALSE(t.columns[0].default_value.has_value());
  // 2 marks a virtual generated column and 3 a stored one, the same values as in SQLite's
  // table_xinfo.
  EXPECT_EQ(t.columns[3].generated, 2);
  EXPECT_EQ(t.columns[4].generated, 3);
  ASSERT_EQ(t.foreign_keys.size(), 2u);
  const ForeignKeyInfo* composite = &t.foreign_keys[0];
  const ForeignKeyInfo* bare = &t.foreign_keys[1];
  // The order of the two keys is not part of the check; the one with two columns is the composite
  // key.
  if (composite->columns.size() != 2) std::swap(composite, bare);
  EXPECT_EQ(composite->columns, (std::vector<SharedText>{"a", "b"}));
  EXPECT_EQ(composite->ref_columns, (std::vector<SharedText>{"x", "y"}));
  EXPECT_EQ(composite->on_delete, "CASCADE");
  EXPECT_EQ(composite->on_update, "NO ACTION");
  // REFERENCES sqlitedata names no columns, and the list stays empty instead of being filled with
  // that table's key.
  EXPECT_TRUE(bare->ref_columns.empty());
  ASSERT_EQ(t.indexes.size(), 2u);  // INTEGER PRIMARY KEY has no index
  EXPECT_EQ(t.indexes[0].name.view(), "ab");
  EXPECT_EQ(t.indexes[1].columns, (std::vector<SharedText>{"a"}));  // expression part left out
  EXPECT_EQ(t.indexes[1].origin, "c");
  EXPECT_EQ(t.engine, DbKind::Sqlite);
}

TEST_F(SqliteCatalog, PrimaryKeyIndexOptionsViewAndCounts) {
  TableStructure p = read("p", true);
  ASSERT_EQ(p.indexes.size(), 1u);
  EXPECT_EQ(p.indexes[0].origin, "pk");
  // A counted empty table gives 0, which differs from having no count.
  EXPECT_EQ(p.row_count, 0);
  TableStructure a = read("Alfa");
  EXPECT_TRUE(a.without_rowid);
  TableStructure v = read("v", true);
  EXPECT_TRUE(v.is_view);
  // A view gets no count even when one is asked for.
  EXPECT_FALSE(v.row_count.has_value());
  EXPECT_EQ(v.columns.size(), 2u);
  EXPECT_TRUE(v.foreign_keys.empty());
  // The name holds a double quote, so counting works only if it is doubled inside the quoted name.
  EXPECT_EQ(read("q\"t", true).row_count, 2);
}

TEST_F(SqliteCatalog, MissingOrDifferentlyCasedNameIsGone) {
  SqliteDb& db = *conn_->sqlite().db;
  // Called directly and not through read, which would record the expected error as a failure.
  std::lock_guard lock(db.mutex);
  EXPECT_EQ(sqlite_table_structure(db.handle, "pedidos", false).error(),
            "\"pedidos\" não existe mais no banco");
  // The table is Alfa. SQLite itself would accept alfa, but this lookup needs the exact case.
  EXPECT_EQ(sqlite_table_structure(db.handle, "alfa", false).error(),
            "\"alfa\" não existe mais no banco");
}

}  // namespace
}  // namespace tavoln::db
