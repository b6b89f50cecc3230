// End-to-end reads through the SQLite and MySQL runners against the reference clients, in one
// run: a 1 000 000-row SQLite table into QueryRows vs `sqlite3 -csv`, and a 1 000 000-row
// MariaDB SELECT with a 10 000-row page (first page, then the rest dropped) vs `mariadb -B`,
// both sides without TLS and both with TLS. The peers are whole processes, so our side counts
// its connect too (opening the file, logging in). Each benchmark runs three times, the order of
// Tavoln and the peer swapping each time, and prints the medians and their ratio.
// MariaDB parts need the test server's environment (tests/servers/start); they skip without it.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench_support.h"
#include "db/base/target.h"
#include "db/mysql/connection.h"
#include "db/mysql/runner.h"
#include "db/script.h"
#include "db/sqlite/runner.h"

namespace {

using namespace tavoln;
using tavoln::bench::Clock;
using tavoln::bench::env;
using tavoln::bench::seconds_since;
using tavoln::bench::time_command;
constexpr int kRuns = 3;

std::string command_output(const std::string& cmd) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p.get())) out += buf;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

const char* kSelect = "SELECT id, name, v, note FROM big";

// The table lives in a fresh 0700 folder of this process, removed at exit.
class PrivateDir {
 public:
  PrivateDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavoln-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~PrivateDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const std::filesystem::path& sqlite_file() {
  static const PrivateDir dir;
  static const std::filesystem::path path = [] {
    if (dir.path().empty()) return std::filesystem::path();
    auto p = dir.path() / "big.db";
    auto c = db::open_sqlite_file(p, true, false);
    (void)db::execute_script(
        *c,
        "CREATE TABLE big (id INTEGER PRIMARY KEY, name TEXT, v REAL, note TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
        "INSERT INTO big SELECT i, 'nome ' || i, i * 1.5, 'uma nota de vinte ch' FROM n");
    return p;
  }();
  return path;
}

void SqliteReadMillionRows(benchmark::State& state) {
  const auto& path = sqlite_file();
  if (path.empty()) {
    state.SkipWithError("no private temp folder");
    return;
  }
  std::vector<double> ours, ref;
  const std::string cmd = fmt::format("sqlite3 -csv '{}' '{}' > /dev/null", path.string(), kSelect);
  for (auto _ : state) {
    const bool peer_first = ours.size() % 2 == 1;
    if (peer_first) ref.push_back(time_command(cmd));
    auto t = Clock::now();
    auto c = db::open_sqlite_file(path, false, true);
    if (!c) {
      state.SkipWithError(c.error().c_str());
      break;
    }
    auto r = db::run_sqlite_script(*c, kSelect, 0, db::kNoRowLimit);
    ours.push_back(seconds_since(t));
    benchmark::DoNotOptimize(r);
    if (!r || std::get<db::QueryRows>(r->results[0].outcome).rows.size() != 1000000)
      state.SkipWithError("wrong row count");
    if (!peer_first) ref.push_back(time_command(cmd));
  }
  const double o = median(ours), p = median(ref);
  state.counters["ours_s"] = o;
  state.counters["sqlite3_s"] = p;
  state.counters["ratio"] = p > 0 ? o / p : 0;
  std::printf(
      "\nSQLite 1 000 000 rows, open and read (median of %zu): ours %.3f s, sqlite3 -csv %.3f s, "
      "time ratio ours/sqlite3 %.2fx\n",
      ours.size(), o, p, p > 0 ? o / p : 0.0);
}
BENCHMARK(SqliteReadMillionRows)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

// Arg: 0 both sides without TLS, 1 both with TLS (the run's CA, host checked on both).
void MysqlMillionRowsPage(benchmark::State& state) {
  const bool tls = state.range(0) != 0;
  if (env("TAVOLN_TEST_MYSQL_HOST").empty() || (tls && env("TAVOLN_TEST_MYSQL_CA").empty())) {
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
  if (tls) {
    o.tls = true;
    o.tls_ca = env("TAVOLN_TEST_MYSQL_CA");
  }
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
  // A table of this process only: tests may share the database.
  const std::string table = fmt::format("bench_big_{}_{}", ::getpid(), tls ? "tls" : "plain");
  std::string select = kSelect;
  select.replace(select.rfind("big"), 3, table);
  (void)db::execute_script(
      *c,
      fmt::format(
          "DROP TABLE IF EXISTS {0}; CREATE TABLE {0} (id INT PRIMARY KEY, name VARCHAR(40), v DOUBLE, note TEXT);"
          "INSERT INTO {0} SELECT seq, CONCAT('nome ', seq), seq * 1.5, 'uma nota de vinte ch' FROM seq_1_to_1000000",
          table));
  // The client turns TLS on by itself; say so on both settings so neither side differs.
  const std::string client = fmt::format(
      "mariadb -h{} -P{} -u{} -p{} {} {}", o.host, o.port, o.user, o.password,
      tls ? fmt::format("--ssl --ssl-ca={} --ssl-verify-server-cert", o.tls_ca->string())
          : std::string("--skip-ssl"),
      config.database);
  const std::string cipher_sql = "SHOW SESSION STATUS LIKE 'Ssl_cipher'";
  std::string our_cipher = "?";
  if (auto r = db::run_mysql_script(*c, cipher_sql, 0, 10)) {
    if (auto* rows = std::get_if<db::QueryRows>(&r->results[0].outcome);
        rows && !rows->rows.empty()) {
      our_cipher = db::value_to_string(rows->rows[0].back());
    }
  }
  const std::string peer_cipher =
      command_output(client + " -N -B -e \"" + cipher_sql + "\" | cut -f2");
  std::vector<double> first, whole, ref;
  const std::string cmd = fmt::format("{} -B -e '{}' > /dev/null", client, select);
  for (auto _ : state) {
    const bool peer_first = whole.size() % 2 == 1;
    if (peer_first) ref.push_back(time_command(cmd));
    // Each figure from a new session, as the peer's process logs in for each.
    auto t = Clock::now();
    auto own = db::connect_mysql(o, config);
    if (!own) {
      state.SkipWithError(own.error().c_str());
      break;
    }
    auto page = db::run_mysql_script(*own, select + " LIMIT 10000", 0, 10000);
    first.push_back(seconds_since(t));
    t = Clock::now();
    own = db::connect_mysql(o, config);
    if (!own) {
      state.SkipWithError(own.error().c_str());
      break;
    }
    auto r = db::run_mysql_script(*own, select, 0, 10000);
    whole.push_back(seconds_since(t));
    benchmark::DoNotOptimize(page);
    if (!r || !std::get<db::QueryRows>(r->results[0].outcome).more) state.SkipWithError("no page");
    if (!peer_first) ref.push_back(time_command(cmd));
  }
  (void)db::execute_script(*c, "DROP TABLE " + table);
  const double f = median(first), w = median(whole), p = median(ref);
  state.counters["first_page_s"] = f;
  state.counters["page_and_rest_s"] = w;
  state.counters["mariadb_s"] = p;
  state.counters["ratio"] = p > 0 ? w / p : 0;
  std::printf(
      "\nMariaDB 1 000 000 rows, page of 10 000, %s (cipher ours '%s', mariadb '%s'), median of %zu, "
      "each from our connect: first page %.3f s, page + dropping the rest %.3f s "
      "(rest %.3f s), mariadb -B %.3f s, "
      "time ratio ours/mariadb %.2fx\n",
      tls ? "TLS on" : "TLS off", our_cipher.c_str(), peer_cipher.c_str(), whole.size(), f, w,
      w - f, p, p > 0 ? w / p : 0.0);
  if (tls ? (our_cipher.empty() || peer_cipher.empty())
          : (!our_cipher.empty() || !peer_cipher.empty()))
    state.SkipWithError("the two sides do not use the same TLS setting");
}
BENCHMARK(MysqlMillionRowsPage)->Arg(0)->Arg(1)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace
