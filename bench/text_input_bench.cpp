// SQL editor on long scripts: keystroke-to-repaint latency at 1, 10 and 40 MB beside a plain
// Qt text editor (QPlainTextEdit) on the same text in the same run, completion latency over
// 2 000 tables x 30 columns, undo memory after 500 edits, and a letter typed and erased in a
// one-line field beside a QLineEdit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <tuple>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "bench_support.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/actions.h"
#include "db/sql/completion.h"

namespace {

using namespace tavoln;

QApplication& app() {
  static int argc = 1;
  static char name[] = "text_input_bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication a(argc, argv);
  return a;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One INSERT on a single line of about `chars` characters (a pasted or generated script).
std::string long_line(std::size_t chars) {
  std::string out = "INSERT INTO t (id, name) VALUES ";
  for (int i = 0; out.size() < chars; ++i)
    out += "(" + std::to_string(i) + ", 'name " + std::to_string(i) + "'), ";
  out += "(0, 'end');\n";
  return out;
}

// The document of a keystroke benchmark: kind 0 is a script of `size` MB, typed into at the
// start of a statement in its middle; kind 1 one line of `size` thousand characters, typed
// into at its middle.
struct Document {
  std::string text;
  std::size_t caret;
};
Document document(std::int64_t size, std::int64_t kind) {
  if (kind == 1) {
    std::string text = long_line(std::size_t(size) * 1000);
    const std::size_t caret = text.find("), (", text.size() / 2) + 3;
    return {std::move(text), caret};
  }
  const std::size_t bytes = std::size_t(size) << 20;
  std::string text = bench::sql_script(bytes);
  // The start of a statement in the middle: every letter typed there is completed.
  const std::size_t caret = text.find(";\n", bytes / 2) + 2;
  return {std::move(text), caret};
}

std::shared_ptr<const std::vector<db::CompletionTable>> big_schema() {
  auto tables = std::make_shared<std::vector<db::CompletionTable>>();
  for (int t = 0; t < 2000; ++t) {
    db::CompletionTable table{"table_" + std::to_string(t), {}, t % 10 == 0};
    for (int c = 0; c < 30; ++c)
      table.columns.push_back({"column_" + std::to_string(c), "INTEGER"});
    tables->push_back(std::move(table));
  }
  return tables;
}

// The plain editor's medians by document (size, kind, wrap), for the ratios printed with Tavoln's.
std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, double>& plain_medians() {
  static std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, double> m;
  return m;
}

void BM_PlainQtKeystrokeToRepaint(benchmark::State& state) {
  app();
  QPlainTextEdit edit;
  edit.setLineWrapMode(state.range(2) ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  edit.resize(1000, 700);
  edit.show();
  Document doc = document(state.range(0), state.range(1));
  edit.setPlainText(QString::fromStdString(doc.text));
  QTextCursor cursor = edit.textCursor();
  cursor.setPosition(
      static_cast<int>(QString::fromUtf8(doc.text.data(), qsizetype(doc.caret)).size()));
  edit.setTextCursor(cursor);
  edit.ensureCursorVisible();
  QImage frame(edit.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  edit.viewport()->render(&frame);
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    edit.insertPlainText(QStringLiteral("a"));
    edit.viewport()->render(&frame);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  plain_medians()[{state.range(0), state.range(1), state.range(2)}] = median(ms);
  state.counters["median_ms"] = median(ms);
}

// Highlighting and line numbers on, no completion (BM_CompletionOnBigSchema measures it).
void BM_KeystrokeToRepaint(benchmark::State& state) {
  app();
  ui::ActionRegistry actions;
  ui::TextInputView view(actions);
  view.model().multiline = true;
  view.model().line_numbers = true;
  view.model().highlight = ui::HighlightMode::Sql;
  view.model().wrap = state.range(2) != 0;
  view.refresh();
  view.resize(1000, 700);
  view.show();
  Document doc = document(state.range(0), state.range(1));
  view.model().set_text(std::move(doc.text));
  view.model().select_range(doc.caret, doc.caret);
  QImage frame(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  view.viewport()->render(&frame);
  std::vector<double> ms, edit_ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    view.model().type_text("a");
    auto t1 = std::chrono::steady_clock::now();
    view.viewport()->render(&frame);  // runs paintEvent: highlight and layout of the visible rows
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    edit_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  state.counters["median_ms"] = median(ms);
  state.counters["edit_ms"] = median(edit_ms);
  if (auto plain = plain_medians().find({state.range(0), state.range(1), state.range(2)});
      plain != plain_medians().end() && plain->second > 0)
    state.counters["ratio_to_plain_qt"] = median(ms) / plain->second;
}
// Scripts of 1, 10 and 40 MB; single lines of 10 000 and 100 000 characters; each without
// and with wrapping at the window width, the same on both sides.
BENCHMARK(BM_PlainQtKeystrokeToRepaint)
    ->ArgsProduct({{1, 10, 40}, {0}, {0, 1}})
    ->ArgsProduct({{10, 100}, {1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK(BM_KeystrokeToRepaint)
    ->ArgsProduct({{1, 10, 40}, {0}, {0, 1}})
    ->ArgsProduct({{10, 100}, {1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

// A one-line field (a filter or a form field) with a short value: a letter typed and erased
// at its end, each followed by a repaint, beside a QLineEdit doing the same.
double line_edit_median = 0;

void BM_PlainQtLineEditKeystroke(benchmark::State& state) {
  app();
  QLineEdit edit;
  edit.resize(300, 30);
  edit.show();
  edit.setText(QStringLiteral("nome LIKE 'ana%'"));
  edit.end(false);
  QImage frame(edit.size(), QImage::Format_ARGB32_Premultiplied);
  edit.render(&frame);
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    edit.insert(QStringLiteral("a"));
    edit.render(&frame);
    edit.backspace();
    edit.render(&frame);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  line_edit_median = median(ms);
  state.counters["median_ms"] = line_edit_median;
}

void BM_SingleLineFieldKeystroke(benchmark::State& state) {
  app();
  ui::ActionRegistry actions;
  ui::TextInputView view(actions);
  view.resize(300, 30);
  view.show();
  view.model().set_text("nome LIKE 'ana%'");
  view.setFocus();
  QImage frame(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  view.viewport()->render(&frame);
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    view.model().type_text("a");
    view.viewport()->render(&frame);
    view.model().handle_action("text_input::Backspace");
    view.viewport()->render(&frame);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["median_ms"] = median(ms);
  if (line_edit_median > 0) state.counters["ratio_to_qlineedit"] = median(ms) / line_edit_median;
}
BENCHMARK(BM_PlainQtLineEditKeystroke)->Unit(benchmark::kMillisecond)->Iterations(2000);
BENCHMARK(BM_SingleLineFieldKeystroke)->Unit(benchmark::kMillisecond)->Iterations(2000);

// Completion at the end of a script of 1, 10 or 40 MB. Mode 0: no scan cache (the first
// request); 1: typing with the cache that compares the text; 2: typing with the cache told
// of each edit, as the editor's input keeps it; 3: as 2, with a letter typed (and completed)
// in the first statement before each request at the end.
void BM_CompletionOnBigSchema(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(1));
  db::CompletionEnv env{big_schema(), nullptr, db::DbKind::Postgres,
                        std::make_shared<db::CompletionScanCache>(), nullptr};
  env.scan_cache->edits_reported = mode >= 2;
  std::string text = bench::sql_script(std::size_t(state.range(0)) << 20);
  text += "SELECT t.col FROM table_1500 t JOIN table_7 s ON s.column_1 = t.column_1 WHERE colu";
  std::vector<double> ms;
  // Each iteration types one more letter, as the editor asks after every keystroke.
  for (auto _ : state) {
    if (mode == 0) env.scan_cache = std::make_shared<db::CompletionScanCache>();
    if (mode == 3) {
      text.insert(text.begin() + 20, 'x');
      env.scan_cache->text_changed(20, 0, 1);
      benchmark::DoNotOptimize(db::sql_completions(env, text, 21, false));
    }
    text += 'm';
    if (mode >= 2) env.scan_cache->text_changed(text.size() - 1, 0, 1);
    auto t0 = std::chrono::steady_clock::now();
    auto r = db::sql_completions(env, text, text.size(), false);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    benchmark::DoNotOptimize(r);
    text.pop_back();
    if (mode >= 2) env.scan_cache->text_changed(text.size(), 1, 0);
  }
  state.counters["median_ms"] = median(ms);
}
BENCHMARK(BM_CompletionOnBigSchema)
    ->ArgsProduct({{1, 10, 40}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// One keystroke's completion with 20 000 tables of 10 columns, on a short statement. Case 0:
// a table name after FROM; 1: a column with no table in scope (every column is a candidate);
// 2: a column of an aliased table; 3: a table after a schema name.
void BM_CompletionWith20000Tables(benchmark::State& state) {
  static const auto tables = [] {
    auto v = std::make_shared<std::vector<db::CompletionTable>>();
    for (int t = 0; t < 20000; ++t) {
      db::CompletionTable table{
          (t % 4 ? "" : "vendas.") + std::string("tabela_") + std::to_string(t), {}, t % 10 == 0};
      for (int c = 0; c < 10; ++c)
        table.columns.push_back(
            {"coluna_" + std::to_string(c) + "_" + std::to_string(t % 50), "INTEGER"});
      v->push_back(std::move(table));
    }
    return v;
  }();
  static constexpr std::string_view kTexts[] = {"SELECT * FROM tabela_19", "SELECT colu",
                                                "SELECT t.colu FROM tabela_1501 t",
                                                "SELECT * FROM vendas.tabela_19"};
  const std::string_view text = kTexts[state.range(0)];
  const std::size_t caret =
      state.range(0) == 2 ? std::string_view("SELECT t.colu").size() : text.size();
  // As the editor's provider keeps it: the column names indexed at the first request.
  db::CompletionEnv env{tables, nullptr, db::DbKind::Postgres,
                        std::make_shared<db::CompletionScanCache>(),
                        std::make_shared<db::CompletionNameIndex>()};
  benchmark::DoNotOptimize(db::sql_completions(env, "SELECT colu", 11, false));
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = db::sql_completions(env, text, caret, false);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    benchmark::DoNotOptimize(r);
  }
  state.counters["median_ms"] = median(ms);
}
BENCHMARK(BM_CompletionWith20000Tables)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

void BM_UndoMemoryAfter500Edits(benchmark::State& state) {
  for (auto _ : state) {
    ui::TextInput input;
    input.multiline = true;
    input.set_text(bench::sql_script(10u << 20));
    // A mix of command edits: indents, deletions of words, pastes, one whole-text rewrite.
    input.clipboard_read = [] { return std::optional<std::string>("pasted text "); };
    for (int i = 0; i < 500; ++i) {
      input.select_range(std::size_t(i) * 20000, std::size_t(i) * 20000);
      const char* a = i % 3 == 0   ? "text_input::Tab"
                      : i % 3 == 1 ? "text_input::DeleteWordRight"
                                   : "text_input::Paste";
      input.handle_action(a);
      if (i == 250) input.replace_all(input.text.str() + "\n");
    }
    state.counters["undo_steps"] = static_cast<double>(input.undo_stack.size());
    state.counters["undo_bytes"] = static_cast<double>(input.undo_bytes());
    state.counters["ratio_to_text"] =
        static_cast<double>(input.undo_bytes()) / static_cast<double>(input.text.size());
  }
}
BENCHMARK(BM_UndoMemoryAfter500Edits)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
