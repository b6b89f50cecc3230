// Pasting clipboard text into the grid: blocks at the selection's corner, one value filling a
// selection, binary and read-only cells passed over, the notices.
#include "components/data_grid/paste.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include <QClipboard>
#include <QGuiApplication>

#include "components/data_grid/grid_fixture.h"
#include "components/data_grid/grid_rows.h"

namespace tavoln::ui {
namespace {

using db::CellValue;
using test::fill_grid;
using test::make_editable;

// A grid of four editable text columns whose events are recorded.
struct PasteGrid : test::GridEventLog {
  // Four text columns a..d, `rows` rows of "r<row>c<col>".
  void load(std::size_t rows, const std::vector<db::TypeAffinity>& kinds = {}) {
    std::vector<db::Row> out;
    for (std::size_t r = 0; r < rows; ++r) {
      db::Row row;
      for (int c = 0; c < 4; ++c)
        row.push_back(CellValue::text("r" + std::to_string(r) + "c" + std::to_string(c)));
      out.push_back(std::move(row));
    }
    fill_grid(grid_, {{"a", "text"}, {"b", "text"}, {"c", "text"}, {"d", "text"}}, std::move(out));
    make_editable(grid_, kinds);
    record_events(grid_);
  }
  std::string cell(std::size_t row, std::size_t column) {
    const auto v = grid_.effective_cell_value(RowRef::loaded(row), column);
    return v ? db::value_to_string(*v) : "<none>";
  }
  // The notices in order, an error marked by a leading "!".
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const Notice& n : events_of<Notice>()) out.push_back((n.error ? "!" : "") + n.text);
    return out;
  }
  std::size_t edits_changed() const { return events_of<EditsChanged>().size(); }
  DataGridModel grid_;
};

class Paste : public ::testing::Test, protected PasteGrid {};

// Each case pastes a block into a fresh grid and checks the cells it names, that no row is
// added, and the pending edits and notices where it gives them.
TEST(PasteBlock, LandsAtTheTopLeftCellPassingOverHiddenColumns) {
  struct Case {
    const char* what;
    std::size_t rows;
    std::optional<CellTarget> start;  // none: nothing selected
    std::optional<std::size_t> hidden_column;
    const char* text;
    std::vector<std::tuple<std::size_t, std::size_t, const char*>> cells;
    std::optional<std::size_t> edits = std::nullopt;
    std::optional<std::vector<std::string>> notices = std::nullopt;
    std::optional<std::size_t> edits_changed = std::nullopt;
  };
  const std::vector<Case> cases = {
      {"at the selected cell, the trailing line break dropped",
       5,
       CellTarget{RowRef::loaded(2), 1},
       std::nullopt,
       "a\tb\r\nc\td\r\n",
       {{2, 1, "a"}, {2, 2, "b"}, {3, 1, "c"}, {3, 2, "d"}, {4, 1, "r4c1"}, {2, 0, "r2c0"}},
       std::nullopt,
       std::vector<std::string>{"4 células coladas"},
       1},
      {"cut at the last row and column",
       3,
       CellTarget{RowRef::loaded(2), 2},
       std::nullopt,
       "x\ty\tz\n1\t2\t3\n",
       {{2, 2, "x"}, {2, 3, "y"}},
       2},
      {"hidden columns passed over",
       2,
       CellTarget{RowRef::loaded(0), 0},
       1,
       "p\tq\tr",
       {{0, 0, "p"}, {0, 1, "r0c1"}, {0, 2, "q"}, {0, 3, "r"}}},
      {"quoted fields keep their quotes, tabs and line feeds",
       3,
       CellTarget{RowRef::loaded(0), 0},
       std::nullopt,
       "\"x\"\"y\r\nz\"\tplain\"q\n\"open\tend",
       {{0, 0, "x\"y\nz"}, {0, 1, "plain\"q"}, {1, 0, "\"open"}, {1, 1, "end"}}},
      {"without a selection from the first cell",
       2,
       std::nullopt,
       std::nullopt,
       "a\tb",
       {{0, 0, "a"}, {0, 1, "b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PasteGrid g;
    g.load(c.rows);
    if (c.hidden_column) g.grid_.set_column_hidden(*c.hidden_column, true);
    if (c.start) g.grid_.select_target(*c.start);
    EXPECT_TRUE(paste_text_into_grid(g.grid_, c.text));
    for (const auto& [row, column, want] : c.cells)
      EXPECT_EQ(g.cell(row, column), want) << row << "," << column;
    EXPECT_EQ(g.grid_.total_rows(), c.rows);
    if (c.edits) {
      EXPECT_EQ(g.grid_.edits().size(), *c.edits);
    }
    if (c.notices) {
      EXPECT_EQ(g.notices(), *c.notices);
    }
    if (c.edits_changed) {
      EXPECT_EQ(g.edits_changed(), *c.edits_changed);
    }
  }
}

TEST_F(Paste, OneValueFillsTheSelection) {
  load(4);
  grid_.select_target(CellTarget{RowRef::loaded(0), 2});
  grid_.select_with_modifiers(CellTarget{RowRef::loaded(2), 2}, {.shift = true});
  EXPECT_TRUE(paste_text_into_grid(grid_, "v\n"));
  EXPECT_EQ(cell(0, 2), "v");
  EXPECT_EQ(cell(1, 2), "v");
  EXPECT_EQ(cell(2, 2), "v");
  EXPECT_EQ(cell(3, 2), "r3c2");
  EXPECT_EQ(notices(), std::vector<std::string>{"Valor colado em 3 células"});
}

TEST_F(Paste, OneValueOnOneCellSaysNothingAndWithoutSelectionDoesNothing) {
  load(2);
  EXPECT_FALSE(paste_text_into_grid(grid_, "v"));
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(grid_.edits().empty());
  grid_.select_target(CellTarget{RowRef::loaded(1), 3});
  EXPECT_TRUE(paste_text_into_grid(grid_, "v"));
  EXPECT_EQ(cell(1, 3), "v");
  EXPECT_TRUE(notices().empty());
  EXPECT_EQ(edits_changed(), 1u);
}

TEST_F(Paste, ValuesAreParsedByTheColumnKind) {
  load(1, {db::TypeAffinity::Integer, db::TypeAffinity::Real, db::TypeAffinity::Numeric,
           db::TypeAffinity::Text});
  grid_.select_target(CellTarget{RowRef::loaded(0), 0});
  EXPECT_TRUE(paste_text_into_grid(grid_, "42\t1,5\t2e3\t7"));
  EXPECT_EQ(grid_.effective_cell_value(RowRef::loaded(0), 0), CellValue::integer(42));
  EXPECT_EQ(grid_.effective_cell_value(RowRef::loaded(0), 1), CellValue::real(1.5));
  EXPECT_EQ(grid_.effective_cell_value(RowRef::loaded(0), 2), CellValue::numeric("2e3"));
  EXPECT_EQ(grid_.effective_cell_value(RowRef::loaded(0), 3), CellValue::text("7"));
}

TEST_F(Paste, AmbiguousThousandsAreRefusedWithAMessage) {
  load(1, {db::TypeAffinity::Integer, db::TypeAffinity::Numeric, db::TypeAffinity::Text,
           db::TypeAffinity::Text});
  grid_.select_target(CellTarget{RowRef::loaded(0), 0});
  EXPECT_TRUE(paste_text_into_grid(grid_, "1.000\t5\t1.000"));
  EXPECT_EQ(cell(0, 0), "r0c0");
  EXPECT_EQ(grid_.effective_cell_value(RowRef::loaded(0), 1), CellValue::integer(5));
  EXPECT_EQ(cell(0, 2), "1.000");  // a text column takes it as typed
  EXPECT_EQ(notices(), std::vector<std::string>{
                           "!2 células coladas; 1 número ambíguo ficou de fora: \"1.000\" "
                           "é ambíguo: escreva 1000 para o milhar ou 1,000 para a fração"});
  events_.clear();
  grid_.select_target(CellTarget{RowRef::loaded(0), 0});
  EXPECT_FALSE(paste_text_into_grid(grid_, "2.500"));
  EXPECT_EQ(notices(), std::vector<std::string>{"!Nada foi colado: \"2.500\" é ambíguo: escreva "
                                                "2500 para o milhar ou 2,500 para a fração"});
}

TEST_F(Paste, BinaryCellsNeverTakeText) {
  std::vector<db::Row> rows = {{CellValue::text("x"), CellValue::blob(4), CellValue::null()},
                               {CellValue::text("y"), CellValue::text("t"), CellValue::null()}};
  fill_grid(grid_, {{"a", "text"}, {"b", "text"}, {"c", "LongBlob"}}, std::move(rows));
  make_editable(grid_);
  record_events(grid_);
  EXPECT_TRUE(is_binary_cell(grid_, RowRef::loaded(0), 1));
  EXPECT_TRUE(is_binary_cell(grid_, RowRef::loaded(1), 2));  // NULL in a BLOB column
  EXPECT_FALSE(is_binary_cell(grid_, RowRef::loaded(1), 1));
  grid_.select_target(CellTarget{RowRef::loaded(0), 1});
  EXPECT_FALSE(paste_text_into_grid(grid_, "z"));
  EXPECT_EQ(notices(), std::vector<std::string>{
                           "!Nada foi colado: conteúdo binário não recebe texto (use \"Carregar de "
                           "arquivo…\" no menu da célula)"});
  events_.clear();
  grid_.select_target(CellTarget{RowRef::loaded(0), 0});
  EXPECT_TRUE(paste_text_into_grid(grid_, "1\t2\t3\n4\t5\t6"));
  EXPECT_EQ(notices(),
            std::vector<std::string>{"3 células coladas; 3 células binárias ficaram de fora"});
  events_.clear();
  grid_.select_target(ColumnTarget{2});
  EXPECT_FALSE(paste_text_into_grid(grid_, "v"));
  grid_.select_target(ColumnTarget{1});
  EXPECT_TRUE(paste_text_into_grid(grid_, "v"));
  EXPECT_EQ(notices().back(), "Valor colado em 1 célula; 1 célula binária ficou de fora");
}

TEST_F(Paste, DeletedRowsAndColumnsWithoutMetadataAreNotCounted) {
  load(3);
  std::vector<ColumnMeta> meta = grid_.settings().column_meta;
  meta.resize(2);
  grid_.set_column_meta(std::move(meta));
  grid_.set_row_deleted(1, true);
  grid_.select_target(CellTarget{RowRef::loaded(0), 0});
  EXPECT_TRUE(paste_text_into_grid(grid_, "a\tb\tc\nd\te\tf\ng\th\ti"));
  EXPECT_EQ(cell(0, 0), "a");
  EXPECT_EQ(cell(1, 0), "r1c0");
  EXPECT_EQ(cell(2, 1), "h");
  EXPECT_EQ(cell(2, 2), "r2c2");
  EXPECT_EQ(notices(), std::vector<std::string>{"4 células coladas"});
  events_.clear();
  grid_.select_target(CellTarget{RowRef::loaded(1), 0});
  EXPECT_FALSE(paste_text_into_grid(grid_, "z"));
  EXPECT_EQ(notices(), std::vector<std::string>{"!Nada foi colado: as células não são editáveis"});
}

TEST_F(Paste, ReadOnlyGridOrEmptyClipboardDoesNothing) {
  load(2);
  grid_.set_editable(false);
  grid_.select_target(CellTarget{RowRef::loaded(0), 0});
  EXPECT_FALSE(paste_text_into_grid(grid_, "a\tb"));
  EXPECT_TRUE(events_.empty());
  grid_.set_editable(true);
  QGuiApplication::clipboard()->clear();
  EXPECT_FALSE(paste_into_grid(grid_));
  QGuiApplication::clipboard()->setText(QStringLiteral("from\tclip"));
  EXPECT_TRUE(paste_into_grid(grid_));
  EXPECT_EQ(cell(0, 1), "clip");
}

}  // namespace
}  // namespace tavoln::ui
