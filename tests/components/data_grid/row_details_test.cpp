// The row details panel: the JSON of the active row, related records in place of their ids,
// the ids-only flag shared by every grid, the copy and close buttons.
#include "components/data_grid/row_details.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include "components/data_grid/data_grid.h"
#include "components/data_grid/grid_fixture.h"
#include "components/data_grid/grid_rows.h"
#include "components/kit_fixture.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/builders.h"

namespace tavoln::ui {
namespace {

using db::CellValue;

// Drives a real DataGrid in the kit's window. A test fills the model and selects a target, then
// either calls build_row_details on the model directly or opens the panel and reads its content.
// The model's events go into a shared log, where fetches() finds the lookups the grid asked its
// owner for. No owner is attached, so a lookup stays unanswered unless the test itself stores a
// state with set_related.
class RowDetails : public test::GridViewTest, protected test::GridEventLog {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // The window is the parent and owns the grid, so the fixture keeps a plain pointer and does
    // not delete it.
    grid_ = new DataGrid(window_.get());
    grid_->setGeometry(0, 0, 900, 500);
    record_events(model());
    window_->show();
  }
  DataGridModel& model() { return grid_->model(); }
  // pedidos: id, pessoa_id (→ pessoas), dados (text), oculto (hidden).
  void load_orders() {
    // Rows 0 and 1 share person 10 and row 2 has none, which lets the lookup tests tell a repeated
    // id from a NULL one. The texts are JSON after a leading space, broken JSON, and an empty
    // array.
    test::fill_grid(
        model(), {{"id", "int"}, {"pessoa_id", "int"}, {"dados", "text"}, {"oculto", "text"}},
        {{CellValue::integer(1), CellValue::integer(10), CellValue::text(" {\"a\": [1, 2]}"),
          CellValue::text("h")},
         {CellValue::integer(2), CellValue::integer(10), CellValue::text("{not json"),
          CellValue::null()},
         {CellValue::integer(3), CellValue::null(), CellValue::text("[]"), CellValue::null()}});
    model().set_column_hidden(3, true);
    // Gives metadata to columns 0 and 1 only; column 1 needs its entry before the edit below can
    // set a target on it.
    test::resize_column_meta(model(), 2);
    test::edit_column_meta(model(), 1, [&](ColumnMeta& meta) {
      meta.goto_target = GotoTarget{"public.pessoas", "id"};
    });
  }
  std::vector<FetchRelated> fetches() const { return events_of<FetchRelated>(); }
};

TEST_F(RowDetails, NoRowForAWholeColumnOrEverything) {
  load_orders();
  for (const GridTarget& t : {GridTarget{ColumnTarget{2}}, GridTarget{AllTarget{}}}) {
    model().select_target(t);
    const DetailsContent c = build_row_details(model(), false);
    EXPECT_FALSE(c.row);
    EXPECT_EQ(c.title, "Detalhes");
    EXPECT_EQ(c.json, "");
  }
  model().clear_related();
  // The loop's last pass left everything selected, so the panel opens with no row: nothing to
  // copy, and the empty state shows.
  grid_->open_details();
  EXPECT_FALSE(grid_->details_panel()->findChild<QWidget*>("details-copy")->isEnabled());
  EXPECT_TRUE(grid_->details_panel()->findChild<QWidget*>("details-empty")->isVisible());
}

TEST_F(RowDetails, TitlesCountLoadedRowsNotDisplayRows) {
  load_orders();
  model().add_new_row(NewRow(4));
  model().add_new_row(NewRow(4));
  model().select_target(CellTarget{RowRef::new_row(1), 0});
  EXPECT_EQ(build_row_details(model(), true).title, "Linha nova");
  // With two new rows on top, loaded row 2 is on display row 4, yet the title is its loaded index
  // plus one: 3.
  model().select_target(CellTarget{RowRef::loaded(2), 0});
  EXPECT_EQ(build_row_details(model(), true).title, "Linha 3");
}

TEST_F(RowDetails, JsonHoldsEveryColumnWithJsonTextNested) {
  load_orders();
  model().select_target(CellTarget{RowRef::loaded(0), 0});
  // The flag set to true means ids only, so pessoa_id stays a plain number. The hidden column is
  // still written, and the leading space does not stop the text from being nested as JSON.
  EXPECT_EQ(
      build_row_details(model(), true).json,
      "{\n  \"id\": 1,\n  \"pessoa_id\": 10,\n  \"dados\": {\n    \"a\": [\n      1,\n      2\n"
      "    ]\n  },\n  \"oculto\": \"h\"\n}");
  model().select_target(CellTarget{RowRef::loaded(1), 0});
  // Text that does not parse is kept as an ordinary string instead of being dropped.
  EXPECT_NE(build_row_details(model(), true).json.find("\"dados\": \"{not json\""),
            std::string::npos);
}

TEST_F(RowDetails, FoundRecordTakesTheIdsPlaceAndMissingAddsNull) {
  load_orders();
  // The active cell is in dados, not in the key column: requests come from the whole row,
  // whichever cell is active.
  model().select_target(CellTarget{RowRef::loaded(0), 2});
  DetailsContent c = build_row_details(model(), false);
  ASSERT_EQ(c.requests.size(), 1u);
  EXPECT_EQ(c.requests[0].table, "public.pessoas");
  EXPECT_EQ(c.requests[0].column, "id");
  EXPECT_EQ(c.requests[0].value, CellValue::integer(10));
  EXPECT_TRUE(c.loading);
  // Answers are stored by column index and the id's text, not by row, so this key also serves row
  // 1, which holds the same id.
  const RelatedKey key{1, "10"};
  model().set_related(key, RelatedFound{{{db::SharedText("id"), CellValue::integer(10)},
                                         {db::SharedText("nome"), CellValue::text("Ana")}}});
  c = build_row_details(model(), false);
  EXPECT_TRUE(c.requests.empty());
  EXPECT_FALSE(c.loading);
  EXPECT_EQ(c.json.find("\"pessoa_id\""), std::string::npos);
  EXPECT_NE(c.json.find("\"pessoa\": {\n    \"id\": 10,\n    \"nome\": \"Ana\"\n  }"),
            std::string::npos)
      << c.json;
  // Setting a state again replaces the one before, so the same key goes from found to missing to
  // failed.
  model().set_related(key, RelatedMissing{});
  c = build_row_details(model(), false);
  EXPECT_NE(c.json.find("\"pessoa_id\": 10,\n  \"pessoa\": null"), std::string::npos) << c.json;
  model().set_related(key, RelatedFailed{"sem permissão"});
  c = build_row_details(model(), false);
  // A failure is listed under the name the record would have had, and the id stays in the JSON.
  EXPECT_EQ(c.failures, std::vector<std::string>{"pessoa: sem permissão"});
  EXPECT_NE(c.json.find("\"pessoa_id\": 10"), std::string::npos);
}

TEST(RelatedKeyName, BaseUnlessTheGridHasSuchAColumn) {
  DataGridModel grid;
  test::fill_grid(grid,
                  {{"cliente_id", ""},
                   {"userId", ""},
                   {"dono", ""},
                   {"pessoa_ID", ""},
                   {"pessoa", ""},
                   {"_id", ""}},
                  {});
  // A usable base comes from cutting the id ending: "cliente_id" gives "cliente" and "userId"
  // gives "user", whatever the table is called. Otherwise the name is the column followed by the
  // table without its schema: "dono" has no ending to cut, "pessoa_ID" sits beside a column
  // already called "pessoa", and "_id" would leave nothing.
  EXPECT_EQ(related_key_name(grid, 0, "clientes"), "cliente");
  EXPECT_EQ(related_key_name(grid, 1, "users"), "user");
  EXPECT_EQ(related_key_name(grid, 2, "public.pessoas"), "dono (pessoas)");
  EXPECT_EQ(related_key_name(grid, 3, "pessoas"), "pessoa_ID (pessoas)");
  EXPECT_EQ(related_key_name(grid, 5, "t"), "_id (t)");
}

TEST_F(RowDetails, NullIdsAreNotLookedUpAndEachIdOnce) {
  load_orders();
  grid_->open_details();
  // Row 0 asks for person 10. Row 1 needs the same id while that lookup is still unanswered, so it
  // does not ask again, and row 2 has no id to ask for.
  for (std::size_t r = 0; r < 3; ++r) {
    model().select_target(CellTarget{RowRef::loaded(r), 0});
    grid_->refresh();
  }
  const auto f = fetches();
  ASSERT_EQ(f.size(), 1u);
  ASSERT_EQ(f[0].lookups.size(), 1u);
  EXPECT_EQ(f[0].lookups[0].column_index, 1u);
}

TEST_F(RowDetails, IdsOnlyFlagIsSharedByEveryGrid) {
  load_orders();
  auto* other = new DataGrid(window_.get());
  test::fill_grid(other->model(), {{"x", ""}}, {{CellValue::integer(1)}});
  test::resize_column_meta(other->model(), 1);
  test::edit_column_meta(other->model(), 0, [&](ColumnMeta& meta) {
    meta.goto_target = GotoTarget{"t", std::nullopt};
  });
  other->model().select_target(CellTarget{RowRef::loaded(0), 0});
  model().select_target(CellTarget{RowRef::loaded(0), 0});
  grid_->open_details();
  other->open_details();
  RowDetailsPanel* panel = grid_->details_panel();
  QWidget* expand = panel->findChild<QWidget*>("details-expand");
  ASSERT_TRUE(expand);
  EXPECT_TRUE(expand->isVisible());
  // The click lands on the first grid's panel, but the flag is kept in the environment, which is
  // where the other grid finds it too.
  QTest::mouseClick(panel->findChild<QWidget*>("details-expand-box"), Qt::LeftButton);
  EXPECT_EQ(env_.flags, std::vector<std::string>{kDetailsIdsOnlyFlag});
  other->refresh();
  EXPECT_NE(panel->content().json.find("\"pessoa_id\": 10"), std::string::npos);
  events_.clear();
  // Forgetting the related states would make the grid ask again on refresh; that no fetch follows
  // shows the flag holds lookups back.
  model().clear_related();
  grid_->refresh();
  EXPECT_TRUE(fetches().empty());
  // The whole row around the box is clickable too. Switching the flag off asks for the record at
  // once, with no refresh from the test.
  QTest::mouseClick(expand, Qt::LeftButton);
  EXPECT_TRUE(env_.flags.empty());
  EXPECT_EQ(fetches().size(), 1u);
}

TEST_F(RowDetails, ViewMovesToTheStartOnlyWhenTheRowChanges) {
  load_orders();
  model().select_target(CellTarget{RowRef::loaded(0), 0});
  grid_->open_details();
  TextField* view = grid_->details_panel()->view();
  const std::string first = view->text();
  // A caret away from the start makes a reset visible: it must stay at 5 while only the column
  // changes, and return to 0 with another row.
  view->view()->model().select_range(5, 5);
  model().select_target(CellTarget{RowRef::loaded(0), 2});
  grid_->refresh();
  EXPECT_EQ(view->view()->model().caret(), 5u);
  model().select_target(CellTarget{RowRef::loaded(1), 2});
  grid_->refresh();
  EXPECT_NE(view->text(), first);
  EXPECT_EQ(view->view()->model().caret(), 0u);
  EXPECT_TRUE(view->view()->model().read_only);
}

TEST_F(RowDetails, PanelSitsBesideTheRowsWithItsPartsInside) {
  load_orders();
  model().select_target(CellTarget{RowRef::loaded(0), 0});
  grid_->open_details();
  // Lets pending layout events run before positions are read.
  QApplication::processEvents();
  RowDetailsPanel* panel = grid_->details_panel();
  EXPECT_EQ(panel->width(), kDetailsPanelWidth);
  EXPECT_EQ(panel->height(), grid_->height());
  // QRect::right() is the last pixel inside the rectangle, so one more means the panel touches the
  // viewport with no gap or overlap.
  EXPECT_EQ(panel->geometry().left(), grid_->viewport()->geometry().right() + 1);
  EXPECT_EQ(panel->findChild<QWidget*>("details-expand")->height(), 32);
  EXPECT_EQ(panel->findChild<ThemedLabel*>("details-title")->text(), QStringLiteral("Linha 1"));
  EXPECT_FALSE(panel->findChild<QWidget*>("details-empty")->isVisible());
  expect_children_inside(panel);
  expect_labels_whole(panel);
  snapshot(panel, "row-details", [&](const QImage& image) {
    EXPECT_TRUE(same_colour(pixel(image, panel, panel, QPoint(200, 20)), role(ThemeRole::Surface)));
  });
}

TEST_F(RowDetails, CopyCloseAndEscape) {
  load_orders();
  model().select_target(CellTarget{RowRef::loaded(2), 0});
  grid_->open_details();
  RowDetailsPanel* panel = grid_->details_panel();
  QTest::mouseClick(panel->findChild<QWidget*>("details-copy"), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), panel->content().json);
  const auto* n = std::get_if<Notice>(&events_.back());
  ASSERT_TRUE(n);
  EXPECT_EQ(n->text, "JSON da linha copiado");
  panel->view()->focus();
  // Escape only hands the focus back to the grid; the panel is still open for the click on its
  // close button below.
  QTest::keyClick(panel->view()->view(), Qt::Key_Escape);
  EXPECT_EQ(window_->focusWidget(), grid_);
  QTest::mouseClick(panel->findChild<QWidget*>("details-close"), Qt::LeftButton);
  EXPECT_FALSE(grid_->details_open());
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(window_->focusWidget(), grid_);
  grid_->open_details();
  // Closing hides the panel and opening shows the same object again, so a pointer to it stays good
  // across both.
  EXPECT_EQ(grid_->details_panel(), panel);
}

}  // namespace
}  // namespace tavoln::ui
