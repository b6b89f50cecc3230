// The virtualised grants grid.
#include "screens/users_view/grants_grid.h"

#include <algorithm>
#include <array>

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include "components/ui/check_box.h"
#include "components/ui/style.h"

namespace tavoln::ui {
namespace {

// Paints a role's privileges as a scrolled list of rows under a fixed header, without a widget per
// cell, and reports clicks and keys as signals; it changes no grant itself. set_rows supplies the
// rows and the RoleGrants their indices point into, and sums the row heights into tops_. Hit
// testing and painting search those offsets, so the rows in sight are found without walking the
// whole list. Mouse and keyboard both end in activate, which asks cell_enabled before it emits.
// The column order here is also that of db::kTablePrivilegeWords and of an object's privileges.
constexpr std::array<const char*, 7> kHeaders = {"Ler",     "Inserir", "Alterar", "Apagar",
                                                 "Truncar", "Ref.",    "Trigger"};
constexpr int kNameInset = 24;

// A small rounded badge; returns its width.
int paint_badge(QPainter& p, int x, int mid_y, const QString& text) {
  const QFont f = ui_font(10.5);
  // paint_row works out the same width (same font, plus 12) before it elides a name, so a change
  // here has to be made there too.
  const int w = QFontMetrics(f).horizontalAdvance(text) + 12;
  const int h = QFontMetrics(f).height() + 2;
  const QRectF r(x, mid_y - h / 2.0, w, h);
  paint_panel(p, r, 4, hover_tint(), Qt::transparent);
  p.setFont(f);
  p.setPen(color(ThemeRole::SecondaryText));
  p.drawText(r, Qt::AlignCenter, text);
  return w;
}

}  // namespace

// `column` must be 0 to 6; it indexes the array unchecked.
QString privilege_header(int column) {
  return QString::fromUtf8(kHeaders[static_cast<std::size_t>(column)]);
}

QString privilege_keyword(int column) {
  return QString::fromLatin1(db::kTablePrivilegeWords[static_cast<std::size_t>(column)]);
}

QString object_kind_badge(db::ObjectKind kind) {
  switch (kind) {
    // A plain table gets no badge: paint_row takes the empty text as the sign to draw none.
    case db::ObjectKind::Table: return {};
    case db::ObjectKind::PartitionedTable: return QStringLiteral("tabela particionada");
    case db::ObjectKind::ForeignTable: return QStringLiteral("tabela externa");
    case db::ObjectKind::View: return QStringLiteral("view");
    case db::ObjectKind::MaterializedView: return QStringLiteral("view materializada");
  }
  return {};
}

GrantsGrid::GrantsGrid(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("grants-grid"));
  setFrameShape(QFrame::NoFrame);
  setMinimumWidth(kMinWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, move events come only while a button is held, and the hover highlight would
  // not follow the pointer.
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  // tops_ holds one entry more than there are rows, so even an empty grid has its leading 0.
  tops_.push_back(0);
}

// Keeps the pointer and copies nothing: `grants` has to stay alive, and the indices in `rows`
// valid for it, until the next call.
void GrantsGrid::set_rows(const db::RoleGrants* grants, std::vector<GrantRow> rows, bool editable) {
  // Replaced even when the rows are the same, because check marks and ownership are read through
  // it at paint time.
  grants_ = grants;
  editable_ = editable;
  // Row heights only change with the row list; an edit redraws the same rows.
  const bool same_shape =
      rows.size() == rows_.size() &&
      std::equal(rows.begin(), rows.end(), rows_.begin(), [](const GrantRow& a, const GrantRow& b) {
        // Compares indices, not names. The size test before it is what keeps std::equal inside
        // rows_.
        return a.kind == b.kind && a.schema == b.schema && a.object == b.object;
      });
  rows_ = std::move(rows);
  if (!same_shape) {
    // row_height reads rows_, so the new list must already be in place. A schema followed by two
    // objects gives 0, kSchemaHeight, kSchemaHeight + kRowHeight, kSchemaHeight + 2 * kRowHeight.
    tops_.assign(1, 0);
    tops_.reserve(rows_.size() + 1);
    for (std::size_t i = 0; i < rows_.size(); ++i)
      tops_.push_back(tops_.back() + row_height(static_cast<int>(i)));
    // The current row stays within a shorter list. The inner max keeps the upper bound at 0 for an
    // empty list, since std::clamp needs low <= high.
    cur_row_ = std::clamp(cur_row_, 0, std::max(0, static_cast<int>(rows_.size()) - 1));
    update_scroll_range();
  }
  viewport()->update();
}

int GrantsGrid::row_height(int row) const {
  return rows_[static_cast<std::size_t>(row)].kind == GrantRowKind::Schema ? kSchemaHeight
                                                                           : kRowHeight;
}

// The name column takes what the seven privilege cells leave, down to 0.
int GrantsGrid::name_width() const { return std::max(0, viewport()->width() - 7 * kCellWidth); }

void GrantsGrid::update_scroll_range() {
  // The header does not scroll, so its height is no part of the page.
  const int page = std::max(0, viewport()->height() - kHeaderHeight);
  verticalScrollBar()->setPageStep(page);
  verticalScrollBar()->setSingleStep(kRowHeight);
  // Content of 1000 on a page of 300 scrolls from 0 to 700; content shorter than the page gives 0
  // to 0.
  verticalScrollBar()->setRange(0, std::max(0, content_height() - page));
}

void GrantsGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  update_scroll_range();
}

int GrantsGrid::row_at(int y) const {
  if (y < kHeaderHeight) return -1;
  const int cy = y - kHeaderHeight + verticalScrollBar()->value();
  // Finds the first top beyond cy; the row is the one before it. With tops 0, 40, 70, cy 40 gives
  // row 1, while cy 75 gives 2, which is past the two rows and becomes -1.
  auto it = std::upper_bound(tops_.begin(), tops_.end(), cy);
  const int row = static_cast<int>(it - tops_.begin()) - 1;
  return row >= 0 && row < static_cast<int>(rows_.size()) ? row : -1;
}

// Relative to the top of the row; callers shift it by the row's y. `which` is 0 for USAGE and 1
// for CREATE.
QRect GrantsGrid::pill_rect(int row, int which) const {
  const auto& s =
      grants_->schemas[static_cast<std::size_t>(rows_[static_cast<std::size_t>(row)].schema)];
  const QFont bold = ui_font(13, QFont::DemiBold);
  const QFont small = ui_font(11);
  // Follows the layout in paint_row: the name starts at 24, then a gap of 10. With a 100 px name
  // and a 40 px label, USAGE starts at 134 and is 74 wide, and CREATE starts at 218.
  int x = 14 + 10 + QFontMetrics(bold).horizontalAdvance(QString::fromStdString(s.name)) + 10;
  const int usage_w =
      6 + 16 + 6 + QFontMetrics(small).horizontalAdvance(QStringLiteral("USAGE")) + 6;
  const int create_w =
      6 + 16 + 6 + QFontMetrics(small).horizontalAdvance(QStringLiteral("CREATE")) + 6;
  if (which == 1) x += usage_w + 10;
  return {x, 6 + (34 - 20) / 2, which == 0 ? usage_w : create_w, 20};
}

// The cell in viewport coordinates, or an empty rectangle when the row has no such cell or it is
// out of sight. A schema row has two cells, or none when the role owns the schema; other rows have
// seven.
QRect GrantsGrid::cell_rect(int row, int column) const {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || !grants_) return {};
  const int y = kHeaderHeight + row_top(row) - verticalScrollBar()->value();
  const GrantRow& r = rows_[static_cast<std::size_t>(row)];
  QRect rect;
  if (r.kind == GrantRowKind::Schema) {
    if (column < 0 || column > 1 || grants_->schemas[static_cast<std::size_t>(r.schema)].owner)
      return {};
    rect = pill_rect(row, column).translated(0, y);
  } else {
    if (column < 0 || column > 6) return {};
    rect = QRect(name_width() + column * kCellWidth, y, kCellWidth, kRowHeight);
  }
  // Only a cell wholly under the header or below the viewport is dropped; a partly covered one is
  // returned in full.
  if (rect.bottom() < kHeaderHeight || rect.top() > viewport()->height()) return {};
  return rect;
}

GrantsGrid::Hit GrantsGrid::hit_at(QPoint pos) const {
  Hit h;
  h.row = row_at(pos.y());
  if (h.row < 0) return h;
  // Trying all seven columns suits schema rows too, as cell_rect is empty past their second. When
  // none contains the point, the row is set but the column keeps its default, which callers test
  // as below 0.
  for (int c = 0; c < 7; ++c) {
    const QRect r = cell_rect(h.row, c);
    if (!r.isEmpty() && r.contains(pos)) {
      h.column = c;
      break;
    }
  }
  return h;
}

// Decides for the cursor shape and for activate. paint_row applies the same rule on its own when
// it draws the boxes, so the two must agree.
bool GrantsGrid::cell_enabled(int row, int column) const {
  if (!editable_ || !grants_ || row < 0 || row >= static_cast<int>(rows_.size())) return false;
  const GrantRow& r = rows_[static_cast<std::size_t>(row)];
  switch (r.kind) {
    case GrantRowKind::Schema:
      return column >= 0 && column <= 1 &&
             !grants_->schemas[static_cast<std::size_t>(r.schema)].owner;
    case GrantRowKind::SchemaAll:
      // The row for a whole schema is live only while schema_all_targets finds something for it to
      // act on.
      return column >= 0 && column <= 6 && !schema_all_targets(*grants_, rows_, r).empty();
    case GrantRowKind::Object:
      return column >= 0 && column <= 6 &&
             !grants_->objects[static_cast<std::size_t>(r.object)].owner;
  }
  return false;
}

void GrantsGrid::activate(int row, int column) {
  if (!cell_enabled(row, column)) return;
  const GrantRow& r = rows_[static_cast<std::size_t>(row)];
  // The signals differ in their first argument: a schema or object is sent as its index in the
  // grants, the whole-schema row as its position in the list. `r` refers into rows_, which a
  // handler may replace through set_rows, so nothing is read from it after an emit.
  switch (r.kind) {
    case GrantRowKind::Schema: emit schema_pill_clicked(r.schema, column); break;
    case GrantRowKind::SchemaAll: emit schema_all_clicked(row, column); break;
    case GrantRowKind::Object: emit object_clicked(r.object, column); break;
  }
}

void GrantsGrid::mouseMoveEvent(QMouseEvent* event) {
  const Hit h = hit_at(event->position().toPoint());
  // Repaints only when the pointer enters another cell, not on each pixel of movement.
  if (h.row != hover_.row || h.column != hover_.column) {
    hover_ = h;
    viewport()->setCursor(cell_enabled(h.row, h.column) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    viewport()->update();
  }
}

void GrantsGrid::leaveEvent(QEvent* event) {
  hover_ = {};
  viewport()->update();
  QAbstractScrollArea::leaveEvent(event);
}

void GrantsGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const Hit h = hit_at(event->position().toPoint());
  if (h.row < 0 || h.column < 0) return;
  // The keyboard position follows the click, even onto a disabled cell, so the arrow keys continue
  // from there.
  cur_row_ = h.row;
  cur_col_ = h.column;
  activate(h.row, h.column);
}

// Scrolls no further than needed to show the whole row. With a page of 300 and the bar at 100, a
// 30 px row at 500 moves the bar to 230; a row already in full view moves nothing.
void GrantsGrid::scroll_to_row(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  const int page = viewport()->height() - kHeaderHeight;
  QScrollBar* bar = verticalScrollBar();
  if (row_top(row) < bar->value()) bar->setValue(row_top(row));
  else if (row_top(row) + row_height(row) > bar->value() + page)
    bar->setValue(row_top(row) + row_height(row) - page);
}

void GrantsGrid::keyPressEvent(QKeyEvent* event) {
  const int n = static_cast<int>(rows_.size());
  // With no rows there is nothing to index, so the key goes to the base class.
  if (n == 0) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  // cur_col_ may stay as high as 6 on a schema row, so passing over one with the arrows keeps the
  // column. Only activation caps it: column 4 acts there as column 1.
  const auto max_col = [&](int row) {
    return rows_[static_cast<std::size_t>(row)].kind == GrantRowKind::Schema ? 1 : 6;
  };
  switch (event->key()) {
    case Qt::Key_Down: cur_row_ = std::min(n - 1, cur_row_ + 1); break;
    case Qt::Key_Up: cur_row_ = std::max(0, cur_row_ - 1); break;
    case Qt::Key_PageDown: cur_row_ = std::min(n - 1, cur_row_ + 10); break;
    case Qt::Key_PageUp: cur_row_ = std::max(0, cur_row_ - 10); break;
    case Qt::Key_Home: cur_row_ = 0; break;
    case Qt::Key_End: cur_row_ = n - 1; break;
    case Qt::Key_Left: cur_col_ = std::max(0, cur_col_ - 1); break;
    case Qt::Key_Right: cur_col_ = std::min(6, cur_col_ + 1); break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter: activate(cur_row_, std::min(cur_col_, max_col(cur_row_))); return;
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
  // Reached by the movement keys only; activation and unhandled keys have returned above.
  scroll_to_row(cur_row_);
  viewport()->update();
}

bool GrantsGrid::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QPoint pos = help->pos();
    QString tip;
    if (pos.y() < kHeaderHeight) {
      const int c = (pos.x() - name_width()) / kCellWidth;
      // The x test is needed beside c >= 0: integer division rounds toward zero, so a point just
      // left of the first cell also gives column 0.
      if (pos.x() >= name_width() && c >= 0 && c < 7) tip = privilege_keyword(c);
    } else if (const Hit h = hit_at(pos);
               h.row >= 0 && h.column >= 0 &&
               rows_[static_cast<std::size_t>(h.row)].kind == GrantRowKind::Schema) {
      tip = h.column == 0 ? QStringLiteral(
                                "Pode acessar o schema (necessário para usar as "
                                "tabelas dele)")
                          : QStringLiteral("Pode criar objetos no schema");
    }
    // An empty tip takes down one still showing from the cell before.
    if (tip.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), tip, viewport());
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void GrantsGrid::paint_row(QPainter& p, int row, int y) {
  const GrantRow& r = rows_[static_cast<std::size_t>(row)];
  const int w = viewport()->width();
  const int nw = name_width();
  const bool focus_here = hasFocus() && row == cur_row_;
  if (r.kind == GrantRowKind::Schema) {
    const auto& s = grants_->schemas[static_cast<std::size_t>(r.schema)];
    // The middle of the 34 px name line, which starts 6 px below the row's top; the icon and the
    // badge are centred on it.
    const int mid = y + 6 + 17;
    paint_icon(p, QRectF(0, mid - 7, 14, 14), Icon::Folder, 14, color(ThemeRole::SecondaryText));
    const QFont bold = ui_font(13, QFont::DemiBold);
    p.setFont(bold);
    p.setPen(color(ThemeRole::Text));
    const QString name = QString::fromStdString(s.name);
    const int name_w = QFontMetrics(bold).horizontalAdvance(name);
    p.drawText(QRect(24, y + 6, name_w + 1, 34), Qt::AlignLeft | Qt::AlignVCenter, name);
    // An owned schema shows a badge in place of the two pills, in step with cell_rect and
    // cell_enabled, which offer no cell there.
    if (s.owner) {
      paint_badge(p, 24 + name_w + 10, mid, QStringLiteral("dono"));
      return;
    }
    for (int which = 0; which < 2; ++which) {
      const QRect pr = pill_rect(row, which).translated(0, y);
      const bool on = which == 0 ? s.usage : s.create;
      const bool hovered = hover_.row == row && hover_.column == which;
      if (hovered && editable_) paint_panel(p, pr, 4, hover_tint(), Qt::transparent);
      paint_check_box(p, QRectF(pr.x() + 6, pr.center().y() - 7.5, 16, 16),
                      {on, editable_, hovered});
      p.setFont(ui_font(11));
      p.setPen(color(ThemeRole::SecondaryText));
      p.drawText(pr.adjusted(6 + 16 + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                 which == 0 ? QStringLiteral("USAGE") : QStringLiteral("CREATE"));
      if (focus_here && cur_col_ == which) paint_focus_ring(p, QRectF(pr), 4);
    }
    return;
  }
  const bool row_hovered = hover_.row == row;
  if (r.kind == GrantRowKind::Object && row_hovered)
    paint_panel(p, QRectF(0, y, w, kRowHeight), 4, hover_tint(), Qt::transparent);
  const int mid = y + kRowHeight / 2;
  // Worked out once per row and used for all seven cells below.
  std::vector<int> targets;
  if (r.kind == GrantRowKind::SchemaAll) {
    targets = schema_all_targets(*grants_, rows_, r);
    p.setFont(ui_font(12));
    p.setPen(color(ThemeRole::SecondaryText));
    const QFont f = ui_font(12);
    const int room = std::max(0, nw - kNameInset - 4);
    p.drawText(QRect(kNameInset, y, room, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(f).elidedText(QStringLiteral("Todos os objetos do schema"),
                                          Qt::ElideRight, room));
  } else {
    const auto& o = grants_->objects[static_cast<std::size_t>(r.object)];
    const bool view = o.kind == db::ObjectKind::View || o.kind == db::ObjectKind::MaterializedView;
    int x = kNameInset;
    paint_icon(p, QRectF(x, mid - 6.5, 13, 13), view ? Icon::View : Icon::Table, 13,
               color(ThemeRole::SecondaryText));
    x += 13 + 8;
    const QString badge = object_kind_badge(o.kind);
    const QFont badge_font = ui_font(10.5);
    // The badges' room is set aside before the name is elided, so they stay clear of the cells. In
    // a 400 px name column with x at 45 and a 30 px badge text, the name gets 400 - 45 - 50 - 8 =
    // 297.
    int badges_w = 0;
    if (!badge.isEmpty()) badges_w += QFontMetrics(badge_font).horizontalAdvance(badge) + 12 + 8;
    if (o.owner)
      badges_w += QFontMetrics(badge_font).horizontalAdvance(QStringLiteral("dono")) + 12 + 8;
    const QFont f = ui_font(13);
    const QString name = QString::fromStdString(o.table.name);
    const int room = std::max(0, nw - x - badges_w - 8);
    const QString shown = QFontMetrics(f).elidedText(name, Qt::ElideRight, room);
    p.setFont(f);
    p.setPen(color(ThemeRole::Text));
    p.drawText(QRect(x, y, room, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter, shown);
    // Advances by the text as shown, not by its room, so the badges sit right beside a short name.
    x += QFontMetrics(f).horizontalAdvance(shown) + 8;
    if (!badge.isEmpty()) x += paint_badge(p, x, mid, badge) + 8;
    if (o.owner) paint_badge(p, x, mid, QStringLiteral("dono"));
  }
  for (int c = 0; c < 7; ++c) {
    const QRectF cell(nw + c * kCellWidth, y, kCellWidth, kRowHeight);
    // The whole-schema row has no stored privileges: its mark comes from its targets, and an
    // object's from its own entry.
    const bool checked = r.kind == GrantRowKind::SchemaAll
                             ? schema_all_checked(*grants_, targets, c)
                             : grants_->objects[static_cast<std::size_t>(r.object)]
                                   .privileges[static_cast<std::size_t>(c)];
    const bool enabled =
        editable_ && (r.kind == GrantRowKind::SchemaAll
                          ? !targets.empty()
                          : !grants_->objects[static_cast<std::size_t>(r.object)].owner);
    const bool hovered = row_hovered && hover_.column == c;
    if (hovered && enabled)
      paint_panel(p, cell.adjusted(1, 1, -1, -1), 4, hover_tint(), Qt::transparent);
    paint_check_box(p, QRectF(cell.center().x() - 8, cell.center().y() - 8, 16, 16),
                    {checked, enabled, hovered});
    if (focus_here && cur_col_ == c) paint_focus_ring(p, cell.adjusted(3, 2, -3, -2), 4);
  }
}

void GrantsGrid::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  // Counts the rows drawn by the latest paint, which depends on the viewport's height and not on
  // the length of the list.
  rows_painted_ = 0;
  const int h = viewport()->height();
  const int offset = verticalScrollBar()->value();
  if (grants_) {
    p.save();
    // Keeps a first row that is partly scrolled away from drawing into the header band.
    p.setClipRect(QRect(0, kHeaderHeight, viewport()->width(), h - kHeaderHeight));
    // The first row in sight by binary search, then down to the bottom edge.
    int row = std::max(
        0,
        static_cast<int>(std::upper_bound(tops_.begin(), tops_.end(), offset) - tops_.begin()) - 1);
    for (; row < static_cast<int>(rows_.size()); ++row) {
      const int y = kHeaderHeight + row_top(row) - offset;
      // Tops only grow, so the rows after the first one below the edge are out of sight too.
      if (y >= h) break;
      paint_row(p, row, y);
      ++rows_painted_;
    }
    p.restore();
  }
  // The header stays on top while the rows scroll under it.
  const int w = viewport()->width();
  p.fillRect(QRect(0, 0, w, kHeaderHeight), color(ThemeRole::RaisedSurface));
  p.fillRect(QRect(0, kHeaderHeight - 1, w, 1), color(ThemeRole::Border));
  p.setFont(ui_font(11));
  p.setPen(color(ThemeRole::SecondaryText));
  p.drawText(QRect(0, 0, name_width(), kHeaderHeight - 1), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("OBJETO"));
  for (int c = 0; c < 7; ++c)
    p.drawText(QRect(name_width() + c * kCellWidth, 0, kCellWidth, kHeaderHeight - 1),
               Qt::AlignCenter, privilege_header(c));
}

}  // namespace tavoln::ui
