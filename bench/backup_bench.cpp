// Server backup through our job (run_backup_tool: lookup, version check, child process on a
// thread of its own) against the same pg_dump and mariadb-dump command lines started directly
// with posix_spawn, on a database of TAVOLN_BACKUP_BENCH_ROWS rows (default 1 000 000).
// Three runs of each side (the order swapping), min and median printed with the ratio of
// the medians (goal: at most 1.05x). Needs the test servers (tests/servers/start).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench_support.h"
#include "db/mysql/connection.h"
#include "db/script.h"
#include "db/server_databases.h"
#include "db/tools/tool_commands.h"

namespace {

using namespace tavoln;
using tavoln::bench::Clock;
using tavoln::bench::env;
using tavoln::bench::seconds_since;
// Both benchmarks pass this to Iterations(), so one call of the function makes three passes
// through compare's loop and an odd number of times goes into each median.
constexpr int kRuns = 3;

// Read from the environment at each call: once to fill the table and again for the printed line.
// Unset or empty gives 1000000, "50000" gives 50000, and text that does not start with a number
// makes std::stoull throw.
std::size_t row_count() {
  const std::string n = env("TAVOLN_BACKUP_BENCH_ROWS");
  return n.empty() ? 1000000 : static_cast<std::size_t>(std::stoull(n));
}

// Seconds of one side's runs, kept in the order they were made. A failed direct run is in here as
// -1.
struct Times {
  std::vector<double> runs;
  double min() const { return runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end()); }
  // The empty check has to come first, because bench::median indexes the middle element without
  // looking at the size. It sorts a copy, so runs keeps its order.
  double median() const { return runs.empty() ? 0 : bench::median(runs); }
};

// The command as the job would run it, started directly: same program, arguments and
// environment edits. -1 when it fails.
double spawn_seconds(const db::ToolCommand& c) {
  // The child's environment is ours without the variables that start with a tool prefix and
  // without those that c.env sets itself. The inherited copy must go before the new one is added,
  // since a lookup by name normally returns the first match.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    bool drop = false;
    for (std::string_view p : db::kToolEnvPrefixes) drop = drop || kv.starts_with(p);
    // The "=" keeps the match to the whole name: a key PGUSER drops "PGUSER=x" but leaves
    // "PGUSERNAME=x".
    for (const auto& [k, v] : c.env) drop = drop || kv.starts_with(k + "=");
    if (!drop) env_text.emplace_back(kv);
  }
  for (const auto& [k, v] : c.env) env_text.push_back(k + "=" + v);
  std::vector<std::string> argv_text = {c.program.string()};
  argv_text.insert(argv_text.end(), c.args.begin(), c.args.end());
  std::vector<char*> argv, envp;
  // The pointers lead into the strings' own buffers, so argv_text and env_text must be complete by
  // now. A later push_back could move the strings and leave these pointers dangling.
  for (auto& a : argv_text) argv.push_back(a.data());
  for (auto& e : env_text) envp.push_back(e.data());
  // posix_spawn finds the end of both arrays by their null pointer.
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child reads end of file on standard input and its standard output is discarded. Standard
  // error is inherited, so the tool's own messages still reach the terminal.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  // The clock starts once the arguments and environment are ready, so the figure covers the spawn,
  // the run and the wait.
  const auto t = Clock::now();
  pid_t pid = 0;
  // argv[0] is used as a path with no search in PATH. The call returns the error number itself,
  // and on a nonzero result there is no child to wait for.
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double s = seconds_since(t);
  // A child killed by a signal fails WIFEXITED and counts as failed, like one with a nonzero exit
  // code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

void compare(benchmark::State& state, const char* engine, const db::Connection& c,
             const db::ToolCommand& peer_command, const std::filesystem::path& ours_file) {
  Times ours, peer;
  for (auto _ : state) {
    // Run 0 starts with ours, run 1 with the peer, run 2 with ours again, so caches warmed by one
    // side do not help the same side each time.
    const bool peer_first = ours.runs.size() % 2 == 1;
    // A failure is stored too, as -1, so both sides end with the same number of runs.
    auto run_peer = [&] {
      const double s = spawn_seconds(peer_command);
      if (s < 0) state.SkipWithError("the direct run failed");
      peer.runs.push_back(s);
    };
    if (peer_first) run_peer();
    // Whatever run_backup_tool does before and after the dump is inside this time, while the
    // peer's command was put together before the loop.
    const auto t = Clock::now();
    auto r = db::run_backup_tool(ours_file, c);
    ours.runs.push_back(seconds_since(t));
    if (!r) state.SkipWithError(db::tool_error_text(r.error()).c_str());
    if (!peer_first) run_peer();
  }
  // The guard covers an empty list (median 0) and failed direct runs: with -1, -1 and 5.0 the
  // median is -1 and the ratio is reported as 0.
  const double ratio = peer.median() > 0 ? ours.median() / peer.median() : 0;
  state.counters["ours_s"] = ours.median();
  state.counters["peer_s"] = peer.median();
  state.counters["ratio"] = ratio;
  std::printf(
      "\n%s backup, %zu rows (min / median of %zu): ours %.3f / %.3f s, %s directly "
      "%.3f / %.3f s, time ratio ours/direct %.3fx (file %.1f MiB)\n",
      engine, row_count(), ours.runs.size(), ours.min(), ours.median(),
      peer_command.program.filename().c_str(), peer.min(), peer.median(), ratio,
      static_cast<double>(std::filesystem::file_size(ours_file)) / 1048576.0);
}

// The folder is made on the first call and shared by both benchmarks for the life of the process.
// mkdtemp writes the final name over the X characters, so it needs the writable string. If it
// fails the path is empty, and file names joined to it become relative to the working directory.
std::filesystem::path bench_dir() {
  static const std::filesystem::path d = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavoln-backup-XXXXXX").string();
    return std::filesystem::path(::mkdtemp(tmpl.data()) ? tmpl : "");
  }();
  return d;
}

void BackupPostgres(benchmark::State& state) {
  if (env("TAVOLN_TEST_PG_HOST").empty()) {
    state.SkipWithError("TAVOLN_TEST_PG_HOST unset: start tests/servers/start");
    for (auto _ : state) {
    }
    return;
  }
  db::Connection admin = bench::open_pg_or_exit(env("TAVOLN_TEST_PG_DB"));
  const std::string name = fmt::format("bkt_bench_{}", static_cast<long>(getpid()));
  // The process id keeps parallel benches apart, and the DROP clears a database left under the
  // same id. It runs on the admin session because a database cannot be dropped from a session
  // connected to it.
  bench::run_or_exit(admin, "DROP DATABASE IF EXISTS " + name + "; CREATE DATABASE " + name);
  {
    // This session lives in an inner block so that it is gone before the final DROP DATABASE,
    // which PostgreSQL refuses while others are connected.
    auto c = db::open_database(admin, name);
    if (!c) {
      state.SkipWithError(c.error().c_str());
      return;
    }
    // The values are computed from the row number, so each run of the bench dumps data of the same
    // shape. With the default count the last valor is 1250000.00, well inside numeric(12,2).
    bench::run_or_exit(*c, fmt::format("CREATE TABLE itens (id bigint PRIMARY KEY, nome text, "
                                       "valor numeric(12,2), criado timestamptz, nota text);"
                                       "INSERT INTO itens SELECT g, 'item ' || g, g * 1.25, "
                                       "now() - g * interval '1 minute', md5(g::text) FROM "
                                       "generate_series(1, {}) g",
                                       row_count()));
    const auto file = bench_dir() / "pg.dump";
    auto target = db::tool_target(*c);
    auto program = db::find_client_tool({"pg_dump"}, "pg_dump", db::ClientToolKind::Postgres);
    // Both results are dereferenced below, so either one missing ends the benchmark here.
    if (!target || !program) {
      state.SkipWithError("no target or pg_dump");
      return;
    }
    // The peer writes to a file of its own, so neither side overwrites the other's dump.
    compare(state, "PostgreSQL", *c,
            db::pg_dump_command(*program, *target, bench_dir() / "peer.dump"), file);
  }
  (void)db::execute_script(admin, "DROP DATABASE IF EXISTS " + name);
}
// With a fixed iteration count the library does not call the function repeatedly to find one, so
// the table is filled once.
BENCHMARK(BackupPostgres)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

void BackupMariadb(benchmark::State& state) {
  if (env("TAVOLN_TEST_MYSQL_HOST").empty()) {
    state.SkipWithError("TAVOLN_TEST_MYSQL_HOST unset: start tests/servers/start");
    for (auto _ : state) {
    }
    return;
  }
  const std::string name = fmt::format("bkt_bench_{}", static_cast<long>(getpid()));
  auto admin = bench::open_test_mysql();
  if (!admin) {
    state.SkipWithError(admin.error().c_str());
    for (auto _ : state) {
    }
    return;
  }
  // Taken out of the expected once the error case has returned. This session stays on the server's
  // test database while the bench database is created and dropped.
  db::Connection ac = std::move(*admin);
  bench::run_or_exit(ac, "DROP DATABASE IF EXISTS " + name + "; CREATE DATABASE " + name);
  {
    auto c = db::open_database(ac, name);
    if (!c) {
      state.SkipWithError(c.error().c_str());
      return;
    }
    // seq_1_to_N is a virtual table of MariaDB's Sequence engine, with the row count as part of
    // its name: 1000000 rows read from seq_1_to_1000000.
    bench::run_or_exit(*c, fmt::format("CREATE TABLE itens (id BIGINT PRIMARY KEY, nome TEXT, "
                                       "valor DECIMAL(12,2), criado DATETIME, nota TEXT);"
                                       "INSERT INTO itens SELECT seq, CONCAT('item ', seq), "
                                       "seq * 1.25, NOW() - INTERVAL seq MINUTE, MD5(seq) FROM "
                                       "seq_1_to_{}",
                                       row_count()));
    auto target = db::tool_target(*c);
    // The lookup happens before compare's loop, so it adds nothing to the direct runs.
    auto program = db::find_client_tool({"mysqldump", "mariadb-dump"}, "mysqldump",
                                        db::ClientToolKind::Mariadb);
    if (!target || !program) {
      state.SkipWithError("no target or mariadb-dump");
      return;
    }
    compare(state, "MariaDB", *c,
            db::mysql_dump_command(*program, *target, bench_dir() / "peer.sql"),
            bench_dir() / "my.sql");
  }
  (void)db::execute_script(ac, "DROP DATABASE IF EXISTS " + name);
}
BENCHMARK(BackupMariadb)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace
