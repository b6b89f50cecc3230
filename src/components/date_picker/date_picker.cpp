// Calendar arithmetic, the picker's trigger and its calendar popup.
#include "components/date_picker/date_picker.h"

#include <fmt/format.h>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>

#include "components/ui/style.h"

namespace tavoln::ui {

// --- calendar arithmetic ---------------------------------------------------------

bool is_leap_year(std::int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A month outside 1..12 is not rejected: it falls to the default and counts as 31 days, so callers
// pass a valid month.
std::uint32_t days_in_month(std::int32_t y, std::uint32_t m) {
  switch (m) {
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    case 2: return is_leap_year(y) ? 29 : 28;
    default: return 31;
  }
}

// Howard Hinnant's days_from_civil / civil_from_days.
std::int64_t days_from_civil(const CalendarDate& d) {
  // January and February are counted as the last months of the previous year. The leap day then
  // ends the counting year and shifts no later month within it.
  std::int64_t y = d.year - (d.month <= 2 ? 1 : 0);
  // Division truncates toward zero, so negative years are biased to get a floor: y = -1 gives -400
  // / 400 = -1 and a year of era of 399, never a negative one.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Months are numbered from March: March is 0, December 9, January 10 and February 11.
  const std::int64_t mp = (d.month + 9) % 12;
  // (153 * mp + 2) / 5 is the number of days before month mp in a year starting in March: 0 for
  // March, 155 / 5 = 31 for April, 308 / 5 = 61 for May.
  const std::int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 moves the zero from 0000-03-01 to 1970-01-01.
  // For 1970-01-01 itself: era 4, yoe 369, doy 306, doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

CalendarDate civil_from_days(std::int64_t z) {
  z += 719468;
  // The same floor division as above, so days before the epoch's era land in an earlier era with
  // doe still in 0..146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The leap days passed so far are taken out before dividing by 365. On the era's last day,
  // 146096 - 100 + 4 - 1 = 145999 gives year 399, where a plain division would give 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverts the month formula of days_from_civil: day 30 gives 152 / 153 = 0, still March, and day
  // 31 gives 157 / 153 = 1, April.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::uint32_t d = static_cast<std::uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  const std::uint32_t m = static_cast<std::uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back to the calendar year they were moved out of.
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return {static_cast<std::int32_t>(y), m, d};
}

// Going through the day number lets month ends, leap days and year ends need no cases of their
// own: 2025-12-15 plus 30 is 2026-01-14. Negative counts go back.
CalendarDate add_days(const CalendarDate& d, std::int64_t days) {
  return civil_from_days(days_from_civil(d) + days);
}

CalendarDate add_one_year(const CalendarDate& d) {
  // Only 29 February is ever shortened: 2024-02-29 becomes 2025-02-28.
  return {d.year + 1, d.month, std::min(d.day, days_in_month(d.year + 1, d.month))};
}

std::pair<std::int32_t, std::uint32_t> shift_month(std::int32_t year, std::uint32_t month,
                                                   int delta) {
  // Year and month become one count of months with a zero-based month, so any delta carries across
  // years: (2026, 1) with -1 is 24311, which splits into 2025 and month 12.
  std::int64_t total = std::int64_t(year) * 12 + (std::int64_t(month) - 1) + delta;
  // Rounds down for negative totals too, keeping the month in 1..12: a total of -1 gives year -1,
  // month 12.
  std::int64_t y = total >= 0 ? total / 12 : -((-total + 11) / 12);
  return {static_cast<std::int32_t>(y), static_cast<std::uint32_t>(total - y * 12 + 1)};
}

std::array<CalendarDate, 42> month_grid(std::int32_t year, std::uint32_t month) {
  // Day number of the 1st. Its weekday is how many days of the previous month lead the grid:
  // January 1970 starts on day 0, a Thursday, so the grid opens four days earlier, on 1969-12-28.
  std::int64_t first = days_from_civil({year, month, 1});
  // 1970-01-01 was a Thursday; weekday 0 is Sunday.
  std::int64_t weekday = ((first % 7) + 7 + 4) % 7;
  std::array<CalendarDate, 42> out;
  // At most 6 leading days plus 31 make 37, so 42 cells hold any month; the rest is filled from
  // the next one.
  for (int i = 0; i < 42; ++i) out[i] = civil_from_days(first - weekday + i);
  return out;
}

CalendarDate local_date_at(std::int64_t unix_seconds) {
  // QDateTime converts to local time by default, which makes this the user's day.
  const QDate d = QDateTime::fromSecsSinceEpoch(unix_seconds).date();
  return {d.year(), static_cast<std::uint32_t>(d.month()), static_cast<std::uint32_t>(d.day())};
}

CalendarDate today_local() { return local_date_at(QDateTime::currentSecsSinceEpoch()); }

std::string format_date(const CalendarDate& d) {
  return fmt::format("{:02}/{:02}/{:04}", d.day, d.month, d.year);
}

std::string month_label(std::int32_t year, std::uint32_t month) {
  static constexpr const char* kMonths[] = {"janeiro",  "fevereiro", "março",    "abril",
                                            "maio",     "junho",     "julho",    "agosto",
                                            "setembro", "outubro",   "novembro", "dezembro"};
  // The modulo keeps the index inside the table even for a month out of range.
  return fmt::format("{} de {}", kMonths[(month - 1) % 12], year);
}

namespace {
// Milliseconds since the first call, from a timer started once. Only differences between two
// readings mean anything; it is not the time of day.
qint64 now_ms() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}
constexpr int kMargin = 8;
constexpr int kPad = 12, kGap = 8, kCell = 32, kCellGap = 2;
constexpr int kHeaderH = 26, kWeekH = 16, kChipH = 24, kLastH = 24;
// Six rows of cells with five gaps between them: 6 * 32 + 5 * 2 = 202.
constexpr int kGridH = 6 * kCell + 5 * kCellGap;
// The sum of the rows from top to bottom, 357 px. day_rect, chip_rect and the divider in
// paintEvent add up the same terms, so a change of layout has to be made in all of them.
constexpr int kPanelH = kPad + kHeaderH + kGap + kWeekH + kGap + kGridH + kGap + 1 + kGap + kChipH +
                        kGap + kLastH + kPad;
const char* const kChips[] = {"+30 dias", "+90 dias", "+1 ano"};
}  // namespace

// --- DatePicker ------------------------------------------------------------------

DatePicker::DatePicker(std::string placeholder, std::optional<CalendarDate> value, bool disabled,
                       QWidget* parent)
    : QWidget(parent), placeholder_(std::move(placeholder)), value_(value) {
  setObjectName(QStringLiteral("date-picker-trigger"));
  setFont(ui_font(13));
  setFixedHeight(32);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setEnabled(!disabled);
  if (!disabled) setCursor(Qt::PointingHandCursor);
  // Reads the clock directly, as nobody can have replaced `today` yet. toggle sets the view again
  // before it opens the calendar.
  CalendarDate shown = value ? *value : today_local();
  view_year_ = shown.year;
  view_month_ = shown.month;
}

// Leaves the viewed month and the open state alone; the next opening moves the view to the new
// value.
void DatePicker::set_value(std::optional<CalendarDate> value) {
  value_ = value;
  update();
}

QRect DatePicker::clear_button_rect() const {
  return QRect(width() - 4 - 22, (height() - 22) / 2, 22, 22);
}

void DatePicker::set_open(bool open) {
  open_ = open;
  // The popup exists only while the picker is open. Checking popup_ as well makes a repeated open
  // or close do nothing but repaint.
  if (open && !popup_) {
    popup_ = new CalendarPopup(window(), this);
    popup_->show_overlay();
  } else if (!open && popup_) {
    popup_->hide();
    // Closing often starts in the popup's own mouse handler, so the popup must outlive this call:
    // it is hidden now and deleted from the event loop. Clearing popup_ at once lets a new opening
    // build a fresh one.
    popup_->deleteLater();
    popup_ = nullptr;
  }
  update();
}

void DatePicker::toggle() {
  if (!isEnabled()) return;
  // The press that closed the calendar from outside reaches the trigger too: stay closed.
  if (closed_at_ms_ && (now_ms() - *closed_at_ms_ < kReopenGuardMs || *closed_at_ms_ > now_ms()))
    return;
  // Each opening returns to the month of the value, or today's without one, whatever month was
  // browsed before.
  if (!open_) {
    CalendarDate shown = value_ ? *value_ : today();
    view_year_ = shown.year;
    view_month_ = shown.month;
  }
  set_open(!open_);
}

// Closes first and signals last, so a slot of `changed` finds the calendar closed and the new
// value in place. Picking the date already chosen only closes.
void DatePicker::pick(const CalendarDate& date) {
  view_year_ = date.year;
  view_month_ = date.month;
  set_open(false);
  if (!value_ || *value_ != date) {
    value_ = date;
    update();
    emit changed();
  }
}

// Same order as pick; with no value to remove it closes without a signal.
void DatePicker::clear() {
  set_open(false);
  if (value_) {
    value_.reset();
    update();
    emit changed();
  }
}

// Moves only the month on view, not the value. The popup reads that month when it paints, so a
// repaint is enough.
void DatePicker::shift_view(int delta) {
  auto [y, m] = shift_month(view_year_, view_month_, delta);
  view_year_ = y;
  view_month_ = m;
  if (popup_) popup_->update();
}

void DatePicker::close_outside() {
  // Starts the guard that toggle checks: after a close at 1000 ms a press at 1100 is ignored and
  // one at 1150 opens again. pick and clear do not start it.
  closed_at_ms_ = now_ms();
  set_open(false);
}

void DatePicker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.5);
  // An open calendar outranks hover, and a disabled trigger shows no hover.
  QColor border = open_                       ? color(ThemeRole::TranslucentAccent)
                  : (hovered_ && isEnabled()) ? color(ThemeRole::MutedText)
                                              : color(ThemeRole::StrongBorder);
  paint_panel(p, rect(), 6, color(ThemeRole::SunkenSurface), border);
  paint_icon(p, QRect(10, 0, 14, height()), Icon::Calendar, 14, color(ThemeRole::MutedText));
  const bool clear_button = isEnabled() && value_;
  // The text starts after the icon, at 32 px, and leaves 34 px for the clear button or 4 px
  // without it: in a 200 px trigger it gets 134 or 164 px before it is elided.
  QRect text(10 + 14 + 8, 0, width() - (10 + 14 + 8) - (clear_button ? 4 + 22 + 8 : 4), height());
  QString s =
      value_ ? QString::fromStdString(format_date(*value_)) : QString::fromStdString(placeholder_);
  p.setPen(color(value_ ? ThemeRole::Text : ThemeRole::MutedText));
  p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
             p.fontMetrics().elidedText(s, Qt::ElideRight, text.width()));
  if (clear_button) {
    QRect c = clear_button_rect();
    if (c.contains(mapFromGlobal(QCursor::pos())) && hovered_)
      paint_panel(p, c, 5, hover_tint(), Qt::transparent);
    paint_icon(p, c, Icon::Close, 11, color(ThemeRole::MutedText));
  }
}

void DatePicker::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) return;
  // A press on the clear button never toggles the calendar; its click clears.
  if (value_ && clear_button_rect().contains(event->pos())) return;
  toggle();
}

void DatePicker::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && isEnabled() && value_ &&
      clear_button_rect().contains(event->pos()))
    clear();
}

void DatePicker::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}
void DatePicker::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

QString DatePicker::tip_at(const QPoint& pos) const {
  const bool on_clear = isEnabled() && value_ && clear_button_rect().contains(pos);
  return on_clear ? QStringLiteral("Limpar") : QString();
}

// --- CalendarPopup ---------------------------------------------------------------

CalendarPopup::CalendarPopup(QWidget* window, DatePicker* picker)
    : Overlay(window, OverlayLayer::Calendar), picker_(picker) {
  setObjectName(QStringLiteral("date-picker-calendar"));
  // Without tracking, move events arrive only while a button is held and nothing would light up
  // under the pointer.
  setMouseTracking(true);
  // today_rect and clear_rect measure with this font and paintEvent draws their labels with it, so
  // the hit areas fit the text.
  setFont(ui_font(12));
}

// The overlay covers the whole window, which is how presses outside the panel reach it.
void CalendarPopup::place(const QSize& window_size) {
  setGeometry(QRect(QPoint(0, 0), window_size));
  if (!picker_) return;
  // 36 is the trigger's height of 32 plus a gap of 4.
  QPoint at = picker_->mapTo(picker_->window(), QPoint(0, 36));
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow: a 200 px window would give -56, so the panel sits at 8.
  at.setX(std::clamp(at.x(), kMargin, std::max(kMargin, window_size.width() - kMargin - kWidth)));
  // Near the bottom the panel slides up instead of flipping: in a 600 px window its top is at most
  // 235, even if it then covers the trigger.
  at.setY(std::clamp(at.y(), kMargin, std::max(kMargin, window_size.height() - kMargin - kPanelH)));
  panel_ = QRect(at, QSize(kWidth, kPanelH));
}

QRect CalendarPopup::prev_rect() const {
  return QRect(panel_.left() + kPad, panel_.top() + kPad, 26, 26);
}
QRect CalendarPopup::next_rect() const {
  // QRect::right() is the last pixel inside, hence the + 1: in a panel at 0 and 248 wide the
  // button covers 210..235 and 12 px remain.
  return QRect(panel_.right() - kPad - 26 + 1, panel_.top() + kPad, 26, 26);
}

QRect CalendarPopup::day_rect(int index) const {
  const int top = panel_.top() + kPad + kHeaderH + kGap + kWeekH + kGap;
  // Indexes run row by row from Sunday: 8 is the second column of the second row. Rows have a 2 px
  // gap that belongs to no day.
  return QRect(panel_.left() + kPad + (index % 7) * kCell, top + (index / 7) * (kCell + kCellGap),
               kCell, kCell);
}

QRect CalendarPopup::chip_rect(int index) const {
  const int top = panel_.top() + kPad + kHeaderH + kGap + kWeekH + kGap + kGridH + kGap + 1 + kGap;
  // Has to be the font paintEvent uses for the chips, as their widths and positions come from the
  // text. Each chip adds 16 px of padding and 6 px to the next.
  QFontMetrics fm(ui_font(11));
  int x = panel_.left() + kPad;
  for (int i = 0; i < index; ++i) x += fm.horizontalAdvance(kChips[i]) + 16 + 6;
  return QRect(x, top, fm.horizontalAdvance(kChips[index]) + 16, kChipH);
}

QRect CalendarPopup::today_rect() const {
  // The bottom row is laid out upward from the panel's edge; + 1 because bottom() is inclusive
  // too.
  const int top = panel_.bottom() + 1 - kPad - kLastH;
  return QRect(panel_.left() + kPad, top, QFontMetrics(font()).horizontalAdvance("Hoje") + 16,
               kLastH);
}

QRect CalendarPopup::clear_rect() const {
  const int w = QFontMetrics(font()).horizontalAdvance("Limpar") + 16;
  return QRect(panel_.right() + 1 - kPad - w, panel_.bottom() + 1 - kPad - kLastH, w, kLastH);
}

void CalendarPopup::paintEvent(QPaintEvent*) {
  if (!picker_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paint_shadows(p, panel_, 10, kLargeShadow);
  paint_panel(p, panel_, 10, color(ThemeRole::RaisedSurface), color(ThemeRole::StrongBorder));
  auto hovered = [&](const QRect& r) { return r.contains(hover_); };
  auto nav = [&](const QRect& r, Icon icon) {
    if (hovered(r)) paint_panel(p, r, 6, hover_tint(), Qt::transparent);
    paint_icon(p, r, icon, 14, color(ThemeRole::SecondaryText));
  };
  nav(prev_rect(), Icon::ChevronLeft);
  nav(next_rect(), Icon::ChevronRight);
  p.setFont(ui_font(13, QFont::DemiBold));
  p.setPen(color(ThemeRole::Text));
  p.drawText(
      QRect(prev_rect().right(), prev_rect().top(), next_rect().left() - prev_rect().right(), 26),
      Qt::AlignCenter,
      QString::fromStdString(month_label(picker_->view_year(), picker_->view_month())));
  p.setFont(ui_font(10.5));
  p.setPen(color(ThemeRole::MutedText));
  static constexpr const char* kWeek[] = {"D", "S", "T", "Q", "Q", "S", "S"};
  const int week_top = panel_.top() + kPad + kHeaderH + kGap;
  for (int i = 0; i < 7; ++i)
    p.drawText(QRect(panel_.left() + kPad + i * kCell, week_top, kCell, kWeekH), Qt::AlignCenter,
               kWeek[i]);
  // mouseReleaseEvent builds the same grid from the same month, so the index of a painted cell is
  // the index of the clicked date.
  const auto grid = month_grid(picker_->view_year(), picker_->view_month());
  const CalendarDate today = picker_->today();
  for (int i = 0; i < 42; ++i) {
    const CalendarDate& d = grid[i];
    QRect r = day_rect(i);
    const bool selected = picker_->value() && *picker_->value() == d;
    // The previous cell may have been a faded one.
    p.setOpacity(1);
    QColor text = color(ThemeRole::Text);
    QFont f = ui_font(12);
    // Selection wins over today, and today over the fading of neighbouring months.
    if (selected) {
      paint_panel(p, r, 7, color(ThemeRole::Accent), Qt::transparent);
      text = color(ThemeRole::TextOnAccent);
      f = ui_font(12, QFont::DemiBold);
    } else {
      if (hovered(r)) paint_panel(p, r, 7, hover_tint(), Qt::transparent);
      if (d == today) {
        paint_panel(p, r, 7, Qt::transparent, color(ThemeRole::Accent));
        text = color(ThemeRole::AccentVariant);
      } else if (d.month != picker_->view_month()) {
        text = color(ThemeRole::MutedText);
        p.setOpacity(0.55);
      }
    }
    p.setFont(f);
    p.setPen(text);
    p.drawText(r, Qt::AlignCenter, QString::number(d.day));
  }
  p.setOpacity(1);
  const int divider = panel_.top() + kPad + kHeaderH + kGap + kWeekH + kGap + kGridH + kGap;
  p.fillRect(QRect(panel_.left() + kPad, divider, panel_.width() - 2 * kPad, 1),
             color(ThemeRole::Border));
  p.setFont(ui_font(11));
  for (int i = 0; i < 3; ++i) {
    QRect r = chip_rect(i);
    paint_panel(p, r, r.height() / 2.0, hovered(r) ? hover_tint() : QColor(Qt::transparent),
                color(ThemeRole::StrongBorder));
    p.setPen(color(hovered(r) ? ThemeRole::Text : ThemeRole::SecondaryText));
    p.drawText(r, Qt::AlignCenter, kChips[i]);
  }
  p.setFont(font());
  if (hovered(today_rect())) paint_panel(p, today_rect(), 5, hover_tint(), Qt::transparent);
  p.setPen(color(ThemeRole::AccentVariant));
  p.drawText(today_rect(), Qt::AlignCenter, QStringLiteral("Hoje"));
  p.setPen(color(hovered(clear_rect()) ? ThemeRole::Text : ThemeRole::SecondaryText));
  p.drawText(clear_rect(), Qt::AlignCenter, QStringLiteral("Limpar"));
}

void CalendarPopup::mousePressEvent(QMouseEvent* event) {
  // Accepted so that the press does not travel on to the parent widget.
  event->accept();
  if (!panel_.contains(event->pos()) && picker_) picker_->close_outside();
}

void CalendarPopup::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Choices are made on the left button's release inside the panel; a press outside has already
  // closed the calendar.
  if (!picker_ || event->button() != Qt::LeftButton || !panel_.contains(event->pos())) return;
  const QPoint at = event->pos();
  QPointer<DatePicker> picker = picker_;  // pick and clear delete this popup
  const CalendarDate today = picker->today();
  if (prev_rect().contains(at)) return picker->shift_view(-1);
  if (next_rect().contains(at)) return picker->shift_view(+1);
  const auto grid = month_grid(picker->view_year(), picker->view_month());
  // Days of the neighbouring months can be picked as well, and pick moves the view to them.
  for (int i = 0; i < 42; ++i)
    if (day_rect(i).contains(at)) return picker->pick(grid[i]);
  if (chip_rect(0).contains(at)) return picker->pick(add_days(today, 30));
  if (chip_rect(1).contains(at)) return picker->pick(add_days(today, 90));
  if (chip_rect(2).contains(at)) return picker->pick(add_one_year(today));
  if (today_rect().contains(at)) return picker->pick(today);
  if (clear_rect().contains(at)) return picker->clear();
}

void CalendarPopup::mouseMoveEvent(QMouseEvent* event) {
  hover_ = event->pos();
  update();
}

QString CalendarPopup::tip_at(const QPoint& pos) const {
  if (prev_rect().contains(pos)) return QStringLiteral("Mês anterior");
  if (next_rect().contains(pos)) return QStringLiteral("Próximo mês");
  return {};
}

}  // namespace tavoln::ui
