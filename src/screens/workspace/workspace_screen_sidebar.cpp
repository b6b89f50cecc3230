// The workspace screen's schema sidebar: building it with the process's stores, its requests
// handed to the model, and the model's answers carried out on it.
#include <filesystem>
#include <utility>

#include "db/open.h"
#include "host/host.h"
#include "screens/workspace/sidebar/schema_sidebar.h"
#include "screens/workspace/workspace_screen.h"
#include "store/connections.h"
#include "tabs/file_choosers.h"

namespace tavoln::ui {

// The sidebar is fully prepared before it is shown: the header and load hooks go in first, then
// set_sidebar places it in the screen, and connect_sidebar comes last, working on the same object
// that schema_sidebar_ now points to.
void WorkspaceScreen::build_sidebar() {
  auto* sidebar = new SchemaSidebar(model_.connection(), model_.target(), host().prefs_store(),
                                    host().snippet_store(), this);
  SidebarHeaderInfo header{model_.title(), {}, model_.badge_color_name()};
  // A connection that was not saved gives null here, and the header then keeps the empty category
  // it was built with.
  if (const SavedConnection* s = model_.saved_connection()) header.category = s->category;
  sidebar->model().set_header(std::move(header));
  // One load feeds both the sidebar's lists and the workspace's (quick search, prompts).
  WorkspaceModel* m = &model_;
  // The hooks hold a raw pointer to model_, a member of this screen, so they may run only while
  // the screen exists. The first opens a load on the workspace's schema. The second delivers that
  // load's results with a generation number, and apply_load's answer goes back to the sidebar.
  sidebar->model().set_load_hooks(
      {[m] { return m->schema().begin_load(); },
       [m](std::uint64_t generation, const std::vector<db::TableEntry>& tables,
           const std::vector<db::RoutineEntry>& routines) {
         std::vector<quick_item::Routine> quick;
         quick.reserve(routines.size());
         // Each quick search entry records its position in the loaded list, so the third routine
         // carries 2. The routine_definition_requested handler in connect_sidebar later uses such
         // a position to look the routine up in the sidebar's own list, so both must keep the same
         // order. The name is copied into a string of its own.
         for (std::size_t i = 0; i < routines.size(); ++i)
           quick.push_back({std::string(routines[i].name.view()), routines[i].kind, i});
         return m->schema().apply_load(generation, tables, std::move(quick));
       }});
  schema_sidebar_ = sidebar;
  set_sidebar(sidebar);
  connect_sidebar(sidebar);
}

// Wires both directions between the two models. The object after the signal is the receiver or,
// for a lambda, its context: Qt drops the connection when the sender or that object is destroyed,
// which is what lets the lambdas capture m and sb as plain pointers. Calling this twice for one
// sidebar would run each lambda twice per signal.
void WorkspaceScreen::connect_sidebar(SchemaSidebar* view) {
  WorkspaceModel* m = &model_;
  SidebarModel* sb = &view->model();
  // The model's answers.
  connect(m, &WorkspaceModel::schema_reload_requested, sb, &SidebarModel::reload_schema);
  // The copy button waits while a whole-database summary is being built.
  connect(m, &WorkspaceModel::changed, sb, [m, sb] {
    // The changed signal also fires for matters unrelated to the summary, so the sidebar is told
    // only when the running state differs from the one it holds.
    if (sb->copying_schema() != m->ai().running()) sb->set_copying_schema(m->ai().running());
  });
  connect(m, &WorkspaceModel::routine_definition_requested, sb, [sb](std::size_t index) {
    const auto& routines = sb->rows().routines();
    // The list may have been reloaded since the index was handed out, so it is checked against the
    // present size: with five routines, 4 opens the last one and 5 does nothing.
    if (index < routines.size()) sb->run_action(SidebarAction::OpenDefinition, routines[index]);
  });
  connect(m, &WorkspaceModel::duplicate_table_requested, sb,
          [sb](const std::string& source, const std::string& copy, bool with_rows) {
            sb->duplicate_table(source, copy, with_rows);
          });
  connect(
      m, &WorkspaceModel::create_view_requested, sb,
      [sb](const std::string& name, const std::string& select) { sb->create_view(name, select); });
  connect(m, &WorkspaceModel::saved_queries_changed, sb, &SidebarModel::refresh_saved_queries);
  connect(m, &WorkspaceModel::snippets_changed, sb, &SidebarModel::refresh_snippets);
  // Without a folder only the Queries section opens. With one, the folder is expanded as well, so
  // that the query inside it is visible.
  connect(m, &WorkspaceModel::saved_queries_revealed, sb,
          [sb](const std::optional<std::string>& folder) {
            if (folder) sb->expand_folder(*folder);
            sb->expand_section(SidebarSection::Queries);
          });
  connect(m, &WorkspaceModel::snippets_revealed, sb,
          [sb] { sb->expand_section(SidebarSection::Snippets); });

  // The sidebar's requests.
  connect(sb, &SidebarModel::open_table, m, [m](const db::TableEntry& e, bool new_tab) {
    // Only an explicit request for a new tab adds another one for a table that is already open;
    // show_table first looks for an existing tab.
    if (new_tab) m->tabs().open_table_tab(std::string(e.name.view()), e.is_view);
    else m->tabs().show_table(std::string(e.name.view()), e.is_view);
  });
  connect(sb, &SidebarModel::open_saved_query, m,
          [m](const SavedQuery& q) { m->tabs().open_saved_query(q); });
  connect(sb, &SidebarModel::insert_snippet, m,
          [m](const std::string& body) { m->insert_snippet(body); });
  connect(sb, &SidebarModel::open_query, m, [m](const std::string& title, const std::string& sql) {
    m->tabs().open_query_tab(title, sql);
  });
  connect(sb, &SidebarModel::new_query_requested, m, [m] { m->tabs().new_query_tab(); });
  // No table name means a designer for a new table; edit_structure_requested below passes the name
  // of an existing one to the same method.
  connect(sb, &SidebarModel::new_table_requested, m,
          [m] { m->tabs().open_table_designer(std::nullopt); });
  connect(sb, &SidebarModel::open_erd_requested, m,
          [m](const std::optional<std::string>& t) { m->tabs().open_erd_view(t); });
  connect(sb, &SidebarModel::import_requested, m, [m](const std::optional<std::string>& table) {
    m->data_dialogs().pick_import_file(table);
  });
  connect(sb, &SidebarModel::copy_schema_requested, m, [m] { m->ai().copy_schema(); });
  connect(sb, &SidebarModel::close_requested, this, [this] {
    // Leaving is announced here only if confirm_leave agrees at once. On false nothing is emitted
    // and the screen stays as it is.
    const ScreenRequest request{ScreenRequest::Kind::Disconnect, {}};
    if (confirm_leave(request)) emit leave_confirmed(request);
  });
  connect(sb, &SidebarModel::open_users_requested, m, [m] { m->tabs().open_users_view(); });
  connect(view, &SchemaSidebar::database_picker_clicked, this,
          [this](QPoint at) { toggle_database_list(at, std::chrono::steady_clock::now()); });
  connect(sb, &SidebarModel::compare_requested, m,
          [m](const std::string& t) { m->tabs().open_compare_view(t); });
  connect(sb, &SidebarModel::edit_structure_requested, m,
          [m](const std::string& t) { m->tabs().open_table_designer(t); });
  connect(sb, &SidebarModel::duplicate_requested, m,
          [m](const std::string& t) { m->request_duplicate_table(t); });
  connect(sb, &SidebarModel::copy_summary_requested, m,
          [m](const std::string& t) { m->ai().copy_table(t); });
  connect(sb, &SidebarModel::export_requested, m,
          [m](const std::string& name, bool) { m->data_dialogs().export_dialog_new(name); });
  connect(sb, &SidebarModel::truncate_requested, m,
          [m](const std::string& t) { m->request_truncate(t); });
  connect(sb, &SidebarModel::drop_object_requested, m,
          [m](const db::TableEntry& e) { m->request_drop_object(e); });
  connect(sb, &SidebarModel::drop_routine_requested, m,
          [m](const db::RoutineEntry& e) { m->request_drop_routine(e); });
  connect(sb, &SidebarModel::rename_query_requested, m,
          [m](const SavedQuery& q) { m->saved_queries().request_rename_query(q); });
  connect(sb, &SidebarModel::move_query_requested, m,
          [m](const SavedQuery& q) { m->saved_queries().request_move_query(q); });
  // The dialog answers to the workspace: closed meanwhile, nothing is written.
  connect(sb, &SidebarModel::export_query_requested, this, [this, m](const SavedQuery& q) {
    // The text is taken before the dialog opens and moved into the callback, so the file receives
    // the query as it was when the export was asked for, even if it is edited while the dialog is
    // up. Only the folder and the file name of the suggestion go to the chooser; the path written
    // to is the one chosen.
    SavedQueryExport out = m->saved_queries().saved_query_export(q);
    pick_new_file(this, out.suggested.parent_path(),
                  QString::fromStdString(out.suggested.filename().string()),
                  [m, text = std::move(out.text)](const std::string& chosen) {
                    m->saved_queries().export_saved_query_to(std::filesystem::path(chosen), text);
                  });
  });
  connect(sb, &SidebarModel::create_view_requested, m,
          [m](const SavedQuery& q) { m->request_create_view(q); });
  connect(sb, &SidebarModel::delete_query_requested, m,
          [m](const SavedQuery& q) { m->saved_queries().request_delete_query(q); });
  connect(sb, &SidebarModel::rename_snippet_requested, m,
          [m](const Snippet& s) { m->saved_queries().request_rename_snippet(s); });
  connect(sb, &SidebarModel::delete_snippet_requested, m,
          [m](const Snippet& s) { m->saved_queries().request_delete_snippet(s); });
  // The toast goes straight to the host and needs nothing from the workspace; m serves only as the
  // context that ends the connection.
  connect(sb, &SidebarModel::toast_requested, m,
          [](ToastKind kind, const std::string& text) { host().show_toast(kind, text); });
}

}  // namespace tavoln::ui
