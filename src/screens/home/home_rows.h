// The home sidebar's painted pieces: ConnectionRow, the body of a saved, recent or Docker row
// (colour stripe, engine icon, title and subtitle, an action slot shown on hover), and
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
  QSize sizeHint() const override;

 signals:
  // 1 for a single click, 2 for the second press of a double click.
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
