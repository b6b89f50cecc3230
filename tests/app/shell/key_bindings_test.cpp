// The key bindings installed into the action registry and reached by real key presses.
#include "app/shell/key_bindings.h"

#include <set>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

// Turns keystroke texts into Qt key sequences, fills a registry with the bindings and sends key
// events to focused widgets. The first two tests need no focus: they check the conversion, and the
// table together with its lookup from a widget. The last one installs the registry on the
// application and records which action each key press runs, so the widgets' contexts decide the
// result.
TEST(KeyBindingsQt, KeystrokeTextsBecomeQtKeySequences) {
  struct Case {
    const char* text;
    // Empty means that the text names no usable key. A final dash or plus is the key itself, and
    // Shift with Tab becomes Backtab, the key Qt reports for it.
    std::optional<QKeySequence> keys;
  } cases[] = {
      {"secondary-shift-n", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
      {"secondary-enter", QKeySequence(Qt::CTRL | Qt::Key_Return)},
      {"shift-tab", QKeySequence(Qt::SHIFT | Qt::Key_Backtab)},
      {"ctrl-shift-tab", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)},
      {"secondary--", QKeySequence(Qt::CTRL | Qt::Key_Minus)},
      {"secondary-+", QKeySequence(Qt::CTRL | Qt::Key_Plus)},
      {"secondary-,", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
      {"f5", QKeySequence(Qt::Key_F5)},
      {"f35", QKeySequence(Qt::Key_F35)},
      {"ctrl-f1", QKeySequence(Qt::CTRL | Qt::Key_F1)},
      {"alt-win-pagedown", QKeySequence(Qt::ALT | Qt::META | Qt::Key_PageDown)},
      {"fn-x", std::nullopt},
      {"nonsense", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(to_key_sequence(c.text), c.keys) << c.text;
}

TEST(KeyBindingsQt, RebindingReplacesTheWholeTable) {
  ActionRegistry reg;
  bind_all_keys(reg, {});
  std::size_t first = reg.bindings().size();
  EXPECT_EQ(first, all_key_bindings({}).size());
  bind_all_keys(reg, {{"run-query", {"f9"}}});
  // The single F9 replaces both default keys of the command, Ctrl+Return and F5, so the table
  // shrinks by one. Appending instead of replacing would have made it grow.
  EXPECT_EQ(reg.bindings().size(), first - 1);
  std::set<std::pair<std::string, QString>> seen;
  for (const auto& b : reg.bindings()) {
    // The same keys may appear in several contexts, but only once in each.
    EXPECT_TRUE(seen.insert({b.context, b.keys.toString()}).second)
        << b.context << " " << b.keys.toString().toStdString();
  }
  QWidget panel;
  set_key_context(&panel, "QueryView");
  EXPECT_EQ(reg.resolve(&panel, QKeySequence(Qt::Key_F9)), "query_view::RunQuery");
  EXPECT_EQ(reg.resolve(&panel, QKeySequence(Qt::CTRL | Qt::Key_Return)), "");
}

TEST(KeyBindingsQt, KeyPressesReachTheBoundActions) {
  QWidget window;
  set_key_context(&window, "Workspace");
  auto* query = new QWidget(&window);
  set_key_context(query, "QueryView");
  auto* editor = new QLineEdit(query);
  set_key_context(editor, "TextInput");
  auto* table = new QLineEdit(&window);
  set_key_context(table, "TableView");

  ActionRegistry reg;
  std::vector<std::string> ran;
  for (const char* action : {"query_view::RunQuery", "table_view::RefreshData", "app::FontBigger",
                             "text_input::Redo", "workspace::NewQuery"}) {
    // The action is captured by value because the loop variable changes, while the list is shared
    // by reference.
    reg.register_global(action, [&ran, action] { ran.push_back(action); });
  }
  bind_all_keys(reg, {});
  reg.install_on_application();
  window.show();
  QApplication::setActiveWindow(&window);
  editor->setFocus();
  QApplication::processEvents();
  // The key events below depend on the editor's contexts, so the test stops here if focus did not
  // arrive.
  ASSERT_EQ(QApplication::focusWidget(), editor);

  QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
  // Enter on the keypad must run the same action as Return.
  QTest::keyClick(editor, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
  QTest::keyClick(editor, Qt::Key_F5);
  QTest::keyClick(editor, Qt::Key_Plus,
                  Qt::ControlModifier | Qt::ShiftModifier);  // "+" typed with Shift
  QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(editor, Qt::Key_T, Qt::ControlModifier);
  table->setFocus();
  QApplication::processEvents();
  // F5 ran the query from the editor, but here the table's context gives it another action.
  QTest::keyClick(table, Qt::Key_F5);
  EXPECT_EQ(ran,
            (std::vector<std::string>{"query_view::RunQuery", "query_view::RunQuery",
                                      "query_view::RunQuery", "app::FontBigger", "text_input::Redo",
                                      "workspace::NewQuery", "table_view::RefreshData"}));
  // The filter sees events of the whole application, so it is removed before the registry goes out
  // of scope.
  qApp->removeEventFilter(&reg);
}

}  // namespace
}  // namespace tavoln::ui
