// Small painted pieces of the users tab's editor: a group chip of the membership card and a
// tab of the narrow layout's strip, in the kit's keyboard mode (clicks and Space/Enter emit
// clicked()), and the focus and Tab order kept across rebuilds. Built anew on every redraw.
// UI thread only.
#pragma once

#include <initializer_list>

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
// Puts the keyboard-focusable widgets of `parts` (in their order, each part's in creation
// order) into the Tab order right after `first`: rebuilt widgets would otherwise come last in
// the window's chain.
void chain_tab_order(QWidget* first, std::initializer_list<QWidget*> parts);
// Puts `w` in the kit's keyboard mode, clickable (with the hand cursor) when `enabled`.
void take_key_clicks(ClickableWidget* w, bool enabled);

class GroupChip : public ClickableWidget {
  Q_OBJECT
 public:
  GroupChip(const QString& id, const QString& name, bool member, bool enabled,
            QWidget* parent = nullptr);
  bool member() const { return member_; }
  const QString& name() const { return name_; }
  // The box the name is drawn in; a name wider than one line wraps onto more, never cut.
  QRect text_rect() const;
  // The name's lines as drawn in text_rect().
  int text_lines() const;
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int text_left() const { return 10 + (member_ ? 11 + 5 : 0); }
  // The name's height wrapped into `room` pixels.
  int wrapped_height(int room) const;

  QString name_;
  bool member_;
};

class EditorTabButton : public ClickableWidget {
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
