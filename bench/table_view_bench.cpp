// The table tab against the engines' own clients, on a 10 000 000-row PostgreSQL table (made by
// generate_series in a database of its own, dropped after), a 1 000 000-row SQLite file and a
// 1 000 000-row MariaDB table (of this process, dropped after):
// - the first table tab right after the schema loads: from a workspace session whose sidebar
//   catalogue read just ran, the real TableView offscreen (its widgets, model, structure read,
//   first page, count and the first paint of the grid's rows) against the client's whole
//   process (started without a shell, logged in, the same page query and the count, output to
//   /dev/null). The tab reads its page on the workspace's open session and its count on a
//   session it opens: the client's connect is the price of being a process of its own, and
//   the tab's count pays a connect as well. Sides alternate, min and median of five each;
// - a page 1 000 000 rows deep by keyset against the first page;
// - five filter changes within a second: the time from the last change to its page, against one
//   filter change from a quiet tab;
// - 1 000 edited cells saved in one apply against the client running the same UPDATEs in one
//   transaction.
// The load average is printed with each engine. PostgreSQL and MariaDB parts need the test
// servers (tests/servers/start); `table_view_bench first` runs the first tab part only,
// TAVOLN_TABLE_BENCH_TRACE=1 prints each tab's steps.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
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

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <fmt/format.h>

#include "app/shell/globals.h"
#include "bench_support.h"
#include "components/data_grid/data_grid.h"
#include "components/data_grid/grid_model.h"
#include "db/schema_objects.h"
#include "db/sqlite/connection.h"
#include "db/table_reads.h"
#include "platform/background.h"
#include "screens/table_view/table_view.h"
#include "screens/table_view/table_view_model.h"
#include "store/settings_values.h"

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

// A client's process: its program and arguments and the variables added to this process's
// environment.
struct Client {
  std::vector<std::string> argv;
  std::vector<std::string> env;
};

// The wall time of the client started without a shell, reading `script` on its input, its
// output to /dev/null.
double run_client(const Client& client, const std::string& script) {
  std::vector<std::string> env_text(client.env);
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_text(client.argv);
  std::vector<char*> argv;
  for (std::string& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, script.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  const auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) != 0)
    fail("cannot start " + client.argv[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const double s = seconds_since(t0);
  posix_spawn_file_actions_destroy(&files);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(client.argv[0] + " failed");
  return s;
}

double load_average() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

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
  Client client;
};

std::string write_script(const std::string& body) {
  static int written = 0;
  std::string path = fmt::format("/tmp/tavoln-table-bench-{}-{}.sql", getpid(), ++written);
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

// Notes the first paint of the grid's viewport once it holds rows.
class RowsPainted : public QObject {
 public:
  explicit RowsPainted(DataGrid& grid) : grid_(grid) { grid.viewport()->installEventFilter(this); }
  bool painted = false;
  Clock::time_point paint_began;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched == grid_.viewport() &&
        grid_.model().loaded_row_count() > 0 && !painted) {
      painted = true;
      paint_began = Clock::now();
    }
    return false;
  }

 private:
  DataGrid& grid_;
};

struct FirstTab {
  double painted_s = 0;  // the grid painted with the first page
  double counted_s = 0;  // and the count shown
};

// The workspace's first table tab after its sidebar read the catalogue: from the tab's making
// to its grid painted with the first page, and to its count shown.
FirstTab first_tab_seconds(const Engine& e, QWidget& window) {
  (void)db::load_schema_objects(e.connection);
  const auto t0 = Clock::now();
  TabView* tab = new_table_tab(e.connection, e.table.name, false);
  const double made_s = seconds_since(t0);
  auto* view = static_cast<TableView*>(tab);
  RowsPainted watch(view->grid());
  tab->setParent(&window);
  tab->resize(window.size());
  tab->show();
  const double shown_s = seconds_since(t0);
  double page_s = 0;
  QObject::connect(&view->model(), &TableViewModel::changed, &view->model(), [&] {
    if (!view->model().loading() && page_s == 0) page_s = seconds_since(t0);
  });
  FirstTab out;
  if (!wait_until([&] {
        if (watch.painted && out.painted_s == 0) out.painted_s = seconds_since(t0);
        return watch.painted && view->model().row_count().has_value();
      }))
    fail("no painted page");
  // The count's status line is drawn too.
  QCoreApplication::processEvents();
  out.counted_s = seconds_since(t0);
  if (!bench::env("TAVOLN_TABLE_BENCH_TRACE").empty())
    std::fprintf(stderr,
                 "  tab made %.2f ms, shown %.2f ms, page in %.2f ms, grid paint began %.2f ms, "
                 "painted %.2f ms, counted %.2f ms\n",
                 made_s * 1000, shown_s * 1000, page_s * 1000,
                 std::chrono::duration<double, std::milli>(watch.paint_began - t0).count(),
                 out.painted_s * 1000, out.counted_s * 1000);
  if (view->model().error()) fail("first tab failed: " + *view->model().error());
  if (view->grid().model().loaded_row_count() != settings_values().table_page_rows() ||
      view->model().row_count() != static_cast<std::uint64_t>(e.rows))
    fail("first tab read other rows");
  delete tab;
  platform::wait_for_background();
  return out;
}

void first_tab_vs_client(const Engine& e, const std::string& page_sql, QWidget& window) {
  const std::string both =
      write_script(fmt::format("{};\nSELECT count(*) FROM {};\n", page_sql, e.table.name));
  const std::string page = write_script(page_sql + ";\n");
  std::vector<double> ours, ours_page, theirs, theirs_page;
  for (int i = 0; i < 5; ++i) {
    auto run_ours = [&] {
      const FirstTab t = first_tab_seconds(e, window);
      ours.push_back(t.counted_s);
      ours_page.push_back(t.painted_s);
    };
    if (i % 2 == 0) run_ours();
    theirs.push_back(run_client(e.client, both));
    theirs_page.push_back(run_client(e.client, page));
    if (i % 2 == 1) run_ours();
  }
  std::filesystem::remove(both);
  std::filesystem::remove(page);
  print("first table tab, page + count", "ours", bench::median(ours), e.peer, bench::median(theirs),
        "<= 1.5x");
  std::printf("  %-44s ours min %.2f ms, %s min %.2f ms\n", "(client's whole process)",
              min_of(ours) * 1000, e.peer.c_str(), min_of(theirs) * 1000);
  print("first table tab, page painted vs page alone", "ours", bench::median(ours_page), e.peer,
        bench::median(theirs_page), "-");
  std::printf("  %-44s ours min %.2f ms, %s min %.2f ms, load %.2f\n", "", min_of(ours_page) * 1000,
              e.peer.c_str(), min_of(theirs_page) * 1000, load_average());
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

void run_engine(Engine& e, const std::string& first_page_sql, const std::string& key_column,
                QWidget& window, bool first_only) {
  std::printf("\n%s, table %s:\n", e.name.c_str(), e.table.name.c_str());
  first_tab_vs_client(e, first_page_sql, window);
  if (first_only) return;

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

// The tab's first page as the client asks for it.
std::string page_sql(const std::string& table) {
  return fmt::format("SELECT * FROM {} ORDER BY id LIMIT {}", table,
                     settings_values().table_page_rows());
}

void run_postgres(QWidget& window, bool first_only) {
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
             [database] { return bench::open_pg_or_exit(database); },
             {}};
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
    e.client = {
        {bench::env("TAVOLN_TEST_PG_BIN") + "/psql", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1",
         "-h", bench::env("TAVOLN_TEST_PG_HOST"), "-p", bench::env("TAVOLN_TEST_PG_PORT"), "-U",
         bench::env("TAVOLN_TEST_PG_USER"), "-d", database},
        {"PGPASSWORD=" + bench::env("TAVOLN_TEST_PG_PASSWORD"), "PGSSLMODE=disable"}};
    run_engine(e, page_sql("big"), "id", window, first_only);
  }
  platform::wait_for_background();  // the counts of closed tabs still run
  bench::run_or_exit(admin, "DROP DATABASE " + database + " WITH (FORCE)");
}

void run_sqlite(QWidget& window, bool first_only) {
  const std::filesystem::path path = fmt::format("/tmp/tavoln-table-bench-{}.db", getpid());
  std::filesystem::remove(path);
  auto opened = db::open_sqlite_file(path, true, false);
  if (!opened) fail(opened.error());
  Engine e{"SQLite",
           "sqlite3",
           db::Connection{std::move(*opened)},
           {"", "big"},
           1000000,
           {},
           [path] {
             auto c = db::open_sqlite_file(path, false, false);
             if (!c) fail(c.error());
             return db::Connection{std::move(*c)};
           },
           {}};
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
  std::filesystem::remove(empty);
  e.run_peer = [sqlite3, start_s](const std::string& script) {
    PeerTime t = sqlite3(script);
    t.query_s = std::max(t.process_s - start_s, 1e-6);
    return t;
  };
  e.client = {{"sqlite3", path.string()}, {}};
  run_engine(e, page_sql("big"), "id", window, first_only);
  platform::wait_for_background();
  std::filesystem::remove(path);
}

void run_mysql(QWidget& window, bool first_only) {
  if (bench::env("TAVOLN_TEST_MYSQL_HOST").empty()) {
    std::printf("\nMariaDB: skipped (no test server)\n");
    return;
  }
  auto opened = bench::open_test_mysql();
  if (!opened) fail(opened.error());
  // A table of this process only: tests may share the database.
  const std::string table = fmt::format("table_bench_{}", getpid());
  Engine e{"MariaDB",
           "mariadb",
           std::move(*opened),
           {"", table},
           1000000,
           {},
           [] {
             auto c = bench::open_test_mysql();
             if (!c) fail(c.error());
             return std::move(*c);
           },
           {}};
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
  e.client = {
      {"mariadb", "-h" + bench::env("TAVOLN_TEST_MYSQL_HOST"),
       "-P" + bench::env("TAVOLN_TEST_MYSQL_PORT"), "-u" + bench::env("TAVOLN_TEST_MYSQL_USER"),
       "-p" + bench::env("TAVOLN_TEST_MYSQL_PASSWORD"), "--skip-ssl", "-B",
       bench::env("TAVOLN_TEST_MYSQL_DB")},
      {}};
  run_engine(e, page_sql(table), "id", window, first_only);
  platform::wait_for_background();
  bench::run_or_exit(e.connection, "DROP TABLE " + table);
}

}  // namespace
}  // namespace tavoln::ui

// `table_view_bench sqlite`, `table_view_bench pg` or `table_view_bench mysql` runs one
// engine only; `first` (alone or after the engine) the first tab part only.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::string only;
  bool first_only = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "first") first_only = true;
    else only = argv[i];
  }
  // The program's own shell (host and kit), its stores in a data folder of this run only.
  char data_dir[] = "/tmp/tavoln-table-bench-XXXXXX";
  if (tavoln::bench::env("TAVOLN_DATA_DIR").empty() && ::mkdtemp(data_dir))
    ::setenv("TAVOLN_DATA_DIR", data_dir, 1);
  auto globals = std::make_unique<tavoln::ui::AppGlobals>();
  QWidget window;
  window.resize(1200, 800);
  window.show();
  if (only.empty() || only == "sqlite") tavoln::ui::run_sqlite(window, first_only);
  if (only.empty() || only == "pg") tavoln::ui::run_postgres(window, first_only);
  if (only.empty() || only == "mysql") tavoln::ui::run_mysql(window, first_only);
  globals.reset();
  std::error_code gone;
  if (tavoln::bench::env("TAVOLN_DATA_DIR") == data_dir)
    std::filesystem::remove_all(data_dir, gone);
  return 0;
}
