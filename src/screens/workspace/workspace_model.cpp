// The workspace model: the connection's identity, the tab list and the tab operations.
#include "screens/workspace/workspace_model.h"

#include <algorithm>
#include <utility>

#include "components/ui/jobs.h"
#include "db/base/overloaded.h"
#include "db/open.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "host/host.h"
#include "screens/workspace/stand_in_tab_view.h"
#include "store/connections.h"
#include "store/identity.h"
#include "store/saved_lookup.h"

namespace tavoln::ui {

namespace {

constexpr const char* kSidebarFlag = "ui:sidebar";

std::string designer_title(const std::optional<std::string>& table) {
  return table ? "Estrutura: " + *table : std::string("Nova tabela");
}

std::string color_name(ConnectionColor color) {
  const auto i = static_cast<std::size_t>(color);
  return i < kConnectionColorNames.size() ? std::string(kConnectionColorNames.at(i))
                                          : std::string("default");
}

bool same_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

WorkspaceModel::WorkspaceModel(db::Connection connection, std::optional<db::DbTarget> saved,
                               std::optional<std::uint64_t> saved_id, QObject* parent)
    : QObject(parent),
      connection_(std::move(connection)),
      target_(saved ? std::move(*saved) : db::connection_identity(connection_)),
      saved_id_(saved_id),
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
               [this] {
                 return std::ranges::any_of(tabs_,
                                            [](const Tab& t) { return t.view->tab_is_dirty(); });
               }}),
      ai_(connection_) {
  connect_members();
  prefs_key_ = connection_key(db::connection_identity(connection_));
  for (const DbPrefs& p : host().prefs_store().entries) {
    if (p.key != prefs_key_) continue;
    saved_session_ = p.session;
    hidden_objects_ = p.hidden;
    saved_queries_ = p.queries;
  }
  const auto& flags = host().connection_store().collapsed;
  sidebar_hidden_ = std::ranges::find(flags, kSidebarFlag) != flags.end();

  session_timer_.setSingleShot(true);
  session_timer_.setInterval(kSessionSaveDelayMs);
  connect(&session_timer_, &QTimer::timeout, this, [this] { save_session(false); });
  if (dialect() != db::DbKind::Sqlite) {
    // Restarted when a round ends: a slow probe never has a second one queued behind it.
    watchdog_timer_.setSingleShot(true);
    watchdog_timer_.setInterval(kWatchdogIntervalMs);
    connect(&watchdog_timer_, &QTimer::timeout, this, [this] { run_watchdog_probe(); });
    watchdog_timer_.start();
  }
}

WorkspaceModel::~WorkspaceModel() {
  for (const Tab& t : tabs_) {
    t.view->disconnect(this);
    delete t.view;
  }
}

void WorkspaceModel::start() {
  if (saved_session_) restore_session(*std::exchange(saved_session_, std::nullopt));
  emit changed();
  // The sidebar's loader answers once it is plugged in; ask after the caller returns.
  ui::post_to_ui(this, [this] { reload_schema(); });
}

// --- the connection -----------------------------------------------------------------------

db::DbKind WorkspaceModel::dialect() const { return db::connection_dialect(connection_); }

bool WorkspaceModel::read_only() const {
  return db::target_read_only(db::connection_identity(connection_)) ||
         db::target_read_only(target_);
}

std::string WorkspaceModel::current_database() const {
  if (dialect() == db::DbKind::Sqlite) return {};
  return target_short_name(db::connection_identity(connection_));
}

std::string WorkspaceModel::title() const {
  std::string suffix;
  if (dialect() != db::DbKind::Sqlite) {
    const std::string live = current_database();
    if (live != target_short_name(target_)) suffix = live;
  }
  if (const SavedConnection* s = saved_connection())
    return suffix.empty() ? s->name : s->name + " · " + suffix;
  return target_short_name(db::connection_identity(connection_));
}

std::string WorkspaceModel::connection_description() const {
  return describe_target(db::connection_identity(connection_));
}

const SavedConnection* WorkspaceModel::saved_connection() const {
  return find_saved_connection(host().connection_store(), saved_id_, target_);
}

std::string WorkspaceModel::badge_color_name() const {
  const SavedConnection* s = saved_connection();
  return s ? color_name(s->color) : std::string("default");
}

void WorkspaceModel::set_sidebar_hidden(bool hidden) {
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
  connect(&schema_, &WorkspaceSchema::changed, this, &WorkspaceModel::changed);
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
          [this](const std::string& name) { show_table(name, false); });
  connect(&dialogs_, &WorkspaceDataDialogs::imported, this,
          [this](const std::optional<std::vector<std::string>>& t) { refresh_after_import(t); });
  connect(&dialogs_, &WorkspaceDataDialogs::export_dialog_requested, this,
          &WorkspaceModel::export_dialog_requested);

  connect(&backup_, &WorkspaceBackup::backup_file_pick_requested, this,
          &WorkspaceModel::backup_file_pick_requested);
  connect(&backup_, &WorkspaceBackup::restore_file_pick_requested, this,
          &WorkspaceModel::restore_file_pick_requested);
  connect(&backup_, &WorkspaceBackup::restored, this, [this] { refresh_after_restore(); });

  connect(&ai_, &WorkspaceAi::changed, this, &WorkspaceModel::changed);
}

void WorkspaceModel::open_export_dialog() {
  std::optional<std::string> shown;
  if (const TabView* v = active_view(); v && v->tab_kind() == TabKind::Table)
    shown = v->tab_table_name();
  dialogs_.open_export_dialog(shown);
}

void WorkspaceModel::refresh_after_import(const std::optional<std::vector<std::string>>& tables) {
  reload_schema();
  for (const Tab& tab : tabs_) {
    if (tab.view->tab_kind() != TabKind::Table) continue;
    const std::string name = tab.view->tab_table_name();
    const bool imported = !tables || std::ranges::any_of(*tables, [&](const std::string& t) {
      return same_ascii_case(t, name);
    });
    if (imported) tab.view->reload_rows(false);
  }
}

void WorkspaceModel::refresh_after_restore() {
  // A designer's draft describes tables that may be gone; a table tab reads everything again.
  std::vector<std::uint64_t> designers;
  for (const Tab& t : tabs_)
    if (t.view->tab_kind() == TabKind::Designer) designers.push_back(t.id);
  if (!designers.empty()) close_tabs(designers, std::nullopt);
  for (const Tab& t : tabs_)
    if (t.view->tab_kind() == TabKind::Table) t.view->reload_after_restore();
  reload_schema();
  emit changed();
}

// --- tabs ---------------------------------------------------------------------------------

TabView* WorkspaceModel::active_view() const {
  return active_ && *active_ < tabs_.size() ? tabs_[*active_].view : nullptr;
}

TabView* WorkspaceModel::tab_by_id(std::uint64_t id) const {
  for (const Tab& t : tabs_)
    if (t.id == id) return t.view;
  return nullptr;
}

std::vector<TabFacts> WorkspaceModel::tab_facts() const {
  std::vector<TabFacts> out;
  out.reserve(tabs_.size());
  for (const Tab& t : tabs_) {
    TabFacts f;
    f.id = t.id;
    f.kind = t.view->tab_kind();
    f.title = t.view->tab_title();
    f.table = t.view->tab_table_name();
    f.copy_number = t.copy_number;
    f.dirty = t.view->tab_is_dirty();
    f.pending_edits = t.view->has_pending_edits();
    f.transaction_open = t.view->transaction_open();
    f.changed_since_saved = t.view->changed_since_saved();
    out.push_back(std::move(f));
  }
  return out;
}

TabView* WorkspaceModel::make_view(const TabOpen& open) {
  if (TabView* v = host().tab_makers().make(connection_, open)) return v;
  return std::visit(
      db::Overloaded{[](const tab_open::Query& q) -> TabView* {
                       auto* v = new StandInTabView(TabKind::Query, q.title);
                       v->set_sql(q.sql);
                       if (q.bound) v->bind_saved_query(*q.bound);
                       return v;
                     },
                     [](const tab_open::Table& t) -> TabView* {
                       return new StandInTabView(TabKind::Table, t.table, t.table, t.is_view);
                     },
                     [](const tab_open::Designer& d) -> TabView* {
                       return new StandInTabView(TabKind::Designer, designer_title(d.table));
                     },
                     [this](const tab_open::Users&) -> TabView* {
                       const bool mysql = dialect() == db::DbKind::Mysql;
                       return new StandInTabView(mysql ? TabKind::MysqlUsers : TabKind::Users,
                                                 mysql ? "Usuários" : "Usuários e permissões");
                     },
                     [](const tab_open::Erd& e) -> TabView* {
                       auto* v = new StandInTabView(TabKind::Erd,
                                                    e.focus ? "ERD: " + *e.focus : "ERD do banco");
                       v->set_focus_table(e.focus);
                       return v;
                     },
                     [](const tab_open::Compare&) -> TabView* {
                       return new StandInTabView(TabKind::Compare, "Comparar");
                     },
                     [](const tab_open::Activity&) -> TabView* {
                       return new StandInTabView(TabKind::Activity, "Atividade");
                     }},
      open);
}

void WorkspaceModel::append_tab(TabView* view, std::optional<std::uint64_t> copy_number) {
  insert_tab_after(tabs_.empty() ? 0 : tabs_.size() - 1, view, copy_number);
}

void WorkspaceModel::insert_tab_after(std::size_t source, TabView* view,
                                      std::optional<std::uint64_t> copy) {
  const std::uint64_t id = ++next_tab_id_;
  connect(view, &TabView::view_event, this,
          [this, id](const ViewEvent& event) { handle_view_event(id, event); });
  // A query view's editor text is part of the session and of the tab's unsaved mark.
  if (view->metaObject()->indexOfSignal("text_changed()") >= 0)
    connect(view, SIGNAL(text_changed()), this, SLOT(tab_text_changed()));
  const std::size_t at = tabs_.empty() ? 0 : std::min(source + 1, tabs_.size());
  tabs_.insert(tabs_.begin() + static_cast<std::ptrdiff_t>(at), Tab{id, copy, view});
  emit tab_added(view);
  activate_tab(at);
}

void WorkspaceModel::tab_text_changed() {
  emit changed();
  schedule_session_save();
}

template <class Pred>
bool WorkspaceModel::activate_first(Pred matches) {
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    if (matches(*tabs_[i].view)) {
      activate_tab(i);
      return true;
    }
  }
  return false;
}

void WorkspaceModel::open_table_tab(const std::string& table, bool is_view) {
  const auto copy = next_table_tab_number(tab_facts(), table);
  append_tab(make_view(tab_open::Table{table, is_view}), copy);
}

void WorkspaceModel::show_table(const std::string& table, bool is_view) {
  if (auto i = find_table_tab(tab_facts(), active_, table)) activate_tab(*i);
  else open_table_tab(table, is_view);
}

void WorkspaceModel::open_query_tab_with_sql(const std::string& sql) { open_query_tab({}, sql); }

void WorkspaceModel::open_query_tab(std::string title, const std::string& sql) {
  if (title.empty()) title = "Consulta " + std::to_string(next_query_number_++);
  append_tab(make_view(tab_open::Query{std::move(title), sql, std::nullopt, std::nullopt}),
             std::nullopt);
}

void WorkspaceModel::new_query_tab() {
  std::string table;
  if (const TabView* v = active_view(); v && v->tab_kind() == TabKind::Table)
    table = v->tab_table_name();
  else if (!tables().empty()) table = std::string(tables().front().name.view());
  std::string sql;
  if (!table.empty())
    sql = "SELECT *\nFROM " +
          db::quote_relation(dialect(), db::relation_of_display_name(table, dialect()),
                             db::DefaultSchema::Omitted) +
          "\nLIMIT 100;";
  open_query_tab_with_sql(sql);
}

void WorkspaceModel::open_saved_query(const SavedQuery& query) {
  if (activate_first([&](const TabView& v) {
        return v.tab_kind() == TabKind::Query && v.bound_query_id() == query.id;
      }))
    return;
  append_tab(make_view(tab_open::Query{query.name, query.sql, query, std::nullopt}), std::nullopt);
}

void WorkspaceModel::open_table_designer(const std::optional<std::string>& table) {
  if (!check_action_allowed(GuardedOperation::DesignTables, "Criar e alterar tabelas")) return;
  // A table's designer is opened once; a new-table designer every time.
  if (table) {
    const std::string caption = designer_title(table);
    if (activate_first([&](const TabView& v) {
          return v.tab_kind() == TabKind::Designer && v.tab_title() == caption;
        }))
      return;
  }
  append_tab(make_view(tab_open::Designer{table}), std::nullopt);
}

void WorkspaceModel::open_users_view() {
  if (!check_action_allowed(GuardedOperation::ManageUsers, "Gerenciar usuários")) return;
  if (activate_first([](const TabView& v) {
        return v.tab_kind() == TabKind::Users || v.tab_kind() == TabKind::MysqlUsers;
      }))
    return;
  append_tab(make_view(tab_open::Users{}), std::nullopt);
}

void WorkspaceModel::open_erd_view(std::optional<std::string> table) {
  // A diagram tab is re-activated only for the same focus (exact text; none for the whole
  // database).
  if (activate_first([&](const TabView& v) {
        if (v.tab_kind() != TabKind::Erd) return false;
        const auto saved = v.session_tab();
        const auto* erd = saved ? std::get_if<ErdTab>(&*saved) : nullptr;
        return erd && erd->focus == table;
      }))
    return;
  append_tab(make_view(tab_open::Erd{std::move(table)}), std::nullopt);
}

void WorkspaceModel::open_compare_view(std::optional<std::string> table) {
  append_tab(make_view(tab_open::Compare{std::move(table)}), std::nullopt);
}

void WorkspaceModel::open_activity_view() {
  if (!check_action_allowed(GuardedOperation::ActivityMonitor, "Monitor de atividade")) return;
  // One monitor per workspace.
  if (activate_first([](const TabView& v) { return v.tab_kind() == TabKind::Activity; })) return;
  append_tab(make_view(tab_open::Activity{}), std::nullopt);
}

void WorkspaceModel::activate_tab(std::size_t index) {
  if (index >= tabs_.size()) return;
  active_ = index;
  emit changed();
  emit focus_requested();
  schedule_session_save();
}

void WorkspaceModel::cycle_active(int step) {
  if (active_) activate_tab(cycle_tab(*active_, tabs_.size(), step));
}

void WorkspaceModel::close_tab(std::size_t index) {
  if (index >= tabs_.size()) return;
  const auto next = active_after_close(tabs_.size(), active_, index);
  remove_tab_at(index);
  show_after_close(next);
}

void WorkspaceModel::close_tabs(const std::vector<std::uint64_t>& ids,
                                std::optional<std::uint64_t> keep) {
  std::vector<std::uint64_t> before;
  for (const Tab& t : tabs_) before.push_back(t.id);
  const auto next = active_after_close_many(before, active_, ids, keep);
  for (std::size_t i = tabs_.size(); i-- > 0;)
    if (std::ranges::find(ids, tabs_[i].id) != ids.end()) remove_tab_at(i);
  show_after_close(next);
}

void WorkspaceModel::remove_tab_at(std::size_t index) {
  TabView* view = tabs_[index].view;
  tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(index));
  view->disconnect(this);
  view->hide();
  view->deleteLater();
}

void WorkspaceModel::show_after_close(std::optional<std::size_t> next) {
  if (next) {
    activate_tab(*next);
    return;
  }
  active_.reset();
  emit changed();
  schedule_session_save();
  emit focus_requested();
}

void WorkspaceModel::request_close_tab(std::size_t index) {
  if (index >= tabs_.size()) return;
  const auto facts = tab_facts();
  auto message = close_tab_message(facts[index]);
  if (!message) {
    close_tab(index);
    return;
  }
  show_confirm({kDiscardTitle, std::move(*message), kDiscardAndClose,
                confirm_action::CloseTab{tabs_[index].id}, true});
}

void WorkspaceModel::request_close_tab_by_id(std::uint64_t id) {
  if (auto i = tab_index_of(tab_facts(), id)) request_close_tab(*i);
}

void WorkspaceModel::request_close_active() {
  if (active_) request_close_tab(*active_);
}

void WorkspaceModel::request_close_tabs(const std::vector<std::uint64_t>& ids, std::uint64_t keep) {
  auto message = close_tabs_message(tab_facts(), ids);
  if (!message) {
    close_tabs(ids, keep);
    return;
  }
  show_confirm({kDiscardTitle, std::move(*message), kDiscardAndClose,
                confirm_action::CloseTabs{ids, keep}, true});
}

void WorkspaceModel::duplicate_tab(std::uint64_t id) {
  const auto index = tab_index_of(tab_facts(), id);
  if (!index) return;
  TabView* source = tabs_[*index].view;
  if (source->tab_kind() == TabKind::Query) {
    tab_open::Query init{duplicate_query_title(source->tab_title()), source->editor_text(),
                         std::nullopt, std::nullopt};
    insert_tab_after(*index, make_view(init), std::nullopt);
  } else if (source->tab_kind() == TabKind::Table) {
    const std::string table = source->tab_table_name();
    const auto copy = next_table_tab_number(tab_facts(), table);
    TabView* view = make_view(tab_open::Table{table, source->shows_view()});
    if (auto state = source->table_state()) view->restore_table_state(*state);
    insert_tab_after(*index, view, copy);
  }
}

void WorkspaceModel::save_tab_as_query(std::uint64_t id) {
  TabView* view = tab_by_id(id);
  if (!view) return;
  if (view->tab_kind() == TabKind::Table) {
    view->request_save_as_query();
  } else if (view->tab_kind() == TabKind::Query) {
    if (view->bound_query_id()) save_bound_query(id);
    else open_prompt(save_query_prompt(view->tab_title()), prompt_kind::SaveQuery{id});
  }
}

void WorkspaceModel::create_view_from_tab(std::uint64_t id) {
  if (TabView* view = tab_by_id(id)) view->request_create_view();
}

std::optional<TabMenuEntries> WorkspaceModel::tab_menu_entries(std::uint64_t id) const {
  const auto facts = tab_facts();
  const auto index = tab_index_of(facts, id);
  if (!index) return std::nullopt;
  const TabView* view = tabs_[*index].view;
  const TabKind kind = view->tab_kind();
  const bool filtered = kind == TabKind::Table && view->has_filter_or_hidden_columns();
  TabMenuEntries out;
  out.ids = tab_menu_ids(facts, id);
  out.duplicable = kind == TabKind::Table || kind == TabKind::Query;
  out.save_as_query = kind == TabKind::Query || filtered;
  out.create_view = filtered || (kind == TabKind::Query && view->can_create_view());
  out.copy_name = kind == TabKind::Table ? view->tab_table_name() : view->tab_title();
  return out;
}

void WorkspaceModel::insert_snippet(const std::string& body) {
  if (TabView* v = active_view(); v && v->insert_editor_text(body)) return;
  open_query_tab({}, body);
}

}  // namespace tavoln::ui
