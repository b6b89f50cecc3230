// The schema summary for AI assistants, over structures read from a real SQLite file.
#include "db/schema/summary.h"

#include <gtest/gtest.h>

#include "db/script.h"
#include "db/sqlite/catalog.h"
#include "db/sqlite/connection.h"
#include "support/output.h"

namespace tavoln::db {
namespace {

// Builds a small SQLite schema in a fresh file, reads its structures back through the catalogue
// and compares the text schema_summary_text makes of them, for the whole database and for one
// table. The fixture keeps the structures in structures_ in the order of its name list, view
// first, and the tests depend on that order both by index and in the expected text. The last test
// needs no database: it builds a view by hand to check where a long definition is cut.
class SchemaSummary : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = open_sqlite_file(test::fresh_temp_dir("schema_summary") / "s.db", true, false);
    ASSERT_TRUE(c.has_value());
    conn_ = *c;
    // The view comes before its table, which SQLite accepts because it resolves a view's names
    // when the view is used. The line breaks and extra spaces in the view and in the CHECK are
    // deliberate input: the summary is expected to print both on one line with single spaces.
    auto r = execute_script(*conn_, R"(
      CREATE VIEW v AS
        SELECT id, name FROM customers;
      CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, email TEXT DEFAULT 'x');
      CREATE UNIQUE INDEX ux_email ON customers (email);
      CREATE TABLE orders (
        id INTEGER PRIMARY KEY,
        cust INTEGER REFERENCES customers ON DELETE CASCADE,
        parent INTEGER REFERENCES orders (id),
        nopk INTEGER REFERENCES loose,
        total REAL CHECK (total   >=
          0)
      ) STRICT;
      CREATE TABLE lines (o INTEGER, n INTEGER, qty INT NOT NULL, PRIMARY KEY (n, o),
        FOREIGN KEY (o, n) REFERENCES pairs (a, b));
      CREATE TABLE loose (x);
    )");
    ASSERT_TRUE(r.has_value()) << r.error();
    for (const char* name : {"v", "customers", "orders", "lines", "loose"}) {
      SqliteDb& db = *conn_->sqlite().db;
      // The raw handle is used under the connection's mutex, taken anew for each name and released
      // at the end of the pass.
      std::lock_guard lock(db.mutex);
      auto t = sqlite_table_structure(db.handle, name, false);
      ASSERT_TRUE(t.has_value()) << t.error();
      structures_.push_back(*t);
    }
  }
  std::optional<Connection> conn_;
  std::vector<TableStructure> structures_;
};

TEST_F(SchemaSummary, WholeDatabaseTablesThenViews) {
  // Index 1 is customers, the second name in the fixture's list. It alone gets a row count, so the
  // other headings must print none.
  structures_[1].row_count = 3;
  // A reference without a column is resolved: customers has the key id, while loose has no primary
  // key and becomes loose.rowid. PK(n, o) follows the order of the key, not of the columns. UNIQUE
  // on name shows as UQ, but the separate index on email goes to the indexes line.
  EXPECT_EQ(schema_summary_text(DbKind::Sqlite, "loja", structures_, std::nullopt),
            "SQLite database \"loja\" — 4 tables, 1 views.\n"
            "Notation: PK primary key · NN not null · UQ unique · FK→table.column · default=expr\n"
            "\n"
            "TABLE customers (~3 rows)\n"
            "  id INTEGER PK\n"
            "  name TEXT NN UQ\n"
            "  email TEXT default='x'\n"
            "  indexes: unique ux_email(email)\n"
            "  referenced by: orders.cust\n"
            "\n"
            "TABLE orders [STRICT]\n"
            "  id INTEGER PK\n"
            "  cust INTEGER FK→customers.id (on delete cascade)\n"
            "  parent INTEGER FK→orders.id\n"
            "  nopk INTEGER FK→loose.rowid\n"
            "  total REAL\n"
            "  CHECK total >= 0\n"
            "  referenced by: orders.parent\n"
            "\n"
            "TABLE lines\n"
            "  o INTEGER\n"
            "  n INTEGER\n"
            "  qty INT NN\n"
            "  PK(n, o)\n"
            "  FK(o, n) → pairs(a, b)\n"
            "\n"
            "TABLE loose\n"
            "  x\n"
            "  referenced by: orders.nopk\n"
            "\n"
            "VIEW v (id, name)\n"
            "  = SELECT id, name FROM customers\n");
}

TEST_F(SchemaSummary, TableModeListsRelatedTables) {
  std::string text =
      schema_summary_text(DbKind::Sqlite, "loja", structures_, std::string("orders"));
  EXPECT_TRUE(text.starts_with(
      "Table \"orders\" from SQLite database \"loja\".\n"
      "Notation: PK primary key · NN not null · UQ unique · FK→table.column · default=expr\n"
      "\nTABLE orders [STRICT]\n"))
      << text;
  // The table orders points at customers, loose and itself; the reference to itself adds no entry
  // here.
  EXPECT_TRUE(text.ends_with("\nRelated tables:\n  customers(id PK, name, email)\n  loose(x)\n"))
      << text;
  // An unknown table is not an error: the text stops after the heading and the notation.
  EXPECT_EQ(
      schema_summary_text(DbKind::Sqlite, "loja", structures_, std::string("nada")),
      "Table \"nada\" from SQLite database \"loja\".\n"
      "Notation: PK primary key · NN not null · UQ unique · FK→table.column · default=expr\n");
}

TEST(SchemaSummaryText, HeaderNamesTheEngineAndLongViewsAreCut) {
  TableStructure v;
  v.name = "public_v";
  v.is_view = true;
  v.engine = DbKind::Postgres;
  v.ddl = "CREATE VIEW \"public_v\" as\n SELECT '" + std::string(400, 'x') + std::string(400, 'e') +
          "'";
  // The first lower-case e opens the run of 400, so two of its bytes become one two-byte letter.
  // The cut at 700 then falls after it: 8 for SELECT, space and quote, 400 x, 1 é and 291 e make
  // 700 characters but 701 bytes, so a cut counted in bytes would leave 699.
  v.ddl->replace(v.ddl->find('e'), 2, "é");
  std::string text = schema_summary_text(DbKind::Postgres, "prod", {v}, std::nullopt);
  EXPECT_TRUE(text.starts_with("PostgreSQL database \"prod\" — 0 tables, 1 views.\n")) << text;
  std::string body = text.substr(text.find("  = ") + 4);
  EXPECT_TRUE(body.ends_with("…\n"));
  body = body.substr(0, body.size() - std::string("…\n").size());
  std::size_t chars = 0;
  // UTF-8 continuation bytes have 10 as their top bits; counting the others counts characters.
  for (unsigned char c : body) chars += (c & 0xC0) != 0x80;
  EXPECT_EQ(chars, 700u);
  EXPECT_TRUE(schema_summary_text(DbKind::Mysql, "m", {}, std::string("t"))
                  .starts_with("Table \"t\" from MySQL database \"m\".\n"));
}

}  // namespace
}  // namespace tavoln::db
