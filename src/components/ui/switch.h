// The kit's one on/off switch: a 32 x 18 px track with a 12 px knob 3 px from its end. The
// owner keeps the state: a click, or Space or Enter while it has the focus, emits `clicked`
// and the owner calls set_on (or rebuilds). Screens build it; UI thread only.
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include "components/ui/clickable.h"

class QPainter;

namespace tavoln::ui {

inline constexpr int kSwitchWidth = 32;
inline constexpr int kSwitchHeight = 18;

struct SwitchLook {
  bool on = false;
  bool enabled = true;
  bool hovered = false;
};

// The track: the accent when on, the field background when off.
QColor switch_fill(const SwitchLook& look);
// The accent hover colour under the pointer (when enabled), else the accent when on and the
// strong border when off.
QColor switch_border(const SwitchLook& look);
// The knob: the text on accent when on, the muted text when off.
QColor switch_knob(const SwitchLook& look);
// The track in `track` (32 x 18), its knob at the end of its state; 40 % opacity when
// disabled.
void paint_switch(QPainter& p, const QRectF& track, const SwitchLook& look);

// A switch. It is a Tab stop (strong focus) with the kit's focus ring on its edge; a
// disabled one takes no clicks and no focus.
class Switch : public ClickableWidget {
  Q_OBJECT
 public:
  Switch(const QString& id, bool on, QWidget* parent = nullptr);
  bool on() const { return on_; }
  void set_on(bool on);
  SwitchLook look() const;
  QSize sizeHint() const override { return {kSwitchWidth, kSwitchHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  bool on_;
};

}  // namespace tavoln::ui
