// Typing in a query tab's editor, the whole way a key takes (the key event through the action
// registry, the editor model, the tab's change signal, completion, the repaint), on scripts of
// 1, 10 and 40 MB, wrapped and not, beside a plain Qt text editor (QPlainTextEdit, wrapping or
// not the same way) typed into the same way in the same run. The tab runs inside the program's
// own shell (host, kit and look) on a SQLite file, so it needs no server. Each case runs three
// times (a fresh editor each time, typed into once it has settled as after a user's pause: the
// query tab's completion schema loaded and its idle work done; the side that goes first
// alternating; the plain editor shows a QCompleter popup at each key, as the tab shows its
// completion list there); printed are the min and the median of the three runs' per-key
// medians, and their ratio, with the load average; then the min and median of the runs' first
// keys, the slowest single key of the runs on each side, and the key typed right after the
// load, before any idle time; then turning wrapping on in an open script, to the next
// frame, the same way. Run by hand: `build/bench/query_editor_bench [MB ...]`.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QImage>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStringListModel>
#include <QTextCursor>

#include "app/shell/globals.h"
#include "bench_support.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/style.h"
#include "db/open.h"
#include "screens/query_view/query_view.h"

namespace tavoln::ui {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kKeys = 200;
constexpr int kRuns = 3;

// One letter typed into `target`, the events it queued handled, and `viewport` painted.
double type_letter(QWidget* target, QWidget* viewport, QImage& frame) {
  const auto t0 = Clock::now();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QApplication::sendEvent(target, &release);
  QApplication::processEvents();
  viewport->render(&frame);
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Events handled until `ready` (at most 30 s), as in the pause before a user types.
template <class F>
void settle(F ready) {
  const auto until = Clock::now() + std::chrono::seconds(30);
  do {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  } while (!ready() && Clock::now() < until);
  QApplication::processEvents();
}

// The median key of a run, its first (which pays for what the first edit sets up) and its
// slowest.
struct Keys {
  double median = 0;
  double first = 0;
  double slowest = 0;
};

Keys keys(std::vector<double> ms) {
  const double slowest = *std::ranges::max_element(ms);
  const double first = ms.front();
  return {bench::median(std::move(ms)), first, slowest};
}

// Words the plain editor's completer offers: about as many as a small schema's completion.
QStringList completer_words() {
  QStringList words = {"SELECT", "FROM",  "WHERE",  "AND",    "ORDER",  "GROUP",
                       "JOIN",   "LIMIT", "INSERT", "UPDATE", "DELETE", "VALUES",
                       "AS",     "ON",    "IN",     "NOT",    "NULL"};
  for (int i = 0; i < 200; ++i) words << QStringLiteral("tabela_%1").arg(i);
  words.sort(Qt::CaseInsensitive);
  return words;
}

// `settled`: typed into after the pause a user makes; else the key comes right after the text
// is loaded and painted once. With `completer`, each key shows its popup for the word before
// the caret, as an editor built on QCompleter does.
Keys plain_editor(const std::string& text, std::size_t caret, bool wrap, QWidget& window,
                  bool settled = true, bool completer = false, int count = kKeys) {
  QPlainTextEdit edit(&window);
  edit.resize(1000, 400);
  edit.setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  std::unique_ptr<QCompleter> words;
  if (completer) {
    words = std::make_unique<QCompleter>(new QStringListModel(completer_words()));
    words->setCaseSensitivity(Qt::CaseInsensitive);
    words->setWidget(&edit);
    QObject::connect(&edit, &QPlainTextEdit::textChanged, &edit, [&edit, w = words.get()] {
      QTextCursor at = edit.textCursor();
      at.select(QTextCursor::WordUnderCursor);
      w->setCompletionPrefix(at.selectedText());
      QRect r = edit.cursorRect();
      r.setWidth(240);
      w->complete(r);
    });
  }
  edit.show();
  edit.setPlainText(QString::fromStdString(text));
  QTextCursor cursor = edit.textCursor();
  cursor.setPosition(
      static_cast<int>(QString::fromUtf8(text.data(), static_cast<qsizetype>(caret)).size()));
  edit.setTextCursor(cursor);
  edit.setFocus();
  if (settled) settle([] { return true; });
  QImage frame(edit.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  edit.viewport()->render(&frame);
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) ms.push_back(type_letter(&edit, edit.viewport(), frame));
  if (words) words->popup()->hide();
  return keys(std::move(ms));
}

Keys query_tab(const db::Connection& conn, const std::string& text, std::size_t caret, bool wrap,
               QWidget& window, bool settled = true, int count = kKeys) {
  auto* view = new QueryView(conn, "Consulta 1", text, &window);
  view->resize(1000, 700);
  view->editor()->set_wrap(wrap);
  view->show();
  TextInputView* editor = view->editor()->view();
  editor->setFocus();
  editor->model().select_range(caret, caret);
  editor->viewport()->repaint();
  // As after a user's pause: the schema's completion in place, the editor's idle work done.
  if (settled)
    settle([editor] { return editor->model().completion_provider && !editor->settling(); });
  QImage frame(editor->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  editor->viewport()->render(&frame);
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) ms.push_back(type_letter(editor, editor->viewport(), frame));
  delete view;
  return keys(std::move(ms));
}

// Wrapping turned on in an open, settled editor, until the frame after it is painted (ms).
double plain_wrap_on(const std::string& text, QWidget& window) {
  QPlainTextEdit edit(&window);
  edit.resize(1000, 400);
  edit.setLineWrapMode(QPlainTextEdit::NoWrap);
  edit.show();
  edit.setPlainText(QString::fromStdString(text));
  settle([] { return true; });
  QImage frame(edit.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  const auto t0 = Clock::now();
  edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QApplication::processEvents();
  edit.viewport()->render(&frame);
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double query_tab_wrap_on(const db::Connection& conn, const std::string& text, QWidget& window) {
  auto* view = new QueryView(conn, "Consulta 1", text, &window);
  view->resize(1000, 700);
  view->editor()->set_wrap(false);
  view->show();
  TextInputView* editor = view->editor()->view();
  editor->viewport()->repaint();
  settle([editor] { return editor->model().completion_provider && !editor->settling(); });
  QImage frame(editor->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  const auto t0 = Clock::now();
  view->editor()->set_wrap(true);
  QApplication::processEvents();
  editor->viewport()->render(&frame);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  delete view;
  return ms;
}

struct Figures {
  double min = 0;
  double median = 0;
};

// The machine's 1-minute load average.
double load_average() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

Figures figures(std::vector<double> runs) {
  return {*std::ranges::min_element(runs), bench::median(std::move(runs))};
}

}  // namespace
}  // namespace tavoln::ui

int main(int argc, char** argv) {
  using namespace tavoln;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The completer's popup asks the offscreen platform for a keyboard grab at every key.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
    if (!message.startsWith(QLatin1String("This plugin does not support")))
      std::fprintf(stderr, "%s\n", qPrintable(message));
  });
  QApplication app(argc, argv);
  // The program's own shell, saving into a data folder of this run only.
  char data_dir[] = "/tmp/tavoln-qe-bench-XXXXXX";
  if (bench::env("TAVOLN_DATA_DIR").empty() && ::mkdtemp(data_dir))
    ::setenv("TAVOLN_DATA_DIR", data_dir, 1);
  auto globals = std::make_unique<ui::AppGlobals>();
  // The program's own look, as its start-up sets it for both sides: stock Fusion draws a scroll
  // bar with gradients (about a millisecond under load), which no user of the program sees.
  ui::apply_stock_look();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("query_editor_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto opened = db::open_sqlite_file(dir / "a.db", true, false);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  const db::Connection conn(*opened);
  QWidget window;
  window.resize(1200, 800);
  window.show();
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1, 10, 40};
  std::printf("keystroke to repaint: per-key medians of %d keys, min / median of %d runs\n",
              ui::kKeys, ui::kRuns);
  for (int mb : sizes) {
    const std::string text = bench::sql_script(static_cast<std::size_t>(mb) << 20);
    // The start of a statement in the middle: every letter typed there is completed.
    const std::size_t caret = text.find(";\n", text.size() / 2) + 2;
    for (bool wrap : {true, false}) {
      std::vector<double> ours, plain, ours_first, plain_first;
      double ours_slowest = 0, plain_slowest = 0;
      for (int run = 0; run < ui::kRuns; ++run) {
        // The side that goes first alternates from run to run.
        ui::Keys p, o;
        // Every letter typed there shows the completion list: the peer shows its popup too.
        if (run % 2 == 0) {
          p = ui::plain_editor(text, caret, wrap, window, true, true);
          o = ui::query_tab(conn, text, caret, wrap, window);
        } else {
          o = ui::query_tab(conn, text, caret, wrap, window);
          p = ui::plain_editor(text, caret, wrap, window, true, true);
        }
        plain.push_back(p.median);
        ours.push_back(o.median);
        plain_first.push_back(p.first);
        ours_first.push_back(o.first);
        plain_slowest = std::max(plain_slowest, p.slowest);
        ours_slowest = std::max(ours_slowest, o.slowest);
      }
      const auto o = ui::figures(ours), p = ui::figures(plain);
      const auto of = ui::figures(ours_first), pf = ui::figures(plain_first);
      std::printf(
          "  %2d MB %-9s query tab %6.3f / %6.3f ms   QPlainTextEdit %6.3f / %6.3f ms   "
          "ratio %.2f / %.2f   load %.1f\n",
          mb, wrap ? "wrapped" : "unwrapped", o.min, o.median, p.min, p.median, o.min / p.min,
          o.median / p.median, ui::load_average());
      std::printf(
          "        first key: query tab %.1f / %.1f ms   QPlainTextEdit %.1f / %.1f ms   "
          "ratio %.2f / %.2f\n",
          of.min, of.median, pf.min, pf.median, of.min / pf.min, of.median / pf.median);
      std::printf("        slowest key: query tab %.1f ms   QPlainTextEdit %.1f ms\n", ours_slowest,
                  plain_slowest);
      // The key typed right after the load, before any idle time.
      std::vector<double> ours_loaded, plain_loaded;
      for (int run = 0; run < ui::kRuns; ++run) {
        if (run % 2 == 0) {
          plain_loaded.push_back(ui::plain_editor(text, caret, wrap, window, false, true, 1).first);
          ours_loaded.push_back(ui::query_tab(conn, text, caret, wrap, window, false, 1).first);
        } else {
          ours_loaded.push_back(ui::query_tab(conn, text, caret, wrap, window, false, 1).first);
          plain_loaded.push_back(ui::plain_editor(text, caret, wrap, window, false, true, 1).first);
        }
      }
      const auto ol = ui::figures(ours_loaded), pl = ui::figures(plain_loaded);
      std::printf(
          "        key right after the load: query tab %.1f / %.1f ms   QPlainTextEdit %.1f / "
          "%.1f ms   ratio %.2f / %.2f\n",
          ol.min, ol.median, pl.min, pl.median, ol.min / pl.min, ol.median / pl.median);
      std::fflush(stdout);
    }
    {
      std::vector<double> ours, plain;
      for (int run = 0; run < ui::kRuns; ++run) {
        if (run % 2 == 0) {
          plain.push_back(ui::plain_wrap_on(text, window));
          ours.push_back(ui::query_tab_wrap_on(conn, text, window));
        } else {
          ours.push_back(ui::query_tab_wrap_on(conn, text, window));
          plain.push_back(ui::plain_wrap_on(text, window));
        }
      }
      const auto o = ui::figures(ours), p = ui::figures(plain);
      std::printf(
          "  %2d MB wrap on   query tab %8.1f / %8.1f ms   QPlainTextEdit %8.1f / %8.1f ms   "
          "ratio %.2f / %.2f   load %.1f\n",
          mb, o.min, o.median, p.min, p.median, o.min / p.min, o.median / p.median,
          ui::load_average());
      std::fflush(stdout);
    }
  }
  globals.reset();
  std::filesystem::remove_all(dir);
  std::error_code gone;
  if (bench::env("TAVOLN_DATA_DIR") == data_dir) std::filesystem::remove_all(data_dir, gone);
  return 0;
}
