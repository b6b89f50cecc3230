// The root view of a main window: the 36 px title bar, the one screen the window shows
// (root_screen.h), the application menu, the settings layer and the window's `app` commands,
// registered on the window so they answer before the global ones. Also the rule of which
// window shows the SSH question. Built by MainWindow; UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QRect>
#include <QWidget>

#include "components/menu/menu.h"
#include "components/ui/modal.h"
#include "db/connection.h"
#include "db/open.h"
#include "host/root_screen.h"

class QTimer;

namespace tavoln::ui {

class TitleBar;

// What the window hosting the root view does for it: the view asks, the window acts.
struct WindowHooks {
  std::function<void()> remove_window;             // this window goes (its root view agreed)
  std::function<void()> quit;                      // every window is asked, then the run ends
  std::function<void(QRect near)> open_new_window;  // another main window placed near `near`
};

class RootView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSettingsPanelWidth = 620;

  // `window`: the top-level window the view fills and whose overlays it owns.
  RootView(QWidget* window, WindowHooks hooks);

  RootScreen* screen() const { return screen_; }
  UiScreen screen_kind() const { return screen_->kind(); }
  // Replaces the screen (the old one is deleted) and retitles the window.
  void set_screen(RootScreen* screen);
  TitleBar* title_bar() const { return title_bar_; }

  const std::optional<std::string>& pending_path() const { return pending_path_; }
  // Opens a file in this window: a database is connected to from the home screen (leaving
  // a connection screen for it); an import file goes to the workspace's import dialog or
  // waits for the next workspace. During the onboarding any file waits.
  void open_path(const std::string& path);
  // The file the program was started with (a double-click, a later start's request): a SQL
  // script is read in the background and opens in a query tab of the workspace, never run
  // (at home or during the onboarding it waits for the next workspace); any other file goes
  // to open_path.
  void open_file_argument(const std::string& path);
  const std::optional<std::string>& pending_script() const { return pending_script_; }

  bool confirm_leave_workspace(const ScreenRequest& request);
  void close_workspace();
  // A new home screen in place of the current screen (a workspace saves its session first).
  void go_home();
  // The screen of a connection the home screen opened: a workspace for SQL, Redis's screen.
  void open_connection_screen(const db::OpenedConnection& opened,
                              std::optional<std::uint64_t> saved_id);
  // A new workspace on `connection`; `saved` after a database switch.
  void show_workspace(db::Connection connection, std::optional<db::DbTarget> saved,
                      std::optional<std::uint64_t> saved_id = std::nullopt);
  bool tool_available(ToolKind tool) const;

  // The application menu.
  bool menu_open() const { return menu_ != nullptr; }
  std::optional<int> open_submenu() const;
  ContextMenu* app_menu() const { return menu_; }
  void toggle_app_menu();
  void toggle_app_menu_at(std::chrono::steady_clock::time_point now);
  void close_app_menu();

  // The settings layer. The window keeps one dialog, built in idle time after its first
  // paint and laid out while hidden; each opening shows it as a new one.
  void open_settings_dialog();
  void close_settings_dialog();
  // The open dialog's frame, or null.
  ModalFrame* settings_dialog() const { return settings_; }
  // The kept dialog is built, laid out and up to date, waiting hidden for the next opening.
  bool settings_dialog_ready() const;

  void on_files_dropped(const std::vector<std::string>& paths);
  // Runs `action` from the focused widget of this window outward, as its key binding would.
  void dispatch(const std::string& action);

  // Rebuilds what shows state (title, menu entries, layers) and repaints every layer.
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void register_window_actions();
  std::vector<MenuItem> build_menu_items();
  void show_menu(std::optional<int> submenu);
  void close_window_now();
  RootScreen* make_home();
  RootScreen* make_onboarding();
  void load_script(const std::string& path);
  // The kept settings dialog in its hidden frame.
  ModalFrame* build_settings_dialog();

  QWidget* window_;
  WindowHooks hooks_;
  TitleBar* title_bar_;
  QWidget* container_;
  RootScreen* screen_ = nullptr;
  std::optional<std::string> pending_path_;
  std::optional<std::string> pending_script_;
  QPointer<ModalFrame> settings_;
  QPointer<ModalFrame> kept_settings_;
  bool settings_build_due_ = false;
  QTimer* settings_relayout_ = nullptr;  // the kept dialog follows a resize once it pauses
  QPointer<ContextMenu> menu_;
  bool rebuilding_menu_ = false;
  std::optional<std::chrono::steady_clock::time_point> menu_closed_at_;
};

}  // namespace tavoln::ui
