// The schema sidebar's painted list: row layout, hit testing, tool tips, painting the rows,
// the clicks on them and the keys' walk over them.
#include <algorithm>

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

#include <fmt/format.h>

#include "components/ui/style.h"
#include "db/base/messages.h"
#include "screens/workspace/sidebar/schema_sidebar.h"
#include "screens/workspace/sidebar/sidebar_paint.h"

namespace tavoln::ui {

using sidebar_paint::elided;
using sidebar_paint::kRoutineDetailGap;
using sidebar_paint::name_qs;
using sidebar_paint::routine_label;
using sidebar_paint::RoutineLabel;
using sidebar_paint::shortcut_text;

namespace {

// Sequences and triggers have their own icon; the remaining kinds share the function icon.
Icon routine_icon(db::RoutineKind kind) {
  switch (kind) {
    case db::RoutineKind::Sequence: return Icon::Sequence;
    case db::RoutineKind::Trigger: return Icon::Zap;
    default: return Icon::Function;
  }
}

// Counts UTF-8 characters by their lead byte, so the cut falls between characters. For "ação" and
// n = 2, "a" takes one byte and "ç" two, and the first three bytes are returned.
std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  std::size_t count = 0;
  while (i < text.size() && count < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++count;
  }
  // A last sequence that is cut short can push `i` past the end, hence the clamp.
  return std::string(text.substr(0, std::min(i, text.size())));
}

}  // namespace

// ---- the list --------------------------------------------------------------------

namespace {

constexpr int kPadX = 6;
// Added to the scroll range only; no row covers it, so a point there hits nothing.
constexpr int kPadBottom = 10;
// Height of an ordinary row, and also the scroll bar's single step and the unit for Page Up and
// Page Down.
constexpr int kRowH = 28;

}  // namespace

SidebarList::SidebarList(SchemaSidebar* sidebar) : QAbstractScrollArea(sidebar), sidebar_(sidebar) {
  setObjectName("objects");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without tracking, move events arrive only while a button is held, and hover, cursor and tool
  // tips would not follow the pointer.
  viewport()->setMouseTracking(true);
  // The rows are painted over the surface the sidebar has already filled, so the viewport must not
  // fill its own.
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
}

// Fixed for most kinds, measured for the two that wrap text. The text width is the row's width
// less 10 px on each side, as in paint_row(): a 255 px viewport gives 255 - 12 - 20 = 223. The
// floor of 40 keeps the measurement usable while the viewport is still very narrow.
int SidebarList::row_height(int index) const {
  const SidebarRows& m = sidebar_->model().rows();
  const SidebarRow& row = m.rows()[static_cast<std::size_t>(index)];
  const int text_w = std::max(40, viewport()->width() - 2 * kPadX - 20);
  switch (row.kind) {
    case RowKind::Loading: return 44;
    case RowKind::Error: {
      // Font, wrap flag and the 10 px insets above and below must match paint_row(), or the
      // message would be cut or leave a gap.
      QFontMetrics fm(ui_font(12));
      return fm.boundingRect(QRect(0, 0, text_w, 10000), Qt::TextWordWrap,
                             qs(m.schema_error.value_or(std::string())))
                 .height() +
             20;
    }
    case RowKind::ToggleHidden: return 30;
    // A 6 px gap above a 30 px box. paint_row(), header_button_rect() and key_focus_box() all rely
    // on that split.
    case RowKind::Header: return 36;
    case RowKind::EmptyMessage: {
      // Measured with the longest of the three messages paint_row() can show here, so the row has
      // room for whichever is drawn.
      QFontMetrics fm(ui_font(12));
      return fm.boundingRect(
                   QRect(0, 0, text_w, 10000), Qt::TextWordWrap,
                   QStringLiteral("Nenhuma tabela ainda. Clique em + para criar a primeira."))
                 .height() +
             16;
    }
    case RowKind::SchemaGroup: return 26;
    default: return kRowH;
  }
}

// Turns the model's rows into running offsets. Rows of 36, 28 and 28 px give 0, 36, 64, 92; the
// extra last entry is the total, and it also yields the last row's height. Painting and hit
// testing index the rows and these offsets together, so this must run after every rebuild of the
// rows.
void SidebarList::relayout() {
  const auto& rows = sidebar_->model().rows().rows();
  tops_.assign(rows.size() + 1, 0);
  int y = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    tops_[i] = y;
    const RowKind k = rows[i].kind;
    // Fixed-height rows skip the font work: the long lists are made of them.
    y += (k == RowKind::Object || k == RowKind::Routine || k == RowKind::Query ||
          k == RowKind::Snippet || k == RowKind::Folder)
             ? kRowH
             : row_height(static_cast<int>(i));
  }
  tops_[rows.size()] = y;
  // Hover and key focus are row numbers, not identities: after a rebuild they refer to whatever
  // row now has that number, and are dropped when it no longer fits. The key check reads the
  // offsets, so it has to come after they are filled.
  if (hovered_ >= static_cast<int>(rows.size())) hovered_ = -1;
  if (!takes_keys(key_focus_.row)) key_focus_ = {};
  update_scrollbar();
  viewport()->update();
}

// The largest scroll value is what does not fit: 600 px of rows plus 10 px of padding in a 400 px
// viewport gives 210. When everything fits the range is 0 to 0.
void SidebarList::update_scrollbar() {
  const int total = content_height() + kPadBottom;
  verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(kRowH);
}

// `row` must be a valid index with offsets laid out. The height comes from the offsets, which
// avoids measuring text again. An indent moves the left edge only: in a 255 px viewport an indent
// of 12 gives x 18 and width 231, ending where an unindented row ends.
QRect SidebarList::row_rect(int row) const {
  const SidebarRow& r = sidebar_->model().rows().rows()[static_cast<std::size_t>(row)];
  const int top = row_top(row) - verticalScrollBar()->value();
  const int h = tops_[static_cast<std::size_t>(row) + 1] - tops_[static_cast<std::size_t>(row)];
  return QRect(kPadX + r.indent, top, viewport()->width() - 2 * kPadX - r.indent, h);
}

// `QRect::right()` is the last pixel inside the rectangle, hence the + 1. For a row at x 6 with
// width 243, `right()` is 248 and the 22 px box starts at 225, which leaves 2 px free at the
// right. Painting, hit testing and the focus ring share this box.
QRect SidebarList::more_rect(const QRect& row) const {
  return QRect(row.right() - 2 - 22 + 1, row.top() + (row.height() - 22) / 2, 22, 22);
}

// With three buttons and a row whose `right()` is 248, they start at 175, 199 and 223. `count` has
// to be the size of the same header_buttons() list that `index` refers to.
QRect SidebarList::header_button_rect(const QRect& row, int index, int count) const {
  // Buttons sit in the lower 30 px of the header, right-aligned, 24 px each.
  const int x = row.right() - 2 - (count - index) * 24 + 1;
  // 6 px for the gap above the header's box, then 3 px to centre 24 in 30.
  return QRect(x, row.top() + 6 + 3, 24, 24);
}

// A button is known elsewhere by its position in this list, so painting, hits, tool tips, clicks
// and keys must all ask for it with the same section. The ids are compared as strings in
// tooltip_at() and click(), where an unmatched id counts as the new-query button. A read-only
// connection keeps only the diagram button among the table buttons.
std::vector<std::pair<std::string, Icon>> SidebarList::header_buttons(SidebarSection s) const {
  const bool ro = sidebar_->model().read_only();
  if (s == SidebarSection::Tables) {
    std::vector<std::pair<std::string, Icon>> out{{"open-erd", Icon::Diagram}};
    if (!ro) {
      out.emplace_back("import-file", Icon::Upload);
      out.emplace_back("new-table", Icon::Plus);
    }
    return out;
  }
  if (s == SidebarSection::Queries) return {{"new-query-section", Icon::Plus}};
  return {};
}

// Adds the scroll offset and searches the row offsets. With offsets 0, 36, 64, 92 and y = 40, the
// first offset above y is at index 2, so the row is 1. A miss returns row -1 and part None, which
// callers must check before indexing.
SidebarHit SidebarList::hit(QPoint pos) const {
  SidebarHit h;
  const int y = pos.y() + verticalScrollBar()->value();
  // Fewer than two offsets means no rows; at or past the total lies the bottom padding.
  if (tops_.size() < 2 || y < 0 || y >= tops_.back()) return h;
  const auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
  h.row = static_cast<int>(it - tops_.begin()) - 1;
  const QRect r = row_rect(h.row);
  // The search looks at y alone, so the side padding and the indent are ruled out here.
  if (!r.contains(pos)) {
    h.row = -1;
    return h;
  }
  const SidebarRow& row = sidebar_->model().rows().rows()[static_cast<std::size_t>(h.row)];
  h.part = SidebarHit::Part::Row;
  if (row.kind == RowKind::Header) {
    const auto buttons = header_buttons(row.section);
    for (int i = 0; i < static_cast<int>(buttons.size()); ++i)
      if (header_button_rect(r, i, static_cast<int>(buttons.size())).contains(pos)) {
        h.part = SidebarHit::Part::HeaderButton;
        h.button = i;
      }
  }
  // Tested only for rows that have a menu target; the others have no More button and count as
  // plain row there.
  if (sidebar_->model().rows().row_target(row) && more_rect(r).contains(pos))
    h.part = SidebarHit::Part::More;
  return h;
}

// Header buttons, routines and snippets have a tip; other rows return an empty string.
QString SidebarList::tooltip_at(QPoint pos) const {
  const SidebarHit h = hit(pos);
  if (h.row < 0) return {};
  const SidebarRows& m = sidebar_->model().rows();
  const SidebarRow& row = m.rows()[static_cast<std::size_t>(h.row)];
  if (h.part == SidebarHit::Part::HeaderButton) {
    const std::string id = header_buttons(row.section)[static_cast<std::size_t>(h.button)].first;
    if (id == "open-erd") return QStringLiteral("Diagrama ER do banco");
    if (id == "import-file") return QStringLiteral("Importar de arquivo (CSV, JSON, JSONL, SQL)");
    if (id == "new-table") return qs(shortcut_text("Nova tabela", "new-table"));
    // Reached by the queries section's button, whose id is not among those tested above.
    return qs(shortcut_text("Nova consulta", "new-query"));
  }
  if (row.kind == RowKind::Routine) {
    const db::RoutineEntry& r = m.routines()[row.index];
    // Without a detail the bare name is shown. A trigger's detail is joined with "em", that of the
    // other kinds goes in parentheses: name "f" with detail "a int" reads "f(a int)".
    if (r.detail.empty()) return name_qs(r.name.view());
    if (r.kind == db::RoutineKind::Trigger)
      return name_qs(fmt::format("{} em {}", r.name.view(), r.detail.view()));
    return name_qs(fmt::format("{}({})", r.name.view(), r.detail.view()));
  }
  // The body is capped at 400 characters so that a long snippet does not fill the screen.
  if (row.kind == RowKind::Snippet) return qs(first_chars(m.snippets()[row.index].body, 400));
  return {};
}

// A new width changes the height of the wrapped rows and so the offsets below them.
void SidebarList::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  relayout();
}

// Draws only the rows that cross the viewport, so the cost follows the visible height and not the
// length of the list.
void SidebarList::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  const auto& rows = sidebar_->model().rows().rows();
  if (rows.empty()) return;
  const int scroll = verticalScrollBar()->value();
  const int h = viewport()->height();
  // The total is left out of the search so that the result is a real row. With offsets 0, 36, 64,
  // 92 and scroll 40, drawing starts at row 1, whose top lies 4 px above the view.
  auto it = std::upper_bound(tops_.begin(), tops_.end() - 1, scroll);
  int first = std::max(0, static_cast<int>(it - tops_.begin()) - 1);
  for (int i = first; i < static_cast<int>(rows.size()); ++i) {
    // Offsets grow downwards, so the first row starting below the view ends the loop.
    if (tops_[static_cast<std::size_t>(i)] - scroll >= h) break;
    paint_row(p, i, row_rect(i));
  }
  // The ring is drawn after the rows, so no row's background covers it.
  if (hasFocus() && takes_keys(key_focus_.row))
    paint_focus_ring(p, QRectF(key_focus_box()), key_focus_.part == SidebarHit::Part::Row ? 5 : 4);
}

// `r` is the row's rectangle from row_rect(). The boxes drawn here must agree with row_height()
// for heights and with the shared button rectangles for clicks.
void SidebarList::paint_row(QPainter& p, int index, const QRect& r) {
  const SidebarRows& m = sidebar_->model().rows();
  const SidebarRow& row = m.rows()[static_cast<std::size_t>(index)];
  const bool hovered = index == hovered_;
  const QColor muted = color(ThemeRole::MutedText);
  const QColor secondary = color(ThemeRole::SecondaryText);
  const QColor primary = color(ThemeRole::Text);
  // Leaves the painter without a pen, so each branch sets one before it draws text.
  const auto fill = [&](const QRect& box, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(box), 5, 5);
  };
  const bool more_focused =
      hasFocus() && key_focus_.row == index && key_focus_.part == SidebarHit::Part::More;
  // The button appears on the hovered row, on the row whose menu is open, and where the keys stand
  // on it. Its tint needs the pointer itself: `hovered_` holds just the row, so the cursor
  // position is read at paint time.
  const auto more = [&](bool force) {
    if (!(hovered || force || more_focused)) return;
    const QRect b = more_rect(r);
    const QPoint cursor = viewport()->mapFromGlobal(QCursor::pos());
    if (hovered && b.contains(cursor)) {
      p.setPen(Qt::NoPen);
      p.setBrush(selected_tint());
      p.drawRoundedRect(QRectF(b), 4, 4);
    }
    paint_icon(p, QRectF(b), Icon::More, 14, secondary);
  };
  // The 26 px at the right are kept free for the More button even while it is not drawn, so the
  // name does not shift on hover. In a 243 px row with a 14 px icon the label starts 30 px in and
  // is 187 px wide.
  const auto label_area = [&](int left_icon) {
    return QRect(r.left() + 8 + left_icon + 8, r.top(), r.width() - (8 + left_icon + 8) - 26,
                 r.height());
  };

  switch (row.kind) {
    case RowKind::Loading: {
      // Placeholder bars of full, two-thirds and one-third width: 219, 146 and 73 px in a 243 px
      // row. The last one ends 36 px down, inside the 44 px row.
      for (int i = 0; i < 3; ++i)
        fill(QRect(r.left() + 12, r.top() + 10 + i * 10, (r.width() - 24) * (3 - i) / 3, 6),
             hover_tint());
      return;
    }
    case RowKind::Error: {
      p.setFont(ui_font(12));
      p.setPen(color(ThemeRole::Danger));
      p.drawText(r.adjusted(10, 10, -10, -10), Qt::TextWordWrap,
                 qs(m.schema_error.value_or(std::string())));
      return;
    }
    case RowKind::ToggleHidden: {
      // The 2 px left out at the top separate the box from the row above; key_focus_box() uses the
      // same adjustment.
      const QRect box = r.adjusted(0, 2, 0, 0);
      p.setPen(color(ThemeRole::Border));
      p.setBrush(hovered ? hover_tint() : QColor(Qt::transparent));
      p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
      paint_icon(p, QRectF(box.left() + 8, box.top() + 7.5, 13, 13),
                 m.show_hidden ? Icon::Eye : Icon::EyeOff, 13, muted);
      const std::size_t n = m.hidden_count();
      p.setFont(ui_font(12));
      p.setPen(secondary);
      // The 70 px at the right are reserved for the "Mostrar" or "Esconder" text.
      elided(p, box.adjusted(29, 0, -70, 0), qs(fmt::format("{} oculta{}", n, db::plural_s(n))));
      p.setPen(color(ThemeRole::Accent));
      p.drawText(box.adjusted(0, 0, -8, 0), Qt::AlignVCenter | Qt::AlignRight,
                 m.show_hidden ? QStringLiteral("Esconder") : QStringLiteral("Mostrar"));
      return;
    }
    case RowKind::Header: {
      const QRect box = r.adjusted(0, 6, 0, 0);
      if (hovered) fill(box, hover_tint());
      paint_icon(p, QRectF(box.left() + 2, box.top() + 9, 12, 12),
                 row.expanded ? Icon::ChevronDown : Icon::ChevronRight, 12, muted);
      p.setFont(ui_font(11, 600));
      p.setPen(muted);
      const QString title = qs(section_title(row.section)).toUpper();
      // The count follows the title directly, so its position needs the title's width in the font
      // just set.
      const int tw = p.fontMetrics().horizontalAdvance(title);
      p.drawText(QRect(box.left() + 18, box.top(), tw + 1, box.height()), Qt::AlignVCenter, title);
      p.drawText(QRect(box.left() + 18 + tw + 4, box.top(), 60, box.height()), Qt::AlignVCenter,
                 QString::number(row.count));
      const auto buttons = header_buttons(row.section);
      const QPoint cursor = viewport()->mapFromGlobal(QCursor::pos());
      for (int i = 0; i < static_cast<int>(buttons.size()); ++i) {
        const QRect b = header_button_rect(r, i, static_cast<int>(buttons.size()));
        if (hovered && b.contains(cursor)) fill(b, hover_tint());
        paint_icon(p, QRectF(b), buttons[static_cast<std::size_t>(i)].second, 14, secondary);
      }
      return;
    }
    case RowKind::EmptyMessage: {
      // The filter is tested first, because an empty result then says nothing about the database.
      // The read-only text leaves out the hint about +, since header_buttons() offers no such
      // button there.
      QString text =
          m.filtering() ? QStringLiteral("Nada encontrado.")
          : m.read_only()
              ? QStringLiteral("Nenhuma tabela ainda.")
              : QStringLiteral("Nenhuma tabela ainda. Clique em + para criar a primeira.");
      p.setFont(ui_font(12));
      p.setPen(muted);
      p.drawText(r.adjusted(10, 8, -10, -8), Qt::TextWordWrap, text);
      return;
    }
    case RowKind::SchemaGroup: {
      if (hovered) fill(r, hover_tint());
      paint_icon(p, QRectF(r.left() + 8, r.top() + 7.5, 11, 11),
                 row.expanded ? Icon::ChevronDown : Icon::ChevronRight, 11, secondary);
      paint_icon(p, QRectF(r.left() + 25, r.top() + 6.5, 13, 13), Icon::Folder, 13, secondary);
      p.setFont(ui_font(11.5));
      p.setPen(muted);
      const QString count = QString::number(row.count);
      const int cw = p.fontMetrics().horizontalAdvance(count);
      // The group's name is the schema of the table at `row.index`. It is elided before the count,
      // which keeps its full width at the right.
      elided(p, QRect(r.left() + 44, r.top(), r.width() - 44 - 8 - cw - 6, r.height()),
             name_qs(entry_schema(m.tables()[row.index].name.view())));
      p.drawText(QRect(r.right() - 8 - cw, r.top(), cw + 1, r.height()), Qt::AlignVCenter, count);
      return;
    }
    case RowKind::Object: {
      const db::TableEntry& e = m.tables()[row.index];
      const bool active = m.row_is_active(row);
      const bool target = m.row_is_menu_target(row);
      const bool hidden = m.is_hidden(e.name.view());
      // An active row or an open menu's target keeps its stronger tint under the pointer.
      if (active || target) fill(r, color(ThemeRole::AccentMedium));
      else if (hovered) fill(r, hover_tint());
      paint_icon(p, QRectF(r.left() + 8, r.top() + 7, 14, 14), e.is_view ? Icon::View : Icon::Table,
                 14, active ? color(ThemeRole::Accent) : muted);
      QRect label = label_area(14);
      if (hidden) {
        // The mark takes the label's last 13 px, and the label then gives up 19 px to leave a 6 px
        // gap.
        paint_icon(p, QRectF(label.right() - 13, r.top() + 7.5, 13, 13), Icon::EyeOff, 13, muted);
        label.setRight(label.right() - 19);
      }
      p.setFont(ui_font(13));
      p.setPen(active ? primary : secondary);
      // Only the name is dimmed. The opacity is reset right after it, or the More button would be
      // faded too.
      if (hidden && !active) p.setOpacity(0.55);
      elided(p, label, name_qs(object_display_name(m.dialect(), e.name.view())));
      p.setOpacity(1.0);
      more(target);
      return;
    }
    case RowKind::Routine: {
      const db::RoutineEntry& e = m.routines()[row.index];
      const bool target = m.row_is_menu_target(row);
      if (target) fill(r, color(ThemeRole::AccentMedium));
      else if (hovered) fill(r, hover_tint());
      paint_icon(p, QRectF(r.left() + 8, r.top() + 7, 14, 14), routine_icon(e.kind), 14, muted);
      const QRect box = label_area(14);
      // A trigger's detail gets the "em" prefix; other kinds show theirs as it stands.
      const std::string detail = e.kind == db::RoutineKind::Trigger && !e.detail.empty()
                                     ? fmt::format("em {}", e.detail.view())
                                     : e.detail.str();
      // Both texts are fitted to the width with these two fonts, so they must be the ones set for
      // drawing below.
      const RoutineLabel label = routine_label(
          ui_font(13), ui_font(11), name_qs(object_display_name(m.dialect(), e.name.view())),
          name_qs(detail), box.width());
      constexpr int kLine = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine;
      p.setFont(ui_font(13));
      p.setPen(secondary);
      p.drawText(QRect(box.left(), box.top(), label.name_width + 1, box.height()), kLine,
                 label.name);
      if (!label.detail.isEmpty()) {
        const int x = box.left() + label.name_width + kRoutineDetailGap;
        p.setFont(ui_font(11));
        p.setPen(muted);
        p.drawText(QRect(x, box.top() + 1, box.right() + 1 - x, box.height()), kLine, label.detail);
      }
      more(target);
      return;
    }
    case RowKind::Folder: {
      if (hovered) fill(r, hover_tint());
      paint_icon(p, QRectF(r.left() + 4, r.top() + 8, 12, 12),
                 row.expanded ? Icon::ChevronDown : Icon::ChevronRight, 12, muted);
      paint_icon(p, QRectF(r.left() + 22, r.top() + 7, 14, 14), Icon::Folder, 14, muted);
      p.setFont(ui_font(11));
      const QString count = QString::number(row.count);
      const int cw = p.fontMetrics().horizontalAdvance(count);
      p.setPen(muted);
      p.drawText(QRect(r.right() - 8 - cw, r.top(), cw + 1, r.height()), Qt::AlignVCenter, count);
      p.setFont(ui_font(13));
      p.setPen(secondary);
      // The folder's name is read from the query at `row.index`.
      elided(p, QRect(r.left() + 42, r.top(), r.width() - 42 - 8 - cw - 6, r.height()),
             name_qs(m.queries()[row.index].folder));
      return;
    }
    case RowKind::Query: {
      const SavedQuery& q = m.queries()[row.index];
      const bool active = m.row_is_active(row);
      const bool target = m.row_is_menu_target(row);
      if (active || target) fill(r, color(ThemeRole::AccentMedium));
      else if (hovered) fill(r, hover_tint());
      paint_icon(p, QRectF(r.left() + 8, r.top() + 7, 14, 14), Icon::Code, 14,
                 active ? color(ThemeRole::Accent) : muted);
      p.setFont(ui_font(13));
      p.setPen(active ? primary : secondary);
      elided(p, label_area(14), name_qs(q.name));
      more(target);
      return;
    }
    case RowKind::Snippet: {
      const Snippet& s = m.snippets()[row.index];
      const bool target = m.row_is_menu_target(row);
      if (target) fill(r, color(ThemeRole::AccentMedium));
      else if (hovered) fill(r, hover_tint());
      paint_icon(p, QRectF(r.left() + 8, r.top() + 7, 14, 14), Icon::Clipboard, 14, muted);
      p.setFont(ui_font(13));
      p.setPen(secondary);
      elided(p, label_area(14), name_qs(s.name));
      more(target);
      return;
    }
  }
}

// Updates cursor, tool tip and hovered row together. The repaint is not limited to a change of
// row, because the tints of the More and header buttons depend on where in the row the pointer is.
void SidebarList::mouseMoveEvent(QMouseEvent* e) {
  const SidebarHit h = hit(e->position().toPoint());
  const SidebarRow* row =
      h.row >= 0 ? &sidebar_->model().rows().rows()[static_cast<std::size_t>(h.row)] : nullptr;
  // The same three kinds that takes_keys() rejects.
  const bool clickable = row && row->kind != RowKind::Loading && row->kind != RowKind::Error &&
                         row->kind != RowKind::EmptyMessage;
  viewport()->setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  viewport()->setToolTip(tooltip_at(e->position().toPoint()));
  hovered_ = h.row;
  viewport()->update();
}

void SidebarList::leaveEvent(QEvent* e) {
  hovered_ = -1;
  viewport()->update();
  QAbstractScrollArea::leaveEvent(e);
}

// The pointer moves over the viewport, so its Leave event comes through here; leaveEvent() above
// serves the scroll area itself. Both clear the hover, or the last row would stay tinted.
bool SidebarList::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::Leave) {
    hovered_ = -1;
    viewport()->update();
  }
  return QAbstractScrollArea::viewportEvent(e);
}

// The left button only records what was pressed; mouseReleaseEvent() decides whether it was a
// click. The right button opens the row's menu at once and forgets the press.
void SidebarList::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  const SidebarHit h = hit(pos);
  pressed_ = h;
  if (h.row < 0) return;
  // The keys continue from the row last clicked, on the row itself and not on one of its buttons.
  if (takes_keys(h.row)) key_focus_ = {h.row, SidebarHit::Part::Row, -1};
  const SidebarRow& row = sidebar_->model().rows().rows()[static_cast<std::size_t>(h.row)];
  if (e->button() == Qt::RightButton) {
    if (auto target = sidebar_->model().rows().row_target(row))
      sidebar_->open_menu(*target, viewport()->mapTo(sidebar_->window(), pos));
    pressed_ = {};
  }
}

void SidebarList::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPoint pos = e->position().toPoint();
  const SidebarHit h = hit(pos);
  // The press is cleared whether or not it becomes a click, so it cannot pair with a later
  // release. Row, part and button must all match: pressing the More button and releasing on the
  // name does nothing.
  const SidebarHit pressed = std::exchange(pressed_, {});
  if (h.row < 0 || h.row != pressed.row || h.part != pressed.part || h.button != pressed.button)
    return;
  click(h, pos);
}

// Shared by the mouse and by Enter or Space. `h` must name an existing row; `pos` is in viewport
// coordinates and is used just to place a menu.
void SidebarList::click(const SidebarHit& h, QPoint pos) {
  SidebarModel& m = sidebar_->model();
  // Copied, not referenced: acting on the row can make the model rebuild its list while the row is
  // still in use.
  const SidebarRow row = m.rows().rows()[static_cast<std::size_t>(h.row)];
  if (h.part == SidebarHit::Part::More) {
    if (auto target = m.rows().row_target(row))
      sidebar_->open_menu(*target, viewport()->mapTo(sidebar_->window(), pos));
    return;
  }
  if (h.part == SidebarHit::Part::HeaderButton) {
    const std::string id = header_buttons(row.section)[static_cast<std::size_t>(h.button)].first;
    if (id == "open-erd") emit m.open_erd_requested(std::nullopt);
    else if (id == "import-file") emit m.import_requested(std::nullopt);
    else if (id == "new-table") emit m.new_table_requested();
    else emit m.new_query_requested();
    return;
  }
  m.activate_row(row);
}

// ---- the keys ----------------------------------------------------------------------

bool SidebarList::takes_keys(int row) const {
  const auto& rows = sidebar_->model().rows().rows();
  // The offsets are checked as well as the rows, because the model may have new rows before
  // relayout() has run. Row 2 needs offset 3, its lower edge, so three rows need four offsets.
  if (row < 0 || row >= static_cast<int>(rows.size()) || row + 1 >= static_cast<int>(tops_.size()))
    return false;
  const RowKind k = rows[static_cast<std::size_t>(row)].kind;
  return k != RowKind::Loading && k != RowKind::Error && k != RowKind::EmptyMessage;
}

// The sign of `step` gives the direction and its size the number of stops to pass, not counting
// rows that take no keys. From row 0 with step 1 and an empty message in row 1, the result is row
// 2. `from` may lie just outside the list: -1 with step 1 finds the first stop, the row count with
// step -1 the last.
int SidebarList::key_row(int from, int step) const {
  const int count = static_cast<int>(sidebar_->model().rows().rows().size());
  const int direction = step < 0 ? -1 : 1;
  int left = std::abs(step);
  int found = -1;
  for (int i = from + direction; i >= 0 && i < count && left > 0; i += direction) {
    if (!takes_keys(i)) continue;
    found = i;
    --left;
  }
  // A long step that runs out of rows ends at the furthest stop found, so Page Down near the end
  // goes to the last one.
  if (found >= 0) return found;
  return takes_keys(from) ? from : -1;
}

// Scrolls just far enough to show the whole row. In a 400 px view at scroll 0, a row from 392 to
// 420 moves the scroll to 20. A row of -1 is accepted: it leaves no key focus and just repaints.
void SidebarList::move_key_focus(SidebarHit to) {
  key_focus_ = to;
  if (takes_keys(to.row)) {
    QScrollBar* bar = verticalScrollBar();
    const int top = row_top(to.row);
    const int bottom = tops_[static_cast<std::size_t>(to.row) + 1];
    if (top < bar->value()) bar->setValue(top);
    else if (bottom > bar->value() + viewport()->height())
      bar->setValue(bottom - viewport()->height());
  }
  viewport()->update();
}

// Callers check takes_keys() first, since the row is indexed without a test here.
QRect SidebarList::key_focus_box() const {
  const QRect r = row_rect(key_focus_.row);
  const SidebarRow& row = sidebar_->model().rows().rows()[static_cast<std::size_t>(key_focus_.row)];
  switch (key_focus_.part) {
    case SidebarHit::Part::HeaderButton:
      return header_button_rect(r, key_focus_.button,
                                static_cast<int>(header_buttons(row.section).size()));
    case SidebarHit::Part::More: return more_rect(r);
    default: break;
  }
  // The box each kind paints its background in.
  if (row.kind == RowKind::Header) return r.adjusted(0, 6, 0, 0);
  if (row.kind == RowKind::ToggleHidden) return r.adjusted(0, 2, 0, 0);
  return r;
}

void SidebarList::keyPressEvent(QKeyEvent* e) {
  const auto& rows = sidebar_->model().rows().rows();
  // The row may have vanished or never been chosen; the keys then start at the first stop. If
  // there is none, the event goes to the base class.
  if (!takes_keys(key_focus_.row)) key_focus_ = {key_row(-1, 1), SidebarHit::Part::Row, -1};
  if (!takes_keys(key_focus_.row)) return QAbstractScrollArea::keyPressEvent(e);
  const SidebarRow& row = rows[static_cast<std::size_t>(key_focus_.row)];
  const auto at_row = [](int r) { return SidebarHit{r, SidebarHit::Part::Row, -1}; };
  // Counted in ordinary rows: a 400 px viewport gives 14. At least 1, so the page keys still move
  // in a tiny view.
  const int page = std::max(1, viewport()->height() / kRowH);
  // The keypad flag is ignored, so the keypad's arrows and Enter work like the main ones.
  const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  // A row's parts left to right: the row, then a header's buttons or the More button.
  const int buttons = row.kind == RowKind::Header
                          ? static_cast<int>(header_buttons(row.section).size())
                          : (sidebar_->model().rows().row_target(row) ? 1 : 0);
  // The parts as numbers: 0 is the row, a header's button i is i + 1, and the More button is 1. A
  // header with three buttons runs from 0 to 3.
  const int part = key_focus_.part == SidebarHit::Part::HeaderButton ? key_focus_.button + 1
                   : key_focus_.part == SidebarHit::Part::More       ? 1
                                                                     : 0;
  // The inverse of that numbering, used by Left and Right after they have clamped the number.
  const auto at_part = [&](int index) {
    if (index == 0) return at_row(key_focus_.row);
    if (row.kind == RowKind::Header)
      return SidebarHit{key_focus_.row, SidebarHit::Part::HeaderButton, index - 1};
    return SidebarHit{key_focus_.row, SidebarHit::Part::More, -1};
  };
  // Handled before the modifier test below, which would turn Shift+F10 away.
  const bool menu_key =
      e->key() == Qt::Key_Menu || (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier);
  if (menu_key) {
    // As the More button pressed from the keyboard: at its lower-left corner.
    if (auto target = sidebar_->model().rows().row_target(row))
      sidebar_->open_menu(
          *target, viewport()->mapTo(window(), more_rect(row_rect(key_focus_.row)).bottomLeft()));
    return;
  }
  if (!plain) return QAbstractScrollArea::keyPressEvent(e);
  switch (e->key()) {
    case Qt::Key_Up: return move_key_focus(at_row(key_row(key_focus_.row, -1)));
    case Qt::Key_Down: return move_key_focus(at_row(key_row(key_focus_.row, 1)));
    case Qt::Key_PageUp: return move_key_focus(at_row(key_row(key_focus_.row, -page)));
    case Qt::Key_PageDown: return move_key_focus(at_row(key_row(key_focus_.row, page)));
    case Qt::Key_Home: return move_key_focus(at_row(key_row(-1, 1)));
    case Qt::Key_End: return move_key_focus(at_row(key_row(static_cast<int>(rows.size()), -1)));
    // Left and Right stop at the first and last part instead of wrapping or changing the row.
    case Qt::Key_Left: return move_key_focus(at_part(std::max(0, part - 1)));
    case Qt::Key_Right: return move_key_focus(at_part(std::min(buttons, part + 1)));
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // Holding the key down presses once; its repeats are swallowed.
      if (e->isAutoRepeat()) return;
      // As the click on that part; a menu opens at the part's lower-left corner.
      {
        const SidebarHit pressed = key_focus_;  // the click may lay the rows out again
        return click(pressed, key_focus_box().bottomLeft());
      }
    default: return QAbstractScrollArea::keyPressEvent(e);
  }
}

void SidebarList::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  if (!takes_keys(key_focus_.row)) {
    // The keys start at the open object's row, else at the first row.
    const auto& m = sidebar_->model().rows();
    int start = -1;
    // Stops at the first active row that can take the keys.
    for (int i = 0; i < static_cast<int>(m.rows().size()) && start < 0; ++i)
      if (takes_keys(i) && m.row_is_active(m.rows()[static_cast<std::size_t>(i)])) start = i;
    if (start < 0) start = key_row(-1, 1);
    // `start` is still -1 when no row takes the keys; takes_keys() rejects that, so no ring is
    // drawn.
    key_focus_ = {start, SidebarHit::Part::Row, -1};
  }
  // Scrolled to by the keys only: a click's focus must not move the row under the pointer.
  if (e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason)
    move_key_focus(key_focus_);
  viewport()->update();
}

// Repaints to remove the focus ring and a More button shown only for the keys. The key focus
// itself is kept for the next time.
void SidebarList::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  viewport()->update();
}

}  // namespace tavoln::ui
