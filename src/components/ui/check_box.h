// The kit's one check box: CheckBox, a 16 px box with an optional text beside it, and the
// box's painting for painted lists that draw their rows themselves (paint_check_box). The
// owner keeps the state: a click or key emits `clicked` and the owner calls set_checked (or
// rebuilds). Screens and kit rows build it; UI thread only.
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include "components/ui/clickable.h"

class QPainter;

namespace tavoln::ui {

inline constexpr int kCheckBoxSize = 16;

struct CheckLook {
  bool checked = false;
  bool enabled = true;
  bool hovered = false;
};

// The accent when checked, the field background when not.
QColor check_box_fill(const CheckLook& look);
// The accent hover colour under the pointer (when enabled), else the accent when checked and
// the strong border when not.
QColor check_box_border(const CheckLook& look);
// The box in `box` (kCheckBoxSize square): rounded 4, the Check mark when checked, 40 %
// opacity when disabled.
void paint_check_box(QPainter& p, const QRectF& box, const CheckLook& look);

// A check box. Bare, it is the 16 px box; with a label, the box and then the text (12 px,
// primary text) in a 28 px high control. A disabled one takes no clicks. In the keyboard
// mode (take_keyboard_clicks) it draws the kit's focus ring round the box.
class CheckBox : public ClickableWidget {
  Q_OBJECT
 public:
  CheckBox(const QString& id, bool checked, QWidget* parent = nullptr);
  bool checked() const { return checked_; }
  void set_checked(bool checked);
  void set_label(const QString& text);
  QString label() const { return label_; }
  CheckLook look() const;
  QColor fill_color() const { return check_box_fill(look()); }
  QColor border_color() const { return check_box_border(look()); }
  // Where the box is drawn, in the widget's coordinates.
  QRectF box_rect() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void fit();
  bool checked_;
  QString label_;
};

}  // namespace tavoln::ui
