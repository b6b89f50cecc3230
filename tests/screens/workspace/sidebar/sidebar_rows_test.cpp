// What the sidebar lists: filter, hidden objects, sections, schema groups, folders, menus.
#include "screens/workspace/sidebar/sidebar_rows.h"

#include <gtest/gtest.h>

#include "screens/workspace/sidebar/sidebar_menus.h"

namespace tavoln::ui {
namespace {

using db::RoutineEntry;
using db::RoutineKind;
using db::TableEntry;

// Flattens the built rows to their ids in list order, so one comparison checks which rows exist,
// where the headers fall and what is folded away. The tests call rebuild() after changing the
// model and before reading ids.
std::vector<std::string> ids(const SidebarRows& m) {
  std::vector<std::string> out;
  for (const SidebarRow& r : m.rows()) out.push_back(m.row_id(r));
  return out;
}

// Shared Postgres sample, returned already rebuilt. Two tables have no schema prefix and are
// grouped under public; vendas holds one table and one view, so that schema appears in two
// sections.
SidebarRows pg_model() {
  SidebarRows m;
  m.set_dialect(db::DbKind::Postgres, false);
  // For the trigger, the second field is the table it belongs to. The filter test relies on this:
  // "itens" occurs there but not in the trigger's name.
  m.set_objects(
      {{"clientes", false}, {"pedidos", false}, {"vendas.itens", false}, {"vendas.resumo", true}},
      {{"public.soma", "a integer", "1", RoutineKind::Function},
       {"audit", "vendas.itens", "2", RoutineKind::Trigger}});
  m.rebuild();
  return m;
}

TEST(SidebarRows, RoutineSectionsStartCollapsedAndSchemasGroupPerSection) {
  SidebarRows m = pg_model();
  // The function and trigger sections show only their headers, although each has an entry, because
  // they begin folded. A schema group's id includes its section, which keeps the two vendas groups
  // apart.
  EXPECT_EQ(ids(m), (std::vector<std::string>{
                        "section-Tabelas", "schema-tables:public", "object-clientes",
                        "object-pedidos", "schema-tables:vendas", "object-vendas.itens",
                        "section-Views", "schema-views:vendas", "object-vendas.resumo",
                        "section-Funções", "section-Gatilhos"}));
  // Row 2 is object-clientes, indented because it sits under a schema header. Row 4 is the vendas
  // header of the tables section, which counts its single table.
  EXPECT_EQ(m.rows()[2].indent, 12);
  EXPECT_EQ(m.rows()[4].count, 1u);
  // The key joins section and schema, so this folds vendas under the tables only; the vendas group
  // of the views stays open in the list below.
  m.collapsed_groups.insert("tables:vendas");
  m.collapsed_sections.erase(SidebarSection::Trigger);
  m.rebuild();
  EXPECT_EQ(ids(m),
            (std::vector<std::string>{"section-Tabelas", "schema-tables:public", "object-clientes",
                                      "object-pedidos", "schema-tables:vendas", "section-Views",
                                      "schema-views:vendas", "object-vendas.resumo",
                                      "section-Funções", "section-Gatilhos", "other-Trigger-0"}));
  // A database whose tables are all in public lists them flat.
  m.set_tables({{"a", false}, {"b", false}});
  m.rebuild();
  // Row 0 is the section header. An object directly after it proves that no schema header was put
  // between them.
  EXPECT_EQ(m.rows()[1].kind, RowKind::Object);
  // Only the leading "public." is dropped, so a further dot in the name survives. For SQLite a dot
  // does not mark a schema and the name stays whole.
  EXPECT_EQ(object_display_name(db::DbKind::Postgres, "public.x.y"), "x.y");
  EXPECT_EQ(object_display_name(db::DbKind::Sqlite, "a.b"), "a.b");
}

TEST(SidebarRows, FilterOpensSectionsButNotSchemaGroups) {
  SidebarRows m = pg_model();
  m.collapsed_groups.insert("tables:vendas");
  // The filter ignores case and surrounding spaces, so this matches vendas.itens. The group folded
  // above stays folded: its header appears with a count of 1, but no object row follows.
  m.set_filter("  ITENS ");
  m.rebuild();
  EXPECT_EQ(ids(m), (std::vector<std::string>{"section-Tabelas", "schema-tables:vendas"}));
  EXPECT_EQ(m.rows()[1].count, 1u);
  // Routines match by name only, not by their table.
  m.set_filter("aud");
  m.rebuild();
  // "aud" matches the trigger audit, and its section opens although it is folded by default. The
  // tables section stays with an empty notice when nothing matches, while the views and functions
  // disappear.
  EXPECT_EQ(ids(m), (std::vector<std::string>{"section-Tabelas", "tables-empty", "section-Gatilhos",
                                              "other-Trigger-0"}));
  // Only spaces: everything listed, every section open.
  m.set_filter("   ");
  m.rebuild();
  // A filter of spaces still opens the sections, yet it excludes nothing: three tables and one
  // view make four.
  EXPECT_TRUE(m.is_section_expanded(SidebarSection::Function));
  EXPECT_EQ(m.visible_objects().size(), 4u);
  // Unicode case, no accent folding.
  m.set_tables({{"AÇÃO", false}, {"acao", false}});
  m.set_filter("ação");
  // visible_objects() reflects the new filter without a rebuild(); only the row list needs one.
  // "ação" finds "AÇÃO" but not "acao", hence 1.
  EXPECT_EQ(m.visible_objects().size(), 1u);
}

TEST(SidebarRows, HiddenObjectsAreCountedAndShownOnRequest) {
  SidebarRows m;
  m.set_dialect(db::DbKind::Sqlite, false);
  m.set_tables({{"a", false}, {"b", false}, {"v", true}});
  // Only "a" counts as hidden. "gone" names no listed object and "A" differs in case, so neither
  // may raise the number on the toggle row.
  m.set_hidden({"a", "gone", "A"});
  m.rebuild();
  EXPECT_EQ(m.hidden_count(), 1u);
  EXPECT_EQ(ids(m), (std::vector<std::string>{"toggle-hidden", "section-Tabelas", "object-b",
                                              "section-Views", "object-v"}));
  m.show_hidden = true;
  m.rebuild();
  EXPECT_EQ(m.visible_objects().size(), 3u);
  // Enter opens the first in list order, whatever its section.
  m.set_tables({{"v", true}, {"t", false}});
  m.set_filter("");
  // The view was given first and stays first here, even though the rows draw the tables section
  // above the views.
  EXPECT_TRUE(m.visible_objects().front().is_view);
}

TEST(SidebarRows, EmptyTablesSayWhyAndLoadingShowsOnlyFirstTime) {
  SidebarRows m;
  m.schema_loading = true;
  m.rebuild();
  // While the first load runs there is a loading row and no "tables-empty" row, since nothing is
  // known yet about the tables.
  EXPECT_EQ(ids(m), (std::vector<std::string>{"objects-loading", "section-Tabelas"}));
  m.schema_loading = false;
  m.schema_error = "falhou";
  m.set_tables({{"t", false}});
  m.rebuild();
  // An error is shown above the objects and does not replace them.
  EXPECT_EQ(ids(m), (std::vector<std::string>{"schema-error", "section-Tabelas", "object-t"}));
  m.schema_loading = true;
  m.schema_error.reset();
  m.rebuild();
  // With a table already listed, loading again adds no row, and clearing the error removes its
  // row, so the section header is first.
  EXPECT_EQ(ids(m).front(), "section-Tabelas");
}

TEST(SidebarRows, SavedQueriesSortWithFoldersAfterLooseOnes) {
  SidebarRows m;
  // The ids run against the names, so the order of the rows can only come from sorting: "b" (id 2)
  // precedes "c" (id 1). The two folder names differ only in case and must remain separate
  // folders.
  m.set_queries({{1, "c", "", 0, ""},
                 {2, "b", "", 0, ""},
                 {3, "a", "", 0, "Relatórios"},
                 {4, "z", "", 0, "relatórios"},
                 {5, "y", "SELECT relat", 0, "Relatórios"}});
  m.set_snippets({{1, "zeta", "x", 0}, {2, "Alfa", "y", 0}});
  m.rebuild();
  EXPECT_EQ(ids(m),
            (std::vector<std::string>{"section-Tabelas", "tables-empty", "section-Consultas",
                                      "query-2", "query-1", "query-folder-Relatórios", "query-3",
                                      "query-5", "query-folder-relatórios", "query-4",
                                      "section-Snippets", "snippet-2", "snippet-1"}));
  m.collapsed_folders.insert("Relatórios");
  m.rebuild();
  // Folding removes query-3 and query-5, so the next folder's header moves up to index 6.
  EXPECT_EQ(ids(m)[5], "query-folder-Relatórios");
  EXPECT_EQ(ids(m)[6], "query-folder-relatórios");
  // A folder's name lists its queries (open) but SQL text does not match.
  m.set_filter("relatórios");
  m.rebuild();
  // The folder folded above is open again under the filter, unlike a schema group. The snippets
  // section is gone because no snippet matches.
  EXPECT_EQ(ids(m),
            (std::vector<std::string>{"section-Tabelas", "tables-empty", "section-Consultas",
                                      "query-folder-Relatórios", "query-3", "query-5",
                                      "query-folder-relatórios", "query-4"}));
  // Row 2 is the section header of the saved queries. It counts queries 3, 5 and 4, not the two
  // folder headers.
  EXPECT_EQ(m.rows()[2].count, 3u);
}

TEST(SidebarMenus, EntriesFollowTheTargetAndFlags) {
  // An entry without an action is a separator and is written as "-". Separators are included in
  // the sizes checked below.
  auto labels = [](const std::vector<SidebarMenuEntry>& e) {
    std::vector<std::string> out;
    for (const auto& x : e) out.push_back(x.action ? x.label : "-");
    return out;
  };
  const ContextMenuTarget table{ObjectTarget{{"t", false}}};
  EXPECT_EQ(sidebar_menu_entries(table, false, false).size(), 18u);
  EXPECT_EQ(labels(sidebar_menu_entries(table, true, true)),
            (std::vector<std::string>{
                "Abrir dados", "Abrir em nova aba", "Nova consulta com esta tabela", "SQL: CREATE",
                "Ver diagrama (ERD)", "Comparar com…", "-", "Copiar nome", "Copiar resumo para IA",
                "-", "Exportar para arquivo…", "Mostrar na barra lateral"}));
  auto view = sidebar_menu_entries(ContextMenuTarget{ObjectTarget{{"v", true}}}, false, false);
  // An assertion that stops the test, because the checks below index into the list.
  ASSERT_EQ(view.size(), 13u);
  EXPECT_EQ(view.back().label, "Excluir view…");
  EXPECT_TRUE(view.back().danger);
  EXPECT_EQ(view[10].icon, Icon::EyeOff);
  auto routine = sidebar_menu_entries(
      ContextMenuTarget{RoutineEntry{"s", "", "1", RoutineKind::Sequence}}, false, false);
  // The wording of the delete entry follows the routine's kind, here a sequence.
  EXPECT_EQ(routine.back().label, "Excluir sequência…");
  EXPECT_EQ(sidebar_menu_entries(ContextMenuTarget{RoutineEntry{}}, true, false).size(), 2u);
  auto query = sidebar_menu_entries(ContextMenuTarget{SavedQuery{}}, true, false);
  ASSERT_EQ(query.size(), 8u);
  EXPECT_FALSE(query[6].action);
  EXPECT_EQ(sidebar_menu_entries(ContextMenuTarget{Snippet{}}, false, false).size(), 6u);
}

TEST(SidebarRows, OfferedViewNamesAndCopyTexts) {
  const std::vector<TableEntry> listed{{"V_Vendas", true}, {"v_vendas_2", false}};
  // Names clash regardless of case: "V_Vendas" takes the base name and "v_vendas_2" the next one,
  // so the first free number is 3.
  EXPECT_EQ(offered_view_name("v_vendas", listed), "v_vendas_3");
  EXPECT_EQ(offered_view_name("v_outra", listed), "v_outra");
  // The clash is found whichever side has the capitals.
  const std::vector<TableEntry> lower{{"v_resumo", true}, {"V_RESUMO_2", false}};
  EXPECT_EQ(offered_view_name("V_Resumo", lower), "V_Resumo_3");
  EXPECT_EQ(offered_view_name("v_resumo", lower), "v_resumo_3");
  EXPECT_EQ(table_copied_text("b", "a", {}), "\"b\" criada a partir de \"a\"");
  EXPECT_EQ(table_copied_text("b", "a", {"um", "dois"}),
            "\"b\" criada a partir de \"a\" · um · dois");
}

TEST(SidebarMenus, SelectQuotesPerDialect) {
  // The dot separates schema and table, and each part is quoted on its own. A quote character
  // inside a name is doubled, as the next two cases show for the double quote and MySQL's
  // backtick.
  EXPECT_EQ(select_from_table_sql(db::DbKind::Postgres, "vendas.pedidos"),
            "SELECT *\nFROM \"vendas\".\"pedidos\"\nLIMIT 100;");
  EXPECT_EQ(select_from_table_sql(db::DbKind::Sqlite, "a\"b"),
            "SELECT *\nFROM \"a\"\"b\"\nLIMIT 100;");
  EXPECT_EQ(select_from_table_sql(db::DbKind::Mysql, "a`b"), "SELECT *\nFROM `a``b`\nLIMIT 100;");
}

}  // namespace
}  // namespace tavoln::ui
