// The table tab's data engine against the engines' own clients, on a 10 000 000-row PostgreSQL
// table (made by generate_series in a database of its own, dropped after), a 1 000 000-row
// SQLite file and a 1 000 000-row MariaDB table (of this process, dropped after):
// - the first page through TableViewModel (structure and page) on an open session against the
//   client's own timing of the page query; then page and count on both sides: the tab's page
//   with its parallel count against the client running the page and the count query, on an
//   open session (the client's timing) and from nothing (our connect, tab, page and count
//   against the client's whole process: start, login, both statements);
// - a page 1 000 000 rows deep by keyset against the first page;
// - five filter changes within a second: the time from the last change to its page, against one
//   filter change from a quiet tab;
// - 1 000 edited cells saved in one apply against the client running the same UPDATEs in one
//   transaction.
// Each figure is a median of three. PostgreSQL and MariaDB parts need the test servers
// (tests/servers/start).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <fmt/format.h>

#include "bench_support.h"
#include "components/data_grid/grid_model.h"
#include "db/schema_objects.h"
#include "db/sqlite/connection.h"
#include "db/table_reads.h"
#include "platform/background.h"
#include "screens/table_view/table_view_model.h"

namespace tavoln::ui {
namespace {

using bench::Clock;
constexpr std::uint64_t kPage = 500;
constexpr std::size_t kEdits = 1000;

double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Runs the event loop until `done`, at most a minute. It sleeps until an event comes (a job's
// answer wakes it at once, as the program's own loop) or a millisecond passes.
bool wait_until(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 60000) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
  }
  return true;
}

void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// What a peer client reports: its own timing of the statements and its process's wall time.
struct PeerTime {
  double query_s = 0;
  double process_s = 0;
};

// One engine under test: its connection, the table, and the peer client running a file.
struct Engine {
  std::string name;
  std::string peer;
  db::Connection connection;
  db::QualifiedName table;
  std::int64_t rows = 0;
  std::function<PeerTime(const std::string& script)> run_peer;
  // A new session, as a tab opened from nothing pays for it.
  std::function<db::Connection()> connect;
};

std::string write_script(const std::string& body) {
  std::string path = fmt::format("/tmp/tavoln-table-bench-{}.sql", getpid());
  std::ofstream(path) << body;
  return path;
}

// The last figure after `marker` in the output (psql "Time: 1.2 ms", sqlite3 "Run Time:
// real 0.001"), in seconds; the sum over every occurrence when `sum`.
double timing(const std::string& out, const std::string& marker, double unit, bool sum) {
  double total = 0, last = 0;
  for (std::size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
    last = std::atof(out.c_str() + at + marker.size()) * unit;
    total += last;
  }
  return sum ? total : last;
}

PeerTime run_command(const std::string& cmd, const std::string& marker, double unit) {
  const auto t0 = Clock::now();
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (pclose(p) != 0) fail("peer failed: " + cmd);
  }
  return {timing(out, marker, unit, true), seconds_since(t0)};
}

void print(const char* what, const std::string& ours_name, double ours, const std::string& peer,
           double theirs, const char* goal) {
  std::printf("  %-44s %s %8.2f ms  %s %8.2f ms  ratio %5.2fx  (goal %s)\n", what,
              ours_name.c_str(), ours * 1000, peer.c_str(), theirs * 1000, ours / theirs, goal);
}

struct Tab {
  DataGridModel grid;
  TableViewModel model;
  Tab(const Engine& e, std::uint64_t rows) : Tab(e.connection, e, rows) {}
  Tab(const db::Connection& c, const Engine& e, std::uint64_t rows)
      : model(c, e.table, false, grid, {}) {
    model.set_page_rows_source([rows] { return rows; });
  }
};

void run_engine(Engine& e, const std::string& first_page_sql, const std::string& key_column) {
  std::printf("\n%s, table %s:\n", e.name.c_str(), e.table.name.c_str());

  // First page with its count. The first tab after a schema load reads the table's
  // structure; later tabs of the same load (and every later page) take the kept one.
  std::vector<double> page_s, count_s, whole_s, after_load_s;
  for (int i = 0; i < 3; ++i) {
    (void)db::load_schema_objects(e.connection);
    Tab tab(e, kPage);
    const auto t0 = Clock::now();
    tab.model.load_page(kPage, false);
    if (!wait_until([&] { return !tab.model.loading(); }) || tab.model.error())
      fail("first page failed: " + tab.model.error().value_or(""));
    after_load_s.push_back(seconds_since(t0));
    wait_until([&] { return tab.model.row_count().has_value(); });
    platform::wait_for_background();
  }
  for (int i = 0; i < 3; ++i) {
    Tab tab(e, kPage);
    const auto t0 = Clock::now();
    tab.model.load_page(kPage, false);
    if (!wait_until([&] { return !tab.model.loading(); }) || tab.model.error())
      fail("first page failed: " + tab.model.error().value_or(""));
    page_s.push_back(seconds_since(t0));
    if (!wait_until([&] { return tab.model.row_count().has_value(); })) fail("no count");
    count_s.push_back(seconds_since(t0));
    platform::wait_for_background();
  }
  // From nothing: a new session, the tab, its page and its count.
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    db::Connection fresh = e.connect();
    Tab tab(fresh, e, kPage);
    tab.model.load_page(kPage, false);
    if (!wait_until([&] { return !tab.model.loading() && tab.model.row_count().has_value(); }) ||
        tab.model.error())
      fail("first page failed: " + tab.model.error().value_or(""));
    whole_s.push_back(seconds_since(t0));
    platform::wait_for_background();
  }
  auto peer_runs = [&](const std::string& sql) {
    const std::string script = write_script(sql);
    std::vector<double> query, process;
    for (int i = 0; i < 3; ++i) {
      const PeerTime p = e.run_peer(script);
      query.push_back(p.query_s);
      process.push_back(p.process_s);
    }
    return std::pair{query, process};
  };
  const std::string count_sql = fmt::format("SELECT count(*) FROM {}", e.table.name);
  const auto [page_query, page_process] = peer_runs(first_page_sql + ";\n");
  const auto [both_query, both_process] = peer_runs(first_page_sql + ";\n" + count_sql + ";\n");
  print("first page, structure kept, vs page query", "ours", bench::median(page_s), e.peer,
        bench::median(page_query), "<= 1.5x");
  std::printf("  %-44s ours min %.2f ms, %s min %.2f ms\n", "", min_of(page_s) * 1000,
              e.peer.c_str(), min_of(page_query) * 1000);
  print("first page after a schema load vs page query", "ours", bench::median(after_load_s), e.peer,
        bench::median(page_query), "<= 1.5x");
  std::printf("  %-44s ours min %.2f ms\n", "", min_of(after_load_s) * 1000);
  print("page + count, open session vs both queries", "ours", bench::median(count_s), e.peer,
        bench::median(both_query), "-");
  print("page + count from nothing vs client process", "ours", bench::median(whole_s), e.peer,
        bench::median(both_process), "-");
  std::printf("  %-44s ours min %.2f ms, %s min %.2f ms\n", "", min_of(whole_s) * 1000,
              e.peer.c_str(), min_of(both_process) * 1000);
  std::printf("  %-44s %8.2f ms\n", "(the client's process, page query alone)",
              bench::median(page_process) * 1000);

  // A page 1 000 000 rows deep by keyset, against the first page.
  auto page_at = [&](std::optional<std::vector<db::CellValue>> cursor, std::uint64_t shown) {
    return bench::median3([&] {
      db::TablePageRequest r{e.table, std::nullopt, std::nullopt, db::KeysetCursor{cursor, shown},
                             kPage};
      auto page = db::read_table_page(e.connection, r);
      if (!page) fail("page failed: " + page.error());
      if (page->rows.size() != kPage) fail(fmt::format("page of {} rows", page->rows.size()));
    });
  };
  // The SQLite table holds exactly 1 000 000 rows: its deepest full page starts 500 earlier.
  const std::int64_t depth = std::min<std::int64_t>(1000000, e.rows - kPage);
  const double first = page_at(std::nullopt, 0);
  const double deep = page_at(std::vector<db::CellValue>{db::CellValue::integer(depth)},
                              static_cast<std::uint64_t>(depth));
  print(fmt::format("page at depth {} (keyset) vs first", depth).c_str(), "deep", deep, "first",
        first, "<= 1.5x");
  std::printf("  %-44s %8.2f ms\n", "(the first page's read alone)", first * 1000);

  // Five filter changes within a second, against one.
  auto filter = [&](int k) { return fmt::format("{} % 1000 = {}", key_column, k); };
  std::vector<double> burst, single;
  for (int round = 0; round < 3; ++round) {
    {
      Tab tab(e, kPage);
      tab.model.load_page(kPage, false);
      wait_until([&] { return !tab.model.loading() && tab.model.row_count(); });
      const auto t0 = Clock::now();
      tab.model.apply_where(filter(10 + round));
      if (!wait_until([&] { return !tab.model.loading(); }) || tab.model.error())
        fail("filter failed");
      single.push_back(seconds_since(t0));
      wait_until([&] { return tab.model.row_count().has_value(); });
    }
    {
      Tab tab(e, kPage);
      tab.model.load_page(kPage, false);
      wait_until([&] { return !tab.model.loading() && tab.model.row_count(); });
      Clock::time_point last;
      for (int i = 0; i < 5; ++i) {
        last = Clock::now();
        tab.model.apply_where(filter(100 * round + i + 20));
        if (i < 4) {
          const auto until = last + std::chrono::milliseconds(200);
          wait_until([&] { return Clock::now() >= until; });
        }
      }
      if (!wait_until([&] { return !tab.model.loading(); }) || tab.model.error())
        fail("filter failed");
      burst.push_back(seconds_since(last));
      wait_until([&] { return tab.model.row_count().has_value(); });
    }
  }
  print("newest page after 5 filter changes in 1 s", "burst", bench::median(burst), "single",
        bench::median(single), "<= 1.5x");

  // 1 000 edited cells in one apply, against the client's same UPDATEs in one transaction.
  std::vector<double> save;
  for (int round = 0; round < 3; ++round) {
    Tab tab(e, kEdits);
    tab.model.load_page(kEdits, false);
    wait_until([&] { return !tab.model.loading() && tab.model.row_count(); });
    if (tab.grid.loaded_row_count() != kEdits) fail("edit page short");
    const std::size_t label = 2;
    for (std::size_t r = 0; r < kEdits; ++r) {
      tab.grid.set_pending_edit(RowRef::loaded(r), label,
                                db::CellValue::text(fmt::format("editado {} {}", round, r)));
    }
    const auto t0 = Clock::now();
    tab.model.save_changes();
    if (!wait_until([&] { return !tab.model.saving(); }) || tab.model.error())
      fail("save failed: " + tab.model.error().value_or(""));
    save.push_back(seconds_since(t0));
    wait_until([&] { return !tab.model.loading(); });
  }
  platform::wait_for_background();  // no count of the closed tabs holds the table
  std::string updates = "BEGIN;\n";
  for (std::size_t r = 1; r <= kEdits; ++r)
    updates += fmt::format("UPDATE {} SET label = 'peer {}' WHERE {} = {};\n", e.table.name, r,
                           key_column, r);
  updates += "COMMIT;\n";
  const std::string update_script = write_script(updates);
  std::vector<double> peer_save;
  for (int i = 0; i < 3; ++i) peer_save.push_back(e.run_peer(update_script).process_s);
  print("1 000 edited cells in one apply", "ours", bench::median(save), e.peer,
        bench::median(peer_save), "-");
  std::filesystem::remove(update_script);
}

void run_postgres() {
  if (bench::env("TAVOLN_TEST_PG_HOST").empty()) {
    std::printf("\nPostgreSQL: skipped (no test server)\n");
    return;
  }
  const std::string database = fmt::format("tavoln_table_bench_{}", getpid());
  db::Connection admin = bench::open_pg_or_exit(bench::env("TAVOLN_TEST_PG_DB"));
  bench::run_or_exit(admin, "CREATE DATABASE " + database);
  {
    Engine e{"PostgreSQL",
             "psql",
             bench::open_pg_or_exit(database),
             {"", "big"},
             10000000,
             {},
             [database] { return bench::open_pg_or_exit(database); }};
    const auto t0 = Clock::now();
    bench::run_or_exit(e.connection,
                       "CREATE TABLE big AS SELECT g AS id, g % 97 AS n, 'linha ' || g AS label, "
                       "timestamp '2024-01-01' + g * interval '1 second' AS at "
                       "FROM generate_series(1, 10000000) g;"
                       "ALTER TABLE big ADD PRIMARY KEY (id); VACUUM ANALYZE big");
    std::printf("\nPostgreSQL: 10 000 000 rows made in %.1f s\n", seconds_since(t0));
    e.run_peer = [database](const std::string& script) {
      const std::string cmd = fmt::format(
          "PGPASSWORD='{}' PGSSLMODE=disable {}/psql -X -q -v ON_ERROR_STOP=1 -At -h {} -p {} -U "
          "{} -d {} -c '\\timing on' -f {} -o /dev/null",
          bench::env("TAVOLN_TEST_PG_PASSWORD"), bench::env("TAVOLN_TEST_PG_BIN"),
          bench::env("TAVOLN_TEST_PG_HOST"), bench::env("TAVOLN_TEST_PG_PORT"),
          bench::env("TAVOLN_TEST_PG_USER"), database, script);
      return run_command(cmd, "Time: ", 0.001);
    };
    run_engine(e, "SELECT * FROM big ORDER BY id LIMIT 500", "id");
  }
  platform::wait_for_background();  // the counts of closed tabs still run
  bench::run_or_exit(admin, "DROP DATABASE " + database + " WITH (FORCE)");
}

void run_sqlite() {
  const std::filesystem::path path = fmt::format("/tmp/tavoln-table-bench-{}.db", getpid());
  std::filesystem::remove(path);
  auto opened = db::open_sqlite_file(path, true, false);
  if (!opened) fail(opened.error());
  Engine e{
      "SQLite", "sqlite3", db::Connection{std::move(*opened)}, {"", "big"}, 1000000, {}, [path] {
        auto c = db::open_sqlite_file(path, false, false);
        if (!c) fail(c.error());
        return db::Connection{std::move(*c)};
      }};
  const auto t0 = Clock::now();
  if (auto made = db::execute_script(
          e.connection,
          "CREATE TABLE big (id INTEGER PRIMARY KEY, n INTEGER, label TEXT, at TEXT);"
          "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < 1000000) "
          "INSERT INTO big SELECT i, i % 97, 'linha ' || i, datetime(1704067200 + i, 'unixepoch') "
          "FROM g");
      !made)
    fail(made.error());
  std::printf("\nSQLite: 1 000 000 rows made in %.1f s\n", seconds_since(t0));
  // sqlite3's own timer counts whole milliseconds: its query time is the process's time less
  // that of a process that opens the file and runs nothing.
  auto sqlite3 = [path](const std::string& script) {
    return run_command(fmt::format("sqlite3 -cmd '.timeout 5000' '{}' < {}", path.string(), script),
                       "\x01", 0);
  };
  const std::string empty = write_script("");
  std::vector<double> idle;
  for (int i = 0; i < 5; ++i) idle.push_back(sqlite3(empty).process_s);
  const double start_s = bench::median(idle);
  e.run_peer = [sqlite3, start_s](const std::string& script) {
    PeerTime t = sqlite3(script);
    t.query_s = std::max(t.process_s - start_s, 1e-6);
    return t;
  };
  run_engine(e, "SELECT * FROM big ORDER BY id LIMIT 500", "id");
  platform::wait_for_background();
  std::filesystem::remove(path);
}

void run_mysql() {
  if (bench::env("TAVOLN_TEST_MYSQL_HOST").empty()) {
    std::printf("\nMariaDB: skipped (no test server)\n");
    return;
  }
  auto opened = bench::open_test_mysql();
  if (!opened) fail(opened.error());
  // A table of this process only: tests may share the database.
  const std::string table = fmt::format("table_bench_{}", getpid());
  Engine e{"MariaDB", "mariadb", std::move(*opened), {"", table}, 1000000, {}, [] {
             auto c = bench::open_test_mysql();
             if (!c) fail(c.error());
             return std::move(*c);
           }};
  const auto t0 = Clock::now();
  bench::run_or_exit(
      e.connection,
      fmt::format("CREATE TABLE {0} (id INT PRIMARY KEY, n INT, label VARCHAR(40), at DATETIME);"
                  "INSERT INTO {0} SELECT seq, seq % 97, CONCAT('linha ', seq), "
                  "TIMESTAMP '2024-01-01 00:00:00' + INTERVAL seq SECOND FROM seq_1_to_1000000",
                  table));
  std::printf("\nMariaDB: 1 000 000 rows made in %.1f s\n", seconds_since(t0));
  // The client's own timing of each statement ("500 rows in set (0.001 sec)"), which its
  // verbose batch mode prints.
  const std::string client =
      fmt::format("mariadb -h{} -P{} -u{} -p{} --skip-ssl {}", bench::env("TAVOLN_TEST_MYSQL_HOST"),
                  bench::env("TAVOLN_TEST_MYSQL_PORT"), bench::env("TAVOLN_TEST_MYSQL_USER"),
                  bench::env("TAVOLN_TEST_MYSQL_PASSWORD"), bench::env("TAVOLN_TEST_MYSQL_DB"));
  e.run_peer = [client](const std::string& script) {
    return run_command(fmt::format("{} -vvv -B < {}", client, script), " in set (", 1);
  };
  run_engine(e, fmt::format("SELECT * FROM {} ORDER BY id LIMIT 500", table), "id");
  platform::wait_for_background();
  bench::run_or_exit(e.connection, "DROP TABLE " + table);
}

}  // namespace
}  // namespace tavoln::ui

// `table_view_bench sqlite`, `table_view_bench pg` or `table_view_bench mysql` runs one
// engine only.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "sqlite") tavoln::ui::run_sqlite();
  if (only.empty() || only == "pg") tavoln::ui::run_postgres();
  if (only.empty() || only == "mysql") tavoln::ui::run_mysql();
  return 0;
}
