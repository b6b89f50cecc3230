// The ER diagram tab's state and every operation on it: loading the structures, the graph of
// the whole database or of a focus table's neighbourhood, sizing and placing the boxes (on the
// pool for large graphs), pan, zoom, fit and the eased transitions, the pointer gestures and
// the arrangement stored per database in "databases.json". Owned by ErdView; no widgets.
// UI thread only, apart from the load and large layouts that run on the pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QTimer>

#include "db/connection.h"
#include "db/erd/erd_graph.h"
#include "db/erd/erd_layout.h"
#include "db/erd/erd_viewport.h"
#include "db/schema/model.h"
#include "tabs/tab_view.h"

namespace tavoln::ui {

// Above this many tables the sizing and placing pass runs on the pool.
inline constexpr std::size_t kErdPoolLayoutTables = 300;

class ErdModel : public QObject {
  Q_OBJECT
 public:
  // Measures texts in the box styles into the table (the interface fonts by default).
  using Measure = std::function<void(const std::vector<std::pair<db::ErdFont, std::string>>&,
                                     db::ErdMeasureTable&)>;
  // Seconds on a monotonic clock (tests give their own).
  using Clock = std::function<double()>;

  struct Panning {
    QPointF pointer;
    db::ErdViewport at_press;
  };
  struct Moving {
    std::size_t table = 0;
    db::ErdPoint grab;  // diagram units from the box's corner
    bool moved = false;
  };
  using Drag = std::variant<std::monostate, Panning, Moving>;

  struct ContextMenuAt {
    QPointF window_pos;
    std::size_t table = 0;
  };
  enum class MenuCommand : std::uint8_t {
    OpenTable = 0,
    OpenDiagram = 1,
    Separator = 2,
    CopyName = 3
  };

  ErdModel(db::Connection connection, std::optional<std::string> focus, QObject* parent = nullptr);

  // Reads every structure again on the pool (the reload button).
  void load();
  bool loading() const { return loading_; }
  const std::optional<std::string>& error() const { return error_; }
  bool loaded() const { return structures_.has_value(); }

  const db::Connection& connection() const { return connection_; }
  const std::optional<std::string>& focus() const { return focus_; }
  std::size_t depth() const { return depth_; }
  bool keys_only() const { return keys_only_; }
  const std::vector<db::ErdTable>& tables() const { return graph_.tables; }
  const std::vector<db::ErdEdge>& edges() const { return graph_.edges; }
  std::optional<std::size_t> focus_index() const { return graph_.focus_index; }
  bool more_beyond() const { return graph_.more_beyond; }
  // One box per table once placed (empty before, or while a large layout runs).
  const std::vector<db::ErdBox>& boxes() const { return boxes_; }
  bool placed() const { return !boxes_.empty() && boxes_.size() == graph_.tables.size(); }
  const std::vector<std::size_t>& draw_order() const { return draw_order_; }
  bool manual_layout() const { return manual_layout_; }
  bool needs_fit() const { return needs_fit_; }
  const db::ErdViewport& viewport() const { return view_; }
  float zoom() const { return view_.zoom; }
  bool animating() const { return animation_.has_value(); }
  const Drag& drag() const { return drag_; }
  std::optional<std::size_t> hovered() const { return hovered_; }
  std::optional<std::size_t> selected() const { return selected_; }
  const std::optional<ContextMenuAt>& context_menu() const { return context_menu_; }
  // The table whose links and columns are lit: the hovered one, else the selected one.
  std::optional<std::size_t> highlight() const { return hovered_ ? hovered_ : selected_; }
  bool is_postgres() const;

  // What the canvas shows instead of a diagram; none when it shows the diagram.
  struct EmptyState {
    Icon icon;
    std::string title;
    std::optional<std::string> detail;
  };
  bool shows_placeholder() const { return loading_ && !structures_; }
  std::optional<EmptyState> empty_state() const;
  bool shows_no_links_notice() const;

  // Toolbar texts.
  std::string subject() const;
  std::optional<std::string> counts_text() const;
  std::string arrange_tooltip() const;
  std::string zoom_text() const;
  // The "databases.json" key the arrangement is stored under.
  std::string diagram_key() const { return db::erd_diagram_key(focus_); }

  // Toolbar and actions.
  void depth_less();
  void depth_more();
  void toggle_keys_only();
  void rearrange();
  void fit_view(bool animate);
  void zoom_by(float factor);
  void zoom_reset() { zoom_by(1.0f / view_.zoom); }
  void clear_selection();

  // The canvas tells its size in pixels (the fit waits for a width).
  void set_canvas_size(float width, float height);
  float canvas_width() const { return canvas_w_; }
  float canvas_height() const { return canvas_h_; }
  // Transitions run only while the tab is shown.
  void set_shown(bool shown);

  // Pointer gestures; points are canvas pixels, `window_pos` window pixels.
  void press_table(std::size_t i, QPointF point, bool double_press);
  void press_table_menu(std::size_t i, QPointF window_pos);
  void press_background(QPointF point);
  void pointer_move(QPointF point, bool left_held);
  void release();
  void wheel(db::ErdWheel delta, bool ctrl, bool shift, QPointF point);
  void set_hovered(std::optional<std::size_t> i);
  // The table under a canvas point, topmost first.
  std::optional<std::size_t> table_at(QPointF point) const;

  // The context menu's entries for table i, and running one.
  std::vector<MenuCommand> menu_commands(std::size_t i) const;
  void run_menu_command(std::size_t i, MenuCommand command);
  void dismiss_menu();

  // Advances the running transition to the clock (the timer calls it).
  void step_animation();
  // Tests: the measurer and the clock; a large layout's job finishing.
  void set_measure(Measure measure) { measure_ = std::move(measure); }
  void set_clock(Clock clock) { clock_ = std::move(clock); }
  bool layout_running() const { return layout_generation_running_.has_value(); }
  // The widths measured for the boxes (the canvas elides with them).
  const db::ErdMeasureTable& measured() const { return *measured_; }

 signals:
  void changed();
  void view_event(const tavoln::ui::ViewEvent& event);
  // "Copiar nome": the view writes it to the clipboard.
  void copy_requested(const std::string& text);

 private:
  void apply_load(std::expected<std::vector<db::TableStructure>, std::string> result);
  void rebuild_graph();
  void run_layout();
  void apply_placement(db::ErdPlacement placement);
  void fit_step();
  void start_animation(std::vector<db::ErdPoint> to, const db::ErdViewport& to_view);
  void stop_animation();
  void save_layout();
  double now() const;

  db::Connection connection_;
  std::optional<std::string> focus_;
  std::size_t depth_ = 1;
  bool keys_only_ = false;
  bool loading_ = true;
  std::optional<std::string> error_;
  std::optional<std::vector<db::TableStructure>> structures_;
  db::ErdGraph graph_;
  std::vector<db::ErdBox> boxes_;
  std::vector<std::string> box_names_;  // the table each box was placed for
  std::vector<std::size_t> draw_order_;
  bool needs_layout_ = false;
  bool needs_fit_ = true;
  bool manual_layout_ = false;
  db::ErdViewport view_;
  float canvas_w_ = 0, canvas_h_ = 0;
  std::optional<db::ErdAnimation> animation_;
  Drag drag_;
  std::optional<std::size_t> hovered_, selected_;
  std::optional<ContextMenuAt> context_menu_;
  bool shown_ = true;

  std::shared_ptr<db::ErdMeasureTable> measured_;
  Measure measure_;
  Clock clock_;
  QElapsedTimer elapsed_;
  QTimer frame_timer_;
  std::uint64_t graph_generation_ = 0;
  std::optional<std::uint64_t> layout_generation_running_;
};

}  // namespace tavoln::ui
