// A main window of the program: the frameless top-level window (our own title bar, resize
// edges, dropped files, close requests) filled by its RootView (root_view.h), and opening,
// closing and quitting the windows. The key context "DatabaseApp" is the window's. Called
// from start-up, the window request pump and the app actions. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QMimeData>
#include <QRect>
#include <QWidget>

#include "app/window/root_view.h"
#include "components/toast/toast_stack.h"

namespace tavoln::ui {

// Main windows draw their own title bar unless the window manager refuses frameless windows
// (or TAVOLN_NATIVE_DECORATIONS is set); then the system frame moves and closes them.
bool use_native_decorations();

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kResizeBand = 5;

  explicit MainWindow(std::optional<std::string> path = std::nullopt, QWidget* parent = nullptr);
  ~MainWindow() override;

  RootView* root_view() const { return root_; }
  const std::optional<std::string>& pending_path() const { return root_->pending_path(); }

  void show_notice(ToastKind kind, const std::string& text);
  // The texts of the toasts on show in this window, oldest first.
  std::vector<std::string> notice_texts() const;
  void open_settings() { root_->open_settings_dialog(); }

  // Runs once, after the window's first paint (start-up timing).
  void on_first_paint(std::function<void()> hook) { first_paint_ = std::move(hook); }
  // Closes without asking the screen (the screen has agreed already).
  void remove_window();
  // The state the window opens in: the first state change that only reaches it is not a
  // user's choice and is not stored.
  void set_opening_state(bool maximized) { opening_maximized_ = maximized; }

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
  RootView* root_ = nullptr;
  QWidget* toasts_ = nullptr;
  bool removing_ = false;
  std::optional<bool> opening_maximized_;
  Qt::Edges hover_edges_;
  std::function<void()> first_paint_;
};

// What a drop on a window holds: local files by their bytes (a name that is not UTF-8 keeps
// them) and web links.
struct DroppedItems {
  std::vector<std::string> files;
  std::vector<std::string> links;
};
DroppedItems dropped_items(const QMimeData& data);

// Asks the window whether it may close now (its screen may refuse and ask the user).
bool window_close_requested(MainWindow* window);

// Asks every main window's screen first; closes every window once all agreed (at once when
// none had to ask), none when one is kept. Deferred by app::Quit until the current dispatch
// is over.
void close_windows_for_quit();

// Opens and shows a new main window (with the file to open, when given), placed from the
// window it was opened from; null when the window could not be created (reported then).
MainWindow* open_main_window(std::optional<std::string> path,
                             std::optional<QRect> reference_bounds = std::nullopt);
// The bounds a window opened without a reference cascades from: the active main window's,
// else the newest open one's; none while no main window is open.
std::optional<QRect> new_window_reference();

// "Não foi possível abrir a janela: " and the error; a toast when another window is open,
// else a message box (stderr without a display).
void report_window_failure(const std::string& error);
std::string window_failure_text(const std::string& error);
// The text of the failure when no window is open: the message, a blank line, what it needs.
std::string window_failure_body(const std::string& error);

}  // namespace tavoln::ui
