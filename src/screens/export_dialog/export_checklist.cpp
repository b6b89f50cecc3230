// The table checklist panel and its painted list.
#include "screens/export_dialog/export_checklist.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

#include <fmt/core.h>

#include "components/text_field/text_field.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/check_box.h"
#include "components/ui/dialog_blocks.h"
#include "components/ui/style.h"
#include "screens/export_dialog/export_dialog_model.h"

namespace tavoln::ui {

namespace {

// Shows the tables of an export as painted rows with check boxes, under a header with a count, an
// all/none button and a filter field handed in by the caller. The list keeps listed_, which maps a
// row's position to an index into the model's tables. Hover and current row are positions, while
// toggling and the rectangle lookups take table indexes, so the two must not be mixed. Clicks and
// keys are passed to the model, and painting reads the checked flags from it. The panel refreshes
// the list first and then derives its button from the rows listed.
constexpr int kBox = 16;

}  // namespace

// --- the list --------------------------------------------------------------------------------

ExportTableList::ExportTableList(ExportDialogModel& model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model) {
  setObjectName(QStringLiteral("export-tables"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Without tracking, move events would arrive just while a button is held, and rows would not
  // light up under the pointer.
  viewport()->setMouseTracking(true);
  // Neither the viewport nor the area fills its background, so the surface painted by the panel
  // shows through.
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  setMinimumHeight(160);
  // Tab reaches the list, so that each entry can be checked from the keyboard.
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("Tabelas"));
  verticalScrollBar()->setSingleStep(kRowHeight);
  refresh();
}

// Has to run after the model's tables or filter change, since painting and clicks index the tables
// through listed_ unchecked. Hover and current keep their position, not their table, so after
// filtering they may rest on another entry.
void ExportTableList::refresh() {
  listed_ = model_.listed_entries();
  if (hover_ && *hover_ >= listed_.size()) hover_.reset();
  // A current row past the end moves to the last one: position 7 in a list cut to 3 entries
  // becomes 2, and an empty list leaves none.
  if (current_ && *current_ >= listed_.size())
    current_ = listed_.empty() ? std::nullopt : std::optional<std::size_t>(listed_.size() - 1);
  update_scroll_range();
  viewport()->update();
}

// The range is the height by which the rows plus kBottom exceed the viewport. It is 0 when they
// fit, which hides the bar under the as-needed policy.
void ExportTableList::update_scroll_range() {
  const int content = static_cast<int>(listed_.size()) * kRowHeight + kBottom;
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, std::max(0, content - viewport()->height()));
  bar->setPageStep(viewport()->height());
}

void ExportTableList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  update_scroll_range();
}

// Takes a table index and searches for its position; none when the filter hides the table. The
// result is in viewport coordinates and may lie outside the visible part when scrolled.
std::optional<QRect> ExportTableList::row_rect(std::size_t index) const {
  const auto it = std::ranges::find(listed_, index);
  if (it == listed_.end()) return std::nullopt;
  const int pos = static_cast<int>(it - listed_.begin());
  return QRect(kSide, pos * kRowHeight - verticalScrollBar()->value(),
               viewport()->width() - 2 * kSide, kRowHeight);
}

std::optional<QRect> ExportTableList::box_rect(std::size_t index) const {
  const auto row = row_rect(index);
  if (!row) return std::nullopt;
  // The same arithmetic places the box in paintEvent(); if they differ, the box lights up away
  // from where it is drawn.
  return QRect(row->left() + 8, row->top() + (kRowHeight - kBox) / 2, kBox, kBox);
}

QRect ExportTableList::name_rect(const QRect& row) const {
  // box 16, gap 10, icon 14, gap 10, inside 8 px of padding on both sides
  const int left = row.left() + 8 + kBox + 10 + 14 + 10;
  // QRect::right() is left + width - 1, hence the + 1. A row at 0 of width 200 gives left = 58 and
  // width 199 - 8 - 58 + 1 = 134, ending 8 px before the edge. A row too narrow gives 0, not a
  // negative width.
  return QRect(left, row.top(), std::max(0, row.right() - 8 - left + 1), row.height());
}

// Repeats the font and width used in paintEvent(), so the text equals what the row displays. It is
// empty for a table that is not listed.
QString ExportTableList::shown_name(std::size_t index) const {
  const auto row = row_rect(index);
  if (!row || index >= model_.choices().tables.size()) return {};
  const QString name = QString::fromStdString(model_.choices().tables[index].name);
  return QFontMetricsF(ui_font(13)).elidedText(name, Qt::ElideRight, name_rect(*row).width());
}

// Scrolls by the least that shows the whole row, and not at all if it is visible. With 30 px rows
// and a 100 px viewport at 0, position 4 spans 120 to 150, so the bar moves to 50.
void ExportTableList::scroll_to(std::size_t index) {
  const auto it = std::ranges::find(listed_, index);
  if (it == listed_.end()) return;
  const int top = static_cast<int>(it - listed_.begin()) * kRowHeight;
  QScrollBar* bar = verticalScrollBar();
  if (top < bar->value()) bar->setValue(top);
  else if (top + kRowHeight > bar->value() + viewport()->height())
    bar->setValue(top + kRowHeight - viewport()->height());
}

std::optional<std::size_t> ExportTableList::position_at(QPoint at) const {
  if (at.x() < kSide || at.x() >= viewport()->width() - kSide) return std::nullopt;
  const int y = at.y() + verticalScrollBar()->value();
  // Integer division truncates towards zero, so a point just above the first row would otherwise
  // count as position 0.
  if (y < 0) return std::nullopt;
  const auto pos = static_cast<std::size_t>(y / kRowHeight);
  if (pos >= listed_.size()) return std::nullopt;
  return pos;
}

void ExportTableList::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  const auto& tables = model_.choices().tables;
  if (listed_.empty()) {
    p.setFont(ui_font(12));
    p.setPen(color(ThemeRole::MutedText));
    p.drawText(QRect(kSide + 8, 6, viewport()->width() - 2 * kSide - 16, 20),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Nada encontrado."));
    return;
  }
  const int scroll = verticalScrollBar()->value();
  // Just the rows that meet the viewport are painted. With 30 px rows, scroll 45 and height 100,
  // that is positions 1 to 4, the first and last cut by the edges.
  const int first = scroll / kRowHeight;
  const int last = std::min<int>(static_cast<int>(listed_.size()) - 1,
                                 (scroll + viewport()->height()) / kRowHeight);
  const QFont name_font = ui_font(13);
  const QFontMetricsF fm(name_font);
  p.setFont(name_font);
  for (int pos = first; pos <= last; ++pos) {
    const std::size_t index = listed_[static_cast<std::size_t>(pos)];
    const ExportTableChoice& entry = tables[index];
    const QRect row(kSide, pos * kRowHeight - scroll, viewport()->width() - 2 * kSide, kRowHeight);
    const bool hovered = hover_ && *hover_ == static_cast<std::size_t>(pos);
    // Hover wins over checked; a row that is neither gets an invalid colour, which skips the fill
    // below.
    const QColor tint = hovered ? selected_tint() : entry.checked ? hover_tint() : QColor();
    if (tint.isValid()) {
      p.setPen(Qt::NoPen);
      p.setBrush(tint);
      p.drawRoundedRect(QRectF(row), 5, 5);
    }
    // The current row survives a loss of focus, but its ring is drawn just while the list has it.
    if (hasFocus() && current_ == static_cast<std::size_t>(pos))
      paint_focus_ring(p, QRectF(row), 5, tint);
    const QRect box(row.left() + 8, row.top() + (kRowHeight - kBox) / 2, kBox, kBox);
    paint_check_box(p, QRectF(box), {entry.checked, true, hovered && hover_box_});
    // The + 1 makes up for QRect::right() being the last pixel inside. The icon's offset and size
    // are also counted in name_rect(), so change both.
    const QRect icon(box.right() + 1 + 10, row.top() + (kRowHeight - 14) / 2, 14, 14);
    paint_icon(p, QRectF(icon), entry.is_view ? Icon::View : Icon::Table, 14,
               color(ThemeRole::MutedText));
    const QRect name = name_rect(row);
    p.setPen(entry.checked ? color(ThemeRole::Text) : color(ThemeRole::SecondaryText));
    p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(QString::fromStdString(entry.name), Qt::ElideRight, name.width()));
  }
}

void ExportTableList::mouseMoveEvent(QMouseEvent* event) {
  const auto pos = position_at(event->position().toPoint());
  bool on_box = false;
  if (pos) {
    if (const auto box = box_rect(listed_[*pos]))
      on_box = box->contains(event->position().toPoint());
  }
  // Repaints when the row or the box under the pointer changes, not on each pixel of movement.
  if (pos != hover_ || on_box != hover_box_) {
    hover_ = pos;
    hover_box_ = on_box;
    viewport()->setCursor(pos ? Qt::PointingHandCursor : Qt::ArrowCursor);
    viewport()->update();
  }
}

void ExportTableList::leaveEvent(QEvent* event) {
  hover_.reset();
  hover_box_ = false;
  viewport()->update();
  QAbstractScrollArea::leaveEvent(event);
}

void ExportTableList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const auto pos = position_at(event->position().toPoint());
  if (!pos) return;
  // The row and its box flip the entry once, from the flag the row was drawn with.
  current_ = *pos;
  const std::size_t index = listed_[*pos];
  model_.toggle_table(index, model_.choices().tables[index].checked);
}

// Leaving the viewport is reported here, while leaveEvent() hears of the whole area. Moving onto
// the scroll bar leaves the first but not the second, and the row would stay lit. hover_box_ may
// remain set, as painting uses it together with the hovered row.
bool ExportTableList::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Leave) {
    hover_.reset();
    viewport()->update();
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void ExportTableList::keyPressEvent(QKeyEvent* event) {
  // Keys with a modifier go to the base class, except for the keypad flag, which arrow keys can
  // carry. The empty check also keeps size() - 1 below from wrapping around.
  if (listed_.empty() || event->modifiers() & ~Qt::KeypadModifier) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  const std::size_t last = listed_.size() - 1, at = current_.value_or(0);
  // At least 1, so the page keys still move in a viewport lower than one row.
  const auto page = static_cast<std::size_t>(std::max(1, viewport()->height() / kRowHeight));
  std::optional<std::size_t> to;
  switch (event->key()) {
    case Qt::Key_Up: to = at == 0 ? 0 : at - 1; break;
    case Qt::Key_Down: to = std::min(last, current_ ? at + 1 : 0); break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = last; break;
    // The positions are unsigned, so the comparison comes before the subtraction: from 3 with a
    // page of 8 the result is 0, not a huge number.
    case Qt::Key_PageUp: to = at > page ? at - page : 0; break;
    case Qt::Key_PageDown: to = std::min(last, at + page); break;
    // Space flips the current row and returns, since it moves nowhere and leaves the target unset.
    case Qt::Key_Space: {
      current_ = at;
      const std::size_t index = listed_[at];
      model_.toggle_table(index, model_.choices().tables[index].checked);
      event->accept();
      return;
    }
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
  // The target is set here: each case that does not set it has returned.
  current_ = to;
  scroll_to(listed_[*to]);
  viewport()->update();
  event->accept();
}

// The first focus picks the first row, so that the ring is visible and Space has a target.
void ExportTableList::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  if (!current_ && !listed_.empty()) current_ = 0;
  if (current_) scroll_to(listed_[*current_]);
  viewport()->update();
}

void ExportTableList::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

// --- the panel -------------------------------------------------------------------------------

ExportChecklist::ExportChecklist(ExportDialogModel& model, TextField* filter, QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("export-checklist"));
  setFixedWidth(kWidth);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(1, 0, 0, 0);  // the left border
  col->setSpacing(0);

  // Widgets made without a parent here are adopted once their layout belongs to a widget, so the
  // panel ends up owning them.
  auto* header = new QWidget;
  auto* hrow = new QHBoxLayout(header);
  hrow->setContentsMargins(14, 18, 14, 10);
  hrow->setSpacing(8);
  auto* left = new QHBoxLayout;
  left->setSpacing(8);
  left->addWidget(
      new ThemedLabel(QStringLiteral("TABELAS"), ThemeRole::MutedText, 11, QFont::DemiBold), 0,
      Qt::AlignVCenter);
  count_ = new ThemedLabel({}, ThemeRole::MutedText, 12);
  count_->setObjectName(QStringLiteral("export-table-count"));
  left->addWidget(count_, 0, Qt::AlignVCenter);
  hrow->addLayout(left);
  hrow->addStretch(1);
  toggle_all_ = new Button(QStringLiteral("export-toggle-all"), ButtonVariant::Ghost);
  hrow->addWidget(toggle_all_, 0, Qt::AlignVCenter);
  col->addWidget(header);

  auto* holder = new QWidget;
  auto* hl = new QVBoxLayout(holder);
  hl->setContentsMargins(14, 0, 14, 8);
  // Adding the caller's field to this layout reparents it, so it is deleted along with the panel.
  hl->addWidget(filter);
  col->addWidget(holder);

  list_ = new ExportTableList(model_);
  col->addWidget(list_, 1);
  refresh();
}

// The list goes first because listed() below is what it has just read from the model.
void ExportChecklist::refresh() {
  list_->refresh();
  const std::vector<std::size_t>& listed = list_->listed();
  const bool all = model_.all_listed_checked(listed);
  // The total counts the model's whole table list, not the rows left by the filter.
  count_->setText(QString::fromStdString(
      fmt::format("{} de {}", model_.checked_count(), model_.choices().tables.size())));
  toggle_all_->set_label(all ? QStringLiteral("Nenhuma") : QStringLiteral("Todas"));
  toggle_all_->set_disabled(listed.empty());
  // The handler copies the listed indexes and the flag, so a click acts on the rows and label
  // shown at this refresh; it is set again on each refresh to keep up with the filter.
  toggle_all_->on_click([this, listed, all] { model_.toggle_all(listed, all); });
}

void ExportChecklist::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Unlike QRect, QRectF has right() at left + width, so the path reaches the panel's outer edge.
  const QRectF r(rect());
  // Square on the left, where the panel meets the form; rounded at the right corners.
  QPainterPath path;
  constexpr qreal kRadius = 12;
  path.moveTo(r.left(), r.top());
  path.lineTo(r.right() - kRadius, r.top());
  path.quadTo(r.right(), r.top(), r.right(), r.top() + kRadius);
  path.lineTo(r.right(), r.bottom() - kRadius);
  path.quadTo(r.right(), r.bottom(), r.right() - kRadius, r.bottom());
  path.lineTo(r.left(), r.bottom());
  path.closeSubpath();
  p.fillPath(path, color(ThemeRole::Surface));
  // Fills the 1 px column that the layout's left margin keeps free, after the surface so that it
  // stays on top.
  p.fillRect(QRectF(0, 0, 1, height()), color(ThemeRole::Border));
}

}  // namespace tavoln::ui
