// Cell edit rules without a widget: which cells refuse and how an editor opens, what a commit
// records (an unchanged inline commit records nothing), and which typed text starts an edit.
#include "components/data_grid/grid_edit.h"

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

using db::CellValue;

// Columns: id int4 (Integer), nome text (Text), dados bytea (editable, Bytes values),
// gerada (not editable), sem_meta (no ColumnMeta).
class GridEditRules : public ::testing::Test {
 protected:
  // Loaded rows 0 to 6 each stand for one way a cell can open: plain text, NULL, a lone CR,
  // exactly 200 characters, 201 characters, a line feed, and a last row that a test can mark as
  // deleted.
  void SetUp() override {
    std::vector<db::ResultColumn> cols;
    for (auto [name, type] :
         {std::pair{"id", "int4"}, std::pair{"nome", "text"}, std::pair{"dados", "bytea"},
          std::pair{"gerada", "text"}, std::pair{"sem_meta", "text"}})
      cols.push_back({db::SharedText(name), db::SharedText(type), std::nullopt});
    std::vector<db::Row> rows;
    for (const CellValue& nome :
         {CellValue::text("Ana"), CellValue::null(), CellValue::text("a\rb"),
          CellValue::text(std::string(200, 'x')), CellValue::text(std::string(201, 'x')),
          CellValue::text("um\ndois"), CellValue::text("çã")}) {
      // The size is read before the push, so the id equals the row's index: 0 for "Ana" up to 6
      // for "çã". The ids must differ for the sort by column 0 to move rows.
      rows.push_back({CellValue::integer(static_cast<std::int64_t>(rows.size())), nome,
                      CellValue::bytes({1, 2}), CellValue::text("g"), CellValue::text("s")});
    }
    model_.set_result(std::move(cols), std::move(rows), false);
    model_.set_editable(true);
    const auto meta = [](bool editable, db::TypeAffinity kind) {
      ColumnMeta m;
      m.editable = editable;
      m.input_kind = kind;
      return m;
    };
    // Metadata goes by position, and there are four entries for five columns, so column 4 has
    // none. That is a different case from column 3, whose entry says not editable, though both end
    // in the same refusal.
    model_.set_column_meta({meta(true, db::TypeAffinity::Integer),
                            meta(true, db::TypeAffinity::Text), meta(true, db::TypeAffinity::Blob),
                            meta(false, db::TypeAffinity::Text)});
  }
  DataGridModel model_;
};

TEST_F(GridEditRules, RefusalsAndHowTheEditorOpens) {
  // No other case in the table uses row 6, so the mark cannot change their outcome.
  model_.set_row_deleted(6, true);
  struct Case {
    const char* what;
    RowRef row;
    std::size_t column;
    // Empty means the cell was opened without typing, by a key or a double press; a string is the
    // text that takes the place of the cell's own.
    std::optional<std::string> typed;
    bool in_window;
    // When this is set, the three fields after it are not compared.
    std::optional<std::string> refusal;
    std::string editor_text;
    bool window;
    bool select_all;
  };
  // The last inline length is 200 characters. With "z" typed on "um\ndois" the window still opens,
  // so the stored text decides the kind of editor and the typed text decides what is in it.
  // Everything is selected in an inline opening without typed text; in the window or after typing
  // nothing is, so the next key adds to the text.
  const Case cases[] = {
      {"plain text opens inline, all selected",
       RowRef::loaded(0),
       1,
       {},
       false,
       {},
       "Ana",
       false,
       true},
      {"NULL opens empty", RowRef::loaded(1), 1, {}, false, {}, "", false, true},
      {"a lone CR stays inline as a space", RowRef::loaded(2), 1, {}, false, {}, "a b", false, true},
      {"200 characters stay inline",
       RowRef::loaded(3),
       1,
       {},
       false,
       {},
       std::string(200, 'x'),
       false,
       true},
      {"201 characters open the window",
       RowRef::loaded(4),
       1,
       {},
       false,
       {},
       std::string(201, 'x'),
       true,
       false},
      {"a line feed opens the window", RowRef::loaded(5), 1, {}, false, {}, "um\ndois", true, false},
      {"asked for the window", RowRef::loaded(0), 1, {}, true, {}, "Ana", true, false},
      {"typed text replaces the cell's", RowRef::loaded(0), 0, "7", false, {}, "7", false, false},
      {"typed on a long cell: the window with the typed text",
       RowRef::loaded(5),
       1,
       "z",
       false,
       {},
       "z",
       true,
       false},
      {"marked for deletion", RowRef::loaded(6), 1, {}, false, kEditRefusedDeleted, "", false, false},
      {"generated column", RowRef::loaded(0), 3, {}, false, kEditRefusedColumn, "", false, false},
      {"no column metadata", RowRef::loaded(0), 4, {}, false, kEditRefusedColumn, "", false, false},
      {"binary content", RowRef::loaded(0), 2, {}, false, kEditRefusedBinary, "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The result has two layers: an error is a refusal with its message, a value holding nothing
    // means there is nothing to open or say, and a value holding an opening describes the editor.
    const auto plan = plan_cell_edit(model_, c.row, c.column, c.typed, c.in_window);
    if (c.refusal) {
      // This must stop the test on failure, because error() may be read only when there is no
      // value.
      ASSERT_FALSE(plan.has_value());
      EXPECT_EQ(plan.error(), *c.refusal);
      continue;
    }
    ASSERT_TRUE(plan.has_value());
    ASSERT_TRUE(plan->has_value());
    const EditOpening& o = **plan;
    EXPECT_EQ(o.editor_text, c.editor_text);
    EXPECT_EQ(o.window, c.window);
    EXPECT_EQ(o.select_all, c.select_all);
    // The opening carries its own place, since a commit later gets just the opening and the new
    // text.
    EXPECT_EQ(o.row, c.row);
    EXPECT_EQ(o.column, c.column);
  }
}

TEST_F(GridEditRules, ReadOnlyGridOpensNothingAndSaysNothing) {
  // The same cell and typed text would open an editor in an editable grid. Here the outer layer
  // still succeeds and the inner one is empty, so a caller has no message to show.
  model_.set_editable(false);
  const auto plan = plan_cell_edit(model_, RowRef::loaded(0), 1, "a", false);
  ASSERT_TRUE(plan.has_value());
  EXPECT_FALSE(plan->has_value());
}

// Unchanged is judged against the text the editor opened with, not against the cell's value. NULL
// opens as "" and "a\rb" opens as "a b", so committing those same texts must not turn NULL into an
// empty text or the CR into a space.
TEST_F(GridEditRules, InlineCommitRecordsOnlyAChangedText) {
  struct Case {
    const char* what;
    std::size_t row;
    std::size_t column;
    std::string text;
    std::optional<CellValue> recorded;  // none: nothing recorded
  };
  // Once the text differs it is recorded as typed: "a b!" has the space and loses the CR. An
  // integer column ignores the blanks around 42 and stores a number, while "abc" is kept as text
  // and not refused.
  const Case cases[] = {
      {"NULL left as opened", 1, 1, "", std::nullopt},
      {"a lone CR left as opened", 2, 1, "a b", std::nullopt},
      {"text left as opened", 0, 1, "Ana", std::nullopt},
      {"NULL given a text", 1, 1, "x", CellValue::text("x")},
      {"text cleared", 0, 1, "", CellValue::text("")},
      {"a lone CR edited", 2, 1, "a b!", CellValue::text("a b!")},
      {"integer column parses", 0, 0, " 42 ", CellValue::integer(42)},
      {"integer column keeps what is no number", 0, 0, "abc", CellValue::text("abc")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Several cases share a cell, and a pending edit from one would change what the next opens
    // with and break the count of exactly one edit below.
    model_.clear_edits();
    const auto plan = plan_cell_edit(model_, RowRef::loaded(c.row), c.column, std::nullopt, false);
    ASSERT_TRUE(plan && *plan);
    // The return value tells whether something was recorded, so it has to agree with the edit list
    // checked below.
    EXPECT_EQ(commit_inline_text(model_, **plan, c.text), c.recorded.has_value());
    const auto value = model_.effective_cell_value(RowRef::loaded(c.row), c.column);
    if (c.recorded) {
      EXPECT_EQ(model_.edits().size(), 1u);
      EXPECT_EQ(value, c.recorded);
    } else {
      EXPECT_TRUE(model_.edits().empty());
    }
  }
}

// In a new row an empty optional stands for DEFAULT. Empty text therefore brings back DEFAULT
// here, while in a loaded row a cleared cell is recorded as an empty text.
TEST_F(GridEditRules, EmptyTextMakesANewRowCellDefaultAgain) {
  model_.add_new_row(
      {CellValue::integer(1), CellValue::text("novo"), std::nullopt, std::nullopt, std::nullopt});
  record_cell_text(model_, RowRef::new_row(0), 1, "");
  EXPECT_FALSE(model_.new_rows()[0][1].has_value());
  // Text for a new row is also read by the column's kind, so "12" becomes the integer 12.
  record_cell_text(model_, RowRef::new_row(0), 0, "12");
  EXPECT_EQ(model_.new_rows()[0][0], CellValue::integer(12));
  // A DEFAULT cell opened and left as it was stays DEFAULT.
  const auto plan = plan_cell_edit(model_, RowRef::new_row(0), 1, std::nullopt, false);
  ASSERT_TRUE(plan && *plan);
  EXPECT_EQ((*plan)->editor_text, "");
  EXPECT_FALSE(commit_inline_text(model_, **plan, ""));
  EXPECT_FALSE(model_.new_rows()[0][1].has_value());
}

TEST_F(GridEditRules, AnEditWhoseCellMovedOrChangedIsNoLongerInPlace) {
  // Both layers are dereferenced unchecked, so this helper is just for cells known to open.
  const auto open = [&](std::size_t row, std::size_t column) {
    return **plan_cell_edit(model_, RowRef::loaded(row), column, std::nullopt, false);
  };
  EXPECT_TRUE(edit_still_in_place(model_, open(0, 1)));
  // Sorting puts another row at that place.
  const EditOpening sorted = open(0, 1);
  // With ids descending, place 0 holds id 6 with "çã", where the opening saw "Ana".
  model_.sort_in_memory(0, SortDirection::Descending);
  EXPECT_FALSE(edit_still_in_place(model_, sorted));
  // Passing no direction drops the sort, so the openings below start from an unsorted grid.
  model_.sort_in_memory(0, std::nullopt);
  // The column is hidden.
  const EditOpening hidden = open(0, 0);
  model_.set_column_hidden(0, true);
  EXPECT_FALSE(edit_still_in_place(model_, hidden));
  model_.set_column_hidden(0, false);
  // A new result with other values, or fewer rows.
  const EditOpening first = open(0, 1);
  // Both openings are taken before the result is replaced. Place 0 will still exist but hold
  // "Outra", and place 6 will be gone because the new result has one row.
  const EditOpening last = open(6, 1);
  std::vector<db::ResultColumn> cols;
  // The new result repeats the old names and types, so the values and the row count are what make
  // the openings stale.
  for (const auto& c : model_.columns()) cols.push_back({c.name, c.type_name, std::nullopt});
  model_.set_result(std::move(cols),
                    {{CellValue::integer(9), CellValue::text("Outra"), CellValue::null(),
                      CellValue::null(), CellValue::null()}},
                    false);
  EXPECT_FALSE(edit_still_in_place(model_, first));
  EXPECT_FALSE(edit_still_in_place(model_, last));
}

TEST(StartsTypedEdit, OnePrintableCharacterOrAnInputMethodCommit) {
  struct Case {
    const char* typed;
    bool input_method;
    bool starts;
  };
  // Length counts characters as a reader sees them: "a" with a combining tilde is two code points
  // and three bytes, yet one character. An input method may commit several at once, but a single
  // control character refuses the whole text, as in "a\tb".
  const Case cases[] = {
      {"a", false, true},
      {"\u00e3", false, true},          // ã precomposed
      {"a\u0303", false, true},         // ã as a and a combining tilde: one character
      {"\U0001F44D\U0001F3FD", false, true},  // an emoji with its skin tone
      {" ", false, true},
      {"ab", false, false},
      {"ab", true, true},               // a composed word
      {"", false, false},
      {"", true, false},
      {"\t", false, false},
      {"\r", false, false},
      {"\x1b", false, false},
      {"\x7f", false, false},
      {"\u0085", false, false},
      {"a\tb", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.typed << "\" input method " << c.input_method);
    EXPECT_EQ(starts_typed_edit(c.typed, c.input_method), c.starts);
  }
}

TEST_F(GridEditRules, TypingEditsTheActiveCellOfACellSelectionOnly) {
  // With nothing selected there is no active cell to type into.
  EXPECT_FALSE(type_to_edit_cell(model_).has_value());
  struct Case {
    const char* what;
    GridTarget select;
    std::optional<std::pair<std::size_t, std::size_t>> cell;
  };
  const Case cases[] = {
      {"one cell", CellTarget{RowRef::loaded(2), 1}, std::pair{2u, 1u}},
      {"one whole row", RowTarget{RowRef::loaded(2)}, std::nullopt},
      {"one whole column", ColumnTarget{1}, std::nullopt},
      {"everything", AllTarget{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model_.select_target(c.select);
    const auto cell = type_to_edit_cell(model_);
    ASSERT_EQ(cell.has_value(), c.cell.has_value());
    if (cell) {
      EXPECT_EQ(cell->row, RowRef::loaded(c.cell->first));
      EXPECT_EQ(cell->column, c.cell->second);
    }
  }
  // A range of cells types into its active cell.
  model_.select_target(CellTarget{RowRef::loaded(1), 0});
  // The active end moves by two rows and one column, from (1, 0) to (3, 1). Typing goes there and
  // not to the cell where the range began.
  model_.extend_selection(2, 1, false);
  const auto cell = type_to_edit_cell(model_);
  ASSERT_TRUE(cell.has_value());
  EXPECT_EQ(cell->row, RowRef::loaded(3));
  EXPECT_EQ(cell->column, 1u);
}

}  // namespace
}  // namespace tavoln::ui
