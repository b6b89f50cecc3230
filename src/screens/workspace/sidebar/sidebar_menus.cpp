// The context menus' entries, in their fixed order.
#include "screens/workspace/sidebar/sidebar_menus.h"

#include <fmt/format.h>

#include "db/base/overloaded.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"

namespace tavoln::ui {

namespace {

// Builds the sidebar's context menus as plain vectors of entries and the starter SELECT text for a
// relation. A visit on the target variant picks one of four builders, and the entries' order in
// the vector is the order of the menu. Nothing here runs an action: an entry only carries the
// action's id, and the code keeps no state between calls. Objects and routines lose their
// modifying entries on a read-only connection, while the query and snippet menus are fixed lists.
SidebarMenuEntry item(SidebarAction a, std::string label, Icon icon, bool danger = false) {
  return {a, std::move(label), icon, danger};
}
// Value-initialised, so `action` is empty, and that is what marks a separator. An entry built by
// `item` always has an action.
SidebarMenuEntry separator() { return {}; }

// Two flags shape the list: `table` gates what views lack, `write` gates what changes the
// database. A writable table gets 18 entries, separators included; a read-only view gets 11.
std::vector<SidebarMenuEntry> object_menu(const db::TableEntry& e, bool read_only, bool hidden) {
  const bool table = !e.is_view;
  const bool write = !read_only;
  std::vector<SidebarMenuEntry> out;
  out.push_back(item(SidebarAction::OpenData, "Abrir dados", Icon::Table));
  out.push_back(item(SidebarAction::OpenInNewTab, "Abrir em nova aba", Icon::ExternalLink));
  out.push_back(
      item(SidebarAction::NewQueryWithTable, "Nova consulta com esta tabela", Icon::Code));
  out.push_back(item(SidebarAction::CreateScript, "SQL: CREATE", Icon::Code));
  if (table) out.push_back(item(SidebarAction::OpenErd, "Ver diagrama (ERD)", Icon::Diagram));
  out.push_back(item(SidebarAction::Compare, "Comparar com…", Icon::Columns));
  if (table && write) {
    out.push_back(item(SidebarAction::EditStructure, "Editar estrutura", Icon::Pencil));
    out.push_back(item(SidebarAction::Duplicate, "Duplicar tabela…", Icon::Copy));
  }
  // Unconditional entries stand on both sides of this separator and the next, so no flag
  // combination leaves two in a row.
  out.push_back(separator());
  out.push_back(item(SidebarAction::CopyName, "Copiar nome", Icon::Copy));
  out.push_back(item(SidebarAction::CopySummaryForAi, "Copiar resumo para IA", Icon::Sparkles));
  out.push_back(separator());
  out.push_back(item(SidebarAction::Export, "Exportar para arquivo…", Icon::Download));
  if (table && write)
    out.push_back(item(SidebarAction::Import, "Importar de arquivo…", Icon::Upload));
  // Both branches carry the same action; only label and icon follow the current state. It stays
  // available when read-only.
  out.push_back(hidden
                    ? item(SidebarAction::ToggleHidden, "Mostrar na barra lateral", Icon::Eye)
                    : item(SidebarAction::ToggleHidden, "Ocultar da barra lateral", Icon::EyeOff));
  // The separator is pushed inside the condition so that a read-only menu doesn't end in one. The
  // drop entry below applies to tables and views alike, so something always follows it.
  if (write) {
    out.push_back(separator());
    if (table) out.push_back(item(SidebarAction::Truncate, "Esvaziar tabela…", Icon::Undo, true));
    out.push_back(item(SidebarAction::DropObject,
                       fmt::format("Excluir {}…", table ? "tabela" : "view"), Icon::Trash, true));
  }
  return out;
}

std::vector<SidebarMenuEntry> query_menu() {
  return {item(SidebarAction::OpenQuery, "Abrir", Icon::Code),
          item(SidebarAction::RenameQuery, "Renomear…", Icon::Pencil),
          item(SidebarAction::MoveQuery, "Mover para pasta…", Icon::Folder),
          item(SidebarAction::CopySql, "Copiar SQL", Icon::Copy),
          item(SidebarAction::ExportQuery, "Exportar para arquivo .sql…", Icon::Download),
          item(SidebarAction::CreateViewFromQuery, "Criar view…", Icon::View),
          separator(),
          item(SidebarAction::DeleteQuery, "Excluir consulta…", Icon::Trash, true)};
}

// Read-only leaves just the two entries of the initial list, without a separator.
std::vector<SidebarMenuEntry> routine_menu(const db::RoutineEntry& r, bool read_only) {
  std::vector<SidebarMenuEntry> out{
      item(SidebarAction::OpenDefinition, "Abrir definição (SQL)", Icon::Code),
      item(SidebarAction::CopyName, "Copiar nome", Icon::Copy)};
  if (!read_only) {
    out.push_back(separator());
    out.push_back(item(SidebarAction::DropRoutine,
                       fmt::format("Excluir {}…", routine_kind_word(r.kind)), Icon::Trash, true));
  }
  return out;
}

std::vector<SidebarMenuEntry> snippet_menu() {
  return {item(SidebarAction::InsertSnippet, "Inserir no editor", Icon::Clipboard),
          item(SidebarAction::OpenSnippetInQuery, "Abrir numa consulta nova", Icon::Code),
          item(SidebarAction::CopySql, "Copiar SQL", Icon::Copy),
          item(SidebarAction::RenameSnippet, "Renomear…", Icon::Pencil),
          separator(),
          item(SidebarAction::DeleteSnippet, "Excluir snippet…", Icon::Trash, true)};
}

}  // namespace

std::vector<SidebarMenuEntry> sidebar_menu_entries(const ContextMenuTarget& target, bool read_only,
                                                   bool hidden) {
  // There is no catch-all lambda, so a new alternative in the variant that none of these accepts
  // stops the build here instead of yielding an empty menu.
  return std::visit(
      db::Overloaded{[&](const ObjectTarget& o) { return object_menu(o.entry, read_only, hidden); },
                     [](const SavedQuery&) { return query_menu(); },
                     [&](const db::RoutineEntry& r) { return routine_menu(r, read_only); },
                     [](const Snippet&) { return snippet_menu(); }},
      target);
}

std::string select_from_table_sql(db::DbKind dialect, std::string_view name) {
  // The display name is first resolved to a relation and then quoted, both under the same dialect,
  // since each step depends on it.
  return fmt::format("SELECT *\nFROM {}\nLIMIT 100;",
                     db::quote_relation(dialect, db::relation_of_display_name(name, dialect),
                                        db::DefaultSchema::Omitted));
}

}  // namespace tavoln::ui
