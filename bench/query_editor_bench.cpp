// Typing in a query tab's editor, the whole way a key takes (the key event through the action
// registry, the editor model, the tab's change signal, completion, the repaint), on scripts of
// 1, 10 and 40 MB, beside a plain Qt text editor (QPlainTextEdit, wrapping as the query editor
// does) typed into the same way in the same run. Needs no server: the tab runs on a SQLite file.
// Run by hand (`build/bench/query_editor_bench`).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "bench_support.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/kit_env.h"
#include "db/open.h"
#include "screens/query_view/query_view.h"

namespace tavoln::ui {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kKeys = 200;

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

double plain_editor(const std::string& text, std::size_t caret, QWidget& window) {
  QPlainTextEdit edit(&window);
  edit.resize(1000, 400);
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
  return bench::median(ms);
}

double query_tab(const db::Connection& conn, const std::string& text, std::size_t caret,
                 QWidget& window) {
  auto* view = new QueryView(conn, "Consulta 1", text, &window);
  view->resize(1000, 700);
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
  return bench::median(ms);
}

}  // namespace
}  // namespace tavoln::ui

int main(int argc, char** argv) {
  using namespace tavoln;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  bench::BenchKitEnv kit;
  ui::install_kit_env(&kit);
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
  std::printf("keystroke to repaint, medians of %d keys\n", ui::kKeys);
  for (int mb : {1, 10, 40}) {
    const std::string text = bench::sql_script(static_cast<std::size_t>(mb) << 20);
    // The start of a statement in the middle: every letter typed there is completed.
    const std::size_t caret = text.find(";\n", text.size() / 2) + 2;
    const double plain = ui::plain_editor(text, caret, window);
    const double ours = ui::query_tab(conn, text, caret, window);
    std::printf("  %2d MB: query tab %6.2f ms   QPlainTextEdit %6.2f ms   ratio %.2f\n", mb, ours,
                plain, ours / plain);
    std::fflush(stdout);
  }
  ui::install_kit_env(nullptr);
  std::filesystem::remove_all(dir);
  return 0;
}
