// Loading every table's structure from PostgreSQL (load_all_table_structures) at 200, 2 000
// and 20 000 tables, beside psql running the same catalogue reads (one query per kind) on the
// same tables, and beside the table-by-table read at 200 and 2 000. Prints medians of 3, the
// time per table (flat when the load is linear) and the ratios. Needs the test servers
// (TAVOLN_TEST_PG_*); works in a database of its own, dropped at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.h"
#include "db/table_reads.h"

namespace {

using namespace tavoln;
using namespace tavoln::db;
using namespace tavoln::bench;

// Tables from..to-1: a key, a default, a foreign key to the one before, a check, a unique
// constraint and an index; every tenth comes with a view.
void add_tables(Connection& c, int from, int to) {
  for (int start = from; start < to; start += 200) {
    std::string sql;
    for (int i = start; i < std::min(to, start + 200); ++i) {
      sql += fmt::format(
          "CREATE TABLE t{0} (id int PRIMARY KEY, nome text NOT NULL DEFAULT '', valor numeric(10,2) "
          "CHECK (valor >= 0), ref int{1}, UNIQUE (nome)); CREATE INDEX t{0}_ref ON t{0} (ref);",
          i, i > 0 ? fmt::format(" REFERENCES t{} (id)", i - 1) : "");
      if (i % 10 == 0) sql += fmt::format("CREATE VIEW v{0} AS SELECT id, nome FROM t{0};", i);
    }
    run_or_exit(c, sql);
  }
}

// The reads the loader makes, for every relation of schema public, as psql runs them.
const char* kPeerSql = R"(
\o /dev/null
CREATE TEMP TABLE r AS SELECT c.oid FROM pg_class c WHERE c.relnamespace = 'public'::regnamespace AND c.relkind IN ('r','p','v','m','f');
SELECT a.attrelid, a.attnum, a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, pg_get_expr(d.adbin, d.adrelid), a.attidentity, a.attgenerated
  FROM pg_attribute a LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum
  WHERE a.attrelid IN (SELECT oid FROM r) AND a.attnum > 0 AND NOT a.attisdropped ORDER BY 1, 2;
SELECT conrelid, conkey FROM pg_constraint WHERE conrelid IN (SELECT oid FROM r) AND contype = 'p';
SELECT k.conrelid, ARRAY(SELECT a.attname FROM unnest(k.conkey) WITH ORDINALITY u(n, i) JOIN pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = u.n ORDER BY u.i),
       ARRAY(SELECT a.attname FROM unnest(k.confkey) WITH ORDINALITY u(n, i) JOIN pg_attribute a ON a.attrelid = k.confrelid AND a.attnum = u.n ORDER BY u.i),
       n.nspname, f.relname, k.confupdtype, k.confdeltype, k.conname
  FROM pg_constraint k JOIN pg_class f ON f.oid = k.confrelid JOIN pg_namespace n ON n.oid = f.relnamespace
  WHERE k.conrelid IN (SELECT oid FROM r) AND k.contype = 'f' ORDER BY 1, k.conname;
SELECT conindid FROM pg_constraint WHERE conrelid IN (SELECT oid FROM r) AND contype = 'u';
SELECT x.indrelid, i.relname, x.indisunique, x.indisprimary, x.indexrelid,
       ARRAY(SELECT CASE WHEN u.n = 0 THEN pg_get_indexdef(x.indexrelid, u.i::int, true) ELSE a.attname::text END
             FROM unnest(x.indkey::int2[]) WITH ORDINALITY u(n, i) LEFT JOIN pg_attribute a ON a.attrelid = x.indrelid AND a.attnum = u.n
             WHERE u.i <= x.indnkeyatts ORDER BY u.i)
  FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid WHERE x.indrelid IN (SELECT oid FROM r) ORDER BY 1, i.relname;
SELECT conrelid, conname, pg_get_constraintdef(oid, true) FROM pg_constraint
  WHERE conrelid IN (SELECT oid FROM r) AND contype IN ('p', 'u', 'f', 'c', 'x') ORDER BY conrelid, contype <> 'p', contype, conname;
SELECT c.oid, pg_get_viewdef(c.oid, true) FROM pg_class c WHERE c.oid IN (SELECT oid FROM r) AND c.relkind IN ('v', 'm');
)";

}  // namespace

int main() {
  if (env("TAVOLN_TEST_PG_HOST").empty()) {
    std::fprintf(stderr, "pg_catalog_bench: the test servers are not running (TAVOLN_TEST_PG_*)\n");
    return 1;
  }
  const std::string database = "tavoln_catalog_bench_" + std::to_string(getpid());
  Connection admin = open_pg_or_exit(env("TAVOLN_TEST_PG_DB"));
  run_or_exit(admin, "CREATE DATABASE " + database);
  const std::string script = "/tmp/" + database + ".sql";
  std::ofstream(script) << kPeerSql;
  {
    Connection c = open_pg_or_exit(database);
    int have = 0;
    for (int tables : {200, 2000, 20000}) {
      add_tables(c, have, tables);
      have = tables;
      run_or_exit(c, "ANALYZE");
      std::size_t loaded = 0;
      const double ours = median3([&] {
        auto all = load_all_table_structures(c, false);
        if (!all) {
          std::fprintf(stderr, "%s\n", all.error().c_str());
          std::exit(1);
        }
        loaded = all->size();
      });
      std::vector<double> peer_runs;
      for (int i = 0; i < 3; ++i) peer_runs.push_back(psql_seconds(database, script));
      const double peer = median(peer_runs);
      std::printf(
          "%5d tables (%zu relations): load_all_table_structures %8.1f ms (%.3f ms/relation), "
          "psql same reads %8.1f ms, ratio %.2f\n",
          tables, loaded, ours * 1e3, ours * 1e3 / loaded, peer * 1e3, ours / peer);
      if (tables <= 2000) {
        auto listed = load_all_table_structures(c, false);
        const double each = median3([&] {
          for (const TableStructure& t : *listed) {
            const std::string_view name = t.name.view();
            (void)load_table_structure(c, {"public", std::string(name)});
          }
        });
        std::printf(
            "%5d tables: table by table %8.1f ms, ratio all-at-once / table by table %.3f\n",
            tables, each * 1e3, ours / each);
      }
      std::fflush(stdout);
    }
  }
  std::remove(script.c_str());
  run_or_exit(admin, "DROP DATABASE " + database);
  return 0;
}
