// End-to-end PostgreSQL reads against psql on the same table of 1 000 000 rows x 10 mixed
// columns, both sides with the same TLS mode (argument 0: off, 1: on):
// - the first page of 10 000 rows: the query alone (run_script on an open session against
//   psql's \timing of the same query) and the whole process (the program itself,
//   build/tavoln --run-once, connecting, reading the page and exiting, against a psql process);
// - rows held for display: the peak memory of a process holding all the rows (the program's
//   --run-once reading them as one page) against psql -At holding them; SQLite's held rows are
//   a library-only figure (a child of this binary).
// Needs the test servers (TAVOLN_TEST_PG_*).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "db/base/tls.h"
#include "db/postgres/session.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "db/table_reads.h"

namespace {

using namespace tavoln;
using namespace tavoln::db;
using Clock = std::chrono::steady_clock;

constexpr const char* kChildEnv = "TAVOLN_PG_BENCH_CHILD";  // "page:TLS" or "hold:TLS"
constexpr const char* kFirstPageSql = "SELECT * FROM bench_rows";
constexpr std::uint64_t kPageRows = 10000;

std::string env(const char* n) {
  const char* v = std::getenv(n);
  return v ? v : "";
}

std::expected<Connection, std::string> open_connection(bool tls) {
  PgConnectSettings s;
  s.config.host = env("TAVOLN_TEST_PG_HOST");
  s.config.port = static_cast<std::uint16_t>(std::atoi(env("TAVOLN_TEST_PG_PORT").c_str()));
  s.config.user = env("TAVOLN_TEST_PG_USER");
  s.config.password = env("TAVOLN_TEST_PG_PASSWORD");
  s.config.dbname = env("TAVOLN_TEST_PG_DB");
  if (tls) {
    auto setup = build_tls_setup(SslMode::Require, SslFiles{});
    if (!setup) return std::unexpected(setup.error());
    s.tls = *setup;
  }
  auto c = pg_open_session(std::make_shared<const PgConnectSettings>(s), nullptr);
  if (!c) return std::unexpected(c.error());
  return Connection(*c);
}

// The child process: connects, reads, exits. Runs before main so it costs a process start,
// a login and the read, like a psql process.
[[maybe_unused]] const bool g_child_done = [] {
  const std::string mode = env(kChildEnv);
  if (mode.empty()) return false;
  if (mode.starts_with("sqlite:")) {
    auto db = open_sqlite_file(mode.substr(7, mode.size() - 9), false, true);
    if (!db) std::_Exit(1);
    auto rows = run_script(Connection(*db), "SELECT * FROM t", 0, 1000000);
    if (!rows || rows->rows.size() != 1000000) std::_Exit(2);
    std::_Exit(0);
  }
  const bool tls = mode.ends_with(":1");
  auto c = open_connection(tls);
  if (!c) {
    std::fprintf(stderr, "%s\n", c.error().c_str());
    std::_Exit(1);
  }
  const std::uint64_t limit = mode.starts_with("hold") ? 1000000 : kPageRows;
  // TAVOLN_PG_BENCH_LOOPS=N repeats the read N times, for a profiler run on the child alone.
  for (int i = std::atoi(env("TAVOLN_PG_BENCH_LOOPS").c_str()); i > 1; --i)
    (void)run_script(*c, kFirstPageSql, 0, limit);
  auto rows = run_script(*c, kFirstPageSql, 0, limit);
  if (!rows || rows->rows.size() != limit) std::_Exit(2);
  std::fflush(stdout);
  std::_Exit(0);
}();

std::optional<Connection> g_conn[2];

Connection& conn(bool tls) {
  auto& slot = g_conn[tls ? 1 : 0];
  if (!slot) {
    auto c = open_connection(tls);
    if (!c) {
      std::fprintf(stderr, "%s\n", c.error().c_str());
      std::exit(1);
    }
    slot = *c;
    auto made = execute_script(
        *slot,
        "CREATE TABLE IF NOT EXISTS bench_rows AS SELECT g AS id, g * 7 AS n, g / 3.0 AS f, "
        "(g % 1000)::numeric / 7 AS amount, md5(g::text) AS label, 'texto ' || g AS note, "
        "g % 2 = 0 AS flag, timestamp '2024-01-01' + g * interval '1 second' AS at, "
        "date '2020-01-01' + (g % 3000) AS day, gen_random_uuid() AS uid "
        "FROM generate_series(1, 1000000) g");
    if (!made) {
      std::fprintf(stderr, "%s\n", made.error().c_str());
      std::exit(1);
    }
    (void)execute_script(*slot, "ANALYZE bench_rows");
  }
  return *slot;
}

struct Run {
  double wall_s = 0;
  double max_rss_mb = 0;
  std::string out;
  bool ok = false;
};

// Runs `argv` with `extra` added to the environment; stdout is captured.
Run spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra) {
  Run run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& e : extra) putenv(const_cast<char*>(e.c_str()));
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    std::_Exit(127);
  }
  close(fds[1]);
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    run.out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.wall_s = std::chrono::duration<double>(Clock::now() - t0).count();
  run.max_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// psql with the same TLS mode as our side; `commands` are its -c arguments in order.
Run psql(bool tls, const std::vector<std::string>& commands, bool quiet_rows = true) {
  std::vector<std::string> argv = {env("TAVOLN_TEST_PG_BIN") + "/psql",
                                   "-X",
                                   "-q",
                                   "-h",
                                   env("TAVOLN_TEST_PG_HOST"),
                                   "-p",
                                   env("TAVOLN_TEST_PG_PORT"),
                                   "-U",
                                   env("TAVOLN_TEST_PG_USER"),
                                   "-d",
                                   env("TAVOLN_TEST_PG_DB")};
  if (quiet_rows) argv.insert(argv.end(), {"-At", "-o", "/dev/null"});
  for (const std::string& c : commands) argv.insert(argv.end(), {"-c", c});
  Run r = spawn(argv, {"PGPASSWORD=" + env("TAVOLN_TEST_PG_PASSWORD"),
                       std::string("PGSSLMODE=") + (tls ? "require" : "disable")});
  if (!r.ok) std::fprintf(stderr, "psql failed\n");
  return r;
}

// The figure of psql's last "Time: X ms" line, in seconds.
double psql_timing(const Run& r) {
  const std::size_t at = r.out.rfind("Time: ");
  if (at == std::string::npos) return 0;
  return std::atof(r.out.c_str() + at + 6) / 1000.0;
}

Run tavoln_child(const char* mode, bool tls) {
  Run r =
      spawn({"/proc/self/exe"}, {std::string(kChildEnv) + "=" + mode + ":" + (tls ? "1" : "0")});
  if (!r.ok) std::fprintf(stderr, "child failed\n");
  return r;
}

// The program itself (build/tavoln beside this binary's folder) as a whole process: start,
// connect, read at most `limit` rows of the first page's query, exit.
Run tavoln_program(std::uint64_t limit, bool tls) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
  dir = dir.substr(0, dir.rfind('/'));
  const std::string program = dir.substr(0, dir.rfind('/')) + "/tavoln";
  Run r = spawn({program, "--run-once", env("TAVOLN_TEST_PG_HOST"), env("TAVOLN_TEST_PG_PORT"),
                 env("TAVOLN_TEST_PG_USER"), env("TAVOLN_TEST_PG_DB"), tls ? "require" : "disable",
                 std::to_string(limit), kFirstPageSql},
                {"PGPASSWORD=" + env("TAVOLN_TEST_PG_PASSWORD")});
  if (!r.ok) std::fprintf(stderr, "%s --run-once failed\n", program.c_str());
  return r;
}

bool no_server(benchmark::State& state) {
  if (!env("TAVOLN_TEST_PG_HOST").empty()) return false;
  state.SkipWithError("no PostgreSQL test server (TAVOLN_TEST_PG_HOST unset)");
  return true;
}

void BM_FirstPageVsPsql(benchmark::State& state) {
  if (no_server(state)) return;
  const bool tls = state.range(0) != 0;
  Connection& c = conn(tls);
  const std::string peer = "SELECT * FROM bench_rows LIMIT " + std::to_string(kPageRows);
  std::vector<double> ours, theirs, ours_proc, theirs_proc;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto rows = run_script(c, kFirstPageSql, 0, kPageRows);
    ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    if (!rows || rows->rows.size() != kPageRows) state.SkipWithError("first page failed");
    const Run p = psql(tls, {"\\timing on", peer});
    theirs.push_back(psql_timing(p));
    theirs_proc.push_back(p.wall_s);
    ours_proc.push_back(tavoln_program(kPageRows, tls).wall_s);
    state.SetIterationTime(ours.back());
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  auto lowest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  state.counters["query_ours_ms"] = median(ours) * 1000;
  state.counters["query_psql_ms"] = median(theirs) * 1000;
  state.counters["query_ours_min_ms"] = lowest(ours) * 1000;
  state.counters["query_psql_min_ms"] = lowest(theirs) * 1000;
  state.counters["query_ratio"] = median(ours) / median(theirs);
  state.counters["process_ours_ms"] = median(ours_proc) * 1000;
  state.counters["process_psql_ms"] = median(theirs_proc) * 1000;
  state.counters["process_ratio"] = median(ours_proc) / median(theirs_proc);
}
BENCHMARK(BM_FirstPageVsPsql)
    ->ArgName("tls")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The export a user runs (query tab, "CSV (vírgula)", a file) is measured by export_bench's
// BM_PgQueryTabCsv against psql "\copy (...) TO file (FORMAT csv)", TLS on and off.

// Peak memory of a process holding every row for display against psql -At holding them.
void BM_RowsHeldVsPsql(benchmark::State& state) {
  if (no_server(state)) return;
  (void)conn(false);  // the table exists
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const Run r = tavoln_program(1000000, false);
    ours = r.max_rss_mb;
    theirs = psql(false, {"SELECT * FROM bench_rows"}).max_rss_mb;
    state.SetIterationTime(r.wall_s);
  }
  state.counters["ours_MB"] = ours;
  state.counters["psql_MB"] = theirs;
  state.counters["ratio"] = ours / theirs;
}
// Peak memory of a process holding 1 000 000 SQLite rows x 4 columns (no peer holds them).
void BM_SqliteRowsHeld(benchmark::State& state) {
  const std::string path = "/tmp/tavoln-bench-rows-" + std::to_string(getpid()) + ".db";
  {
    auto db = open_sqlite_file(path, true, false);
    if (!db) {
      state.SkipWithError("sqlite open failed");
      return;
    }
    auto made = execute_script(
        Connection(*db),
        "CREATE TABLE t AS WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < 1000000) "
        "SELECT i AS id, 'nome ' || i AS name, i / 7.0 AS amount, hex(randomblob(12)) AS note FROM g");
    if (!made) state.SkipWithError(made.error().c_str());
  }
  double ours = 0;
  for (auto _ : state) {
    const Run r = tavoln_child(("sqlite:" + path).c_str(), false);
    ours = r.max_rss_mb;
    state.SetIterationTime(r.wall_s);
  }
  std::remove(path.c_str());
  state.counters["ours_library_only_MB"] = ours;
}
BENCHMARK(BM_SqliteRowsHeld)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_RowsHeldVsPsql)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
