// The key list and key table views and their painted rows.
#include "screens/redis/key_views.h"

#include <algorithm>
#include <array>
#include <utility>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "db/redis/resp_text.h"
#include "screens/redis/key_type/key_type_color.h"
#include "screens/redis/redis_screen_model.h"

namespace tavoln::ui {

namespace {

// name, type, preview, size, ttl
std::array<QRect, 5> table_cells(const QRect& row) {
  // The delegate and the header both take their cells from here, which keeps titles above their
  // columns. Fixed parts use 556 px and the preview gets the rest: a row 800 wide gives it 244,
  // with cells starting at 14, 284, 346, 600 and 690. Below 556 the preview is 0 wide and the
  // right-hand columns run past the edge.
  constexpr int kPad = 14, kGap = 10, kName = 260, kType = 52, kSize = 80, kTtl = 96;
  const int preview = std::max(0, row.width() - 2 * kPad - kName - kType - kSize - kTtl - 4 * kGap);
  int x = row.left() + kPad;
  std::array<QRect, 5> out;
  const int widths[] = {kName, kType, preview, kSize, kTtl};
  for (int i = 0; i < 5; ++i) {
    out[static_cast<std::size_t>(i)] = QRect(x, row.top(), widths[i], row.height());
    x += widths[i] + kGap;
  }
  return out;
}

QFont text_font(qreal px, int weight = QFont::Normal) { return ui_font(px, weight); }

// Selection wins over hover. The focus ring is given the colour it lies on, so the `selected`
// passed here must match the fill just drawn.
void paint_row_background(QPainter& p, const QStyleOptionViewItem& option, bool selected,
                          bool current_with_focus) {
  if (selected) p.fillRect(option.rect, color(ThemeRole::AccentMedium));
  else if (option.state & QStyle::State_MouseOver) p.fillRect(option.rect, hover_tint());
  if (current_with_focus)
    paint_focus_ring(p, QRectF(option.rect), 4,
                     selected ? color(ThemeRole::AccentMedium) : color(ThemeRole::Surface));
}

// Measures with the same font it draws with, otherwise the shortened text might not fit the box.
// The painter keeps the new font and pen, so callers save and restore around it.
void draw_elided(QPainter& p, const QRect& box, const QString& text, const QFont& font,
                 const QColor& c, Qt::Alignment align = Qt::AlignLeft) {
  p.setFont(font);
  p.setPen(c);
  const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width());
  p.drawText(box, static_cast<int>(align | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

// The view sets this state only on its current row and only while it has focus, so one row at most
// gets the ring.
bool current_with_focus(const QStyleOptionViewItem& option) {
  return (option.state & QStyle::State_HasFocus) != 0;
}

// Paints straight from the browser's key list; the index supplies just the row number. A row is a
// folder (chevron, icon, name, count) or a key (type badge, name).
class KeyRowDelegate : public QStyledItemDelegate {
 public:
  KeyRowDelegate(RedisScreenModel& model, QObject* parent)
      : QStyledItemDelegate(parent), model_(model) {}
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {200, KeyListView::kRowHeight};
  }
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const KeyList& list = model_.browser().key_list();
    const auto i = static_cast<std::size_t>(index.row());
    // The list may have changed since redraw last told Qt the row count, so a paint can ask for a
    // row that is gone.
    if (i >= list.row_count()) return;
    const KeyRow row = list.row(i);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    // Each level indents 14 px: depth 2 starts 34 px from the row's left edge.
    int x = r.left() + 6 + 14 * static_cast<int>(row.depth);
    if (row.kind == KeyRow::Kind::Folder) {
      // Folders are never drawn as selected; they only show hover and focus.
      paint_row_background(*p, option, false, current_with_focus(option));
      paint_icon(*p, QRectF(x, r.center().y() - 6, 12, 12),
                 row.expanded ? Icon::ChevronDown : Icon::ChevronRight, 12,
                 color(ThemeRole::MutedText));
      x += 12 + 5;
      paint_icon(*p, QRectF(x, r.center().y() - 6.5, 13, 13), Icon::Folder, 13,
                 color(ThemeRole::SecondaryText));
      x += 13 + 6;
      const QString count = QString::number(row.count);
      const QFont count_font = text_font(10.5);
      const int count_w = QFontMetrics(count_font).horizontalAdvance(count);
      // Room for the count is set aside first, so a long folder name is shortened rather than its
      // count. With x at 42, a right edge of 299 and a count 20 wide, the name gets 299 - 8 - 20 -
      // 6 - 42 = 223 px.
      const QRect name_box(x, r.top(), std::max(0, r.right() - 8 - count_w - 6 - x), r.height());
      draw_elided(*p, name_box, qs(db::bytes_display_text(row.label)), text_font(12),
                  color(ThemeRole::Text));
      // The count follows the name directly: after its real width when it fits, after the full box
      // when it was shortened.
      const int name_w = std::min(
          name_box.width(),
          QFontMetrics(text_font(12)).horizontalAdvance(qs(db::bytes_display_text(row.label))));
      draw_elided(*p, QRect(x + name_w + 6, r.top(), count_w + 2, r.height()), count, count_font,
                  color(ThemeRole::SecondaryText));
    } else {
      const KeyEntry& key = list.keys()[row.key_index];
      const db::RedisKeyName& open = model_.current_key();
      // Selection comes from the screen model, not from Qt. The open key is marked, and so is the
      // key whose menu is showing, so two rows can be highlighted at once. Names are compared by
      // content, not by pointer.
      bool selected = open && *open == *key.name;
      if (const auto& menu = model_.key_menu())
        if (const auto* k = std::get_if<KeyMenuTarget::Key>(&menu->target.v))
          selected = selected || *k->name == *key.name;
      paint_row_background(*p, option, selected, current_with_focus(option));
      // 17 px is the chevron and its gap (12 + 5), so a key's badge lines up with the folder icons
      // at its depth. An ungrouped list has no chevrons and skips it.
      if (row.depth > 0 || list.grouped()) x += 17;
      paint_type_badge(*p, QRect(x, r.center().y() - 8, 44, 16), key.key_type);
      x += 44 + 6;
      draw_elided(*p, QRect(x, r.top(), std::max(0, r.right() - 6 - x), r.height()),
                  qs(db::bytes_display_text(row.label)), mono_font(12), color(ThemeRole::Text));
    }
    p->restore();
  }

 private:
  RedisScreenModel& model_;
};

// Paints from the browser's table rows, whose texts arrive ready made, and takes the column places
// from table_cells.
class KeyTableDelegate : public QStyledItemDelegate {
 public:
  KeyTableDelegate(RedisScreenModel& model, QObject* parent)
      : QStyledItemDelegate(parent), model_(model) {}
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {600, KeyTableView::kRowHeight};
  }
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const KeyBrowserModel& b = model_.browser();
    const auto i = static_cast<std::size_t>(index.row());
    // Same guard as in the key list: the table can shrink before Qt hears of it.
    if (i >= b.key_table_row_count()) return;
    const KeyTableRow row = b.key_table_row(i);
    // The table has its own order, so the key is looked up by key_index and not by the row number.
    const KeyEntry& key = b.keys()[row.key_index];
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    paint_row_background(*p, option, false, current_with_focus(option));
    // Drawn after the background, which would otherwise cover the line.
    p->setPen(color(ThemeRole::Border));
    p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    const auto cells = table_cells(option.rect);
    draw_elided(*p, cells[0], qs(row.name), mono_font(12), color(ThemeRole::Text));
    paint_type_badge(*p, QRect(cells[1].left(), cells[1].center().y() - 8, 44, 16), key.key_type);
    draw_elided(*p, cells[2], qs(row.preview), mono_font(12), color(ThemeRole::SecondaryText));
    draw_elided(*p, cells[3], qs(row.size), text_font(12), color(ThemeRole::MutedText),
                Qt::AlignRight);
    draw_elided(*p, cells[4], qs(row.ttl), text_font(12),
                row.expires ? color(ThemeRole::Warning) : color(ThemeRole::MutedText),
                Qt::AlignRight);
    p->restore();
  }

 private:
  RedisScreenModel& model_;
};

}  // namespace

// One colour serves both parts: the text at full strength, the fill at 16 % opacity, so the row's
// background shows through. Pen, brush and font stay changed on return.
void paint_type_badge(QPainter& p, const QRect& box, const db::RedisKeyType& type) {
  const QColor c = key_type_color(type);
  QColor fill = c;
  fill.setAlphaF(0.16f);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(box), 4, 4);
  p.setPen(c);
  p.setFont(ui_font(9.5, QFont::Bold));
  p.drawText(box, Qt::AlignCenter, qs(db::key_type_tag(type)));
}

// --- rows model ---------------------------------------------------------------------------

CountedRows::CountedRows(std::function<std::size_t()> count,
                         std::function<QString(std::size_t)> tooltip, QObject* parent)
    : QAbstractListModel(parent), count_(std::move(count)), tooltip_(std::move(tooltip)) {}

// `shown_` is the count Qt was last told, not the live one. Qt needs the row count to change only
// between its begin and end calls, while the browser's data can change at any moment before a
// redraw. A valid parent has no children, as this is a flat list.
int CountedRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

// Only tooltips are served here, since the delegates paint rows without asking the model for text.
QVariant CountedRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::ToolTipRole || !tooltip_) return {};
  return tooltip_(static_cast<std::size_t>(index.row()));
}

// The one place that reads the live count, taken between begin and end so that Qt sees the change
// as part of the reset.
void CountedRows::reset_rows() {
  beginResetModel();
  shown_ = static_cast<int>(count_());
  endResetModel();
}

// `rows` holds positions in the finished list, ascending and without repeats. Each unbroken run
// becomes one insertion: 2, 3, 4, 9 is announced as 2 to 4, then 9 to 9. Going upward matters,
// because a final position is right only once the rows before it are in place.
void CountedRows::insert_rows(const std::vector<std::size_t>& rows) {
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t j = i + 1;
    while (j < rows.size() && rows[j] == rows[j - 1] + 1) ++j;
    const auto first = static_cast<int>(rows[i]);
    const auto n = static_cast<int>(j - i);
    beginInsertRows({}, first, first + n - 1);
    shown_ += n;
    endInsertRows();
    i = j;
  }
}

// --- shared list --------------------------------------------------------------------------

KeyItemList::KeyItemList(RedisScreenModel& model, QWidget* parent)
    : QListView(parent), model_(model) {
  setFrameShape(QFrame::NoFrame);
  // Qt may then measure one row and reuse the result; this holds because both delegates return a
  // constant size.
  setUniformItemSizes(true);
  // Qt keeps no selection of its own here. The current row still moves with the keyboard and
  // carries the focus ring.
  setSelectionMode(QAbstractItemView::NoSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Hover tint depends on the view getting mouse moves with no button pressed.
  setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
}

// Brings Qt's rows in line with the browser. If the data can name the rows added since the last
// shown revision, only those are inserted and Qt keeps the current row on its key; otherwise
// everything is reset. The first call resets, as there is no earlier revision to compare with. An
// empty list of additions with an unchanged count just repaints.
void KeyItemList::redraw() {
  const std::uint64_t now = revision();
  const auto added = shown_once_ ? inserted_since(shown_revision_) : std::nullopt;
  shown_revision_ = now;
  shown_once_ = true;
  // The additions must account for the whole difference. With 40 rows shown and 3 added, a live
  // count of 43 is inserted; any other count goes to the reset, since inserting would leave Qt
  // with a wrong total.
  if (added && rows_->rowCount() + static_cast<int>(added->size()) == static_cast<int>(count())) {
    rows_->insert_rows(*added);
    viewport()->update();
    return;
  }
  // Read before the reset, which clears the current index.
  const int current = current_row();
  rows_->reset_rows();
  const int n = static_cast<int>(count());
  // Restores the row number, not the key. It is held to the last row: current 9 with 5 rows left
  // becomes 4.
  if (n > 0 && current >= 0) setCurrentIndex(rows_->index(std::min(current, n - 1)));
  viewport()->update();
}

int KeyItemList::current_row() const {
  return currentIndex().isValid() ? currentIndex().row() : -1;
}

QRect KeyItemList::row_rect(int row) const { return visualRect(rows_->index(row)); }

void KeyItemList::focusInEvent(QFocusEvent* event) {
  QListView::focusInEvent(event);
  // Keyboard users land on a row at once.
  if (!currentIndex().isValid() && count() > 0) setCurrentIndex(rows_->index(0));
}

void KeyItemList::keyPressEvent(QKeyEvent* event) {
  // Handled here and not passed on to QListView. Without a current row the key goes to the base
  // class.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && current_row() >= 0) {
    activate(current_row());
    return;
  }
  QListView::keyPressEvent(event);
}

// A row is activated on release, by the row under the pointer at that moment. Releasing on empty
// space does nothing.
void KeyItemList::mouseReleaseEvent(QMouseEvent* event) {
  QListView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex at = indexAt(event->position().toPoint());
  if (at.isValid()) activate(at.row());
}

// --- key list -----------------------------------------------------------------------------

KeyListView::KeyListView(RedisScreenModel& model, QWidget* parent) : KeyItemList(model, parent) {
  setObjectName(QStringLiteral("redis-keys"));
  // The count and tooltip callbacks read the browser when called, so they follow its current list.
  // Tooltips give a folder's full path or a key's full name, as the row itself shows a label that
  // may be shortened.
  rows_ = new CountedRows([this] { return model_.browser().key_list().row_count(); },
                          [this](std::size_t i) {
                            const KeyList& list = model_.browser().key_list();
                            if (i >= list.row_count()) return QString();
                            const KeyRow row = list.row(i);
                            if (row.kind == KeyRow::Kind::Folder)
                              return qs(db::bytes_display_text(row.path));
                            return qs(db::bytes_display_text(*list.keys()[row.key_index].name));
                          },
                          this);
  setModel(rows_);
  // A Qt view does not own its delegate or model, so both get this view as parent to be deleted
  // with it.
  setItemDelegate(new KeyRowDelegate(model_, this));
}

std::size_t KeyListView::count() const { return model_.browser().key_list().row_count(); }

// Must come from the same counter as inserted_since: redraw stores this value and later hands it
// back there. The list uses the revision of its visible rows, folders included, while the table
// uses that of the key order.
std::uint64_t KeyListView::revision() const { return model_.browser().key_list().rows_revision(); }

std::optional<std::vector<std::size_t>> KeyListView::inserted_since(std::uint64_t revision) const {
  return model_.browser().key_list().rows_inserted_since(revision);
}

void KeyListView::activate(int row) { model_.activate_row(static_cast<std::size_t>(row)); }

void KeyListView::open_menu_at(int row, QPoint in_viewport) {
  // The menu is placed in window coordinates, so the point is converted from the viewport's.
  model_.open_row_menu(static_cast<std::size_t>(row), viewport()->mapTo(window(), in_viewport));
}

void KeyListView::mousePressEvent(QMouseEvent* event) {
  // A right press first makes its row current, so the focus ring and the menu refer to the same
  // row. The event stops here, even on empty space, and never reaches QListView.
  if (event->button() == Qt::RightButton) {
    const QModelIndex at = indexAt(event->position().toPoint());
    if (at.isValid()) {
      setCurrentIndex(at);
      open_menu_at(at.row(), event->position().toPoint());
    }
    event->accept();
    return;
  }
  KeyItemList::mousePressEvent(event);
}

void KeyListView::keyPressEvent(QKeyEvent* event) {
  const int row = current_row();
  const KeyList& list = model_.browser().key_list();
  // The current row can be past the end until the next redraw; such a key press skips the row
  // handling and goes to the base class.
  if (row >= 0 && static_cast<std::size_t>(row) < list.row_count()) {
    const KeyRow r = list.row(static_cast<std::size_t>(row));
    const bool folder = r.kind == KeyRow::Kind::Folder;
    // Both arrows end in the same activate call, so the `expanded` test decides which one applies:
    // Left acts only on an open folder, Right only on a closed one. In other cases QListView
    // handles them.
    if ((event->key() == Qt::Key_Left && folder && r.expanded) ||
        (event->key() == Qt::Key_Right && folder && !r.expanded)) {
      activate(row);
      return;
    }
    if (event->key() == Qt::Key_Menu ||
        (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
      // There is no pointer position for a keyboard menu, so it opens at the row's lower edge, 24
      // px in from the left.
      const QRect box = row_rect(row);
      open_menu_at(row, QPoint(box.left() + 24, box.bottom()));
      return;
    }
  }
  KeyItemList::keyPressEvent(event);
}

// --- key table ----------------------------------------------------------------------------

KeyTableView::KeyTableView(RedisScreenModel& model, QWidget* parent) : KeyItemList(model, parent) {
  setObjectName(QStringLiteral("redis-table"));
  rows_ = new CountedRows([this] { return model_.browser().key_table_row_count(); },
                          [this](std::size_t i) {
                            const KeyBrowserModel& b = model_.browser();
                            if (i >= b.key_table_row_count()) return QString();
                            // key_order turns a table position into an index into keys; using `i`
                            // directly would show another key's name.
                            return qs(db::bytes_display_text(*b.keys()[b.key_order()[i]].name));
                          },
                          this);
  setModel(rows_);
  setItemDelegate(new KeyTableDelegate(model_, this));
  viewport()->setCursor(Qt::PointingHandCursor);
  // Scrolling and resizing both lead to report_shown_rows, which tells the browser which rows are
  // in view.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { report_shown_rows(); });
}

std::size_t KeyTableView::count() const { return model_.browser().key_table_row_count(); }

std::uint64_t KeyTableView::revision() const {
  return model_.browser().key_list().order_revision();
}

std::optional<std::vector<std::size_t>> KeyTableView::inserted_since(std::uint64_t revision) const {
  return model_.browser().key_list().order_inserted_since(revision);
}

void KeyTableView::resizeEvent(QResizeEvent* event) {
  // The base class runs first, so the first visible row is looked up after the view has handled
  // its new size.
  KeyItemList::resizeEvent(event);
  report_shown_rows();
}

// An empty table has no index at the top, which gives row -1 and is raised to 0. The two extra
// rows cover the ones partly visible at top and bottom: if rows were 30 px high, a 310 px viewport
// would report 10 + 2 = 12. The second number is a count, not an end, and may reach past the last
// row.
void KeyTableView::report_shown_rows() {
  const int top = indexAt(QPoint(1, 1)).row();
  const std::pair<std::size_t, std::size_t> shown{
      static_cast<std::size_t>(std::max(top, 0)),
      static_cast<std::size_t>(viewport()->height() / kRowHeight + 2)};
  // The scroll bar signals every small move; the browser is called only when the first row or the
  // count differs from the last report.
  if (shown == shown_) return;
  shown_ = shown;
  model_.browser().show_key_table_rows(shown.first, shown.second);
}

void KeyTableView::activate(int row) { model_.activate_table_row(static_cast<std::size_t>(row)); }

KeyTableHeader::KeyTableHeader(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("redis-table-header"));
  setFixedHeight(28);
}

void KeyTableHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(color(ThemeRole::Border));
  p.drawLine(rect().bottomLeft(), rect().bottomRight());
  // The header uses its own width here, so its titles line up with the cells only while it is as
  // wide as the table's rows.
  const auto cells = table_cells(rect());
  const QFont f = ui_font(11, QFont::DemiBold);
  const QColor c = color(ThemeRole::MutedText);
  draw_elided(p, cells[0], QStringLiteral("CHAVE"), f, c);
  draw_elided(p, cells[1], QStringLiteral("TIPO"), f, c);
  draw_elided(p, cells[2], QStringLiteral("VALOR"), f, c);
  // Right-aligned like the size and expiry cells below.
  draw_elided(p, cells[3], QStringLiteral("TAMANHO"), f, c, Qt::AlignRight);
  draw_elided(p, cells[4], QStringLiteral("VALIDADE"), f, c, Qt::AlignRight);
}

}  // namespace tavoln::ui
