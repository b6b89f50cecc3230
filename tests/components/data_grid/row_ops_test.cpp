// Row operations on the grid model: new rows and clones on top, deletion marks and the removal
// of new rows with what they do to the selection and the change list, following a key, and the
// anchors that find a cell again after its row moved. Then the view's part: scrolling and focus.
#include "components/data_grid/row_ops.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>

#include "components/data_grid/data_grid.h"
#include "components/data_grid/grid_fixture.h"
#include "components/data_grid/grid_model.h"
#include "components/kit_fixture.h"

namespace tavoln::ui {
namespace {

using db::CellValue;

// Flags not passed keep their defaults, so meta(true) is an editable column outside the key.
ColumnMeta meta(bool editable, bool key = false) {
  ColumnMeta m;
  m.editable = editable;
  m.primary_key = key;
  return m;
}

// Columns id (key), nome, extra; rows id = 10, 11, ...; nome "n<id>"; extra NULL.
void load(DataGridModel& grid, std::size_t rows) {
  std::vector<db::ResultColumn> cols;
  for (const char* n : {"id", "nome", "extra"})
    cols.push_back({db::SharedText(n), db::SharedText("text"), std::nullopt});
  std::vector<db::Row> out;
  for (std::size_t r = 0; r < rows; ++r) {
    const auto id = static_cast<std::int64_t>(10 + r);
    out.push_back(
        {CellValue::integer(id), CellValue::text("n" + std::to_string(id)), CellValue::null()});
  }
  // set_result leaves the column metadata in force, which is why callers may set it before
  // loading. It does drop new rows and deletion marks, and the table-driven tests below count on
  // that to start each case afresh.
  grid.set_result(std::move(cols), std::move(out), false);
}

// Works on the bare model with no widget. Six loaded rows, ids 10 to 15, with an editable key, an
// editable nome and a read-only extra; the model's events are logged from before the first load.
class RowOps : public ::testing::Test, protected test::GridEventLog {
 protected:
  void SetUp() override {
    record_events(grid_);
    grid_.set_editable(true);
    grid_.set_column_meta({meta(true, true), meta(true), meta(false)});
    load(grid_, 6);
  }
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const auto& n : events_of<Notice>()) out.push_back(n.text);
    return out;
  }
  // Takes display positions, where new rows come first, and turns them into row references through
  // the shape. The second call acts as a Shift press, extending from the first row.
  void select_rows(std::size_t first, std::size_t last) {
    grid_.select_target(RowTarget{grid_.shape().row_ref(first)});
    grid_.select_with_modifiers(RowTarget{grid_.shape().row_ref(last)}, {.shift = true});
  }
  // Takes an index among the loaded rows, not a display position, and needs an integer in column
  // 0: std::get throws for any other type.
  std::int64_t id_at(std::size_t loaded) const {
    return std::get<std::int64_t>(grid_.loaded_cell(loaded, 0)->v);
  }

  DataGridModel grid_;
};

TEST_F(RowOps, AddRowPutsADefaultRowOnTopAndTheSelectionKeepsItsRows) {
  // Display rows 3 to 5 must become 4 to 6 once a row is added above them, so that the same
  // records stay selected. The column block has no row range to move.
  select_rows(3, 5);
  grid_.select_with_modifiers(ColumnTarget{2}, {.ctrl = true});  // a whole column: unshifted
  const auto column = grid_.add_row();
  ASSERT_EQ(grid_.new_row_count(), 1u);
  // Three cells without a value: each one stands for the column's DEFAULT, which is not the same
  // as NULL.
  EXPECT_EQ(grid_.new_rows()[0], NewRow(3));
  const auto& sel = *grid_.selection();
  ASSERT_EQ(sel.blocks.size(), 2u);
  EXPECT_EQ(sel.blocks[0], (SelectionBlock{Range{4, 6}, std::nullopt}));
  EXPECT_EQ(sel.blocks[1], (SelectionBlock{std::nullopt, Range{2, 2}}));
  EXPECT_EQ(sel.active.row, 1u);  // the Ctrl press put it on display row 0 before
  EXPECT_EQ(column, std::optional<std::size_t>(1));
  EXPECT_EQ(events_of<EditsChanged>().size(), 1u);
  EXPECT_EQ(grid_.take_reveal_row(), std::optional<std::size_t>(0));
  // Another new row goes on top of the first.
  grid_.set_pending_edit(RowRef::new_row(0), 1, CellValue::text("primeira"));
  // The edited row moves from new index 0 to 1 and its value goes with it.
  grid_.add_row();
  EXPECT_EQ(grid_.new_rows()[1][1], CellValue::text("primeira"));
}

TEST_F(RowOps, AddRowChoosesTheFirstEditableVisibleColumnOutsideTheKey) {
  struct Case {
    const char* what;
    std::vector<ColumnMeta> meta;
    std::vector<std::size_t> hidden;
    std::optional<std::size_t> column;
  };
  // The key is only a fallback: it is chosen when no other visible column is editable. Columns
  // past the end of the metadata count as not editable.
  const std::vector<Case> cases = {
      {"key, then an editable column", {meta(true, true), meta(true), meta(true)}, {}, 1},
      {"the editable one is hidden", {meta(true, true), meta(true), meta(true)}, {1}, 2},
      {"only the key is editable", {meta(true, true), meta(false), meta(false)}, {}, 0},
      {"nothing editable", {meta(false), meta(false)}, {}, std::nullopt},
      {"no metadata at all", {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    grid_.set_column_meta(c.meta);
    load(grid_, 2);
    // Shows every column first, so that no hiding from an earlier case can carry over.
    for (std::size_t ci = 0; ci < grid_.columns().size(); ++ci) grid_.set_column_hidden(ci, false);
    for (const std::size_t h : c.hidden) grid_.set_column_hidden(h, true);
    EXPECT_EQ(grid_.add_row(), c.column);
    EXPECT_EQ(grid_.new_row_count(), 1u);  // the row stays even when no editor can open
  }
}

TEST_F(RowOps, CloneCopiesEditableValuesWithTheirEditsAndLeavesKeysDefault) {
  grid_.set_column_meta({meta(true, true), meta(true)});  // "extra" has no metadata
  grid_.set_pending_edit(RowRef::loaded(2), 1, CellValue::text("editado"));
  grid_.clone_row(RowRef::loaded(2));
  ASSERT_EQ(grid_.new_row_count(), 1u);
  // The key is left to its DEFAULT so the clone cannot repeat it, nome takes the pending edit
  // rather than the loaded "n12", and a column without metadata is not copied.
  EXPECT_EQ(grid_.new_rows()[0], (NewRow{std::nullopt, CellValue::text("editado"), std::nullopt}));
  EXPECT_EQ(grid_.selection()->blocks, (std::vector<SelectionBlock>{{Range{0, 0}, std::nullopt}}));
  EXPECT_EQ(grid_.selection()->active, (GridCell{0, 0}));
  EXPECT_EQ(notices(), (std::vector<std::string>{kRowClonedNotice}));
  EXPECT_FALSE(events_of<Notice>()[0].error);
  EXPECT_EQ(events_of<EditsChanged>().size(), 1u);
  // A clone of a new row copies that row, not the one that takes its index.
  grid_.set_pending_edit(RowRef::new_row(0), 1, CellValue::text("nova"));
  // The clone goes in at new index 0 and pushes its source to 1. The values must be taken from the
  // source before that shift is felt, or the clone would copy the wrong row.
  grid_.clone_row(RowRef::new_row(0));
  EXPECT_EQ(grid_.new_rows()[0][1], CellValue::text("nova"));
  EXPECT_EQ(grid_.new_row_count(), 2u);
}

TEST_F(RowOps, NothingHappensInAGridThatIsNotEditable) {
  grid_.set_editable(false);
  select_rows(0, 1);
  EXPECT_EQ(grid_.add_row(), std::nullopt);
  grid_.clone_row(RowRef::loaded(0));
  EXPECT_FALSE(grid_.toggle_delete_selected());
  EXPECT_EQ(grid_.new_row_count(), 0u);
  EXPECT_TRUE(grid_.deleted_rows().empty());
  // The refusal is silent: not even a notice is sent, unlike the refusal for a selection that
  // holds no rows.
  EXPECT_TRUE(events_.empty());
}

TEST_F(RowOps, DeleteMarksAndUnmarksLoadedRows) {
  struct Step {
    const char* what;
    std::size_t first, last;
    std::vector<RowHandle> marked_after;
    std::vector<std::string> notices;
  };
  // The steps share one grid without reloading, so each starts from the marks the one before left.
  // The last begins with row 2 marked: since not all three are, the toggle marks the rest instead
  // of flipping each row, and the notice counts the 3 selected rows, not the 2 newly marked.
  const std::vector<Step> steps = {
      {"three rows are marked", 1, 3, {1, 2, 3}, {"3 linhas marcadas para exclusão"}},
      {"the same three again unmarks them", 1, 3, {}, {"3 linhas desmarcadas para exclusão"}},
      {"one row: no notice", 2, 2, {2}, {}},
      {"some of them marked: all are marked", 1, 3, {1, 2, 3}, {"3 linhas marcadas para exclusão"}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    events_.clear();
    select_rows(s.first, s.last);
    EXPECT_TRUE(grid_.toggle_delete_selected());
    // Marks are kept as row handles; in this result, never sorted or filtered, they equal the
    // loaded indexes.
    EXPECT_EQ(std::vector<RowHandle>(grid_.deleted_rows().begin(), grid_.deleted_rows().end()),
              s.marked_after);
    EXPECT_EQ(notices(), s.notices);
    EXPECT_EQ(events_of<EditsChanged>().size(), 1u);
    // Marked rows stay in the grid, so the selection has no reason to move.
    EXPECT_EQ(grid_.selection()->blocks.front().rows, (Range{s.first, s.last}));
  }
}

TEST_F(RowOps, WhichSelectionsCountAsRows) {
  struct Case {
    const char* what;
    std::function<void(DataGridModel&)> select;
    std::size_t marked;  // 0: refused
  };
  // One whole column is taken as a choice of column and refused, while two columns count as a
  // block over all six rows. A single cell stands for its row.
  const std::vector<Case> cases = {
      {"no selection", [](DataGridModel&) {}, 0},
      {"one whole column", [](DataGridModel& g) { g.select_target(ColumnTarget{1}); }, 0},
      {"two whole columns",
       [](DataGridModel& g) {
         g.select_target(ColumnTarget{1});
         g.select_with_modifiers(ColumnTarget{2}, {.shift = true});
       },
       6},
      {"everything", [](DataGridModel& g) { g.select_target(AllTarget{}); }, 6},
      {"one cell",
       [](DataGridModel& g) {
         g.select_target(CellTarget{RowRef::loaded(4), 1});
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load(grid_, 6);
    events_.clear();
    c.select(grid_);
    EXPECT_EQ(grid_.toggle_delete_selected(), c.marked > 0);
    EXPECT_EQ(grid_.deleted_rows().size(), c.marked);
    // A refusal sends exactly one error notice and no EditsChanged, since no mark was touched.
    if (c.marked == 0) {
      ASSERT_EQ(events_of<Notice>().size(), 1u);
      EXPECT_EQ(events_of<Notice>()[0].text, kSelectRowFirst);
      EXPECT_TRUE(events_of<Notice>()[0].error);
      EXPECT_TRUE(events_of<EditsChanged>().empty());
    }
  }
}

TEST_F(RowOps, DeletingNewRowsForgetsThemAndMovesTheSelection) {
  struct Case {
    const char* what;
    std::size_t loaded;
    std::size_t new_rows;
    std::function<void(DataGridModel&)> select;
    std::size_t new_left;
    std::optional<GridSelection> selection;
    std::vector<std::string> notices;
  };
  // New rows have nothing stored to delete, so they are removed at once, while loaded rows are
  // only marked. The selection then goes to the first position of the old one, or to the last row
  // if that is past the end: with two new rows and no loaded ones, removing display row 1 selects
  // row 0. A cell keeps its column and a whole row stays a whole row.
  const std::vector<Case> cases = {
      {"two new rows as whole rows: the row now at the first position",
       3,
       3,
       [](DataGridModel& g) {
         g.select_target(RowTarget{RowRef::new_row(0)});
         g.select_with_modifiers(RowTarget{RowRef::new_row(1)}, {.shift = true});
       },
       1,
       GridSelection{{{Range{0, 0}, std::nullopt}}, {0, 0}, {0, 0}},
       {"2 linhas marcadas para exclusão"}},
      {"a cell of the last row: the last row, same column",
       0,
       2,
       [](DataGridModel& g) {
         g.select_target(CellTarget{RowRef::new_row(1), 2});
       },
       1,
       GridSelection{{{Range{0, 0}, Range{2, 2}}}, {0, 2}, {0, 2}},
       {}},
      {"the only rows of an empty result: no selection left",
       0,
       2,
       [](DataGridModel& g) { g.select_target(AllTarget{}); },
       0,
       std::nullopt,
       {"2 linhas marcadas para exclusão"}},
      {"a new row and a loaded row: the loaded one is marked",
       2,
       1,
       [](DataGridModel& g) {
         g.select_target(RowTarget{RowRef::new_row(0)});
         g.select_with_modifiers(RowTarget{RowRef::loaded(0)}, {.shift = true});
       },
       0,
       GridSelection{{{Range{0, 0}, std::nullopt}}, {0, 0}, {0, 0}},
       {"2 linhas marcadas para exclusão"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load(grid_, c.loaded);
    for (std::size_t i = 0; i < c.new_rows; ++i) {
      NewRow row(3);
      row[1] = CellValue::text("nova " + std::to_string(i));
      // add_new_row appends below the other new rows, unlike add_row, which puts its row on top.
      grid_.add_new_row(std::move(row));
    }
    c.select(grid_);
    // Only what the deletion itself sends should be counted.
    events_.clear();
    EXPECT_TRUE(grid_.toggle_delete_selected());
    EXPECT_EQ(grid_.new_row_count(), c.new_left);
    EXPECT_EQ(grid_.selection(), c.selection);
    EXPECT_EQ(notices(), c.notices);
  }
  // The rows that stay are the ones that were not selected.
  load(grid_, 0);
  for (const char* t : {"a", "b", "c"}) grid_.add_new_row({std::nullopt, CellValue::text(t), {}});
  // Removing the middle one of three shows that the right row goes, not merely the right number of
  // rows.
  grid_.select_target(RowTarget{RowRef::new_row(1)});
  grid_.toggle_delete_selected();
  ASSERT_EQ(grid_.new_row_count(), 2u);
  EXPECT_EQ(grid_.new_rows()[0][1], CellValue::text("a"));
  EXPECT_EQ(grid_.new_rows()[1][1], CellValue::text("c"));
}

TEST_F(RowOps, ChangeListAfterRowOperations) {
  grid_.set_pending_edit(RowRef::loaded(1), 1, CellValue::text("alterado"));
  grid_.set_pending_edit(RowRef::loaded(4), 1, CellValue::text("some"));
  grid_.select_target(RowTarget{RowRef::loaded(4)});
  grid_.toggle_delete_selected();  // its edit is not applied
  // The clone takes the pending "alterado", so that value is later expected twice: in the update
  // of row 1 and in an insert.
  grid_.clone_row(RowRef::loaded(1));
  grid_.add_row();  // on top of the clone
  // Two new rows, one edit and one deletion mark. The edit on row 4 is not counted, because that
  // row is to be deleted.
  EXPECT_EQ(grid_.pending_edit_counts(), 2u + 1u + 1u);

  // Identities are matched by loaded index: row 1 gets 101 and row 4 gets 104, which the checks
  // below use to recognise each row.
  std::vector<db::RowIdentity> ids;
  for (std::int64_t i = 0; i < 6; ++i)
    ids.emplace_back(std::in_place_type<db::RowIdIdentity>, db::RowIdIdentity{100 + i});
  const auto changes = grid_.collect_pending_changes(ids);
  ASSERT_TRUE(changes) << changes.error();
  // The order is fixed: deletions first, then updates, then inserts. An update carries only the
  // cells that changed.
  ASSERT_EQ(changes->size(), 4u);
  EXPECT_EQ(std::get<db::RowIdIdentity>(std::get<db::RowDelete>((*changes)[0]).row).id, 104);
  const auto& update = std::get<db::RowUpdate>((*changes)[1]);
  EXPECT_EQ(std::get<db::RowIdIdentity>(update.row).id, 101);
  EXPECT_EQ(
      update.cells,
      (std::vector<std::pair<std::string, CellValue>>{{"nome", CellValue::text("alterado")}}));
  // New rows in their order on screen: the empty one, then the clone without its key.
  EXPECT_TRUE(std::get<db::RowInsert>((*changes)[2]).cells.empty());
  EXPECT_EQ(
      std::get<db::RowInsert>((*changes)[3]).cells,
      (std::vector<std::pair<std::string, CellValue>>{{"nome", CellValue::text("alterado")}}));

  // A mark on a row past the owner's identities is refused, not dropped; new rows need none.
  const auto short_ids = std::vector<db::RowIdentity>(ids.begin(), ids.begin() + 4);
  // Four identities cover loaded rows 0 to 3, but the mark is on row 4. The whole collection
  // fails, so the caller never gets a list with a change left out.
  const auto refused = grid_.collect_pending_changes(short_ids);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kChangesWithoutIdentity);
  // Loading again drops the earlier edits and marks. Only an insert is left, and that needs no
  // identity.
  load(grid_, 2);
  grid_.add_row();
  const auto inserts = grid_.collect_pending_changes({});
  ASSERT_TRUE(inserts);
  EXPECT_EQ(inserts->size(), 1u);
}

TEST_F(RowOps, FollowingAKey) {
  // With both targets set, goto_target wins: the event below names "clientes", not "pedidos".
  ColumnMeta go = meta(true);
  go.goto_target = GotoTarget{"clientes", std::nullopt};
  go.fk_target = FkTarget{"pedidos", "id"};
  ColumnMeta fk = meta(true);
  fk.fk_target = FkTarget{"cidades", "codigo"};
  grid_.set_column_meta({go, fk, meta(true)});
  grid_.set_editable(false);  // works in any grid
  grid_.open_foreign_key(RowRef::loaded(0), 0);
  grid_.open_foreign_key(RowRef::loaded(1), 1);
  grid_.open_foreign_key(RowRef::loaded(1), 2);  // no target
  grid_.open_foreign_key(RowRef::loaded(1), 7);  // no metadata
  const auto opened = events_of<OpenForeignKey>();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].first, "clientes");
  EXPECT_EQ(opened[0].second, std::nullopt);
  EXPECT_EQ(opened[0].value, CellValue::integer(10));
  EXPECT_EQ(opened[1].first, "cidades");
  EXPECT_EQ(opened[1].second, std::optional<std::string>("codigo"));
  EXPECT_EQ(opened[1].value, CellValue::text("n11"));
  // A column with no target, or an index past the metadata, is ignored without a word. A notice is
  // kept for a key that exists but has no value.
  EXPECT_TRUE(notices().empty());
  // NULL, or a DEFAULT cell of a new row: nothing to open.
  test::edit_column_meta(grid_, 2, [&](ColumnMeta& meta) { meta.fk_target = FkTarget{"x", "y"}; });
  // Column 2 is NULL in every loaded row, so now that it has a target there is still no record to
  // open.
  grid_.open_foreign_key(RowRef::loaded(0), 2);
  grid_.add_new_row(NewRow(3));
  grid_.open_foreign_key(RowRef::new_row(0), 1);
  EXPECT_EQ(notices(), (std::vector<std::string>{kNoRecordToOpen, kNoRecordToOpen}));
  EXPECT_EQ(events_of<OpenForeignKey>().size(), 2u);
}

TEST_F(RowOps, AnchorsFindTheirCellAfterRowsMoved) {
  const CellAnchor loaded = grid_.anchor_cell(RowRef::loaded(1), 1);  // id 11
  grid_.add_row();
  grid_.add_row();
  // This is the row added first; the second went on top and moved it to new index 1.
  const CellAnchor fresh = grid_.anchor_cell(RowRef::new_row(1), 2);
  grid_.sort_in_memory(0, SortDirection::Descending);
  ASSERT_TRUE(grid_.find_anchor(loaded));
  // Sorted descending, the ids run 15 to 10 and the anchored one has moved from loaded index 1 to
  // 4. Reading the id there proves the anchor followed the record, not the position.
  EXPECT_EQ(id_at(grid_.find_anchor(loaded)->index), 11);
  grid_.add_row();
  // The sort left the new rows in their order, and one more on top moves the anchored one from 1
  // to 2.
  EXPECT_EQ(grid_.find_anchor(fresh), std::optional(RowRef::new_row(2)));
  // Hidden by a filter, or its new row removed: gone.
  grid_.open_column_filter(1, 0, 0);
  // "n12" filters out the anchored "n11". The anchor is not spoiled by that: it finds its cell
  // again once the filter is removed.
  grid_.commit_column_filter("n12");
  EXPECT_EQ(grid_.find_anchor(loaded), std::nullopt);
  grid_.remove_column_filters();
  EXPECT_TRUE(grid_.find_anchor(loaded));
  grid_.select_target(RowTarget{RowRef::new_row(2)});
  grid_.toggle_delete_selected();
  EXPECT_EQ(grid_.find_anchor(fresh), std::nullopt);
  // A new result with the same rows is another result.
  load(grid_, 6);
  // The values are identical, so an anchor must be tied to the loaded result and not to what the
  // cells hold.
  EXPECT_EQ(grid_.find_anchor(loaded), std::nullopt);
  // An index past the rows anchors to nothing, even once such a row exists.
  const CellAnchor past = grid_.anchor_cell(RowRef::loaded(6), 0);
  grid_.append_rows_filtered({{CellValue::integer(1), CellValue::null(), CellValue::null()}},
                             false);
  EXPECT_EQ(grid_.find_anchor(past), std::nullopt);
}

TEST(RowOpTexts, DeletionNoticeAndEditColumn) {
  EXPECT_EQ(deletion_notice(2, true), "2 linhas marcadas para exclusão");
  EXPECT_EQ(deletion_notice(12, false), "12 linhas desmarcadas para exclusão");
  // The second argument lists the visible columns. Column 2 is editable and outside the key but
  // not listed, so the choice falls back to the key at 0.
  EXPECT_EQ(first_edit_column({meta(true, true), meta(false), meta(true)}, {0, 1}),
            std::optional<std::size_t>(0));
}

// Scroll position and focus belong to the widget, so these checks need a real grid in a window.
class RowOpsView : public test::KitTest {};

TEST_F(RowOpsView, AddRowScrollsToTheTopAndCloneTakesTheFocus) {
  auto* grid = new DataGrid(window_.get());
  grid->setGeometry(0, 0, 400, 300);
  grid->model().set_editable(true);
  std::vector<db::ResultColumn> cols;
  std::vector<ColumnMeta> metas;
  // Only column 9 is editable, so it is where the new row's edit opens. At 100 pixels a column it
  // starts 900 pixels in, far outside a grid 400 wide, so the view has to scroll sideways as well.
  for (int c = 0; c < 12; ++c) {
    cols.push_back({db::SharedText("c" + std::to_string(c)), db::SharedText("text"), std::nullopt});
    metas.push_back(meta(c == 9));
  }
  std::vector<db::Row> rows(200, db::Row(12, CellValue::text("v")));
  grid->model().set_result(std::move(cols), std::move(rows), false);
  grid->model().set_column_meta(metas);
  for (std::size_t ci = 0; ci < grid->model().columns().size(); ++ci)
    grid->model().set_column_width(ci, 100);
  window_->show();
  grid->refresh();
  // Starts from the bottom, so that a scroll value of 0 can only come from add_row.
  grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
  QApplication::processEvents();
  grid->add_row();
  EXPECT_EQ(grid->verticalScrollBar()->value(), 0);
  // The column the new row's edit opens in is in view.
  const auto r = grid->cell_rect(0, 9);
  // The cell must lie between the gutter and the viewport's right edge: fully in view, not just
  // partly.
  ASSERT_TRUE(r);
  EXPECT_GE(r->left(), grid->gutter());
  EXPECT_LE(r->right(), grid->viewport()->width());

  grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
  // Takes the focus off the grid first, so that the last check shows the clone brought it back.
  window_->setFocus();
  grid->clone_row(RowRef::loaded(150));
  EXPECT_EQ(grid->verticalScrollBar()->value(), 0);
  // One row from add_row and one from the clone, which is on top at new index 0.
  EXPECT_EQ(grid->model().new_row_count(), 2u);
  EXPECT_EQ(grid->model().new_rows()[0][9], CellValue::text("v"));
  EXPECT_EQ(window_->focusWidget(), grid);
}

}  // namespace
}  // namespace tavoln::ui
