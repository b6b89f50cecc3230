// Context menus and command menus: MenuItem values built by a screen, a painted MenuPanel
// of rows (actions, submenus, separators, check rows), and ContextMenu, the overlay that
// shows a panel at a point of a window with its open submenu, keyboard movement and
// closing on a press outside. UI thread only.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "components/ui/icons.h"
#include "components/ui/overlay.h"

namespace tavoln::ui {

struct MenuItem {
  struct Action {
    std::string label;
    std::optional<std::string> shortcut;
    std::function<void()> handler;
    bool destructive = false;
    bool disabled = false;
    std::optional<Icon> leading_icon;
  };
  struct Submenu {
    std::string label;
    std::vector<MenuItem> items;
    bool disabled = false;
    std::optional<Icon> leading_icon;
  };
  struct Separator {};
  // A row with a check mark at the right end when current (the editor's option lists).
  struct Check {
    std::string id;
    std::string label;
    bool is_current = false;
    std::function<void()> handler;
  };

  std::variant<Action, Submenu, Separator, Check> v;

  static MenuItem action(std::string label, std::function<void()> handler,
                         std::optional<Icon> icon = std::nullopt) {
    return {Action{std::move(label), std::nullopt, std::move(handler), false, false, icon}};
  }
  static MenuItem submenu(std::string label, std::vector<MenuItem> items,
                          std::optional<Icon> icon = std::nullopt) {
    return {Submenu{std::move(label), std::move(items), false, icon}};
  }
  static MenuItem separator() { return {Separator{}}; }
  static MenuItem check(std::string id, std::string label, bool is_current,
                        std::function<void()> handler) {
    return {Check{std::move(id), std::move(label), is_current, std::move(handler)}};
  }
  bool is_separator() const { return std::holds_alternative<Separator>(v); }
  bool enabled() const;
};

// The item with its shortcut text set to the command's current key text; unchanged when the
// command has no binding or the item is not an action.
MenuItem menu_item_shortcut(MenuItem item, std::string_view command_id);

// A painted panel of rows: padding 4, radius 8, 1 px border, large shadow. Rows are 28 px,
// separators 9 px. Mouse hover and keyboard share one highlighted row.
class MenuPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 28;
  static constexpr int kSeparatorHeight = 9;
  static constexpr int kPadding = 4;
  static constexpr int kShadow = 16;  // room around the box for the shadow

  MenuPanel(std::vector<MenuItem> items, int min_width, QWidget* parent = nullptr);

  const std::vector<MenuItem>& items() const { return items_; }
  // The panel's box (without the shadow room) and one row's rectangle inside the widget.
  QRect box() const;
  QRect row_rect(int index) const;
  int row_at(QPoint pos) const;  // -1 outside the rows
  int highlighted() const { return highlighted_; }
  void set_highlighted(int index);
  std::optional<int> open_submenu() const { return open_submenu_; }
  // Room before the labels: the icon column and its gap, none when no row has an icon.
  int icon_room() const { return icon_room_; }
  void set_open_submenu(std::optional<int> index);
  // Moves the highlight to the next enabled row (wrapping), skipping separators.
  void move_highlight(int step);
  // Height of the box for these items: rows, separators, padding and border.
  static int box_height(const std::vector<MenuItem>& items);

 signals:
  void activated(int index);   // an enabled action or check row was clicked
  void submenu_requested(std::optional<int> index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::vector<MenuItem> items_;
  int highlighted_ = -1;
  std::optional<int> open_submenu_;
  int icon_room_ = 0;
};

// A menu on show in a window: the panel at a point (kept inside the window), the open
// submenu's panel beside its row, keys (Up, Down, Home, End, Enter, Space, Right, Left,
// Escape) and a press anywhere outside the panels closing it. Closing runs `on_done` and
// deletes the menu; an action's handler runs after that.
class ContextMenu : public Overlay {
  Q_OBJECT
 public:
  ContextMenu(QWidget* window, QPoint at, std::vector<MenuItem> items, int min_width,
              std::function<void()> on_done = {});

  MenuPanel* panel() const { return panel_; }
  MenuPanel* submenu_panel() const { return sub_; }
  void close_menu();
  // Runs row `index` of the main panel (or of the open submenu when `in_submenu`).
  void activate(int index, bool in_submenu = false);

 protected:
  void place(const QSize& window_size) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void open_submenu(std::optional<int> index, bool focus_first = false);

  QPoint at_;
  int min_width_;
  MenuPanel* panel_;
  MenuPanel* sub_ = nullptr;
  bool keyboard_in_sub_ = false;
  std::function<void()> on_done_;
  bool closed_ = false;
  // Where the focus was before the menu took it, and whether it showed the keyboard's ring:
  // a closing menu gives it back there, not to Qt's next widget in the Tab order.
  QPointer<QWidget> return_focus_;
  bool return_focus_shown_ = false;
};

// A press that toggles a menu open must not reopen the menu it just closed: the close on a
// press outside comes first. Whether a press at `now` may open it after its last close.
inline constexpr int kMenuReopenMs = 150;
bool menu_may_reopen(std::optional<std::chrono::steady_clock::time_point> closed_at,
                     std::chrono::steady_clock::time_point now);

}  // namespace tavoln::ui
