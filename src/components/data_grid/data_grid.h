// DataGrid: the painted view of a DataGridModel. It draws the header strip with the corner
// cell, the row-number gutter and the cells of the rows in view only, keeps the gutter and the
// pinned columns frozen at the left edge while the rest scrolls sideways, sizes its scroll bars
// from the model and turns presses into the model's selection operations. It owns the cell editor
// (grid_editor.h) and its keyboard actions (grid_keys.h), which reach it as a GridHost. Every
// colour and font comes from the kit's theme at paint time. UI thread only.
// Defined in data_grid.cpp, data_grid_paint.cpp (painting), data_grid_rows.cpp (row operations),
// data_grid_files.cpp (cell files), data_grid_copy.cpp (copies) and data_grid_overlays.cpp (filter
// popup, column chooser).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractScrollArea>
#include <QPointer>
#include <QRectF>

#include "components/data_grid/column_filter.h"
#include "components/data_grid/grid_host.h"
#include "components/data_grid/grid_model.h"
#include "components/ui/modal.h"

class QTimer;

namespace tavoln::ui {

class ContextMenu;
class CopyProgressView;
struct CopyControl;
class RowDetailsPanel;
class ColumnChooserView;
class ImageLoader;

inline constexpr int kHeaderHeight = 33;
inline constexpr const char* kSelectAllTooltip = "Selecionar tudo (Ctrl+A)";

class GridEditor;

class DataGrid : public QAbstractScrollArea, public GridHost {
  Q_OBJECT
 public:
  explicit DataGrid(QWidget* parent = nullptr);
  // GridHost: what the menus and the details panel use (the rest is below).
  void redraw_grid() override { refresh(); }
  // Opens the row details panel at the right (created on first use).
  void open_details() override;
  GridMenuHooks& menu_hooks() override { return hooks_; }
  // Closes the panel and gives the keyboard back to the grid; the panel is kept.
  void close_details();
  bool details_open() const { return details_open_; }
  RowDetailsPanel* details_panel() const { return details_; }
  // The context menu on show, if any.
  ContextMenu* context_menu() const;
  // Closes the grid's overlays, which live in the window, and drops the loads in flight.
  ~DataGrid() override;

  DataGridModel& model() { return model_; }
  const DataGridModel& model() const { return model_; }

  // After the owner changed the model: measures headers again where needed, sizes the scroll
  // bars and redraws.
  void refresh();

  // round(26 × zoom / 100) px.
  int row_height() const;
  float gutter() const;
  // Gutter plus every visible column.
  float content_width() const;

  // Where the cell of a display row is drawn now, in viewport coordinates (a frozen column at
  // its frozen place); none for a hidden or unknown column or a row out of range.
  std::optional<QRectF> cell_rect(std::size_t display_row, std::size_t column) const;
  // Where the column's header cell is drawn now, in viewport coordinates.
  std::optional<QRectF> header_rect(std::size_t column) const;
  // The label a header cell shows after the name: the short or the whole type name, or none.
  std::optional<QString> header_type_label(std::size_t column) const;

  // Display rows [first, end) drawn by the last paint.
  std::pair<std::size_t, std::size_t> painted_rows() const { return painted_; }
  // Called for every cell whose text a paint works out (rows and columns as drawn).
  void set_cell_text_probe(std::function<void(std::size_t row, std::size_t column)> probe) {
    probe_ = std::move(probe);
  }

  // Row operations (data_grid_rows.cpp); the first three do nothing unless the grid is editable.
  void add_row();
  void clone_row(RowRef row);
  void toggle_delete_selected();
  void open_foreign_key(RowRef row, std::size_t column);
  // Cell files (data_grid_files.cpp): an open-file dialog, then the file's bytes as the cell's
  // pending edit; a save-file dialog for the cell's bytes (a Blob goes to the owner).
  void load_cell_from_file(RowRef row, std::size_t column);
  void save_cell_to_file(RowRef row, std::size_t column);
  // The header filter popup of a column, anchored at a viewport point (header_row, column_filter).
  void open_column_filter(std::size_t column, QPointF at);
  HeaderFilterPopupView* filter_popup_view() const { return filter_view_; }
  // The column chooser in the window's modal frame.
  void open_column_chooser();
  ColumnChooserView* chooser_view() const { return chooser_view_; }
  ModalFrame* chooser_frame() const { return chooser_frame_; }
  ImageLoader* image_loader() const { return images_; }

  // What every cell of one row shares (defined with the painting).
  struct RowContext;

  // The open cell edit (grid_editor.h).
  GridEditor& editor() { return *editor_; }

  // GridHost
  DataGridModel& grid_model() override { return model_; }
  QWidget* grid_widget() override { return this; }
  QWidget* cell_layer() override { return viewport(); }
  std::optional<QRectF> cell_box(std::size_t display_row, std::size_t column) const override {
    return cell_rect(display_row, column);
  }
  QRectF cell_area(std::size_t column) const override;
  void grid_changed() override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  // Copies (data_grid_copy.cpp): a large target is built on the pool under a progress notice.
  void copy_cells(CopyFormat format, const GridTarget& target) override;
  bool cancel_copy() override;
  void pass_focus(bool forward) override { focusNextPrevChild(forward); }
  bool copy_running() const { return copy_control_ != nullptr; }
  CopyProgressView* copy_progress() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  // Where every visible column is drawn for the current scroll offset.
  struct Layout {
    GridShape shape;
    std::vector<std::size_t> visible;
    float content_width = 0;
    std::vector<float> left;  // per visible column, viewport x
    std::vector<bool> frozen;
    float frozen_edge = 0;  // right edge of the frozen strip: the gutter and frozen columns
    float gutter_left = 0;  // the gutter never scrolls sideways
    float gutter = 0;
    bool any_frozen = false;
  };
  Layout layout() const;
  // What a header press at the point hits.
  enum class HeaderPart : std::uint8_t { Content, Filter, Sort, Resize };
  struct HeaderHit {
    std::size_t column = 0;
    HeaderPart part = HeaderPart::Content;
  };
  std::optional<HeaderHit> header_hit(const Layout& l, QPointF pos) const;
  // The index into l.visible of the column under viewport x, and the display row under y.
  std::optional<std::size_t> column_slot_at(const Layout& l, double x) const;
  std::optional<std::size_t> body_row_at(double y) const;
  // The cell under a viewport point (not the gutter, not the header).
  std::optional<CellTarget> cell_at(QPointF pos) const;
  void resize_column_to_pointer(std::size_t column, double pointer_x);
  void autofit(std::size_t column);
  void cycle_sort(std::size_t column);
  int first_row_y() const;
  // Display rows [first, end) that reach into the body now.
  std::pair<std::size_t, std::size_t> visible_range() const;
  void sync_scroll_from_model();
  // The model's text widths follow the app's font zoom.
  // Whether the zoom changed (the widths then follow it).
  bool follow_zoom();
  void report_shown_rows();

  void paint_header(QPainter& p, const Layout& l) const;
  // Overlays follow the model: a popup or chooser whose state is gone closes.
  void sync_overlays();
  void request_images(std::size_t first, std::size_t end);
  // The link or foreign-key button of the cell under `pos`, with what it does.
  struct CellButtonHit {
    QRectF box;
    std::optional<std::string> link;  // the address a link button opens
    QString tooltip;
  };
  std::optional<CellButtonHit> cell_button_at(const Layout& l, QPointF pos) const;
  void paint_corner(QPainter& p, float left, float width, bool all) const;
  void paint_row(QPainter& p, const Layout& l, std::size_t display_row, float y, int h);
  void paint_cell(QPainter& p, const RowContext& rc, std::size_t column, const QRectF& r);
  void paint_gutter(QPainter& p, const RowContext& rc, const QRectF& r) const;
  void show_menu(QPointF viewport_pos);
  void place_details();

  DataGridModel model_;
  std::pair<std::size_t, std::size_t> painted_{0, 0};
  std::function<void(std::size_t, std::size_t)> probe_;
  std::optional<std::size_t> hover_header_;
  std::optional<std::size_t> hover_row_;
  bool hover_gutter_ = false;
  std::optional<std::size_t> resizing_;  // the column whose border is being dragged
  std::unique_ptr<GridEditor> editor_;
  GridMenuHooks hooks_;
  QPointer<ContextMenu> menu_;
  RowDetailsPanel* details_ = nullptr;
  bool details_open_ = false;
  std::optional<QRectF> hover_button_;  // the header or cell button under the pointer
  QPointer<HeaderFilterPopupView> filter_view_;
  QPointer<ModalFrame> chooser_frame_;
  ColumnChooserView* chooser_view_ = nullptr;
  ImageLoader* images_ = nullptr;
  QTimer* pulse_ = nullptr;  // repaints while loading dots are in view
  bool pulsing_ = false;
  bool setting_ranges_ = false;  // refresh is sizing the scroll bars
  // The copy under way: its progress and cancel flag, its notice and the rows it copies.
  std::shared_ptr<CopyControl> copy_control_;
  QPointer<CopyProgressView> copy_view_;
  QTimer* copy_timer_ = nullptr;
  std::size_t copy_rows_ = 0;
  void end_copy();
  std::filesystem::path last_save_folder_;  // where the last cell file went
};

}  // namespace tavoln::ui
