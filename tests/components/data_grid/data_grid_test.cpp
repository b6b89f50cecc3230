// The painted grid offscreen: a wide result in both themes, frozen pinned columns under a
// sideways scroll, painting only the rows in view, and presses selecting through the model.
#include "components/data_grid/data_grid.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <QFontMetricsF>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "components/data_grid/cell_display.h"
#include "components/data_grid/grid_commands.h"
#include "components/data_grid/grid_fixture.h"
#include "components/data_grid/header_width.h"
#include "components/kit_fixture.h"
#include "components/ui/key_scope.h"
#include "components/ui/style.h"
#include "support/shown.h"

namespace tavoln::ui {
namespace {

using db::CellValue;

// `columns` columns: an int4 id first, then varchar ones; column 2 is NULL in every row.
void load(DataGridModel& m, std::size_t columns, std::size_t rows) {
  // Builds the result by column number: for load(m, 3, 2) the rows are (0, "v0", NULL) and (1,
  // "v1", NULL). With fewer than three columns there is no NULL one.
  std::vector<db::ResultColumn> cols;
  cols.push_back({db::SharedText("id"), db::SharedText("int4"), std::nullopt});
  for (std::size_t c = 1; c < columns; ++c) {
    cols.push_back({db::SharedText("coluna_" + std::to_string(c)),
                    db::SharedText("character varying(255)"), std::nullopt});
  }
  std::vector<db::Row> out;
  for (std::size_t r = 0; r < rows; ++r) {
    db::Row row;
    row.push_back(CellValue::integer(static_cast<std::int64_t>(r)));
    for (std::size_t c = 1; c < columns; ++c)
      row.push_back(c == 2 ? CellValue::null() : CellValue::text("v" + std::to_string(r)));
    out.push_back(std::move(row));
  }
  m.set_result(std::move(cols), std::move(out), false);
  // Whole pixels, so sampled edges fall on one pixel.
  for (std::size_t ci = 0; ci < m.columns().size(); ++ci) m.set_column_width(ci, 150);
}

// Tests go through make_grid for a loaded, shown grid, or build their own when they need another
// size or no data. The grid is a child of the window, which owns it. A test that makes several in
// a loop deletes each one first; Qt then takes it off the window's children, so it is not freed
// twice and does not cover the next.
class DataGridTest : public test::GridViewTest {
 protected:
  DataGrid& make_grid(std::size_t columns, std::size_t rows) {
    grid_ = new DataGrid(window_.get());
    grid_->setGeometry(0, 0, 800, 400);
    load(grid_->model(), columns, rows);
    // An EXPECT because the ASSERT macros return without a value and so cannot stand in a function
    // that returns a reference. The window must be active for the focus test, as a widget in an
    // inactive window does not report focus.
    EXPECT_TRUE(::tavoln::test::show_active(window_.get()));
    grid_->refresh();
    QApplication::processEvents();
    return *grid_;
  }
  // The overlay and soft roles are painted over the background, so a sampled pixel is compared
  // with the blend and not with the role itself.
  QColor over_background(ThemeRole r) const { return blend(role(r), role(ThemeRole::Background)); }
};

TEST_F(DataGridTest, WideResultPaintsHeaderAndCellsFromThePalette) {
  DataGrid& grid = make_grid(50, 300);
  ASSERT_EQ(grid.model().columns().size(), 50u);
  // Has to be the font the header draws names in, 12 px demi-bold: measured in a lighter one, the
  // name could come out narrower than it is painted.
  const QFont name_font = [] {
    QFont f = mono_font(12);
    f.setWeight(QFont::DemiBold);
    return f;
  }();
  for (const auto& c : grid.model().columns()) {
    SCOPED_TRACE(c.name.str());
    // Every header keeps its whole name and short type label.
    EXPECT_GE(c.width, c.header.min_header_width);
    EXPECT_GE(c.header.name_width,
              QFontMetricsF(name_font).horizontalAdvance(QString::fromStdString(c.name.str())));
  }
  EXPECT_EQ(grid.header_type_label(0), QString("int4"));
  EXPECT_EQ(grid.row_height(), 26);
  EXPECT_FLOAT_EQ(grid.gutter(), 50);
  // Each bar's range is the content less what the view shows. The header does not scroll with the
  // rows, so the vertical one takes 300 * 26 = 7800 px less the height under the header.
  EXPECT_EQ(grid.horizontalScrollBar()->maximum(),
            static_cast<int>(grid.content_width()) - grid.viewport()->width());
  EXPECT_EQ(grid.verticalScrollBar()->maximum(),
            300 * 26 - (grid.viewport()->height() - kHeaderHeight));

  // Rectangles and role colours are looked up inside the callback, so they belong to the state and
  // theme the image was painted in.
  snapshot(&grid, "data-grid-wide", [&](const QImage& image) {
    const QRectF h1 = *grid.header_rect(1);
    const QRectF c0 = *grid.cell_rect(0, 1);
    const QRectF c1 = *grid.cell_rect(1, 1);
    // The samples avoid glyphs: y = 3 lies above the header text, and 8 px in from the right edge
    // lies past the short text but before the border, which is the column's last pixel.
    EXPECT_TRUE(same_colour(at(image, {h1.right() - 8, 3}), role(ThemeRole::Surface)));
    EXPECT_TRUE(
        same_colour(at(image, {h1.center().x(), kHeaderHeight - 1}), role(ThemeRole::Border)));
    EXPECT_TRUE(same_colour(at(image, {h1.right() - 1, 10}), role(ThemeRole::Border)));
    EXPECT_TRUE(
        same_colour(at(image, {c0.right() - 8, c0.center().y()}), role(ThemeRole::Background)));
    // Row 1 is odd and gets the stripe; row 0 above it shows the bare background.
    EXPECT_TRUE(same_colour(at(image, {c1.right() - 8, c1.center().y()}),
                            over_background(ThemeRole::FaintOverlay)));
    EXPECT_TRUE(same_colour(at(image, {c0.right() - 1, c0.center().y()}), role(ThemeRole::Border)));
    // Names in the primary text, type labels muted, NULL muted, values in the primary text.
    const auto& col = grid.model().columns()[1];
    const float name_x = static_cast<float>(h1.left()) + 10;
    // Text is anti-aliased, so few of its pixels may have the exact colour. The check takes the
    // closest pixel in the box and allows a distance of 40.
    EXPECT_LE(nearest(image, QRectF(name_x, 8, col.header.name_width, 18), role(ThemeRole::Text)),
              40);
    EXPECT_LE(
        nearest(image,
                QRectF(name_x + col.header.name_width + 6, 8, col.header.short_type_width, 18),
                role(ThemeRole::MutedText)),
        40);
    // Column 2 is the NULL one. The inset leaves the part where the text starts: in a 150 by 26
    // cell, 80 by 18 px, clear of the borders.
    EXPECT_LE(
        nearest(image, grid.cell_rect(0, 2)->adjusted(10, 4, -60, -4), role(ThemeRole::MutedText)),
        40);
    EXPECT_LE(nearest(image, c0.adjusted(10, 4, -60, -4), role(ThemeRole::Text)), 40);
    // Nothing is drawn in the grid that is not from the palette's greys here: the empty strip
    // right of the text is the background, not Qt's window colour.
    EXPECT_FALSE(same_colour(at(image, {c0.right() - 8, c0.center().y()}), QColor(Qt::white)));
  });
}

TEST_F(DataGridTest, WithoutRowsShowsTheEmptyText) {
  DataGrid& grid = make_grid(3, 0);
  EXPECT_FLOAT_EQ(grid.gutter(), 50);
  snapshot(&grid, "data-grid-empty", [&](const QImage& image) {
    const QRectF body(0, kHeaderHeight, grid.viewport()->width(),
                      grid.viewport()->height() - kHeaderHeight);
    // The text is looked for in a 120 by 20 box around the middle of the area under the header,
    // not of the whole viewport.
    const QRectF middle(body.center().x() - 60, body.center().y() - 10, 120, 20);
    EXPECT_LE(nearest(image, middle, role(ThemeRole::MutedText)), 40);
    // Three columns of 150 px and the gutter end at 500, well left of this point, so the header
    // strip must run on past the last column.
    EXPECT_TRUE(
        same_colour(at(image, {grid.viewport()->width() - 5.0, 3}), role(ThemeRole::Surface)));
  });
}

TEST_F(DataGridTest, WithoutColumnsDrawsNoHeaderStrip) {
  // Built by hand because make_grid loads an id column whatever count it is given. With no header
  // strip the text is centred in the whole 400 by 200 view, hence the box around (200, 100).
  grid_ = new DataGrid(window_.get());
  grid_->setGeometry(0, 0, 400, 200);
  window_->show();
  grid_->refresh();
  snapshot(grid_, "data-grid-no-columns", [&](const QImage& image) {
    EXPECT_TRUE(same_colour(at(image, {5, 5}), role(ThemeRole::Background)));
    EXPECT_LE(nearest(image, QRectF(140, 90, 120, 20), role(ThemeRole::MutedText)), 40);
  });
  // In a grid with columns this point is the corner, which selects everything; with none a press
  // must leave no selection.
  QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_FALSE(grid_->model().selection().has_value());
}

TEST_F(DataGridTest, PinnedColumnsStayPutWhileScrollingSideways) {
  DataGrid& grid = make_grid(50, 40);
  grid.model().pin_column(0, true);
  grid.model().pin_column(1, true);
  grid.refresh();
  // Measured after pinning and the refresh, since a pinned column's header needs more room and may
  // have widened.
  const float w0 = grid.model().columns()[0].width;
  const QRectF pinned0 = *grid.cell_rect(3, 0);
  const QRectF pinned1 = *grid.header_rect(1);
  const QRectF free5 = *grid.cell_rect(3, 5);
  EXPECT_FLOAT_EQ(static_cast<float>(pinned0.left()), 50);
  EXPECT_FLOAT_EQ(static_cast<float>(pinned1.left()), 50 + w0);

  grid.horizontalScrollBar()->setValue(600);
  QApplication::processEvents();
  // The model keeps the offset to add to a free column's place, so it is the bar's value with the
  // sign turned.
  EXPECT_FLOAT_EQ(grid.model().scroll_x(), -600);
  EXPECT_EQ(grid.cell_rect(3, 0)->left(), pinned0.left());
  EXPECT_EQ(grid.header_rect(1)->left(), pinned1.left());
  // With columns of 150 px, column 5 goes from 800 to 200. That is under the pinned pair, which
  // ends at 350: cell_rect gives a cell's place even where frozen columns cover it.
  EXPECT_EQ(grid.cell_rect(3, 5)->left(), free5.left() - 600);

  snapshot(&grid, "data-grid-pinned", [&](const QImage& image) {
    // The stronger border is the last pixel of the last pinned column, in the header as well as in
    // the rows.
    const float edge = 50 + w0 + grid.model().columns()[1].width;
    const QRectF row = *grid.cell_rect(2, 0);
    EXPECT_TRUE(
        same_colour(at(image, {edge - 1, row.center().y()}), role(ThemeRole::StrongBorder)));
    EXPECT_TRUE(same_colour(at(image, {edge - 1, 10}), role(ThemeRole::StrongBorder)));
    // The gutter stays too, with its row number.
    EXPECT_LE(
        nearest(image, QRectF(20, row.top() + 4, 28, row.height() - 8), role(ThemeRole::MutedText)),
        40);
  });
}

// The row numbers stay at the left edge under a sideways scroll, pinned columns or not: they
// are drawn there, and a press there selects the row.
TEST_F(DataGridTest, RowNumbersStayPutWhileScrollingSideways) {
  for (const bool pinned : {false, true}) {
    SCOPED_TRACE(pinned ? "a pinned column" : "no pinned column");
    DataGrid& grid = make_grid(50, 40);
    if (pinned) grid.model().pin_column(0, true);
    grid.refresh();
    grid.horizontalScrollBar()->setValue(600);
    QApplication::processEvents();
    // Only the row's vertical place is used. Column 10 starts at 50 + 10 * 150 - 600 = 950,
    // outside the view, and cell_rect still answers for it.
    const QRectF row = *grid.cell_rect(4, 10);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      QPoint(20, static_cast<int>(row.center().y())));
    const auto& sel = grid.model().selection();
    ASSERT_TRUE(sel.has_value());
    ASSERT_EQ(sel->blocks.size(), 1u);
    // A block without a column range means the whole row, not the cells that happen to be in view.
    EXPECT_EQ(sel->blocks[0], (SelectionBlock{Range{4, 4}, std::nullopt}));
    // Cleared before the picture, which looks for the muted colour of row numbers outside a
    // selection.
    grid.model().clear_selection();
    snapshot(&grid, pinned ? "data-grid-gutter-pinned" : "data-grid-gutter-scrolled",
             [&](const QImage& image) {
               const QRectF r = *grid.cell_rect(2, 10);
               EXPECT_LE(nearest(image, QRectF(20, r.top() + 4, 28, r.height() - 8),
                                 role(ThemeRole::MutedText)),
                         40);
             });
    delete grid_;
  }
}

TEST_F(DataGridTest, OnlyTheRowsAndColumnsInViewAreAskedForTheirText) {
  DataGrid& grid = make_grid(50, 100000);
  std::set<std::size_t> rows, columns;
  // The probe hears of each cell whose text the painting asks for, so the sets show what was
  // really visited among 100,000 rows and 50 columns.
  grid.set_cell_text_probe([&](std::size_t r, std::size_t c) {
    rows.insert(r);
    columns.insert(c);
  });
  // The two extra rows allow for one cut off at the top, one at the bottom and the rounding of the
  // division.
  const int in_view = (grid.viewport()->height() - kHeaderHeight) / grid.row_height() + 2;
  struct Case {
    const char* what;
    int scroll;
    std::size_t first_row;
  };
  // The offsets are whole multiples of the 26 px row height, so the named row starts exactly at
  // the top: 50000 * 26 = 1,300,000 px. Starting even one row above it fails the check.
  const Case cases[] = {{"top", 0, 0}, {"middle", 50000 * 26, 50000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rows.clear();
    columns.clear();
    grid.verticalScrollBar()->setValue(c.scroll);
    // repaint() paints before it returns; update() would only queue the painting and leave the
    // sets empty here.
    grid.viewport()->repaint();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(*rows.begin(), c.first_row);
    EXPECT_LE(static_cast<int>(rows.size()), in_view);
    EXPECT_LE(columns.size(), 6u);  // 800 px shows five 150 px columns and a part
    EXPECT_EQ(grid.painted_rows().first, c.first_row);
  }
}

TEST_F(DataGridTest, PressesSelectThroughTheModel) {
  DataGrid& grid = make_grid(50, 40);
  grid.model().pin_column(0, true);
  grid.refresh();
  grid.horizontalScrollBar()->setValue(400);
  QApplication::processEvents();
  // These rectangles are in viewport coordinates, so they are read after the scroll; taken earlier
  // they would send the presses to other columns.
  const QRectF cell = *grid.cell_rect(4, 6);
  const QRectF frozen = *grid.cell_rect(7, 0);
  const QRectF header = *grid.header_rect(6);
  struct Case {
    const char* what;
    QPointF at;
    Qt::KeyboardModifiers modifiers;
    // A missing range stands for all: no columns is a whole row, no rows a whole column, and
    // neither is the whole grid. The active cell then falls on the first row or column of what is
    // selected.
    SelectionBlock block;
    GridCell active;
  };
  // With 150 px columns, the frozen cell's centre is at x = 125, where column 3 lies after the
  // scroll (50 + 450 - 400 = 100 to 250). The press must reach column 0, which is painted on top.
  const Case cases[] = {
      {"cell", cell.center(), {}, {Range{4, 4}, Range{6, 6}}, {4, 6}},
      {"frozen cell over scrolled ones", frozen.center(), {}, {Range{7, 7}, Range{0, 0}}, {7, 0}},
      {"gutter", QPointF(20, cell.center().y()), {}, {Range{4, 4}, std::nullopt}, {4, 0}},
      {"header", header.center(), {}, {std::nullopt, Range{6, 6}}, {0, 6}},
      {"corner", QPointF(20, 10), {}, {std::nullopt, std::nullopt}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, c.modifiers, c.at.toPoint());
    const auto& sel = grid.model().selection();
    ASSERT_TRUE(sel.has_value());
    // The presses carry no modifiers, so each one replaces the selection of the case before it and
    // a single block is left.
    ASSERT_EQ(sel->blocks.size(), 1u);
    EXPECT_EQ(sel->blocks[0], c.block);
    EXPECT_EQ(sel->active, c.active);
  }

  // With the whole grid selected the corner takes the soft accent.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(20, 10));
  snapshot(&grid, "data-grid-all-selected", [&](const QImage& image) {
    EXPECT_TRUE(same_colour(at(image, {5, 5}),
                            blend(role(ThemeRole::AccentSoft), role(ThemeRole::Surface))));
  });

  // The active cell is outlined in the accent and its row is current.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center().toPoint());
  snapshot(&grid, "data-grid-selected", [&](const QImage& image) {
    EXPECT_TRUE(same_colour(at(image, {cell.left(), cell.center().y()}), role(ThemeRole::Accent)));
    // Column 5 lies in the active cell's row but outside the selection. Row 4 is even, so the tint
    // sits on the bare background without a stripe.
    const QRectF other = *grid.cell_rect(4, 5);
    EXPECT_TRUE(same_colour(at(image, {other.right() - 8, other.center().y()}),
                            over_background(ThemeRole::AccentSoft)));
  });
}

// The keyboard's focus on the grid is the kit's ring round its frame, over the header and the
// rows; without the focus nothing is drawn there.
TEST_F(DataGridTest, TheFocusedGridShowsTheKitsRingRoundItsFrame) {
  DataGrid& grid = make_grid(3, 5);
  const QRectF frame = grid.viewport()->rect();
  for (const bool focused : {true, false}) {
    SCOPED_TRACE(focused ? "focused" : "not focused");
    // The reason is passed as a Tab press because the ring is for focus that comes from the
    // keyboard.
    if (focused) grid.setFocus(Qt::TabFocusReason);
    else grid.clearFocus();
    ASSERT_EQ(grid.hasFocus(), focused);
    std::vector<std::pair<const QWidget*, QRectF>> rings;
    // The watcher is not tied to a grid and writes to a vector local to this round, so it has to
    // be taken off again before the vector goes.
    watch_focus_rings([&](const QWidget* on, const QRectF& box) { rings.emplace_back(on, box); });
    snapshot(
        &grid, focused ? "data-grid-focused" : "data-grid-unfocused", [&](const QImage& image) {
          const QColor ring = focus_ring_color(role(ThemeRole::Background));
          // One point each on the left, top and right sides. In the unfocused round the same
          // points must not have the ring's colour.
          for (const QPointF p : {QPointF(1, frame.height() / 2), QPointF(frame.width() / 2, 1),
                                  QPointF(frame.width() - 2, 300)}) {
            EXPECT_EQ(same_colour(at(image, p), ring), focused) << p.x() << "," << p.y();
          }
        });
    watch_focus_rings(nullptr);
    if (focused) {
      ASSERT_FALSE(rings.empty());
      // The picture may take more than one painting, so the latest ring is the one compared. It
      // must lie on the viewport and cover its whole rectangle, header included.
      EXPECT_EQ(rings.back().first, grid.viewport());
      EXPECT_EQ(rings.back().second, frame);
    } else {
      EXPECT_TRUE(rings.empty());
    }
  }
}

TEST_F(DataGridTest, SortButtonCyclesAndIsRefusedWithPendingChanges) {
  DataGrid& grid = make_grid(5, 10);
  std::vector<DataGridEvent> events;
  grid.model().set_event_sink([&](const DataGridEvent& e) { events.push_back(e); });
  const QRectF h = *grid.header_rect(1);
  // The sort button sits at the right end of the header content, left of the resize handle.
  const QPoint sort_button(static_cast<int>(h.right()) - 6 - 4 - 10,
                           static_cast<int>(h.center().y()));
  struct Case {
    const char* what;
    std::optional<GridSort> shown;  // the sort the owner showed before the press
    std::optional<SortDirection> asked;
  };
  // A press on the sorted column moves it on from ascending to descending to no sort, which is
  // sent as an event without a direction. A press on any other column starts at ascending,
  // whatever direction the sorted one has.
  const Case cases[] = {
      {"unsorted", std::nullopt, SortDirection::Ascending},
      {"ascending", GridSort{1, SortDirection::Ascending}, SortDirection::Descending},
      {"descending", GridSort{1, SortDirection::Descending}, std::nullopt},
      {"another column", GridSort{3, SortDirection::Descending}, SortDirection::Ascending},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    events.clear();
    // The press only asks; the owner answers by showing the sort. Each case therefore sets the
    // shown sort itself and does not depend on the press before it.
    if (c.shown) grid.model().show_server_sort(std::pair{c.shown->column, c.shown->direction});
    else grid.model().show_server_sort(std::nullopt);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, sort_button);
    ASSERT_EQ(events.size(), 1u);
    const auto* asked = std::get_if<SortRequested>(&events[0]);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->column, 1u);
    EXPECT_EQ(asked->direction, c.asked);
    EXPECT_FALSE(grid.model().selection().has_value());  // the button does not select
  }
  events.clear();
  // With an unsaved edit the press gives just the notice: one event in all, so no SortRequested
  // goes out beside it.
  grid.model().set_pending_edit(RowRef::loaded(0), 1, CellValue::text("x"));
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, sort_button);
  ASSERT_EQ(events.size(), 1u);
  const auto* notice = std::get_if<Notice>(&events.back());
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text, kSortRefusedPending);
}

TEST_F(DataGridTest, DraggingABorderResizesDownToTheHeaderMinimum) {
  DataGrid& grid = make_grid(5, 10);
  const QRectF h = *grid.header_rect(1);
  const auto& col = grid.model().columns()[1];
  const float minimum = std::max(col.header.min_header_width, 56.0f);
  // 2 px inside the right edge, within the 6 px resize handle.
  const QPoint handle(static_cast<int>(h.right()) - 2, 10);
  QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, handle);
  // The event names the left button as held, which makes it a drag and not a hover. The new width
  // is the pointer's distance from the column's left edge, whatever point of the handle was
  // grabbed, so 260 px from that edge gives 260 exactly.
  QMouseEvent wider(QEvent::MouseMove, QPointF(h.left() + 260, 10),
                    grid.viewport()->mapToGlobal(QPointF(h.left() + 260, 10)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid.viewport(), &wider);
  EXPECT_FLOAT_EQ(col.width, 260);
  // 5 px from the left edge would mean a width of 5, so the minimum takes over: the header's own
  // or 56, whichever is larger.
  QMouseEvent narrower(QEvent::MouseMove, QPointF(h.left() + 5, 10),
                       grid.viewport()->mapToGlobal(QPointF(h.left() + 5, 10)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid.viewport(), &narrower);
  EXPECT_FLOAT_EQ(col.width, minimum);
  QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, handle);
  // When the columns fit in the view the difference is zero or negative and the range must be 0.
  // Rounding the content up keeps a last fraction of a pixel reachable.
  EXPECT_EQ(
      grid.horizontalScrollBar()->maximum(),
      std::max(0, static_cast<int>(std::ceil(grid.content_width())) - grid.viewport()->width()));
}

TEST_F(DataGridTest, DoublePressOnTheBorderFitsTheColumn) {
  DataGrid& grid = make_grid(3, 4);
  struct Case {
    const char* what;
    std::string text;  // every row's value in column 1
    bool wide;         // the 900 px cap
  };
  const Case cases[] = {{"short texts", "ab", false},
                        {"very long text", std::string(400, 'x'), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The texts are set as pending edits, so the fit has to measure what the cells show now and
    // not the loaded values.
    for (std::size_t r = 0; r < 4; ++r)
      grid.model().set_pending_edit(RowRef::loaded(r), 1, CellValue::text(c.text));
    grid.refresh();
    // Read again for each case, because the fit before it moved the border.
    const QRectF h = *grid.header_rect(1);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {},
                       QPoint(static_cast<int>(h.right()) - 2, 10));
    const auto& col = grid.model().columns()[1];
    const float lo = std::max(col.header.min_header_width, 56.0f);
    // Four hundred characters run into the 900 px cap. Two characters need less than many headers
    // do, so the larger of the text's width and the header's minimum wins.
    EXPECT_FLOAT_EQ(col.width, c.wide ? 900.0f : std::max(lo, column_width_for_chars(2, 100)));
  }
}

TEST_F(DataGridTest, RowStatesPaintTheirBackgroundsAndGutters) {
  DataGrid& grid = make_grid(4, 10);
  // The calls on the model take loaded row numbers, while cell_rect takes display rows. The new
  // row goes on top and pushes the loaded ones down by one: loaded row 2 shows as 3 and loaded row
  // 5 as 6.
  grid.model().add_new_row(NewRow(4));  // display row 0; every cell DEFAULT
  grid.model().set_row_deleted(2, true);  // display row 3
  grid.model().select_target(RowTarget{RowRef::loaded(5)});  // display row 6
  grid.refresh();
  struct Case {
    const char* what;
    std::size_t row;
    ThemeRole background;  // over the grid's background
    std::optional<ThemeRole> gutter_fill;
    ThemeRole gutter_text;
  };
  // Row 3 is odd as well, yet only the danger tint is expected on it: a row's state replaces the
  // stripe and is not laid over it. Only the selected row fills its gutter.
  const Case cases[] = {
      {"new row", 0, ThemeRole::SuccessSoft, std::nullopt, ThemeRole::Success},
      {"deleted row", 3, ThemeRole::DangerSoft, std::nullopt, ThemeRole::Danger},
      {"whole row selected", 6, ThemeRole::AccentSoft, ThemeRole::Accent, ThemeRole::TextOnAccent},
      {"odd row", 5, ThemeRole::FaintOverlay, std::nullopt, ThemeRole::MutedText},
  };
  snapshot(&grid, "data-grid-row-states", [&](const QImage& image) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      const QRectF cell = *grid.cell_rect(c.row, 3);
      EXPECT_TRUE(same_colour(at(image, {cell.right() - 8, cell.center().y()}),
                              over_background(c.background)));
      if (c.gutter_fill) {
        // x = 3 is left of the row number, which is looked for between 20 and 48, so the fill is
        // sampled without any glyph.
        EXPECT_TRUE(same_colour(at(image, {3, cell.center().y()}), role(*c.gutter_fill)));
      }
      EXPECT_LE(
          nearest(image, QRectF(20, cell.top() + 4, 28, cell.height() - 8), role(c.gutter_text)),
          60);
    }
    // A new row's cells without a value read DEFAULT, muted.
    EXPECT_LE(
        nearest(image, grid.cell_rect(0, 1)->adjusted(10, 4, -60, -4), role(ThemeRole::MutedText)),
        40);
  });
}

// A grid scrolled far down (a second page in) gets a shorter result, a filter or a sort: it
// shows the top, and asks for no further page before the user scrolls there.
TEST_F(DataGridTest, ANewResultSortOrFilterStartsAtTheTop) {
  // The texts repeat every seven rows, so the filter on "v3" leaves 172 of the 1,200 loaded rows.
  // That is 4,472 px of content, far less than the 24,700 px the grid was scrolled to.
  const auto rows_of = [](std::size_t n) {
    std::vector<db::Row> out;
    for (std::size_t r = 0; r < n; ++r)
      out.push_back({CellValue::integer(static_cast<std::int64_t>(r)),
                     CellValue::text("v" + std::to_string(r % 7))});
    return out;
  };
  const auto columns = [](const char* second) {
    return std::vector<db::ResultColumn>{
        {db::SharedText("id"), db::SharedText("int4"), std::nullopt},
        {db::SharedText(second), db::SharedText("text"), std::nullopt}};
  };
  struct Case {
    const char* what;
    std::function<void(DataGridModel&)> change;
  };
  // The first two cases differ in the name of the second column: the same columns keep the layout,
  // other ones rebuild it. Both must return to the top.
  const Case cases[] = {
      {"the same columns again",
       [&](DataGridModel& m) { m.set_result(columns("v"), rows_of(500), true); }},
      {"other columns", [&](DataGridModel& m) { m.set_result(columns("w"), rows_of(500), true); }},
      {"a header filter",
       [](DataGridModel& m) {
         m.open_column_filter(1, 0, 0);
         m.commit_column_filter("v3");
       }},
      {"a sort in memory",
       [](DataGridModel& m) { m.sort_in_memory(1, SortDirection::Descending); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DataGrid& grid = make_grid(2, 0);
    std::vector<DataGridEvent> events;
    grid.model().set_event_sink([&](const DataGridEvent& e) { events.push_back(e); });
    grid.model().set_result(columns("v"), rows_of(1000), true);
    grid.refresh();
    // 950 of 1,000 rows down leaves at most 50 below the top of the view, near enough to the end
    // to ask for the next page.
    grid.verticalScrollBar()->setValue(950 * grid.row_height());
    QApplication::processEvents();
    ASSERT_EQ(events.size(), 1u);  // the end of the rows is near: the next page is asked for
    // The page arrives, which settles the request. The events are then cleared so that a LoadMore
    // found later can only come from the change under test.
    grid.model().append_rows_filtered(db::RowBatch(rows_of(200)), true);
    events.clear();

    c.change(grid.model());
    // A kept offset would lie past the end of the shorter rows and count as near the end, so a
    // page would be asked for at once. The bar, the model and the painted rows are checked apart
    // because each could keep the old place.
    grid.refresh();
    grid.viewport()->repaint();
    EXPECT_EQ(grid.verticalScrollBar()->value(), 0);
    EXPECT_FLOAT_EQ(grid.model().scroll_y(), 0);
    EXPECT_EQ(grid.painted_rows().first, 0u);
    EXPECT_FALSE(grid.model().load_more_requested());
    EXPECT_TRUE(std::ranges::none_of(
        events, [](const DataGridEvent& e) { return std::holds_alternative<LoadMore>(e); }));
    delete grid_;
  }
}

// Widths measured from text follow the app's font zoom: at 200 % no value is cut, whether the
// width comes with the result, from fitting the column or from restoring the layout.
TEST_F(DataGridTest, TextWidthsFollowTheFontZoom) {
  const QString text = QStringLiteral("fulano.de.tal.exemplo@empresa-grande.com");
  struct Case {
    const char* what;
    std::function<void(DataGrid&)> widen;
  };
  // The later cases first squeeze the column to 60 px, so that only the path under test can make
  // it wide enough. The first does nothing, as set_result itself has to measure.
  const Case cases[] = {
      {"new result", [](DataGrid&) {}},
      {"border double press",
       [](DataGrid& g) {
         g.model().set_column_width(0, 60);
         g.refresh();
         const QRectF h = *g.header_rect(0);
         QTest::mouseDClick(
             g.viewport(), Qt::LeftButton, {},
             QPoint(static_cast<int>(h.right()) - 2, static_cast<int>(h.center().y())));
       }},
      {"fit every column",
       [](DataGrid& g) {
         g.model().set_column_width(0, 60);
         autofit_all_columns(g.model());
       }},
      {"restore layout",
       [](DataGrid& g) {
         g.model().set_column_width(0, 60);
         g.model().restore_layout();
       }},
  };
  for (const int step : {0, 5}) {
    // Set before the grid is made, so the first measuring already uses this zoom.
    env_.zoom = step;
    // Cell text is 12.5 px at 100 %, so 25 px at step 5, which is 200 %. The 20 added below are
    // the 10 px of padding on either side of the text.
    const double px = 12.5 * zoom_percent(step) / 100.0;
    const double need = QFontMetricsF(mono_font(px)).horizontalAdvance(text) + 20;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(zoom_percent(step)) + "%");
      grid_ = new DataGrid(window_.get());
      grid_->setGeometry(0, 0, 900, 400);
      std::vector<db::Row> rows;
      for (int r = 0; r < 3; ++r) rows.push_back({CellValue::text(text.toStdString())});
      grid_->model().set_result({{db::SharedText("email"), db::SharedText("text"), std::nullopt}},
                                std::move(rows), false);
      window_->show();
      grid_->refresh();
      c.widen(*grid_);
      grid_->refresh();
      EXPECT_GE(grid_->model().columns()[0].width, need);
      delete grid_;
    }
  }
}

// A zoom change reaches the widths of a grid already showing rows, hidden or not: each
// measured width follows it both ways, and a width the user chose stays.
TEST_F(DataGridTest, AZoomChangeWidensTheShownColumnsButNotTheUsers) {
  const QString text = QStringLiteral("fulano.de.tal.exemplo@empresa-grande.com");
  env_.zoom = 0;
  std::vector<DataGrid*> grids;
  for (int g = 0; g < 2; ++g) {
    auto* grid = new DataGrid(window_.get());
    grid->setGeometry(0, g * 200, 900, 200);  // side by side: a covered grid is not drawn
    std::vector<db::Row> rows;
    for (int r = 0; r < 3; ++r)
      rows.push_back({CellValue::text(text.toStdString()), CellValue::text(text.toStdString())});
    grid->model().set_result({{db::SharedText("email"), db::SharedText("text"), std::nullopt},
                              {db::SharedText("outro"), db::SharedText("text"), std::nullopt}},
                             std::move(rows), false);
    grid->refresh();
    // Setting a width marks it as the user's, which is what keeps column 1 out of the measuring
    // while column 0 follows the zoom.
    grid->model().set_column_width(1, 123);
    grids.push_back(grid);
  }
  window_->resize(900, 400);
  window_->show();
  // A window not yet exposed is not painted, and the repaint calls below are what bring the new
  // zoom to the widths.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  // Hidden before the zoom changes, so this grid misses the change and has to catch up at its
  // first painting.
  grids[1]->hide();
  const float before = grids[0]->model().columns()[0].width;
  env_.zoom = 5;
  const double need =
      QFontMetricsF(mono_font(12.5 * zoom_percent(5) / 100.0)).horizontalAdvance(text);
  // What the window's redraw does once the zoom changed; the hidden one draws when shown.
  grids[0]->viewport()->repaint();
  grids[1]->show();
  grids[1]->viewport()->repaint();
  for (DataGrid* grid : grids) {
    EXPECT_GE(grid->model().columns()[0].width, need);
    EXPECT_EQ(grid->model().columns()[1].width, 123.0f);
    // The bar reaches the end of the wider rows.
    EXPECT_GE(grid->horizontalScrollBar()->maximum() + grid->viewport()->width(),
              static_cast<int>(grid->model().columns()[0].width));
  }
  // Back at the first zoom the width must be exactly the old one: it is worked out anew each time
  // and does not merely grow.
  env_.zoom = 0;
  grids[0]->viewport()->repaint();
  EXPECT_EQ(grids[0]->model().columns()[0].width, before);
  // Restoring the layout drops the user's 123 px, so column 1 is measured from now on. It holds
  // the same text as column 0, so the same needed width applies.
  grids[0]->model().restore_layout();
  env_.zoom = 5;
  grids[0]->viewport()->repaint();
  EXPECT_GE(grids[0]->model().columns()[1].width, need) << "restored: measured again";
  for (DataGrid* grid : grids) delete grid;
  grid_ = nullptr;
}

TEST_F(DataGridTest, RowHeightAndGutterFollowZoomAndRowCount) {
  struct Case {
    int zoom_step;
    std::size_t rows;
    int row_height;
    float gutter;
  };
  // The gutter grows with the digits of the row count: 9,999 rows fit in 50 px, and the fifth
  // digit of 10,000 adds 7.5. Zoom changes the row height, 26 to 52 at step 5, but leaves the
  // gutter at 50.
  const Case cases[] = {{0, 9999, 26, 50}, {0, 10000, 26, 57.5f}, {5, 10, 52, 50}, {-6, 10, 9, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    env_.zoom = c.zoom_step;
    DataGrid& grid = make_grid(3, c.rows);
    EXPECT_EQ(grid.row_height(), c.row_height);
    EXPECT_FLOAT_EQ(grid.gutter(), c.gutter);
    // Row 1 starts one row height under the header, and the header's own height is the same
    // constant at every zoom tried here.
    EXPECT_EQ(grid.cell_rect(1, 0)->top(), kHeaderHeight + c.row_height);
    delete grid_;
  }
}

TEST_F(DataGridTest, TypeLabelGivesWayToWidthAndToAFilter) {
  DataGrid& grid = make_grid(2, 3);
  DataGridModel& m = grid.model();
  // Column 1 typed INTEGER: a new result of other columns first, so the layout is rebuilt.
  m.set_result({}, std::vector<db::Row>{}, false);
  std::vector<db::Row> rows;
  for (std::int64_t r = 0; r < 3; ++r)
    rows.push_back({CellValue::integer(r), CellValue::text("v" + std::to_string(r))});
  m.set_result({{db::SharedText("id"), db::SharedText("int4"), std::nullopt},
                {db::SharedText("coluna_1"), db::SharedText("INTEGER"), std::nullopt}},
               std::move(rows), false);
  grid.refresh();
  const GridColumn& c = m.columns()[1];
  // Were either extra zero, the widths below would coincide and the cases would no longer tell the
  // label's forms apart.
  ASSERT_GT(c.header.type_label_extra, 0);
  ASSERT_GT(c.header.filter_button_extra, 0);
  struct Case {
    const char* what;
    float width;
    bool filtered;
    std::optional<QString> label;
  };
  // The narrowest width at which the name and the full type label both fit. An active filter's
  // button takes filter_button_extra more.
  const float full = c.header.min_header_width + c.header.type_label_extra;
  // One pixel on either side of the limit decides: full + 1 shows "integer" and full - 1 falls
  // back to "int". With a filter at full + 1 the button uses up the room and the label goes away
  // altogether.
  const Case cases[] = {
      {"wide", full + c.header.filter_button_extra + 10, false, "integer"},
      {"wide with a filter", full + c.header.filter_button_extra + 10, true, "integer"},
      {"narrow, full name fits", full + 1, false, "integer"},
      {"narrow with a filter", full + 1, true, std::nullopt},
      {"too narrow for the full name", full - 1, false, "int"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    m.set_column_width(1, k.width);
    // A filter stays on the column until cleared, so each case starts without one.
    m.clear_column_filters();
    if (k.filtered) {
      m.open_column_filter(1, 0, 0);
      m.commit_column_filter("v");
    }
    EXPECT_EQ(grid.header_type_label(1), k.label);
  }
}

TEST_F(DataGridTest, HoverTintsTheRowAndShowsTheSortButton) {
  DataGrid& grid = make_grid(4, 10);
  // No button is held, so this is a plain hover. sendEvent delivers it before returning, and the
  // grab that follows already shows its effect.
  const auto move_to = [&](QPointF at) {
    QMouseEvent move(QEvent::MouseMove, at, grid.viewport()->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(grid.viewport(), &move);
  };
  // Row 2 is even, so without the hover its background is bare and the tint can be told from a
  // stripe.
  const QRectF cell = *grid.cell_rect(2, 1);
  const QRectF h = *grid.header_rect(2);
  // The whole 20 px box of the sort button, whose centre the sort test presses.
  const QRectF sort(h.right() - 6 - 4 - 20, 6, 20, 20);
  for (bool light : {false, true}) {
    SCOPED_TRACE(light ? "light" : "dark");
    set_light(light);
    move_to(cell.center());
    QImage image = grid.grab().toImage();
    EXPECT_TRUE(same_colour(at(image, {cell.right() - 8, cell.center().y()}),
                            blend(role(ThemeRole::HoverOverlay), role(ThemeRole::Background))));
    const int away = nearest(image, sort, role(ThemeRole::MutedText));
    EXPECT_GT(away, 100);  // hidden while the pointer is elsewhere
    // Going to the header must do three things: take the tint off the row, tint the header cell
    // and bring out the sort arrow.
    move_to(h.center());
    image = grid.grab().toImage();
    EXPECT_TRUE(
        same_colour(at(image, {cell.right() - 8, cell.center().y()}), role(ThemeRole::Background)));
    EXPECT_TRUE(same_colour(at(image, {h.left() + 3, 3}),
                            blend(role(ThemeRole::HoverOverlay), role(ThemeRole::Surface))));
    // The thin arrow is anti-aliased, so it comes near the muted colour without reaching it.
    EXPECT_LE(nearest(image, sort, role(ThemeRole::MutedText)), 80);
  }
}

TEST(ShortTypeLabel, ShortensTypeNames) {
  // Lengths in brackets go, even when the bracket is never closed, and "integer" is shortened
  // inside an array type too. UNSIGNED becomes " u" after the base name, so the bare word leaves
  // an empty base and keeps the space. Non-breaking spaces are trimmed like plain ones.
  const std::pair<const char*, const char*> cases[] = {
      {"INT(11) UNSIGNED ZEROFILL", "int u"},
      {"character varying(255)", "varchar"},
      {"timestamp(3) without time zone", "timestamp"},
      {"integer[]", "int[]"},
      {"jsonb", "jsonb"},
      {"unsigned", " u"},
      {"  ", ""},
      {"numeric(10,2", "numeric"},
      {"\u00a0bigint\u00a0", "bigint"},
  };
  for (auto [type, label] : cases) EXPECT_EQ(short_type_label(type), label) << type;
}

TEST(MeasureHeader, PinningWidensButUnpinningNeverNarrows) {
  DataGridModel m;
  m.set_result({{db::SharedText("id"), db::SharedText(""), std::nullopt}}, {}, false);
  // Stands in for font metrics at 10 px a character, whatever the size and weight, so the sums are
  // exact on any machine: "id" is 20 px wide.
  const auto measure = [](std::string_view t, int, float) {
    return 10.0f * static_cast<float>(t.size());
  };
  measure_header(m, 0, measure);
  const auto& c = m.columns()[0];
  // 20 + 10 + 4 + 6 + 3 + 6 + 20 (sort): the empty type name adds nothing.
  EXPECT_FLOAT_EQ(c.header.min_header_width, 69);
  EXPECT_FLOAT_EQ(c.width, 69);
  EXPECT_FLOAT_EQ(c.header.type_label_extra, 0);
  EXPECT_FLOAT_EQ(c.header.filter_button_extra, 26);
  // The pinned header needs 17 px more, and the column is raised from 69 to the new minimum of 86.
  m.pin_column(0, true);
  measure_header(m, 0, measure);
  EXPECT_FLOAT_EQ(c.header.min_header_width, 86);
  EXPECT_FLOAT_EQ(c.width, 86);
  m.unpin_all_columns();
  measure_header(m, 0, measure);
  EXPECT_FLOAT_EQ(c.header.min_header_width, 69);
  // Measuring raises a width that is below the minimum but never lowers one, so the column stays
  // at 86 although 69 would do again.
  EXPECT_FLOAT_EQ(c.width, 86);
}

}  // namespace
}  // namespace tavoln::ui
