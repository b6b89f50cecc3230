// DataGrid: its layout, scrolling, overlays of the window, keys and presses (painting is in
// data_grid_paint.cpp).
#include "components/data_grid/data_grid.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

#include "components/data_grid/cell_display.h"
#include "components/data_grid/cell_order.h"
#include "components/data_grid/cell_widgets.h"
#include "components/data_grid/column_chooser.h"
#include "components/data_grid/column_filter.h"
#include "components/data_grid/copy_progress.h"
#include "components/data_grid/grid_editor.h"
#include "components/data_grid/grid_keys.h"
#include "components/data_grid/grid_menus.h"
#include "components/data_grid/header_row.h"
#include "components/data_grid/header_width.h"
#include "components/data_grid/image_loader.h"
#include "components/data_grid/row_details.h"
#include "components/ui/actions.h"
#include "components/ui/jobs.h"
#include "components/ui/kit_env.h"
#include "components/ui/modal.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "platform/reveal_file.h"

namespace tavoln::ui {

namespace {

// The least width a column gets from autofit or a drag; a header that needs more raises it.
constexpr float kMinColumnWidth = 56;

QFont weighted(QFont f, int weight) {
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

}  // namespace

// Sets up the widget and wires the model, editor, hooks and image loader to it. The editor is
// created before install_grid_actions, which takes a reference to it.
DataGrid::DataGrid(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, move events come only while a button is held, and hover marks and tips would
  // not follow the pointer.
  setMouseTracking(true);
  // Tells Qt not to clear the viewport before a paint, so painting has to cover every pixel or old
  // content stays visible.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Dead keys and input methods commit their text to the grid, which starts an edit with it.
  setAttribute(Qt::WA_InputMethodEnabled);
  set_key_context(this, kGridKeyContext);
  editor_ = std::make_unique<GridEditor>(*this);
  follow_zoom();
  // Long sorts run on the pool; their result lands while this grid lives.
  model_.set_background_runner([this](DataGridModel::BackgroundWork work) {
    // The job hands back a step that changes the model, and that step runs here in the completion
    // callback. refresh() follows because the row order may have changed.
    run_job(this, std::move(work), [this](const DataGridModel::ApplyStep& apply) {
      apply(model_);
      refresh();
    });
  });
  // The hooks capture this grid by pointer and only forward to it, so they must not be called
  // after it is gone.
  hooks_.begin_edit = [this](RowRef row, std::size_t column, bool in_window) {
    editor_->begin_edit(row, column, std::nullopt, in_window);
  };
  hooks_.load_cell_from_file = [this](RowRef row, std::size_t column) {
    load_cell_from_file(row, column);
  };
  hooks_.save_cell_to_file = [this](RowRef row, std::size_t column) {
    save_cell_to_file(row, column);
  };
  hooks_.add_row = [this] { add_row(); };
  hooks_.clone_row = [this](RowRef row) { clone_row(row); };
  hooks_.toggle_delete_selected = [this] { toggle_delete_selected(); };
  hooks_.restore_layout = [this] {
    model_.restore_layout();
    refresh();
  };
  hooks_.open_column_chooser = [this] { open_column_chooser(); };
  hooks_.open_column_filter = [this](std::size_t column, float x, float y) {
    open_column_filter(column, QPointF(x, y));
  };
  // Without a kit environment no actions are installed, and keyPressEvent likewise skips the
  // dispatch.
  if (KitEnv* env = kit_env()) install_grid_actions(*this, *editor_, env->actions());
  images_ = new ImageLoader(
      [this](const std::string& key, CellImageState state) {
        model_.store_image(key, std::move(state));
        viewport()->update();
      },
      this);
  // A single-shot timer: each start gives one repaint 60 ms later, and an animation goes on only
  // if it is started again.
  pulse_ = new QTimer(this);
  pulse_->setSingleShot(true);
  pulse_->setInterval(60);
  connect(pulse_, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
}

// The light counterpart of refresh(): it moves the bars and repaints, but does not measure headers
// or set scroll ranges. A change in the number of rows, the column widths or the zoom needs
// refresh() instead.
void DataGrid::grid_changed() {
  sync_scroll_from_model();
  report_shown_rows();
  editor_->follow_cell();
  viewport()->update();
}

// Tries the bound actions first, then typing that starts an edit, and leaves the rest to the
// scroll area.
void DataGrid::keyPressEvent(QKeyEvent* event) {
  // Bound keys normally never get here (the registry's application filter takes them).
  if (KitEnv* env = kit_env();
      env && env->actions().dispatch(this, QKeySequence(event->keyCombination()))) {
    event->accept();
    return;
  }
  // Tells the editor that Ctrl, Alt or Meta is held, so that it can tell a shortcut from typed
  // text.
  const bool command =
      (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
  if (editor_->type_to_edit(event->text(), command, false)) {
    event->accept();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void DataGrid::inputMethodEvent(QInputMethodEvent* event) {
  if (editor_->input_method_event(event)) event->accept();
  else event->ignore();
}

QVariant DataGrid::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    // Input methods are offered only while the grid is editable.
    case Qt::ImEnabled: return model_.settings().editable;
    case Qt::ImCursorRectangle: {
      const auto& sel = model_.selection();
      const auto box = sel ? cell_rect(sel->active.row, sel->active.column) : std::nullopt;
      if (!box) return QRect();
      // cell_rect counts from the viewport's corner, but Qt expects this widget's coordinates.
      return box->toAlignedRect().translated(viewport()->pos());
    }
    default: return QAbstractScrollArea::inputMethodQuery(query);
  }
}

ContextMenu* DataGrid::context_menu() const {
  // A closed menu lingers until its deferred deletion.
  return menu_ && menu_->isVisible() ? menu_.data() : nullptr;
}

// A press must have set the model's menu target beforehand; without one no menu opens. The menu is
// placed in window coordinates, hence the mapping.
void DataGrid::show_menu(QPointF viewport_pos) {
  if (!model_.menu_target()) return;
  const QPoint at = viewport()->mapTo(window(), viewport_pos.toPoint());
  menu_ = open_grid_menu(*this, at);
}

// The panel is created on the first opening and only hidden on closing, so later openings reuse
// it.
void DataGrid::open_details() {
  if (!details_) {
    details_ = new RowDetailsPanel(*this, this);
    connect(details_, &RowDetailsPanel::close_requested, this, &DataGrid::close_details);
  }
  // Set before place_details(), which does nothing while the flag is false. The margin comes
  // before it as well, because the panel is placed against the narrowed viewport.
  details_open_ = true;
  setViewportMargins(0, 0, kDetailsPanelWidth, 0);
  details_->show();
  place_details();
  refresh();
}

void DataGrid::close_details() {
  details_open_ = false;
  if (details_) details_->hide();
  setViewportMargins(0, 0, 0, 0);
  // Gives the keys back to the grid, as the hidden panel may have had the focus.
  setFocus(Qt::OtherFocusReason);
  refresh();
}

void DataGrid::place_details() {
  if (!details_ || !details_open_) return;
  const QRect vp = viewport()->geometry();
  // QRect::right() is the last pixel inside the rectangle, so the panel starts one further on. It
  // takes the grid's full height, beside the header too.
  details_->setGeometry(vp.right() + 1, 0, kDetailsPanelWidth, height());
  details_->sync();
}

// All rows share one height, which lets the code turn a row into a position by multiplying and
// back by dividing. The base is 26 pixels at 100% zoom, so 39 at 150%, rounded to whole pixels;
// columns with formats go through grid_row_height.
int DataGrid::row_height() const {
  const int base = static_cast<int>(std::lround(26.0 * zoom_percent(font_zoom_step()) / 100.0));
  if (model_.settings().formats.empty()) return base;
  return grid_row_height(base, model_.settings().formats, model_.visible_columns());
}

// The width comes from the number of loaded rows, so loading more can move the left edge of each
// column.
float DataGrid::gutter() const { return gutter_width(model_.loaded_row_count()); }

// Frozen columns count like the others, since they keep their place in the scrolled width; hidden
// ones take none.
float DataGrid::content_width() const {
  float w = gutter();
  for (const auto& c : model_.columns()) {
    if (!c.hidden) w += c.width;
  }
  return w;
}

// The viewport y of row 0, which turns negative once the list is scrolled past the header's
// height. Row d starts at this value plus d times row_height().
int DataGrid::first_row_y() const {
  return (model_.columns().empty() ? 0 : kHeaderHeight) - verticalScrollBar()->value();
}

bool DataGrid::follow_zoom() { return model_.set_zoom_percent(zoom_percent(font_zoom_step())); }

// Brings the whole view in line with the model. The steps depend on each other: zoom comes before
// the header measures, then the scroll ranges, then the position within them, and last what hangs
// on the position, such as the shown rows, the editor and the overlays.
void DataGrid::refresh() {
  follow_zoom();
  const auto measure = [](std::string_view text, int weight, float px) -> float {
    if (text.empty()) return 0;
    return static_cast<float>(
        QFontMetricsF(weighted(mono_font(px), weight)).horizontalAdvance(qs(text)));
  };
  for (std::size_t i = 0; i < model_.columns().size(); ++i) measure_header(model_, i, measure);

  const int vw = viewport()->width();
  // The height left for rows; never negative, even if the viewport is lower than the header.
  const int body =
      std::max(0, viewport()->height() - (model_.columns().empty() ? 0 : kHeaderHeight));
  model_.set_viewport_width(static_cast<float>(vw));
  // A new range clamps the bars' old values, and the clamped value would be written back
  // over the model's place: a shorter result would open near its end and fetch at once.
  const float want_x = model_.scroll_x();
  const float want_y = model_.scroll_y();
  setting_ranges_ = true;
  horizontalScrollBar()->setRange(0,
                                  std::max(0, static_cast<int>(std::ceil(content_width())) - vw));
  horizontalScrollBar()->setPageStep(std::max(1, vw));
  horizontalScrollBar()->setSingleStep(20);
  // Computed in 64 bits because large results overflow an int: 100,000,000 rows of 26 pixels make
  // 2,600,000,000. The bar's range is an int, so the maximum is capped at INT32_MAX. Otherwise it
  // is the rows' height less the body: 1,000 rows of 26 in a body of 500 give 25,500, where the
  // last row ends at the bottom edge.
  const auto rows_height = static_cast<long long>(model_.total_rows()) * row_height();
  verticalScrollBar()->setRange(0, static_cast<int>(std::min<long long>(
                                       INT32_MAX, std::max<long long>(0, rows_height - body))));
  verticalScrollBar()->setPageStep(std::max(1, body));
  verticalScrollBar()->setSingleStep(row_height());
  setting_ranges_ = false;
  model_.set_scroll_x(want_x);
  model_.set_scroll_y(want_y);
  sync_scroll_from_model();
  report_shown_rows();
  editor_->follow_cell();
  // Commands that change the selection or start an edit drop the menu target.
  if (menu_ && !model_.menu_target()) menu_->close_menu();
  if (details_open_ && details_) details_->sync();
  sync_overlays();
  viewport()->update();
}

void DataGrid::sync_scroll_from_model() {
  // The model's horizontal offset is zero or negative, as the content moves left, while the bar
  // counts up from zero. The vertical offset has the same sign in both.
  const int x = static_cast<int>(std::lround(-model_.clamp_horizontal_scroll()));
  if (horizontalScrollBar()->value() != x) horizontalScrollBar()->setValue(x);
  // A new result or a filter puts the list back at the top.
  const int y = static_cast<int>(std::lround(model_.scroll_y()));
  if (verticalScrollBar()->value() != y) verticalScrollBar()->setValue(y);
  // Scrolls just far enough to show the requested row: one above goes to the top edge, one below
  // to the bottom edge, and one in view moves nothing. With rows of 26, a body of 520 and the bar
  // at 0, row 30 ends at 806, so the bar goes to 286.
  if (auto row = model_.take_reveal_row()) {
    const int top = static_cast<int>(*row) * row_height();
    const int body = viewport()->height() - kHeaderHeight;
    auto* v = verticalScrollBar();
    if (top < v->value()) v->setValue(top);
    else if (top + row_height() > v->value() + body) v->setValue(top + row_height() - body);
  }
  // A place past the end stays where the bar stopped.
  model_.set_scroll_y(static_cast<float>(verticalScrollBar()->value()));
}

// A half-open range, empty when there is no room for rows. With rows of 26, a body of 100 and the
// bar at 30, first is 30 / 26 = 1 and end is 129 / 26 + 1 = 5, so rows 1 to 4 are in view. Both
// ends are held to the number of rows.
std::pair<std::size_t, std::size_t> DataGrid::visible_range() const {
  const int h = row_height();
  const int body = viewport()->height() - (model_.columns().empty() ? 0 : kHeaderHeight);
  const std::size_t total = model_.total_rows();
  const int scroll = verticalScrollBar()->value();
  const auto first = std::min(total, static_cast<std::size_t>(scroll / h));
  // Every row that reaches into the body, the last one perhaps in part.
  const auto end =
      body <= 0 ? first : std::min(total, static_cast<std::size_t>((scroll + body - 1) / h + 1));
  return {first, std::max(first, end)};
}

void DataGrid::report_shown_rows() {
  const auto [first, end] = visible_range();
  model_.rows_shown(first, end);
}

// Reads the bars instead of the deltas and repaints the whole viewport: the header, gutter and
// frozen columns do not move with the rest, so shifting the old pixels would be wrong.
void DataGrid::scrollContentsBy(int, int) {
  // A clamp while the ranges are set is no scroll of the user's (refresh puts the place back).
  if (setting_ranges_) return;
  model_.set_scroll_x(-static_cast<float>(horizontalScrollBar()->value()));
  model_.set_scroll_y(static_cast<float>(verticalScrollBar()->value()));
  report_shown_rows();
  editor_->follow_cell();
  viewport()->update();
}

// The panel and the copy notice follow the new size first; refresh() then computes the ranges from
// the new viewport.
void DataGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  place_details();
  if (copy_view_) copy_view_->place();
  refresh();
}

// Takes one snapshot of the columns' places for painting and hit tests. visible, left and frozen
// run in parallel, one entry per visible column. With a gutter of 40, three columns of 100, scroll
// -150 and column 1 frozen, the left edges are -110, 40 and 90, so column 2 lies partly under
// column 1.
DataGrid::Layout DataGrid::layout() const {
  Layout l;
  l.shape = model_.shape();
  l.visible = l.shape.visible;
  l.content_width = content_width();
  l.gutter = gutter();
  const float x = model_.scroll_x();
  const auto [frozen, edge] = model_.frozen_columns(l.visible, x);
  l.frozen_edge = edge;
  l.any_frozen = !frozen.empty();
  l.gutter_left = 0;
  float natural = l.gutter;
  float frozen_left = l.gutter;
  for (const std::size_t v : l.visible) {
    const bool f = std::ranges::find(frozen, v) != frozen.end();
    l.frozen.push_back(f);
    l.left.push_back(f ? frozen_left : natural + x);
    if (f) frozen_left += model_.columns()[v].width;
    // Advances for frozen columns too, so the ones after them keep their scrolled places.
    natural += model_.columns()[v].width;
  }
  return l;
}

// In viewport coordinates, and possibly outside the viewport when the cell is scrolled away. A row
// past the end or a hidden column has no rectangle.
std::optional<QRectF> DataGrid::cell_rect(std::size_t display_row, std::size_t column) const {
  if (display_row >= model_.total_rows()) return std::nullopt;
  const Layout l = layout();
  for (std::size_t i = 0; i < l.visible.size(); ++i) {
    if (l.visible[i] != column) continue;
    const float y = static_cast<float>(first_row_y()) +
                    static_cast<float>(display_row) * static_cast<float>(row_height());
    return QRectF(l.left[i], y, model_.columns()[column].width, row_height());
  }
  return std::nullopt;
}

// The part of the viewport in which this column's cells can be seen: below the header and, for a
// column that scrolls, right of the frozen ones that would cover it. A rectangle from cell_rect
// may reach beyond it.
QRectF DataGrid::cell_area(std::size_t column) const {
  const Layout l = layout();
  float left = 0;
  for (std::size_t i = 0; i < l.visible.size(); ++i) {
    if (l.visible[i] == column && !l.frozen[i]) left = l.frozen_edge;
  }
  const float top = model_.columns().empty() ? 0.0f : static_cast<float>(kHeaderHeight);
  return {left, top, std::max(0.0f, static_cast<float>(viewport()->width()) - left),
          std::max(0.0f, static_cast<float>(viewport()->height()) - top)};
}

// The top is always 0, since the header does not scroll with the rows.
std::optional<QRectF> DataGrid::header_rect(std::size_t column) const {
  if (model_.columns().empty()) return std::nullopt;
  const Layout l = layout();
  for (std::size_t i = 0; i < l.visible.size(); ++i) {
    if (l.visible[i] == column)
      return QRectF(l.left[i], 0, model_.columns()[column].width, kHeaderHeight);
  }
  return std::nullopt;
}

std::optional<QString> DataGrid::header_type_label(std::size_t column) const {
  // The ui:: is needed, as the member's own name hides the free function inside the class.
  return ui::header_type_label(model_, column);
}

// Finds the column and header part under a point. The body, the gutter and the space beside the
// columns give none; the gutter is tested first because scrolled columns run under it.
std::optional<DataGrid::HeaderHit> DataGrid::header_hit(const Layout& l, QPointF pos) const {
  if (model_.columns().empty() || pos.y() >= kHeaderHeight) return std::nullopt;
  if (pos.x() >= l.gutter_left && pos.x() < l.gutter_left + l.gutter) return std::nullopt;
  const auto i = column_slot_at(l, pos.x());
  if (!i) return std::nullopt;
  const std::size_t c = l.visible[*i];
  const QRectF cell(l.left[*i], 0, model_.columns()[c].width, kHeaderHeight);
  const HeaderCellLayout parts = header_cell_layout(model_, c, cell);
  // Tested before the buttons, so the resize strip wins where they overlap. It needs no right
  // limit, because column_slot_at has already placed the point inside this column.
  if (pos.x() >= parts.resize.left()) return HeaderHit{c, HeaderPart::Resize};
  if (parts.sort && parts.sort->contains(pos)) return HeaderHit{c, HeaderPart::Sort};
  if (parts.filter && parts.filter->contains(pos)) return HeaderHit{c, HeaderPart::Filter};
  return HeaderHit{c, HeaderPart::Content};
}

// Returns a position in l.visible, not a column index. A shared border belongs to the column on
// its right. In the example at layout(), x = 100 lies in both column 1 and column 2, and the first
// pass returns the frozen column 1.
std::optional<std::size_t> DataGrid::column_slot_at(const Layout& l, double x) const {
  // Frozen columns lie over the scrolled ones, so they are looked at first.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < l.visible.size(); ++i) {
      if (l.frozen[i] != (pass == 0)) continue;
      const double left = l.left[i];
      if (x >= left && x < left + model_.columns()[l.visible[i]].width) return i;
    }
  }
  return std::nullopt;
}

// Rows scrolled up lie under the header, so a point on the header belongs to no row. With the list
// scrolled by 30, a point 10 pixels below the header has offset 40, which is row 1 at a height of
// 26.
std::optional<std::size_t> DataGrid::body_row_at(double y) const {
  if (model_.columns().empty() || y < kHeaderHeight) return std::nullopt;
  const double offset = y - first_row_y();
  if (offset < 0) return std::nullopt;
  const auto d = static_cast<std::size_t>(offset / row_height());
  if (d >= model_.total_rows()) return std::nullopt;
  return d;
}

// Clicks on one column go from ascending to descending to no sort; another column starts again at
// ascending.
void DataGrid::cycle_sort(std::size_t column) {
  std::optional<SortDirection> next = SortDirection::Ascending;
  if (const auto& sort = model_.sort(); sort && sort->column == column)
    next = sort->direction == SortDirection::Ascending
               ? std::optional<SortDirection>(SortDirection::Descending)
               : std::nullopt;
  model_.request_sort(column, next);
}

// Fits the width to the content, between the header's minimum and 900 pixels at 100% zoom (1,350
// at 150%). The minimum wins over the limit: content of 2,000 gives 900, but 950 if the header
// needs 950.
void DataGrid::autofit(std::size_t column) {
  if (column >= model_.columns().size()) return;
  const float lo = std::max(model_.columns()[column].header.min_header_width, kMinColumnWidth);
  const float w = std::max(model_.autofit_column(column), lo);
  const float limit = 900.0f * static_cast<float>(model_.settings().zoom_percent) / 100.0f;
  model_.set_column_width(column, std::min(w, std::max(lo, limit)));
  refresh();
}

// The new width is the distance from the column's left edge to the pointer. With the edge at 140,
// a pointer at 300 gives 160, while one at 150 would give 10 and is raised to the minimum.
void DataGrid::resize_column_to_pointer(std::size_t column, double pointer_x) {
  if (column >= model_.columns().size()) return;
  const auto& cols = model_.columns();
  float left = model_.scroll_x() + gutter();
  for (std::size_t i = 0; i < column; ++i) {
    if (!cols[i].hidden) left += cols[i].width;
  }
  // A frozen column's border is dragged where it is drawn, not where it would scroll to.
  if (model_.pinned_columns().contains(column) && !cols[column].hidden) {
    float frozen_left = gutter();
    for (const std::size_t p : model_.pinned_columns()) {
      if (p < column && !cols[p].hidden) frozen_left += cols[p].width;
    }
    // The further right of the two is where the column is drawn: a pinned column stays at its
    // scrolled place until that would pass under the pinned ones before it.
    left = std::max(left, frozen_left);
  }
  const float minimum = std::max(cols[column].header.min_header_width, kMinColumnWidth);
  model_.set_column_width(column, std::max(static_cast<float>(pointer_x) - left, minimum));
  refresh();
}

// The gutter is excluded before the columns are searched, because scrolled columns may lie under
// it.
std::optional<CellTarget> DataGrid::cell_at(QPointF pos) const {
  const auto d = body_row_at(pos.y());
  if (!d) return std::nullopt;
  const Layout l = layout();
  if (pos.x() >= l.gutter_left && pos.x() < l.gutter_left + l.gutter) return std::nullopt;
  if (const auto i = column_slot_at(l, pos.x()))
    return CellTarget{model_.shape().row_ref(*d), l.visible[*i]};
  return std::nullopt;
}

// Sorts a press into header button, corner, column, cell button, row or cell. A left press acts or
// selects; a right press sets the menu target and then opens the menu. Presses beyond the last row
// or column leave the selection as it is.
void DataGrid::mousePressEvent(QMouseEvent* event) {
  const QPointF pos = event->position();
  const bool left = event->button() == Qt::LeftButton;
  if (!left && event->button() != Qt::RightButton)
    return QAbstractScrollArea::mousePressEvent(event);
  // A press anywhere on the grid ends an inline edit, as selecting does.
  if (editor_->inline_open()) editor_->commit_edit();
  // The old menu's closing clears the menu target, so it goes before the new target is set.
  if (!left && menu_) menu_->close_menu();
  const Modifiers mods{.shift = (event->modifiers() & Qt::ShiftModifier) != 0,
                       .ctrl = (event->modifiers() & Qt::ControlModifier) != 0};
  const auto press = [&](const GridTarget& target) {
    if (left) model_.select_with_modifiers(target, mods);
    else
      model_.select_for_menu(static_cast<float>(pos.x()), static_cast<float>(pos.y()), target,
                             target);
  };
  // Taken after the edit is committed and the old menu closed, so the hit tests see the state they
  // leave.
  const Layout l = layout();
  const bool in_gutter = pos.x() >= l.gutter_left && pos.x() < l.gutter_left + l.gutter;
  // Comes before the early returns, so a press on an empty grid or beside the cells gives the grid
  // the focus too.
  setFocus(Qt::MouseFocusReason);
  if (model_.columns().empty()) return;
  if (pos.y() < kHeaderHeight) {
    const auto hit = header_hit(l, pos);
    // Only a left press works the header's buttons; a right press on one falls through and opens
    // the column's menu. For a resize the column is only remembered here, and mouseMoveEvent
    // changes the width.
    if (hit && left && hit->part != HeaderPart::Content) {
      if (hit->part == HeaderPart::Sort) cycle_sort(hit->column);
      else if (hit->part == HeaderPart::Filter) open_column_filter(hit->column, pos);
      else resizing_ = hit->column;
    } else if (in_gutter) {
      if (left) model_.select_target(AllTarget{});
      else
        model_.select_for_menu(static_cast<float>(pos.x()), static_cast<float>(pos.y()),
                               AllTarget{}, AllTarget{});
    } else if (hit) {
      press(ColumnTarget{hit->column});
    }
    if (!left) show_menu(pos);
    viewport()->update();
    return;
  }
  const double offset = pos.y() - first_row_y();
  if (offset < 0) return;
  const auto d = static_cast<std::size_t>(offset / row_height());
  if (d >= model_.total_rows()) return;
  const RowRef ref = model_.shape().row_ref(d);
  if (!in_gutter) {
    // A cell's buttons act without touching the selection.
    if (const auto button = cell_button_at(l, pos)) {
      if (left && button->link) {
        // The encoded form, as the desktop expects a URL; xdg-open may block for a moment.
        const std::string url =
            QUrl(QString::fromStdString(*button->link)).toEncoded().toStdString();
        // The job outlives this handler, so it holds its own copy of the URL.
        run_job(
            this, [url] { return platform::open_with_desktop(url); }, [](bool) {});
      } else if (const auto c = cell_at(pos); left && c) {
        open_foreign_key(ref, c->column);  // the other button a cell has
      }
      // Returns for a right press as well, so no menu opens over a cell's button.
      return;
    }
  }
  if (in_gutter) press(RowTarget{ref});
  else if (const auto c = cell_at(pos)) press(*c);
  else return;
  // Must follow press(), which sets the target that show_menu() asks for.
  if (!left) show_menu(pos);
  // Carries out a reveal or a scroll that the selection may have left in the model.
  sync_scroll_from_model();
  viewport()->update();
}

// During a drag only the width changes. Otherwise works out what lies under the pointer, sets the
// tip and cursor, and repaints when the hover state differs.
void DataGrid::mouseMoveEvent(QMouseEvent* event) {
  const QPointF pos = event->position();
  // Also asks whether the button is still down, so a release that never reached the grid does not
  // leave the column stuck to the pointer.
  if (resizing_ && (event->buttons() & Qt::LeftButton)) {
    resize_column_to_pointer(*resizing_, pos.x());
    return;
  }
  const Layout l = layout();
  const auto hit = header_hit(l, pos);
  std::optional<std::size_t> row;
  if (pos.y() >= kHeaderHeight || model_.columns().empty()) {
    const double offset = pos.y() - first_row_y();
    if (offset >= 0 && offset / row_height() < static_cast<double>(model_.total_rows()))
      row = static_cast<std::size_t>(offset / row_height());
  }
  const std::optional<std::size_t> header = hit ? std::optional(hit->column) : std::nullopt;
  const bool gutter = row && pos.x() >= l.gutter_left && pos.x() < l.gutter_left + l.gutter;
  // Tips go through the kit's tooltips, which read the viewport's tip text.
  QString tip;
  std::optional<QRectF> button;
  if (hit) {
    // The search always succeeds, as header_hit took the column from this same list.
    const std::size_t i =
        static_cast<std::size_t>(std::ranges::find(l.visible, hit->column) - l.visible.begin());
    const QRectF cell(l.left[i], 0, model_.columns()[hit->column].width, kHeaderHeight - 1);
    tip = header_tooltip(model_, hit->column, cell, pos);
    const HeaderCellLayout parts = header_cell_layout(model_, hit->column, cell);
    // The last match wins, so the resize strip comes last to take precedence, as it does in
    // header_hit.
    for (const auto& b : {parts.filter, parts.sort, std::optional<QRectF>(parts.resize)}) {
      if (b && b->contains(pos)) button = b;
    }
  } else if (row && !gutter) {
    if (const auto b = cell_button_at(l, pos)) {
      tip = b->tooltip;
      button = b->box;
    }
  }
  // Moves arrive in quick succession, so the viewport is repainted only when something it
  // highlights has changed.
  if (header != hover_header_ || row != hover_row_ || gutter != hover_gutter_ ||
      button != hover_button_) {
    hover_header_ = header;
    hover_row_ = row;
    hover_gutter_ = gutter;
    hover_button_ = button;
    viewport()->update();
  }
  // header_hit gives nothing over the gutter, so the corner that selects everything gets its tip
  // here.
  const bool corner = !model_.columns().empty() && pos.y() < kHeaderHeight &&
                      pos.x() >= l.gutter_left && pos.x() < l.gutter_left + l.gutter;
  if (corner) tip = QString::fromUtf8(kSelectAllTooltip);
  viewport()->setToolTip(tip);
  viewport()->setCursor(hit && hit->part == HeaderPart::Resize ? Qt::SizeHorCursor
                        : pos.y() < kHeaderHeight || button    ? Qt::PointingHandCursor
                                                               : Qt::ArrowCursor);
  QAbstractScrollArea::mouseMoveEvent(event);
}

void DataGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) resizing_.reset();
  QAbstractScrollArea::mouseReleaseEvent(event);
}

// On a header's edge it fits the column, and on a cell without Shift or Ctrl it starts an edit.
// With a modifier the click goes on to the selection instead.
void DataGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  const auto hit = header_hit(layout(), event->position());
  if (event->button() == Qt::LeftButton && hit && hit->part == HeaderPart::Resize) {
    resizing_.reset();
    autofit(hit->column);
    return;
  }
  const bool plain = !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
  if (event->button() == Qt::LeftButton && plain && event->position().y() >= kHeaderHeight) {
    if (const auto cell = cell_at(event->position())) {
      editor_->begin_edit(cell->row, cell->column, std::nullopt, false);
      return;
    }
  }
  // Qt sends this event in place of the second press. Passing it on lets two quick clicks on a
  // sort button count as two.
  mousePressEvent(event);
}

// No more moves arrive once the pointer has left, so the highlights would stay if they were not
// cleared here.
void DataGrid::leaveEvent(QEvent* event) {
  hover_header_.reset();
  hover_button_.reset();
  hover_row_.reset();
  hover_gutter_ = false;
  viewport()->update();
  QAbstractScrollArea::leaveEvent(event);
}

}  // namespace tavoln::ui
