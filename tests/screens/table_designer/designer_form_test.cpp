// The designer's form model without widgets: rows from designs, reading back, the baseline,
// the save plan and the column-removal question.
#include "screens/table_designer/designer_form.h"

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

// Exercises the designer's form functions as plain calls on a DesignerState, so no test opens a
// database. Most tests start from loaded_state, which sends the hand-built table and a view
// through apply_loaded_structures, then write to the state's fields and ask what the dirty check,
// save plan, preview or removal question makes of them. The tests index rows by the column order
// built here: 0 is id, 1 is nome, 2 is obs.
db::TableStructure loaded_table() {
  db::TableStructure t;
  t.name = db::SharedText("pedidos");
  t.engine = db::DbKind::Mysql;
  db::ColumnInfo id;
  id.name = db::SharedText("id");
  id.data_type = db::SharedText("int");
  id.pk_position = 1;
  id.not_null = true;
  db::ColumnInfo nome;
  nome.name = db::SharedText("nome");
  nome.data_type = db::SharedText("varchar(40)");
  db::ColumnInfo obs;
  obs.name = db::SharedText("obs");
  obs.data_type = db::SharedText("text");
  t.columns = {id, nome, obs};
  return t;
}

// The requested name picks the starting point: "pedidos" loads the table, nullopt starts a new
// design, and a name found in neither structure gives a new design plus a message.
DesignerState loaded_state(std::optional<std::string> requested = "pedidos") {
  DesignerState s;
  s.dialect = db::DbKind::Mysql;
  db::TableStructure view;
  view.name = db::SharedText("resumo");
  view.is_view = true;
  apply_loaded_structures(s, std::vector{loaded_table(), view}, requested);
  return s;
}

TEST(DesignerForm, LoadedTableFillsTheFormAndIsNotDirty) {
  DesignerState s = loaded_state();
  EXPECT_FALSE(s.loading);
  EXPECT_EQ(designer_caption(s), "Estrutura: pedidos");
  ASSERT_EQ(s.rows.size(), 3u);
  // An odd stored type becomes the row's own last option; a case variant selects the entry.
  EXPECT_EQ(s.rows[0].type_options[*s.rows[0].type_index], "INT");
  // varchar(40) matches none of the 16 listed types, so it is appended as the 17th; "text" on the
  // next row matches one and adds nothing.
  EXPECT_EQ(s.rows[1].type_options.size(), 17u);
  EXPECT_EQ(s.rows[1].type_options.back(), "varchar(40)");
  EXPECT_EQ(s.rows[2].type_options.size(), 16u);
  EXPECT_FALSE(designer_is_dirty(s));
  // Dirty is a comparison with the baseline, not a record of having been touched, so putting the
  // old value back clears it.
  s.strict = true;
  EXPECT_TRUE(designer_is_dirty(s));
  s.strict = false;
  EXPECT_FALSE(designer_is_dirty(s));
  // Views are never offered as references.
  EXPECT_EQ(s.reference_targets, (std::vector<ReferenceTarget>{{"pedidos", "id"}}));
}

TEST(DesignerForm, ReadingBackTrimsNamesAndDefaults) {
  DesignerState s = loaded_state(std::nullopt);
  EXPECT_EQ(designer_caption(s), "Nova tabela");
  s.table_name = "  clientes \t";
  s.rows[1].name = " nome ";
  s.rows[1].default_text = "   ";
  const db::TableDesign d = collect_designer_definition(s);
  EXPECT_EQ(d.name, "clientes");
  EXPECT_EQ(d.columns[1].name, "nome");
  EXPECT_EQ(d.columns[1].default_value, "");
  // With no loaded table behind the form, a named design plans as Create.
  EXPECT_TRUE(std::holds_alternative<designer_plan::Create>(plan_designer_save(s)));
}

TEST(DesignerForm, MissingTableBecomesANewDesignWithTheMessage) {
  DesignerState s = loaded_state("sumiu");
  EXPECT_EQ(s.message, "A tabela \"sumiu\" não existe mais.");
  EXPECT_EQ(designer_caption(s), "Nova tabela");
  EXPECT_EQ(s.rows.size(), 2u);
}

// Without a baseline there is nothing to compare against, so a failed load must read as not dirty.
TEST(DesignerForm, FailedLoadLeavesNoBaseline) {
  DesignerState s;
  apply_loaded_structures(s, std::unexpected(std::string("sem conexão")), std::nullopt);
  EXPECT_EQ(s.message, "sem conexão");
  EXPECT_FALSE(s.baseline);
  EXPECT_FALSE(designer_is_dirty(s));
}

TEST(DesignerForm, InvalidAndEmptyPlansCannotBeSaved) {
  DesignerState s = loaded_state(std::nullopt);
  auto plan = plan_designer_save(s);
  ASSERT_TRUE(std::holds_alternative<designer_plan::Invalid>(plan));
  EXPECT_EQ(std::get<designer_plan::Invalid>(plan).message, "Dê um nome para a tabela.");
  EXPECT_FALSE(designer_can_save(s, plan));
  DesignerState loaded = loaded_state();
  // An untouched loaded table has a name but nothing to change, which blocks saving just as an
  // invalid plan does.
  EXPECT_FALSE(designer_can_save(loaded, plan_designer_save(loaded)));
}

TEST(DesignerForm, RemovingColumnsAsksBeforeSaving) {
  DesignerState s = loaded_state();
  EXPECT_FALSE(removal_confirmation_text(s));
  // Rows are removed by id, not by index; afterwards rows[1] is still nome.
  ASSERT_TRUE(remove_row(s, s.rows[2].id));
  EXPECT_EQ(removal_confirmation_text(s), "A coluna \"obs\" será apagada com seus dados.");
  s.rows[1].name = "  ";  // a blank row is left out, so its column goes too
  // The question lists the loaded names in table order, so nome comes before obs although obs was
  // removed first, and the blanked row appears under its old name.
  EXPECT_EQ(removal_confirmation_text(s),
            "As colunas \"nome\", \"obs\" serão apagadas com seus dados.");
  // Renaming is not removing.
  DesignerState r = loaded_state();
  // The row keeps "obs" as its loaded name, so that column still counts as present.
  r.rows[2].name = "notas";
  EXPECT_FALSE(removal_confirmation_text(r));
}

TEST(DesignerForm, ReloadedTableRenamesTheRowsLoadedColumns) {
  DesignerState s = loaded_state();
  s.rows[2].name = "notas";
  db::TableStructure now = loaded_table();
  now.columns[2].name = db::SharedText("notas");
  // The reloaded table already has "notas", so the row's loaded name must follow it; otherwise the
  // row would still point at "obs", which the table no longer has.
  rebase_on_reloaded_table(s, now);
  EXPECT_EQ(s.rows[2].loaded_name, "notas");
  EXPECT_EQ(s.rows[1].loaded_name, "nome");
  EXPECT_EQ(s.existing_table->columns[2].name.view(), "notas");
}

TEST(DesignerForm, OnlyALoadedDesignerOfTheTableIsActivatedAgain) {
  const std::vector<std::string> captions{"Nova tabela", "Estrutura: a", "Estrutura: b"};
  // The match is made on the caption text and yields the tab's index: "b" finds "Estrutura: b" at
  // position 2.
  EXPECT_EQ(designer_tab_to_activate(captions, "b"), 2u);
  EXPECT_FALSE(designer_tab_to_activate(captions, "c"));  // still loading shows "Nova tabela"
  // A request for a new table matches no tab, not even the open "Nova tabela" one.
  EXPECT_FALSE(designer_tab_to_activate(captions, std::nullopt));
}

TEST(DesignerForm, PreviewWritesTheSqliteStepsAsStatements) {
  DesignerState s = loaded_state();
  s.existing_table->name = db::SharedText("p\"q");
  db::StructureChangePlan plan;
  // Rename pairs hold raw names that the preview quotes itself, while added columns are ready SQL
  // fragments and are pasted in unchanged.
  plan.column_renames = {{"a", "b"}};
  plan.added_columns = {"\"c\" TEXT"};
  // The order of steps matters: the copy selects b, which exists only once a has been renamed. The
  // quote inside the temporary name is doubled wherever the preview writes it.
  plan.rebuild = db::SqliteRebuild{"_tavoln_tmp_p\"q", "CREATE TABLE x (b)", {{"b", "b"}}, {}};
  // The table rename is written last, so the statements before it still use the old name.
  plan.new_table_name = "n";
  EXPECT_EQ(designer_preview_text(s, designer_plan::Alter{plan}),
            "ALTER TABLE \"p\"\"q\" RENAME COLUMN \"a\" TO \"b\";\n"
            "ALTER TABLE \"p\"\"q\" ADD COLUMN \"c\" TEXT;\n"
            "-- Reconstrução da tabela (os dados são preservados)\n"
            "CREATE TABLE x (b);\n"
            "INSERT INTO \"_tavoln_tmp_p\"\"q\" (\"b\") SELECT \"b\" FROM \"p\"\"q\";\n"
            "DROP TABLE \"p\"\"q\";\n"
            "ALTER TABLE \"_tavoln_tmp_p\"\"q\" RENAME TO \"p\"\"q\";\n"
            "-- + recria índices e gatilhos da tabela\n"
            "ALTER TABLE \"p\"\"q\" RENAME TO \"n\";");
  EXPECT_EQ(designer_preview_text(s, designer_plan::Alter{}), "-- Nenhuma alteração ainda");
  db::StructureChangePlan ready;
  ready.statements = {"ALTER TABLE a", "RENAME TABLE a TO b"};
  ready.column_renames = {{"x", "y"}};
  // When ready statements are present they alone are shown; the x to y rename adds no line.
  EXPECT_EQ(designer_preview_text(s, designer_plan::Alter{ready}),
            "ALTER TABLE a;\nRENAME TABLE a TO b;");
}

TEST(DesignerForm, SavedToastTexts) {
  EXPECT_EQ(saved_toast({}, std::nullopt, "t"),
            std::make_pair(std::string("Tabela \"t\" criada"), false));
  EXPECT_EQ(saved_toast({}, "a", "t"),
            std::make_pair(std::string("Estrutura de \"t\" atualizada"), false));
  // Warnings replace the success text, joined by a space, and turn the flag to true.
  EXPECT_EQ(saved_toast({"um.", "dois."}, "a", "t"),
            std::make_pair(std::string("um. dois."), true));
}

}  // namespace
}  // namespace tavoln::ui
