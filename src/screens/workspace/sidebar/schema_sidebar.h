// SchemaSidebar: the workspace's left column for one SQL connection: the database header with
// its actions, the database picker and users button on servers, the filter field, the painted
// list of sections (tables, views, routines, saved queries, snippets) and the new-query button.
// It draws its SidebarModel and hands every click and keystroke to it. UI thread only.
// Defined in schema_sidebar.cpp and schema_sidebar_list.cpp (SidebarList, the painted list).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QPointer>
#include <QWidget>

#include "components/menu/menu.h"
#include "components/text_input/text_input.h"
#include "screens/workspace/sidebar/sidebar_model.h"

namespace tavoln::ui {

class Button;
class TextField;
class SidebarList;
class SidebarTitle;
class SidebarBadge;
class DatabasePicker;
class NewQueryButton;

// The colour of the connection's badge icon: the saved connection's colour ("green", "teal" …)
// or, for "default" and any other name, the engine's colour. Read at paint time (theme).
QColor connection_badge_color(std::string_view color_name, db::DbKind dialect);

class SchemaSidebar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 256;

  // `prefs` and `snippets` are the process-wide stores; `target` names the database whose
  // preferences entry holds the hidden objects and saved queries.
  SchemaSidebar(db::Connection connection, db::DbTarget target, DbPrefsStore& prefs,
                SnippetStore& snippets, QWidget* parent = nullptr);
  ~SchemaSidebar() override;

  // The workspace sends its requests to the model and hears its signals there.
  SidebarModel& model() { return model_; }
  const SidebarModel& model() const { return model_; }

  void focus_filter();
  bool filter_has_focus() const;
  TextField* filter_field() const { return filter_; }
  SidebarList* list() const { return list_; }
  // The open context menu, or nullptr.
  ContextMenu* menu() const { return menu_; }
  // Opens the row menu of `target` at `window_pos` (window coordinates).
  void open_menu(const ContextMenuTarget& target, QPoint window_pos);
  void close_menu();

 signals:
  // The picker was clicked; `below` is the point 4 px under its lower-left corner (window
  // coordinates) where the database list opens.
  void database_picker_clicked(QPoint below);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void redraw();
  void on_filter_event(TextInputEvent::Kind kind);

  SidebarModel model_;

  SidebarBadge* badge_ = nullptr;
  SidebarTitle* title_ = nullptr;
  Button* copy_schema_ = nullptr;
  // The copy button had the focus when a copy started: it gets it back when the copy ends.
  bool focus_back_to_copy_ = false;
  QColor copy_schema_icon_;
  DatabasePicker* picker_ = nullptr;
  TextField* filter_ = nullptr;
  SidebarList* list_ = nullptr;
  NewQueryButton* new_query_ = nullptr;
  QPointer<ContextMenu> menu_;
};

// Where a point of the list falls.
struct SidebarHit {
  int row = -1;
  enum class Part : std::uint8_t { None, Row, More, HeaderButton } part = Part::None;
  int button = -1;  // header button index, left to right
};

// The painted, virtualised list of the sidebar's rows: only the rows in view are drawn, from
// the model's flat row list and the rows' offsets.
class SidebarList : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit SidebarList(SchemaSidebar* sidebar);
  // Lays the rows out again after the model rebuilt them.
  void relayout();
  int row_top(int row) const { return tops_.at(static_cast<std::size_t>(row)); }
  int row_height(int row) const;
  int content_height() const { return tops_.empty() ? 0 : tops_.back(); }
  // The row's rectangle in viewport coordinates (scrolled).
  QRect row_rect(int row) const;
  SidebarHit hit(QPoint viewport_pos) const;
  int hovered() const { return hovered_; }
  // The header buttons of a section (Tabelas, Consultas) in their order.
  std::vector<std::pair<std::string, Icon>> header_buttons(SidebarSection section) const;
  // The tool tip a point of the list shows (empty: none).
  QString tooltip_at(QPoint viewport_pos) const;
  // The keys' place in the list: a row, or one of its header buttons or its More button.
  // Up and Down walk the rows, Left and Right a row's parts, Enter or Space press the part
  // as a click does, and the menu key opens the row's menu.
  const SidebarHit& key_focus() const { return key_focus_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool takes_keys(int row) const;
  // The next row the keys stop at from `from` by `step` rows (a stop is kept when none is
  // further), or -1 when no row takes the keys.
  int key_row(int from, int step) const;
  void move_key_focus(SidebarHit to);
  // The box the keyboard's ring is drawn round, in viewport coordinates.
  QRect key_focus_box() const;
  void paint_row(QPainter& p, int index, const QRect& r);
  void click(const SidebarHit& hit, QPoint viewport_pos);
  QRect more_rect(const QRect& row) const;
  QRect header_button_rect(const QRect& row, int index, int count) const;
  void update_scrollbar();

  SchemaSidebar* sidebar_;
  std::vector<int> tops_;  // row offsets, one more than rows (the last is the total)
  int hovered_ = -1;
  SidebarHit pressed_;
  SidebarHit key_focus_;
};

}  // namespace tavoln::ui
