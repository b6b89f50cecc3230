// Item rows and hex rows of the value panel.
#include "screens/redis/value/value_items.h"

#include <utility>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "screens/redis/value/value_model.h"

namespace tavoln::ui {

namespace {

// Draws the value panel's item and hex rows and turns mouse and key input on items into calls on
// ValueModel. ValueRowsModel copies no text: it asks its two callbacks at paint time and remembers
// just the row count and content revision that sync() last announced, so sync() has to run after
// the value changes. ItemListView owns the hover state and the button geometry; ItemRowDelegate
// paints with the same rectangles that the mouse handlers test. The row armed for removal is kept
// in ValueModel, not in the view.
constexpr int kPadding = 14;
constexpr int kGap = 10;
constexpr int kButton = 24;

// Items and hex lines are only ever this many rows in a list view (int rows).
int clamp_rows(std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, INT32_MAX)); }

}  // namespace

// Both callbacks are run again on each read, so what they capture has to live as long as this
// model.
ValueRowsModel::ValueRowsModel(const ValueModel& value, std::function<std::size_t()> count,
                               std::function<std::string(std::size_t)> text, QObject* parent)
    : QAbstractListModel(parent), value_(value), count_(std::move(count)), text_(std::move(text)) {}

// Returns the count last announced, not the live one: Qt expects the number to change only between
// the begin and end calls in sync(). A valid parent gives 0 because the list is flat.
int ValueRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

QVariant ValueRowsModel::data(const QModelIndex& index, int role) const {
  // Between a change of the value and the next sync(), the view may still ask for rows that are
  // gone. Checking the live count first keeps text_ from being called with an index past the end.
  if (role != Qt::DisplayRole || index.row() >= clamp_rows(count_())) return {};
  return qs(text_(static_cast<std::size_t>(index.row())));
}

void ValueRowsModel::sync() {
  const int rows = clamp_rows(count_());
  // A new revision means other content, even when the count is the same, so the rows are reset.
  // Fewer rows under the same revision are handled that way as well.
  if (value_.content_revision() != content_revision_ || rows < rows_) {
    beginResetModel();
    rows_ = rows;
    content_revision_ = value_.content_revision();
    endResetModel();
  } else if (rows > rows_) {
    // Qt takes the first and last new row, both inclusive: growing from 100 to 150 rows announces
    // 100 to 149. Inserting instead of resetting keeps the scroll position and the current row.
    beginInsertRows({}, rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
  }
}

QSize HexRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // The height must come from the same font that paint() sets, or the lines would be clipped.
  return {100, QFontMetrics(mono_font(12)).height() + 4};
}

void HexRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
  p->save();
  p->setFont(mono_font(12));
  p->setPen(color(ThemeRole::Text));
  p->drawText(option.rect.adjusted(12, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
              index.data().toString());
  p->restore();
}

// Paints one item row: its two columns and, on the hovered or armed row, its buttons.
class ItemRowDelegate : public QStyledItemDelegate {
 public:
  explicit ItemRowDelegate(ItemListView& view) : QStyledItemDelegate(&view), view_(view) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {100, ItemListView::kRowHeight};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const CollectionValue* c = view_.value_.collection();
    // The view can repaint before sync() has removed old rows, so a row beyond the current items
    // is skipped.
    if (!c || index.row() >= static_cast<int>(c->items.size())) return;
    const auto row = static_cast<std::size_t>(index.row());
    const ItemTexts texts = item_texts(c->items[row]);
    const ItemColumns columns = item_columns(c->key_type);
    // collection() returned non-null above, which implies that value() is set. Comparing the
    // optional with the row below is false while nothing is armed.
    const std::optional<std::size_t> armed = view_.value_.value()->pending_remove;
    const bool is_armed = armed == row;
    const bool hovered = view_.hovered_ == index.row();
    const QRect r = option.rect;
    p->save();
    if (is_armed) p->fillRect(r, color(ThemeRole::DangerSoft));
    else if (hovered) p->fillRect(r, hover_tint());
    p->setPen(color(ThemeRole::Border));
    p->drawLine(r.bottomLeft(), r.bottomRight());
    // The row the keys act on (Delete, Ctrl+C).
    if (option.state & QStyle::State_HasFocus)
      paint_focus_ring(*p, QRectF(r), 4,
                       is_armed ? color(ThemeRole::DangerSoft) : color(ThemeRole::Surface));
    p->setFont(mono_font(12));
    const QFontMetrics fm(p->font());
    const int left = r.left() + kPadding;
    // The width for the buttons is kept free on every painted row, so the text doesn't shift when
    // they appear on hover.
    const int right = r.right() - kPadding - ItemListView::kActionsWidth - kGap;
    // A lone text gets the full width. With two texts the first column takes the width set for the
    // key type, or 260 when that is 0, and the second gets the remainder.
    const int first_w =
        texts.second ? (columns.first_width ? columns.first_width : 260) : right - left;
    p->setPen(color(texts.faint_first ? ThemeRole::MutedText : ThemeRole::Text));
    p->drawText(QRect(left, r.top(), first_w, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                fm.elidedText(qs(texts.first), Qt::ElideRight, first_w));
    if (texts.second) {
      const int x = left + first_w + kGap;
      // In a narrow view the first column may already pass the right edge, so the width is held at
      // 0 or more.
      const int w = std::max(0, right - x);
      p->setPen(color(ThemeRole::SecondaryText));
      p->drawText(QRect(x, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                  fm.elidedText(qs(*texts.second), Qt::ElideRight, w));
    }
    // An armed row keeps its buttons after the pointer leaves, so the pending removal stays
    // visible and its check icon can still be clicked.
    if (hovered || is_armed) {
      paint_icon(*p, view_.copy_button_rect(index.row()), Icon::Copy, 14,
                 color(ThemeRole::SecondaryText));
      if (!view_.value_.read_only())
        paint_icon(*p, view_.remove_button_rect(index.row()), is_armed ? Icon::Check : Icon::Trash,
                   14, color(ThemeRole::Danger));
    }
    p->restore();
  }

 private:
  ItemListView& view_;
};

ItemListView::ItemListView(ValueModel& value, QWidget* parent)
    : QListView(parent),
      value_(value),
      model_(new ValueRowsModel(
          value,
          [&value] {
            const CollectionValue* c = value.collection();
            return c ? c->items.size() : 0;
          },
          [&value](std::size_t row) { return item_texts(value.collection()->items[row]).first; },
          this)) {
  setObjectName(QStringLiteral("redis-items"));
  setModel(model_);
  setItemDelegate(new ItemRowDelegate(*this));
  // Rows share one height, so Qt can measure a single one instead of asking for each size hint in
  // a long list.
  setUniformItemSizes(true);
  setFrameShape(QFrame::NoFrame);
  // Without tracking, Qt sends move events only while a button is held, and the hover state would
  // never update.
  setMouseTracking(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFocusPolicy(Qt::StrongFocus);
}

QRect ItemListView::copy_button_rect(int row) const {
  const QRect r = visualRect(model_->index(row));
  // Read-only values have no remove button, so copy moves to its place. With a right edge of 500,
  // copy starts at 500 - 14 - 48 - 2 = 436 and remove at 462; read-only puts copy at 460.
  const int x = r.right() - kPadding - kButton * (value_.read_only() ? 1 : 2) - 2;
  return {x, r.top() + (r.height() - kButton) / 2, kButton, kButton};
}

QRect ItemListView::remove_button_rect(int row) const {
  const QRect r = visualRect(model_->index(row));
  return {r.right() - kPadding - kButton, r.top() + (r.height() - kButton) / 2, kButton, kButton};
}

// A click on a button returns before the base class sees it, so it doesn't change the current row.
void ItemListView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex at = indexAt(event->position().toPoint());
  if (at.isValid() && event->button() == Qt::LeftButton) {
    const QPoint p = event->position().toPoint();
    if (copy_button_rect(at.row()).contains(p)) {
      value_.copy_item(static_cast<std::size_t>(at.row()));
      return;
    }
    if (!value_.read_only() && remove_button_rect(at.row()).contains(p)) {
      value_.remove_item_clicked(static_cast<std::size_t>(at.row()));
      return;
    }
  }
  QListView::mousePressEvent(event);
}

void ItemListView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex at = indexAt(event->position().toPoint());
  if (at.isValid() && event->button() == Qt::LeftButton) {
    const QPoint p = event->position().toPoint();
    // Qt delivers the second press of a fast pair as a double click. On a button it is passed on
    // as a normal press, so two quick clicks on remove both arm and confirm.
    if (!copy_button_rect(at.row()).contains(p) && !remove_button_rect(at.row()).contains(p)) {
      value_.request_edit_item(static_cast<std::size_t>(at.row()));
      return;
    }
  }
  mousePressEvent(event);
}

void ItemListView::mouseMoveEvent(QMouseEvent* event) {
  const QModelIndex at = indexAt(event->position().toPoint());
  const int row = at.isValid() ? at.row() : -1;
  // Repaints just when the pointer enters another row, not on each pixel of movement.
  if (row != hovered_) {
    hovered_ = row;
    viewport()->update();
  }
  const CollectionValue* c = value_.collection();
  // Stream entries keep the arrow cursor, in line with request_edit_item, which ignores them.
  const bool editable =
      row >= 0 && c && !value_.read_only() &&
      !std::holds_alternative<db::CollectionEntry>(c->items[static_cast<std::size_t>(row)]);
  viewport()->setCursor(editable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  QListView::mouseMoveEvent(event);
}

void ItemListView::leaveEvent(QEvent* event) {
  // No move event follows once the pointer is outside, so the hover is cleared here or the last
  // row would stay highlighted.
  hovered_ = -1;
  viewport()->update();
  QListView::leaveEvent(event);
}

// Keys on the current row: Delete arms and then removes, Ctrl+C copies its value.
void ItemListView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  if (current.isValid()) {
    const auto row = static_cast<std::size_t>(current.row());
    // Goes through the same arm-then-confirm call as the mouse, so a first Delete removes nothing.
    if (event->key() == Qt::Key_Delete && !value_.read_only()) {
      value_.remove_item_clicked(row);
      return;
    }
    if (event->matches(QKeySequence::Copy)) {
      value_.copy_item(row);
      return;
    }
  }
  QListView::keyPressEvent(event);
}

bool ItemListView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex at = indexAt(help->pos());
    if (at.isValid()) {
      QString tip;
      if (copy_button_rect(at.row()).contains(help->pos())) tip = QStringLiteral("Copiar o valor");
      else if (!value_.read_only() && remove_button_rect(at.row()).contains(help->pos())) {
        // The tip follows the armed state: the row waiting for its second click says so, while
        // other rows offer the first step.
        const auto armed = value_.value() ? value_.value()->pending_remove : std::nullopt;
        tip = armed == static_cast<std::size_t>(at.row())
                  ? QStringLiteral("Clique de novo para tirar")
                  : QStringLiteral("Tirar este item");
      }
      if (!tip.isEmpty()) {
        QToolTip::showText(help->globalPos(), tip, this);
        return true;
      }
    }
    // Reached when no button is under the pointer. An older tip is hidden, and returning true
    // keeps the base class from showing its own.
    QToolTip::hideText();
    return true;
  }
  return QListView::viewportEvent(event);
}

}  // namespace tavoln::ui
