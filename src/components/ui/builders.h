// The kit's small themed pieces that screens put into their layouts: key caps, labels and
// captions, form and settings rows, the check cell, the page header, the choice track, the
// icon mark, the small icon button and the three-dot loading indicator, plus two text
// formatters.
// Each builder returns a new widget for the caller to parent. UI thread only; the
// formatters are pure.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QLabel>
#include <QWidget>

#include "components/ui/clickable.h"
#include "components/ui/icons.h"
#include "components/ui/palette.h"
#include "components/ui/style.h"

class QTimer;

namespace tavoln::ui {

// A label whose colour, size and weight follow a palette slot of the current theme. Its text
// is plain (Qt::PlainText); a label that shows markup of our own sets its format where built.
class ThemedLabel : public QLabel {
  Q_OBJECT
 public:
  ThemedLabel(const QString& text, ThemeRole role, qreal pixel_size, int weight = QFont::Normal,
              QWidget* parent = nullptr);
  void set_role(ThemeRole role);
  ThemeRole role() const { return role_; }
  // A wrapped label's height for `width`, remembered for the last few widths: layouts ask
  // the same label many times while they settle, and each answer lays out the text anew.
  int heightForWidth(int width) const override;
  // QLabel's answers, shared by every plain label of the same text and look: screens that
  // build their labels anew on each change would otherwise shape the same texts again.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // What QLabel's size hints are worked out from, as one text; empty where they hang on more
  // (markup, a pixmap, a buddy's shortcut).
  QString hint_key() const;
  // Puts the slot's colour in the palette (a change schedules another paint).
  void take_colour();
  // Whether QLabel would paint this label with one plain drawText call, which a kept
  // picture can then replay.
  bool plain_text_paint() const;
  int paint_flags() const;
  // QLabel's height for `width` from the kept layout, or none where only QLabel knows it.
  std::optional<int> fast_height_for_width(int width) const;
  ThemeRole role_;
  mutable LaidOutText laid_;
  struct HeightKey {
    QString text;
    QFont font;
    QMargins margins;
    int margin = 0, indent = 0;
    QSize minimum;
    bool operator==(const HeightKey&) const = default;
  };
  mutable HeightKey height_key_;
  mutable std::vector<std::pair<int, int>> heights_;  // width, height; newest last
};

// A box filled with a palette slot of the current theme, corners rounded by `radius`: notes,
// warnings and messages put their row of contents in it.
class TintedBox : public QWidget {
 public:
  TintedBox(ThemeRole fill, qreal radius, QWidget* parent = nullptr)
      : QWidget(parent), fill_(fill), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeRole fill_;
  qreal radius_;
};

// Key cap ("Ctrl+Enter", "↑↓").
class KeyCap : public QWidget {
  Q_OBJECT
 public:
  explicit KeyCap(const QString& text, QWidget* parent = nullptr);
  QString text() const { return text_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

// The kit's check box (check_box.h) centred in a 58-wide cell: a Tab stop that Space flips,
// its focus ring round the box (a cell sized for the box alone leaves 3 px on each side).
class CheckCell : public ClickableWidget {
  Q_OBJECT
 public:
  CheckCell(const QString& id, bool checked, bool enabled, QWidget* parent = nullptr);
  bool checked() const { return checked_; }
  void set_checked(bool checked);
  QSize sizeHint() const override { return {58, 20}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool checked_;
};

// An icon drawn `size` px square in a palette slot, read at paint time (a theme change shows at
// the next redraw). The pointer passes through it to the widget below.
class IconMark : public QWidget {
  Q_OBJECT
 public:
  IconMark(Icon icon, int size, ThemeRole role, QWidget* parent = nullptr);
  Icon icon() const { return icon_; }
  void set_icon(Icon icon);
  ThemeRole role() const { return role_; }
  int icon_size() const { return size_; }
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Icon icon_;
  int size_;
  ThemeRole role_;
};

// 20 x 20 icon box with a tooltip; the caller connects `clicked`.
class SmallIconButton : public ClickableWidget {
  Q_OBJECT
 public:
  SmallIconButton(const QString& id, Icon icon, const QString& tooltip, bool active,
                  QWidget* parent = nullptr);
  QSize sizeHint() const override { return {20, 20}; }
  bool active() const { return active_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Icon icon_;
  bool active_;
};

// Three pulsing 5 px dots, a third of a 0.9 s period apart. They animate only while shown
// (callers show them while something loads), so an idle window never wakes up for them.
class LoadingDots : public QWidget {
  Q_OBJECT
 public:
  explicit LoadingDots(const QString& id, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {21, 5}; }
  // Animation frames asked for so far.
  int ticks() const { return ticks_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  qint64 started_ms_;
  QTimer* timer_;
  int ticks_ = 0;
};

// The opacity of dot `index` at animation progress t in [0, 1).
double loading_dot_opacity(int index, double t);

// --- builders --------------------------------------------------------------------

QWidget* kbd(const QString& text);
QWidget* page_header(const QString& title, const QString& subtitle, QWidget* body);
QLabel* body_text(const QString& text);
QLabel* caption_text(const QString& text);
QLabel* hint_text(const QString& text);
QLabel* field_label(const QString& text);
QWidget* labeled_field(const QString& label, QWidget* control);
QWidget* padded_block(QWidget* child);
QWidget* form_row(const QString& label, QWidget* control);
QWidget* settings_row(const QString& title, const QString& description, QWidget* control);
inline QWidget* settings_row_alt(const QString& t, const QString& d, QWidget* c) {
  return settings_row(t, d, c);
}
// A segmented-choice frame; the caller adds the choices to its horizontal layout.
QWidget* choice_track();
// Null when the command has no key text (the caller shows no row).
QWidget* shortcut_row(const std::string& command_id, const QString& label);
inline QWidget* loading_dots(const QString& id) { return new LoadingDots(id); }

// --- formatters ------------------------------------------------------------------

// "agora", "há 5 min", "há 2 h", "ontem", "há 3 dias", else the local date "dd/mm/aaaa".
std::string relative_time_text(std::int64_t unix_seconds);
std::string relative_time_text(std::int64_t unix_seconds, std::int64_t now);
// 1234567 -> "1.234.567".
std::string format_thousands(std::uint64_t n);

}  // namespace tavoln::ui
