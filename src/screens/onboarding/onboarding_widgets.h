// The onboarding's painted pieces: the animation base (frames only while shown), the welcome
// stage, the option card with its switch, the theme card with its miniature window, the
// progress dots and the loading bars. Built by OnboardingScreen; colours are read from the
// palette at every paint. UI thread only.
#pragma once

#include <optional>

#include <QElapsedTimer>
#include <QPixmap>
#include <QRegion>
#include <QWidget>

#include "components/ui/clickable.h"
#include "components/ui/icons.h"
#include "components/ui/palette.h"

class QTimer;
class QSvgRenderer;

namespace tavoln::ui {

class Switch;

// A widget that plays an animation: frames come while the widget is shown, its window is on
// screen (exposed, not minimised, not wholly covered by other windows) and the animation wants
// more; hiding the widget stops them, and a window that is minimised, covered or no longer
// exposed holds them until it shows again. One
// timer in the application drives every animated widget, firing when the earliest is due.
class AnimatedWidget : public QWidget {
  Q_OBJECT
 public:
  explicit AnimatedWidget(QWidget* parent = nullptr);
  ~AnimatedWidget() override;
  // Seconds since the animation (re)started, or the frozen time.
  double elapsed() const;
  // Restarts the animation from t = 0.
  void restart();
  // Holds the animation at `seconds` (pictures); none lets it run again.
  void freeze_at(std::optional<double> seconds);
  // Frames are due (none while held for a window off screen).
  bool frames_running() const;
  // Animated widgets with frames due, in the whole application.
  static int running_count();

 protected:
  // Whether frames are still needed at `elapsed()`.
  virtual bool wants_frames() const = 0;
  // Milliseconds to the next frame at `elapsed()`.
  virtual int frame_interval() const;
  // One frame: redraw what moves.
  virtual void frame() = 0;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  class Clock;
  void start_frames();
  void stop_frames();
  void tick();
  // The window is on screen: not minimised, exposed and not covered.
  bool window_on_screen() const;
  QElapsedTimer clock_;
  std::optional<double> frozen_;
  bool running_ = false;
};

// The welcome stage: the logo tile growing in, two rings spreading from it and four sparkles.
// Once the rings have pulsed and faded, only the sparkles twinkle, at a low frame rate.
class WelcomeStage : public AnimatedWidget {
  Q_OBJECT
 public:
  static constexpr int kBox = 240;
  // Room for the sparkles that lie outside the 240 px box.
  static constexpr int kSide = 20;
  explicit WelcomeStage(QWidget* parent = nullptr);
  ~WelcomeStage() override;
  QSize sizeHint() const override { return {kBox + 2 * kSide, kBox}; }
  // What a frame at `elapsed()` repaints: the rings' square, the logo and the sparkles.
  QRegion moving_region() const;

 protected:
  bool wants_frames() const override { return true; }
  int frame_interval() const override;
  void frame() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QRectF centred(double size) const;
  // The rounded logo tile at `size`, drawn from the SVG only when the size or scale changes:
  // once the logo has grown in, every frame reuses it.
  const QPixmap& logo_tile(double size, qreal ratio);
  QSvgRenderer* mark_;
  QPixmap logo_;
  double logo_size_ = -1;
};

// An option card: icon tile, title over a wrapped subtitle, and the kit's switch ("<id>-switch")
// at the right end. The card is the Tab stop: a click anywhere on it, the switch's included, or
// Space or Enter while it has the focus, emits `toggled` once; the kit's focus ring goes just
// inside the card's border, apart from the accent border of a card switched on.
class SwitchCard : public ClickableWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 560;
  // How far inside the card's edge its focus ring's box lies.
  static constexpr int kFocusInset = 3;
  SwitchCard(const QString& id, Icon icon, const QString& title, const QString& subtitle,
             QWidget* parent = nullptr);
  void set_on(bool on);
  bool on() const { return on_; }
  Switch* switch_control() const { return switch_; }
  QString title() const { return title_; }
  QString subtitle() const { return subtitle_; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // Where the title and the subtitle are drawn, and the room their text needs there.
  QRect title_rect() const;
  QRect subtitle_rect() const;
  QRect subtitle_needed() const;

 signals:
  void toggled();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int text_width(int card_width) const;
  Icon icon_;
  QString title_;
  QString subtitle_;
  bool on_ = false;
  Switch* switch_;
};

// Paints the miniature window of a palette into `box` (180 x 104 at full size).
void paint_theme_preview(QPainter& p, const QRectF& box, const ThemePalette& palette);

// One theme card: the preview (half dark and half light for "follow the system"), an icon,
// the label and, when selected, a check mark.
class ThemeCard : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 200;
  ThemeCard(ThemeMode mode, QWidget* parent = nullptr);
  ThemeMode mode() const { return mode_; }
  void set_selected(bool selected);
  bool selected() const { return selected_; }
  QString label() const;
  QSize sizeHint() const override { return {kWidth, 10 + 104 + 10 + 20 + 10}; }
  QRect label_rect() const;

 signals:
  void chosen();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ThemeMode mode_;
  bool selected_ = false;
};

// The footer's dots: reached ones in the accent colour, the current one stretching to 24 px.
class ProgressDots : public AnimatedWidget {
  Q_OBJECT
 public:
  ProgressDots(int count, QWidget* parent = nullptr);
  void set_current(int current);
  int current() const { return current_; }
  double dot_width(int index) const;
  QSize sizeHint() const override;

 protected:
  bool wants_frames() const override;
  void frame() override { update(); }
  void paintEvent(QPaintEvent* event) override;

 private:
  int count_;
  int current_ = 0;
};

// Three pulsing bars shown while something loads.
class SkeletonRows : public AnimatedWidget {
  Q_OBJECT
 public:
  explicit SkeletonRows(const QString& id, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {SwitchCard::kWidth, 3 * 10 + 2 * 8}; }

 protected:
  bool wants_frames() const override { return true; }
  void frame() override { update(); }
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tavoln::ui
