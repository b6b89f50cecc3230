// Table export against each engine's own client on the same table of N rows x 10 columns
// (numbers, quoted text, times, NULLs); N from TAVOLN_EXPORT_BENCH_ROWS (default 1 000 000):
// - CSV through run_export (what the export dialog runs) against psql "\copy (SELECT * FROM t)
//   TO file CSV HEADER", sqlite3 -csv -header and mariadb --quick -B, each whole process timed;
//   JSON and SQL beside CSV;
// - the query tab's "CSV (vírgula)" export of SELECT * (run again on its own session, streamed
//   to the file and fsynced) against psql "\copy (...) TO file (FORMAT csv, HEADER)" with and
//   without TLS, mariadb --quick -B and sqlite3 -csv -header, each to a file;
// - PostgreSQL's CSV export against a bare libpq client reading binary COPY TO STDOUT into a
//   file (fsynced); every row also gives our CPU time, of the reading thread and the process;
// - MariaDB without a unique key against the keyed table (both one stream, the keyed one in
//   key order);
// - the export's peak memory growth, which must stay flat in N.
// Every peer's file is fsynced (sync FILE) before its time stops, as ours is.
// Min and median of 3 runs each side, the side that goes first swapping; the load average
// beside them. Needs the test servers (TAVOLN_TEST_PG_*, _MYSQL_*).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.h"
#include "db/export/export_job.h"
#include "db/export/query_export.h"
#include "db/mysql/connection.h"
#include "db/mysql/runner.h"
#include "db/postgres/libpq_loader.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "screens/query_view/result_export.h"

namespace {

using namespace tavoln;
using namespace tavoln::db;
using bench::Clock;
using bench::env;

std::uint64_t row_count() {
  const std::string n = env("TAVOLN_EXPORT_BENCH_ROWS");
  return n.empty() ? 1000000 : std::strtoull(n.c_str(), nullptr, 10);
}

// The files written, removed when the bench exits (hundreds of megabytes a run).
struct OutDir {
  std::filesystem::path path;
  OutDir()
      : path(std::filesystem::temp_directory_path() /
             fmt::format("tavoln_exp_bench_{}", getpid())) {
    std::filesystem::create_directories(path);
  }
  ~OutDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  OutDir(const OutDir&) = delete;
  OutDir& operator=(const OutDir&) = delete;
};

const std::filesystem::path& out_dir() {
  static const OutDir dir;
  return dir.path;
}

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

struct Times {
  std::vector<double> ours, theirs, ours_cpu, ours_process_cpu;
  long growth_kb = 0;
};

// CPU seconds of the calling thread (the export's reading, which runs on it) and of the whole
// process (the reading, the table's file writes and the peer's libpq calls): the client's
// cost, whatever else loads the machine.
double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
double thread_cpu_seconds() { return cpu_seconds(CLOCK_THREAD_CPUTIME_ID); }
double process_cpu_seconds() { return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID); }

// The machine's 1-minute load average.
double load_average() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

// Three runs of each side, which side goes first swapping each run; ours also gives its peak
// memory growth over the resident size.
void measure(benchmark::State& state, const std::function<bool()>& ours,
             const std::function<double()>& theirs) {
  Times t;
  for (auto _ : state) {
    const bool peer_first = t.ours.size() % 2 == 1;
    if (theirs && peer_first) t.theirs.push_back(theirs());
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // reset the peak RSS mark
    const long before = status_kb("VmRSS:");
    const auto t0 = Clock::now();
    const double cpu0 = thread_cpu_seconds(), process0 = process_cpu_seconds();
    if (!ours()) {
      state.SkipWithError("export failed");
      return;
    }
    t.ours.push_back(bench::seconds_since(t0));
    t.ours_cpu.push_back(thread_cpu_seconds() - cpu0);
    t.ours_process_cpu.push_back(process_cpu_seconds() - process0);
    t.growth_kb = std::max(t.growth_kb, status_kb("VmHWM:") - before);
    if (theirs && !peer_first) t.theirs.push_back(theirs());
    state.SetIterationTime(t.ours.back());
  }
  auto lo = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
  state.counters["rows"] = static_cast<double>(row_count());
  state.counters["ours_min_ms"] = lo(t.ours) * 1000;
  state.counters["ours_median_ms"] = bench::median(t.ours) * 1000;
  state.counters["ours_cpu_median_ms"] = bench::median(t.ours_cpu) * 1000;
  state.counters["ours_process_cpu_median_ms"] = bench::median(t.ours_process_cpu) * 1000;
  state.counters["peak_growth_MB"] = static_cast<double>(t.growth_kb) / 1024.0;
  state.counters["load_1m"] = load_average();
  if (!t.theirs.empty()) {
    state.counters["peer_min_ms"] = lo(t.theirs) * 1000;
    state.counters["peer_median_ms"] = bench::median(t.theirs) * 1000;
    state.counters["ratio_median"] = bench::median(t.ours) / bench::median(t.theirs);
  }
}

bool export_table(const Connection& c, const QualifiedName& table, ExportFormat format,
                  const std::filesystem::path& path) {
  ExportOptions o;
  o.format = format;
  auto done = run_export({{{table}, path}}, o, c, std::make_shared<ExportProgress>());
  if (!done) std::fprintf(stderr, "%s\n", export_error_text(done.error()).c_str());
  return done.has_value();
}

const char* format_name(ExportFormat f) { return export_extension(f); }

// --- PostgreSQL -----------------------------------------------------------------------------

const std::string& pg_table() {
  static const std::string name = fmt::format("exp_bench_{}", row_count());
  return name;
}

Connection& pg() {
  static std::optional<Connection> slot;
  if (!slot) {
    slot = bench::open_pg_or_exit(env("TAVOLN_TEST_PG_DB"));
    bench::run_or_exit(
        *slot,
        fmt::format("CREATE TABLE IF NOT EXISTS {0} AS SELECT g AS id, g * 7 AS n, g / 3.0 AS f,"
                    " (g % 1000)::numeric / 8 AS amount, md5(g::text) AS label,"
                    " 'texto \"' || g || '\", com vírgula' AS note, g % 2 = 0 AS flag,"
                    " timestamp '2024-01-01' + g * interval '1 second' AS at,"
                    " date '2020-01-01' + (g % 3000) AS day,"
                    " CASE WHEN g % 3 = 0 THEN NULL ELSE g END AS maybe"
                    " FROM generate_series(1, {1}) g; ALTER TABLE {0} DROP CONSTRAINT IF EXISTS"
                    " {0}_pk; ALTER TABLE {0} ADD CONSTRAINT {0}_pk PRIMARY KEY (id)",
                    pg_table(), row_count()));
  }
  return *slot;
}

bool no_pg(benchmark::State& state) {
  if (!env("TAVOLN_TEST_PG_HOST").empty()) return false;
  state.SkipWithError("no PostgreSQL test server (TAVOLN_TEST_PG_HOST unset)");
  return true;
}

// The peer's file reaches the disk before its time stops, as ours is fsynced before it replaces
// the target.
std::string synced(const std::string& command, const std::filesystem::path& file) {
  return command + " && sync '" + file.string() + "'";
}

double psql_copy() {
  const std::string cmd = fmt::format(
      "PGPASSWORD='{}' PGSSLMODE=disable {}/psql -X -q -v ON_ERROR_STOP=1 -h {} -p {} -U {} -d {} "
      "-c \"\\copy (SELECT * FROM {}) TO '{}' CSV HEADER\"",
      env("TAVOLN_TEST_PG_PASSWORD"), env("TAVOLN_TEST_PG_BIN"), env("TAVOLN_TEST_PG_HOST"),
      env("TAVOLN_TEST_PG_PORT"), env("TAVOLN_TEST_PG_USER"), env("TAVOLN_TEST_PG_DB"), pg_table(),
      (out_dir() / "psql.csv").string());
  return bench::time_command(synced(cmd, out_dir() / "psql.csv"));
}

// A bare libpq client reading the table as binary COPY TO STDOUT into a file: the least a
// client can do to get every row out, connecting as ours does.
double libpq_binary_copy() {
  const auto t0 = Clock::now();
  const std::string port = env("TAVOLN_TEST_PG_PORT"), host = env("TAVOLN_TEST_PG_HOST"),
                    user = env("TAVOLN_TEST_PG_USER"), password = env("TAVOLN_TEST_PG_PASSWORD"),
                    db = env("TAVOLN_TEST_PG_DB");
  const char* keys[] = {"host", "port", "user", "password", "dbname", "sslmode", nullptr};
  const char* values[] = {host.c_str(), port.c_str(), user.c_str(), password.c_str(),
                          db.c_str(),   "disable",    nullptr};
  const auto& pq = libpq();
  PGconn* conn = pq.PQconnectdbParams(keys, values, 0);
  const auto path = out_dir() / "libpq.bin";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  bool ok = pq.PQstatus(conn) == CONNECTION_OK && fd >= 0;
  if (ok) {
    const std::string sql = "COPY (SELECT * FROM " + pg_table() + ") TO STDOUT (FORMAT binary)";
    PGresult* r = pq.PQexec(conn, sql.c_str());
    ok = pq.PQresultStatus(r) == PGRES_COPY_OUT;
    pq.PQclear(r);
    std::string block;
    block.reserve(1 << 18);
    for (char* data = nullptr; ok;) {
      const int got = pq.PQgetCopyData(conn, &data, 0);
      if (got < 0) break;
      block.append(data, static_cast<std::size_t>(got));
      pq.PQfreemem(data);
      if (block.size() >= (1 << 18)) {
        ok = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
        block.clear();
      }
    }
    if (ok && !block.empty())
      ok = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    while (PGresult* rest = pq.PQgetResult(conn)) {
      if (pq.PQresultStatus(rest) != PGRES_COMMAND_OK) ok = false;
      pq.PQclear(rest);
    }
  }
  if (fd >= 0) {
    if (::fsync(fd) != 0) ok = false;
    ::close(fd);
  }
  if (!ok) std::fprintf(stderr, "libpq COPY: %s\n", pq.PQerrorMessage(conn));
  pq.PQfinish(conn);
  return ok ? bench::seconds_since(t0) : -1;
}

// The table export to CSV against the bare binary COPY client; the thread CPU time of ours
// beside it.
void BM_PgExportVsBinaryCopy(benchmark::State& state) {
  if (no_pg(state)) return;
  Connection& c = pg();
  measure(
      state,
      [&] {
        return export_table(c, {"", pg_table()}, ExportFormat::Csv, out_dir() / "pg_copy.csv");
      },
      libpq_binary_copy);
}
BENCHMARK(BM_PgExportVsBinaryCopy)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PgExport(benchmark::State& state) {
  if (no_pg(state)) return;
  const auto format = static_cast<ExportFormat>(state.range(0));
  Connection& c = pg();
  state.SetLabel(format_name(format));
  measure(
      state,
      [&] {
        return export_table(c, {"", pg_table()}, format, out_dir() / "pg.out");
      },
      format == ExportFormat::Csv ? std::function<double()>(psql_copy) : nullptr);
}
BENCHMARK(BM_PgExport)
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The query tab's export as the user runs it: "CSV (vírgula)" from the tab's export menu, the
// statement run again on a session of its own (what a tab without an open session does, so both
// sides connect) and streamed to the file, renamed into place after its fsync.
bool query_tab_csv(const Connection& c, const std::string& table, DbKind dialect,
                   const std::filesystem::path& path) {
  QueryExportJob job;
  job.path = path;
  job.columns = {"id", "n", "f", "amount", "label", "note", "flag", "at", "day", "maybe"};
  job.sql = "SELECT * FROM " + table;
  job.rerun = true;
  job.shared = c;
  job.dialect = dialect;
  for (const auto& choice : ui::export_choices())
    if (std::string_view(choice.label) == "CSV (vírgula)") job.options = choice.options;
  auto done = export_query_result(std::move(job));
  if (!done) std::fprintf(stderr, "%s\n", done.error().c_str());
  return done.has_value() && done->rows == row_count();
}

double psql_copy_to_file(bool tls) {
  const std::string cmd = fmt::format(
      "PGPASSWORD='{}' PGSSLMODE={} {}/psql -X -q -v ON_ERROR_STOP=1 -h {} -p {} -U {} -d {} "
      "-c \"\\copy (SELECT * FROM {}) TO '{}' (FORMAT csv, HEADER)\"",
      env("TAVOLN_TEST_PG_PASSWORD"), tls ? "require" : "disable", env("TAVOLN_TEST_PG_BIN"),
      env("TAVOLN_TEST_PG_HOST"), env("TAVOLN_TEST_PG_PORT"), env("TAVOLN_TEST_PG_USER"),
      env("TAVOLN_TEST_PG_DB"), pg_table(), (out_dir() / "psql_q.csv").string());
  return bench::time_command(synced(cmd, out_dir() / "psql_q.csv"));
}

// Argument: TLS off (0) or required (1) on both sides.
void BM_PgQueryTabCsv(benchmark::State& state) {
  if (no_pg(state)) return;
  const bool tls = state.range(0) != 0;
  pg();  // the table
  static std::optional<Connection> secure;
  if (tls && !secure) secure = bench::open_pg_or_exit(env("TAVOLN_TEST_PG_DB"), true);
  const Connection& c = tls ? *secure : pg();
  state.SetLabel(tls ? "tls" : "plain");
  measure(
      state, [&] { return query_tab_csv(c, pg_table(), DbKind::Postgres, out_dir() / "q.csv"); },
      [tls] { return psql_copy_to_file(tls); });
}
BENCHMARK(BM_PgQueryTabCsv)
    ->ArgName("tls")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// --- SQLite ---------------------------------------------------------------------------------

const std::filesystem::path& sqlite_path() {
  static const std::filesystem::path p = [] {
    auto path =
        std::filesystem::temp_directory_path() / fmt::format("tavoln_exp_bench_{}.db", row_count());
    if (!std::filesystem::exists(path)) {
      auto c = open_sqlite_file(path, true, false);
      if (!c) std::exit(1);
      Connection conn(*c);
      bench::run_or_exit(
          conn,
          fmt::format(
              "CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, f REAL, amount NUMERIC,"
              " label TEXT, note TEXT, flag INTEGER, at TEXT, day TEXT, maybe INTEGER);"
              "WITH RECURSIVE g(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM g WHERE x < {})"
              " INSERT INTO t SELECT x, x * 7, x / 3.0, (x % 1000) / 8.0, hex(randomblob(16)),"
              " 'texto \"' || x || '\", com vírgula', x % 2, datetime(1704067200 + x,"
              " 'unixepoch'), date(1577836800 + (x % 3000) * 86400, 'unixepoch'),"
              " CASE WHEN x % 3 = 0 THEN NULL ELSE x END FROM g",
              row_count()));
    }
    return path;
  }();
  return p;
}

void BM_SqliteExport(benchmark::State& state) {
  const auto format = static_cast<ExportFormat>(state.range(0));
  auto opened = open_sqlite_file(sqlite_path(), false, false);
  if (!opened) {
    state.SkipWithError(opened.error().c_str());
    return;
  }
  Connection c(*opened);
  state.SetLabel(format_name(format));
  const auto peer = [] {
    return bench::time_command(synced("sqlite3 -csv -header '" + sqlite_path().string() +
                                          "' 'SELECT * FROM t' > '" +
                                          (out_dir() / "sqlite3.csv").string() + "'",
                                      out_dir() / "sqlite3.csv"));
  };
  measure(
      state,
      [&] {
        return export_table(c, {"", "t"}, format, out_dir() / "sqlite.out");
      },
      format == ExportFormat::Csv ? std::function<double()>(peer) : nullptr);
}
void BM_SqliteQueryTabCsv(benchmark::State& state) {
  auto opened = open_sqlite_file(sqlite_path(), false, false);
  if (!opened) {
    state.SkipWithError(opened.error().c_str());
    return;
  }
  Connection c(*opened);
  measure(
      state, [&] { return query_tab_csv(c, "t", DbKind::Sqlite, out_dir() / "sqlite_q.csv"); },
      [] {
        return bench::time_command(synced("sqlite3 -csv -header '" + sqlite_path().string() +
                                              "' 'SELECT * FROM t' > '" +
                                              (out_dir() / "sqlite3_q.csv").string() + "'",
                                          out_dir() / "sqlite3_q.csv"));
      });
}
BENCHMARK(BM_SqliteQueryTabCsv)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SqliteExport)
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// --- MariaDB --------------------------------------------------------------------------------

std::string my_db() { return fmt::format("exp_bench_{}", row_count()); }

std::optional<Connection> mysql_on(const std::string& database) {
  MysqlConnectOptions o;
  o.host = env("TAVOLN_TEST_MYSQL_HOST");
  o.port = static_cast<std::uint16_t>(std::atoi(env("TAVOLN_TEST_MYSQL_PORT").c_str()));
  o.user = env("TAVOLN_TEST_MYSQL_USER");
  o.password = env("TAVOLN_TEST_MYSQL_PASSWORD");
  o.database = database;
  MysqlConfig cfg;
  cfg.host = o.host;
  cfg.port = o.port;
  cfg.user = o.user;
  cfg.database = database;
  cfg.ssl = SslMode::Disable;
  auto c = open_mysql(o, cfg);
  if (!c) {
    std::fprintf(stderr, "%s\n", c.error().c_str());
    return std::nullopt;
  }
  return Connection(*c);
}

Connection* mysql() {
  static std::optional<Connection> slot;
  static bool tried = false;
  if (!tried) {
    tried = true;
    auto admin = mysql_on(env("TAVOLN_TEST_MYSQL_DB"));
    if (!admin) return nullptr;
    if (!run_mysql_statements(admin->mysql(), "CREATE DATABASE IF NOT EXISTS `" + my_db() + "`"))
      return nullptr;
    slot = mysql_on(my_db());
    if (!slot) return nullptr;
    auto made = run_mysql_statements(
        slot->mysql(),
        fmt::format(
            "CREATE TABLE IF NOT EXISTS keyed (id BIGINT PRIMARY KEY, n BIGINT, f DOUBLE,"
            " amount DECIMAL(12,3), label VARCHAR(32), note VARCHAR(60), flag TINYINT,"
            " at DATETIME, day DATE, maybe BIGINT);"
            "INSERT IGNORE INTO keyed SELECT seq, seq * 7, seq / 3, (seq % 1000) / 8, md5(seq),"
            " CONCAT('texto \"', seq, '\", com vírgula'), seq % 2,"
            " TIMESTAMP '2024-01-01 00:00:00' + INTERVAL seq SECOND, DATE '2020-01-01' + INTERVAL"
            " (seq % 3000) DAY, IF(seq % 3 = 0, NULL, seq) FROM seq_1_to_{};"
            "CREATE TABLE IF NOT EXISTS keyless AS SELECT * FROM keyed;",
            row_count()));
    if (!made) {
      std::fprintf(stderr, "%s\n", made.error().c_str());
      slot.reset();
    }
  }
  return slot ? &*slot : nullptr;
}

double mariadb_client(const char* table) {
  return bench::time_command(synced(
      fmt::format(
          "mariadb --skip-ssl --quick -B -h {} -P {} -u {} -p'{}' {} -e 'SELECT * FROM {}' > '{}'",
          env("TAVOLN_TEST_MYSQL_HOST"), env("TAVOLN_TEST_MYSQL_PORT"),
          env("TAVOLN_TEST_MYSQL_USER"), env("TAVOLN_TEST_MYSQL_PASSWORD"), my_db(), table,
          (out_dir() / "mariadb.tsv").string()),
      out_dir() / "mariadb.tsv"));
}

void BM_MariadbExport(benchmark::State& state) {
  Connection* c = mysql();
  if (!c) {
    state.SkipWithError("no MariaDB test server (TAVOLN_TEST_MYSQL_HOST unset or failing)");
    return;
  }
  const auto format = static_cast<ExportFormat>(state.range(0));
  const char* table = state.range(1) != 0 ? "keyless" : "keyed";
  state.SetLabel(fmt::format("{} {}", format_name(format), table));
  measure(
      state,
      [&] {
        return export_table(*c, {"", table}, format, out_dir() / "my.out");
      },
      format == ExportFormat::Csv
          ? std::function<double()>([table] { return mariadb_client(table); })
          : nullptr);
}
BENCHMARK(BM_MariadbExport)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({3, 0})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_MariadbQueryTabCsv(benchmark::State& state) {
  Connection* c = mysql();
  if (!c) {
    state.SkipWithError("no MariaDB test server (TAVOLN_TEST_MYSQL_HOST unset or failing)");
    return;
  }
  measure(
      state, [&] { return query_tab_csv(*c, "keyed", DbKind::Mysql, out_dir() / "my_q.csv"); },
      [] { return mariadb_client("keyed"); });
}
BENCHMARK(BM_MariadbQueryTabCsv)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
