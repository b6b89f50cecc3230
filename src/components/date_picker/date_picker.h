// DatePicker: a field-like trigger with the chosen date (or a placeholder) and, while open,
// a calendar popup below it: month navigation, a six-week grid, quick picks relative to
// today and "Limpar". Mouse-driven. Emits `changed` when the user changes the value. The
// calendar arithmetic is pure and separate. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "components/ui/overlay.h"
#include "components/ui/tooltip.h"

namespace tavoln::ui {

struct CalendarDate {
  std::int32_t year = 1970;
  std::uint32_t month = 1;  // 1..12
  std::uint32_t day = 1;    // 1..days_in_month
  bool operator==(const CalendarDate&) const = default;
};

bool is_leap_year(std::int32_t year);
std::uint32_t days_in_month(std::int32_t year, std::uint32_t month);
// Days since 1970-01-01 and back (proleptic Gregorian).
std::int64_t days_from_civil(const CalendarDate& d);
CalendarDate civil_from_days(std::int64_t days);
CalendarDate add_days(const CalendarDate& d, std::int64_t days);
// Same month of the next year, the day limited to that month's length.
CalendarDate add_one_year(const CalendarDate& d);
// The month `delta` months from (year, month).
std::pair<std::int32_t, std::uint32_t> shift_month(std::int32_t year, std::uint32_t month,
                                                   int delta);
// 42 days from the Sunday on or before the month's first day.
std::array<CalendarDate, 42> month_grid(std::int32_t year, std::uint32_t month);
// The local calendar date at `unix_seconds` (the user's own day, not UTC's).
CalendarDate local_date_at(std::int64_t unix_seconds);
// local_date_at the system clock's now.
CalendarDate today_local();
// "31/12/2025".
std::string format_date(const CalendarDate& d);
// "março de 2026".
std::string month_label(std::int32_t year, std::uint32_t month);

class CalendarPopup;

class DatePicker : public QWidget, public DrawnTips {
  Q_OBJECT
 public:
  static constexpr int kReopenGuardMs = 150;

  DatePicker(std::string placeholder, std::optional<CalendarDate> value, bool disabled,
             QWidget* parent = nullptr);

  std::optional<CalendarDate> value() const { return value_; }
  // Owner's write: emits nothing.
  void set_value(std::optional<CalendarDate> value);
  bool is_open() const { return open_; }
  std::int32_t view_year() const { return view_year_; }
  std::uint32_t view_month() const { return view_month_; }
  CalendarPopup* popup() const { return popup_; }
  // Today's date as the picker sees it; tests may replace the clock.
  std::function<CalendarDate()> today = today_local;

  void toggle();
  void pick(const CalendarDate& date);
  void clear();
  void shift_view(int delta);
  void close_outside();

  QSize sizeHint() const override { return {200, 32}; }
  QRect clear_button_rect() const;
  // "Limpar" over the clear box.
  QString tip_at(const QPoint& pos) const override;

 signals:
  void changed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void set_open(bool open);

  std::string placeholder_;
  std::optional<CalendarDate> value_;
  std::optional<qint64> closed_at_ms_;
  std::int32_t view_year_;
  std::uint32_t view_month_;
  bool open_ = false;
  bool hovered_ = false;
  QPointer<CalendarPopup> popup_;
};

// The calendar below an open picker; a press outside its panel closes it.
class CalendarPopup : public Overlay, public DrawnTips {
  Q_OBJECT
 public:
  static constexpr int kWidth = 248;
  CalendarPopup(QWidget* window, DatePicker* picker);

  QRect panel_rect() const { return panel_; }
  // Hit areas in this overlay's coordinates.
  QRect day_rect(int index) const;  // 0..41
  QRect prev_rect() const;
  QRect next_rect() const;
  QRect chip_rect(int index) const;  // +30 dias, +90 dias, +1 ano
  QRect today_rect() const;
  QRect clear_rect() const;
  // "Mês anterior" and "Próximo mês" over the month buttons.
  QString tip_at(const QPoint& pos) const override;

 protected:
  void place(const QSize& window_size) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QPointer<DatePicker> picker_;
  QRect panel_;
  QPoint hover_{-1, -1};
};

}  // namespace tavoln::ui
