// End-to-end data import against the engines' own bulk loaders, in one run: a
// CSV file of TAVOLN_IMPORT_BENCH_ROWS rows (default 1 000 000) x 10 columns,
// with quoted fields holding commas and doubled quotes and empty fields read as
// NULL, into an existing typed table, by run_import against `sqlite3 .import
// --csv --skip 1`, `psql \copy ... FROM ... CSV HEADER` and MariaDB's `LOAD
// DATA LOCAL INFILE`; and the same rows as JSON Lines against our own CSV time.
// Three runs of each side (the order of the sides swapping), min and median
// printed with the ratio of the medians, and the peak memory of our runs
// (VmHWM, reset before each). PostgreSQL and MariaDB parts need the test
// servers' environment (tests/servers/start).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench_support.h"
#include "db/import/jobs/import_jobs.h"
#include "db/mysql/connection.h"
#include "db/script.h"
#include "db/sqlite/connection.h"

namespace {

using namespace tavoln;
using tavoln::bench::Clock;
using tavoln::bench::env;
using tavoln::bench::seconds_since;
using tavoln::bench::time_command;
// Passed to Iterations below, so each benchmark repeats its loop three times; an odd count also
// gives the median a middle run.
constexpr int kRuns = 3;
// One name for the table our import fills, the peers load and the set-up SQL creates; it goes into
// the SQL unquoted, so it has to stay a plain identifier.
constexpr const char* kTable = "impw_bench";

// Read again at each call, so the variable must keep its value during the run: files() writes the
// rows once, and import_once later checks each import against this count. Text that is not a
// number makes stoull throw.
std::size_t row_count() {
  const std::string n = env("TAVOLN_IMPORT_BENCH_ROWS");
  return n.empty() ? 1000000 : static_cast<std::size_t>(std::stoull(n));
}

// Owns a temp folder for the generated files and the SQLite database, and deletes it with its
// contents at the end.
class PrivateDir {
 public:
  PrivateDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavoln-import-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, hence the writable buffer, and creates the folder for
    // this user only. When it fails path_ stays empty, which ImportSqlite checks for.
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~PrivateDir() {
    // The error_code overload reports a failed removal here instead of throwing out of a
    // destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Created at the first call and removed at normal program exit, so the files last across all three
// benchmarks.
const PrivateDir& dir() {
  static const PrivateDir d;
  return d;
}

// The same rows as CSV (with a header) and as JSON Lines.
struct Files {
  std::string csv, jsonl;
};

// Written once, at the first call. Each benchmark calls it while building its peer command, before
// any timing starts, and both streams close as the lambda returns, so the importers find complete
// files.
const Files& files() {
  static const Files f = [] {
    Files out{(dir().path() / "rows.csv").string(), (dir().path() / "rows.jsonl").string()};
    std::ofstream csv(out.csv, std::ios::binary), jsonl(out.jsonl, std::ios::binary);
    csv << "id,name,city,amount,qty,note,flag,code,price,tag\n";
    std::string c, j;
    for (std::size_t i = 1; i <= row_count(); ++i) {
      // The gaps fall at different rhythms: row 3 lacks only its tag, row 5 only its note, row 15
      // both.
      const bool no_note = i % 5 == 0, no_tag = i % 3 == 0;
      c.clear();
      j.clear();
      // Row 7 comes out as 7,"Silva, Maria ""7""",São Paulo,7.07,7,"nota, com
      // vírgula",1,A000007,7.5,t7 while row 15 has nothing between the commas for note and nothing
      // after the last one for tag.
      fmt::format_to(std::back_inserter(c),
                     "{0},\"Silva, Maria \"\"{0}\"\"\",São "
                     "Paulo,{1}.{2:02},{3},{4},{5},A{0:06},"
                     "{6}.5,{7}\n",
                     i, i % 100000, i % 100, i % 100, no_note ? "" : "\"nota, com vírgula\"", i % 2,
                     i % 1000, no_tag ? "" : fmt::format("t{}", i % 10));
      // Takes the same values as the CSV line so that both files hold equal rows; a missing note
      // or tag is a JSON null here, and quotes are escaped with a backslash. The doubled braces
      // are fmt's way to print one.
      fmt::format_to(std::back_inserter(j),
                     "{{\"id\":{0},\"name\":\"Silva, Maria \\\"{0}\\\"\",\"city\":\"São "
                     "Paulo\","
                     "\"amount\":{1}.{2:02},\"qty\":{3},\"note\":{4},\"flag\":{5},"
                     "\"code\":\"A{0:06}\",\"price\":{6}.5,\"tag\":{7}}}\n",
                     i, i % 100000, i % 100, i % 100, no_note ? "null" : "\"nota, com vírgula\"",
                     i % 2, i % 1000, no_tag ? "null" : fmt::format("\"t{}\"", i % 10));
      csv << c;
      jsonl << j;
    }
    return out;
  }();
  return f;
}

// Peak resident memory since the last reset, in MiB.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }
// The kernel gives the figure in kB: "VmHWM:  204800 kB" loses its first 6 characters, stod skips
// the blanks and stops at the unit, and 204800 / 1024 gives 200. Without such a line the result is
// 0, which leaves the maximum in import_once unchanged.
double peak_memory_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// Seconds of one side's runs; with no runs yet both figures are 0, which compare tests before
// dividing.
struct Times {
  std::vector<double> runs;
  double min() const { return runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end()); }
  double median() const { return runs.empty() ? 0 : bench::median(runs); }
};

// One import by run_import into the emptied table; false on failure.
bool import_once(const db::Connection& c, const std::string& path, db::ImportFormat format,
                 Times& times, double& peak, std::string& error) {
  db::ImportOptions o;
  o.target = db::ImportTarget::ExistingTable;
  o.table = kTable;
  o.format = format;
  o.encoding = db::ImportEncoding::Utf8;
  auto progress = std::make_shared<db::ImportProgress>();
  // The reset brings the mark down to what the process holds now, not to zero, so the peak
  // includes memory already resident before the import.
  reset_peak_memory();
  const auto t = Clock::now();
  auto r = db::run_import(o, path, c, progress);
  // Recorded before the result is checked, so a failed import still counts as a run and the
  // alternation in compare keeps going.
  times.runs.push_back(seconds_since(t));
  // Carried from call to call by reference: the highest mark over the CSV and JSON Lines imports
  // together.
  peak = std::max(peak, peak_memory_mib());
  if (!r) {
    error = r.error().message;
    return false;
  }
  // A short import would look fast, so a time only passes when the first table reports every
  // generated row.
  if (r->tables.empty() || r->tables[0].rows != row_count()) {
    error = "wrong row count";
    return false;
  }
  return true;
}

// Both sides three times into the emptied table, then our JSON Lines import
// three times.
void compare(benchmark::State& state, const char* engine, const char* peer_name,
             const db::Connection& c, const std::string& empty_sql, const std::string& peer_cmd) {
  Times ours, peer, jsonl;
  double peak = 0;
  std::string error;
  for (auto _ : state) {
    // ours.runs grows by one per iteration, 0, 1, 2, so the peer goes second, first, second. JSON
    // Lines has its own Times and does not disturb this.
    const bool peer_first = ours.runs.size() % 2 == 1;
    // Emptying comes before time_command, so it is not part of the peer's time.
    auto run_peer = [&] {
      (void)db::execute_script(c, empty_sql);
      peer.runs.push_back(time_command(peer_cmd));
    };
    if (peer_first) run_peer();
    (void)db::execute_script(c, empty_sql);
    if (!import_once(c, files().csv, db::ImportFormat::Csv, ours, peak, error))
      state.SkipWithError(error.c_str());
    if (!peer_first) run_peer();
    (void)db::execute_script(c, empty_sql);
    if (!import_once(c, files().jsonl, db::ImportFormat::Jsonl, jsonl, peak, error))
      state.SkipWithError(error.c_str());
  }
  (void)db::execute_script(c, empty_sql);
  // Below 1 means ours is faster: 2 s against 4 s gives 0.5. The JSON ratio has our own CSV median
  // as its base, so above 1 means JSON Lines is slower.
  const double ratio = peer.median() > 0 ? ours.median() / peer.median() : 0;
  const double json_ratio = ours.median() > 0 ? jsonl.median() / ours.median() : 0;
  // The library's own time per iteration covers the emptying, both sides and the JSON Lines import
  // together, so the comparison has to be read from these counters, in seconds.
  state.counters["ours_s"] = ours.median();
  state.counters["peer_s"] = peer.median();
  state.counters["ratio"] = ratio;
  state.counters["jsonl_ratio"] = json_ratio;
  state.counters["peak_mib"] = peak;
  std::printf(
      "\n%s import, %zu rows x 10 columns (min / median of %zu): ours "
      "CSV %.3f / %.3f s, "
      "%s %.3f / %.3f s, time ratio ours/%s %.2fx; ours JSON Lines "
      "%.3f / %.3f s, "
      "JSON Lines/CSV %.2fx; peak memory of our runs %.1f MiB\n",
      engine, row_count(), ours.runs.size(), ours.min(), ours.median(), peer_name, peer.min(),
      peer.median(), peer_name, ratio, jsonl.min(), jsonl.median(), json_ratio, peak);
}

void ImportSqlite(benchmark::State& state) {
  if (dir().path().empty()) {
    state.SkipWithError("no private temp folder");
    return;
  }
  const auto path = dir().path() / "import.db";
  auto opened = db::open_sqlite_file(path, true, false);
  if (!opened) {
    state.SkipWithError(opened.error().c_str());
    return;
  }
  db::Connection c(*opened);
  (void)db::execute_script(c, fmt::format("CREATE TABLE IF NOT EXISTS {} (id "
                                          "INTEGER, name TEXT, city TEXT, amount "
                                          "NUMERIC, qty INTEGER, note TEXT, flag "
                                          "INTEGER, code TEXT, price REAL, tag "
                                          "TEXT)",
                                          kTable));
  // The sqlite3 shell opens the same file as a separate process and fills columns by position, so
  // the table's column order must match the CSV's; --skip 1 drops the header line.
  const std::string cmd = fmt::format("sqlite3 '{}' \".import --csv --skip 1 '{}' {}\"",
                                      path.string(), files().csv, kTable);
  // SQLite has no TRUNCATE statement, hence DELETE here and TRUNCATE for the two servers.
  compare(state, "SQLite", "sqlite3 .import", c, fmt::format("DELETE FROM {}", kTable), cmd);
}
BENCHMARK(ImportSqlite)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

void ImportPostgres(benchmark::State& state) {
  if (env("TAVOLN_TEST_PG_HOST").empty()) {
    state.SkipWithError("TAVOLN_TEST_PG_HOST unset: start tests/servers/start");
    for (auto _ : state) {
    }
    return;
  }
  const std::string database = env("TAVOLN_TEST_PG_DB");
  db::Connection c = bench::open_pg_or_exit(database);
  // A table left by an interrupted run would make the plain CREATE TABLE fail, so it is dropped
  // first.
  bench::run_or_exit(c, fmt::format("DROP TABLE IF EXISTS {0}; CREATE TABLE "
                                    "{0} (id bigint, name text, city "
                                    "text, amount numeric(12,2), qty integer, "
                                    "note text, flag integer, code "
                                    "text, price double precision, tag text)",
                                    kTable));
  // \copy reads the file in the client, so the server needs no access to the private folder; -X
  // keeps the user's psqlrc from changing the run.
  const std::string cmd = fmt::format(
      "PGPASSWORD='{}' PGSSLMODE=disable {}/psql -X -q -v "
      "ON_ERROR_STOP=1 -h {} -p {} -U {} -d "
      "{} -c \"\\copy {} FROM '{}' CSV HEADER\"",
      env("TAVOLN_TEST_PG_PASSWORD"), env("TAVOLN_TEST_PG_BIN"), env("TAVOLN_TEST_PG_HOST"),
      env("TAVOLN_TEST_PG_PORT"), env("TAVOLN_TEST_PG_USER"), database, kTable, files().csv);
  // The server's database outlives the run, so the table is dropped afterwards; the SQLite one
  // goes with its folder.
  compare(state, "PostgreSQL", "psql \\copy", c, fmt::format("TRUNCATE {}", kTable), cmd);
  (void)db::execute_script(c, fmt::format("DROP TABLE {}", kTable));
}
BENCHMARK(ImportPostgres)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

void ImportMariadb(benchmark::State& state) {
  if (env("TAVOLN_TEST_MYSQL_HOST").empty()) {
    state.SkipWithError("TAVOLN_TEST_MYSQL_HOST unset: start tests/servers/start");
    for (auto _ : state) {
    }
    return;
  }
  auto opened = bench::open_test_mysql();
  if (!opened) {
    state.SkipWithError(opened.error().c_str());
    for (auto _ : state) {
    }
    return;
  }
  db::Connection c = std::move(*opened);
  (void)db::execute_script(
      c, fmt::format("DROP TABLE IF EXISTS {0}; CREATE TABLE {0} (id BIGINT, name "
                     "TEXT, city "
                     "TEXT, amount DECIMAL(12,2), qty INT, note TEXT, flag INT, code "
                     "VARCHAR(20), price DOUBLE, tag TEXT)",
                     kTable));
  // LOCAL makes the client send the file, which --local-infile=1 permits. The empty ESCAPED BY
  // turns backslash escapes off, leaving doubled quotes as the only way to write a quote, as in
  // the CSV. The enclosing character passes through two layers: C++ yields \" and the shell's
  // double quotes reduce it to a bare quote.
  const std::string cmd = fmt::format(
      "mariadb --local-infile=1 --skip-ssl -h{} -P{} -u{} -p{} {} -e \"LOAD "
      "DATA LOCAL INFILE "
      "'{}' INTO TABLE {} CHARACTER SET utf8mb4 FIELDS TERMINATED BY ',' "
      "OPTIONALLY ENCLOSED BY "
      "'\\\"' ESCAPED BY '' LINES TERMINATED BY '\\n' IGNORE 1 LINES\"",
      env("TAVOLN_TEST_MYSQL_HOST"), env("TAVOLN_TEST_MYSQL_PORT"), env("TAVOLN_TEST_MYSQL_USER"),
      env("TAVOLN_TEST_MYSQL_PASSWORD"), env("TAVOLN_TEST_MYSQL_DB"), files().csv, kTable);
  compare(state, "MariaDB", "LOAD DATA LOCAL INFILE", c, fmt::format("TRUNCATE {}", kTable), cmd);
  (void)db::execute_script(c, fmt::format("DROP TABLE {}", kTable));
}
BENCHMARK(ImportMariadb)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

} // namespace
