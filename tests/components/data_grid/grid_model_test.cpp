// The grid model without a widget: result loading, sorting under new pages, pending edits and
// change collection, local filters, load-more, the selection through the model, and a large
// result's rows freed on the pool.
#include "components/data_grid/grid_model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "components/data_grid/grid_fixture.h"
#include "platform/background.h"
#include "support/labels.h"

namespace tavoln::ui {
namespace {

using db::CellValue;

// Each (name, type) pair becomes one result column, and its place in the list is the column index
// the tests pass to the model. The third field is left unset.
std::vector<db::ResultColumn> cols(std::vector<std::pair<const char*, const char*>> named) {
  std::vector<db::ResultColumn> out;
  for (auto [name, type] : named)
    out.push_back({db::SharedText(name), db::SharedText(type), std::nullopt});
  return out;
}

// For each value v the row holds the integer v and the text "t" followed by v, so 11 gives (11,
// "t11"). Filter tests rely on this: the needle "1" in column 1 finds t1, t11 and t12 but not t2.
std::vector<db::Row> int_rows(std::vector<std::int64_t> values) {
  std::vector<db::Row> out;
  for (auto v : values)
    out.push_back({CellValue::integer(v), CellValue::text("t" + std::to_string(v))});
  return out;
}

// SetUp attaches the event log before a test body touches the model. The log is not emptied
// between steps, so the event counts in the tests are running totals: an unchanged count means the
// step sent nothing.
class GridModelTest : public ::testing::Test, protected test::GridEventLog {
 protected:
  void SetUp() override { record_events(grid_); }
  // Reads column 0 in shown order, so it reflects both the sort and the local filters; new rows
  // are not part of it. Column 0 must hold integers in every loaded row, as std::get throws on any
  // other kind of value.
  std::vector<std::int64_t> shown_ids() const {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < grid_.loaded_row_count(); ++i) {
      out.push_back(std::get<std::int64_t>(grid_.loaded_cell(i, 0)->v));
    }
    return out;
  }
  DataGridModel grid_;
};

TAVOLN_TEST_LABELS(GridModelTest, threads);

TEST_F(GridModelTest, SameLayoutKeepsColumnsSortAndPinsNewLayoutRebuilds) {
  grid_.set_result(cols({{"id", "int4"}, {"nome", "text"}}), int_rows({3, 1, 2}), false);
  grid_.set_column_width(0, 200);
  grid_.set_column_hidden(1, true);
  grid_.pin_column(0, true);
  grid_.sort_in_memory(0, SortDirection::Ascending);
  grid_.set_viewport_width(100);
  grid_.set_scroll_x(-40);
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> columns;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"same names", {{"id", "int4"}, {"nome", "varchar"}}, true},
      {"letter case differs", {{"ID", "int4"}, {"nome", "text"}}, false},
      {"one more column", {{"id", "int4"}, {"nome", "text"}, {"x", "text"}}, false},
  };
  // Each case first puts back the same columns, width, hidden flag, pin, sort and scroll, since
  // the case before it may have rebuilt the layout. Only the viewport width is set once, before
  // the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    grid_.set_result(cols({{"id", "int4"}, {"nome", "text"}}), int_rows({3, 1, 2}), false);
    grid_.set_column_width(0, 200);
    grid_.set_column_hidden(1, true);
    grid_.pin_column(0, true);
    grid_.sort_in_memory(0, SortDirection::Ascending);
    grid_.set_scroll_x(-40);
    // The second result is the one under test. Its column names decide: int4/text against
    // int4/varchar still counts as the same layout, while "ID" against "id" does not. The rows
    // come in as 9, 7, 8, so a kept ascending sort has visible work to do.
    grid_.set_result(cols(c.columns), int_rows({9, 7, 8}), true);
    EXPECT_EQ(grid_.columns().size(), c.columns.size());
    // Comparing a bool with c.kept checks both directions in one line: the width must survive when
    // the layout is the same and must be gone when it is not.
    EXPECT_EQ(grid_.columns()[0].width == 200, c.kept);
    EXPECT_EQ(grid_.sort().has_value(), c.kept);
    EXPECT_EQ(grid_.pinned_columns().empty(), !c.kept);
    EXPECT_EQ(grid_.scroll_x(), c.kept ? -40 : 0);
    // "nome" comes back hidden under its own name only.
    EXPECT_TRUE(grid_.columns()[1].hidden);
    // A kept in-memory sort shows over rows in that order.
    EXPECT_EQ(shown_ids(),
              c.kept ? (std::vector<std::int64_t>{7, 8, 9}) : (std::vector<std::int64_t>{9, 7, 8}));
    EXPECT_TRUE(grid_.more_rows());
  }
  // No column is called "nome" any more, so the hidden flag has no name to return under. Position
  // alone does not carry it over, although column 1 was hidden just before.
  grid_.set_result(cols({{"renamed", "int4"}, {"other", "text"}}), int_rows({1}), false);
  EXPECT_FALSE(grid_.columns()[1].hidden);
  EXPECT_TRUE(grid_.columns()[0].numeric);
  EXPECT_FALSE(grid_.columns()[1].numeric);
}

TEST_F(GridModelTest, SetResultResetsEditsSelectionAndFilters) {
  grid_.set_editable(true);
  grid_.set_result(cols({{"id", "int4"}, {"nome", "text"}}), int_rows({1, 2}), false);
  // One of each kind of state is built up here, a cell edit, a new row, an active cell and a local
  // filter, so that the single set_result below has all of them to clear.
  grid_.set_pending_edit(RowRef::loaded(0), 1, CellValue::text("x"));
  grid_.add_new_row({std::nullopt, std::nullopt});
  grid_.move_active(0, 0);
  grid_.open_column_filter(1, 0, 0);
  grid_.commit_column_filter("t1");
  // The edit turned the first row's "t1" into "x", yet the filter "t1" still finds that row: local
  // filters match the loaded value, not the pending one. The new row is not counted among the
  // loaded rows.
  ASSERT_EQ(grid_.loaded_row_count(), 1u);
  grid_.set_result(cols({{"id", "int4"}, {"nome", "text"}}), int_rows({5, 6, 7}), false);
  EXPECT_EQ(grid_.pending_edit_counts(), 0u);
  EXPECT_FALSE(grid_.selection());
  EXPECT_TRUE(grid_.local_filters().empty());
  EXPECT_FALSE(grid_.unfiltered_rows());
  EXPECT_EQ(shown_ids(), (std::vector<std::int64_t>{5, 6, 7}));
}

TEST_F(GridModelTest, PagesAppendedAfterAnInMemorySortJoinTheOrder) {
  grid_.set_result(cols({{"id", "int4"}, {"nome", "text"}}), int_rows({5, 1, 3}), true);
  grid_.sort_in_memory(0, SortDirection::Descending);
  // The page is merged into the descending order instead of being put at the end: 5, 3, 1 and 4,
  // 0, 6 give 6, 5, 4, 3, 1, 0.
  grid_.append_rows_filtered(int_rows({4, 0, 6}), false);
  EXPECT_EQ(shown_ids(), (std::vector<std::int64_t>{6, 5, 4, 3, 1, 0}));
  // A sort the server did arrives in order with its pages: appended as they come.
  grid_.show_server_sort(std::pair{std::size_t{0}, SortDirection::Ascending});
  grid_.set_result(cols({{"id", "int4"}, {"nome", "text"}}), int_rows({1, 2}), true);
  // The 0 is out of order on purpose for an ascending sort. If the model sorted this page itself,
  // the result would be 0, 1, 2, 3 and not 1, 2, 3, 0.
  grid_.append_rows_filtered(int_rows({3, 0}), false);
  EXPECT_EQ(shown_ids(), (std::vector<std::int64_t>{1, 2, 3, 0}));
  // Removing the sort leaves the rows where they are.
  grid_.sort_in_memory(0, std::nullopt);
  EXPECT_FALSE(grid_.sort());
  EXPECT_EQ(shown_ids(), (std::vector<std::int64_t>{1, 2, 3, 0}));
}

TEST_F(GridModelTest, SortIsRefusedWhileChangesArePending) {
  grid_.set_editable(true);
  grid_.set_result(cols({{"id", "int4"}, {"nome", "text"}}), int_rows({1, 2}), false);
  // request_sort asks the owner through an event, unlike sort_in_memory, which reorders the rows
  // held here. This first request goes through and sets the count that the refused one must not
  // raise.
  grid_.request_sort(0, SortDirection::Ascending);
  ASSERT_EQ(events_of<SortRequested>().size(), 1u);
  grid_.set_pending_edit(RowRef::loaded(1), 1, CellValue::text("novo"));
  grid_.request_sort(0, SortDirection::Descending);
  EXPECT_EQ(events_of<SortRequested>().size(), 1u);
  ASSERT_EQ(events_of<Notice>().size(), 1u);
  EXPECT_EQ(events_of<Notice>()[0].text, kSortRefusedPending);
  EXPECT_TRUE(events_of<Notice>()[0].error);
}

// Writing the loaded value back should leave no pending entry, but only some kinds are compared.
// NULL, Int, Float and Text can cancel an edit; Numeric, Blob and Bytes keep the entry even for
// the same content, and so do values of different kinds, such as Int 3 over Float 3.0. Float
// follows ==, so -0 equals +0 and NaN does not equal itself.
TEST_F(GridModelTest, SetPendingEditEqualityRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    CellValue loaded, written;
    bool entry_kept;
  };
  const std::vector<Case> cases = {
      {"NULL over NULL", CellValue::null(), CellValue::null(), false},
      {"same Int", CellValue::integer(4), CellValue::integer(4), false},
      {"other Int", CellValue::integer(4), CellValue::integer(5), true},
      {"same Float", CellValue::real(1.5), CellValue::real(1.5), false},
      {"-0 over +0", CellValue::real(0.0), CellValue::real(-0.0), false},
      {"NaN over NaN", CellValue::real(nan), CellValue::real(nan), true},
      {"same Text", CellValue::text("abc"), CellValue::text("abc"), false},
      {"Text differing in case", CellValue::text("abc"), CellValue::text("ABC"), true},
      {"same Numeric", CellValue::numeric("1.0"), CellValue::numeric("1.0"), true},
      {"Int over Float of same number", CellValue::real(3.0), CellValue::integer(3), true},
      {"same Blob", CellValue::blob(3), CellValue::blob(3), true},
      {"same Bytes", CellValue::bytes({1}), CellValue::bytes({1}), true},
      {"Text '' over NULL", CellValue::null(), CellValue::text(""), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    grid_.set_result(cols({{"v", "any"}}), {{c.loaded}}, false);
    // First a different value, then the case's value: an equal one must remove the entry.
    grid_.set_pending_edit(RowRef::loaded(0), 0, CellValue::text("\x01other"));
    // The second write goes to a cell that already has an entry. For an equal value it is
    // therefore not enough to skip recording: the earlier entry has to be erased, or the cell
    // would go on showing the other text.
    grid_.set_pending_edit(RowRef::loaded(0), 0, c.written);
    EXPECT_EQ(grid_.edits().size(), c.entry_kept ? 1u : 0u);
    // With the entry kept, the cell shows the written value, otherwise the loaded one. Kind and
    // display text are compared in place of the values themselves, so that the NaN case can pass
    // too.
    const CellValue shown = *grid_.effective_cell_value(RowRef::loaded(0), 0);
    const CellValue& expected = c.entry_kept ? c.written : c.loaded;
    EXPECT_EQ(shown.tag(), expected.tag());
    EXPECT_EQ(db::value_display_text(shown).view(), db::value_display_text(expected).view());
  }
  // Beyond the rows, or a new row that does not exist: nothing recorded.
  grid_.set_result(cols({{"v", "any"}}), {{CellValue::integer(1)}}, false);
  grid_.set_pending_edit(RowRef::loaded(5), 0, CellValue::integer(2));
  grid_.set_pending_edit(RowRef::new_row(0), 0, CellValue::integer(2));
  EXPECT_TRUE(grid_.edits().empty());
  EXPECT_TRUE(grid_.new_rows().empty());
}

TEST_F(GridModelTest, PendingCountsAndChangeList) {
  grid_.set_editable(true);
  grid_.set_result(cols({{"id", "int4"}, {"nome", "text"}}), int_rows({10, 11, 12, 13}), false);
  grid_.add_new_row({std::nullopt, std::nullopt});
  grid_.add_new_row({std::nullopt, std::nullopt});
  grid_.set_pending_edit(RowRef::new_row(1), 1, CellValue::text("novo"));
  grid_.set_pending_edit(RowRef::loaded(0), 1, CellValue::text("a"));
  // Row 0 now has both an edit and a delete mark. The mark takes precedence in the count and in
  // the change list, but the edit stays stored beneath it.
  grid_.set_row_deleted(0, true);
  grid_.set_pending_edit(RowRef::loaded(2), 1, CellValue::text("c"));
  grid_.set_pending_edit(RowRef::loaded(2), 0, CellValue::integer(99));
  grid_.set_pending_edit(RowRef::loaded(3), 1, CellValue::text("d"));
  // Two new rows, one deleted row and two edited rows. Counting is by row, not by cell: row 2 has
  // two edited cells and counts once, row 0 counts as deleted only, and the cell written in the
  // second new row belongs to that row's insert.
  EXPECT_EQ(grid_.pending_edit_counts(), 2u + 1u + 2u);

  // One identity per loaded row, in load order: the entry at index i names the row that was loaded
  // as number i.
  const std::vector<db::RowIdentity> ids = {db::RowIdIdentity{10}, db::RowIdIdentity{11},
                                            db::RowIdIdentity{12}, db::RowIdIdentity{13}};
  const auto rowid = [](const db::RowIdentity& id) { return std::get<db::RowIdIdentity>(id).id; };
  auto changes = grid_.collect_pending_changes(ids);
  ASSERT_TRUE(changes) << changes.error();
  // The list comes out as deletes, then updates by row, then inserts: delete 10, update 12, update
  // 13, and the two new rows. The checks below depend on these positions.
  ASSERT_EQ(changes->size(), 5u);
  EXPECT_EQ(rowid(std::get<db::RowDelete>((*changes)[0]).row), 10);
  const auto& update = std::get<db::RowUpdate>((*changes)[1]);
  EXPECT_EQ(rowid(update.row), 12);
  ASSERT_EQ(update.cells.size(), 2u);
  // The text cell was edited before the id cell, yet "id" comes first: cells within an update are
  // ordered by column, not by the time of the edit.
  EXPECT_EQ(update.cells[0].first, "id");
  EXPECT_EQ(update.cells[1], (std::pair<std::string, CellValue>{"nome", CellValue::text("c")}));
  EXPECT_EQ(rowid(std::get<db::RowUpdate>((*changes)[2]).row), 13);
  // A new row that was never filled in still yields an insert, one with no cells. Unset cells are
  // left out, so the second new row carries only its "nome".
  EXPECT_TRUE(std::get<db::RowInsert>((*changes)[3]).cells.empty());
  EXPECT_EQ(std::get<db::RowInsert>((*changes)[4]).cells.size(), 1u);

  // Unmarking brings the row's update back.
  grid_.set_row_deleted(0, false);
  changes = grid_.collect_pending_changes(ids);
  ASSERT_TRUE(changes);
  // With the mark gone there is no delete at the front, so the edit made on row 0 before it was
  // marked now leads the list as an update of 10.
  EXPECT_EQ(rowid(std::get<db::RowUpdate>((*changes)[0]).row), 10);

  // A change on a row the owner has no identity for is an error, not a silent drop.
  const auto short_ids = std::vector<db::RowIdentity>(ids.begin(), ids.begin() + 3);
  const auto refused = grid_.collect_pending_changes(short_ids);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kChangesWithoutIdentity);
  grid_.set_pending_edit(RowRef::loaded(3), 1, CellValue::text("t13"));  // back to loaded: no entry
  // Row 3 has lost its edit and now has only a delete mark, so this shows that deletes need an
  // identity as much as updates do.
  grid_.set_row_deleted(3, true);
  EXPECT_FALSE(grid_.collect_pending_changes(short_ids));
}

TEST_F(GridModelTest, EditsStayOnTheirRowWhenRowsAreFilteredOrSorted) {
  grid_.set_result(cols({{"id", "int4"}, {"nome", "text"}}), int_rows({1, 2, 3}), false);
  grid_.set_pending_edit(RowRef::loaded(2), 1, CellValue::text("x"));
  grid_.sort_in_memory(0, SortDirection::Descending);
  // After the descending sort, id 3 stands at position 0, and the edit made at position 2 is found
  // there. Had edits been kept by shown position, it would now sit on id 1.
  EXPECT_EQ(grid_.effective_cell_value(RowRef::loaded(0), 1), CellValue::text("x"));
  // The identities are still passed in load order, 1, 2, 3, though the grid shows 3, 2, 1. The
  // update must name 3; looking the identity up by shown position 0 would name 1 and change the
  // wrong row.
  const auto changes = grid_.collect_pending_changes(
      {db::RowIdIdentity{1}, db::RowIdIdentity{2}, db::RowIdIdentity{3}});
  ASSERT_TRUE(changes);
  EXPECT_EQ(std::get<db::RowIdIdentity>(std::get<db::RowUpdate>((*changes)[0]).row).id, 3);
}

TEST_F(GridModelTest, LocalFiltersKeepMatchingRowsAndRestoreAll) {
  std::vector<db::Row> rows;
  const char* names[] = {"Ana", "Mariana", "Bruno", "ANAÍS", "João"};
  // Five names, one NULL at id 5 and 114 rows of "zz" make 120. The fillers contain none of the
  // needles used on this column, so each expected list can be read off the first six rows.
  for (std::size_t i = 0; i < 120; ++i) {
    rows.push_back(
        {CellValue::integer(static_cast<std::int64_t>(i)),
         i < 5 ? CellValue::text(names[i]) : (i == 5 ? CellValue::null() : CellValue::text("zz"))});
  }
  grid_.set_result(cols({{"id", "int4"}, {"nome", "text"}}), std::move(rows), false);
  grid_.move_active(1, 0);
  EXPECT_EQ(grid_.open_column_filter(1, 10, 20), "");
  // The blanks around the needle are trimmed and letter case is ignored, so Ana, Mariana and ANAÍS
  // match. The stored filter is the trimmed text, which is what reopening the popup gives back
  // below.
  grid_.commit_column_filter("  Ana ");
  EXPECT_EQ(shown_ids(), (std::vector<std::int64_t>{0, 1, 3}));
  EXPECT_FALSE(grid_.selection());
  ASSERT_FALSE(events_of<Notice>().empty());
  EXPECT_EQ(events_of<Notice>().back().text, "Filtro: 3 de 120 linhas carregadas");
  EXPECT_EQ(grid_.open_column_filter(1, 0, 0), "Ana");
  grid_.close_column_filter();

  struct Case {
    const char* needle;
    std::vector<std::int64_t> ids;
  };
  // Each commit replaces the filter on the same column and searches all 120 rows again: id 5 is
  // found although the filter before it had hidden that row. NULL cells are matched by their shown
  // text, so "ul" finds them as well, and case folding covers accented letters: "ÃO" finds João.
  for (const Case& c : std::vector<Case>{{"NULL", {5}}, {"ul", {5}}, {"anaís", {3}}, {"ÃO", {4}}}) {
    grid_.open_column_filter(1, 0, 0);
    grid_.commit_column_filter(c.needle);
    EXPECT_EQ(shown_ids(), c.ids) << c.needle;
  }
  // Two filters: both must pass; an empty commit removes only its own.
  grid_.open_column_filter(1, 0, 0);
  grid_.commit_column_filter("a");
  grid_.open_column_filter(0, 0, 0);
  grid_.commit_column_filter("1");
  // "a" leaves ids 0, 1 and 3, and of these only 1 has the digit 1 in column 0. Integers are
  // searched as text.
  EXPECT_EQ(shown_ids(), (std::vector<std::int64_t>{1}));
  grid_.open_column_filter(0, 0, 0);
  grid_.commit_column_filter("   ");
  EXPECT_EQ(grid_.local_filters(), (std::vector<LocalFilter>{{1, "a"}}));
  // A page appended under the filter shows only its matches; removing the filter shows all.
  grid_.append_rows_filtered({{CellValue::integer(500), CellValue::text("Lara")},
                              {CellValue::integer(501), CellValue::text("zz")}},
                             false);
  EXPECT_EQ(shown_ids(), (std::vector<std::int64_t>{0, 1, 3, 500}));  // ã is not a
  grid_.remove_column_filters();
  // The 120 first rows plus both appended ones: the "zz" row of the page was kept while hidden,
  // not thrown away.
  EXPECT_EQ(grid_.loaded_row_count(), 122u);
  EXPECT_EQ(shown_ids().front(), 0);
  EXPECT_EQ(shown_ids().back(), 501);
  EXPECT_FALSE(grid_.unfiltered_rows());
}

TEST_F(GridModelTest, InMemorySortUnderAFilterAlsoOrdersTheHiddenRows) {
  grid_.set_result(cols({{"id", "int4"}, {"nome", "text"}}), int_rows({3, 11, 1, 12, 2}), false);
  grid_.open_column_filter(1, 0, 0);
  grid_.commit_column_filter("1");
  EXPECT_EQ(shown_ids(), (std::vector<std::int64_t>{11, 1, 12}));
  // Rows 3 and 2 are hidden at this point, as t3 and t2 lack a 1. They must be ordered along with
  // the others, or taking the filter off would bring them back out of place.
  grid_.sort_in_memory(0, SortDirection::Descending);
  EXPECT_EQ(shown_ids(), (std::vector<std::int64_t>{12, 11, 1}));
  grid_.remove_column_filters();
  EXPECT_EQ(shown_ids(), (std::vector<std::int64_t>{12, 11, 3, 2, 1}));
}

TEST_F(GridModelTest, LongListsAreFilteredInTheirShownOrder) {
  // Enough rows that the filter is split over threads.
  const char* names[] = {"Ana", "Mariana", "Bruno", "ANAÍS", "João", "Luana"};
  std::vector<db::Row> rows;
  // Since 7 leaves remainder 1 when divided by 6, (i * 7) % 6 is the same as i % 6, so row i has
  // the name at i % 6. The handle check below uses this to tell names apart without reading cells.
  for (std::int64_t i = 0; i < 200'000; ++i)
    rows.push_back({CellValue::integer(i), CellValue::text(names[(i * 7) % 6])});
  grid_.set_result(cols({{"id", "int4"}, {"nome", "text"}}), std::move(rows), false);
  grid_.sort_in_memory(1, SortDirection::Descending);
  // Collected before the filter is set, from the sorted list, so it holds the right rows in the
  // right order. Comparing the whole list would reveal parts joined in the wrong sequence.
  std::vector<RowHandle> expected;
  for (const RowHandle h : grid_.shown_rows()) {
    if (h % 6 != 2 && h % 6 != 4) expected.push_back(h);  // not Bruno, not João
  }
  grid_.open_column_filter(1, 0, 0);
  grid_.commit_column_filter("ANA");
  EXPECT_EQ(grid_.shown_rows(), expected);
  // Guards against an expectation that is itself wrong. There are 33,333 full groups of six with
  // four matches each, 133,332 in all, and the two rows left over are an Ana and a Mariana, which
  // gives 133,334.
  EXPECT_EQ(expected.size(), 200'000u / 6 * 4 + 2);
}

TEST_F(GridModelTest, FilterNoticeEndingsWithOneRow) {
  grid_.set_result(cols({{"id", "int4"}, {"nome", "text"}}), int_rows({1}), false);
  grid_.open_column_filter(1, 0, 0);
  grid_.commit_column_filter("zzz");
  EXPECT_EQ(events_of<Notice>().back().text, "Filtro: 0 de 1 linha carregada");
}

TEST_F(GridModelTest, TableModeSendsTheFilterAndRefusesItWithPendingChanges) {
  grid_.set_table_mode(true);
  grid_.set_editable(true);
  grid_.set_result(cols({{"id", "int4"}, {"nome", "text"}}), int_rows({1, 2}), false);
  grid_.open_column_filter(1, 0, 0);
  // In table mode the commit becomes an event with the column name and the trimmed text. Nothing
  // is filtered locally, so both rows stay, and reopening the popup finds no earlier text to
  // offer.
  grid_.commit_column_filter(" ana ");
  ASSERT_EQ(events_of<FilterRequested>().size(), 1u);
  EXPECT_EQ(events_of<FilterRequested>()[0].column, "nome");
  EXPECT_EQ(events_of<FilterRequested>()[0].value, CellValue::text("ana"));
  EXPECT_EQ(events_of<FilterRequested>()[0].op, db::FilterOp::Contains);
  EXPECT_EQ(grid_.loaded_row_count(), 2u);
  EXPECT_EQ(grid_.open_column_filter(1, 0, 0), "");

  grid_.set_pending_edit(RowRef::loaded(0), 1, CellValue::text("x"));
  // The popup opened just above is still open here, and the refusal must leave it so. The count of
  // requests stays at 1, the one sent before the edit.
  grid_.commit_column_filter("bruno");
  EXPECT_EQ(events_of<FilterRequested>().size(), 1u);
  EXPECT_EQ(events_of<Notice>().back().text, kFilterRefusedPending);
  EXPECT_TRUE(events_of<Notice>().back().error);
  EXPECT_TRUE(grid_.filter_popup());  // the typed text is not lost
  EXPECT_EQ(grid_.pending_edit_counts(), 1u);
}

TEST_F(GridModelTest, TableModeFilterIsRefusedForEveryKindOfPendingChange) {
  struct Case {
    const char* what;
    void (*make_pending)(DataGridModel&);
  };
  const Case cases[] = {
      {"edited cell",
       [](DataGridModel& g) { g.set_pending_edit(RowRef::loaded(0), 1, CellValue::text("x")); }},
      {"deleted row", [](DataGridModel& g) { g.set_row_deleted(1, true); }},
      {"new row",
       [](DataGridModel& g) {
         g.add_new_row({std::nullopt, std::nullopt});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A model of its own for each case keeps pending changes and events from leaking into the
    // next. The kinds are tested one at a time, since a check that missed one of them would be
    // hidden by the others.
    DataGridModel grid;
    std::vector<DataGridEvent> sent;
    grid.set_event_sink([&](const DataGridEvent& e) { sent.push_back(e); });
    grid.set_table_mode(true);
    grid.set_editable(true);
    grid.set_result(cols({{"id", "int4"}, {"nome", "text"}}), int_rows({1, 2}), false);
    c.make_pending(grid);
    grid.open_column_filter(1, 0, 0);
    grid.commit_column_filter("ana");
    EXPECT_TRUE(std::ranges::none_of(
        sent, [](const DataGridEvent& e) { return std::holds_alternative<FilterRequested>(e); }));
    // Looks at the last event only, and copes with an empty list, so a case that sent nothing
    // fails the check below instead of reading past the end.
    const auto* notice = sent.empty() ? nullptr : std::get_if<Notice>(&sent.back());
    EXPECT_TRUE(notice && notice->text == kFilterRefusedPending);
    EXPECT_EQ(grid.pending_edit_counts(), 1u);
  }
}

TEST_F(GridModelTest, LoadMoreFiresOnceAtTheThresholdAndNeverUnderAFilter) {
  std::vector<db::Row> page(100, db::Row{CellValue::integer(1), CellValue::text("a")});
  grid_.set_result(cols({{"id", "int4"}, {"nome", "text"}}), page, true);
  struct Step {
    std::size_t end;
    std::size_t expected_total;
  };
  // 100 rows: the event is due once the end of the range is within 60 rows of the end.
  for (const Step s : {Step{39, 0}, Step{40, 1}, Step{41, 1}, Step{100, 1}}) {
    // An end of 39 leaves 61 rows and is too early; 40 leaves exactly 60 and fires. The later
    // steps are nearer the end but find the request already made, so the total stays at 1.
    grid_.rows_shown(0, s.end);
    EXPECT_EQ(events_of<LoadMore>().size(), s.expected_total) << s.end;
  }
  grid_.append_rows_filtered(page, true);  // 200 rows now; the flag is cleared
  EXPECT_FALSE(grid_.load_more_requested());
  // The distance is measured from the new total: with 200 rows, 139 leaves 61 and 140 leaves 60.
  // The second event also needs the request flag to have been cleared by the append.
  grid_.rows_shown(0, 139);
  EXPECT_EQ(events_of<LoadMore>().size(), 1u);
  grid_.rows_shown(0, 140);
  EXPECT_EQ(events_of<LoadMore>().size(), 2u);

  grid_.set_result(cols({{"id", "int4"}, {"nome", "text"}}), page, true);
  grid_.open_column_filter(1, 0, 0);
  grid_.commit_column_filter("a");
  // The needle "a" matches all 100 rows, so the range reaches the end of the list just as it did
  // without a filter, and still no event may come.
  grid_.rows_shown(0, 100);
  EXPECT_EQ(events_of<LoadMore>().size(), 2u);
  grid_.set_result(cols({{"id", "int4"}, {"nome", "text"}}), page, false);
  grid_.rows_shown(0, 100);
  EXPECT_EQ(events_of<LoadMore>().size(), 2u);
}

TEST_F(GridModelTest, AutofitCountsNewRowsAndEdits) {
  grid_.set_result(cols({{"id", "int4"}, {"nome", "text"}}), int_rows({1}), false);
  // The width is 7.6 per character of the longest cell plus 28. "t1" has two characters, giving
  // 43.2; the four letters of the header "nome" are not part of this measure.
  EXPECT_FLOAT_EQ(grid_.autofit_column(1), 7.6f * 2 + 28);
  grid_.set_pending_edit(RowRef::loaded(0), 1, CellValue::text("quatro"));
  grid_.add_new_row({std::nullopt, std::nullopt});
  // The edited text counts in place of the loaded one: "quatro" has six characters. The new row
  // has no value yet and adds nothing.
  EXPECT_FLOAT_EQ(grid_.autofit_column(1), 7.6f * 6 + 28);
  grid_.set_pending_edit(RowRef::new_row(0), 1, CellValue::text("dezchars.."));
  EXPECT_FLOAT_EQ(grid_.autofit_column(1), 7.6f * 10 + 28);
  grid_.set_result(cols({{"id", "int4"}, {"nome", "text"}}), {}, false);
  grid_.add_new_row({std::nullopt, std::nullopt});
  // With no loaded rows and a new row that is still empty there is no text to measure, and the
  // result is 0 instead of the bare 28 of padding.
  EXPECT_EQ(grid_.autofit_column(1), 0.0f);
}

TEST_F(GridModelTest, HorizontalScrollPinnedColumnsAndReveal) {
  std::vector<db::ResultColumn> c =
      cols({{"a", "text"}, {"b", "text"}, {"c", "text"}, {"d", "text"}});
  grid_.set_result(
      c, {{CellValue::null(), CellValue::null(), CellValue::null(), CellValue::null()}}, false);
  for (std::size_t ci = 0; ci < grid_.columns().size(); ++ci) grid_.set_column_width(ci, 100);
  grid_.set_viewport_width(250);  // content 50 + 400: up to 200 px of scroll
  grid_.set_scroll_x(-500);
  EXPECT_FLOAT_EQ(grid_.clamp_horizontal_scroll(), -200);
  grid_.pin_column(0, true);
  // Column a is frozen once the list scrolls: never scrolled to.
  grid_.scroll_to_column(0);
  // At a scroll of -200 column a would lie outside the view, but being pinned it stays visible, so
  // the scroll does not move.
  EXPECT_FLOAT_EQ(grid_.scroll_x(), -200);
  // Column b, left of the view, comes to rest right of the pinned column.
  grid_.scroll_to_column(1);
  // Column b starts at 150 in the content, after the 50 at the left and the 100 of column a. The
  // pinned column covers the view up to 150, so b is free of it only at scroll 0.
  EXPECT_FLOAT_EQ(grid_.scroll_x(), 0);
  grid_.scroll_to_column(3);
  // Column d ends at 450, and 450 less the viewport of 250 is 200, the smallest scroll that shows
  // all of it.
  EXPECT_FLOAT_EQ(grid_.scroll_x(), -200);
  const auto [frozen, edge] = grid_.frozen_columns(grid_.visible_columns(), -200);
  EXPECT_EQ(frozen, (std::vector<std::size_t>{0}));
  EXPECT_FLOAT_EQ(edge, 150);
  grid_.move_active(0, 0);
  // The row to reveal is handed out once: taking it clears it, so the second call finds nothing.
  EXPECT_EQ(grid_.take_reveal_row(), 0u);
  EXPECT_EQ(grid_.take_reveal_row(), std::nullopt);
}

// Where and whether a result's bytes were freed: the deleter of one cell's bytes notes it.
struct FreedOn {
  // Guards the two fields below, since the deleter may write them on a pool thread while the test
  // thread reads them.
  std::mutex mutex;
  bool freed = false;
  std::thread::id thread;
};

// `rows` rows of (id, text), the first one's text a byte value whose free `freed` notes.
db::RowBatch tracked_rows(std::size_t rows, const std::shared_ptr<FreedOn>& freed) {
  db::RowBatch batch;
  batch.reserve(rows, 2);
  for (std::size_t i = 0; i < rows; ++i) {
    batch.add_integer(static_cast<std::int64_t>(i));
    if (i == 0) {
      // The deleter holds its own reference to the record, so the record outlives the bytes even
      // if the caller has let go of it. It stands in for the usual delete and must free the vector
      // itself.
      batch.add_bytes(db::SharedBytes(new std::vector<std::uint8_t>(64, 7),
                                      [freed](const std::vector<std::uint8_t>* bytes) {
                                        const std::lock_guard lock(freed->mutex);
                                        freed->freed = true;
                                        freed->thread = std::this_thread::get_id();
                                        delete bytes;
                                      }));
    } else {
      batch.add_text("linha " + std::to_string(i));
    }
    batch.end_row();
  }
  return batch;
}

TEST(GridRowRelease, ALargeResultLeavesAtOnceAndIsFreedOnThePool) {
  struct Case {
    const char* what;
    std::size_t rows;
    bool off_thread;
    std::function<void(std::unique_ptr<DataGridModel>&)> let_go;
  };
  const std::vector<Case> cases = {
      {"rows released", 50'000, true, [](auto& grid) { grid->release_rows(); }},
      {"grid destroyed (the tab closed)", 50'000, true, [](auto& grid) { grid.reset(); }},
      {"a new result in their place", 50'000, true,
       [](auto& grid) {
         grid->set_result(cols({{"id", "int4"}, {"nome", "text"}}), int_rows({1}), false);
       }},
      {"a short result freed in place", 100, false, [](auto& grid) { grid->release_rows(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto freed = std::make_shared<FreedOn>();
    auto grid = std::make_unique<DataGridModel>();
    grid->set_result(cols({{"id", "int4"}, {"nome", "text"}}), tracked_rows(c.rows, freed), true);
    // Selecting a cell in the last row gives the grid a selection that points at a row about to
    // go, so the check after let_go has something to find cleared.
    grid->select_target(GridTarget{CellTarget{RowRef::loaded(c.rows - 1), 1}});
    // Only a weak reference is held on to. The snapshot itself is a temporary that ends with this
    // statement; keeping it would keep the rows alive and they could not be freed by the grid.
    std::weak_ptr<const db::RowBatch> batch = grid->rows_snapshot();
    c.let_go(grid);
    if (grid) {
      // Released rows leave 0, and the new result leaves its single row. The case that destroys
      // the grid skips this block, as the pointer is null by then.
      const std::size_t left = grid->loaded_row_count();
      EXPECT_LE(left, 1U);
      EXPECT_FALSE(grid->loaded_cell(c.rows - 1, 1));
      EXPECT_FALSE(grid->selection());
      if (left == 0) {
        EXPECT_FALSE(grid->more_rows());
      }
    }
    // The rows may still be on their way to being freed on the pool. Without this wait the checks
    // below could run too early and fail now and then.
    platform::wait_for_background();
    EXPECT_TRUE(batch.expired());
    const std::lock_guard lock(freed->mutex);
    EXPECT_TRUE(freed->freed);
    // A thread id that was never set also differs from this thread's, so this comparison means
    // something only together with the check that the bytes were freed.
    EXPECT_EQ(freed->thread != std::this_thread::get_id(), c.off_thread);
  }
}

// The process ends while the pool still frees a closed grid's rows: the exit waits for it and
// nothing it frees is gone before it.
TEST(GridRowRelease, QuittingWhileTheRowsAreFreedEndsCleanly) {
  // In this style the child process runs the test program anew up to the statement instead of
  // going on from a bare fork, which matters in a process that may already have pool threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        for (int i = 0; i < 4; ++i) {
          DataGridModel grid;
          grid.set_result(cols({{"id", "int4"}, {"nome", "text"}}),
                          tracked_rows(200'000, std::make_shared<FreedOn>()), false);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TAVOLN_TEST_LABELS(GridRowRelease, threads);

}  // namespace
}  // namespace tavoln::ui
