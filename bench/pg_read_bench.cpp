// End-to-end PostgreSQL reads against psql on the same table of 1 000 000 rows x 10 mixed
// columns: the first page of 10 000 rows through run_script, and a whole-table export read,
// each timed against psql "\copy (SELECT ...) TO '/dev/null'". Prints the ratios and the
// peak memory growth of the export. Needs the test servers (TAVOLN_TEST_PG_*).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "db/postgres/session.h"
#include "db/script.h"
#include "db/table_reads.h"
#include "db/tls.h"

namespace {

using namespace tavoln;
using namespace tavoln::db;
using Clock = std::chrono::steady_clock;

std::string env(const char* n) {
  const char* v = std::getenv(n);
  return v ? v : "";
}

std::optional<Connection> g_conn;

Connection& conn() {
  if (!g_conn) {
    PgConnectSettings s;
    s.config.host = env("TAVOLN_TEST_PG_HOST");
    s.config.port = static_cast<std::uint16_t>(std::atoi(env("TAVOLN_TEST_PG_PORT").c_str()));
    s.config.user = env("TAVOLN_TEST_PG_USER");
    s.config.password = env("TAVOLN_TEST_PG_PASSWORD");
    s.config.dbname = env("TAVOLN_TEST_PG_DB");
    auto c = pg_open_session(std::make_shared<const PgConnectSettings>(s), nullptr);
    if (!c) {
      std::fprintf(stderr, "%s\n", c.error().c_str());
      std::exit(1);
    }
    g_conn = *c;
    auto made = execute_script(*g_conn,
        "CREATE TABLE IF NOT EXISTS bench_rows AS SELECT g AS id, g * 7 AS n, g / 3.0 AS f, "
        "(g % 1000)::numeric / 7 AS amount, md5(g::text) AS label, 'texto ' || g AS note, "
        "g % 2 = 0 AS flag, timestamp '2024-01-01' + g * interval '1 second' AS at, "
        "date '2020-01-01' + (g % 3000) AS day, gen_random_uuid() AS uid "
        "FROM generate_series(1, 1000000) g");
    if (!made) {
      std::fprintf(stderr, "%s\n", made.error().c_str());
      std::exit(1);
    }
    (void)execute_script(*g_conn, "ANALYZE bench_rows");
  }
  return *g_conn;
}

double psql_seconds(const std::string& select) {
  const std::string cmd = "PGPASSWORD='" + env("TAVOLN_TEST_PG_PASSWORD") + "' PGSSLMODE=require " +
                          env("TAVOLN_TEST_PG_BIN") + "/psql -X -q -h " + env("TAVOLN_TEST_PG_HOST") +
                          " -p " + env("TAVOLN_TEST_PG_PORT") + " -U " + env("TAVOLN_TEST_PG_USER") +
                          " -d " + env("TAVOLN_TEST_PG_DB") + " -c \"\\copy (" + select +
                          ") TO '/dev/null'\"";
  const auto t0 = Clock::now();
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "psql failed\n");
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

void BM_FirstPageVsPsql(benchmark::State& state) {
  if (env("TAVOLN_TEST_PG_HOST").empty()) {
    state.SkipWithError("no PostgreSQL test server (TAVOLN_TEST_PG_HOST unset)");
    return;
  }
  Connection& c = conn();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto rows = run_script(c, "SELECT * FROM bench_rows", 0, 10000);
    ours = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!rows || rows->rows.size() != 10000) state.SkipWithError("first page failed");
    theirs = psql_seconds("SELECT * FROM bench_rows LIMIT 10000");
    state.SetIterationTime(ours);
  }
  state.counters["ours_s"] = ours;
  state.counters["psql_s"] = theirs;
  state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_FirstPageVsPsql)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ExportReadVsPsql(benchmark::State& state) {
  if (env("TAVOLN_TEST_PG_HOST").empty()) {
    state.SkipWithError("no PostgreSQL test server (TAVOLN_TEST_PG_HOST unset)");
    return;
  }
  Connection& c = conn();
  double ours = 0, theirs = 0;
  long growth_kb = 0;
  for (auto _ : state) {
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // reset the peak RSS mark
    const long before = status_kb("VmRSS:");
    std::uint64_t rows = 0;
    const auto t0 = Clock::now();
    auto r = export_table_rows(c, {"", "bench_rows"}, std::nullopt, 1000, [&](const ExportBatch& b) {
      rows += b.rows.size();
      benchmark::DoNotOptimize(b.rows.data());
      return std::expected<void, std::string>{};
    });
    ours = std::chrono::duration<double>(Clock::now() - t0).count();
    growth_kb = status_kb("VmHWM:") - before;
    if (!r || rows != 1000000) state.SkipWithError("export failed");
    theirs = psql_seconds("SELECT * FROM bench_rows");
    state.SetIterationTime(ours);
  }
  state.counters["ours_s"] = ours;
  state.counters["psql_s"] = theirs;
  state.counters["ratio"] = ours / theirs;
  state.counters["peak_growth_MB"] = static_cast<double>(growth_kb) / 1024.0;
}
BENCHMARK(BM_ExportReadVsPsql)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
