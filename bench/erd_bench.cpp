// The ER diagram tab on a PostgreSQL database of 500 tables and their foreign keys: opening the
// tab until the diagram is painted, beside pg_dump --schema-only of the same database; the
// sizing and placing pass alone at 500 and 2 000 tables; one frame at fit, after a zoom step
// (every link stroked again) and while a box is dragged; the longest stall of the UI thread while
// the tab opens. Prints the minimum and the median of 3 runs and the ratios. Needs the test servers
// (TAVOLN_TEST_PG_*); works in a database of its own, dropped at the end. Run with
// QT_QPA_PLATFORM=offscreen.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include "app/shell/globals.h"
#include "bench_support.h"
#include "db/erd/erd_layout.h"
#include "platform/background.h"
#include "screens/erd/erd_canvas.h"
#include "screens/erd/erd_model.h"
#include "screens/erd/erd_view.h"

namespace {

using namespace tavoln;
using bench::Clock;

struct Figures {
  double min = 0, median = 0;
};
Figures figures(std::vector<double> runs) {
  std::sort(runs.begin(), runs.end());
  return {runs.front(), runs[runs.size() / 2]};
}

void print(const char* what, Figures f, const char* goal) {
  std::printf("  %-46s min %8.2f ms  median %8.2f ms  (goal %s)\n", what, f.min * 1e3,
              f.median * 1e3, goal);
}

// `tables` tables: each references the one before, and the first ones a second, earlier table
// until there are 800 references; `fks` is set to the number made.
std::string schema_sql(int tables, int& fks) {
  std::string sql;
  fks = 0;
  for (int i = 0; i < tables; ++i) {
    std::string refs;
    if (i > 0) {
      refs += fmt::format(", anterior int REFERENCES t{} (id)", i - 1);
      ++fks;
    }
    if (i > 1 && fks < 800) {
      refs += fmt::format(", outra int REFERENCES t{} (id)", (i * 7919) % (i - 1));
      ++fks;
    }
    sql += fmt::format(
        "CREATE TABLE t{} (id int PRIMARY KEY, nome varchar(80) NOT NULL, criado timestamp with "
        "time zone, valor numeric(12,2){});",
        i, refs);
  }
  return sql;
}

// A graph of `n` tables like the database's, measured with a fixed width per character.
struct Synthetic {
  std::vector<db::ErdTable> tables;
  std::vector<db::ErdEdge> edges;
  db::ErdMeasureTable measured;
};
Synthetic synthetic(int n) {
  Synthetic s;
  int second = n * 8 / 5 - (n - 1);  // links beyond the chain: 800 in all at 500 tables
  for (int i = 0; i < n; ++i) {
    db::ErdTable t{fmt::format("t{}", i),
                   {{"id", "integer", true, false, true},
                    {"nome", "character varying(80)", false, false, true},
                    {"criado", "timestamp with time zone", false, false, false},
                    {"valor", "numeric(12,2)", false, false, false}}};
    if (i > 0) {
      t.columns.push_back({"anterior", "integer", false, true, false});
      s.edges.push_back({{"anterior"}, {"id"}, std::size_t(i), std::size_t(i - 1), true});
    }
    if (i > 1 && second-- > 0) {
      t.columns.push_back({"outra", "integer", false, true, false});
      s.edges.push_back(
          {{"outra"}, {"id"}, std::size_t(i), std::size_t((i * 7919) % (i - 1)), true});
    }
    s.tables.push_back(std::move(t));
  }
  for (const auto& [font, text] : db::erd_texts_to_measure(s.tables))
    s.measured.set(font, text, 7.0 * double(text.size()));
  return s;
}

double layout_seconds(const Synthetic& s) {
  const auto t0 = Clock::now();
  const auto sizes = db::erd_box_sizes(s.tables, false, s.measured);
  const auto automatic = db::erd_auto_layout(s.tables, s.edges, sizes);
  const auto placed = db::erd_place_boxes(s.tables, sizes, automatic, nullptr, {}, false);
  const double secs = bench::seconds_since(t0);
  if (placed.boxes.size() != s.tables.size()) std::exit(1);
  return secs;
}

// Runs the event loop until `done`; returns the longest single turn of the loop.
double pump_until(const std::function<bool()>& done) {
  double longest = 0;
  QElapsedTimer limit;
  limit.start();
  while (!done()) {
    if (limit.elapsed() > 120000) {
      std::fprintf(stderr, "erd_bench: the tab never finished\n");
      std::exit(1);
    }
    const auto t0 = Clock::now();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    longest = std::max(longest, bench::seconds_since(t0));
    QThread::usleep(100);
  }
  return longest;
}

double repaint_seconds(QWidget* w) {
  const auto t0 = Clock::now();
  w->repaint();
  return bench::seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (bench::env("TAVOLN_TEST_PG_HOST").empty()) {
    std::fprintf(stderr, "erd_bench: the test servers are not running (TAVOLN_TEST_PG_*)\n");
    return 1;
  }
  auto globals = std::make_unique<ui::AppGlobals>();
  const std::string database = fmt::format("erd_bench_{}", static_cast<long>(getpid()));
  db::Connection admin = bench::open_pg_or_exit(bench::env("TAVOLN_TEST_PG_DB"));
  bench::run_or_exit(admin, "CREATE DATABASE " + database);
  {
    db::Connection c = bench::open_pg_or_exit(database);
    int fks = 0;
    bench::run_or_exit(c, schema_sql(500, fks));
    bench::run_or_exit(c, "ANALYZE");
    std::printf("ER diagram, PostgreSQL database of 500 tables and %d foreign keys\n", fks);

    const std::string dump = "PGPASSWORD='" + bench::env("TAVOLN_TEST_PG_PASSWORD") +
                             "' PGSSLMODE=disable " + bench::env("TAVOLN_TEST_PG_BIN") +
                             "/pg_dump --schema-only -h " + bench::env("TAVOLN_TEST_PG_HOST") +
                             " -p " + bench::env("TAVOLN_TEST_PG_PORT") + " -U " +
                             bench::env("TAVOLN_TEST_PG_USER") + " -d " + database + " > /dev/null";
    std::vector<double> open_runs, dump_runs, stall_runs, fit_runs, zoom_runs, drag_runs;
    for (int run = 0; run < 3; ++run) {
      dump_runs.push_back(bench::time_command(dump));
      const auto t0 = Clock::now();
      auto* view = new ui::ErdView(c, std::nullopt);
      double stall = bench::seconds_since(t0);
      view->resize(1400, 900);
      view->show();
      ui::ErdModel& m = view->model();
      stall = std::max(stall, pump_until([&] { return m.placed() && !m.needs_fit(); }));
      const auto p0 = Clock::now();
      view->canvas()->repaint();
      stall = std::max(stall, bench::seconds_since(p0));
      open_runs.push_back(bench::seconds_since(t0));
      stall_runs.push_back(stall);

      std::vector<double> frames;
      for (int i = 0; i < 20; ++i) frames.push_back(repaint_seconds(view->canvas()));
      fit_runs.push_back(figures(frames).median);
      // A frame that strokes every link again: each one after a zoom step.
      frames.clear();
      for (int i = 0; i < 20; ++i) {
        m.zoom_by(i % 2 == 0 ? 1.05f : 1.0f / 1.05f);
        frames.push_back(repaint_seconds(view->canvas()));
      }
      zoom_runs.push_back(figures(frames).median);
      // Drag the first box across the canvas, one frame per move.
      frames.clear();
      const auto& b = m.boxes()[m.draw_order().front()];
      const auto& v = m.viewport();
      const QPointF start(v.pan_x + v.zoom * (b.x + 5), v.pan_y + v.zoom * (b.y + 5));
      m.press_table(m.draw_order().front(), start, false);
      for (int i = 1; i <= 40; ++i) {
        m.pointer_move(start + QPointF(i * 6, i * 3), true);
        frames.push_back(repaint_seconds(view->canvas()));
      }
      m.press_background({1, 1});  // a pan, not a stored move
      m.release();
      drag_runs.push_back(figures(frames).median);
      delete view;
      platform::wait_for_background();
    }
    const Figures open = figures(open_runs), dumped = figures(dump_runs);
    print("open tab -> painted diagram", open, "<= pg_dump");
    print("pg_dump --schema-only", dumped, "reference");
    std::printf("  %-46s ratio %.2fx (median), %.2fx (min)\n", "open tab / pg_dump",
                open.median / dumped.median, open.min / dumped.min);
    print("longest UI-thread stall while opening", figures(stall_runs), "<= 50 ms");
    print("one frame at fit (median of 20)", figures(fit_runs), "<= 8 ms");
    print("one frame after a zoom step (median of 20)", figures(zoom_runs), "<= 16 ms");
    print("one frame while dragging (median of 40)", figures(drag_runs), "<= 16 ms");
    for (int n : {500, 2000}) {
      const Synthetic s = synthetic(n);
      std::vector<double> runs;
      for (int i = 0; i < 3; ++i) runs.push_back(layout_seconds(s));
      print(fmt::format("layout alone, {} tables, {} links", n, s.edges.size()).c_str(),
            figures(runs), n == 500 ? "<= 50 ms" : "<= 300 ms");
    }
  }
  bench::run_or_exit(admin, "DROP DATABASE " + database + " WITH (FORCE)");
  return 0;
}
