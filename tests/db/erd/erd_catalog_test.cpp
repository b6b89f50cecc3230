// The diagram's graph over real catalogues: PostgreSQL with two schemas holding tables of the
// same name, MariaDB with composite keys. Each suite works in a database of its own; the links
// are checked against the foreign keys the server's own catalogue lists.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "db/erd/erd_graph.h"
#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sql/quoting.h"
#include "db/table_reads.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

// (from table, to table, from columns joined by ",") of every link.
using LinkSet = std::set<std::tuple<std::string, std::string, std::string>>;

// Replaces the indices of each edge with table names, so the result no longer depends on the order
// in which the tables were loaded and can be compared directly with the server's own list. Because
// it is a set, two links that agree in both tables and source columns count once. The referenced
// columns and the optional flag are not part of the comparison.
LinkSet links_of(const ErdGraph& g) {
  LinkSet out;
  for (const ErdEdge& e : g.edges)
    out.emplace(g.tables[e.from].name, g.tables[e.to].name,
                fmt::format("{}", fmt::join(e.from_columns, ",")));
  return out;
}

// The query must return three columns in the order of LinkSet: referencing table, referenced
// table, and the source columns joined by "," without spaces. Any other spelling of a name would
// make the comparison with links_of fail.
LinkSet catalogue_links(const Connection& c, const std::string& sql) {
  LinkSet out;
  auto rows = run_script(c, sql, 0, 10000);
  EXPECT_TRUE(rows) << rows.error();
  // EXPECT_TRUE records the failure but lets the function go on, and ASSERT cannot be used in a
  // function that returns a value. This return keeps a failed result from being dereferenced; the
  // caller then sees an empty or short set.
  if (!rows) return out;
  for (std::size_t i = 0; i < rows->rows.size(); ++i) {
    const auto row = rows->rows[i];
    out.emplace(value_to_string(row[0]), value_to_string(row[1]), value_to_string(row[2]));
  }
  return out;
}

TAVOLN_TEST_LABELS(ErdCatalogPg, pg);

TEST(ErdCatalogPg, TwoSchemasWithSameNamedTables) {
  TAVOLN_REQUIRE_PG();
  Connection admin = test::open_pg();
  // The process id in the name keeps test processes running at the same time on one server from
  // dropping each other's database.
  const std::string name = fmt::format("erd_pg_{}", static_cast<long>(getpid()));
  (void)execute_script(admin, "DROP DATABASE IF EXISTS " + name);
  ASSERT_TRUE(execute_script(admin, "CREATE DATABASE " + name));
  {
    // The admin connection stays on its own database, since PostgreSQL will not drop the one a
    // session is connected to. The inner block ends the lifetime of c before the final drop.
    auto settings = test::pg_test_settings();
    settings.config.dbname = name;
    Connection c = test::open_pg(settings);
    // Four foreign keys, with pedidos and itens present in both schemas. The key of
    // estoque.pedidos crosses schemas to a table of its own bare name, so a lookup by bare name
    // alone could link it to itself. The view is there to be left out of the graph.
    ASSERT_TRUE(execute_script(c, R"sql(
      CREATE SCHEMA vendas; CREATE SCHEMA estoque;
      CREATE TABLE public.clientes (id int PRIMARY KEY, nome text NOT NULL);
      CREATE TABLE vendas.pedidos (id int PRIMARY KEY, cliente int NOT NULL REFERENCES public.clientes);
      CREATE TABLE estoque.pedidos (id int PRIMARY KEY, origem int REFERENCES vendas.pedidos(id),
                                    criado timestamp with time zone);
      CREATE TABLE vendas.itens (pedido int REFERENCES vendas.pedidos(id), linha int,
                                 PRIMARY KEY (pedido, linha));
      CREATE TABLE estoque.itens (pedido int REFERENCES estoque.pedidos(id), sku varchar(20));
      CREATE VIEW vendas.resumo AS SELECT id FROM vendas.pedidos;
    )sql"));
    auto structures = load_all_table_structures(c, false);
    ASSERT_TRUE(structures) << structures.error();
    // Without a focus the whole catalogue is expected, so the depth of 1 cuts nothing off.
    const ErdGraph g = build_erd_graph(*structures, std::nullopt, 1);
    std::vector<std::string> names;
    for (const ErdTable& t : g.tables) names.push_back(t.name);
    // Sorted because only the membership is checked here, not the order in which the tables were
    // loaded.
    std::sort(names.begin(), names.end());
    // Tables of the public schema appear under their bare name, the others as schema.table. The
    // view vendas.resumo gives no node.
    EXPECT_EQ(names, (std::vector<std::string>{"clientes", "estoque.itens", "estoque.pedidos",
                                               "vendas.itens", "vendas.pedidos"}));
    // The CASE expressions repeat the graph's naming rule: bare for public, qualified otherwise.
    // conkey holds column numbers in key order, and WITH ORDINALITY keeps that order for
    // string_agg, so a key of several columns would be joined the way links_of joins it.
    const LinkSet want = catalogue_links(c, R"sql(
      SELECT CASE WHEN sn.nspname = 'public' THEN s.relname ELSE sn.nspname || '.' || s.relname END,
             CASE WHEN tn.nspname = 'public' THEN t.relname ELSE tn.nspname || '.' || t.relname END,
             (SELECT string_agg(a.attname, ',' ORDER BY k.n) FROM unnest(con.conkey) WITH ORDINALITY k(att, n)
                JOIN pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.att)
      FROM pg_constraint con
      JOIN pg_class s ON s.oid = con.conrelid JOIN pg_namespace sn ON sn.oid = s.relnamespace
      JOIN pg_class t ON t.oid = con.confrelid JOIN pg_namespace tn ON tn.oid = t.relnamespace
      WHERE con.contype = 'f')sql");
    // One per REFERENCES clause above. Without this count, two empty sets would also compare equal
    // in the next check.
    EXPECT_EQ(want.size(), 4u);
    EXPECT_EQ(links_of(g), want);
    // Same-named tables stay apart: the stock order's link ends at the sales order.
    const ErdGraph around = build_erd_graph(*structures, std::string("estoque.pedidos"), 1);
    std::set<std::string> near;
    for (const ErdTable& t : around.tables) near.insert(t.name);
    // Links are followed in both directions: vendas.pedidos is referenced by the focus, while
    // estoque.itens references it.
    EXPECT_EQ(near, (std::set<std::string>{"estoque.pedidos", "vendas.pedidos", "estoque.itens"}));
    // clientes and vendas.itens are two steps away, through vendas.pedidos, so depth 1 leaves
    // something out.
    EXPECT_TRUE(around.more_beyond);
    // Checks the short type name on the spelling the server's catalogue reports, not on one
    // written by hand.
    for (const ErdTable& t : g.tables)
      for (const ErdColumn& col : t.columns)
        if (col.name == "criado") {
          EXPECT_EQ(erd_short_type_name(col.type), "timestamptz");
        }
  }
  (void)execute_script(admin, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

TAVOLN_TEST_LABELS(ErdCatalogMysql, mysql);

TEST(ErdCatalogMysql, CompositeKeys) {
  TAVOLN_REQUIRE_MYSQL();
  const std::string name = fmt::format("erd_my_{}", static_cast<long>(getpid()));
  auto c = test::open_mysql_db(name, true);
  ASSERT_TRUE(c) << c.error();
  // turmas has a key of two columns, which alunos and notas both reference. In alunos the source
  // columns accept NULL; in notas they are NOT NULL and also belong to the primary key. The source
  // column turma points at codigo, so columns pair by position and not by name.
  ASSERT_TRUE(execute_script(*c, R"sql(
    CREATE TABLE turmas (escola INT NOT NULL, codigo INT NOT NULL, nome VARCHAR(40),
                         PRIMARY KEY (escola, codigo));
    CREATE TABLE alunos (id INT PRIMARY KEY, escola INT, turma INT,
                         FOREIGN KEY (escola, turma) REFERENCES turmas (escola, codigo));
    CREATE TABLE notas (aluno INT NOT NULL, escola INT NOT NULL, turma INT NOT NULL, valor DECIMAL(4,2),
                        PRIMARY KEY (aluno, escola, turma),
                        FOREIGN KEY (aluno) REFERENCES alunos (id),
                        FOREIGN KEY (escola, turma) REFERENCES turmas (escola, codigo));
  )sql"));
  auto structures = load_all_table_structures(*c, false);
  ASSERT_TRUE(structures) << structures.error();
  const ErdGraph g = build_erd_graph(*structures, std::nullopt, 1);
  // KEY_COLUMN_USAGE has one row per key column, so grouping by constraint folds (escola, turma)
  // into a single link. Primary keys have no referenced table and are filtered out. The schema
  // condition is needed because information_schema covers the other databases of the server too.
  const LinkSet want = catalogue_links(*c, fmt::format(R"sql(
    SELECT TABLE_NAME, REFERENCED_TABLE_NAME,
           GROUP_CONCAT(COLUMN_NAME ORDER BY ORDINAL_POSITION SEPARATOR ',')
    FROM information_schema.KEY_COLUMN_USAGE
    WHERE TABLE_SCHEMA = '{}' AND REFERENCED_TABLE_NAME IS NOT NULL
    GROUP BY TABLE_NAME, REFERENCED_TABLE_NAME, CONSTRAINT_NAME)sql",
                                                       name));
  // alunos to turmas, notas to alunos and notas to turmas; the composite keys count once each.
  EXPECT_EQ(want.size(), 3u);
  EXPECT_EQ(links_of(g), want);
  for (const ErdEdge& e : g.edges) {
    const std::string& from = g.tables[e.from].name;
    if (from == "alunos") {
      EXPECT_EQ(e.to_columns, (std::vector<std::string>{"escola", "codigo"}));
      EXPECT_TRUE(e.optional);  // both columns may be NULL
    }
    if (from == "notas") {
      // Holds for both links of notas, to alunos and to turmas.
      EXPECT_FALSE(e.optional);
    }
  }
  for (const ErdTable& t : g.tables) {
    if (t.name != "notas") continue;
    // With only key columns shown, valor drops out. aluno, escola and turma are each primary and
    // foreign key, yet appear once.
    const auto keys = erd_visible_columns(t, true);
    EXPECT_EQ(keys.size(), 3u);  // every key column is also a foreign-key column
  }
  test::drop_mysql_db(name);
}

}  // namespace
}  // namespace tavoln::db
