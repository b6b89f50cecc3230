// WorkspaceSavedQueries: the saved queries of the workspace's database and the snippets: their
// list, what a named prompt or a confirmation changes in the store (with its toast), the query
// tabs bound to them, and a saved query's export to a file. WorkspaceModel owns one, opens the
// prompts and confirmations it asks for and forwards their answers. UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "db/base/target.h"
#include "screens/workspace/confirm.h"
#include "screens/workspace/prompt.h"
#include "screens/workspace/workspace_tabs.h"
#include "store/prefs.h"
#include "store/snippets.h"

namespace tavoln::ui {

// "Exportar para arquivo .sql…" of a saved query: the text to write and the path the save
// dialog proposes.
struct SavedQueryExport {
  std::string text;
  std::filesystem::path suggested;
};

class WorkspaceSavedQueries : public QObject {
  Q_OBJECT
 public:
  // What the saved queries ask of the workspace.
  struct Env {
    std::function<void(const PromptTexts& texts, PromptKind kind)> prompt;
    std::function<void(PendingConfirm confirm)> confirm;
    std::function<std::optional<std::filesystem::path>()> last_export_folder;
    // An export wrote into this folder: offered first by the next one.
    std::function<void(std::filesystem::path folder)> remember_export_folder;
  };

  // `prefs_key`: the database's entry in the preferences; `queries`: the entry's saved
  // queries; `target`: the connection whose name a first export's folder takes. `tabs` must
  // outlive this object.
  WorkspaceSavedQueries(std::string prefs_key, db::DbTarget target, std::vector<SavedQuery> queries,
                        WorkspaceTabs& tabs, Env env, QObject* parent = nullptr);

  const std::vector<SavedQuery>& queries() const { return queries_; }
  void set_queries(std::vector<SavedQuery> queries) { queries_ = std::move(queries); }

  // "Salvar" of a query tab: its bound query takes the editor text, else the name prompt opens.
  void save_tab(std::uint64_t tab_id);
  // The bound query takes the editor text; the prompt opens when it is gone.
  void save_bound_query(std::uint64_t tab_id);
  // The editor text of the query tab bound to `query_id`, if one is open.
  std::optional<std::string> bound_tab_text(std::uint64_t query_id) const;

  // What a valid name typed into the prompt changes.
  void save_tab_as(std::uint64_t tab_id, const std::string& name);
  void rename_query(std::uint64_t id, const std::string& name);
  void save_sql_as(const std::string& sql, const std::string& name);
  void move_query(std::uint64_t id, const std::string& folder);
  void save_snippet_as(const std::string& body, const std::string& name);
  void rename_snippet_to(std::uint64_t id, const std::string& name);

  // The prompts and confirmations of the sidebar's menus.
  void request_rename_query(const SavedQuery& query);
  void request_move_query(const SavedQuery& query);
  void request_delete_query(const SavedQuery& query);
  void request_rename_snippet(const Snippet& snippet);
  void request_delete_snippet(const Snippet& snippet);
  // The confirmed deletes; the query's tabs are unbound.
  void delete_query(std::uint64_t id);
  void remove_snippet(std::uint64_t id);

  SavedQueryExport saved_query_export(const SavedQuery& query) const;
  // Writes the export in the background; a toast tells how it went. The folder is offered
  // first by the next export.
  void export_saved_query_to(const std::filesystem::path& path, std::string text);

 signals:
  // The list changed (the view redraws), and what the sidebar shows again.
  void changed();
  void saved_queries_changed();
  void snippets_changed();
  // The saved queries section opens (and `folder` in it, when given).
  void saved_queries_revealed(std::optional<std::string> folder);
  // The snippets section opens, so a snippet just saved is in sight.
  void snippets_revealed();

 private:
  void store_queries(std::vector<SavedQuery> queries);
  void unbind_deleted_query(std::uint64_t id);

  std::string prefs_key_;
  db::DbTarget target_;
  std::vector<SavedQuery> queries_;
  WorkspaceTabs& tabs_;
  Env env_;
};

}  // namespace tavoln::ui
