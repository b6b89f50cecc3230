// Shared set-up of the main window's tests: a stand-in connection screen and a fixture
// with the shell's globals and one open main window.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include "app/app_actions.h"
#include "app/shell/globals.h"
#include "app/window/main_window.h"
#include "app/window/root_view.h"
#include "host/root_screen.h"
#include "platform/background.h"
#include "store/settings_values.h"
#include "support/output.h"

namespace tavoln::ui::test {

// A connection screen standing in for the workspace and Redis screens: it may hold unsaved
// work, in which case it refuses to be left and keeps the request.
class StandInScreen : public RootScreen {
 public:
  explicit StandInScreen(UiScreen kind, bool unsaved = false) : kind_(kind), unsaved(unsaved) {}
  UiScreen kind() const override { return kind_; }
  std::string title() const override { return title_text; }
  bool confirm_leave(const ScreenRequest& request) override {
    asked.push_back(request);
    return !unsaved;
  }
  void close_workspace() override { ++closed; }
  std::optional<WorkspaceConnectionFacts> connection_facts() const override { return facts; }
  void open_quick_search() override { ++quick_searches; }
  void run_tool_command(ToolCommand c) override { tools.push_back(c); }
  void open_import_dialog(const std::string& path) override { imports.push_back(path); }
  // The user agreed to the kept request.
  void confirm() { emit leave_confirmed(asked.back()); }
  // The user kept the screen.
  void cancel() { emit leave_cancelled(asked.back()); }

  UiScreen kind_;
  bool unsaved;
  std::string title_text = "loja @ localhost";
  std::optional<WorkspaceConnectionFacts> facts =
      WorkspaceConnectionFacts{db::DbKind::Postgres, false};
  std::vector<ScreenRequest> asked;
  std::vector<ToolCommand> tools;
  std::vector<std::string> imports;
  int closed = 0;
  int quick_searches = 0;
};

inline std::vector<MainWindow*> visible_main_windows() {
  std::vector<MainWindow*> out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* m = qobject_cast<MainWindow*>(w); m && m->isVisible()) out.push_back(m);
  }
  return out;
}

// The shell's globals over a private data folder, the app actions, and one main window
// opened as start-up opens it.
class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* name = testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = tavoln::test::fresh_temp_dir(std::string("mw-") + name);
    qputenv("TAVOLN_DATA_DIR", QByteArray::fromStdString(dir_.string()));
    globals_ = std::make_unique<AppGlobals>();
    globals_->connections.path = dir_ / "connections.json";
    register_app_actions();
    window_ = open_main_window(std::nullopt);
    ASSERT_NE(window_, nullptr);
    window_->showNormal();
    window_->setGeometry(100, 80, 1100, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    // Under a window manager focus goes to the active window only.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<MainWindow*>(w)) delete w;
    }
    platform::wait_for_background();
    globals_.reset();
    apply_settings(Settings{});
    qunsetenv("TAVOLN_DATA_DIR");
  }

  RootView* root() { return window_->root_view(); }
  StandInScreen* show_stand_in(UiScreen kind, bool unsaved = false) {
    auto* s = new StandInScreen(kind, unsaved);
    root()->set_screen(s);
    return s;
  }
  // Opens the menu as a press on its button well after the last close would.
  ContextMenu* open_menu() {
    root()->toggle_app_menu_at(std::chrono::steady_clock::now() + std::chrono::seconds(1));
    return root()->app_menu();
  }
  static int row_of(const MenuPanel* panel, const std::string& label) {
    for (size_t i = 0; i < panel->items().size(); ++i) {
      const auto& v = panel->items()[i].v;
      if (auto* a = std::get_if<MenuItem::Action>(&v); a && a->label == label) return int(i);
      if (auto* s = std::get_if<MenuItem::Submenu>(&v); s && s->label == label) return int(i);
    }
    return -1;
  }
  static bool row_enabled(const MenuPanel* panel, const std::string& label) {
    int i = row_of(panel, label);
    return i >= 0 && panel->items()[size_t(i)].enabled();
  }
  void click_row(MenuPanel* panel, int row) {
    ASSERT_GE(row, 0);
    QTest::mouseClick(panel, Qt::LeftButton, {}, panel->row_rect(row).center());
  }
  // Spies on an action answered by this window (replacing its handler) or globally.
  void spy_on(const std::string& action, std::vector<std::string>& log, bool global = false) {
    auto handler = [&log, action] { log.push_back(action); };
    if (global) globals_->actions.register_global(action, handler);
    else globals_->actions.register_on(window_, action, handler);
  }
  // Saves a picture of `w` in the test output folder and returns it for the caller's checks.
  QImage save_shot(QWidget* w, const std::string& name) {
    // Keep an earlier test's pointer from hovering the title bar's buttons.
    QTest::mouseMove(w, QPoint(w->width() / 2, w->height() - 20));
    QApplication::processEvents();
    QPixmap shot = w->grab();
    EXPECT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), w->size() * shot.devicePixelRatio());
    EXPECT_TRUE(shot.save(QString::fromStdString((tavoln::test::output_dir() / name).string())));
    return shot.toImage();
  }

  std::filesystem::path dir_;
  std::unique_ptr<AppGlobals> globals_;
  MainWindow* window_ = nullptr;
};

}  // namespace tavoln::ui::test
