// The MySQL catalogue readers: recorded MySQL 8 information_schema rows drive the branches
// MariaDB cannot show (expression defaults, functional key parts); MariaDB 10.11 for the rest.
#include "db/mysql/catalog.h"

#include <gtest/gtest.h>

#include <map>

#include "db/script.h"
#include "mysql_test_support.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

// Answers each query by the first entry whose key the SQL text contains.
class RecordedRows : public MysqlRowSource {
 public:
  // Searched in order, so when a query contains the keys of two entries the earlier one answers.
  // Keep a more specific key ahead of a general one.
  std::vector<std::pair<std::string, MysqlRows>> answers;
  std::vector<std::vector<std::string>> params_seen;
  std::expected<MysqlRows, MysqlError> query(std::string_view sql,
                                             const std::vector<std::string>& params) override {
    // Recorded before the lookup, so a query that no entry answers still takes its place and index
    // 0 is the first query sent.
    params_seen.push_back(params);
    for (const auto& [key, rows] : answers)
      if (sql.find(key) != std::string_view::npos) return rows;
    // An unknown query looks like one that found no rows and not like a failure. An object without
    // answers therefore plays a database in which the table does not exist.
    return MysqlRows{};
  }
};

// SQL NULL in a recorded row, which is not the same as "". A collation of N means the column has
// none, while an empty extra or comment is what the server really sends.
const MysqlCell N = std::nullopt;

// As MySQL 8.0.36 answers for:
//   CREATE TABLE pedidos (b INT, a INT, id BINARY(16) DEFAULT (uuid_to_bin(uuid())),
//     criado TIMESTAMP DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
//     n INT AUTO_INCREMENT UNIQUE, nome VARCHAR(9) COLLATE utf8mb4_bin COMMENT 'quem',
//     total INT AS (a * 2) VIRTUAL, cliente INT, PRIMARY KEY (b, a), INDEX ix_f ((a + 1), b),
//     FOREIGN KEY (cliente) REFERENCES vendas.clientes (id) ON DELETE CASCADE)
RecordedRows mysql8_pedidos() {
  RecordedRows r;
  // The column rows hold name, type, nullable, default, extra, collation and comment, in that
  // order. The cells are read by position, so a row has to keep this order.
  r.answers = {
      {"SELECT table_type, table_collation", {{"BASE TABLE", "utf8mb4_0900_ai_ci"}}},
      {"SELECT column_name, column_type",
       {{"b", "int", "NO", N, "", N, ""},
        {"a", "int", "NO", N, "", N, ""},
        {"id", "binary(16)", "YES", "uuid_to_bin(uuid())", "DEFAULT_GENERATED", N, ""},
        {"criado", "timestamp", "YES", "CURRENT_TIMESTAMP",
         "DEFAULT_GENERATED on update CURRENT_TIMESTAMP", N, ""},
        {"n", "int", "NO", N, "auto_increment", N, ""},
        {"nome", "varchar(9)", "YES", N, "", "utf8mb4_bin", "quem"},
        {"total", "int", "YES", N, "VIRTUAL GENERATED", N, ""},
        {"cliente", "int", "YES", N, "", N, ""}}},
      {"AND index_name = 'PRIMARY'", {{"b"}, {"a"}}},
      {"FROM information_schema.key_column_usage",
       {{"pedidos_ibfk_1", "cliente", "vendas", "clientes", "id"}}},
      {"FROM information_schema.referential_constraints",
       {{"pedidos_ibfk_1", "NO ACTION", "CASCADE"}}},
      {"SELECT DATABASE()", {{"loja"}}},
      {"SELECT index_name, column_name, non_unique",
       {{"PRIMARY", "b", "0"},
        {"PRIMARY", "a", "0"},
        {"cliente", "cliente", "1"},
        {"ix_f", N, "1"},
        {"ix_f", "b", "1"},
        {"n", "n", "0"}}},
      {"SHOW CREATE TABLE", {{"pedidos", "CREATE TABLE `pedidos` (...)"}}},
      {"SELECT COUNT(*)", {{"12"}}},
  };
  return r;
}

TEST(MysqlCatalogRecorded, Mysql8TableStructure) {
  RecordedRows rows = mysql8_pedidos();
  auto t = mysql_table_structure(rows, "pedidos", true, false);
  ASSERT_TRUE(t.has_value()) << t.error();
  ASSERT_EQ(t->columns.size(), 8u);
  const auto& c = t->columns;
  // Positions count from 1 and follow the rows of the PRIMARY query; 0 would be no place in the
  // key.
  EXPECT_EQ(c[0].pk_position, 1);
  EXPECT_EQ(c[1].pk_position, 2);
  // The server reports an expression default without its outer parentheses, though the syntax
  // requires them, so the reader puts them back. CURRENT_TIMESTAMP carries the same
  // DEFAULT_GENERATED mark but must stay bare.
  EXPECT_EQ(c[2].default_value->view(), "(uuid_to_bin(uuid()))");
  EXPECT_EQ(c[3].default_value->view(), "CURRENT_TIMESTAMP");
  // Taken from the extra text, out of what follows "on update".
  EXPECT_EQ(c[3].on_update, "CURRENT_TIMESTAMP");
  // The default cell is NULL for this column; the text shown comes from its extra cell.
  EXPECT_EQ(c[4].default_value->view(), "auto_increment");
  EXPECT_EQ(c[5].collation, "utf8mb4_bin");
  EXPECT_EQ(c[5].comment, "quem");
  EXPECT_FALSE(c[0].collation.has_value());
  EXPECT_EQ(c[6].generated, 2);
  EXPECT_FALSE(c[7].default_value.has_value());
  ASSERT_EQ(t->foreign_keys.size(), 1u);
  // The referenced table is in vendas while DATABASE() answers loja, so the name needs its schema.
  // Within the same database the bare name is used, as the MariaDB test below shows for p.
  EXPECT_EQ(t->foreign_keys[0].ref_table.view(), "vendas.clientes");
  EXPECT_EQ(t->foreign_keys[0].on_delete, "CASCADE");
  ASSERT_EQ(t->indexes.size(), 4u);
  EXPECT_EQ(t->indexes[0].origin, "pk");
  // Six index rows fold into four indexes by name. A functional key part has no column name, so
  // its NULL cell becomes a fixed label and still holds its place ahead of b.
  EXPECT_EQ(t->indexes[2].columns, (std::vector<SharedText>{"(expressão)", "b"}));
  EXPECT_EQ(t->indexes[3].origin, "u");
  EXPECT_EQ(t->row_count, 12);
  EXPECT_EQ(t->ddl, "CREATE TABLE `pedidos` (...)");
  // The table name travels as a bound parameter of the first query, not inside the SQL text.
  EXPECT_EQ(rows.params_seen[0], (std::vector<std::string>{"pedidos"}));
}

TEST(MysqlCatalogRecorded, MissingTableAndFailedShowCreate) {
  RecordedRows none;
  EXPECT_EQ(mysql_table_structure(none, "x", false, false).error(), "\"x\" não existe neste banco");
  EXPECT_EQ(mysql_show_create_table(none, "x").error(), "\"x\" não existe neste banco");
}

TEST(MysqlCatalogRecorded, RowKeysPreferThePrimaryKeyThenANotNullUniqueIndex) {
  RecordedRows r;
  r.answers = {{"FROM information_schema.columns",
                {{"b", "NO", "int"}, {"a", "NO", "enum"}, {"nome", "YES", "varchar"}}},
               {"non_unique = 0", {{"PRIMARY", "b", ""}, {"PRIMARY", "a", ""}}}};
  // The sort column comes first, then the primary key in its own order, so the result is nome, b,
  // a. The backtick in the table name has to be doubled in each expression.
  auto keys = mysql_row_edit_info(r, "t`x", std::make_pair(std::string("nome"), true));
  ASSERT_TRUE(keys.has_value());
  ASSERT_EQ(keys->size(), 3u);
  EXPECT_EQ((*keys)[0].expression, "`t``x`.`nome`");
  EXPECT_TRUE((*keys)[0].descending);
  // nome may be NULL, and a comparison with NULL is never true, so it cannot serve to find the row
  // again.
  EXPECT_FALSE((*keys)[0].usable);
  EXPECT_TRUE((*keys)[1].usable);
  EXPECT_FALSE((*keys)[2].usable);  // enum
  RecordedRows nullable;
  nullable.answers = {
      {"FROM information_schema.columns", {{"id", "NO", "int"}, {"e", "YES", "varchar"}}},
      {"non_unique = 0", {{"u", "e", "YES"}}}};
  // The one unique index is on a nullable column. Such an index accepts several rows with NULL, so
  // it does not identify a row and e must not be marked usable.
  keys = mysql_row_edit_info(nullable, "t", std::make_pair(std::string("id"), false));
  ASSERT_EQ(keys->size(), 3u);
  EXPECT_TRUE((*keys)[0].usable);
  EXPECT_EQ(std::get<std::string>((*keys)[2].column), "e");
  EXPECT_FALSE((*keys)[2].usable);
  // With no sort column and no key that identifies a row, the list is empty.
  EXPECT_TRUE(mysql_row_edit_info(nullable, "t", std::nullopt)->empty());
}

class MysqlCatalogMysql : public ::testing::Test {
 protected:
  static std::string db_name() { return test::suite_database("catalog"); }
  static void TearDownTestSuite() {
    if (!test::env_or_empty("TAVOLN_TEST_MYSQL_HOST").empty()) test::drop_mysql_db(db_name());
  }
  // Runs before each test and uses plain CREATE TABLE, so it depends on the open call handing over
  // a database without these tables.
  void SetUp() override {
    TAVOLN_REQUIRE_MYSQL();
    auto c = test::open_mysql_db(db_name(), true);
    ASSERT_TRUE(c.has_value()) << c.error();
    conn_ = *c;
    // The table name holds a backtick and a semicolon, so the script splitter must not cut the
    // statement inside the quoted name.
    auto r = execute_script(*conn_, R"(
      CREATE TABLE p (id INT PRIMARY KEY);
      CREATE TABLE `a``b;c` (
        b INT NOT NULL, a INT NOT NULL, nota VARCHAR(5) DEFAULT NULL, n VARCHAR(3) DEFAULT 'x',
        pid INT, PRIMARY KEY (b, a), CONSTRAINT fk_p FOREIGN KEY (pid) REFERENCES p (id)
          ON DELETE SET NULL ON UPDATE CASCADE);
      INSERT INTO p VALUES (1), (2);
      CREATE VIEW v AS SELECT id FROM p;
    )");
    ASSERT_TRUE(r.has_value()) << r.error();
  }
  // Empty until SetUp has opened the connection, and still empty if opening failed.
  std::optional<Connection> conn_;
};

TAVOLN_TEST_LABELS(MysqlCatalogMysql, mysql);

TEST_F(MysqlCatalogMysql, ListsAndReadsTablesWithHostileNames) {
  auto list = list_mysql_tables(conn_->mysql());
  ASSERT_TRUE(list.has_value()) << list.error();
  EXPECT_EQ(*list, (std::vector<TableEntry>{{"a`b;c", false}, {"p", false}, {"v", true}}));
  // The lock is declared before the row source that uses its client, so it is released after the
  // source is gone.
  auto lock = lock_mysql_conn(conn_->mysql());
  ASSERT_TRUE(lock.has_value());
  MysqlClientRows rows(lock->client());
  auto t = mysql_table_structure(rows, "a`b;c", true, true);
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_EQ(t->row_count, 0);
  ASSERT_EQ(t->columns.size(), 5u);
  EXPECT_EQ(t->columns[0].pk_position, 1);
  EXPECT_EQ(t->columns[1].pk_position, 2);
  EXPECT_FALSE(t->columns[2].default_value.has_value());  // MariaDB writes the text NULL
  // MariaDB reports a text default with its quotes, and these are kept as part of the default.
  EXPECT_EQ(t->columns[3].default_value->view(), "'x'");
  ASSERT_EQ(t->foreign_keys.size(), 1u);
  EXPECT_EQ(t->foreign_keys[0].name.view(), "fk_p");
  EXPECT_EQ(t->foreign_keys[0].ref_table.view(), "p");
  EXPECT_EQ(t->foreign_keys[0].on_delete, "SET NULL");
  EXPECT_EQ(t->foreign_keys[0].on_update, "CASCADE");
  EXPECT_EQ(t->indexes[0].name.view(), "PRIMARY");
  EXPECT_TRUE(t->ddl->starts_with("CREATE TABLE `a``b;c`"));
  auto v = mysql_table_structure(rows, "v", true, true);
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->is_view);
  // The count is made through the view and gives the two rows inserted into p.
  EXPECT_EQ(v->row_count, 2);
  // Without a sort column the result is just the primary key, b then a.
  auto keys = mysql_row_edit_info(rows, "a`b;c", std::nullopt);
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ((*keys)[0].expression, "`a``b;c`.`b`");
}

// A statement can fail before its rows or part-way through them; the second kind reaches the
// library as an error packet read during a fetch, which it records on the connection only.
TEST_F(MysqlCatalogMysql, FailuresCarryTheServerReasonWhereverTheyHappen) {
  struct Case {
    const char* sql;
    unsigned code;
    const char* message_part;
  };
  // The first statement names an unknown column and is refused before any row. In the second, id 1
  // gives the set {1}, which is one value, and id 2 gives {1, 2}, which is an error. ORDER BY id
  // puts the good row first, so the failure comes part-way.
  const Case cases[] = {
      {"SELECT nada FROM p", 1054, "nada"},
      {"SELECT (SELECT 1 UNION SELECT id) FROM p ORDER BY id", 1242, "more than 1 row"},
  };
  auto lock = lock_mysql_conn(conn_->mysql());
  ASSERT_TRUE(lock.has_value());
  for (const Case& c : cases) {
    MysqlClientRows rows(lock->client());
    auto prepared = rows.query(c.sql, {});
    ASSERT_FALSE(prepared.has_value()) << c.sql;
    EXPECT_EQ(prepared.error().code, c.code) << c.sql;
    EXPECT_NE(prepared.error().message.find(c.message_part), std::string::npos)
        << c.sql << ": " << prepared.error().message;
    // The same statement runs again on the path without parameters, which must report the same
    // code as the prepared one.
    auto plain = mysql_run_statement(lock->client(), c.sql, 0, 100);
    ASSERT_FALSE(plain.has_value()) << c.sql;
    EXPECT_EQ(plain.error().code, c.code) << c.sql;
    // The session stays usable after either failure.
    auto after = rows.query("SELECT COUNT(*) FROM p", {});
    ASSERT_TRUE(after.has_value()) << c.sql << ": " << translate_mysql_error(after.error());
    // The protocol refuses a new command while an earlier result is pending, so a correct count of
    // 2 also shows that the failed statements left nothing unread.
    EXPECT_EQ(after->at(0).at(0), MysqlCell("2"));
  }
}

}  // namespace
}  // namespace tavoln::db
