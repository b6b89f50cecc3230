// The wrapping layout.
#include "components/ui/flow_layout.h"

#include <algorithm>

#include <QWidget>

namespace tavoln::ui {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(spacing);
}

// QLayout leaves its items to the subclass that stores them. Deleting a widget's item does not
// delete the widget, which belongs to its parent.
FlowLayout::~FlowLayout() {
  for (QLayoutItem* item : items_) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
  items_.push_back(item);
  invalidate();
}

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// Ownership passes to the caller. The null for a bad index matters, as the usual way to empty a
// layout takes index 0 until nothing comes back.
QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  invalidate();
  return item;
}

// A dry run of the same arrangement that setGeometry applies, so the promised height and the real
// one agree. The rectangle's height of 0 is harmless because arrange reads just its width and
// origin.
int FlowLayout::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  return arrange(QRect(0, 0, width - m.left() - m.right(), 0), false) + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const {
  const int gap = spacing();
  int w = 0;
  int h = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize s = item->sizeHint();
    w += (w > 0 ? gap : 0) + s.width();
    h = std::max(h, s.height());
  }
  const QMargins m = contentsMargins();
  return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

QSize FlowLayout::minimumSize() const {
  int w = 0;
  for (QLayoutItem* item : items_) {
    if (!item->isEmpty()) w = std::max(w, item->sizeHint().width());
  }
  const QMargins m = contentsMargins();
  // A widest item of 200 asks for 120 plus margins, one of 80 for 80 plus margins.
  return {std::min(w, kFlowNarrowest) + m.left() + m.right(), m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(contentsRect(), true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const int line_width = std::max(rect.width(), 1);
  const int gap = spacing();
  int x = 0;
  int y = 0;
  int line = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize s = item->sizeHint();
    // With a line of 100, a gap of 10 and three items of 40, the second ends at 90 and fits; the
    // third would end at 140 and wraps. The x > 0 test keeps an item wider than the line from
    // leaving an empty line above it.
    if (x > 0 && x + s.width() > line_width) {
      x = 0;
      y += line + gap;
      line = 0;
    }
    // An item narrowed to the line may grow taller instead (a chip that wraps its text).
    const int w = std::min(s.width(), line_width);
    const int h = w < s.width() && item->hasHeightForWidth()
                      ? std::max(s.height(), item->heightForWidth(w))
                      : s.height();
    if (apply) item->setGeometry(QRect(rect.x() + x, rect.y() + y, w, h));
    // Advances by the full hint, not the narrowed width, so whatever follows a narrowed item
    // starts a new line.
    x += s.width() + gap;
    line = std::max(line, h);
  }
  return y + line;
}

}  // namespace tavoln::ui
