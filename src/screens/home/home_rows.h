// The home sidebar's painted pieces: ConnectionRow, the body of a saved, recent or Docker row
// (colour stripe, engine icon, title and subtitle, an action slot shown on hover or while the
// keyboard focus is on the row or in the slot; a Tab stop with the kit's focus ring), and
// SectionHeader, the collapsible header of a section. They keep only what they draw; the
// sidebar builds them afresh from the store. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "components/ui/builders.h"
#include "components/ui/icons.h"
#include "screens/home/connection_form.h"
#include "store/connections.h"

class QHBoxLayout;
class QPainter;
class QTextLayout;

namespace tavoln::ui {

// A connection colour's paint (1-8); the engine's for Default.
QColor connection_color(ConnectionColor color, FormKind engine);
ThemeRole engine_role(FormKind engine);
QColor engine_color(FormKind engine);
FormKind target_kind(const DbTarget& target);

struct RowLook {
  QString id;  // "saved-3", "recent-…", "docker-…"
  ConnectionColor color = ConnectionColor::Default;
  FormKind engine = FormKind::Sqlite;
  bool selected = false;
  bool bright = true;
  QString title;
  QString subtitle;
};

class ConnectionRow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 44;

  explicit ConnectionRow(RowLook look, QWidget* parent = nullptr);
  ~ConnectionRow() override;

  const RowLook& look() const { return look_; }
  // Puts `w` into the trailing slot, which shows while the pointer is over the row (always
  // while `always_visible`).
  void add_action(QWidget* w);
  void set_actions_always_visible(bool always);
  bool actions_visible() const;
  bool hovered() const { return hovered_; }
  // The focus is on the row or on one of its actions.
  bool focus_within() const;
  QSize sizeHint() const override;
  // Enter on the focused row: what a double click does.
  void open() { emit clicked(2); }
  // The menu key: the row menu under the row's left edge.
  void request_menu();

 signals:
  // 1 for a single click (or Space on the focused row), 2 for the second press of a double
  // click (or Enter).
  void clicked(int count);
  // A right press, at this point of the window.
  void menu_requested(QPoint window_pos);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void update_slot();
  // One line of text, shaped once per font and drawn from that while it fits.
  struct ShapedLine {
    QFont font;
    std::unique_ptr<QTextLayout> layout;
    qreal width = 0;
  };
  static void draw_line(QPainter& p, ShapedLine& shaped, const QString& text, const QFont& font,
                        const QRect& box);

  RowLook look_;
  ShapedLine title_line_;
  ShapedLine subtitle_line_;
  QWidget* slot_;
  QHBoxLayout* slot_layout_;
  bool always_visible_ = false;
  bool hovered_ = false;
  bool pressed_ = false;
};

// Draws the kit's focus ring above `container` and all its children while the container
// itself has the focus: a scroll area or a screen that is a Tab stop but paints nothing of
// its own where the ring would go.
void ring_when_focused(QWidget* container);

// Enter on the focused control inside `scope` presses it as Space does (a row: opens it);
// false when the focus is elsewhere or on something Enter does not press (a text field).
bool press_focused_control(const QWidget* scope);

// A click (`clicked`) collapses or opens the section.
class SectionHeader : public ClickableWidget {
  Q_OBJECT
 public:
  // `key`: the collapse key (the element id is "home-group-" + key).
  SectionHeader(const QString& key, const QString& title, Icon icon, std::size_t count,
                bool collapsed, QWidget* trailing = nullptr, QWidget* parent = nullptr);
  bool collapsed() const { return collapsed_; }
  QString title() const { return title_; }
  std::size_t count() const { return count_; }
  QSize sizeHint() const override { return {240, 30}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  Icon icon_;
  std::size_t count_;
  bool collapsed_;
  int trailing_width_ = 24;
};

}  // namespace tavoln::ui
