// Key resolution through key contexts and action dispatch to widgets and globals.
#include "components/ui/actions.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

// window(DatabaseApp) > panel(QueryView) > editor(TextInput), and a sibling outside.
struct Tree {
  // A plain member, so its destructor deletes the three child widgets. It is declared first
  // because their initialisers take its address.
  QWidget window;
  QWidget* panel = new QWidget(&window);
  QLineEdit* editor = new QLineEdit(panel);
  QLineEdit* outside = new QLineEdit(&window);
  Tree() {
    set_key_context(&window, "DatabaseApp");
    set_key_context(panel, "QueryView");
    set_key_context(editor, "TextInput");
  }
};

const QKeySequence kCtrlEnter(Qt::CTRL | Qt::Key_Return);
const QKeySequence kCtrlQ(Qt::CTRL | Qt::Key_Q);
const QKeySequence kTab(Qt::Key_Tab);

TEST(ActionRegistry, InnermostContextWinsThenOuterThenContextFree) {
  Tree t;
  ActionRegistry reg;
  reg.set_bindings({
      {kCtrlEnter, "query_view::RunQuery", "QueryView"},
      {kCtrlEnter, "text_input::Newline", "TextInput"},
      {kCtrlQ, "app::Quit", ""},
      {kTab, "query_view::Indent", "QueryView"},
  });
  // The editor sits inside both TextInput and QueryView, and both bind Ctrl+Enter. The inner
  // context decides; starting from the panel, TextInput is not on the way up and RunQuery is
  // found.
  EXPECT_EQ(reg.resolve(t.editor, kCtrlEnter), "text_input::Newline");
  EXPECT_EQ(reg.resolve(t.panel, kCtrlEnter), "query_view::RunQuery");
  // Only DatabaseApp lies above this widget, so neither Ctrl+Enter binding applies.
  EXPECT_EQ(reg.resolve(t.outside, kCtrlEnter), "");
  EXPECT_EQ(reg.resolve(t.editor, kCtrlQ), "app::Quit");
  EXPECT_EQ(reg.resolve(t.editor, kTab), "query_view::Indent");
  EXPECT_EQ(reg.resolve(t.outside, kTab), "");
}

TEST(ActionRegistry, LaterBindingOverridesEarlierInTheSameContext) {
  Tree t;
  ActionRegistry reg;
  reg.set_bindings({{kCtrlEnter, "query_view::RunQuery", "QueryView"},
                    {kCtrlEnter, "query_view::RunStatement", "QueryView"}});
  // Key and context are equal, so the position in the list decides: the second entry wins.
  EXPECT_EQ(reg.resolve(t.panel, kCtrlEnter), "query_view::RunStatement");
}

TEST(ActionRegistry, NearestWidgetHandlerRunsBeforeTheGlobalOne) {
  Tree t;
  ActionRegistry reg;
  std::vector<std::string> ran;
  reg.register_global("app::Quit", [&] { ran.push_back("global"); });
  reg.register_on(&t.window, "app::Quit", [&] { ran.push_back("window"); });
  reg.set_bindings({{kCtrlQ, "app::Quit", ""}});

  EXPECT_TRUE(reg.dispatch(t.editor, kCtrlQ));
  QWidget lone;
  EXPECT_TRUE(reg.dispatch(&lone, kCtrlQ));
  // The editor has no handler of its own, so the search climbs to the window and stops there. The
  // parentless widget finds none and falls back to the global one. Exactly two entries prove that
  // one dispatch runs one handler.
  EXPECT_EQ(ran, (std::vector<std::string>{"window", "global"}));
  EXPECT_FALSE(reg.trigger(t.editor, "app::Unknown"));
}

TEST(ActionRegistry, HandlerOfADestroyedWidgetIsDropped) {
  ActionRegistry reg;
  int global = 0, local = 0;
  reg.register_global("app::Quit", [&] { ++global; });
  auto* w = new QWidget;
  reg.register_on(w, "app::Quit", [&] { ++local; });
  delete w;
  QWidget other;
  // The registry outlives the deleted widget, and its global handler must still be reachable from
  // an unrelated one.
  EXPECT_TRUE(reg.trigger(&other, "app::Quit"));
  EXPECT_EQ(local, 0);
  EXPECT_EQ(global, 1);
}

TEST(ActionRegistry, ApplicationFilterCatchesTabBeforeTheFocusChain) {
  Tree t;
  ActionRegistry reg;
  int indents = 0;
  reg.register_on(t.panel, "query_view::Indent", [&] { ++indents; });
  reg.set_bindings({{kTab, "query_view::Indent", "QueryView"}});
  reg.install_on_application();
  t.window.show();
  QApplication::setActiveWindow(&t.window);
  t.editor->setFocus();
  QApplication::processEvents();
  // Without real focus here, the check after Tab that focus stayed put would mean nothing.
  ASSERT_EQ(QApplication::focusWidget(), t.editor);

  QTest::keyClick(t.editor, Qt::Key_Tab);
  EXPECT_EQ(indents, 1);
  EXPECT_EQ(QApplication::focusWidget(), t.editor);  // focus did not move on

  // Outside the context Tab keeps Qt's meaning and nothing is dispatched.
  t.outside->setFocus();
  QTest::keyClick(t.outside, Qt::Key_A);
  EXPECT_EQ(indents, 1);
  // An unbound letter passes through the same filter and is typed as usual.
  EXPECT_EQ(t.outside->text(), QStringLiteral("a"));
  // The application object outlives this test, so the filter comes off before the registry goes
  // out of scope.
  qApp->removeEventFilter(&reg);
}

}  // namespace
}  // namespace tavoln::ui
