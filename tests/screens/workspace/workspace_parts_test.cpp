// The workspace's painted parts offscreen: the name prompt grows to hold its error line, which
// stays above the footer's line and buttons, and its option is a Tab stop.
#include "screens/workspace/workspace_parts.h"

#include <QTest>

#include "app/window/window_fixture.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/button.h"
#include "components/ui/check_box.h"
#include "components/ui/style.h"
#include "db/sqlite/connection.h"
#include "screens/workspace/workspace_screen.h"

namespace tavoln::ui {
namespace {

using WorkspacePartsTest = test::WindowTest;

// The rows of `image` holding a pixel of `want` (within a small distance).
std::vector<int> rows_with(const QImage& image, QColor want) {
  std::vector<int> out;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
              std::abs(c.blue() - want.blue()) <
          24) {
        out.push_back(y);
        break;
      }
    }
  }
  return out;
}

TEST_F(WorkspacePartsTest, PromptGrowsToHoldItsErrorLine) {
  globals_->db_prefs.path = dir_ / "databases.json";
  auto c = db::open_sqlite_file(dir_ / "p.db", true, false);
  ASSERT_TRUE(c) << c.error();
  auto* ws = new WorkspaceScreen(*c, std::nullopt);
  root()->set_screen(ws);
  ASSERT_TRUE(ws->model().schema().apply_load(ws->model().schema().begin_load(),
                                              {{db::SharedText("clientes"), false}}, {}));
  ws->model().open_prompt(create_view_prompt("v"), prompt_kind::CreateView{"SELECT 1"});
  QApplication::processEvents();
  ASSERT_NE(ws->prompt_frame(), nullptr);
  auto* panel = qobject_cast<PromptPanel*>(ws->prompt_frame()->content());
  ASSERT_NE(panel, nullptr);
  const int plain = panel->height();
  EXPECT_EQ(plain, panel->heightForWidth(panel->width()));

  ws->prompt_input()->set_text("clientes");
  ws->submit_prompt();
  QApplication::processEvents();
  ASSERT_EQ(ws->prompt_error(), "Já existe uma tabela ou view com esse nome");
  EXPECT_EQ(panel->height(), panel->heightForWidth(panel->width()));
  EXPECT_GT(panel->height(), plain);
  save_shot(window_, "workspace-prompt-error.png");

  // The error's red rows end above the footer's line, and the buttons sit below that line.
  const QImage image = panel->grab().toImage().scaled(panel->size());
  const std::vector<int> red = rows_with(image, color(ThemeRole::Danger));
  ASSERT_FALSE(red.empty());
  const int footer_line = panel->height() - 14 - 30 - 14 - 1;
  EXPECT_LT(red.back(), footer_line);
  EXPECT_GT(red.front(), panel->input()->geometry().bottom());
  EXPECT_GT(panel->ok()->geometry().top(), footer_line);
  EXPECT_LE(panel->ok()->geometry().bottom(), panel->height());

  // Typing takes the error away and the prompt shrinks back.
  QTest::keyClick(ws->prompt_input()->view(), Qt::Key_X);
  QApplication::processEvents();
  EXPECT_EQ(ws->prompt_error(), std::nullopt);
  EXPECT_EQ(panel->height(), plain);
}

// "Copiar também os dados" by keys: Tab goes input, option, "Cancelar", "Duplicar" and round;
// Space toggles the option; only its box takes clicks, not its label.
TEST_F(WorkspacePartsTest, DuplicatePromptOptionIsATabStop) {
  // Keys go through the registry as in the program.
  bind_all_keys();
  globals_->actions.install_on_application();
  struct Uninstall {
    AppGlobals* globals;
    ~Uninstall() { qApp->removeEventFilter(&globals->actions); }
  } uninstall{globals_.get()};
  globals_->db_prefs.path = dir_ / "databases.json";
  auto c = db::open_sqlite_file(dir_ / "p.db", true, false);
  ASSERT_TRUE(c) << c.error();
  auto* ws = new WorkspaceScreen(*c, std::nullopt);
  root()->set_screen(ws);
  ws->model().open_prompt(duplicate_table_prompt("clientes", {"clientes"}),
                          prompt_kind::DuplicateTable{"clientes"});
  QApplication::processEvents();
  ASSERT_NE(ws->prompt_frame(), nullptr);
  auto* panel = qobject_cast<PromptPanel*>(ws->prompt_frame()->content());
  ASSERT_NE(panel, nullptr);
  CheckBox* option = panel->option();
  ASSERT_NE(option, nullptr);
  EXPECT_EQ(option->objectName(), "prompt-option");
  EXPECT_EQ(option->geometry(), panel->checkbox_rect());
  EXPECT_TRUE(option->checked());
  auto press = [](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* at = QApplication::focusWidget();
    ASSERT_NE(at, nullptr);
    QTest::keyClick(at, key, mods);
    QApplication::processEvents();
  };
  ASSERT_TRUE(ws->prompt_input()->has_focus());
  const std::vector<QWidget*> ahead = {option, panel->cancel(), panel->ok(),
                                       ws->prompt_input()->view(), option};
  for (QWidget* w : ahead) {
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w) << w->objectName().toStdString();
  }
  press(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), ws->prompt_input()->view());
  press(Qt::Key_Tab);
  press(Qt::Key_Space);
  ASSERT_TRUE(ws->model().prompt());
  EXPECT_FALSE(ws->model().prompt()->checkbox);
  EXPECT_FALSE(option->checked());
  press(Qt::Key_Space);
  EXPECT_TRUE(ws->model().prompt()->checkbox);
  EXPECT_TRUE(option->checked());
  // A click on the label changes nothing; one on the box flips it.
  const QRect box = panel->checkbox_rect();
  QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(box.right() + 40, box.center().y()));
  EXPECT_TRUE(ws->model().prompt()->checkbox);
  QTest::mouseClick(option, Qt::LeftButton);
  EXPECT_FALSE(ws->model().prompt()->checkbox);
  save_shot(window_, "workspace-prompt-option-focus.png");
}

}  // namespace
}  // namespace tavoln::ui
