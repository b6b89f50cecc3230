// Result sources: goto names against the known tables, links from table structures with a
// stand-in loader, and the lookup on real SQLite, PostgreSQL and MariaDB results.
#include "screens/query_view/result_sources.h"

#include <gtest/gtest.h>

#include <cctype>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sql/quoting.h"
#include "db/sqlite/connection.h"
#include "screens/query_view/magics.h"
#include "support/labels.h"
#include "support/output.h"

namespace tavoln::ui {
namespace {

using db::DbKind;

// Builds an expected link with just its table and column set. The row target, key and foreign key
// fields keep their defaults.
ColumnLink link_to(std::optional<std::string> table, std::optional<std::string> column) {
  ColumnLink l;
  l.link_table = std::move(table);
  l.link_column = std::move(column);
  return l;
}

TEST(ResultSources, GotoPartsNameTablesAndColumns) {
  const std::vector<std::string> known = {"Clientes", "vendas.pedidos"};
  // The same parts {vendas, pedidos} mean two things. When only "vendas.pedidos" is known they
  // name that table, with no column. Here "vendas" is a table too and wins, so "pedidos" is its
  // column.
  const std::vector<std::string> with_vendas = {"vendas.pedidos", "vendas"};
  // The cases also fix the spelling and the fallback. A match ignores case and takes the known
  // spelling, so "clientes" gives "Clientes". Three parts that match nothing lose the first one:
  // app, users, id becomes table users, column id. A single unknown part is still taken as a
  // table.
  struct Case {
    std::vector<std::string> parts;
    DbKind dialect;
    // A pointer, so that each case can choose between the two lists above.
    const std::vector<std::string>* known;
    ColumnLink want;
  } cases[] = {
      {{"clientes", "id"}, DbKind::Sqlite, &known, link_to("Clientes", "id")},
      {{"vendas", "pedidos"}, DbKind::Postgres, &known, link_to("vendas.pedidos", std::nullopt)},
      {{"vendas", "pedidos"}, DbKind::Postgres, &with_vendas, link_to("vendas", "pedidos")},
      {{"VENDAS", "pedidos", "num"}, DbKind::Postgres, &known, link_to("vendas.pedidos", "num")},
      {{"public", "x", "id"}, DbKind::Postgres, &known, link_to("x", "id")},
      {{"app", "users", "id"}, DbKind::Sqlite, &known, link_to("users", "id")},
      {{"app", "users", "id"}, DbKind::Mysql, &known, link_to("users", "id")},
      {{"nao_existe"}, DbKind::Mysql, &known, link_to("nao_existe", std::nullopt)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(goto_link(c.parts, *c.known, c.dialect), c.want) << fmt::format("{}", c.parts.size());
}

// A pk of 0 means the column is outside the primary key; 1 and up is its place within it.
db::ColumnInfo column(const char* name, std::int64_t pk) {
  db::ColumnInfo c;
  c.name = db::SharedText(name);
  c.pk_position = pk;
  return c;
}

TEST(ResultSources, LinksFromStructuresLoadEachTableOnce) {
  db::TableStructure clientes;
  clientes.columns = {column("id", 1), column("nome", 0)};
  db::TableStructure itens;  // composite key, one column of it a foreign key
  itens.columns = {column("pedido", 1), column("linha", 2), column("cliente", 0)};
  // One pair of columns: itens.cliente refers to clientes.id.
  db::ForeignKeyInfo fk;
  fk.ref_table = db::SharedText("clientes");
  fk.columns = {db::SharedText("cliente")};
  fk.ref_columns = {db::SharedText("id")};
  itens.foreign_keys = {fk};
  // Copied from clientes so that the key is the same and only is_view differs. The missing row
  // target checked below must then come from that flag.
  db::TableStructure resumo = clientes;  // a view with a key column
  resumo.is_view = true;
  std::map<std::string, int> loads;
  StructureLoader load =
      [&](const std::string& t) -> std::expected<db::TableStructure, std::string> {
    // Counted before the lookup, so loads that end in an error are counted too.
    ++loads[t];
    if (t == "clientes") return clientes;
    if (t == "itens") return itens;
    if (t == "resumo") return resumo;
    return std::unexpected(std::string("não existe"));
  };
  // Describes a plain column read from a table, with no goto parts.
  auto from = [](const char* table, const char* col) {
    return ColumnSource{db::SharedText(table), db::SharedText(col), {}};
  };
  // Three result sets resolved in one call. They repeat tables on purpose: clientes appears as a
  // column's origin in the first and as a goto in the second, and the unknown "sumiu" is in the
  // second and the third.
  const std::vector<std::vector<ColumnSource>> grids = {
      {from("itens", "cliente"), from("clientes", "id"), from("itens", "linha"),
       from("clientes", "nome")},
      {from("resumo", "id"), from("sumiu", "id"), ColumnSource{{}, {}, {"clientes"}}},
      {ColumnSource{}, from("sumiu", "x")},
  };
  const auto links = resolve_result_sources(grids, {}, DbKind::Sqlite, load);
  ASSERT_EQ(links.size(), 3u);
  ASSERT_EQ(links[0].size(), 4u);
  // The foreign key of itens decides this link: the cliente column leads to clientes.id.
  EXPECT_EQ(links[0][0].link_table, "clientes");
  EXPECT_EQ(links[0][0].link_column, "id");
  EXPECT_TRUE(links[0][0].foreign_key);
  EXPECT_EQ(links[0][1].row_table, "clientes");  // the parent's own key opens its row
  EXPECT_EQ(links[0][1].row_column, "id");
  EXPECT_TRUE(links[0][1].is_primary_key);
  EXPECT_TRUE(links[0][2].is_primary_key);  // part of a composite key: no row of its own
  EXPECT_FALSE(links[0][2].row_table);
  // nome is neither a key nor a foreign key, so its link stays at the defaults.
  EXPECT_EQ(links[0][3], ColumnLink{});
  ASSERT_EQ(links[1].size(), 3u);
  EXPECT_TRUE(links[1][0].is_primary_key);  // a view's key is marked but opens no row
  EXPECT_FALSE(links[1][0].row_table);
  EXPECT_EQ(links[1][1], ColumnLink{});  // a failed load only means no links
  EXPECT_EQ(links[1][2].link_table, "clientes");
  // A result set in which no column got a link comes back as an empty list, not as a list of
  // default links. In the second set one useful column is enough to keep all three entries.
  EXPECT_TRUE(links[2].empty());
  // One load for each table over all the result sets. "sumiu" is at 1 although two sets ask for
  // it, so a failed load is remembered as well.
  EXPECT_EQ(loads, (std::map<std::string, int>{
                       {"clientes", 1}, {"itens", 1}, {"resumo", 1}, {"sumiu", 1}}));
  // The grid shows a foreign key as one, a goto and a row target only as links.
  const ColumnMeta fk_meta = column_meta_of(links[0][0]);
  ASSERT_TRUE(fk_meta.fk_target);
  EXPECT_EQ(fk_meta.fk_target->table, "clientes");
  // clientes.id opens its own row, so its target goes into goto_target while it still shows as a
  // primary key.
  const ColumnMeta row_meta = column_meta_of(links[0][1]);
  EXPECT_FALSE(row_meta.fk_target);
  ASSERT_TRUE(row_meta.goto_target);
  EXPECT_EQ(row_meta.goto_target->column, "id");
  EXPECT_TRUE(row_meta.primary_key);
}

// The same three queries on each engine: one table, a join, and expressions.
class ResultSourcesEngine : public ::testing::TestWithParam<DbKind> {
 protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A parameterized test is called "OneTableJoinAndExpressions/Sqlite" at run time. The part
    // from the slash on is cut because the tag goes into folder, schema and database names.
    const std::string tag = test.substr(0, test.find('/'));
    switch (GetParam()) {
      case DbKind::Sqlite: {
        auto c = db::open_sqlite_file(test::fresh_temp_dir("rsrc-" + tag) / "r.db", true, false);
        ASSERT_TRUE(c) << c.error();
        conn_ = db::Connection{std::move(*c)};
        break;
      }
      case DbKind::Postgres: {
        TAVOLN_REQUIRE_PG();
        conn_ = test::open_pg();
        schema_ = "rsrc_" + tag;
        // The SQL below writes the schema without quotes, and PostgreSQL folds such names to lower
        // case. table() compares against schema_, so it has to hold the folded spelling.
        db::ascii_lower_in_place(schema_);
        // An interrupted run may have left the schema behind, hence the DROP first. The
        // search_path lets the CREATE TABLE statements shared by the engines go without a prefix.
        ASSERT_TRUE(
            db::execute_script(*conn_, fmt::format("DROP SCHEMA IF EXISTS {0} CASCADE; "
                                                   "CREATE SCHEMA {0}; SET search_path = {0}",
                                                   schema_)));
        break;
      }
      default: {
        TAVOLN_REQUIRE_MYSQL();
        database_ = test::suite_database(("rsrc_" + tag).c_str());
        auto c = test::open_mysql_db(database_, true);
        ASSERT_TRUE(c) << c.error();
        conn_ = std::move(*c);
        break;
      }
    }
    // The inline REFERENCES is enough for SQLite and PostgreSQL. Servers of the MySQL family may
    // accept it without creating a key, so they get the table-level FOREIGN KEY as well; without a
    // real key the join test would find no link.
    ASSERT_TRUE(db::execute_script(
        *conn_,
        "CREATE TABLE clientes (id INTEGER PRIMARY KEY, nome VARCHAR(20));"
        "CREATE TABLE pedidos (num INTEGER PRIMARY KEY, cliente INTEGER REFERENCES clientes(id),"
        " total INTEGER" +
            std::string(GetParam() == DbKind::Mysql
                            ? ", FOREIGN KEY (cliente) REFERENCES clientes(id)"
                            : "") +
            ");"
            "INSERT INTO clientes VALUES (1, 'Ana');"
            "INSERT INTO pedidos VALUES (10, 1, 5)"));
  }
  void TearDown() override {
    // Empty when SetUp ended before it had a connection, and then there is no session to clean up
    // with.
    if (!conn_) return;
    if (GetParam() == DbKind::Postgres)
      (void)db::execute_script(*conn_, fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", schema_));
    if (GetParam() == DbKind::Mysql) test::drop_mysql_db(database_);
  }
  // The links of the query's one result set.
  std::vector<ColumnLink> links(const std::string& sql) {
    auto rows = db::run_script(*conn_, sql, 0, 100);
    // EXPECT and not ASSERT: ASSERT returns without a value, which a function with a result can't
    // do.
    EXPECT_TRUE(rows) << rows.error();
    if (!rows) return {};
    MagicColumns magic = apply_column_magics(std::move(rows->columns));
    std::vector<ColumnSource> sources;
    // gotos runs parallel to columns, so both are read with the same index.
    for (std::size_t i = 0; i < magic.columns.size(); ++i) {
      ColumnSource s;
      // A computed column has no origin. Its table and column stay empty, and without goto parts
      // it gets no link.
      if (const auto& o = magic.columns[i].origin) {
        s.origin_table = o->table;
        s.origin_column = o->column;
      }
      s.goto_parts = magic.gotos[i];
      sources.push_back(std::move(s));
    }
    // The job takes a list of result sets. This one has a single set, so its links are the first
    // entry.
    return result_source_job({sources}, {}, *conn_).front();
  }
  // The table name as the links give it: with the schema in front on PostgreSQL, bare on the
  // others, where schema_ is never set.
  std::string table(const char* name) const {
    return schema_.empty() ? name : schema_ + "." + name;
  }
  std::optional<db::Connection> conn_;
  // The engine decides which one is filled: schema_ on PostgreSQL, database_ on MariaDB, neither
  // on SQLite.
  std::string schema_, database_;
};

TEST_P(ResultSourcesEngine, OneTableJoinAndExpressions) {
  const auto one = links("SELECT id, nome FROM clientes");
  ASSERT_EQ(one.size(), 2u);
  EXPECT_TRUE(one[0].is_primary_key);
  EXPECT_EQ(one[0].row_table, table("clientes"));
  EXPECT_EQ(one[0].row_column, "id");
  EXPECT_EQ(one[1], ColumnLink{});

  const auto join =
      links("SELECT p.num, p.cliente, c.nome FROM pedidos p JOIN clientes c ON c.id = p.cliente");
  ASSERT_EQ(join.size(), 3u);
  EXPECT_EQ(join[0].row_table, table("pedidos"));
  ASSERT_TRUE(join[1].link_table);
  // The engines may or may not put a schema before the table name, so the test only looks for the
  // name inside it.
  EXPECT_NE(join[1].link_table->find("clientes"), std::string::npos) << *join[1].link_table;
  EXPECT_EQ(join[1].link_column, "id");
  EXPECT_TRUE(join[1].foreign_key);
  // cliente is not a key of pedidos, so it leads to the client's row and not to one of its own.
  EXPECT_FALSE(join[1].row_table);
  EXPECT_EQ(join[2], ColumnLink{});

  EXPECT_TRUE(links("SELECT id + 1 AS x, upper(nome) AS n FROM clientes").empty());
  // The alias carries the goto: table clientes, column id. total has no foreign key, so the link
  // exists only because the alias asks for it, and foreign_key stays false.
  const auto go = links("SELECT total AS t__goto__clientes__id FROM pedidos");
  ASSERT_EQ(go.size(), 1u);
  EXPECT_EQ(go[0].link_table, "clientes");
  EXPECT_FALSE(go[0].foreign_key);
}

// Postgres and MariaDB are the instance names that the lambda below returns, so both places have
// to be changed together.
TAVOLN_TEST_INSTANCE_LABELS(ResultSourcesEngine, Postgres, pg);
TAVOLN_TEST_INSTANCE_LABELS(ResultSourcesEngine, MariaDB, mysql);
// The empty first argument leaves the test names without an instantiation prefix.
INSTANTIATE_TEST_SUITE_P(, ResultSourcesEngine,
                         ::testing::Values(DbKind::Sqlite, DbKind::Postgres, DbKind::Mysql),
                         [](const ::testing::TestParamInfo<DbKind>& info) {
                           // GoogleTest needs names that are unique and free of punctuation. The
                           // Mysql kind is shown as MariaDB.
                           return std::string(info.param == DbKind::Sqlite     ? "Sqlite"
                                              : info.param == DbKind::Postgres ? "Postgres"
                                                                               : "MariaDB");
                         });

}  // namespace
}  // namespace tavoln::ui
