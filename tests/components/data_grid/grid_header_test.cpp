// The grid's header tools offscreen: the filter button and its popup (commit, clear, close and
// the refusal over pending changes), the column chooser, tooltips, and a wide result with
// formatted cells and pinned columns pictured in both themes.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

#include "components/data_grid/cell_widgets.h"
#include "components/data_grid/column_chooser.h"
#include "components/data_grid/data_grid.h"
#include "components/data_grid/grid_fixture.h"
#include "components/data_grid/header_row.h"
#include "components/data_grid/image_loader.h"
#include "components/kit_fixture.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/button.h"
#include "components/ui/qt_text.h"
#include "components/ui/shown_name.h"
#include "components/ui/style.h"
#include "db/base/text_case.h"
#include "support/hostile_texts.h"
#include "support/shown.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using db::CellValue;

// Tests share one pattern: build the grid, drive it with synthetic mouse and key events through
// its viewport, then read back the model, the overlay pointers, the recorded events and the
// painted pixels. The event log keeps adding up over a whole test, so the later counts of a kind
// include what earlier steps sent.
class GridHeaderTest : public test::GridViewTest, protected test::GridEventLog {
 protected:
  // Columns "nome" (text) and "n" (int); 120 rows, three of whose names contain "ana".
  DataGrid& make_grid() {
    // The window is the grid's Qt parent and so deletes it; a test that deletes the grid itself
    // must also reset grid_.
    grid_ = new DataGrid(window_.get());
    grid_->setGeometry(0, 40, 900, 400);
    // The sink goes in before the rows, so that events sent while the result is set are recorded
    // too.
    record_events(grid_->model());
    std::vector<db::ResultColumn> cols = {{db::SharedText("nome"), db::SharedText("text"), {}},
                                          {db::SharedText("n"), db::SharedText("int4"), {}}};
    std::vector<db::Row> rows;
    for (int r = 0; r < 120; ++r) {
      // The matches differ in case on purpose: "Mariana" and "Joana" hold "ana" in lower case and
      // "ANA" in capitals, so a filter that minded case would not find three rows.
      const char* name = r == 5 ? "Mariana" : r == 40 ? "ANA" : r == 99 ? "Joana" : "Pedro";
      rows.push_back({CellValue::text(name), CellValue::integer(r)});
    }
    grid_->model().set_result(std::move(cols), std::move(rows), false);
    // Two columns of 240 px fit the 900 px grid together, so both headers are in view without
    // scrolling.
    for (std::size_t ci = 0; ci < grid_->model().columns().size(); ++ci)
      grid_->model().set_column_width(ci, 240);
    // EXPECT and not ASSERT: a fatal assertion needs a function returning void, and this one
    // returns the grid.
    EXPECT_TRUE(::tavoln::test::show_active(window_.get()));
    grid_->refresh();
    QApplication::processEvents();
    return *grid_;
  }
  // Centre of the column's filter button in viewport coordinates, taken from the grid's own header
  // layout instead of fixed numbers. Both optionals are dereferenced unchecked, so the column must
  // be shown and its layout must have a filter part.
  QPoint filter_button(std::size_t column) const {
    const auto parts = header_cell_layout(grid_->model(), column, *grid_->header_rect(column));
    return parts.filter->center().toPoint();
  }
  // Sends a hover move with no button held. sendEvent delivers before it returns, so callers can
  // read the tooltip on the next line.
  void move_to(QPointF at) {
    QMouseEvent move(QEvent::MouseMove, at, grid_->viewport()->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(grid_->viewport(), &move);
  }
  // Opens the popup the way a user does, with a click on the header button. The result is whatever
  // view the grid holds afterwards, which is why callers test it for null before they use it.
  HeaderFilterPopupView* open_filter(std::size_t column) {
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, filter_button(column));
    return grid_->filter_popup_view();
  }
  // Types into the field and confirms with Return. An accepted filter closes the popup, so the
  // caller's pointer must not be used again until it has been fetched anew; a refused one leaves
  // the same popup open.
  void type_and_submit(HeaderFilterPopupView* popup, const QString& text) {
    TextInputView* input = popup->field()->view();
    QTest::keyClicks(input, text);
    QTest::keyClick(input, Qt::Key_Return);
    QApplication::processEvents();
  }
};

TEST_F(GridHeaderTest, FilterPopupCommitsClearsAndCloses) {
  DataGrid& grid = make_grid();
  // The button's tip names what it filters.
  move_to(filter_button(0));
  EXPECT_EQ(grid.viewport()->toolTip(), QString::fromUtf8(kFilterRowsTooltip));

  HeaderFilterPopupView* popup = open_filter(0);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->title(), QString("Filtrar \"nome\" (contém, sem diferenciar maiúsculas)"));
  EXPECT_EQ(popup->clear_button(), nullptr);  // no filter yet: only "Filtrar"
  EXPECT_EQ(popup->panel()->width(), kFilterPopupWidth);
  EXPECT_TRUE(popup->field()->has_focus());
  // The popup view reaches beyond its panel. That outer area is what takes the press outside the
  // panel later in this test.
  EXPECT_TRUE(popup->rect().contains(popup->panel()->geometry()));
  expect_labels_whole(popup->panel());
  snapshot(window_.get(), "data-grid-filter-popup", [&](const QImage& image) {
    const QRect panel = popup->panel()->geometry();
    // Four pixels in, at half height, lies past the border and on the panel's surface; the pixel
    // at x = 0 is the border itself, compared with a wider tolerance of 40.
    EXPECT_TRUE(
        same_colour(pixel(image, window_.get(), popup->panel(), QPoint(4, panel.height() / 2)),
                    role(ThemeRole::RaisedSurface)));
    EXPECT_TRUE(
        same_colour(pixel(image, window_.get(), popup->panel(), QPoint(0, panel.height() / 2)),
                    role(ThemeRole::StrongBorder), 40));
    // Under the filter button it was opened from, shifted left and down.
    const QPoint button = grid.viewport()->mapTo(window_.get(), filter_button(0));
    // With the button's centre at (200, 60) in the window, for example, the panel's corner must be
    // at (188, 74).
    EXPECT_EQ(panel.topLeft(), button + QPoint(-12, 14));
  });
  EXPECT_FALSE(grid.model().selection().has_value());  // the button does not select
  type_and_submit(popup, "Ana");
  EXPECT_EQ(grid.filter_popup_view(), nullptr);
  // The count follows the local filter: rows 5, 40 and 99 remain. Clearing it below brings back
  // 120 without a new set_result, so the filtered rows were hidden and not dropped.
  EXPECT_EQ(grid.model().loaded_row_count(), 3u);
  ASSERT_FALSE(events_of<Notice>().empty());
  EXPECT_EQ(events_of<Notice>().back().text, "Filtro: 3 de 120 linhas carregadas");

  // Opening again shows the needle as typed and offers "Limpar".
  popup = open_filter(0);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->field()->text(), "Ana");
  ASSERT_NE(popup->clear_button(), nullptr);
  QTest::mouseClick(popup->clear_button(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(grid.filter_popup_view(), nullptr);
  EXPECT_EQ(grid.model().loaded_row_count(), 120u);

  // Escape and a press outside the panel only close it.
  popup = open_filter(1);
  QTest::keyClick(popup->field()->view(), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_EQ(grid.filter_popup_view(), nullptr);
  popup = open_filter(1);
  // The point is in the popup's own coordinates, near its corner and off the panel.
  QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(2, 2));
  QApplication::processEvents();
  EXPECT_EQ(grid.filter_popup_view(), nullptr);
  // The open popup is known in two places, the grid's view and the model's state, and closing must
  // reset both. The empty filter list shows that column 1 got no filter on the way.
  EXPECT_FALSE(grid.model().filter_popup().has_value());
  EXPECT_TRUE(grid.model().local_filters().empty());
}

TEST_F(GridHeaderTest, ClosingTheGridClosesItsOverlays) {
  make_grid();
  // QPointer turns null when its object is destroyed, so the checks at the end see real
  // destruction and not mere hiding. A plain pointer would dangle there.
  QPointer<HeaderFilterPopupView> popup = open_filter(0);
  ASSERT_TRUE(popup);
  grid_->open_column_chooser();
  QPointer<ModalFrame> chooser = grid_->chooser_frame();
  ASSERT_TRUE(chooser);
  // The window is still alive here, so the overlays have to go with the grid itself. No events are
  // processed before the checks, so a deletion left to the event loop would come too late.
  delete grid_;
  grid_ = nullptr;
  EXPECT_FALSE(popup);
  EXPECT_FALSE(chooser);
}

TEST_F(GridHeaderTest, TableModeSendsTheFilterButNotOverPendingChanges) {
  DataGrid& grid = make_grid();
  // In table mode a filter is not applied to the loaded rows but sent to the owner as
  // FilterRequested, so the row count stays at 120 at the end of this test.
  grid.model().set_table_mode(true);
  grid.model().set_editable(true);
  grid.refresh();
  move_to(filter_button(0));
  EXPECT_EQ(grid.viewport()->toolTip(), QString::fromUtf8(kFilterTableTooltip));

  // The pending change is in column "n" while the filter is on "nome": the refusal does not depend
  // on the change being in the filtered column.
  grid.model().set_pending_edit(RowRef::loaded(0), 1, CellValue::integer(77));
  HeaderFilterPopupView* popup = open_filter(0);
  ASSERT_NE(popup, nullptr);
  type_and_submit(popup, "ana");
  // Refused: the owner would reload the table and lose the change; nothing else moves.
  ASSERT_FALSE(events_of<Notice>().empty());
  EXPECT_EQ(events_of<Notice>().back().text, kFilterRefusedPending);
  EXPECT_TRUE(events_of<Notice>().back().error);
  EXPECT_TRUE(events_of<FilterRequested>().empty());
  EXPECT_EQ(grid.model().pending_edit_counts(), 1u);
  // The same popup stays open after the refusal, which is what makes it valid to press its apply
  // button below.
  EXPECT_EQ(grid.filter_popup_view(), popup);

  // With the edits gone nothing blocks the filter any more. The needle is still in the field, so
  // the button alone submits it, and exactly one request must come out of the two attempts.
  grid.model().clear_edits();
  QTest::mouseClick(popup->apply_button(), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_EQ(events_of<FilterRequested>().size(), 1u);
  EXPECT_EQ(events_of<FilterRequested>()[0].column, "nome");
  EXPECT_EQ(events_of<FilterRequested>()[0].op, db::FilterOp::Contains);
  EXPECT_EQ(grid.model().loaded_row_count(), 120u);
  EXPECT_EQ(grid.filter_popup_view(), nullptr);
}

TEST_F(GridHeaderTest, FilterButtonShowsUnderThePointerOrWithAFilter) {
  DataGrid& grid = make_grid();
  // The layout gives the button's rectangle whether or not the button is painted, so the same box
  // can be searched in all three states.
  const QRectF box = *header_cell_layout(grid.model(), 0, *grid.header_rect(0)).filter;
  // The result is a colour distance: small means the colour is in the box, large means it is
  // absent. The parameter ends in an underscore because a plain `role` would hide the function
  // called inside.
  const auto filter_ink = [&](const QImage& image, ThemeRole role_) {
    return nearest(image, box, role(role_));
  };
  move_to(grid.cell_rect(5, 1)->center());
  // Absent is asked as more than 100 and present as at most 80; the gap keeps anti-aliased strokes
  // from passing as either.
  EXPECT_GT(filter_ink(grid.grab().toImage(), ThemeRole::MutedText), 100);
  move_to(grid.header_rect(0)->center());
  EXPECT_LE(filter_ink(grid.grab().toImage(), ThemeRole::MutedText), 80);
  // The commit names no column: it applies to the filter opened just before, so the order of these
  // two calls matters.
  grid.model().open_column_filter(0, 0, 0);
  grid.model().commit_column_filter("ana");
  grid.refresh();
  // The filter leaves three rows, so the pointer now rests on row 1; row 5, used above, no longer
  // has a cell. It is off the header again, so the accent colour comes from the filter and not
  // from hovering.
  move_to(grid.cell_rect(1, 1)->center());
  EXPECT_LE(filter_ink(grid.grab().toImage(), ThemeRole::Accent), 80);
}

TEST_F(GridHeaderTest, ChooserAppliesCancelsAndRefusesAnEmptyChoice) {
  DataGrid& grid = make_grid();
  grid.open_column_chooser();
  ColumnChooserView* chooser = grid.chooser_view();
  ASSERT_NE(chooser, nullptr);
  ASSERT_NE(grid.chooser_frame(), nullptr);
  EXPECT_TRUE(grid.chooser_frame()->isVisible());
  EXPECT_EQ(chooser->count_text(), "2 de 2 visíveis");
  EXPECT_TRUE(chooser->all_row()->checked());
  EXPECT_FALSE(chooser->warning_shown());
  ASSERT_EQ(chooser->rows().size(), 2u);
  EXPECT_EQ(chooser->rows()[1]->name(), "n");
  expect_labels_whole(chooser);
  EXPECT_EQ(grid.chooser_frame()->panel()->width() - 2 * 40,
            kChooserWidth);  // less its shadow room
  snapshot(window_.get(), "data-grid-chooser", [&](const QImage& image) {
    // The box of a checked row is filled with the accent.
    const QRect box(chooser->rows()[0]->mapTo(window_.get(), QPoint(12, 10)), QSize(10, 10));
    // The picture is in device pixels and the box in logical ones, hence the factor: at a ratio of
    // 2 the point (12, 10) is read at (24, 20).
    EXPECT_TRUE(same_colour(image.pixelColor(box.topLeft() * image.devicePixelRatio()),
                            role(ThemeRole::Accent), 8));
  });

  // The "all" row starts checked, so one click unchecks every column. That is the state the
  // chooser must not apply, since the grid would be left with no column.
  QTest::mouseClick(chooser->all_row(), Qt::LeftButton);
  EXPECT_EQ(chooser->count_text(), "0 de 2 visíveis");
  EXPECT_FALSE(chooser->all_row()->checked());
  EXPECT_TRUE(chooser->warning_shown());
  EXPECT_FALSE(chooser->apply_button()->isEnabled());
  // Checking "n" again makes one visible column, enough to enable the button; "nome" is the one
  // left to be hidden.
  QTest::mouseClick(chooser->rows()[1], Qt::LeftButton);
  EXPECT_EQ(chooser->count_text(), "1 de 2 visíveis");
  EXPECT_TRUE(chooser->apply_button()->isEnabled());
  EXPECT_FALSE(grid.model().columns()[0].hidden);  // nothing applied yet
  QTest::mouseClick(chooser->apply_button(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(grid.chooser_view(), nullptr);
  EXPECT_TRUE(grid.model().columns()[0].hidden);
  ASSERT_EQ(events_of<HiddenColumnsChanged>().size(), 1u);
  // The event lists the hidden columns, not the visible ones.
  EXPECT_EQ(events_of<HiddenColumnsChanged>()[0].names, std::vector<std::string>{"nome"});
  EXPECT_FALSE(grid.header_rect(0).has_value());

  // The dimmed backdrop cancels.
  grid.open_column_chooser();
  // The hidden column is still listed, and the click checks it in the chooser alone. The press on
  // the backdrop then drops that choice: "nome" stays hidden and the event count stays at 1.
  QTest::mouseClick(grid.chooser_view()->rows()[0], Qt::LeftButton);
  QTest::mouseClick(grid.chooser_frame(), Qt::LeftButton, {}, QPoint(4, 60));
  QApplication::processEvents();
  EXPECT_EQ(grid.chooser_view(), nullptr);
  EXPECT_TRUE(grid.model().columns()[0].hidden);
  EXPECT_EQ(events_of<HiddenColumnsChanged>().size(), 1u);
}

// Column names, type names and cells come from servers and files: markup is drawn as typed,
// and a header writes bidirectional controls out, so "invoice\u202Egpj.exe" never passes for
// "invoiceexe.jpg".
TEST_F(GridHeaderTest, OutsideTextIsDrawnAsTyped) {
  const ::tavoln::test::HostileImage hostile;
  const auto texts = hostile.texts();
  grid_ = new DataGrid(window_.get());
  grid_->setGeometry(0, 40, 1000, 400);
  std::vector<db::ResultColumn> cols;
  db::Row row;
  for (const auto& [name, text] : texts) {
    // Each text serves as column name, as type name behind a "t", and as the cell below, so one
    // column tries all three places where outside text is drawn.
    cols.push_back({db::SharedText(text), db::SharedText("t" + text), {}});
    row.push_back(CellValue::text(text));
  }
  std::vector<db::Row> rows;
  rows.push_back(std::move(row));
  grid_->model().set_result(std::move(cols), std::move(rows), false);
  ::tavoln::test::OpenWatch watch(hostile.path());
  ASSERT_TRUE(watch.valid());
  for (std::size_t shown = 0; shown < texts.size(); ++shown) {
    // One column at a time, wide enough for its whole name and type.
    for (std::size_t ci = 0; ci < texts.size(); ++ci) {
      grid_->model().set_column_width(ci, 960);
      // Hiding the other columns also means that a text found among the drawn ones comes from the
      // column under test.
      grid_->model().set_column_hidden(ci, ci != shown);
    }
    ASSERT_TRUE(::tavoln::test::show_active(window_.get()));
    grid_->refresh();
    QApplication::processEvents();
    const auto drawn = ::tavoln::test::drawn_texts(grid_);
    const auto& [name, text] = texts[shown];
    SCOPED_TRACE(name);
    EXPECT_TRUE(::tavoln::test::drawn_contains(drawn, qs(shown_name(text))))
        << ::tavoln::test::joined(drawn);
    // The header draws the type in lower case, so the expected text is lowered first and then
    // passed through shown_name(), in that order.
    const std::string type = shown_name(db::unicode_lower("t" + text));
    EXPECT_TRUE(::tavoln::test::drawn_contains(drawn, qs(type))) << ::tavoln::test::joined(drawn);
    // The cell is compared with the raw text, not with its shown_name() form; the bidirectional
    // text is checked through the header alone.
    if (std::string_view(name) != "bidi") {
      EXPECT_TRUE(::tavoln::test::drawn_contains(drawn, qs(text)))
          << "the cell: " << ::tavoln::test::joined(drawn);
    }
  }
  // The watch spans all the rounds, so markup that made any of the columns load the image while
  // painting would show up here.
  EXPECT_FALSE(watch.opened());
}

// A wide result with every widget format, pinned columns and a scroll sideways.
TEST_F(GridHeaderTest, FiftyFormattedColumnsInBothThemes) {
  const auto dir = tavoln::test::fresh_temp_dir("grid-images");
  const std::string picture = (dir / "red.png").string();
  {
    QImage red(60, 40, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(QString::fromStdString(picture)));
  }
  window_->resize(1300, 700);
  grid_ = new DataGrid(window_.get());
  grid_->setGeometry(0, 0, 1300, 500);
  DataGridModel& m = grid_->model();
  std::vector<db::ResultColumn> cols;
  const char* kinds[] = {"id", "estrelas", "feito", "progresso", "site", "foto", "cliente_id"};
  for (std::size_t c = 0; c < 50; ++c) {
    const std::string name = c < 7 ? kinds[c] : "coluna_" + std::to_string(c);
    cols.push_back({db::SharedText(name), db::SharedText(c == 0 ? "int4" : "text"), {}});
  }
  std::vector<db::Row> rows;
  for (int r = 0; r < 60; ++r) {
    // The values are picked for the checks below: 3 of 5 stars, "não" in even rows and "sim" in
    // odd ones, 50 of 100 for half a bar, and a key of r + 100, so row 2 points to 102. Row 1
    // alone names a missing picture; the others share one path, which leaves two cache entries.
    db::Row row = {CellValue::integer(r),
                   CellValue::integer(3),
                   CellValue::text(r % 2 ? "sim" : "não"),
                   CellValue::real(50),
                   CellValue::text("www.exemplo.com.br"),
                   r == 1 ? CellValue::text("/nao/existe.png") : CellValue::text(picture),
                   CellValue::integer(r + 100)};
    for (std::size_t c = 7; c < 50; ++c)
      row.push_back(CellValue::text("valor " + std::to_string(c)));
    rows.push_back(std::move(row));
  }
  m.set_result(std::move(cols), std::move(rows), false);
  // One entry per column; those left empty, the id and the columns from 6 on, are drawn without a
  // widget format.
  std::vector<std::optional<ColumnFormat>> formats(50);
  formats[1] = StarsFormat{5};
  formats[2] = CheckFormat{};
  formats[3] = ProgressFormat{100};
  formats[4] = LinkFormat{};
  formats[5] = ImageFormat{};
  m.set_formats(std::move(formats));
  // The list is brought to seven entries first so that it reaches column 6; each edit then copies
  // the whole list, changes one entry and sets it again.
  test::resize_column_meta(m, 7);
  test::edit_column_meta(m, 0, [&](ColumnMeta& meta) { meta.primary_key = true; });
  test::edit_column_meta(m, 6, [&](ColumnMeta& meta) {
    meta.fk_target = FkTarget{"clientes", "id"};
  });
  // Fifty columns of 130 px make 6500 px, far more than the 1300 px grid, so there is something to
  // scroll sideways later.
  for (std::size_t ci = 0; ci < m.columns().size(); ++ci) m.set_column_width(ci, 130);
  m.pin_column(0, true);
  EXPECT_TRUE(::tavoln::test::show_active(window_.get()));
  grid_->refresh();
  DataGrid& grid = *grid_;
  EXPECT_EQ(grid.row_height(), 48);  // the image column raises the rows
  // The pictures load once, in the background; the missing one fails.
  TAVOLN_WAIT_UNTIL_MS(
      m.image_cache().size() == 2 &&
          std::ranges::none_of(
              m.image_cache(),
              [](const auto& e) { return std::holds_alternative<ImageLoading>(e.second); }),
      30000);
  EXPECT_TRUE(std::holds_alternative<ImageReady>(m.image_cache().at(picture)));
  EXPECT_TRUE(std::holds_alternative<ImageFailed>(m.image_cache().at("/nao/existe.png")));
  // Paints again now that the loads have ended, so that what follows works on the finished
  // pictures and not on their loading state.
  grid.viewport()->repaint();

  // Tips of the failed picture, the link button and the foreign-key button.
  const QRectF failed = *grid.cell_rect(1, 5);
  move_to(failed.center());
  EXPECT_FALSE(grid.viewport()->toolTip().isEmpty());
  const CellButtons link = cell_buttons(*grid.cell_rect(2, 4), true, false, false);
  move_to(link.link->center());
  EXPECT_EQ(grid.viewport()->toolTip(), QString::fromUtf8(kLinkTooltip));
  const CellButtons fk = cell_buttons(*grid.cell_rect(2, 6), false, true, true);
  move_to(fk.fk->center());
  EXPECT_EQ(grid.viewport()->toolTip(), QString("Abrir em clientes (id = 102)"));
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, fk.fk->center().toPoint());
  EXPECT_FALSE(m.selection().has_value());  // the button does not select
  // Parks the pointer well below rows 1 to 3, so that nothing drawn for hovering gets into the
  // pixels checked.
  move_to(QPointF(900, 450));

  snapshot(&grid, "data-grid-formats", [&](const QImage& image) {
    const QRectF stars = *grid.cell_rect(2, 1);
    const QRectF check = *grid.cell_rect(3, 2);
    const QRectF cross = *grid.cell_rect(2, 2);
    const QRectF bar = *grid.cell_rect(2, 3);
    const QRectF site = *grid.cell_rect(2, 4);
    const QRectF photo = *grid.cell_rect(2, 5);
    // Three filled stars in the warning colour, the rest muted.
    EXPECT_LE(nearest(image, QRectF(stars.left() + 10, stars.top() + 10, 13, 28),
                      role(ThemeRole::Warning)),
              60);
    // Stars stand 14 px apart from 10 px inside the cell, so the fifth starts at 10 + 4 * 14 = 66.
    // It must show the muted colour and, in the next check, not the warning one.
    EXPECT_LE(nearest(image, QRectF(stars.left() + 10 + 4 * 14, stars.top() + 10, 13, 28),
                      role(ThemeRole::MutedText)),
              60);
    EXPECT_GT(nearest(image, QRectF(stars.left() + 10 + 4 * 14, stars.top() + 10, 13, 28),
                      role(ThemeRole::Warning)),
              60);
    EXPECT_LE(nearest(image, check.adjusted(40, 10, -40, -10), role(ThemeRole::Success)), 60);
    EXPECT_LE(nearest(image, cross.adjusted(40, 10, -40, -10), role(ThemeRole::Danger)), 60);
    // Half the bar in the accent, the other half on the track only.
    const double track = bar.width() - 20 - 8 - 30;
    EXPECT_LE(nearest(image, QRectF(bar.left() + 12, bar.center().y() - 2, track / 2 - 6, 4),
                      role(ThemeRole::Accent)),
              40);
    EXPECT_GT(nearest(image, QRectF(bar.left() + 12 + track / 2 + 6, bar.center().y() - 2, 10, 4),
                      role(ThemeRole::Accent)),
              60);
    EXPECT_LE(nearest(image, site.adjusted(10, 10, -40, -10), role(ThemeRole::AccentVariant)), 40);
    // The picture, scaled into its 60 × 40 box.
    EXPECT_TRUE(
        same_colour(at(image, {photo.left() + 40, photo.center().y()}), QColor(255, 0, 0), 8));
    // The picture's box runs from 10 to 70 px inside the cell: 40 is its middle and must be red,
    // 75 is just past it and must not be.
    EXPECT_FALSE(
        same_colour(at(image, {photo.left() + 75, photo.center().y()}), QColor(255, 0, 0), 60));
    EXPECT_LE(nearest(image, QRectF(failed.left() + 10, failed.top() + 10, 14, 28),
                      role(ThemeRole::Warning)),
              60);
    // The foreign-key button and marker, the key marker of the pinned id.
    // The thin 12 px icon is anti-aliased: near its colour, far nearer than the row around it.
    EXPECT_LE(nearest(image, *fk.fk, role(ThemeRole::AccentVariant)), 110);
    // The counter-check to the loose limit above: a box of the same size 60 px to the left must be
    // far from the colour, so the row's background cannot satisfy the 110.
    EXPECT_GT(nearest(image, fk.fk->translated(-60, 0), role(ThemeRole::AccentVariant)), 200);
    const auto id_parts = header_cell_layout(m, 0, *grid.header_rect(0));
    // The parts are optional and dereferenced below. A failed ASSERT here leaves the lambda, not
    // the whole test.
    ASSERT_TRUE(id_parts.pin && id_parts.key);
    EXPECT_LE(nearest(image, *id_parts.pin, role(ThemeRole::Accent)), 60);
    EXPECT_LE(nearest(image, *id_parts.key, role(ThemeRole::Warning)), 60);
    const auto fk_parts = header_cell_layout(m, 6, *grid.header_rect(6));
    ASSERT_TRUE(fk_parts.fk);
    EXPECT_LE(nearest(image, *fk_parts.fk, role(ThemeRole::MutedText)), 80);
    // Every header keeps its whole name.
    for (const std::size_t c : {1u, 4u, 6u, 7u}) {
      const auto parts = header_cell_layout(m, c, *grid.header_rect(c));
      // With a type shown, it must not start before the name ends. Without one the fallback is 6
      // px past the name, so the comparison holds by itself.
      EXPECT_GE(parts.type ? parts.type->left() : parts.name.right() + 6, parts.name.right());
      EXPECT_LE(parts.name.right(), grid.header_rect(c)->right() - 10);
    }
  });

  // Sideways, the pinned id stays at the left edge over the scrolled cells.
  grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum());
  QApplication::processEvents();
  // The pinned column starts where the row gutter ends, whatever the scroll.
  EXPECT_FLOAT_EQ(static_cast<float>(grid.cell_rect(2, 0)->left()), 50);
  snapshot(&grid, "data-grid-formats-scrolled", [&](const QImage& image) {
    const QRectF id = *grid.cell_rect(2, 0);
    // The right edge of a QRectF lies just outside it, so the column's last pixel, its border, is
    // one to the left.
    EXPECT_TRUE(
        same_colour(at(image, {id.right() - 1, id.center().y()}), role(ThemeRole::StrongBorder)));
    EXPECT_LE(nearest(image, id.adjusted(10, 10, -10, -10), role(ThemeRole::Text)), 60);
    // The last column ends at the right edge.
    const QRectF last = *grid.cell_rect(2, 49);
    EXPECT_NEAR(last.right(), grid.viewport()->width(), 1.0);
  });
}

TEST_F(GridHeaderTest, LoadMoreFollowsTheRowsDrawn) {
  grid_ = new DataGrid(window_.get());
  grid_->setGeometry(0, 0, 600, 300);
  record_events(grid_->model());
  const auto load = [&] {
    std::vector<db::Row> rows;
    for (int r = 0; r < 1000; ++r) rows.push_back({CellValue::integer(r), CellValue::text("a")});
    // The final true says that more rows can be fetched; without it there would be nothing to ask
    // for.
    grid_->model().set_result({{db::SharedText("id"), db::SharedText("int4"), {}},
                               {db::SharedText("t"), db::SharedText("text"), {}}},
                              std::move(rows), true);
    grid_->refresh();
  };
  load();
  EXPECT_TRUE(::tavoln::test::show_active(window_.get()));
  QApplication::processEvents();
  DataGrid& grid = *grid_;
  const int h = grid.row_height();
  const int body = grid.viewport()->height() - kHeaderHeight;
  // The scroll that makes `last` the last row drawn.
  const auto scroll_to_last = [&](int last) {
    // Row `last` ends at (last + 1) * h from the top of the list; taking off the body's height
    // puts that edge at the bottom of the view. The end of painted_rows() is exclusive, hence the
    // 1 subtracted below.
    grid.verticalScrollBar()->setValue((last + 1) * h - body);
    grid.viewport()->repaint();
    return grid.painted_rows().second - 1;
  };
  EXPECT_EQ(scroll_to_last(938), 938u);
  EXPECT_TRUE(events_of<LoadMore>().empty());
  // With 1000 rows loaded, drawing row 938 leaves 61 below it and asks for nothing; row 939 leaves
  // 60 and sends the request.
  EXPECT_EQ(scroll_to_last(939), 939u);
  EXPECT_EQ(events_of<LoadMore>().size(), 1u);
  scroll_to_last(999);
  EXPECT_EQ(events_of<LoadMore>().size(), 1u);  // once, until rows arrive

  // Under a local filter nothing is asked for, however far the list goes.
  load();
  grid.model().open_column_filter(1, 0, 0);
  grid.model().commit_column_filter("a");
  grid.refresh();
  scroll_to_last(999);
  EXPECT_EQ(events_of<LoadMore>().size(), 1u);
}

TEST_F(GridHeaderTest, ImagesLoadForTheRowsInViewOnce) {
  grid_ = new DataGrid(window_.get());
  grid_->setGeometry(0, 0, 600, 300);
  DataGridModel& m = grid_->model();
  std::vector<db::Row> rows;
  for (int r = 0; r < 1000; ++r) {
    // Row 1 is row 2's path with blanks around it, and must share its cache entry under the
    // trimmed text. Null, an integer and a blank text name no picture.
    CellValue v = r == 1   ? CellValue::text("  /nao/existe/igual.png ")
                  : r == 2 ? CellValue::text("/nao/existe/igual.png")
                  : r == 3 ? CellValue::null()
                  : r == 4 ? CellValue::integer(7)
                  : r == 5 ? CellValue::text("   ")
                           : CellValue::text("/nao/existe/" + std::to_string(r) + ".png");
    rows.push_back({std::move(v)});
  }
  m.set_result({{db::SharedText("foto"), db::SharedText("text"), {}}}, std::move(rows), false);
  m.set_formats({ColumnFormat{ImageFormat{}}});
  EXPECT_TRUE(::tavoln::test::show_active(window_.get()));
  grid_->refresh();
  QApplication::processEvents();
  grid_->viewport()->repaint();
  const auto [first, end] = grid_->painted_rows();
  ASSERT_EQ(first, 0u);
  // One entry per distinct text in view: rows 1 and 2 share one, 3 to 5 name nothing.
  EXPECT_EQ(m.image_cache().size(), end - 4);
  EXPECT_TRUE(m.image_cache().contains("/nao/existe/igual.png"));
  EXPECT_FALSE(m.image_cache().contains("/nao/existe/500.png"));
  TAVOLN_WAIT_UNTIL_MS(std::ranges::all_of(m.image_cache(),
                                           [](const auto& e) {
                                             return std::holds_alternative<ImageFailed>(e.second);
                                           }),
                       30000);
  // A failed picture is not tried again when it comes back into view.
  const std::size_t before = m.image_cache().size();
  grid_->verticalScrollBar()->setValue(grid_->verticalScrollBar()->maximum());
  grid_->viewport()->repaint();
  grid_->verticalScrollBar()->setValue(0);
  grid_->viewport()->repaint();
  // Each row at the bottom has a path of its own and adds one entry, while coming back to the top
  // adds none. The rows are counted in the top view, so this relies on both views drawing equally
  // many.
  EXPECT_EQ(m.image_cache().size(), before + (grid_->painted_rows().second - first));
  EXPECT_TRUE(std::holds_alternative<ImageFailed>(m.image_cache().at("/nao/existe/igual.png")));
}

TEST_F(GridHeaderTest, AFrozenColumnResizesFromWhereItIsDrawn) {
  DataGrid& grid = make_grid();
  for (int i = 0; i < 10; ++i) grid.model().set_column_width(1, 900);
  grid.model().pin_column(1, true);
  grid.refresh();
  // Scrolling sets the place where the frozen column is drawn apart from its place among the
  // scrolled columns; unscrolled, a resize measured from the wrong one could go unnoticed.
  grid.horizontalScrollBar()->setValue(400);
  QApplication::processEvents();
  const QRectF h = *grid.header_rect(1);
  ASSERT_FLOAT_EQ(static_cast<float>(h.left()), grid.gutter());  // frozen at the edge
  // Two pixels inside the right edge, at header height, is where the resize grip is taken.
  const QPoint handle(static_cast<int>(h.right()) - 2, 10);
  QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, handle);
  const QPointF to(h.left() + 300, 10);
  // The move must report the left button as held to count as a drag, which move_to() does not do.
  QMouseEvent drag(QEvent::MouseMove, to, grid.viewport()->mapToGlobal(to), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid.viewport(), &drag);
  QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, to.toPoint());
  // The pointer ends 300 px right of the drawn left edge, so the width is 300 exactly; measured
  // from the scrolled position it would be off by the scroll.
  EXPECT_FLOAT_EQ(grid.model().columns()[1].width, 300);
}

}  // namespace
}  // namespace tavoln::ui
