// The workspace's saved queries and snippets: the store changes behind the prompts and the
// confirmations, the bound query tabs, and the export of a saved query to a file.
#include "screens/workspace/workspace_saved_queries.h"

#include <algorithm>
#include <utility>

#include "components/ui/jobs.h"
#include "host/host.h"
#include "store/saved_queries.h"
#include "tabs/saved_query_export.h"

namespace tavoln::ui {

// The starting list is taken as given: nothing is read from the store here and no signal is
// emitted. The tabs are kept by reference, while the other arguments become this object's own.
WorkspaceSavedQueries::WorkspaceSavedQueries(std::string prefs_key, db::DbTarget target,
                                             std::vector<SavedQuery> queries, WorkspaceTabs& tabs,
                                             Env env, QObject* parent)
    : QObject(parent),
      prefs_key_(std::move(prefs_key)),
      target_(std::move(target)),
      queries_(std::move(queries)),
      tabs_(tabs),
      env_(std::move(env)) {}

// Every store change to the saved queries ends here: the list handed back by the store function
// replaces the held one before the signals go out, so a slot that reads queries() already sees the
// new list.
void WorkspaceSavedQueries::store_queries(std::vector<SavedQuery> queries) {
  queries_ = std::move(queries);
  emit saved_queries_changed();
  emit changed();
  tabs_.schedule_session_save();
}

// Visits all tabs instead of stopping at the first match, so several tabs bound to the same query
// are all released. A tab without a binding never compares equal to an id.
void WorkspaceSavedQueries::unbind_deleted_query(std::uint64_t id) {
  for (const WorkspaceTabs::Tab& t : tabs_.tabs())
    if (t.view->tab_kind() == TabKind::Query && t.view->bound_query_id() == id)
      t.view->unbind_saved_query();
}

// The first match in tab order wins. An empty editor yields an empty string, which callers can
// tell from nullopt, the answer when no tab is bound.
std::optional<std::string> WorkspaceSavedQueries::bound_tab_text(std::uint64_t query_id) const {
  for (const WorkspaceTabs::Tab& t : tabs_.tabs())
    if (t.view->tab_kind() == TabKind::Query && t.view->bound_query_id() == query_id)
      return t.view->editor_text();
  return std::nullopt;
}

// --- saving a query tab ---------------------------------------------------------------------

void WorkspaceSavedQueries::save_tab(std::uint64_t tab_id) {
  const TabView* view = tabs_.tab_by_id(tab_id);
  if (!view) return;
  // The prompt carries only the tab id, not the text: save_tab_as reads the editor when the name
  // arrives, so edits made up to then are included, and it does nothing if the tab has gone.
  if (view->bound_query_id()) save_bound_query(tab_id);
  else env_.prompt(save_query_prompt(view->tab_title()), prompt_kind::SaveQuery{tab_id});
}

void WorkspaceSavedQueries::save_bound_query(std::uint64_t tab_id) {
  TabView* view = tabs_.tab_by_id(tab_id);
  if (!view || view->tab_kind() != TabKind::Query) return;
  const auto bound = view->bound_query_id();
  // A tab can keep an id that the list no longer has, since set_queries replaces the list without
  // touching the tabs. The id is therefore looked up before saving, and a stale one is treated
  // like an unbound tab.
  const bool held =
      bound && std::ranges::any_of(queries_, [&](const SavedQuery& q) { return q.id == *bound; });
  if (!held) {
    env_.prompt(save_query_prompt(view->tab_title()), prompt_kind::SaveQuery{tab_id});
    return;
  }
  auto change = set_saved_query_sql(host().prefs_store(), prefs_key_, *bound, view->editor_text(),
                                    unix_now_seconds());
  // The returned list is adopted even when no query came back, so the held list follows the store
  // either way.
  store_queries(std::move(change.queries));
  if (!change.query) return;
  view->bind_saved_query(*change.query);
  // store_queries emitted this signal before the tab was bound to the updated query, so it is
  // repeated for views that draw the tab's binding.
  emit changed();
  host().show_toast(ToastKind::Success, "Consulta \"" + change.query->name + "\" salva");
}

// --- the prompts' answers -------------------------------------------------------------------

void WorkspaceSavedQueries::save_tab_as(std::uint64_t tab_id, const std::string& name) {
  TabView* view = tabs_.tab_by_id(tab_id);
  if (!view || view->tab_kind() != TabKind::Query) return;
  auto change = add_saved_query(host().prefs_store(), prefs_key_, name, view->editor_text(),
                                unix_now_seconds());
  // Binding comes first here, so slots run by store_queries already find the tab bound to its new
  // query.
  if (change.query) view->bind_saved_query(*change.query);
  store_queries(std::move(change.queries));
  host().show_toast(ToastKind::Success, "Consulta \"" + name + "\" salva");
}

void WorkspaceSavedQueries::rename_query(std::uint64_t id, const std::string& name) {
  auto change = rename_saved_query(host().prefs_store(), prefs_key_, id, name);
  // Open tabs are bound again to the renamed record, because their binding was made from the one
  // with the old name.
  if (change.query)
    for (const WorkspaceTabs::Tab& t : tabs_.tabs())
      if (t.view->tab_kind() == TabKind::Query && t.view->bound_query_id() == id)
        t.view->bind_saved_query(*change.query);
  store_queries(std::move(change.queries));
}

void WorkspaceSavedQueries::save_sql_as(const std::string& sql, const std::string& name) {
  auto change = add_saved_query(host().prefs_store(), prefs_key_, name, sql, unix_now_seconds());
  store_queries(std::move(change.queries));
  // The query is saved without a tab to bind, so the sidebar is asked to show it; nullopt opens
  // the section without naming a folder.
  emit saved_queries_revealed(std::nullopt);
  host().show_toast(ToastKind::Success, "Consulta \"" + name + "\" salva");
}

void WorkspaceSavedQueries::move_query(std::uint64_t id, const std::string& folder) {
  auto change = move_saved_query(host().prefs_store(), prefs_key_, id, folder);
  store_queries(std::move(change.queries));
  // Emitted after the list is stored, so the sidebar can find the query in its new place. An empty
  // folder means outside all folders and is sent as an empty string, not as nullopt.
  emit saved_queries_revealed(folder);
  if (!change.query) return;
  host().show_toast(ToastKind::Success,
                    folder.empty()
                        ? "\"" + change.query->name + "\" agora está fora de pastas"
                        : "\"" + change.query->name + "\" movida para a pasta \"" + folder + "\"");
}

void WorkspaceSavedQueries::save_snippet_as(const std::string& body, const std::string& name) {
  // Snippets live in the host's store, not in this object, so store_queries has no part in this
  // and the snippet signals alone announce the change.
  save_snippet(host().snippet_store(), name, body, unix_now_seconds());
  emit snippets_changed();
  emit snippets_revealed();
  host().show_toast(ToastKind::Success, "Snippet \"" + name + "\" salvo");
}

void WorkspaceSavedQueries::rename_snippet_to(std::uint64_t id, const std::string& name) {
  rename_snippet(host().snippet_store(), id, name);
  emit snippets_changed();
}

// --- the sidebar's menus --------------------------------------------------------------------

void WorkspaceSavedQueries::request_rename_query(const SavedQuery& query) {
  env_.prompt(rename_query_prompt(query.name), prompt_kind::RenameQuery{query.id});
}

void WorkspaceSavedQueries::request_move_query(const SavedQuery& query) {
  env_.prompt(move_to_folder_prompt(query.name, query.folder, queries_),
              prompt_kind::MoveToFolder{query.id});
}

void WorkspaceSavedQueries::request_delete_query(const SavedQuery& query) {
  // Nothing is deleted yet; delete_query does that by id once the confirmation is accepted.
  env_.confirm(delete_saved_query_confirm(query.id, query.name));
}

void WorkspaceSavedQueries::request_rename_snippet(const Snippet& snippet) {
  env_.prompt(rename_snippet_prompt(snippet.name), prompt_kind::RenameSnippet{snippet.id});
}

void WorkspaceSavedQueries::request_delete_snippet(const Snippet& snippet) {
  env_.confirm(delete_snippet_confirm(snippet.id, snippet.name));
}

void WorkspaceSavedQueries::delete_query(std::uint64_t id) {
  // Tabs are released before the store changes, so no slot run by store_queries meets a tab still
  // bound to the deleted id.
  unbind_deleted_query(id);
  auto change = delete_saved_query(host().prefs_store(), prefs_key_, id);
  store_queries(std::move(change.queries));
  if (change.query)
    host().show_toast(ToastKind::Success, "Consulta \"" + change.query->name + "\" excluída");
  tabs_.schedule_session_save();
}

void WorkspaceSavedQueries::remove_snippet(std::uint64_t id) {
  SnippetStore& store = host().snippet_store();
  // The name is copied out before the delete, as the toast needs it once the entry is gone.
  std::string name;
  for (const Snippet& s : store.snippets)
    if (s.id == id) name = s.name;
  const bool removed = delete_snippet(store, id);
  emit snippets_changed();
  if (removed) host().show_toast(ToastKind::Success, "Snippet \"" + name + "\" excluído");
}

// --- export ---------------------------------------------------------------------------------

SavedQueryExport WorkspaceSavedQueries::saved_query_export(const SavedQuery& query) const {
  SavedQueryExport out;
  // Unsaved edits win: with "SELECT 1" stored and "SELECT 2" in the bound tab, the export holds
  // "SELECT 2". An emptied editor also wins over the stored text.
  out.text = bound_tab_text(query.id).value_or(query.sql);
  out.suggested = saved_query_export_path(
      saved_query_export_folder(env_.last_export_folder(), target_), query.name);
  return out;
}

void WorkspaceSavedQueries::export_saved_query_to(const std::filesystem::path& path,
                                                  std::string text) {
  // The file ends with a newline: "SELECT 1" gains one, text that already ends in one is
  // unchanged, and empty text becomes a single newline.
  if (!text.ends_with('\n')) text.push_back('\n');
  // A bare file name such as "a.sql" has no parent path, so the remembered folder stays as it was.
  if (path.has_parent_path()) env_.remember_export_folder(path.parent_path());
  // The job owns its copy of the path and the moved text, so it doesn't depend on the caller's
  // arguments, which may be gone when it runs.
  ui::run_job(
      this, [path, text = std::move(text)] { return write_sql_file(path, text); },
      [path](const std::expected<void, std::string>& written) {
        if (written) host().show_toast(ToastKind::Success, exported_text(path));
        else host().show_toast(ToastKind::Error, export_failed_text(written.error()));
      });
}

}  // namespace tavoln::ui
