// The grid's copy formats: cell texts per format, the notices, SQL literals per dialect, and the
// clipboard item a copy leaves.
#include "components/data_grid/copy_formats.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QClipboard>
#include <QGuiApplication>

#include "components/data_grid/grid_rows.h"
#include "components/data_grid/row_ops.h"

namespace tavoln::ui {
namespace {

using db::CellValue;
using test::Col;
using test::fill_grid;

// Keeps the events a grid sends, in order. The sink holds a pointer to this object, so the
// recorder must stay in place while the grid can still send events.
struct Recorder {
  std::vector<DataGridEvent> events;
  void attach(DataGridModel& grid) {
    grid.set_event_sink([this](const DataGridEvent& e) { events.push_back(e); });
  }
  // Searches from the newest event back and skips other kinds. Without any notice it returns a
  // default-built one, so a text comparison fails instead of reading past the end.
  Notice last_notice() const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (const auto* n = std::get_if<Notice>(&*it)) return *n;
    return {};
  }
};

class CopyFormats : public ::testing::Test {
 protected:
  // The cells are picked for what the formats must escape: a tab, quotes with a CRLF and a pipe,
  // an emoji outside the basic plane, a whole-number float, and "1,5", a Numeric that is not a
  // JSON number.
  void SetUp() override {
    fill_grid(grid_,
              {{"id", "int4"},
               {"nome", "text"},
               {"preco", "numeric"},
               {"nota", "float8"},
               {"extra", "text"}},
              {{CellValue::integer(1), CellValue::text("tab\there"), CellValue::numeric("12.50"),
                CellValue::real(3), CellValue::null()},
               {CellValue::integer(2), CellValue::text("say \"hi\"\r\nbye|x"),
                CellValue::numeric("1,5"), CellValue::real(0.1), CellValue::text("e")},
               {CellValue::integer(3), CellValue::text("ç😀"), CellValue::null(),
                CellValue::real(-2.5), CellValue::text("f")}});
    // Attached after filling, so nothing sent while the rows load ends up in the record.
    rec_.attach(grid_);
  }
  // Only the text of the copy; tests about notices call copy_selection_text directly.
  std::string text(CopyFormat f, const GridTarget& t) {
    return copy_selection_text(grid_, f, t).text;
  }
  DataGridModel grid_;
  Recorder rec_;
};

// The last cell of row 0 is NULL, so its line ends in a bare tab. Fields with a tab, quote or line
// break are quoted and inner quotes doubled, while the pipe in row 1 needs nothing.
TEST_F(CopyFormats, TsvQuotesWhatWouldBreakAFieldAndWritesNullEmpty) {
  EXPECT_EQ(text(CopyFormat::Tsv, RowTarget{RowRef::loaded(0)}), "1\t\"tab\there\"\t12.50\t3.0\t");
  EXPECT_EQ(text(CopyFormat::TsvWithHeader, RowTarget{RowRef::loaded(1)}),
            "id\tnome\tpreco\tnota\textra\n2\t\"say \"\"hi\"\"\r\nbye|x\"\t1,5\t0.1\te");
}

// NULL is spelled out here, unlike in TSV, and the header is written even for a single cell. The
// CRLF becomes one "<br>", not two.
TEST_F(CopyFormats, MarkdownEscapesPipesAndLineBreaksKeepsTabs) {
  EXPECT_EQ(text(CopyFormat::Markdown, CellTarget{RowRef::loaded(0), 4}),
            "| extra |\n| --- |\n| NULL |\n");
  // SelectionTarget carries no place of its own and reads the grid's current selection, so a
  // selection must be made first.
  grid_.select_target(ColumnTarget{1});
  EXPECT_EQ(text(CopyFormat::Markdown, SelectionTarget{}),
            "| nome |\n| --- |\n| tab\there |\n| say \"hi\"<br>bye\\|x |\n| ç😀 |\n");
  DataGridModel two;
  fill_grid(two, {{"a", ""}, {"b", ""}}, {});
  // Without rows the header and the divider line remain.
  EXPECT_EQ(copy_selection_text(two, CopyFormat::Markdown, AllTarget{}).text,
            "| a | b |\n| --- | --- |\n");
}

// Numeric 12.50 is written unquoted with its trailing zero, so no digits are lost. "1,5" is not
// valid as a JSON number and becomes a string.
TEST_F(CopyFormats, JsonOfARowIsABareObjectAndOfASelectionAnArray) {
  EXPECT_EQ(text(CopyFormat::Json, RowTarget{RowRef::loaded(0)}),
            "{\n  \"id\": 1,\n  \"nome\": \"tab\\there\",\n  \"preco\": 12.50,\n  \"nota\": 3.0,\n"
            "  \"extra\": null\n}");
  // A selection of one cell still gives an array, with an object that holds just the selected
  // column.
  grid_.select_target(CellTarget{RowRef::loaded(1), 2});
  EXPECT_EQ(text(CopyFormat::Json, SelectionTarget{}), "[\n  {\n    \"preco\": \"1,5\"\n  }\n]");
  DataGridModel empty;
  fill_grid(empty, {{"a", ""}}, {});
  EXPECT_EQ(copy_selection_text(empty, CopyFormat::Json, AllTarget{}).text, "[]");
}

// Plain notation runs from 0.00001 to 1e15 and always shows a decimal point, so 1 becomes "1.0".
// At 1e16 and at 0.000001 it turns to an exponent, with a plus sign when positive. JSON has no NaN
// or infinity, hence null.
TEST(CellJsonValue, WritesTheFewestDigitsThatReadBack) {
  const std::vector<std::pair<double, const char*>> cases = {
      {1, "1.0"},           {1e15, "1000000000000000.0"},
      {0.00001, "0.00001"}, {2.5, "2.5"},
      {1e16, "1e+16"},      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},   {1.2345e20, "1.2345e+20"},
      {0.0, "0.0"},         {-0.0, "-0.0"},
      {-3.25, "-3.25"},     {0.1, "0.1"},
      {123.456, "123.456"}, {5e-324, "5e-324"},
      {NAN, "null"},        {-INFINITY, "null"}};
  for (const auto& [x, want] : cases) EXPECT_EQ(cell_json_value(CellValue::real(x)), want) << x;
  EXPECT_EQ(cell_json_value(CellValue::integer(-7)), "-7");
  // A Numeric that is a valid JSON number passes through as typed; "NaN" is not one and is quoted
  // as text.
  EXPECT_EQ(cell_json_value(CellValue::numeric("-1.5e3")), "-1.5e3");
  EXPECT_EQ(cell_json_value(CellValue::numeric("NaN")), "\"NaN\"");
  EXPECT_EQ(cell_json_value(CellValue::text("a\"\\\b\f\n\r\t\x01é")),
            "\"a\\\"\\\\\\b\\f\\n\\r\\t\\u0001é\"");
  EXPECT_EQ(cell_json_value(CellValue::blob(2048)), "\"BLOB · 2.0 KB\"");
}

// Counts of a thousand or more are written with the dot between groups of three digits, in
// every notice of the grid.
TEST(GridCounts, ThousandsAreGroupedInTheNotices) {
  DataGridModel grid;
  std::vector<db::Row> rows;
  // The first 1,000 rows say "sim" and the other 234 "nao", so filtering on "sim" needs grouped
  // digits in both counts of the notice.
  for (int i = 0; i < 1234; ++i)
    rows.push_back({CellValue::integer(i), CellValue::text(i < 1000 ? "sim" : "nao")});
  fill_grid(grid, {{"id", "int4"}, {"v", "text"}}, std::move(rows));
  Recorder rec;
  rec.attach(grid);
  EXPECT_EQ(copy_selection_text(grid, CopyFormat::Tsv, AllTarget{}).notice.text,
            "1.234 linhas copiadas");
  grid.select_target(CellTarget{RowRef::loaded(0), 1});
  // The range covers one of the two columns, so the notice counts cells and not rows.
  grid.select_with_modifiers(CellTarget{RowRef::loaded(1233), 1}, {.shift = true});
  EXPECT_EQ(copy_selection_text(grid, CopyFormat::Tsv, SelectionTarget{}).notice.text,
            "1.234 células copiadas");
  EXPECT_EQ(deletion_notice(1234, true), "1.234 linhas marcadas para exclusão");
  EXPECT_EQ(deletion_notice(1000000, false), "1.000.000 linhas desmarcadas para exclusão");
  // The commit works on the filter opened just before, here for column 1.
  grid.open_column_filter(1, 0, 0);
  grid.commit_column_filter("sim");
  EXPECT_EQ(rec.last_notice().text, "Filtro: 1.000 de 1.234 linhas carregadas");
}

TEST_F(CopyFormats, NoticesCountRowsOrCells) {
  EXPECT_EQ(
      copy_selection_text(grid_, CopyFormat::Tsv, CellTarget{RowRef::loaded(0), 0}).notice.text,
      "Valor copiado");
  EXPECT_EQ(copy_selection_text(grid_, CopyFormat::Json, RowTarget{RowRef::loaded(0)}).notice.text,
            "Linha copiada como JSON");
  EXPECT_EQ(copy_selection_text(grid_, CopyFormat::TsvWithHeader, ColumnTarget{1}).notice.text,
            "Coluna \"nome\" copiada como TSV");
  EXPECT_EQ(copy_selection_text(grid_, CopyFormat::Markdown, AllTarget{}).notice.text,
            "3 linhas copiadas como Markdown");
  // Shift extends from this cell, which stays the anchor for both ranges. Up to column 4 the range
  // spans every column and counts as 3 rows; up to column 3 it is 3 times 4, or 12 cells.
  grid_.select_target(CellTarget{RowRef::loaded(0), 0});
  grid_.select_with_modifiers(CellTarget{RowRef::loaded(2), 4}, {.shift = true});
  EXPECT_EQ(copy_selection_text(grid_, CopyFormat::Tsv, SelectionTarget{}).notice.text,
            "3 linhas copiadas");
  grid_.select_with_modifiers(CellTarget{RowRef::loaded(2), 3}, {.shift = true});
  EXPECT_EQ(copy_selection_text(grid_, CopyFormat::Tsv, SelectionTarget{}).notice.text,
            "12 células copiadas");
  grid_.select_target(CellTarget{RowRef::loaded(1), 1});
  EXPECT_EQ(copy_selection_text(grid_, CopyFormat::Tsv, SelectionTarget{}).notice.text,
            "1 célula copiada");
  DataGridModel empty;
  fill_grid(empty, {{"a", ""}}, {});
  // Copying an empty grid gives an empty text and a count of zero, but it is not reported as an
  // error.
  const CopyText none = copy_selection_text(empty, CopyFormat::SqlInsert, AllTarget{});
  EXPECT_EQ(none.text, "");
  EXPECT_EQ(none.notice.text, "0 linhas copiadas como SQL");
  EXPECT_FALSE(none.notice.error);
}

// A row copy leaves out the hidden column, while a cell target that names it still gets its text.
// The same split holds for names: the list skips "nome", and asking for column 1 returns it.
TEST_F(CopyFormats, HiddenColumnsTakePartOnlyWhenNamed) {
  grid_.set_column_hidden(1, true);
  EXPECT_EQ(text(CopyFormat::Tsv, RowTarget{RowRef::loaded(2)}), "3\t\t-2.5\tf");
  EXPECT_EQ(text(CopyFormat::Tsv, CellTarget{RowRef::loaded(2), 1}), "ç😀");
  copy_column_names(grid_);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "id, preco, nota, extra");
  EXPECT_EQ(rec_.last_notice().text, "Nomes das colunas copiados");
  copy_column_name(grid_, 1);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "nome");
  EXPECT_EQ(rec_.last_notice().text, "Nome \"nome\" copiado");
}

// The new row comes first in the column copy. Its "nome" was not filled in, so the text opens with
// an empty line; the pending edit then takes the place of the loaded value.
TEST_F(CopyFormats, PendingEditsAndNewRowsAreCopiedAsShown) {
  grid_.set_pending_edit(RowRef::loaded(0), 1, CellValue::text("edited"));
  grid_.add_new_row(
      NewRow{CellValue::integer(9), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(text(CopyFormat::Tsv, ColumnTarget{1}), "\nedited\n\"say \"\"hi\"\"\r\nbye|x\"\nç😀");
  // The name is passed with its quotes already on, and the statement uses it unchanged.
  grid_.set_table_name(db::SharedText("\"t\""));
  EXPECT_EQ(text(CopyFormat::SqlInsert, RowTarget{RowRef::new_row(0)}),
            "INSERT INTO \"t\" (\"id\", \"nome\", \"preco\", \"nota\", \"extra\") VALUES (9, NULL, "
            "NULL, NULL, NULL);");
}

// A Blob value holds only a size, so SQL can write nothing but NULL for it, and the notice turns
// into an error that counts them. The Bytes value holds its content and is written in the
// dialect's own literal form.
TEST(CopySql, BytesAreHexLiteralsAndUnloadedBlobsAreReported) {
  DataGridModel grid;
  fill_grid(grid, {{"b", "bytea"}},
            {{CellValue::bytes({0x00, 0xab, 0x27})}, {CellValue::blob(10)}, {CellValue::blob(3)}});
  // The dialect must be set before the copy, since it decides both the literals and the quoting of
  // names.
  const CopyText pg = [&] {
    grid.set_dialect(db::DbKind::Postgres);
    return copy_selection_text(grid, CopyFormat::SqlInsert, AllTarget{});
  }();
  EXPECT_EQ(pg.text,
            "INSERT INTO resultado (\"b\") VALUES (E'\\\\x00ab27'::bytea);\n"
            "INSERT INTO resultado (\"b\") VALUES (NULL);\n"
            "INSERT INTO resultado (\"b\") VALUES (NULL);");
  EXPECT_EQ(pg.notice.text, "3 linhas copiadas como SQL, mas 2 BLOBs não carregados ficaram NULL");
  EXPECT_TRUE(pg.notice.error);
  grid.set_dialect(db::DbKind::Mysql);
  const CopyText my =
      copy_selection_text(grid, CopyFormat::SqlInsert, CellTarget{RowRef::loaded(0), 0});
  // MySQL uses X'..' and backticks. Only the loaded Bytes cell is copied, so the notice has no
  // warning.
  EXPECT_EQ(my.text, "INSERT INTO resultado (`b`) VALUES (X'00ab27');");
  EXPECT_EQ(my.notice.text, "Valor copiado como SQL");
  EXPECT_FALSE(my.notice.error);
  grid.set_dialect(db::DbKind::Sqlite);
  const CopyText one =
      copy_selection_text(grid, CopyFormat::SqlInsert, CellTarget{RowRef::loaded(1), 0});
  EXPECT_EQ(one.notice.text, "Valor copiado como SQL, mas 1 BLOB não carregado ficou NULL");
  // JSON writes the display text of the unloaded blob, so its size is kept where SQL has NULL.
  EXPECT_EQ(copy_selection_text(grid, CopyFormat::Json, CellTarget{RowRef::loaded(1), 0}).text,
            "[\n  {\n    \"b\": \"BLOB · 10 B\"\n  }\n]");
}

// MySQL can store neither value, so both become NULL and are counted. SQLite loses only the NaN,
// and PostgreSQL takes both without a warning.
TEST(CopySql, NonFiniteFloatsTheDialectCannotStoreAreReported) {
  DataGridModel grid;
  fill_grid(grid, {{"f", "float8"}}, {{CellValue::real(NAN)}, {CellValue::real(-INFINITY)}});
  grid.set_dialect(db::DbKind::Mysql);
  const CopyText my = copy_selection_text(grid, CopyFormat::SqlInsert, AllTarget{});
  EXPECT_EQ(my.notice.text,
            "2 linhas copiadas como SQL, mas 2 números não finitos (NaN ou infinito) ficaram NULL");
  grid.set_dialect(db::DbKind::Sqlite);
  const CopyText lite = copy_selection_text(grid, CopyFormat::SqlInsert, AllTarget{});
  // -9e999 is outside the range of a double, so SQLite reads it as negative infinity.
  EXPECT_EQ(lite.text,
            "INSERT INTO resultado (\"f\") VALUES (NULL);\n"
            "INSERT INTO resultado (\"f\") VALUES (-9e999);");
  EXPECT_EQ(lite.notice.text,
            "2 linhas copiadas como SQL, mas 1 número não finito (NaN ou infinito) ficou NULL");
  grid.set_dialect(db::DbKind::Postgres);
  EXPECT_FALSE(copy_selection_text(grid, CopyFormat::SqlInsert, AllTarget{}).notice.error);
}

// Column "n" holds 1, NULL, 1 and 2, which leaves 1 and 2 in the order they first appear. In "o"
// the unloaded blob is left out as well, since it has no literal to compare with.
TEST(CopyInList, DistinctLiteralsOfTheFirstColumnWithoutNulls) {
  DataGridModel grid;
  fill_grid(grid, {{"n", "int4"}, {"o", "text"}},
            {{CellValue::integer(1), CellValue::text("a")},
             {CellValue::null(), CellValue::text("b")},
             {CellValue::integer(1), CellValue::text("c")},
             {CellValue::integer(2), CellValue::blob(1)}});
  Recorder rec;
  rec.attach(grid);
  const auto in = copy_as_in_list_text(grid, ColumnTarget{0});
  ASSERT_TRUE(in);
  EXPECT_EQ(in->text, "\"n\" IN (1, 2)");
  grid.set_dialect(db::DbKind::Mysql);
  EXPECT_EQ(copy_as_in_list_text(grid, ColumnTarget{1})->text, "`o` IN ('a', 'b', 'c')");
  DataGridModel empty;
  fill_grid(empty, {{"x", ""}}, {});
  // A column without values still gives a list, an empty one; only a target without columns gives
  // no text.
  EXPECT_EQ(copy_as_in_list_text(empty, AllTarget{})->text, "\"x\" IN ()");
  EXPECT_FALSE(copy_as_in_list_text(grid, SelectionTarget{}));  // no selection: no columns
  // With nothing to copy, neither a notice nor any other event is sent.
  copy_as_in_list(grid, SelectionTarget{});
  EXPECT_TRUE(rec.events.empty());
  copy_as_in_list(grid, ColumnTarget{0});
  // The dialect was switched to MySQL above, so the name now stands in backticks.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "`n` IN (1, 2)");
  EXPECT_EQ(rec.last_notice().text, "Copiado como IN (...)");
}

TEST_F(CopyFormats, CopyWritesOnePlainTextItemThenTheNotice) {
  // Known older content makes sure that the check below fails if the copy leaves the clipboard
  // alone.
  QGuiApplication::clipboard()->setText(QStringLiteral("old"));
  copy_selection_as(grid_, CopyFormat::Tsv, CellTarget{RowRef::loaded(2), 1});
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "ç😀");
  // Exactly one event: copying tells the user once and sends nothing about the selection.
  ASSERT_EQ(rec_.events.size(), 1u);
  EXPECT_EQ(rec_.last_notice().text, "Valor copiado");
  EXPECT_FALSE(rec_.last_notice().error);
}

}  // namespace
}  // namespace tavoln::ui
