// DataGrid's painting: the header strip, the gutter, the cells of the rows in view with their
// formats, pictures and buttons, and which cell button lies under the pointer.
#include <algorithm>
#include <cmath>

#include <QDateTime>
#include <QPainter>
#include <QTimer>

#include "components/data_grid/cell_display.h"
#include "components/data_grid/cell_order.h"
#include "components/data_grid/cell_widgets.h"
#include "components/data_grid/data_grid.h"
#include "components/data_grid/grid_editor.h"
#include "components/data_grid/header_row.h"
#include "components/data_grid/image_loader.h"
#include "components/data_grid/row_details.h"
#include "components/ui/kit_env.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"

namespace tavoln::ui {

namespace {

// The body text: the code font at 12.5 px scaled by the font zoom.
QFont grid_font() { return mono_font(12.5 * zoom_percent(font_zoom_step()) / 100.0); }

// A block with neither a row range nor a column range covers everything. Without a selection the
// result is false.
bool whole_grid_selected(const std::optional<GridSelection>& s) {
  return s && std::ranges::any_of(s->blocks,
                                  [](const SelectionBlock& b) { return !b.rows && !b.columns; });
}

}  // namespace

// What every cell of one row shares.
struct DataGrid::RowContext {
  std::size_t display = 0;
  RowRef ref;
  // Set for each row under a whole-grid or whole-row selection, and for the row of a lone selected
  // cell. While it is set, has_selected_cell stays false and paint_cell tints no single cells.
  bool current = false;
  bool whole_row = false;
  bool has_selected_cell = false;
  // False while the selection spans whole lines; active_column means something only when this is
  // true.
  bool active_row = false;
  std::size_t active_column = 0;
  bool deleted = false;
};

namespace {

// Both painting and the hit test in cell_button_at build their row state here, so the two agree on
// what a cell shows.
DataGrid::RowContext row_context(const DataGridModel& m, const GridShape& shape, std::size_t d) {
  DataGrid::RowContext rc;
  rc.display = d;
  rc.ref = shape.row_ref(d);
  // Deletion marks are kept by row handle, not by position. The kind is tested first because
  // handle_at takes a loaded row's index, so a new row never counts as deleted.
  rc.deleted =
      rc.ref.kind == RowRef::Kind::Loaded && m.deleted_rows().contains(m.handle_at(rc.ref.index));
  const auto& sel = m.selection();
  if (!sel) return rc;
  for (const auto& b : sel->blocks) {
    // A block without a column range runs across all columns, so a row it covers is selected
    // whole.
    if (!b.columns && b.covers_row(d)) rc.whole_row = true;
  }
  // One block whose two ranges each start and end at the same place: rows 4 to 4 with columns 2 to
  // 2 make row 4 current, rows 4 to 5 do not.
  const bool one_cell = sel->blocks.size() == 1 && sel->blocks[0].rows && sel->blocks[0].columns &&
                        sel->blocks[0].rows->first == sel->blocks[0].rows->second &&
                        sel->blocks[0].columns->first == sel->blocks[0].columns->second;
  rc.current =
      whole_grid_selected(sel) || rc.whole_row || (one_cell && sel->blocks[0].rows->first == d);
  if (!rc.current) {
    for (const auto& b : sel->blocks) {
      // Only the columns in shape.visible are tested, so a block that covers none of them leaves
      // the gutter untinted.
      for (const std::size_t c : shape.visible) {
        if (b.covers(d, c)) rc.has_selected_cell = true;
      }
    }
  }
  const auto target = selection_target(sel, shape);
  const bool whole_target = target && spans_whole_lines(*target);
  // type_to_edit_cell refuses whole-line selections by the same test, so the outline of the active
  // cell does not appear where typing would edit nothing.
  if (!whole_target && sel->active.row == d) {
    rc.active_row = true;
    rc.active_column = sel->active.column;
  }
  return rc;
}

// The row's state background, first match wins; none for a plain even row.
std::optional<QColor> row_background(const DataGrid::RowContext& rc) {
  if (rc.ref.kind == RowRef::Kind::New) return color(ThemeRole::SuccessSoft);
  // Tested before the selection, so a row marked for deletion keeps its danger colour even while
  // it is selected.
  if (rc.deleted) return color(ThemeRole::DangerSoft);
  if (rc.current) return color(ThemeRole::AccentSoft);
  // Stripes follow the display position: rows 1, 3 and 5 are tinted, rows 0, 2 and 4 are not.
  if (rc.display % 2 == 1) return color(ThemeRole::FaintOverlay);
  return std::nullopt;
}

struct CellLook {
  std::optional<db::CellValue> value;
  const ColumnFormat* format = nullptr;  // the column's format, when it applies to the value
  QString text;
  QColor colour;
  // Drawn in italics: a placeholder, NULL or binary content, as opposed to the cell's own text.
  bool marked = false;
  bool right = false;
};

CellLook cell_look(const DataGridModel& m, const DataGrid::RowContext& rc, std::size_t c) {
  CellLook look;
  look.value = m.effective_cell_value(rc.ref, c);
  const auto& value = look.value;
  const auto& meta = m.settings().column_meta;
  // No value means that the column's default applies. The early returns here and for NULL leave
  // format null, so such cells get no widget, link or right alignment.
  if (!value) {
    look.text = c < meta.size() ? qs(meta[c].placeholder.view()) : QStringLiteral("DEFAULT");
    look.colour = color(ThemeRole::MutedText);
    look.marked = true;
    return look;
  }
  if (value->is_null()) {
    look.text = QStringLiteral("NULL");
    look.colour = color(ThemeRole::MutedText);
    look.marked = true;
    return look;
  }
  const auto tag = value->tag();
  // A blob that holds the head of a cut text counts as text and keeps the normal colour and
  // upright font.
  const bool binary =
      (std::holds_alternative<db::BlobValue>(value->v) && !db::is_cut_text(*value)) ||
      std::holds_alternative<db::BytesValue>(value->v);
  look.colour = color(binary ? ThemeRole::SecondaryText : ThemeRole::Text);
  look.marked = binary;
  const auto& formats = m.settings().formats;
  const ColumnFormat* format = c < formats.size() && formats[c] ? &*formats[c] : nullptr;
  std::optional<std::string> formatted;
  if (format) formatted = format_cell_display(*format, *value, *m.settings().format_labels);
  // When the format yields no text, the plain display text is shown. The format is still stored
  // below, so the widget and the link can be tried all the same.
  look.text = formatted ? qs(*formatted) : qs(db::value_display_text(*value).view());
  look.format = format;
  const bool number = tag == 1 || tag == 2 || tag == 3;
  // Alignment needs both a numeric column and a number in this cell, so stray text in a numeric
  // column stays left. Of the formats, only money keeps the right alignment.
  look.right = c < m.columns().size() && m.columns()[c].numeric && number &&
               (!format || std::holds_alternative<MoneyFormat>(*format));
  // Comes after the normal and binary colours so that it overrides them; NULL and placeholders are
  // muted already.
  if (rc.deleted) look.colour = color(ThemeRole::MutedText);
  return look;
}

// What a cell adds to its text: a link and the foreign-key button.
struct CellExtras {
  std::optional<std::string> link;
  Icon link_icon = Icon::ExternalLink;
  QString link_tip;
  std::optional<std::string> fk;
};

// A cell without a value and a NULL cell have nothing to open, so they get neither button.
CellExtras cell_extras(const DataGridModel& m, const CellLook& look, std::size_t c) {
  CellExtras out;
  if (!look.value || look.value->is_null()) return out;
  if (look.format) {
    out.link = link_target(*look.format, *look.value);
    const bool mail = std::holds_alternative<EmailFormat>(*look.format);
    // The icon and the tip are set for any format, but they are used only when link holds a value.
    out.link_icon = mail ? Icon::Mail : Icon::ExternalLink;
    out.link_tip = QString::fromUtf8(mail ? kMailTooltip : kLinkTooltip);
  }
  const auto& meta = m.settings().column_meta;
  // Built from the value's plain display text, not from the formatted text in look.text.
  if (c < meta.size())
    out.fk = foreign_key_text(meta[c], db::value_display_text(*look.value).view());
  return out;
}

// Where the loading dots' pulse is now, 0..1 over 0.9 s.
double pulse_phase() {
  // Clock milliseconds modulo 900: 450 gives 0.5 and 899 gives just under 1, then the pulse starts
  // again at 0.
  return static_cast<double>(QDateTime::currentMSecsSinceEpoch() % 900) / 900.0;
}

}  // namespace
void DataGrid::paintEvent(QPaintEvent*) {
  // The panel follows the active row, which presses and keys move without a refresh.
  if (details_open_ && details_) details_->sync();
  // A zoom change repaints: the widths follow it, and the scroll ranges follow them.
  if (follow_zoom()) refresh();
  QPainter p(viewport());
  const QRectF all = viewport()->rect();
  p.fillRect(all, color(ThemeRole::Background));
  // Read after the zoom refresh above, since that may change the column widths the layout is made
  // of.
  const Layout l = layout();
  const int header = model_.columns().empty() ? 0 : kHeaderHeight;
  const std::size_t total = model_.total_rows();
  // Cleared first, so a grid without rows leaves an empty range and not the one of the last paint.
  painted_ = {0, 0};
  if (total == 0) {
    p.setFont(ui_font(13));
    p.setPen(color(ThemeRole::MutedText));
    p.drawText(all.adjusted(0, header, 0, 0), Qt::AlignCenter,
               qs(model_.settings().empty_text.view()));
  } else {
    const int h = row_height();
    painted_ = visible_range();
    const auto [first, end] = painted_;
    // Runs before the rows are painted, so a picture seen for the first time is already in the
    // cache as loading when paint_cell looks it up.
    request_images(first, end);
    // Cleared for each pass over the rows; paint_cell sets it again if a cell in view still shows
    // a loading picture.
    pulsing_ = false;
    p.save();
    // Keeps a partly scrolled top row from drawing into the header strip.
    p.setClipRect(all.adjusted(0, header, 0, 0));
    p.setFont(grid_font());
    for (std::size_t d = first; d < end; ++d)
      paint_row(p, l, d, static_cast<float>(first_row_y() + static_cast<int>(d) * h), h);
    p.restore();
  }
  if (header > 0) paint_header(p, l);
  // The keyboard's focus on the grid: the kit's ring round its frame; the active cell keeps
  // its own outline inside.
  if (hasFocus()) paint_focus_ring(p, all, 0, color(ThemeRole::Background));
  // Starting a QTimer that is already running restarts its interval, so an active pulse is left
  // alone.
  if (pulsing_ && !pulse_->isActive()) pulse_->start();
}

// Paints in layers: row tint, hover, scrolling cells, then the opaque frozen strip with the gutter
// and frozen cells on top. Moving the strip earlier would let scrolled cells show through it.
void DataGrid::paint_row(QPainter& p, const Layout& l, std::size_t d, float y, int h) {
  const RowContext rc = row_context(model_, l.shape, d);
  const auto bg = row_background(rc);
  // The scroll offset serves as the left edge in viewport coordinates, so the tint moves with the
  // content.
  const float x = model_.scroll_x();
  if (bg) p.fillRect(QRectF(x, y, l.content_width, h), *bg);
  if (hover_row_ == d) p.fillRect(QRectF(x, y, l.content_width, h), color(ThemeRole::HoverOverlay));
  const float vw = static_cast<float>(viewport()->width());
  for (std::size_t i = 0; i < l.visible.size(); ++i) {
    const float w = model_.columns()[l.visible[i]].width;
    // Skips frozen columns, painted later, and columns out of view. With a width of 30, a column
    // at -30 is skipped and one at -29 still shows a pixel.
    if (l.frozen[i] || l.left[i] + w <= 0 || l.left[i] >= vw) continue;
    paint_cell(p, rc, l.visible[i], QRectF(l.left[i], y, w, h));
  }
  // The frozen strip (the row numbers and the frozen columns) hides what scrolls beneath it.
  const QRectF strip(0, y, l.frozen_edge, h);
  // The opaque background comes first to wipe out the cells beneath; the row's tint is then laid
  // over it again so that it continues into the strip.
  p.fillRect(strip, color(ThemeRole::Background));
  if (bg) p.fillRect(strip, *bg);
  paint_gutter(p, rc, QRectF(0, y, l.gutter, h));
  for (std::size_t i = 0; i < l.visible.size(); ++i) {
    if (l.frozen[i])
      paint_cell(p, rc, l.visible[i],
                 QRectF(l.left[i], y, model_.columns()[l.visible[i]].width, h));
  }
  if (l.any_frozen) p.fillRect(QRectF(l.frozen_edge - 1, y, 1, h), color(ThemeRole::StrongBorder));
}

void DataGrid::paint_gutter(QPainter& p, const RowContext& rc, const QRectF& r) const {
  QColor text = color(ThemeRole::MutedText);
  if (rc.whole_row) {
    p.fillRect(r, color(ThemeRole::Accent));
    text = color(ThemeRole::TextOnAccent);
  } else {
    // A row selected only in part, or one whose number is under the pointer, gets the lighter
    // overlay instead of the accent.
    if (rc.has_selected_cell || (hover_gutter_ && hover_row_ == rc.display))
      p.fillRect(r, color(ThemeRole::PressedOverlay));
    if (rc.ref.kind == RowRef::Kind::New) text = color(ThemeRole::Success);
    else if (rc.deleted) text = color(ThemeRole::Danger);
    else if (rc.current || rc.has_selected_cell) text = color(ThemeRole::SecondaryText);
  }
  // Drawn after the fills, which cover the whole rectangle, so the divider stays visible.
  p.fillRect(QRectF(r.right() - 1, r.top(), 1, r.height()), color(ThemeRole::Border));
  p.save();
  p.setFont(mono_font(11));
  p.setPen(text);
  // The number comes from the loaded index, not the display position: index 0 reads 1. New rows
  // have no number and show a plus sign.
  const QString label =
      rc.ref.kind == RowRef::Kind::New ? QStringLiteral("+") : QString::number(rc.ref.index + 1);
  p.drawText(r.adjusted(0, 0, -10, 0), Qt::AlignVCenter | Qt::AlignRight, label);
  p.restore();
}

void DataGrid::paint_cell(QPainter& p, const RowContext& rc, std::size_t c, const QRectF& r) {
  const std::size_t d = rc.display;
  const auto& sel = model_.selection();
  // Cells of a current row get no tint of their own, because row_background has already coloured
  // the whole row.
  const bool selected =
      !rc.current && sel &&
      std::ranges::any_of(sel->blocks, [&](const SelectionBlock& b) { return b.covers(d, c); });
  // Pending edits are looked up by row handle and column. New rows are left out; their own row
  // colour marks them.
  const bool edited = rc.ref.kind == RowRef::Kind::Loaded &&
                      model_.edits().contains(EditKey{model_.handle_at(rc.ref.index), c});
  const bool active = rc.active_row && rc.active_column == c;
  if (selected) p.fillRect(r, color(ThemeRole::AccentSoft));
  // Laid over the selection tint, and the active cell's fill and outline go over both.
  if (edited) p.fillRect(r, color(ThemeRole::WarningSoft));
  p.fillRect(QRectF(r.right() - 1, r.top(), 1, r.height()), color(ThemeRole::Border));
  if (active) {
    p.fillRect(r, color(ThemeRole::AccentSoft));
    p.save();
    p.setPen(QPen(color(ThemeRole::Accent), 1));
    p.setBrush(Qt::NoBrush);
    // A one-pixel pen is centred on its path, so the half-pixel inset keeps the outline inside the
    // cell: from 100 with width 80 it runs from 100.5 to 179.5.
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    p.restore();
  }
  // Called before the width test, so cells too narrow for text are reported too.
  if (probe_) probe_(d, c);
  const CellLook look = cell_look(model_, rc, c);
  const QRectF text_box = r.adjusted(10, 0, -10, 0);
  // The padding takes 10 px on each side, so a cell 20 px wide or narrower shows no text and no
  // buttons.
  if (text_box.width() <= 0) return;
  const CellExtras extras = cell_extras(model_, look, c);
  const CellButtons buttons =
      cell_buttons(r, extras.link.has_value(), extras.fk.has_value(), look.right);
  p.save();
  // Intersecting keeps the clip that paintEvent set below the header; replacing it would let the
  // top row draw over the header.
  p.setClipRect(r, Qt::IntersectClip);
  QFont f = p.font();
  f.setItalic(look.marked);
  f.setStrikeOut(rc.deleted);
  p.setFont(f);
  p.setPen(look.colour);
  const bool formatted = look.format && look.value && !look.value->is_null();
  // The right edge comes from cell_buttons and not from text_box, because the buttons take part of
  // the cell.
  const QRectF room(text_box.left(), r.top(), std::max(0.0f, buttons.text_right) - text_box.left(),
                    r.height());
  // The widget painter returns whether it drew the cell. If it did not, the cell falls through to
  // link text or plain text.
  if (formatted && paint_cell_widget(p, room, *look.format, *look.value, model_.columns()[c].width,
                                     model_.image_cache(), pulse_phase())) {
    if (std::holds_alternative<ImageFormat>(*look.format)) {
      const auto key = image_key(*look.value);
      // A value without an image key maps to end(), so the check below covers a missing key and a
      // missing entry alike.
      const auto it = key ? model_.image_cache().find(*key) : model_.image_cache().end();
      if (it != model_.image_cache().end() && std::holds_alternative<ImageLoading>(it->second))
        pulsing_ = true;
    }
  } else if (extras.link) {
    paint_link_text(p, room, look.text.simplified());
  } else {
    // simplified() turns line breaks and runs of spaces into single spaces, so a multi-line value
    // fits the row: "a", a line feed and "b" show as "a b".
    const QString shown =
        QFontMetricsF(f).elidedText(look.text.simplified(), Qt::ElideRight, room.width());
    p.drawText(room, Qt::AlignVCenter | (look.right ? Qt::AlignRight : Qt::AlignLeft), shown);
  }
  // Hover is matched by the button's rectangle, so cell_button_at must build the cell's rectangle
  // the same way as paint_row, or the highlight is lost.
  const auto hovered = [&](const QRectF& box) { return hover_button_ && *hover_button_ == box; };
  if (buttons.link) paint_cell_button(p, *buttons.link, extras.link_icon, hovered(*buttons.link));
  if (buttons.fk) paint_cell_button(p, *buttons.fk, Icon::ExternalLink, hovered(*buttons.fk));
  p.restore();
}

// Works the button boxes out anew from the row context, look and extras, as paint_cell does, so no
// boxes have to be stored while painting.
std::optional<DataGrid::CellButtonHit> DataGrid::cell_button_at(const Layout& l,
                                                                QPointF pos) const {
  const auto d = body_row_at(pos.y());
  // Without a body row the slot is empty as well, so the single check below covers both and *d can
  // be read after it.
  const auto i = d ? column_slot_at(l, pos.x()) : std::nullopt;
  if (!i) return std::nullopt;
  const std::size_t c = l.visible[*i];
  const QRectF r(l.left[*i], first_row_y() + static_cast<double>(*d) * row_height(),
                 model_.columns()[c].width, row_height());
  const RowContext rc = row_context(model_, l.shape, *d);
  const CellLook look = cell_look(model_, rc, c);
  const CellExtras extras = cell_extras(model_, look, c);
  const CellButtons b = cell_buttons(r, extras.link.has_value(), extras.fk.has_value(), look.right);
  if (b.link && b.link->contains(pos)) return CellButtonHit{*b.link, extras.link, extras.link_tip};
  // The foreign-key hit carries no link; its text becomes the tip.
  if (b.fk && b.fk->contains(pos)) return CellButtonHit{*b.fk, std::nullopt, qs(*extras.fk)};
  // A picture that failed tells why under the pointer.
  if (look.format && look.value && std::holds_alternative<ImageFormat>(*look.format)) {
    const auto key = image_key(*look.value);
    const auto it = key ? model_.image_cache().find(*key) : model_.image_cache().end();
    if (it != model_.image_cache().end()) {
      if (const auto* failed = std::get_if<ImageFailed>(&it->second))
        return CellButtonHit{QRectF(), std::nullopt, qs(failed->message)};
    }
  }
  return std::nullopt;
}

// Asks only for pictures in the given rows, so a picture is loaded once its row comes into view.
void DataGrid::request_images(std::size_t first, std::size_t end) {
  const auto& formats = model_.settings().formats;
  std::vector<std::size_t> columns;
  for (const std::size_t c : model_.visible_columns()) {
    if (c < formats.size() && formats[c] && std::holds_alternative<ImageFormat>(*formats[c]))
      columns.push_back(c);
  }
  // Without an image column no cell value has to be read, which keeps ordinary repaints cheap.
  if (columns.empty()) return;
  const GridShape shape = model_.shape();
  for (std::size_t d = first; d < end && d < shape.total_rows(); ++d) {
    for (const std::size_t c : columns) {
      const auto value = model_.effective_cell_value(shape.row_ref(d), c);
      if (!value) continue;
      auto key = image_key(*value);
      // Loading is stored first, so one text is loaded once however many cells name it.
      if (!key || !model_.begin_image_load(*key)) continue;
      images_->load(*key);
    }
  }
}

// One pixel shorter than the header, because paint_header draws its bottom line there.
void DataGrid::paint_corner(QPainter& p, float left, float width, bool all) const {
  const QRectF r(left, 0, width, kHeaderHeight - 1);
  if (all) p.fillRect(r, color(ThemeRole::AccentSoft));
  p.fillRect(QRectF(r.right() - 1, 0, 1, r.height()), color(ThemeRole::Border));
}

// Layered like paint_row: scrolling cells, the opaque strip over them, then the corner and the
// frozen cells.
void DataGrid::paint_header(QPainter& p, const Layout& l) const {
  const float vw = static_cast<float>(viewport()->width());
  const QRectF strip(0, 0, vw, kHeaderHeight);
  p.fillRect(strip, color(ThemeRole::Surface));
  const auto& sel = model_.selection();
  const bool all = whole_grid_selected(sel);
  const auto cell = [&](std::size_t i) {
    const std::size_t c = l.visible[i];
    HeaderCellState state;
    state.all = all;
    state.hovered = hover_header_ == c;
    // hover_button_ is passed on only to the hovered column; other cells get none.
    state.hovered_button = state.hovered ? hover_button_ : std::nullopt;
    state.touched = sel && std::ranges::any_of(sel->blocks, [&](const SelectionBlock& b) {
                      return b.covers_column(c);
                    });
    // Full selection needs a block without a row range; a block over some rows only touches the
    // column.
    state.fully = sel && std::ranges::any_of(sel->blocks, [&](const SelectionBlock& b) {
                    return !b.rows && b.covers_column(c);
                  });
    paint_header_cell(p, model_, c,
                      QRectF(l.left[i], 0, model_.columns()[c].width, kHeaderHeight - 1), state);
  };
  for (std::size_t i = 0; i < l.visible.size(); ++i) {
    const float w = model_.columns()[l.visible[i]].width;
    if (l.frozen[i] || l.left[i] + w <= 0 || l.left[i] >= vw) continue;
    cell(i);
  }
  p.fillRect(QRectF(0, 0, l.frozen_edge, kHeaderHeight - 1), color(ThemeRole::Surface));
  paint_corner(p, 0, l.gutter, all);
  for (std::size_t i = 0; i < l.visible.size(); ++i) {
    if (l.frozen[i]) cell(i);
  }
  if (l.any_frozen)
    p.fillRect(QRectF(l.frozen_edge - 1, 0, 1, kHeaderHeight - 1), color(ThemeRole::StrongBorder));
  p.fillRect(QRectF(0, kHeaderHeight - 1, vw, 1), color(ThemeRole::Border));
}

}  // namespace tavoln::ui
