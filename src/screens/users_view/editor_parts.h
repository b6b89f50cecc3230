// Small painted pieces of the users tab's editor: the wrapping row that holds chips and quick
// buttons, a group chip of the membership card, and a tab of the narrow layout's strip.
// Built anew on every redraw; clicks and Space/Enter emit clicked(). UI thread only.
#pragma once

#include <initializer_list>
#include <vector>

#include "components/ui/builders.h"
#include "components/ui/icons.h"

namespace tavoln::ui {

// The keyboard focus across a rebuild: the focused widget's name when it lies inside one of
// `parts` (which are about to be rebuilt), else empty; then the focus to the visible widget
// of that name under `root`.
// Hides `w` for good and deletes it once the click or key that got here has returned; null
// does nothing.
void retire_widget(QWidget* w);
QString focused_name_within(std::initializer_list<const QWidget*> parts);
void refocus_by_name(QWidget* root, const QString& name);

// Children left to right, wrapped onto further lines `gap` apart.
class ChipFlow : public QWidget {
 public:
  explicit ChipFlow(int gap, QWidget* parent = nullptr);
  void add(QWidget* w);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(width, false); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int arrange(int width, bool place) const;
  int gap_;
  std::vector<QWidget*> items_;
};

// A clickable widget that also takes the keyboard focus and answers Space and Enter.
class KeyClickable : public ClickableWidget {
  Q_OBJECT
 public:
  explicit KeyClickable(bool enabled, QWidget* parent = nullptr);
  bool clickable() const { return enabled_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // The focus ring around `r` while focused.
  void paint_focus(QPainter& p, const QRectF& r, qreal radius) const;

 private:
  bool enabled_;
};

class GroupChip : public KeyClickable {
  Q_OBJECT
 public:
  GroupChip(const QString& id, const QString& name, bool member, bool enabled,
            QWidget* parent = nullptr);
  bool member() const { return member_; }
  const QString& name() const { return name_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
  bool member_;
};

class EditorTabButton : public KeyClickable {
  Q_OBJECT
 public:
  EditorTabButton(const QString& id, bool active, Icon icon, const QString& label, bool dirty,
                  QWidget* parent = nullptr);
  bool active() const { return active_; }
  bool dirty() const { return dirty_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  bool active_;
  Icon icon_;
  QString label_;
  bool dirty_;
};

}  // namespace tavoln::ui
