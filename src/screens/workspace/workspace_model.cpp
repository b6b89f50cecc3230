// The workspace model: the connection's identity, the wiring of the objects it owns and the
// tab operations that reach beyond the tab list.
#include "screens/workspace/workspace_model.h"

#include <algorithm>
#include <utility>

#include "components/ui/jobs.h"
#include "db/open.h"
#include "host/host.h"
#include "store/connections.h"
#include "store/identity.h"
#include "store/saved_lookup.h"

namespace tavoln::ui {

namespace {

// When this flag is present in the connection store's `collapsed` list, the sidebar is hidden. The
// key names no connection, so the choice is shared by every workspace that reads the store.
constexpr const char* kSidebarFlag = "ui:sidebar";

// The enum value is used as an index into the name table, so the table has to follow the enum's
// order. A value past its end gives "default" instead of reading out of range.
std::string color_name(ConnectionColor color) {
  const auto i = static_cast<std::size_t>(color);
  return i < kConnectionColorNames.size() ? std::string(kConnectionColorNames.at(i))
                                          : std::string("default");
}

}  // namespace

// Members are built in the header's declaration order, not the order written here. connection_
// comes first because target_ and prefs_key_ are derived from it once the parameter has been moved
// away. Some callbacks reach members built later (backup_ asks tabs_, tabs_ asks saved_), so they
// may run only after construction ends. prefs_key_ follows the live database, while target_ keeps
// the saved one.
WorkspaceModel::WorkspaceModel(db::Connection connection, std::optional<db::DbTarget> saved,
                               std::optional<std::uint64_t> saved_id, QObject* parent)
    : QObject(parent),
      connection_(std::move(connection)),
      target_(saved ? std::move(*saved) : db::connection_identity(connection_)),
      saved_id_(saved_id),
      prefs_key_(connection_key(db::connection_identity(connection_))),
      dialogs_(connection_, schema_,
               [this](GuardedOperation operation, std::string_view label) {
                 return check_action_allowed(operation, label);
               }),
      backup_(connection_,
              {[this](GuardedOperation operation, std::string_view label) {
                 return check_action_allowed(operation, label);
               },
               [this](PendingConfirm confirm) { show_confirm(std::move(confirm)); },
               [this] { return title(); }, [this] { return dialogs_.last_export_folder(); },
               [this] { return tabs_.any_dirty(); }}),
      ai_(connection_),
      tabs_(connection_, prefs_key_, schema_,
            {[this](GuardedOperation operation, std::string_view label) {
               return check_action_allowed(operation, label);
             },
             [this](PendingConfirm confirm) { show_confirm(std::move(confirm)); },
             [this]() -> const std::vector<SavedQuery>& { return saved_.queries(); }}),
      saved_(prefs_key_, target_, {}, tabs_,
             {[this](const PromptTexts& texts, PromptKind kind) {
                open_prompt(texts, std::move(kind));
              },
              [this](PendingConfirm confirm) { show_confirm(std::move(confirm)); },
              [this] { return dialogs_.last_export_folder(); },
              [this](std::filesystem::path folder) {
                dialogs_.remember_export_folder(std::move(folder));
              }}) {
  connect_members();
  for (const DbPrefs& p : host().prefs_store().entries) {
    if (p.key != prefs_key_) continue;
    // The session is only held here. Reopening tabs waits for start(), because a tab_added emitted
    // from the constructor would have no listener yet.
    saved_session_ = p.session;
    hidden_objects_ = p.hidden;
    saved_.set_queries(p.queries);
  }
  // The flag is read once, here; afterwards sidebar_hidden_ carries the state and
  // set_sidebar_hidden() writes the changes back.
  const auto& flags = host().connection_store().collapsed;
  sidebar_hidden_ = std::ranges::find(flags, kSidebarFlag) != flags.end();

  // Restarted when a round ends: a slow probe never has a second one queued behind it.
  watchdog_timer_.setSingleShot(true);
  watchdog_timer_.setInterval(kWatchdogIntervalMs);
  connect(&watchdog_timer_, &QTimer::timeout, this, [this] { run_watchdog_probe(); });
  watchdog_timer_.start();
}

WorkspaceModel::~WorkspaceModel() = default;

void WorkspaceModel::start() {
  // The exchange empties saved_session_ before the tabs are restored, so the stored session can be
  // reopened only once.
  if (saved_session_) tabs_.restore_session(*std::exchange(saved_session_, std::nullopt));
  emit changed();
  // The sidebar's loader answers once it is plugged in; ask after the caller returns.
  ui::post_to_ui(this, [this] { schema_.reload(); });
}

// --- the connection -----------------------------------------------------------------------

db::DbKind WorkspaceModel::dialect() const { return db::connection_dialect(connection_); }

// Either side is enough to forbid writes: the identity of the live connection or the saved target
// behind the workspace. guard_refusal and read_only_refusal are both given this answer.
bool WorkspaceModel::read_only() const {
  return db::target_read_only(db::connection_identity(connection_)) ||
         db::target_read_only(target_);
}

std::string WorkspaceModel::current_database() const {
  if (dialect() == db::DbKind::Sqlite) return {};
  return target_short_name(db::connection_identity(connection_));
}

// For a saved connection "Prod" on database "app", the title is "Prod" while "app" is live and
// "Prod · audit" once "audit" is. SQLite has no live database name, so its suffix stays empty.
std::string WorkspaceModel::title() const {
  std::string suffix;
  if (dialect() != db::DbKind::Sqlite) {
    const std::string live = current_database();
    if (live != target_short_name(target_)) suffix = live;
  }
  if (const SavedConnection* s = saved_connection())
    return suffix.empty() ? s->name : s->name + " · " + suffix;
  // Without a saved connection the short name already comes from the live identity, so the suffix
  // is not needed.
  return target_short_name(db::connection_identity(connection_));
}

std::string WorkspaceModel::connection_description() const {
  return describe_target(db::connection_identity(connection_));
}

// Looked up again at each call and not kept in a member, so title() and badge_color_name() follow
// the store's present contents. Callers must handle nullptr.
const SavedConnection* WorkspaceModel::saved_connection() const {
  return find_saved_connection(host().connection_store(), saved_id_, target_);
}

std::string WorkspaceModel::badge_color_name() const {
  const SavedConnection* s = saved_connection();
  return s ? color_name(s->color) : std::string("default");
}

void WorkspaceModel::set_sidebar_hidden(bool hidden) {
  // The stored flag is toggled, not set, so this may run only on a real change: a second call with
  // the same value would store the opposite.
  if (hidden != sidebar_hidden_) {
    ConnectionStore& store = host().connection_store();
    toggle_stored_flag(store, kSidebarFlag);
    save_connection_store(store);
  }
  sidebar_hidden_ = hidden;
  emit changed();
}

// --- the objects it owns --------------------------------------------------------------------

void WorkspaceModel::connect_members() {
  // Most connections pass a part's signal on as the model's own, so the screen needs to listen to
  // the model alone. The lambdas and handlers are the places where one part's event acts on
  // another.
  connect(&tabs_, &WorkspaceTabs::changed, this, &WorkspaceModel::changed);
  connect(&tabs_, &WorkspaceTabs::tab_added, this, &WorkspaceModel::tab_added);
  connect(&tabs_, &WorkspaceTabs::focus_requested, this, &WorkspaceModel::focus_requested);
  // The id of the sending tab travels with the event, because some answers, such as closing or
  // saving, act on that very tab.
  connect(&tabs_, &WorkspaceTabs::view_event, this, &WorkspaceModel::handle_view_event);

  connect(&saved_, &WorkspaceSavedQueries::changed, this, &WorkspaceModel::changed);
  connect(&saved_, &WorkspaceSavedQueries::saved_queries_changed, this,
          &WorkspaceModel::saved_queries_changed);
  connect(&saved_, &WorkspaceSavedQueries::snippets_changed, this,
          &WorkspaceModel::snippets_changed);
  connect(&saved_, &WorkspaceSavedQueries::saved_queries_revealed, this,
          &WorkspaceModel::saved_queries_revealed);
  connect(&saved_, &WorkspaceSavedQueries::snippets_revealed, this,
          &WorkspaceModel::snippets_revealed);

  connect(&schema_, &WorkspaceSchema::changed, this, &WorkspaceModel::changed);
  // The model loads no lists itself: the request travels out through schema_reload_requested to
  // the sidebar's loader.
  connect(&schema_, &WorkspaceSchema::reload_requested, this,
          &WorkspaceModel::schema_reload_requested);

  connect(&dialogs_, &WorkspaceDataDialogs::import_file_pick_requested, this,
          &WorkspaceModel::import_file_pick_requested);
  connect(&dialogs_, &WorkspaceDataDialogs::import_dialog_requested, this,
          &WorkspaceModel::import_dialog_requested);
  connect(&dialogs_, &WorkspaceDataDialogs::import_dialog_closed, this,
          &WorkspaceModel::import_dialog_closed);
  connect(&dialogs_, &WorkspaceDataDialogs::focus_requested, this,
          &WorkspaceModel::focus_requested);
  connect(&dialogs_, &WorkspaceDataDialogs::table_requested, this,
          [this](const std::string& name) { tabs_.show_table(name, false); });
  // An empty optional means the import's tables are not known one by one, and it is handed on as
  // such so that all Table tabs are read again.
  connect(&dialogs_, &WorkspaceDataDialogs::imported, this,
          [this](const std::optional<std::vector<std::string>>& t) { refresh_after_import(t); });
  connect(&dialogs_, &WorkspaceDataDialogs::export_dialog_requested, this,
          &WorkspaceModel::export_dialog_requested);

  connect(&backup_, &WorkspaceBackup::backup_file_pick_requested, this,
          &WorkspaceModel::backup_file_pick_requested);
  connect(&backup_, &WorkspaceBackup::restore_file_pick_requested, this,
          &WorkspaceModel::restore_file_pick_requested);
  connect(&backup_, &WorkspaceBackup::restored, this, [this] { refresh_after_restore(); });
  connect(&backup_, &WorkspaceBackup::backups_changed, this, &WorkspaceModel::backups_changed);

  connect(&ai_, &WorkspaceAi::changed, this, &WorkspaceModel::changed);
}

void WorkspaceModel::open_export_dialog() {
  // Stays empty when no tab is shown or the shown one is not a table; dialogs_ then chooses the
  // table.
  std::optional<std::string> shown;
  if (const TabView* v = tabs_.active_view(); v && v->tab_kind() == TabKind::Table)
    shown = v->tab_table_name();
  dialogs_.open_export_dialog(shown);
}

void WorkspaceModel::refresh_after_import(const std::optional<std::vector<std::string>>& tables) {
  // The lists are reloaded as well as the tabs, since an import may have left a table that was not
  // listed before.
  schema_.reload();
  tabs_.reload_imported(tables);
}

void WorkspaceModel::refresh_after_restore() {
  // A restore can replace any object, so no table names are passed along, unlike after an import.
  tabs_.refresh_after_restore();
  schema_.reload();
  emit changed();
}

// --- tabs ---------------------------------------------------------------------------------

void WorkspaceModel::save_tab_as_query(std::uint64_t id) {
  TabView* view = tabs_.tab_by_id(id);
  // The id may belong to a tab that has been closed since; nothing happens then.
  if (!view) return;
  // The two kinds take different routes: a table tab's view is asked to handle it, while a query
  // tab is saved by id through saved_. Other kinds are ignored.
  if (view->tab_kind() == TabKind::Table) {
    view->request_save_as_query();
  } else if (view->tab_kind() == TabKind::Query) {
    saved_.save_tab(id);
  }
}

void WorkspaceModel::insert_snippet(const std::string& body) {
  // The view's return value tells whether it took the text. With no active tab, or one that
  // refuses, the body goes into a new query tab instead of being lost.
  if (TabView* v = tabs_.active_view(); v && v->insert_editor_text(body)) return;
  tabs_.open_query_tab({}, body);
}

}  // namespace tavoln::ui
