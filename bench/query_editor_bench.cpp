// Typing in a query tab's editor, the whole way a key takes (the key event through the action
// registry, the editor model, the tab's change signal, completion, the repaint), on scripts of
// 1, 10 and 40 MB, wrapped and not, beside a plain Qt text editor (QPlainTextEdit, wrapping or
// not the same way) typed into the same way in the same run. The tab runs inside the program's
// own shell (host and kit) on a SQLite file, so it needs no server. Each case runs three times
// (a fresh editor each time); printed are the min and the median of the three runs' per-key
// medians, and their ratio; then the slowest single key of the runs on each side. Run by hand:
// `build/bench/query_editor_bench [MB ...]`.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "app/shell/globals.h"
#include "bench_support.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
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

// The median key of a run, and its slowest (the first keys pay for what settles late).
struct Keys {
  double median = 0;
  double slowest = 0;
};

Keys keys(std::vector<double> ms) {
  const double slowest = *std::ranges::max_element(ms);
  return {bench::median(std::move(ms)), slowest};
}

Keys plain_editor(const std::string& text, std::size_t caret, bool wrap, QWidget& window) {
  QPlainTextEdit edit(&window);
  edit.resize(1000, 400);
  edit.setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  edit.show();
  edit.setPlainText(QString::fromStdString(text));
  QTextCursor cursor = edit.textCursor();
  cursor.setPosition(
      static_cast<int>(QString::fromUtf8(text.data(), static_cast<qsizetype>(caret)).size()));
  edit.setTextCursor(cursor);
  edit.setFocus();
  QApplication::processEvents();
  QImage frame(edit.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  edit.viewport()->render(&frame);
  std::vector<double> ms;
  for (int i = 0; i < kKeys; ++i) ms.push_back(type_letter(&edit, edit.viewport(), frame));
  return keys(std::move(ms));
}

Keys query_tab(const db::Connection& conn, const std::string& text, std::size_t caret, bool wrap,
               QWidget& window) {
  auto* view = new QueryView(conn, "Consulta 1", text, &window);
  view->resize(1000, 700);
  view->editor()->set_wrap(wrap);
  view->show();
  TextInputView* editor = view->editor()->view();
  editor->setFocus();
  editor->model().select_range(caret, caret);
  QApplication::processEvents();
  QImage frame(editor->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  editor->viewport()->render(&frame);
  std::vector<double> ms;
  for (int i = 0; i < kKeys; ++i) ms.push_back(type_letter(editor, editor->viewport(), frame));
  delete view;
  return keys(std::move(ms));
}

struct Figures {
  double min = 0;
  double median = 0;
};

Figures figures(std::vector<double> runs) {
  return {*std::ranges::min_element(runs), bench::median(std::move(runs))};
}

}  // namespace
}  // namespace tavoln::ui

int main(int argc, char** argv) {
  using namespace tavoln;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The program's own shell, saving into a data folder of this run only.
  char data_dir[] = "/tmp/tavoln-qe-bench-XXXXXX";
  if (bench::env("TAVOLN_DATA_DIR").empty() && ::mkdtemp(data_dir))
    ::setenv("TAVOLN_DATA_DIR", data_dir, 1);
  auto globals = std::make_unique<ui::AppGlobals>();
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
      std::vector<double> ours, plain;
      double ours_slowest = 0, plain_slowest = 0;
      for (int run = 0; run < ui::kRuns; ++run) {
        const ui::Keys p = ui::plain_editor(text, caret, wrap, window);
        const ui::Keys o = ui::query_tab(conn, text, caret, wrap, window);
        plain.push_back(p.median);
        ours.push_back(o.median);
        plain_slowest = std::max(plain_slowest, p.slowest);
        ours_slowest = std::max(ours_slowest, o.slowest);
      }
      const auto o = ui::figures(ours), p = ui::figures(plain);
      std::printf(
          "  %2d MB %-9s query tab %6.3f / %6.3f ms   QPlainTextEdit %6.3f / %6.3f ms   "
          "ratio %.2f / %.2f\n",
          mb, wrap ? "wrapped" : "unwrapped", o.min, o.median, p.min, p.median, o.min / p.min,
          o.median / p.median);
      std::printf("        slowest key: query tab %.1f ms   QPlainTextEdit %.1f ms\n", ours_slowest,
                  plain_slowest);
      std::fflush(stdout);
    }
  }
  globals.reset();
  std::filesystem::remove_all(dir);
  std::error_code gone;
  if (bench::env("TAVOLN_DATA_DIR") == data_dir) std::filesystem::remove_all(data_dir, gone);
  return 0;
}
