// End-to-end reads through the SQLite and MySQL runners against the reference clients, in one
// run: a 1 000 000-row SQLite table into QueryRows vs `sqlite3 -csv`, and a 1 000 000-row
// MariaDB SELECT with a 10 000-row page (first page, then the rest dropped) vs `mariadb -B`.
// MariaDB parts need the test server's environment (tests/servers/start); they skip without it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "db/mysql/connection.h"
#include "db/mysql/runner.h"
#include "db/script.h"
#include "db/sqlite/runner.h"
#include "db/target.h"

namespace {

using namespace tavoln;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double time_command(const std::string& cmd) {
  const auto t = Clock::now();
  if (std::system(cmd.c_str()) != 0) return -1;
  return seconds_since(t);
}

const char* kSelect = "SELECT id, name, v, note FROM big";

const std::filesystem::path& sqlite_file() {
  static const std::filesystem::path path = [] {
    auto p = std::filesystem::temp_directory_path() / "tavoln_bench_big.db";
    std::filesystem::remove(p);
    auto c = db::open_sqlite_file(p, true, false);
    (void)db::execute_script(*c,
        "CREATE TABLE big (id INTEGER PRIMARY KEY, name TEXT, v REAL, note TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
        "INSERT INTO big SELECT i, 'nome ' || i, i * 1.5, 'uma nota de vinte ch' FROM n");
    return p;
  }();
  return path;
}

void SqliteReadMillionRows(benchmark::State& state) {
  const auto& path = sqlite_file();
  auto c = db::open_sqlite_file(path, false, true);
  double ours = 0, ref = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    auto r = db::run_sqlite_script(*c, kSelect, 0, db::kNoRowLimit);
    ours = seconds_since(t);
    benchmark::DoNotOptimize(r);
    if (!r || std::get<db::QueryRows>(r->results[0].outcome).rows.size() != 1000000)
      state.SkipWithError("wrong row count");
    ref = time_command(fmt::format("sqlite3 -csv '{}' '{}' > /dev/null", path.string(), kSelect));
  }
  state.counters["ours_s"] = ours;
  state.counters["sqlite3_s"] = ref;
  state.counters["ratio"] = ref > 0 ? ours / ref : 0;
  std::printf("\nSQLite 1 000 000 rows: ours %.3f s, sqlite3 -csv %.3f s, ratio %.2fx\n", ours, ref,
              ref > 0 ? ours / ref : 0.0);
}
BENCHMARK(SqliteReadMillionRows)->Iterations(1)->Unit(benchmark::kMillisecond);

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void MysqlMillionRowsPage(benchmark::State& state) {
  if (env("TAVOLN_TEST_MYSQL_HOST").empty()) {
    state.SkipWithError("TAVOLN_TEST_MYSQL_HOST unset: start tests/servers/start");
    for (auto _ : state) {
    }
    return;
  }
  db::MysqlConnectOptions o;
  o.host = env("TAVOLN_TEST_MYSQL_HOST");
  o.port = static_cast<std::uint16_t>(std::stoi(env("TAVOLN_TEST_MYSQL_PORT")));
  o.user = env("TAVOLN_TEST_MYSQL_USER");
  o.password = env("TAVOLN_TEST_MYSQL_PASSWORD");
  db::MysqlConfig config;
  config.database = env("TAVOLN_TEST_MYSQL_DB");
  o.database = config.database;
  auto c = db::connect_mysql(o, config);
  if (!c) {
    state.SkipWithError(c.error().c_str());
    for (auto _ : state) {
    }
    return;
  }
  (void)db::execute_script(*c,
      "DROP TABLE IF EXISTS big; CREATE TABLE big (id INT PRIMARY KEY, name VARCHAR(40), v DOUBLE, note TEXT);"
      "INSERT INTO big SELECT seq, CONCAT('nome ', seq), seq * 1.5, 'uma nota de vinte ch' FROM seq_1_to_1000000");
  double first = 0, whole = 0, ref = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    auto page = db::run_mysql_script(*c, std::string(kSelect) + " LIMIT 10000", 0, 10000);
    first = seconds_since(t);
    t = Clock::now();
    auto r = db::run_mysql_script(*c, kSelect, 0, 10000);
    whole = seconds_since(t);
    benchmark::DoNotOptimize(page);
    if (!r || !std::get<db::QueryRows>(r->results[0].outcome).more) state.SkipWithError("no page");
    ref = time_command(fmt::format("mariadb -h{} -P{} -u{} -p{} -B {} -e '{}' > /dev/null", o.host, o.port,
                                   o.user, o.password, config.database, kSelect));
  }
  (void)db::execute_script(*c, "DROP TABLE big");
  state.counters["first_page_s"] = first;
  state.counters["page_and_rest_s"] = whole;
  state.counters["mariadb_s"] = ref;
  state.counters["ratio"] = ref > 0 ? whole / ref : 0;
  std::printf("\nMariaDB 1 000 000 rows, page of 10 000: first page %.3f s, page + dropping the rest %.3f s "
              "(rest %.3f s), mariadb -B %.3f s, ratio %.2fx\n",
              first, whole, whole - first, ref, ref > 0 ? whole / ref : 0.0);
}
BENCHMARK(MysqlMillionRowsPage)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
