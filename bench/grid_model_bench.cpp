// The data grid at a million rows: 1 000 000 rows × 20 columns loaded into the model (memory
// against the raw UTF-8 size of the cells), an in-memory sort by a text column against SQLite
// sorting the same column in memory and std::sort of plain strings, a local filter against
// SQLite's LIKE over the same texts, and the paint of one frame while scrolling a 500-column
// grid offscreen against Qt's QTableView over the same cells. Prints the figures and ratios;
// run by hand (`build/bench/grid_model_bench [model|paint]`).
#include <sqlite3.h>

#include <fmt/format.h>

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

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QHeaderView>
#include <QImage>
#include <QMimeData>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include "bench_support.h"
#include "components/data_grid/cell_order.h"
#include "components/data_grid/copy_formats.h"
#include "components/data_grid/data_grid.h"
#include "components/data_grid/grid_model.h"
#include "components/ui/actions.h"
#include "components/ui/kit_env.h"

namespace tavoln::ui {
namespace {

constexpr std::size_t kRows = 1'000'000;
constexpr std::size_t kColumns = 20;
constexpr std::size_t kSortColumn = 5;  // a text column

const char* kWords[] = {"Ana",    "bruno", "Célia",  "davi",  "Émile",  "fábio",  "Gustavo",
                        "hélio",  "Íris",  "joão",   "Karla", "lúcia",  "Márcio", "núbia",
                        "Otávio", "paula", "Quésia", "rené",  "Sérgio", "tânia"};

std::size_t rss_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Columns: 0-4 Int, 5-14 Text (5 sorts), 15-17 Float, 18-19 Numeric. Built straight into a
// batch, as the readers build theirs.
db::RowBatch make_rows(std::size_t& raw_bytes) {
  db::RowBatch rows;
  rows.reserve(kRows, kColumns);
  std::uint64_t x = 88172645463325252ull;
  const auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  raw_bytes = 0;
  const auto add = [&](const db::CellValue& cell) {
    raw_bytes += db::value_to_string(cell).size();
    rows.add(cell);
  };
  for (std::size_t r = 0; r < kRows; ++r) {
    for (std::size_t c = 0; c < 5; ++c)
      add(db::CellValue::integer(static_cast<std::int64_t>(next() % 1000000)));
    for (std::size_t c = 5; c < 15; ++c) {
      const std::uint64_t v = next();
      add(db::CellValue::text(
          fmt::format("{} {} {}", kWords[v % 20], kWords[(v >> 8) % 20], v % 100000)));
    }
    for (std::size_t c = 15; c < 18; ++c)
      add(db::CellValue::real(static_cast<double>(next() % 100000) / 7.0));
    for (std::size_t c = 18; c < 20; ++c)
      add(db::CellValue::numeric(fmt::format("{}.{:02}", next() % 100000, next() % 100)));
    rows.end_row();
  }
  return rows;
}

// SQLite's scan of the same texts with a LIKE: the peer of the local filter.
// An in-memory database whose table t (made by `create`) holds the texts in column name.
sqlite3* sqlite_with_texts(const std::vector<std::string>& texts, const char* create) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, create, nullptr, nullptr, nullptr);
  sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "insert into t (name) values (?)", -1, &insert, nullptr);
  for (const auto& t : texts) {
    sqlite3_bind_text(insert, 1, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
  return db;
}

double sqlite_filter_seconds(const std::vector<std::string>& texts, const char* pattern) {
  sqlite3* db = sqlite_with_texts(texts, "create table t (name text)");
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "select count(*) from t where name like ?", -1, &select, nullptr);
  sqlite3_bind_text(select, 1, pattern, -1, SQLITE_STATIC);
  const auto t0 = std::chrono::steady_clock::now();
  sqlite3_step(select);
  const double s = seconds_since(t0);
  sqlite3_finalize(select);
  sqlite3_close(db);
  return s;
}

double sqlite_sort_seconds(const std::vector<std::string>& texts) {
  sqlite3* db = sqlite_with_texts(texts, "create table t (id integer primary key, name text)");
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "select id from t order by name collate nocase", -1, &select, nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  std::int64_t sum = 0;
  while (sqlite3_step(select) == SQLITE_ROW) sum += sqlite3_column_int64(select, 0);
  const double s = seconds_since(t0);
  sqlite3_finalize(select);
  sqlite3_close(db);
  if (sum == 0) std::puts("");
  return s;
}

void run() {
  const std::size_t before = rss_bytes();
  std::size_t raw = 0;
  std::vector<db::ResultColumn> columns;
  for (std::size_t c = 0; c < kColumns; ++c) {
    const char* type = c < 5 ? "int8" : c < 15 ? "text" : c < 18 ? "float8" : "numeric";
    columns.push_back(
        {db::SharedText(fmt::format("col{}", c)), db::SharedText(type), std::nullopt});
  }
  auto t0 = std::chrono::steady_clock::now();
  DataGridModel grid;
  grid.set_result(columns, make_rows(raw), false);
  const double load_s = seconds_since(t0);
  const std::size_t used = rss_bytes() - before;
  std::printf("Loaded %zu rows x %zu columns in %.2f s (building the cells included)\n", kRows,
              kColumns, load_s);
  std::printf("Memory: %.0f MB resident for %.0f MB of raw UTF-8 cell text (%.2fx)\n", used / 1e6,
              raw / 1e6, static_cast<double>(used) / static_cast<double>(raw));

  std::vector<std::string> texts;
  texts.reserve(kRows);
  for (std::size_t i = 0; i < kRows; ++i)
    texts.push_back(db::value_to_string(*grid.loaded_cell(i, kSortColumn)));

  t0 = std::chrono::steady_clock::now();
  grid.sort_in_memory(kSortColumn, SortDirection::Ascending);
  const double ours = seconds_since(t0);

  auto plain = texts;
  t0 = std::chrono::steady_clock::now();
  std::sort(plain.begin(), plain.end());
  const double std_sort = seconds_since(t0);
  const double sqlite = sqlite_sort_seconds(texts);
  std::printf(
      "Sort by a text column: model %.3f s; std::sort of plain strings %.3f s (ratio %.2fx); "
      "SQLite ORDER BY .. COLLATE NOCASE in memory %.3f s (ratio %.2fx)\n",
      ours, std_sort, ours / std_sort, sqlite, ours / sqlite);

  t0 = std::chrono::steady_clock::now();
  grid.open_column_filter(kSortColumn, 0, 0);
  grid.commit_column_filter("élia");
  const double filter_s = seconds_since(t0);
  // SQLite's LIKE folds ASCII letters only, a lighter task than the grid's Unicode folding.
  const double sqlite_filter = sqlite_filter_seconds(texts, "%élia%");
  std::printf(
      "Local filter \"élia\" on a text column: %zu of %zu rows in %.3f s; SQLite LIKE in memory "
      "%.3f s (ratio %.2fx)\n",
      grid.loaded_row_count(), kRows, filter_s, sqlite_filter, filter_s / sqlite_filter);
  t0 = std::chrono::steady_clock::now();
  grid.remove_column_filters();
  std::printf("Removing the filter: %.4f s\n", seconds_since(t0));
}

// ---- paint of one frame while scrolling

constexpr std::size_t kPaintRows = 2000;
constexpr std::size_t kPaintColumns = 500;

// Column c of row r: ints, texts, NULLs and decimals in turn.
db::CellValue paint_cell(std::size_t r, std::size_t c) {
  switch (c % 4) {
    case 0: return db::CellValue::integer(static_cast<std::int64_t>(r * 31 + c));
    case 1: return db::CellValue::text(fmt::format("{} {}", kWords[(r + c) % 20], r));
    case 2: return r % 3 == 0 ? db::CellValue::null() : db::CellValue::text(kWords[c % 20]);
    default: return db::CellValue::numeric(fmt::format("{}.{:02}", r * 7, c % 100));
  }
}

// The peer's model: the same cells as display texts.
class PeerModel : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex&) const override { return static_cast<int>(kPaintRows); }
  int columnCount(const QModelIndex&) const override { return static_cast<int>(kPaintColumns); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return {};
    const auto v =
        paint_cell(static_cast<std::size_t>(index.row()), static_cast<std::size_t>(index.column()));
    return QString::fromStdString(v.is_null() ? "NULL" : db::value_to_string(v));
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole) return {};
    return o == Qt::Horizontal ? QString("coluna_%1").arg(section) : QString::number(section + 1);
  }
};

// The median time of painting one frame of `viewport` after each scroll step.
double median_frame_ms(QAbstractScrollArea& area, QWidget* viewport) {
  QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
  std::vector<double> frames;
  auto* v = area.verticalScrollBar();
  auto* h = area.horizontalScrollBar();
  for (int i = 0; i < 240; ++i) {
    v->setValue((i * 3 * 26) % std::max(1, v->maximum()));
    h->setValue((i * 45) % std::max(1, h->maximum()));
    QApplication::processEvents();
    const auto t0 = std::chrono::steady_clock::now();
    viewport->render(&image);
    if (i >= 20) frames.push_back(seconds_since(t0) * 1000);  // after a warm-up
  }
  std::sort(frames.begin(), frames.end());
  return frames[frames.size() / 2];
}

void run_paint() {
  bench::BenchKitEnv env;
  install_kit_env(&env);
  std::vector<db::ResultColumn> columns;
  for (std::size_t c = 0; c < kPaintColumns; ++c) {
    const char* type = c % 4 == 0 ? "int8" : c % 4 == 3 ? "numeric" : "text";
    columns.push_back(
        {db::SharedText(fmt::format("coluna_{}", c)), db::SharedText(type), std::nullopt});
  }
  db::RowBatch rows;
  for (std::size_t r = 0; r < kPaintRows; ++r) {
    for (std::size_t c = 0; c < kPaintColumns; ++c) rows.add(paint_cell(r, c));
    rows.end_row();
  }
  {
    DataGrid grid;
    grid.resize(1600, 900);
    grid.model().set_result(std::move(columns), std::move(rows), false);
    grid.show();
    grid.refresh();
    QApplication::processEvents();
    const double ours = median_frame_ms(grid, grid.viewport());

    PeerModel model;
    QTableView peer;
    peer.setModel(&model);
    peer.resize(1600, 900);
    peer.verticalHeader()->setDefaultSectionSize(26);
    peer.horizontalHeader()->setDefaultSectionSize(120);
    peer.show();
    QApplication::processEvents();
    const double theirs = median_frame_ms(peer, peer.viewport());
    std::printf(
        "Paint of one frame while scrolling, %zu columns, 1600x900: DataGrid median %.2f ms; "
        "QTableView median %.2f ms (ratio %.2fx)\n",
        kPaintColumns, ours, theirs, ours / theirs);
  }
  install_kit_env(nullptr);
}

// ---- the user's sort and copy on the painted grid: how long until the result shows, and the
// UI thread's longest step meanwhile (the largest gap of a 1 ms timer), against the same work
// done in one step on the UI thread (copy_selection_as, the model's sort without a runner)

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

struct Waited {
  double total_s = 0;
  double longest_step_ms = 0;
};

// Runs `action` from the event loop and turns it until `done()`; times both.
template <typename Action, typename Done>
Waited wait_for(Action action, Done done) {
  Waited w;
  QEventLoop loop;
  QTimer tick;
  tick.setInterval(1);
  auto last = std::chrono::steady_clock::now();
  const auto t0 = last;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const auto now = std::chrono::steady_clock::now();
    w.longest_step_ms =
        std::max(w.longest_step_ms, std::chrono::duration<double>(now - last).count() * 1000);
    last = now;
    if (done()) {
      w.total_s = std::chrono::duration<double>(now - t0).count();
      loop.quit();
    }
  });
  tick.start();
  QTimer::singleShot(0, action);
  loop.exec();
  return w;
}

double lowest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void run_grid() {
  bench::BenchKitEnv env;
  install_kit_env(&env);
  std::vector<db::ResultColumn> columns;
  for (std::size_t c = 0; c < kColumns; ++c) {
    const char* type = c < 5 ? "int8" : c < 15 ? "text" : c < 18 ? "float8" : "numeric";
    columns.push_back(
        {db::SharedText(fmt::format("col{}", c)), db::SharedText(type), std::nullopt});
  }
  std::size_t raw = 0;
  DataGrid grid;
  grid.resize(1400, 800);
  grid.model().set_result(columns, make_rows(raw), false);
  grid.show();
  grid.refresh();
  QApplication::processEvents();

  std::vector<double> total, step, inline_total;
  for (int i = 0; i < 3; ++i) {
    const auto dir = i % 2 == 0 ? SortDirection::Ascending : SortDirection::Descending;
    const Waited w = wait_for(
        [&] {
          grid.model().sort_in_memory(kSortColumn, dir);
          grid.refresh();
        },
        [&] { return !grid.model().sort_pending(); });
    total.push_back(w.total_s);
    step.push_back(w.longest_step_ms);
    // The model's sort without a runner: the whole sort in one UI-thread step.
    auto order = grid.model().shown_rows();
    const LoadedRows rows = LoadedRows::of(grid.model().rows_snapshot());
    const auto t0 = std::chrono::steady_clock::now();
    sort_rows(order, rows, kSortColumn, dir == SortDirection::Descending);
    inline_total.push_back(seconds_since(t0));
  }
  std::printf(
      "Sort 1M rows by a text column in the grid: result shown after min %.3f s, median %.3f s; "
      "longest UI-thread step min %.1f ms, median %.1f ms; the same sort as one UI-thread step "
      "(before): min %.3f s, median %.3f s (ratio %.2fx)\n",
      lowest(total), bench::median(total), lowest(step), bench::median(step), lowest(inline_total),
      bench::median(inline_total), bench::median(total) / bench::median(inline_total));

  QClipboard* clipboard = QGuiApplication::clipboard();
  std::vector<double> copy_total, copy_step, copy_growth, sync_total, sync_growth;
  std::size_t text_bytes = 0;
  // The copies on the pool first, then the ones in one step: the clipboard's previous text is
  // dropped (and its memory given back) before each measure.
  const auto settle = [&] {
    clipboard->clear();
    QApplication::processEvents();
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_kb("VmRSS:");
  };
  for (int i = 0; i < 3; ++i) {
    const long before = settle();
    const Waited w = wait_for([&] { grid.copy_cells(CopyFormat::Tsv, AllTarget{}); },
                              [&] { return !grid.copy_running(); });
    copy_total.push_back(w.total_s);
    copy_step.push_back(w.longest_step_ms);
    copy_growth.push_back(static_cast<double>(status_kb("VmHWM:") - before) / 1024.0);
    text_bytes = static_cast<std::size_t>(clipboard->mimeData()->data("text/plain").size());
  }
  for (int i = 0; i < 3; ++i) {
    const long before = settle();
    const auto t0 = std::chrono::steady_clock::now();
    copy_selection_as(grid.model(), CopyFormat::Tsv, AllTarget{});
    sync_total.push_back(seconds_since(t0));
    sync_growth.push_back(static_cast<double>(status_kb("VmHWM:") - before) / 1024.0);
  }
  clipboard->clear();
  const double text_mb = static_cast<double>(text_bytes) / (1024.0 * 1024.0);
  std::printf(
      "Ctrl+A, Ctrl+C of 1M rows x 20 columns (%.0f MB of text): on the pool, done after min "
      "%.2f s, median %.2f s, longest UI-thread step min %.1f ms, median %.1f ms, peak growth "
      "median %.0f MB (%.2fx the text); in one UI-thread step (before): min %.2f s, median %.2f s "
      "frozen, peak growth median %.0f MB (%.2fx the text)\n",
      text_mb, lowest(copy_total), bench::median(copy_total), lowest(copy_step),
      bench::median(copy_step), bench::median(copy_growth), bench::median(copy_growth) / text_mb,
      lowest(sync_total), bench::median(sync_total), bench::median(sync_growth),
      bench::median(sync_growth) / text_mb);
  install_kit_env(nullptr);
}

}  // namespace
}  // namespace tavoln::ui

// `grid_model_bench model`, `grid_model_bench paint` or `grid_model_bench grid` runs one part.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "model") tavoln::ui::run();
  if (only.empty() || only == "paint") tavoln::ui::run_paint();
  if (only.empty() || only == "grid") tavoln::ui::run_grid();
  return 0;
}
