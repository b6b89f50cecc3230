// A main window of the program and its root view. MainWindow is the frameless top-level
// window (our own title bar, resize edges, dropped files, close requests); DatabaseApp fills
// it: the title bar, the one screen it shows, the application menu and the settings layer,
// and the window commands of the `app` actions. Called from start-up, the window request
// pump and the app actions. UI thread only.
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

#include "app/globals.h"
#include "components/menu/menu.h"
#include "components/ui/modal.h"
#include "db/sql/dialect.h"

namespace tavoln::ui {

class TitleBar;

// The screens a window switches between, in this order: a command that needs an open
// connection is available from Workspace on.
enum class UiScreen : std::uint8_t { Onboarding = 0, Home = 1, Workspace = 2, Redis = 3 };

// What a connection screen asks of its root view, and what it keeps while it asks to be left.
struct ScreenRequest {
  enum class Kind : std::uint8_t { Disconnect, CloseWindow, OpenPath };
  Kind kind = Kind::Disconnect;
  std::string path;  // OpenPath only
};

enum class ToolKind : std::uint8_t { Backup, Restore, Users, Import, ActivityMonitor };

// The eight commands of the "Ferramentas" submenu, carried out by the SQL workspace.
enum class ToolCommand : std::uint8_t { Backup, Restore, Export, Import, Diagram, ActivityMonitor, Compare, Users };

// The open connection of a SQL workspace, as far as the tools menu reads it.
struct WorkspaceConnectionFacts {
  db::DbKind engine = db::DbKind::Sqlite;
  bool read_only = false;
};

// One screen shown by the root view. The screens of their own modules derive from it; until
// they exist the root view shows an EmptyScreen of the right kind.
class RootScreen : public QWidget {
  Q_OBJECT
 public:
  explicit RootScreen(QWidget* parent = nullptr) : QWidget(parent) {}
  virtual UiScreen kind() const = 0;
  // The title bar's title: connection name for a workspace, address for Redis, "" otherwise.
  virtual std::string title() const { return {}; }
  // True when the screen may be left now. False: it shows its own confirmation, keeps the
  // request and emits `leave_confirmed` once the user agrees.
  virtual bool confirm_leave(const ScreenRequest&) { return true; }
  // Saves what a workspace keeps across runs before the screen goes.
  virtual void close_workspace() {}
  virtual std::optional<WorkspaceConnectionFacts> connection_facts() const { return std::nullopt; }
  virtual void open_quick_search() {}
  virtual void run_tool_command(ToolCommand) {}
  virtual void open_import_dialog(const std::string&) {}

 signals:
  void leave_confirmed(tavoln::ui::ScreenRequest request);
};

class EmptyScreen : public RootScreen {
  Q_OBJECT
 public:
  explicit EmptyScreen(UiScreen kind, QWidget* parent = nullptr) : RootScreen(parent), kind_(kind) {}
  UiScreen kind() const override { return kind_; }

 private:
  UiScreen kind_;
};

// Whether a tool of the "Ferramentas" submenu can be used on this screen.
bool tool_available(UiScreen screen, const std::optional<WorkspaceConnectionFacts>& facts, ToolKind tool);

// Which window shows the SSH question at the head of the queue: the window it is assigned
// to; else, unless another open window of the program is active, this one takes it.
enum class SshLayer : std::uint8_t { Hidden, Shown, TakeAndShow };
using WindowId = const void*;
SshLayer ssh_prompt_layer_here(bool has_request, WindowId assigned, WindowId self,
                               const std::vector<WindowId>& open_windows, WindowId active);

// --- placement ---------------------------------------------------------------------

struct WindowPlacement {
  QRect bounds;  // the window's bounds, or the restored bounds of a maximized window
  bool maximized = false;
};

// Where a new main window opens: on the display holding the reference window's centre
// (else the primary one, the first of `displays`' index `primary`), cascading from the
// reference origin when that fits, else centred; maximized on a small display.
WindowPlacement place_main_window(const std::vector<QRect>& displays, int primary,
                                  const std::optional<QRect>& reference_bounds);

// --- root view ---------------------------------------------------------------------

class DatabaseApp : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSettingsPanelWidth = 620;
  static constexpr int kMenuReopenMs = 150;

  // `window`: the top-level window the view fills and whose overlays it owns.
  explicit DatabaseApp(QWidget* window);

  RootScreen* screen() const { return screen_; }
  UiScreen screen_kind() const { return screen_->kind(); }
  // Replaces the screen (the old one is deleted) and retitles the window.
  void set_screen(RootScreen* screen);
  TitleBar* title_bar() const { return title_bar_; }

  const std::optional<std::string>& pending_path() const { return pending_path_; }
  // Opens a file in this window; with no screen that opens files yet it is kept for later.
  void open_path(const std::string& path);

  bool confirm_leave_workspace(const ScreenRequest& request);
  void close_workspace();
  void go_home();
  bool tool_available(ToolKind tool) const;

  // The application menu.
  bool menu_open() const { return menu_ != nullptr; }
  std::optional<int> open_submenu() const;
  ContextMenu* app_menu() const { return menu_; }
  void toggle_app_menu();
  void toggle_app_menu_at(std::chrono::steady_clock::time_point now);
  void close_app_menu();
  // Whether a press at `now` may open the menu after its last close.
  static bool may_reopen(std::optional<std::chrono::steady_clock::time_point> closed_at,
                         std::chrono::steady_clock::time_point now);

  // The settings layer.
  void open_settings_dialog();
  void close_settings_dialog();
  ModalFrame* settings_dialog() const { return settings_; }

  void on_files_dropped(const std::vector<std::string>& paths);
  // Runs `action` from the focused widget of this window outward, as its key binding would.
  void dispatch(const std::string& action);

  // Rebuilds what shows state (title, menu entries, layers) and repaints every layer.
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void register_window_actions();
  std::vector<MenuItem> build_menu_items();
  void show_menu(std::optional<int> submenu);
  void close_window_now();

  QWidget* window_;
  TitleBar* title_bar_;
  QWidget* container_;
  RootScreen* screen_ = nullptr;
  std::optional<std::string> pending_path_;
  QPointer<ModalFrame> settings_;
  QPointer<ContextMenu> menu_;
  bool rebuilding_menu_ = false;
  std::optional<std::chrono::steady_clock::time_point> menu_closed_at_;
};

// Main windows draw their own title bar unless the window manager refuses frameless windows
// (or TAVOLN_NATIVE_DECORATIONS is set); then the system frame moves and closes them.
bool use_native_decorations();

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kResizeBand = 5;

  explicit MainWindow(std::optional<std::string> path = std::nullopt, QWidget* parent = nullptr);
  ~MainWindow() override;

  DatabaseApp* app() const { return app_; }
  const std::optional<std::string>& pending_path() const { return app_->pending_path(); }

  void show_notice(ToastKind kind, const std::string& text);
  // The texts of the toasts on show in this window, oldest first.
  std::vector<std::string> notice_texts() const;
  void open_settings() { app_->open_settings_dialog(); }

  // Runs once, after the window's first paint (start-up timing).
  void on_first_paint(std::function<void()> hook) { first_paint_ = std::move(hook); }
  // Closes without asking the screen (the screen has agreed already).
  void remove_window();

  // The edges a press at `pos` (window coordinates) would resize; none inside.
  Qt::Edges resize_edges_at(QPoint pos) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  DatabaseApp* app_ = nullptr;
  QWidget* toasts_ = nullptr;
  bool removing_ = false;
  Qt::Edges hover_edges_;
  std::function<void()> first_paint_;
};

// Asks the window whether it may close now (its screen may refuse and ask the user).
bool window_close_requested(MainWindow* window);

// Closes every main window whose screen may be left; each with unsaved work stays open with
// its confirmation. Deferred by app::Quit until the current dispatch is over.
void close_windows_for_quit();

// Opens and shows a new main window (with the file to open, when given), placed from the
// window it was opened from; null when the window could not be created (reported then).
MainWindow* open_main_window(std::optional<std::string> path, std::optional<QRect> reference_bounds = std::nullopt);

// "Não foi possível abrir a janela: " and the error; a toast when another window is open,
// else a message box (stderr without a display).
void report_window_failure(const std::string& error);
std::string window_failure_text(const std::string& error);

}  // namespace tavoln::ui
