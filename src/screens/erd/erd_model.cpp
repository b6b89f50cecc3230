// The diagram tab's state: loading, graph, placement, viewport and stored arrangement.
#include "screens/erd/erd_model.h"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "components/ui/jobs.h"
#include "db/base/overloaded.h"
#include "db/open.h"
#include "db/table_reads.h"
#include "host/host.h"
#include "screens/erd/erd_fonts.h"
#include "store/erd_layouts.h"
#include "store/identity.h"
#include "store/prefs.h"

namespace tavoln::ui {
namespace {

// Takes the diagram from load to drag: a job reads the table structures, which become a graph,
// then measured texts, then boxes, then a view fitted to the canvas. Boxes and tables share their
// indices, and the names kept beside the boxes let a later layout find earlier positions after
// those indices change. Pointer calls act through one drag state, which pans the view or moves a
// box, and a finished move is stored in the preferences. Changes to what is seen are announced by
// changed().
constexpr int kFrameMs = 16;

std::vector<db::ErdSize> sizes_of(const std::vector<db::ErdBox>& boxes) {
  std::vector<db::ErdSize> out;
  out.reserve(boxes.size());
  for (const db::ErdBox& b : boxes) out.push_back({b.w, b.h});
  return out;
}

// The whole pass, from the measured widths: sizes, automatic arrangement, stored and previous
// positions. Runs on any thread.
db::ErdPlacement place(const std::vector<db::ErdTable>& tables,
                       const std::vector<db::ErdEdge>& edges, bool keys_only,
                       const db::ErdMeasureTable& measured,
                       const std::optional<db::ErdStoredLayout>& stored,
                       const std::vector<db::ErdNamedBox>& previous, bool manual) {
  const auto sizes = db::erd_box_sizes(tables, keys_only, measured);
  const auto automatic = db::erd_auto_layout(tables, edges, sizes);
  return db::erd_place_boxes(tables, sizes, automatic, stored ? &*stored : nullptr, previous,
                             manual);
}

}  // namespace

ErdModel::ErdModel(db::Connection connection, std::optional<std::string> focus, QObject* parent)
    : QObject(parent),
      connection_(std::move(connection)),
      focus_(std::move(focus)),
      measured_(std::make_shared<db::ErdMeasureTable>()),
      measure_(&erd_measure_texts) {
  // The clock has to run before load() or any animation asks now() for the time.
  elapsed_.start();
  frame_timer_.setInterval(kFrameMs);
  connect(&frame_timer_, &QTimer::timeout, this, &ErdModel::step_animation);
  // The first changed() fires inside the constructor, before anyone can be connected, so a view
  // has to read the initial state itself.
  load();
}

// Seconds, from the injected clock when there is one.
double ErdModel::now() const { return clock_ ? clock_() : double(elapsed_.nsecsElapsed()) / 1e9; }

bool ErdModel::is_postgres() const {
  return db::connection_dialect(connection_) == db::DbKind::Postgres;
}

void ErdModel::load() {
  loading_ = true;
  error_.reset();
  emit changed();
  // The job works on its own copy of the connection and reads nothing from the model; the result
  // is applied in the second callback.
  run_db_job(
      this, [c = connection_] { return db::load_all_table_structures(c, false); },
      [this](std::expected<std::vector<db::TableStructure>, std::string> result) {
        apply_load(std::move(result));
      });
}

void ErdModel::apply_load(std::expected<std::vector<db::TableStructure>, std::string> result) {
  loading_ = false;
  if (!result) {
    // Structures and graph from an earlier load are kept on failure, but empty_state() reports the
    // error ahead of them.
    error_ = std::move(result.error());
  } else {
    error_.reset();
    structures_ = std::move(*result);
    rebuild_graph();
  }
  emit changed();
}

void ErdModel::rebuild_graph() {
  if (!structures_) return;
  graph_ = db::build_erd_graph(*structures_, focus_, depth_);
  draw_order_.resize(graph_.tables.size());
  std::iota(draw_order_.begin(), draw_order_.end(), std::size_t{0});
  // Selection, hover, drag, menu and animation all refer to tables by index, and the new graph
  // numbers them differently, so none may survive it.
  selected_.reset();
  hovered_.reset();
  drag_ = std::monostate{};
  context_menu_.reset();
  stop_animation();
  ++graph_generation_;
  needs_layout_ = true;
  needs_fit_ = true;
  run_layout();
}

void ErdModel::run_layout() {
  // With no tables there is nothing to place: the old boxes are dropped and the request counts as
  // done.
  if (!needs_layout_ || graph_.tables.empty()) {
    if (graph_.tables.empty()) {
      boxes_.clear();
      box_names_.clear();
      needs_layout_ = false;
    }
    return;
  }
  // Each distinct text is measured once on this thread; the pass reads the table.
  const auto missing = db::erd_texts_to_measure(graph_.tables, measured_.get());
  if (!missing.empty()) {
    // A layout job may still be reading the shared table on another thread, so new widths go into
    // a copy that then replaces it, rather than into the table itself.
    auto grown = std::make_shared<db::ErdMeasureTable>(*measured_);
    measure_(missing, *grown);
    measured_ = std::move(grown);
  }
  std::optional<db::ErdStoredLayout> stored;
  const DbPrefsStore& store = host().prefs_store();
  if (const DiagramLayout* l =
          find_erd_layout(store.entries, db::connection_identity(connection_), diagram_key()))
    stored = *l;
  std::vector<db::ErdNamedBox> previous;
  // Both vectors are indexed by `i` below, so the shorter one sets the limit.
  const std::size_t known = std::min(boxes_.size(), box_names_.size());
  previous.reserve(known);
  for (std::size_t i = 0; i < known; ++i) previous.push_back({box_names_[i], boxes_[i]});

  // Small graphs are placed at once on this thread, so their boxes exist when the call returns;
  // larger ones go to a job.
  if (graph_.tables.size() <= kErdPoolLayoutTables) {
    apply_placement(place(graph_.tables, graph_.edges, keys_only_, *measured_, stored, previous,
                          manual_layout_));
    return;
  }
  const std::uint64_t generation = graph_generation_;
  layout_generation_running_ = generation;
  boxes_.clear();  // nothing is drawn until the new boxes arrive
  box_names_.clear();
  run_job(
      this,
      [tables = graph_.tables, edges = graph_.edges, keys = keys_only_, measured = measured_,
       stored = std::move(stored), previous = std::move(previous), manual = manual_layout_] {
        return place(tables, edges, keys, *measured, stored, previous, manual);
      },
      [this, generation](db::ErdPlacement placement) {
        // A pooled layout for a newer graph records its own generation: once 6 is recorded, the
        // result of 5 no longer matches and is dropped.
        if (layout_generation_running_ != generation) return;  // the graph changed since
        layout_generation_running_.reset();
        apply_placement(std::move(placement));
        emit changed();
      });
}

void ErdModel::apply_placement(db::ErdPlacement placement) {
  boxes_ = std::move(placement.boxes);
  // The placement decides whether the arrangement still counts as manual, which in turn sets the
  // tooltip and the next layout's input.
  manual_layout_ = placement.manual_layout;
  box_names_.clear();
  box_names_.reserve(graph_.tables.size());
  for (const db::ErdTable& t : graph_.tables) box_names_.push_back(t.name);
  needs_layout_ = false;
  fit_step();
}

void ErdModel::fit_step() {
  // A fit needs both boxes and a canvas width, which can arrive in either order, so this is called
  // after each of them. The request is cleared once met, and later resizes leave the user's view
  // alone.
  if (!needs_fit_ || !placed() || !(canvas_w_ > 0)) return;
  needs_fit_ = false;
  fit_view(false);
}

std::optional<ErdModel::EmptyState> ErdModel::empty_state() const {
  // The cases go from the most to the least pressing: still loading, failed, nothing read yet,
  // focused table gone, no tables.
  if (shows_placeholder()) return std::nullopt;
  if (error_) return EmptyState{Icon::Alert, "Não foi possível ler a estrutura", *error_};
  if (!structures_) return std::nullopt;
  if (focus_ && !graph_.focus_index)
    return EmptyState{Icon::Table, fmt::format("A tabela \"{}\" não existe mais.", *focus_),
                      std::nullopt};
  if (graph_.tables.empty()) return EmptyState{Icon::Diagram, "Nenhuma tabela neste banco.", {}};
  return std::nullopt;
}

bool ErdModel::shows_no_links_notice() const {
  // A lone table without links is no surprise, so the notice needs at least two.
  return !empty_state() && structures_ && graph_.edges.empty() && graph_.tables.size() >= 2;
}

std::string ErdModel::subject() const {
  return focus_ ? *focus_ : target_short_name(db::connection_identity(connection_));
}

std::optional<std::string> ErdModel::counts_text() const {
  if (loading_ || error_) return std::nullopt;
  const std::size_t t = graph_.tables.size(), e = graph_.edges.size();
  return fmt::format("{} {} · {} {}", t, t == 1 ? "tabela" : "tabelas", e,
                     e == 1 ? "relação" : "relações");
}

std::string ErdModel::arrange_tooltip() const {
  return manual_layout_ ? "Organizar automaticamente (desfaz a arrumação manual)"
                        : "Organizar automaticamente";
}

std::string ErdModel::zoom_text() const {
  // Rounded to the nearest whole: a zoom of 0.456 shows as 46%.
  return fmt::format("{}%", static_cast<long>(std::lround(view_.zoom * 100.0f)));
}

void ErdModel::depth_less() {
  // The depth does not go below 1.
  if (depth_ < 2) return;
  --depth_;
  rebuild_graph();
  emit changed();
}

void ErdModel::depth_more() {
  if (!graph_.more_beyond) return;
  ++depth_;
  rebuild_graph();
  emit changed();
}

void ErdModel::toggle_keys_only() {
  keys_only_ = !keys_only_;
  // Row counts change the box sizes, so a new layout is needed, but no new fit is requested and
  // the user's view stays.
  needs_layout_ = true;
  run_layout();
  emit changed();
}

void ErdModel::rearrange() {
  DbPrefsStore& store = host().prefs_store();
  // The stored arrangement goes first, even when no boxes exist yet, so that a pending or later
  // layout does not bring it back.
  drop_erd_layout(store.entries, db::connection_identity(connection_), diagram_key());
  save_db_prefs(store.path, store.entries);
  manual_layout_ = false;
  if (!placed()) {
    emit changed();
    return;
  }
  const auto positions = db::erd_auto_layout(graph_.tables, graph_.edges, sizes_of(boxes_));
  db::ErdViewport target = view_;
  if (canvas_w_ > 0 && canvas_h_ > 0) {
    // The fit has to be computed for the final positions, while boxes_ still holds the starting
    // ones for the animation; hence the copy.
    std::vector<db::ErdBox> moved = boxes_;
    for (std::size_t i = 0; i < moved.size(); ++i) {
      moved[i].x = positions[i].x;
      moved[i].y = positions[i].y;
    }
    if (auto fit = db::erd_fit(moved, canvas_w_, canvas_h_)) target = *fit;
  }
  start_animation(positions, target);
  emit changed();
}

void ErdModel::fit_view(bool animate) {
  const auto fit = db::erd_fit(boxes_, canvas_w_, canvas_h_);
  if (!fit) return;
  if (animate) {
    // The boxes' targets are their present positions, so only the view moves.
    std::vector<db::ErdPoint> here;
    here.reserve(boxes_.size());
    for (const db::ErdBox& b : boxes_) here.push_back({b.x, b.y});
    start_animation(std::move(here), *fit);
  } else {
    view_ = *fit;
  }
  emit changed();
}

void ErdModel::zoom_by(float factor) {
  view_ = db::erd_zoom_about(view_, factor, canvas_w_ / 2, canvas_h_ / 2);
  // A running animation would overwrite the new view at its next step.
  stop_animation();
  emit changed();
}

void ErdModel::clear_selection() {
  selected_.reset();
  context_menu_.reset();
  emit changed();
}

void ErdModel::set_canvas_size(float width, float height) {
  if (width == canvas_w_ && height == canvas_h_) return;
  canvas_w_ = width;
  canvas_h_ = height;
  fit_step();
  emit changed();
}

void ErdModel::set_shown(bool shown) {
  shown_ = shown;
  // Hiding stops the ticks but keeps the animation. Steps go by the clock and not by a tick count,
  // so time passes while hidden.
  if (!shown) frame_timer_.stop();
  else if (animation_ && !frame_timer_.isActive()) frame_timer_.start();
}

void ErdModel::start_animation(std::vector<db::ErdPoint> to, const db::ErdViewport& to_view) {
  animation_ = db::erd_start_animation(boxes_, view_, std::move(to), to_view, now());
  if (shown_) frame_timer_.start();
}

void ErdModel::stop_animation() {
  animation_.reset();
  frame_timer_.stop();
}

void ErdModel::step_animation() {
  if (!animation_) {
    frame_timer_.stop();
    return;
  }
  // The step writes into boxes_ and view_ directly and returns true once it has reached the end.
  if (db::erd_animation_step(*animation_, now(), boxes_, view_)) stop_animation();
  emit changed();
}

void ErdModel::press_table(std::size_t i, QPointF point, bool double_press) {
  if (i >= graph_.tables.size() || !placed()) return;
  context_menu_.reset();
  if (double_press) {
    // With the drag cleared, the release that follows a double click has no move to save.
    drag_ = std::monostate{};
    emit view_event(view_event::OpenTable{graph_.tables[i].name});
    return;
  }
  stop_animation();
  selected_ = i;
  // Moving the index to the back of the order draws this box last, and so on top.
  std::erase(draw_order_, i);
  draw_order_.push_back(i);
  const db::ErdPoint at{float((point.x() - view_.pan_x) / view_.zoom),
                        float((point.y() - view_.pan_y) / view_.zoom)};
  // The grab is the pointer's offset inside the box, in diagram units. With pan 50 and zoom 2, a
  // press at pixel 250 is at 100; a box at 80 gives 20. Moving to pixel 270 gives 110 - 20 = 90,
  // so the box does not jump to the pointer.
  drag_ = Moving{i, {at.x - boxes_[i].x, at.y - boxes_[i].y}, false};
  emit changed();
}

void ErdModel::press_table_menu(std::size_t i, QPointF window_pos) {
  if (i >= graph_.tables.size()) return;
  selected_ = i;
  context_menu_ = ContextMenuAt{window_pos, i};
  emit changed();
}

void ErdModel::press_background(QPointF point) {
  context_menu_.reset();
  selected_.reset();
  stop_animation();
  drag_ = Panning{point, view_};
  emit changed();
}

void ErdModel::pointer_move(QPointF point, bool left_held) {
  if (std::holds_alternative<std::monostate>(drag_)) return;
  // The button was let go without a release being seen, so the drag ends here and a moved box is
  // still saved.
  if (!left_held) {
    release();
    return;
  }
  std::visit(
      db::Overloaded{[](std::monostate) {},
                     [&](const Panning& p) {
                       // Measured from the press and not from the previous move, so rounding does
                       // not build up: pan 50, pressed at 100, now at 130, gives 80.
                       view_.pan_x = p.at_press.pan_x + float(point.x() - p.pointer.x());
                       view_.pan_y = p.at_press.pan_y + float(point.y() - p.pointer.y());
                     },
                     [&](Moving& m) {
                       // The boxes may have been cleared by a pooled layout since the press.
                       if (m.table >= boxes_.size()) return;
                       boxes_[m.table].x = float((point.x() - view_.pan_x) / view_.zoom) - m.grab.x;
                       boxes_[m.table].y = float((point.y() - view_.pan_y) / view_.zoom) - m.grab.y;
                       m.moved = true;
                     }},
      drag_);
  emit changed();
}

void ErdModel::release() {
  save_layout();
  emit changed();
}

void ErdModel::save_layout() {
  // The drag is taken out first, so it has ended whether or not anything is saved, and a second
  // call finds nothing to store.
  const Drag ended = std::exchange(drag_, std::monostate{});
  const auto* moving = std::get_if<Moving>(&ended);
  // A pan or a plain click on a box must not turn an automatic arrangement into a manual one.
  if (!moving || !moving->moved) return;
  manual_layout_ = true;
  DbPrefsStore& store = host().prefs_store();
  store_erd_layout(store.entries, db::connection_identity(connection_), diagram_key(),
                   db::erd_layout_to_store(graph_.tables, boxes_));
  save_db_prefs(store.path, store.entries);
}

void ErdModel::wheel(db::ErdWheel delta, bool ctrl, bool shift, QPointF point) {
  view_ = db::erd_wheel(view_, delta, ctrl, shift, float(point.x()), float(point.y()));
  stop_animation();
  emit changed();
}

void ErdModel::set_hovered(std::optional<std::size_t> i) {
  // Pointer moves arrive constantly; without this check each one would cause a repaint.
  if (hovered_ == i) return;
  hovered_ = i;
  emit changed();
}

std::optional<std::size_t> ErdModel::table_at(QPointF point) const {
  if (!placed()) return std::nullopt;
  const float x = float((point.x() - view_.pan_x) / view_.zoom);
  const float y = float((point.y() - view_.pan_y) / view_.zoom);
  // Walks from the topmost box down, so the first hit is the one seen.
  for (auto it = draw_order_.rbegin(); it != draw_order_.rend(); ++it) {
    const db::ErdBox& b = boxes_[*it];
    // Left and top edges belong to the box, right and bottom do not: a box at 0 with width 100
    // takes 0 but not 100.
    if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) return *it;
  }
  return std::nullopt;
}

std::vector<ErdModel::MenuCommand> ErdModel::menu_commands(std::size_t i) const {
  if (i >= graph_.tables.size()) return {};
  std::vector<MenuCommand> out{MenuCommand::OpenTable};
  // Left out for the table this diagram is already focused on.
  if (!focus_ || *focus_ != graph_.tables[i].name) out.push_back(MenuCommand::OpenDiagram);
  out.push_back(MenuCommand::Separator);
  out.push_back(MenuCommand::CopyName);
  return out;
}

void ErdModel::run_menu_command(std::size_t i, MenuCommand command) {
  if (i >= graph_.tables.size()) return;
  // Copied before any signal goes out, as a listener could cause the graph to be rebuilt.
  const std::string name = graph_.tables[i].name;
  dismiss_menu();
  switch (command) {
    case MenuCommand::OpenTable: emit view_event(view_event::OpenTable{name}); break;
    case MenuCommand::OpenDiagram: emit view_event(view_event::OpenErd{name}); break;
    case MenuCommand::CopyName: emit copy_requested(name); break;
    case MenuCommand::Separator: break;
  }
}

void ErdModel::dismiss_menu() {
  if (!context_menu_) return;
  context_menu_.reset();
  emit changed();
}

}  // namespace tavoln::ui
