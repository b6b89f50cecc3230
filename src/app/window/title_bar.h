// The 36 px title bar every main window draws: the application menu button, the title of
// what the window shows, the update notice between two drag areas, and the minimize,
// maximize and close buttons. Dragging a drag area past the drag distance moves the window
// through the system (QWindow::startSystemMove); a double click maximizes or restores. Built by the
// RootView; UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "app/updates/update_notice.h"

class QLabel;

namespace tavoln::ui {

class Button;

// How many moves the drag areas of every title bar have asked the system for so far.
int system_move_requests();

// received × 100 / total in whole numbers, at most 100; 0 while the total is unknown.
int download_percent(std::uint64_t received, std::uint64_t total);
// The notice's text ("" when idle).
std::string update_notice_text(const UpdateNotice& notice);

// The title bar's clickable text button: the label in the accent colour at weight 500.
QWidget* title_bar_button(const QString& id, const QString& label, std::function<void()> on_click,
                          QWidget* parent = nullptr);

class TitleBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 36;
  static constexpr int kWindowButtonWidth = 46;

  explicit TitleBar(QWidget* window, QWidget* parent = nullptr);

  void set_title(const std::string& title);
  const std::string& title() const { return title_; }
  // Whether the title is drawn cut short ("…") at the bar's width now.
  bool title_elided() const;
  void set_menu_open(bool open);
  bool menu_open() const { return menu_open_; }
  void set_update_notice(const UpdateNotice& notice);
  // Shows or hides the window buttons (hidden when the system frame draws its own).
  void set_window_buttons_visible(bool visible);

  // Handlers of the update buttons (start the download; restart to install; open the
  // downloaded package in the desktop's installer).
  std::function<void()> on_update_start;
  std::function<void()> on_update_restart;
  std::function<void()> on_update_install;

  QWidget* menu_button() const { return menu_button_; }
  QWidget* drag_area() const { return drag_; }
  QWidget* drag_area_right() const { return drag_right_; }
  QWidget* update_area() const { return update_; }

 signals:
  void menu_pressed();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild_update_area();
  QLabel* update_text_ = nullptr;

  QWidget* window_;
  QWidget* menu_button_;
  QWidget* drag_;
  QWidget* drag_right_;
  QWidget* update_;
  QWidget* buttons_;
  std::string title_;
  bool menu_open_ = false;
  UpdateNotice notice_;
};

}  // namespace tavoln::ui
