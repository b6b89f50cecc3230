// The workspace's tabs: the list and its operations, the reloads other work asks of the Table
// tabs, and the session saved per database with the check of restored tabs.
#include "screens/workspace/workspace_tabs.h"

#include <algorithm>
#include <utility>

#include "components/ui/jobs.h"
#include "db/base/ascii.h"
#include "db/base/overloaded.h"
#include "db/server_databases.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "host/host.h"
#include "screens/workspace/session_state.h"
#include "screens/workspace/stand_in_tab_view.h"

namespace tavoln::ui {

namespace {

// Besides naming the tab, this text identifies it: open_table_designer finds a table's open
// designer by comparing titles with it. For "pedidos" it gives "Estrutura: pedidos", and a view
// made for a designer must show the same title to be found again.
std::string designer_title(const std::optional<std::string>& table) {
  return table ? "Estrutura: " + *table : std::string("Nova tabela");
}

}  // namespace

WorkspaceTabs::WorkspaceTabs(db::Connection connection, std::string prefs_key,
                             const WorkspaceSchema& schema, Env env, QObject* parent)
    : QObject(parent),
      connection_(std::move(connection)),
      prefs_key_(std::move(prefs_key)),
      schema_(schema),
      env_(std::move(env)) {
  // Being single-shot and restarted by each schedule_session_save, the timer turns a burst of
  // changes, such as typing, into one save after kSessionSaveDelayMs without a further change.
  session_timer_.setSingleShot(true);
  session_timer_.setInterval(kSessionSaveDelayMs);
  connect(&session_timer_, &QTimer::timeout, this, [this] { save_session(false); });
}

// Nothing is saved here, so close_session has to run earlier if the last changes are to be kept.
// Each view is disconnected before it is deleted, so that a signal sent during its destruction
// cannot reach this half-destroyed object.
WorkspaceTabs::~WorkspaceTabs() {
  for (const Tab& t : tabs_) {
    t.view->disconnect(this);
    delete t.view;
  }
}

db::DbKind WorkspaceTabs::dialect() const { return db::connection_dialect(connection_); }

// --- the list -------------------------------------------------------------------------------

TabView* WorkspaceTabs::active_view() const {
  // Null means that no tab is active, which is the normal state of an empty workspace, so callers
  // must test the result.
  return active_ && *active_ < tabs_.size() ? tabs_[*active_].view : nullptr;
}

// Positions shift when tabs open or close, but an id stays with its tab, and insert_tab_after
// gives every new tab a higher one. Work that finishes later should therefore keep the id; once
// the tab is closed the lookup gives null instead of a neighbouring tab.
TabView* WorkspaceTabs::tab_by_id(std::uint64_t id) const {
  for (const Tab& t : tabs_)
    if (t.id == id) return t.view;
  return nullptr;
}

// The facts are in the same order as tabs_, so an index found in them is valid for tabs_ too, but
// only until a tab is added or removed. They are copies: later changes in a view do not show in
// them.
std::vector<TabFacts> WorkspaceTabs::tab_facts() const {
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

bool WorkspaceTabs::any_dirty() const {
  return std::ranges::any_of(tabs_, [](const Tab& t) { return t.view->tab_is_dirty(); });
}

TabView* WorkspaceTabs::make_view(const TabOpen& open) {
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
                       // The tab kind depends on the server's dialect, which is why
                       // open_users_view looks for both kinds when it searches for an open tab.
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

void WorkspaceTabs::append_tab(TabView* view, std::optional<std::uint64_t> copy_number) {
  // The new tab goes after the last one: with three tabs the source is 2 and the tab lands at
  // position 3. For an empty list the 0 is only a filler, since insert_tab_after then uses
  // position 0 whatever the source.
  insert_tab_after(tabs_.empty() ? 0 : tabs_.size() - 1, view, copy_number);
}

void WorkspaceTabs::insert_tab_after(std::size_t source, TabView* view,
                                     std::optional<std::uint64_t> copy) {
  // The id is fixed before the connection is made, so that the relayed view_event names the right
  // tab even after its position has changed.
  const std::uint64_t id = ++next_tab_id_;
  connect(view, &TabView::view_event, this,
          [this, id](const ViewEvent& event) { emit view_event(id, event); });
  // A query view's editor text is part of the session and of the tab's unsaved mark.
  if (view->metaObject()->indexOfSignal("text_changed()") >= 0)
    connect(view, SIGNAL(text_changed()), this, SLOT(tab_text_changed()));
  // A source past the end is capped, so the tab is then appended. With three tabs, source 0 gives
  // position 1. Until activate_tab runs below, active_ still holds the old position, so a handler
  // of tab_added should not rely on it.
  const std::size_t at = tabs_.empty() ? 0 : std::min(source + 1, tabs_.size());
  tabs_.insert(tabs_.begin() + static_cast<std::ptrdiff_t>(at), Tab{id, copy, view});
  emit tab_added(view);
  activate_tab(at);
}

void WorkspaceTabs::tab_text_changed() {
  emit changed();
  schedule_session_save();
}

// Shows the first tab, in list order, whose view matches. On false nothing has changed, and the
// open methods that keep a single tab per subject go on to create one.
template <class Pred>
bool WorkspaceTabs::activate_first(Pred matches) {
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    if (matches(*tabs_[i].view)) {
      activate_tab(i);
      return true;
    }
  }
  return false;
}

// --- opening --------------------------------------------------------------------------------

void WorkspaceTabs::open_table_tab(const std::string& table, bool is_view) {
  // The number is worked out from the tabs already open, so it must be taken before the new one is
  // added.
  const auto copy = next_table_tab_number(tab_facts(), table);
  append_tab(make_view(tab_open::Table{table, is_view}), copy);
}

void WorkspaceTabs::show_table(const std::string& table, bool is_view) {
  if (auto i = find_table_tab(tab_facts(), active_, table)) activate_tab(*i);
  else open_table_tab(table, is_view);
}

void WorkspaceTabs::open_query_tab_with_sql(const std::string& sql) { open_query_tab({}, sql); }

void WorkspaceTabs::open_query_tab(std::string title, const std::string& sql) {
  // The counter advances only when a title has to be made up: at 3, an untitled query becomes
  // "Consulta 3" and the next one "Consulta 4". The counter is stored with the session, so
  // numbering continues after a restore.
  if (title.empty()) title = "Consulta " + std::to_string(next_query_number_++);
  append_tab(make_view(tab_open::Query{std::move(title), sql, std::nullopt, std::nullopt}),
             std::nullopt);
}

void WorkspaceTabs::new_query_tab() {
  // The starting text uses the table in front of the user, or else the first one in the schema's
  // list. If neither gives a name, for example because no tables are listed, the editor opens
  // empty.
  std::string table;
  if (const TabView* v = active_view(); v && v->tab_kind() == TabKind::Table)
    table = v->tab_table_name();
  else if (!schema_.tables().empty()) table = std::string(schema_.tables().front().name.view());
  std::string sql;
  if (!table.empty())
    sql = "SELECT *\nFROM " +
          db::quote_relation(dialect(), db::relation_of_display_name(table, dialect()),
                             db::DefaultSchema::Omitted) +
          "\nLIMIT 100;";
  open_query_tab_with_sql(sql);
}

void WorkspaceTabs::open_saved_query(const SavedQuery& query) {
  // The match is on the saved query's id, not on the title. A tab found this way is only
  // activated, so its editor keeps any text changed since it was opened, and query.sql is not
  // loaded again.
  if (activate_first([&](const TabView& v) {
        return v.tab_kind() == TabKind::Query && v.bound_query_id() == query.id;
      }))
    return;
  append_tab(make_view(tab_open::Query{query.name, query.sql, query, std::nullopt}), std::nullopt);
}

void WorkspaceTabs::open_table_designer(const std::optional<std::string>& table) {
  // Permission is checked before the search, so a refusal also keeps an already open designer from
  // being brought forward.
  if (!env_.allowed(GuardedOperation::DesignTables, "Criar e alterar tabelas")) return;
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

void WorkspaceTabs::open_users_view() {
  if (!env_.allowed(GuardedOperation::ManageUsers, "Gerenciar usuários")) return;
  if (activate_first([](const TabView& v) {
        return v.tab_kind() == TabKind::Users || v.tab_kind() == TabKind::MysqlUsers;
      }))
    return;
  append_tab(make_view(tab_open::Users{}), std::nullopt);
}

void WorkspaceTabs::open_erd_view(std::optional<std::string> table) {
  // A diagram tab is re-activated only for the same focus (exact text; none for the whole
  // database).
  if (activate_first([&](const TabView& v) {
        if (v.tab_kind() != TabKind::Erd) return false;
        // The focus is read from the form the view would save in the session. A view that offers
        // none cannot match, and a new diagram opens. A diagram focused on "pedidos" does not
        // answer a request for the whole database, as an empty focus differs from any name.
        const auto saved = v.session_tab();
        const auto* erd = saved ? std::get_if<ErdTab>(&*saved) : nullptr;
        return erd && erd->focus == table;
      }))
    return;
  append_tab(make_view(tab_open::Erd{std::move(table)}), std::nullopt);
}

void WorkspaceTabs::open_compare_view(std::optional<std::string> table) {
  // No open tab is searched for here: each call adds another comparison, even for the same table.
  append_tab(make_view(tab_open::Compare{std::move(table)}), std::nullopt);
}

void WorkspaceTabs::open_activity_view() {
  if (!env_.allowed(GuardedOperation::ActivityMonitor, "Monitor de atividade")) return;
  // One monitor per workspace.
  if (activate_first([](const TabView& v) { return v.tab_kind() == TabKind::Activity; })) return;
  append_tab(make_view(tab_open::Activity{}), std::nullopt);
}

// --- showing and closing --------------------------------------------------------------------

void WorkspaceTabs::activate_tab(std::size_t index) {
  // The active position changes here or, when no tab is left to show, in show_after_close. An
  // index out of range is ignored. The session is scheduled for saving because it also records
  // which tab is active.
  if (index >= tabs_.size()) return;
  active_ = index;
  emit changed();
  emit focus_requested();
  schedule_session_save();
}

void WorkspaceTabs::cycle_active(int step) {
  if (active_) activate_tab(cycle_tab(*active_, tabs_.size(), step));
}

void WorkspaceTabs::close_tab(std::size_t index) {
  if (index >= tabs_.size()) return;
  // The successor is computed from the list as it was before the removal, but it is a position in
  // the shortened list, since show_after_close uses it afterwards. No question is asked here;
  // request_close_tab is the way in that protects unsaved work.
  const auto next = active_after_close(tabs_.size(), active_, index);
  remove_tab_at(index);
  show_after_close(next);
}

void WorkspaceTabs::close_tab_by_id(std::uint64_t id) {
  if (auto i = tab_index_of(tab_facts(), id)) close_tab(*i);
}

void WorkspaceTabs::close_tabs(const std::vector<std::uint64_t>& ids,
                               std::optional<std::uint64_t> keep) {
  // The ids are noted in their old order because the choice of the next tab needs the full list
  // and the old active position, both of which are lost once removal starts.
  std::vector<std::uint64_t> before;
  for (const Tab& t : tabs_) before.push_back(t.id);
  const auto next = active_after_close_many(before, active_, ids, keep);
  // Going from the end keeps the positions still to be visited valid: to remove 1 and 2 out of
  // four tabs, 2 goes first and 1 has not moved. The test comes before the decrement, so the
  // unsigned index stops correctly at 0.
  for (std::size_t i = tabs_.size(); i-- > 0;)
    if (std::ranges::find(ids, tabs_[i].id) != ids.end()) remove_tab_at(i);
  show_after_close(next);
}

// The view leaves the list first and is silenced and hidden after that. deleteLater leaves the
// destruction to the event loop, because the close may have been started by a signal from this
// very view, whose code is then still running. active_ is not adjusted, so every caller must
// follow with show_after_close.
void WorkspaceTabs::remove_tab_at(std::size_t index) {
  TabView* view = tabs_[index].view;
  tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(index));
  view->disconnect(this);
  view->hide();
  view->deleteLater();
}

void WorkspaceTabs::show_after_close(std::optional<std::size_t> next) {
  if (next) {
    activate_tab(*next);
    return;
  }
  // With no tab to show, active_ has to be cleared, or it would keep pointing at a removed
  // position. The signals and the save are repeated here because activate_tab does nothing without
  // a valid index.
  active_.reset();
  emit changed();
  schedule_session_save();
  emit focus_requested();
}

void WorkspaceTabs::request_close_tab(std::size_t index) {
  if (index >= tabs_.size()) return;
  const auto facts = tab_facts();
  // No message means that there is nothing to ask about, and the tab closes at once.
  auto message = close_tab_message(facts[index]);
  if (!message) {
    close_tab(index);
    return;
  }
  // The question carries the tab's id and not its index, since other tabs may open or close before
  // it is answered.
  env_.confirm({kDiscardTitle, std::move(*message), kDiscardAndClose,
                confirm_action::CloseTab{tabs_[index].id}, true});
}

void WorkspaceTabs::request_close_tab_by_id(std::uint64_t id) {
  if (auto i = tab_index_of(tab_facts(), id)) request_close_tab(*i);
}

void WorkspaceTabs::request_close_active() {
  if (active_) request_close_tab(*active_);
}

void WorkspaceTabs::request_close_tabs(const std::vector<std::uint64_t>& ids, std::uint64_t keep) {
  // One question covers the whole group; without a message all of the tabs close immediately. In
  // both cases keep is passed on for choosing the tab that is active afterwards.
  auto message = close_tabs_message(tab_facts(), ids);
  if (!message) {
    close_tabs(ids, keep);
    return;
  }
  env_.confirm({kDiscardTitle, std::move(*message), kDiscardAndClose,
                confirm_action::CloseTabs{ids, keep}, true});
}

// Only query and table tabs can be copied; for other kinds the call does nothing. The duplicable
// flag in tab_menu_entries names the same two kinds and has to change together with this method.
void WorkspaceTabs::duplicate_tab(std::uint64_t id) {
  const auto index = tab_index_of(tab_facts(), id);
  if (!index) return;
  TabView* source = tabs_[*index].view;
  if (source->tab_kind() == TabKind::Query) {
    // The copy takes the editor's present text, not the saved one, and has no bound query, so it
    // starts out independent of any saved query the source belongs to.
    tab_open::Query init{duplicate_query_title(source->tab_title()), source->editor_text(),
                         std::nullopt, std::nullopt};
    insert_tab_after(*index, make_view(init), std::nullopt);
  } else if (source->tab_kind() == TabKind::Table) {
    const std::string table = source->tab_table_name();
    const auto copy = next_table_tab_number(tab_facts(), table);
    TabView* view = make_view(tab_open::Table{table, source->shows_view()});
    // The source's table state is applied before the view joins the list. If the source has none
    // to give, the copy opens like a fresh tab on that table.
    if (auto state = source->table_state()) view->restore_table_state(*state);
    insert_tab_after(*index, view, copy);
  }
}

void WorkspaceTabs::create_view_from_tab(std::uint64_t id) {
  if (TabView* view = tab_by_id(id)) view->request_create_view();
}

std::optional<TabMenuEntries> WorkspaceTabs::tab_menu_entries(std::uint64_t id) const {
  const auto facts = tab_facts();
  const auto index = tab_index_of(facts, id);
  if (!index) return std::nullopt;
  const TabView* view = tabs_[*index].view;
  const TabKind kind = view->tab_kind();
  // A plain table tab offers neither saving as a query nor creating a view; it needs a filter or
  // hidden columns first. A query tab can always be saved, but the view decides whether its text
  // can become a database view.
  const bool filtered = kind == TabKind::Table && view->has_filter_or_hidden_columns();
  TabMenuEntries out;
  out.ids = tab_menu_ids(facts, id);
  out.duplicable = kind == TabKind::Table || kind == TabKind::Query;
  out.save_as_query = kind == TabKind::Query || filtered;
  out.create_view = filtered || (kind == TabKind::Query && view->can_create_view());
  out.copy_name = kind == TabKind::Table ? view->tab_table_name() : view->tab_title();
  return out;
}

// --- reloads --------------------------------------------------------------------------------

void WorkspaceTabs::refresh_table_tabs(const std::string& table,
                                       std::vector<std::uint64_t> close_ids, bool reset) {
  // The affected tabs are split in two. Those without pending edits are handled at once, while the
  // others wait in the action attached to the question. With two tabs on "pedidos", one of them
  // edited, the first reloads now and only the second is named in the question.
  confirm_action::ReloadTables clean{{}, {}, reset}, dirty{{}, {}, reset};
  std::vector<std::string> labels;
  for (const TabFacts& f : tab_facts()) {
    const bool closing = std::ranges::find(close_ids, f.id) != close_ids.end();
    const bool reloading = f.kind == TabKind::Table && f.table == table;
    // A tab that is both listed for closing and showing the table is only closed, as closing is
    // tested first below.
    if (!closing && !reloading) continue;
    confirm_action::ReloadTables& into = f.pending_edits ? dirty : clean;
    (closing ? into.close_ids : into.reload_ids).push_back(f.id);
    if (f.pending_edits) labels.push_back(f.title);
  }
  apply_reload(clean);
  if (!labels.empty()) env_.confirm(reload_tables_confirm(table, labels, std::move(dirty)));
}

void WorkspaceTabs::apply_reload(const confirm_action::ReloadTables& action) {
  // Tabs are looked up by id because every close shifts the positions after it. An id whose tab
  // has been closed in the meantime is skipped.
  for (std::uint64_t id : action.reload_ids)
    if (TabView* view = tab_by_id(id)) view->reload_rows(action.reset);
  for (std::uint64_t id : action.close_ids) close_tab_by_id(id);
}

void WorkspaceTabs::reload_imported(const std::optional<std::vector<std::string>>& tables) {
  for (const Tab& tab : tabs_) {
    if (tab.view->tab_kind() != TabKind::Table) continue;
    const std::string name = tab.view->tab_table_name();
    // No list means that every table tab counts as affected. Names are compared without regard to
    // ASCII case, so an import into "Pedidos" also reloads a tab titled "pedidos".
    const bool imported = !tables || std::ranges::any_of(*tables, [&](const std::string& t) {
      return db::ascii_iequals(t, name);
    });
    // A script may have changed any table in any way; a listed table only got rows.
    if (imported) tab.view->reload_rows(!tables);
  }
}

void WorkspaceTabs::refresh_after_restore() {
  // A designer's draft describes tables that may be gone; a table tab reads everything again.
  std::vector<std::uint64_t> designers;
  // The ids are gathered first because close_tabs erases from tabs_, which would invalidate this
  // loop. The table tabs are visited only after that, on the shortened list.
  for (const Tab& t : tabs_)
    if (t.view->tab_kind() == TabKind::Designer) designers.push_back(t.id);
  if (!designers.empty()) close_tabs(designers, std::nullopt);
  for (const Tab& t : tabs_)
    if (t.view->tab_kind() == TabKind::Table) t.view->reload_after_restore();
}

// --- session --------------------------------------------------------------------------------

void WorkspaceTabs::schedule_session_save() {
  // Starting a timer that is already running begins its delay again. After close_session no new
  // save may be scheduled.
  if (closed_) return;
  session_timer_.start();
}

void WorkspaceTabs::save_session(bool now) {
  std::vector<std::optional<SessionTab>> saved;
  // A view with nothing to save still adds an empty entry, which keeps this list aligned with
  // tabs_; active_ is a position in tabs_ and would otherwise point at the wrong entry.
  for (const Tab& t : tabs_) {
    auto tab = t.view->session_tab();
    if (tab) {
      std::visit(db::Overloaded{[](TableTab& table) {
                                  if (table.state) table.state = saved_table_state(*table.state);
                                },
                                [](QueryTab&) {}, [](UsersTab&) {}, [](ErdTab&) {}},
                 *tab);
    }
    saved.push_back(std::move(tab));
  }
  const auto session = build_session(saved, active_, next_query_number_);
  DbPrefsStore& store = host().prefs_store();
  // When store_session returns false, neither the file nor the write counter is touched.
  if (!store_session(store.entries, prefs_key_, session)) return;
  ++session_writes_;
  if (now) save_db_prefs_now(store.path, store.entries);
  else save_db_prefs(store.path, store.entries);
}

void WorkspaceTabs::close_session() {
  if (closed_) return;
  // The pending save is cancelled because the full save that follows replaces it. closed_ is set
  // last and makes a second call do nothing.
  session_timer_.stop();
  save_session(true);
  closed_ = true;
}

void WorkspaceTabs::restore_session(const Session& session) {
  // The counter comes from the session, so that untitled queries opened later carry on from the
  // restored numbering.
  next_query_number_ = restored_next_query_number(session);
  std::vector<std::pair<std::uint64_t, std::string>> restored_tables;
  for (const SessionTab& tab : session.tabs) {
    std::visit(db::Overloaded{[&](const TableTab& t) {
                                open_table_tab(t.name, t.view);
                                // open_table_tab always appends, so the last tab is the one just
                                // opened. show_table would not do here: it might activate an
                                // earlier tab, and two saved tabs on one table would become one.
                                if (t.state) tabs_.back().view->restore_table_state(*t.state);
                                restored_tables.emplace_back(tabs_.back().id, t.name);
                              },
                              [&](const QueryTab& q) {
                                tab_open::Query init{q.title, q.sql, std::nullopt, q.manual_tx};
                                // If the saved query no longer exists, the tab still opens with
                                // its title and text, only without the binding.
                                if (q.saved_id)
                                  for (const SavedQuery& s : env_.saved_queries())
                                    if (s.id == *q.saved_id) init.bound = s;
                                append_tab(make_view(init), std::nullopt);
                              },
                              [&](const UsersTab&) {
                                // SQLite has no user accounts to show, so a users tab in the
                                // session is passed over.
                                if (dialect() != db::DbKind::Sqlite) open_users_view();
                              },
                              [&](const ErdTab& e) { open_erd_view(e.focus); }},
               tab);
  }
  // Each opened tab became active in turn, so the saved choice is applied at the end. The actual
  // number of tabs is passed along because some may not have opened: four saved tabs give three
  // when the users view is refused.
  if (auto a = restored_active(session, tabs_.size())) activate_tab(*a);
  if (!restored_tables.empty()) check_restored_tabs(restored_tables);
}

void WorkspaceTabs::check_restored_tabs(
    const std::vector<std::pair<std::uint64_t, std::string>>& restored) {
  // The tabs are usable while the names are being listed in a job, which works on its own copy of
  // the connection. The answer may thus arrive after tabs have been closed, which is why they are
  // tracked by id.
  ui::run_db_job(
      this, [c = connection_] { return db::list_relation_names(c); },
      [this, restored](std::expected<std::vector<std::string>, std::string> listed) {
        // A failed listing says nothing about which tables exist, so all the tabs stay open.
        if (!listed) return;
        std::vector<std::string> open_names;
        std::vector<std::uint64_t> open_ids;
        for (const auto& [id, name] : restored) {
          if (!tab_by_id(id)) continue;  // closed by the user meanwhile
          open_ids.push_back(id);
          open_names.push_back(name);
        }
        const auto missing = missing_restored_tables(open_names, *listed);
        if (missing.empty()) return;
        std::vector<std::uint64_t> ids;
        // The two lists run in parallel, so a name's position also gives its tab's id. If one
        // missing table was open in two tabs, both are closed.
        for (std::size_t i = 0; i < open_names.size(); ++i)
          if (std::ranges::find(missing, open_names[i]) != missing.end())
            ids.push_back(open_ids[i]);
        close_tabs(ids, std::nullopt);
        host().show_toast(ToastKind::Error, missing_tables_toast(missing));
      });
}

}  // namespace tavoln::ui
