// The query tab on a PostgreSQL SELECT of 1 000 000 rows x 10 columns, run through the real
// QueryView offscreen: the time from Run to the first grid page painted against psql fetching
// the same first page (the page the tab shows, `result_page_rows`), both with the same TLS mode
// (off, then on), and the longest stall of the UI thread while the rows arrive (the largest gap
// between the ticks of a 1 ms heartbeat timer on the UI thread). Two figures per mode: a new
// tab, which opens its own connection first, against a whole psql process; and a second run in
// the same tab against psql's \timing of the query. A run counts once it has ended and its grid
// is painted (a repaint of the previous result does not). "pgall": every row of the 1 000 000
// into a new tab against `psql -At -o /dev/null`, and the peak memory of running it again in
// the same tab over the result it holds. "mariadb": 1 000 000 and 5 000 000-row SELECTs, the
// first page (new tab, same tab again) and "Carregar mais" against `mariadb --quick` printing
// the page's rows (the same SELECT with a LIMIT of the page). Prints medians and the ratios; run by
// hand or by scripts/bench (argument "plain", "tls", "pgall" or "mariadb": that part only;
// "close": the tab holding every row of the 1 000 000 closed as the workspace closes it, the
// longest stall of the UI thread from the close on and the process's memory before the tab,
// with the rows and once closed, beside a bare Qt window closing a QTableView over a plain vector
// model of the same rows' texts;
// TAVOLN_QV_BENCH_TRACE=1 prints every run's ticks and where its longest gap ended). Needs the test
// servers (TAVOLN_TEST_PG_*, TAVOLN_TEST_MYSQL_* for "mariadb").
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableView>
#include <QTimer>

#include <fmt/format.h>

#include "app/shell/globals.h"
#include "bench_support.h"
#include "components/data_grid/data_grid.h"
#include "components/data_grid/grid_model.h"
#include "components/text_field/text_field.h"
#include "components/ui/kit_env.h"
#include "db/mysql/connection.h"
#include "db/script.h"
#include "platform/background.h"
#include "screens/query_view/query_view.h"
#include "screens/query_view/result_panel.h"
#include "store/settings_values.h"

namespace tavoln::ui {
namespace {

using bench::Clock;
using bench::env;

constexpr int kRuns = 5;
constexpr const char* kSql = "SELECT * FROM bench_rows";

// The same table pg_read_bench reads.
void make_table(db::Connection& c) {
  bench::run_or_exit(
      c,
      "CREATE TABLE IF NOT EXISTS bench_rows AS SELECT g AS id, g * 7 AS n, g / 3.0 AS f, "
      "(g % 1000)::numeric / 7 AS amount, md5(g::text) AS label, 'texto ' || g AS note, "
      "g % 2 = 0 AS flag, timestamp '2024-01-01' + g * interval '1 second' AS at, "
      "date '2020-01-01' + (g % 3000) AS day, gen_random_uuid() AS uid "
      "FROM generate_series(1, 1000000) g");
  bench::run_or_exit(c, "ANALYZE bench_rows");
}

struct Timed {
  double seconds = 0;
  double stall_ms = 0;
};

// Ends `loop` once a grid viewport showing rows has been painted (at the next turn, so the
// paint itself is counted).
// Only paints after the run ended count: a paint of the previous result does not.
class PaintWatch : public QObject {
 public:
  PaintWatch(QEventLoop& loop, const QueryModel& model) : loop_(loop), model_(model) {}
  bool painted = false;
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (e->type() == QEvent::Paint && !painted && !model_.state().running &&
        !model_.state().loading_more)
      if (auto* grid = qobject_cast<DataGrid*>(obj->parent()))
        if (obj == grid->viewport() && grid->model().loaded_row_count() > 0) {
          painted = true;
          QTimer::singleShot(0, &loop_, &QEventLoop::quit);
        }
    return false;
  }

 private:
  QEventLoop& loop_;
  const QueryModel& model_;
};

// Runs kSql from the editor and spins the event loop until the grid's first page is painted
// (the paint itself included), timing it and the largest gap between heartbeat ticks.
Timed run_until_painted(QueryView& view, std::uint64_t page_rows, const char* sql = kSql,
                        bool load_more = false) {
  QEventLoop loop;
  PaintWatch watch(loop, view.model());
  qApp->installEventFilter(&watch);
  double stall = 0;
  auto t0 = Clock::now();
  QElapsedTimer beat;
  QTimer heartbeat;
  heartbeat.setTimerType(Qt::PreciseTimer);
  heartbeat.setInterval(1);
  int ticks = 0;
  double first_tick = -1;
  double stall_at = 0;
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    const double gap = static_cast<double>(beat.nsecsElapsed()) / 1e6;
    if (gap > stall) {
      stall = gap;
      stall_at = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    ++ticks;
    if (first_tick < 0)
      first_tick = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    beat.restart();
  });
  if (!load_more) view.editor()->set_text(sql);
  t0 = Clock::now();
  beat.start();
  heartbeat.start();
  if (load_more) view.load_more_rows(0);
  else view.run_from_editor(false);
  const double sync_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  QTimer::singleShot(120000, &loop, [&] {
    std::fprintf(stderr, "no painted page after 2 minutes\n");
    std::exit(1);
  });
  loop.exec();
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  stall = std::max(stall, static_cast<double>(beat.nsecsElapsed()) / 1e6);
  heartbeat.stop();
  qApp->removeEventFilter(&watch);
  if (!env("TAVOLN_QV_BENCH_TRACE").empty())
    std::fprintf(stderr,
                 "  run %.1f ms (%.1f ms in the Run call), %d ticks (first at %.1f ms), longest "
                 "gap %.1f ms ending at %.1f ms\n",
                 seconds * 1000, sync_ms, ticks, first_tick, stall, stall_at);
  const auto& grids = view.results()->grids();
  if (grids.empty() || grids[0]->model().loaded_row_count() != page_rows) {
    std::fprintf(stderr, "the grid shows %zu rows, not %llu\n",
                 grids.empty() ? std::size_t(0) : grids[0]->model().loaded_row_count(),
                 static_cast<unsigned long long>(page_rows));
    std::exit(1);
  }
  return {seconds, stall};
}

struct Psql {
  double wall_s = 0;
  double query_s = 0;  // its \timing figure
};

// One psql process fetching the page (rows to /dev/null), with the same TLS mode.
Psql psql_page(bool tls, std::uint64_t rows) {
  const std::string out = fmt::format("/tmp/tavoln-qv-bench-{}.txt", getpid());
  const std::string cmd = fmt::format(
      "PGPASSWORD='{}' PGSSLMODE={} {}/psql -X -q -At -h {} -p {} -U {} -d {} -c '\\timing on' "
      "-c '\\o /dev/null' -c 'SELECT * FROM bench_rows LIMIT {}' > {}",
      env("TAVOLN_TEST_PG_PASSWORD"), tls ? "require" : "disable", env("TAVOLN_TEST_PG_BIN"),
      env("TAVOLN_TEST_PG_HOST"), env("TAVOLN_TEST_PG_PORT"), env("TAVOLN_TEST_PG_USER"),
      env("TAVOLN_TEST_PG_DB"), rows, out);
  Psql p;
  const auto t0 = Clock::now();
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "psql failed\n");
    std::exit(1);
  }
  p.wall_s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (FILE* f = std::fopen(out.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::string_view(line).starts_with("Time: ")) p.query_s = std::atof(line + 6) / 1000.0;
    std::fclose(f);
  }
  std::remove(out.c_str());
  return p;
}

void run_mode(bool tls, QWidget& window) {
  db::Connection shared = bench::open_pg_or_exit(env("TAVOLN_TEST_PG_DB"), tls);
  make_table(shared);
  const std::uint64_t page = std::max<std::uint64_t>(settings_values().result_page_rows(), 100);
  std::vector<double> cold, warm, cold_stall, warm_stall, psql_wall, psql_query;
  for (int i = 0; i < kRuns; ++i) {
    auto* view = new QueryView(shared, "Consulta 1", "", &window);
    view->resize(window.size());
    view->show();
    QApplication::processEvents();
    const Timed first = run_until_painted(*view, page);
    const Timed second = run_until_painted(*view, page);
    delete view;
    cold.push_back(first.seconds);
    cold_stall.push_back(first.stall_ms);
    warm.push_back(second.seconds);
    warm_stall.push_back(second.stall_ms);
    const Psql p = psql_page(tls, page);
    psql_wall.push_back(p.wall_s);
    psql_query.push_back(p.query_s);
  }
  const double c = bench::median(cold), w = bench::median(warm);
  const double pw = bench::median(psql_wall), pq = bench::median(psql_query);
  const double worst_stall = std::max(*std::max_element(cold_stall.begin(), cold_stall.end()),
                                      *std::max_element(warm_stall.begin(), warm_stall.end()));
  std::printf("tls=%d page=%llu rows x 10 columns (medians of %d)\n", tls ? 1 : 0,
              static_cast<unsigned long long>(page), kRuns);
  std::printf(
      "  new tab, Run to first page painted: %8.1f ms   psql process: %8.1f ms   "
      "ratio %.2f\n",
      c * 1000, pw * 1000, c / pw);
  std::printf(
      "  same tab again, Run to painted:     %8.1f ms   psql \\timing:  %8.1f ms   "
      "ratio %.2f\n",
      w * 1000, pq * 1000, w / pq);
  std::printf(
      "  longest UI-thread stall: median %.1f ms (new tab), %.1f ms (same tab), "
      "worst %.1f ms\n",
      bench::median(cold_stall), bench::median(warm_stall), worst_stall);
}

// --- MariaDB: the first page of a long result, and the next page -----------------------

struct MyServer {
  db::MysqlConnectOptions options;
  db::MysqlConfig config;
};

MyServer mariadb_server() {
  MyServer m;
  m.options.host = env("TAVOLN_TEST_MYSQL_HOST");
  m.options.port = static_cast<std::uint16_t>(std::atoi(env("TAVOLN_TEST_MYSQL_PORT").c_str()));
  m.options.user = env("TAVOLN_TEST_MYSQL_USER");
  m.options.password = env("TAVOLN_TEST_MYSQL_PASSWORD");
  m.config.database = env("TAVOLN_TEST_MYSQL_DB");
  m.options.database = m.config.database;
  return m;
}

// bench_qv_my_{rows}: kept between runs, filled once.
std::string make_mariadb_table(db::Connection& c, std::uint64_t rows) {
  std::string table = fmt::format("bench_qv_my_{}", rows);
  bench::run_or_exit(c, fmt::format("CREATE TABLE IF NOT EXISTS {} (id INT PRIMARY KEY, name "
                                    "VARCHAR(40), v DOUBLE, note TEXT)",
                                    table));
  auto n = db::run_script(c, "SELECT COUNT(*) FROM " + table, 0, 1);
  std::optional<db::CellValue> count;
  if (n && !n->rows.empty()) count = n->rows[0][0];
  const auto* counted = count ? std::get_if<std::int64_t>(&count->v) : nullptr;
  if (!counted || *counted != static_cast<std::int64_t>(rows)) {
    bench::run_or_exit(c, "TRUNCATE TABLE " + table);
    bench::run_or_exit(c, fmt::format("INSERT INTO {} SELECT seq, CONCAT('nome ', seq), seq * 1.5, "
                                      "'uma nota de vinte ch' FROM seq_1_to_{}",
                                      table, rows));
  }
  return table;
}

// The peer: `mariadb --quick` writing the first `page` rows of the SELECT (its LIMIT: the client
// reads a result to its end, it does not stop when its output closes).
double mariadb_quick_page(const MyServer& m, const std::string& sql, std::uint64_t page) {
  const std::string cmd = fmt::format(
      "mariadb --quick --skip-ssl -B -N -h{} -P{} -u{} -p{} {} -e '{} LIMIT {}' > /dev/null",
      m.options.host, m.options.port, m.options.user, m.options.password, m.config.database, sql,
      page);
  return bench::time_command(cmd);
}

void run_mariadb(QWidget& window) {
  const MyServer server = mariadb_server();
  auto shared = db::connect_mysql(server.options, server.config);
  if (!shared) {
    std::fprintf(stderr, "%s\n", shared.error().c_str());
    std::exit(1);
  }
  db::Connection conn = *shared;
  const std::uint64_t page = std::max<std::uint64_t>(settings_values().result_page_rows(), 100);
  for (std::uint64_t size : {1000000ULL, 5000000ULL}) {
    const std::string table = make_mariadb_table(conn, size);
    const std::string sql = "SELECT id, name, v, note FROM " + table;
    std::vector<double> cold, warm, more, peer;
    for (int i = 0; i < 3; ++i) {
      auto* view = new QueryView(conn, "Consulta 1", "", &window);
      view->resize(window.size());
      view->show();
      QApplication::processEvents();
      if (i % 2 == 1) peer.push_back(mariadb_quick_page(server, sql, page));
      cold.push_back(run_until_painted(*view, page, sql.c_str()).seconds);
      more.push_back(run_until_painted(*view, 2 * page, sql.c_str(), true).seconds);
      warm.push_back(run_until_painted(*view, page, sql.c_str()).seconds);
      delete view;
      QApplication::processEvents();
      platform::wait_for_background();
      if (i % 2 == 0) peer.push_back(mariadb_quick_page(server, sql, page));
    }
    auto line = [](const char* what, std::vector<double> v, double p) {
      std::printf(
          "  %-38s min %8.1f ms  median %8.1f ms   mariadb --quick median %6.1f ms   "
          "ratio %.2f\n",
          what, *std::min_element(v.begin(), v.end()) * 1000, bench::median(v) * 1000, p * 1000,
          bench::median(v) / p);
    };
    const double p = bench::median(peer);
    std::printf("MariaDB %llu rows x 4 columns, page %llu, TLS off (3 runs; peer min %.1f ms)\n",
                static_cast<unsigned long long>(size), static_cast<unsigned long long>(page),
                *std::min_element(peer.begin(), peer.end()) * 1000);
    line("new tab, Run to first page painted", cold, p);
    line("same tab again, Run to painted", warm, p);
    line("\"Carregar mais\", click to painted", more, p);
  }
}

// --- PostgreSQL: every row of 1 000 000 into the tab, and running it again --------------

long rss_kb(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0) kb = std::atol(line + n + 1);
  std::fclose(f);
  return kb;
}

// The peak is measured from here on.
void reset_peak_rss() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

void run_pg_all(QWidget& window) {
  db::Connection shared = bench::open_pg_or_exit(env("TAVOLN_TEST_PG_DB"), false);
  make_table(shared);
  const std::uint64_t all = 1000000;
  const std::string psql = fmt::format(
      "PGPASSWORD='{}' PGSSLMODE=disable {}/psql -X -q -At -h {} -p {} -U {} -d {} -o /dev/null "
      "-c '{}'",
      env("TAVOLN_TEST_PG_PASSWORD"), env("TAVOLN_TEST_PG_BIN"), env("TAVOLN_TEST_PG_HOST"),
      env("TAVOLN_TEST_PG_PORT"), env("TAVOLN_TEST_PG_USER"), env("TAVOLN_TEST_PG_DB"), kSql);
  std::vector<double> ours, peer, growth, peak_growth;
  for (int i = 0; i < 3; ++i) {
    if (i % 2 == 1) peer.push_back(bench::time_command(psql));
    auto* view = new QueryView(shared, "Consulta 1", "", &window);
    view->model().set_page_rows(all);
    view->resize(window.size());
    view->show();
    QApplication::processEvents();
    const long before = rss_kb("VmRSS:");
    ours.push_back(run_until_painted(*view, all).seconds);
    const long held = rss_kb("VmRSS:");
    reset_peak_rss();
    run_until_painted(*view, all);
    growth.push_back(static_cast<double>(held - before) / 1024);
    peak_growth.push_back(static_cast<double>(rss_kb("VmHWM:") - held) / 1024);
    delete view;
    QApplication::processEvents();
    platform::wait_for_background();
    if (i % 2 == 0) peer.push_back(bench::time_command(psql));
  }
  const double o = bench::median(ours), p = bench::median(peer);
  std::printf("PostgreSQL %llu rows x 10 columns, all into the tab, TLS off (3 runs)\n",
              static_cast<unsigned long long>(all));
  std::printf(
      "  new tab, Run to painted: min %8.1f ms  median %8.1f ms   psql -At -o /dev/null: min "
      "%8.1f ms  median %8.1f ms   ratio %.2f\n",
      *std::min_element(ours.begin(), ours.end()) * 1000, o * 1000,
      *std::min_element(peer.begin(), peer.end()) * 1000, p * 1000, o / p);
  const double g = bench::median(growth), pk = bench::median(peak_growth);
  std::printf(
      "  same tab again: peak RSS over the held result median %.0f MB (min %.0f), one result "
      "%.0f MB, ratio %.2f (0: the old result went first, 1: both held)\n",
      pk, *std::min_element(peak_growth.begin(), peak_growth.end()), g, g > 0 ? pk / g : 0.0);
}

// --- closing a tab that holds 1 000 000 rows --------------------------------------------

// The largest gap between the ticks of a 1 ms heartbeat while `ms` pass, in ms.
double longest_gap_over(int ms) {
  QElapsedTimer beat;
  QTimer heartbeat;
  heartbeat.setTimerType(Qt::PreciseTimer);
  heartbeat.setInterval(1);
  double longest = 0;
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    longest = std::max(longest, static_cast<double>(beat.nsecsElapsed()) / 1e6);
    beat.restart();
  });
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  beat.start();
  heartbeat.start();
  loop.exec();
  heartbeat.stop();
  return std::max(longest, static_cast<double>(beat.nsecsElapsed()) / 1e6);
}

// The peer's rows: every cell's text, row after row, in one plain vector.
class PlainRows : public QAbstractTableModel {
 public:
  PlainRows(std::vector<std::string> cells, int columns)
      : cells_(std::move(cells)), columns_(columns) {}
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(cells_.size() / columns_);
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : columns_;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return {};
    return QString::fromStdString(cells_[index.row() * columns_ + index.column()]);
  }

 private:
  std::vector<std::string> cells_;
  int columns_;
};

struct Closed {
  double stall_ms = 0;
  double before_mb = 0, held_mb = 0, after_mb = 0;
};

// Closes `close()`'s window, then waits 1.5 s with the heartbeat running (the freeing included).
Closed measure_close(double before_mb, const std::function<void()>& close) {
  Closed c;
  c.before_mb = before_mb;
  c.held_mb = static_cast<double>(rss_kb("VmRSS:")) / 1024;
  QElapsedTimer beat;
  QTimer heartbeat;
  heartbeat.setTimerType(Qt::PreciseTimer);
  heartbeat.setInterval(1);
  double longest = 0;
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    longest = std::max(longest, static_cast<double>(beat.nsecsElapsed()) / 1e6);
    beat.restart();
  });
  beat.start();
  heartbeat.start();
  close();
  QEventLoop loop;
  QTimer::singleShot(1500, &loop, &QEventLoop::quit);
  loop.exec();
  heartbeat.stop();
  c.stall_ms = std::max(longest, static_cast<double>(beat.nsecsElapsed()) / 1e6);
  c.after_mb = static_cast<double>(rss_kb("VmRSS:")) / 1024;
  return c;
}

// The process's memory with the heap trimmed first, so the side measured before leaves none
// of its freed memory to this one's figures.
double trimmed_rss_mb() {
  ::malloc_trim(0);
  return static_cast<double>(rss_kb("VmRSS:")) / 1024;
}

Closed close_our_tab(QWidget& window, db::Connection& shared) {
  const double before = trimmed_rss_mb();
  auto* view = new QueryView(shared, "Consulta 1", "", &window);
  view->model().set_page_rows(1000000);
  view->resize(window.size());
  view->show();
  QApplication::processEvents();
  run_until_painted(*view, 1000000);
  longest_gap_over(300);
  // As the workspace closes a tab.
  return measure_close(before, [view] {
    view->hide();
    view->deleteLater();
  });
}

Closed close_bare_table(QWidget& window, db::Connection& shared) {
  const double before = trimmed_rss_mb();
  std::vector<std::string> cells;
  int columns = 0;
  {
    auto read = db::run_script(shared, kSql, 0, 1000000);
    if (!read) {
      std::fprintf(stderr, "%s\n", read.error().c_str());
      std::exit(1);
    }
    columns = static_cast<int>(read->columns.size());
    cells.reserve(read->rows.size() * read->columns.size());
    for (const auto& row : read->rows)
      for (std::size_t c = 0; c < read->columns.size(); ++c)
        cells.push_back(db::value_display_text(row[c]).str());
  }
  auto* table = new QTableView(&window);
  auto* model = new PlainRows(std::move(cells), columns);
  model->setParent(table);
  table->setModel(model);
  table->resize(window.size());
  table->show();
  longest_gap_over(300);
  return measure_close(before, [table] {
    table->hide();
    table->deleteLater();
  });
}

void run_close(QWidget& window) {
  db::Connection shared = bench::open_pg_or_exit(env("TAVOLN_TEST_PG_DB"), false);
  make_table(shared);
  std::vector<Closed> ours, bare;
  for (int i = 0; i < 3; ++i) {
    if (i % 2 == 1) bare.push_back(close_bare_table(window, shared));
    ours.push_back(close_our_tab(window, shared));
    if (i % 2 == 0) bare.push_back(close_bare_table(window, shared));
  }
  auto print = [](const char* who, const std::vector<Closed>& runs) {
    std::vector<double> stall, kept, held;
    for (const Closed& c : runs) {
      stall.push_back(c.stall_ms);
      held.push_back(c.held_mb - c.before_mb);
      kept.push_back(c.after_mb - c.before_mb);
    }
    std::printf(
        "  %-22s longest stall min %6.1f median %6.1f ms   RSS over the empty window: with the "
        "rows median %5.0f MB, after the close median %5.0f MB (min %.0f)\n",
        who, *std::min_element(stall.begin(), stall.end()), bench::median(stall),
        bench::median(held), bench::median(kept), *std::min_element(kept.begin(), kept.end()));
    return bench::median(stall);
  };
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) < 0) load[0] = -1;
  std::printf("closing a tab of 1000000 rows x 10 columns (3 runs, load %.1f)\n", load[0]);
  const double o = print("query tab", ours);
  const double b = print("bare QTableView", bare);
  std::printf("  stall ratio (medians) %.2f\n", b > 0 ? o / b : 0.0);
}

}  // namespace
}  // namespace tavoln::ui

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (tavoln::bench::env("TAVOLN_TEST_PG_HOST").empty()) {
    std::fprintf(stderr, "no PostgreSQL test server (TAVOLN_TEST_PG_HOST unset)\n");
    return 1;
  }
  // The program's own shell (host and kit), saving into a data folder of this run only.
  char data_dir[] = "/tmp/tavoln-qv-bench-XXXXXX";
  if (tavoln::bench::env("TAVOLN_DATA_DIR").empty() && ::mkdtemp(data_dir))
    ::setenv("TAVOLN_DATA_DIR", data_dir, 1);
  auto globals = std::make_unique<tavoln::ui::AppGlobals>();
  QWidget window;
  window.resize(1200, 800);
  window.show();
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "plain") tavoln::ui::run_mode(false, window);
  if (only.empty() || only == "tls") tavoln::ui::run_mode(true, window);
  if (only.empty() || only == "pgall") tavoln::ui::run_pg_all(window);
  if (only.empty() || only == "close") tavoln::ui::run_close(window);
  if ((only.empty() && !tavoln::bench::env("TAVOLN_TEST_MYSQL_HOST").empty()) || only == "mariadb")
    tavoln::ui::run_mariadb(window);
  globals.reset();
  std::error_code gone;
  if (tavoln::bench::env("TAVOLN_DATA_DIR") == data_dir)
    std::filesystem::remove_all(data_dir, gone);
  return 0;
}
