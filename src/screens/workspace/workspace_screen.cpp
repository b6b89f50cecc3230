// The workspace screen: tabs, modals, session, watchdog and the confirmed actions.
#include "screens/workspace/workspace_screen.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include <QApplication>
#include <QClipboard>
#include <QPainter>
#include <QResizeEvent>

#include "components/menu/menu.h"
#include "components/text_field/text_field.h"
#include "components/ui/actions.h"
#include "components/ui/button.h"
#include "components/ui/jobs.h"
#include "components/ui/modal.h"
#include "components/ui/style.h"
#include "db/open.h"
#include "db/server_databases.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "host/host.h"
#include "screens/workspace/confirmed_jobs.h"
#include "screens/workspace/session_state.h"
#include "screens/workspace/sidebar/schema_sidebar.h"
#include "screens/workspace/tab_strip.h"
#include "screens/workspace/workspace_parts.h"
#include "store/connections.h"
#include "store/identity.h"
#include "store/keymap.h"
#include "store/saved_queries.h"
#include "store/settings_values.h"

namespace tavoln::ui {

// --- stand-in view ------------------------------------------------------------------------

StandInTabView::StandInTabView(TabKind kind, std::string title, std::string table, bool is_view,
                               QWidget* parent)
    : TabView(parent),
      kind_(kind),
      title_(std::move(title)),
      table_(std::move(table)),
      is_view_(is_view) {
  setFocusPolicy(Qt::StrongFocus);
  setObjectName(QStringLiteral("stand-in-view"));
}

Icon StandInTabView::tab_icon() const {
  switch (kind_) {
    case TabKind::Table: return is_view_ ? Icon::View : Icon::Table;
    case TabKind::Query: return Icon::Code;
    case TabKind::Designer: return Icon::Pencil;
    case TabKind::Users:
    case TabKind::MysqlUsers: return Icon::Users;
    case TabKind::Erd: return Icon::Diagram;
    case TabKind::Compare: return Icon::Columns;
    case TabKind::Activity: return Icon::Zap;
  }
  return Icon::Code;
}

void StandInTabView::bind_saved_query(const SavedQuery& q) {
  bound_ = q.id;
  title_ = q.name;
  sql_ = q.sql;
}

std::optional<SessionTab> StandInTabView::session_tab() const {
  switch (kind_) {
    case TabKind::Table: return TableTab{table_, is_view_, std::nullopt};
    case TabKind::Query: return QueryTab{title_, sql_, bound_, false};
    case TabKind::Users:
    case TabKind::MysqlUsers: return UsersTab{};
    case TabKind::Erd: return ErdTab{focus_};
    default: return std::nullopt;
  }
}

void StandInTabView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color(slot::bg_panel));
  p.setPen(color(slot::text_muted));
  p.setFont(ui_font(13));
  p.drawText(rect(), Qt::AlignCenter, QString::fromStdString(title_));
}

// --- construction -------------------------------------------------------------------------

namespace {

constexpr const char* kSidebarFlag = "ui:sidebar";

std::string designer_title(const std::optional<std::string>& table) {
  return table ? "Estrutura: " + *table : std::string("Nova tabela");
}

}  // namespace

WorkspaceScreen::WorkspaceScreen(db::Connection connection, std::optional<db::DbTarget> saved,
                                 QWidget* parent)
    : RootScreen(parent),
      connection_(std::move(connection)),
      target_(saved ? std::move(*saved) : db::connection_identity(connection_)) {
  setObjectName(QStringLiteral("workspace"));
  set_key_context(this, "Workspace");
  setFocusPolicy(Qt::StrongFocus);
  prefs_key_ = connection_key(db::connection_identity(connection_));

  std::optional<Session> session;
  for (const DbPrefs& p : host().prefs_store().entries) {
    if (p.key != prefs_key_) continue;
    session = p.session;
    hidden_objects_ = p.hidden;
    saved_queries_ = p.queries;
  }
  const auto& flags = host().connection_store().collapsed;
  sidebar_hidden_ = std::ranges::find(flags, kSidebarFlag) != flags.end();

  strip_ = new TabStrip(this, this);
  content_ = new QWidget(this);
  content_->setObjectName(QStringLiteral("workspace-content"));
  empty_state_ = new WorkspaceEmptyState(this, content_);
  status_ = new WorkspaceStatusBar(this, this);

  session_timer_.setSingleShot(true);
  session_timer_.setInterval(kSessionSaveDelayMs);
  connect(&session_timer_, &QTimer::timeout, this, [this] { save_session(false); });
  if (engine() != db::DbKind::Sqlite) {
    // Restarted when a round ends: a slow probe never has a second one queued behind it.
    watchdog_timer_.setSingleShot(true);
    watchdog_timer_.setInterval(kWatchdogIntervalMs);
    connect(&watchdog_timer_, &QTimer::timeout, this, [this] { run_watchdog_probe(); });
    watchdog_timer_.start();
  }
  register_actions();
  build_sidebar();
  if (session) restore_session(*session);
  show_active();
  // The sidebar's loader answers once it is plugged in; ask after the constructor returns.
  ui::post_to_ui(this, [this] { reload_schema(); });
}

WorkspaceScreen::~WorkspaceScreen() {
  for (const QPointer<ModalFrame>& f : {confirm_frame_, prompt_frame_, quick_frame_})
    if (f) f->deleteLater();
  if (tab_menu_) tab_menu_->deleteLater();
  if (database_menu_) database_menu_->deleteLater();
}

db::DbKind WorkspaceScreen::engine() const { return db::connection_dialect(connection_); }

bool WorkspaceScreen::read_only() const {
  const db::DbTarget live = db::connection_identity(connection_);
  return std::visit([](const auto& t) { return t.read_only; }, live) ||
         std::visit([](const auto& t) { return t.read_only; }, target_);
}

std::string WorkspaceScreen::current_database() const {
  if (engine() == db::DbKind::Sqlite) return {};
  return target_short_name(db::connection_identity(connection_));
}

std::string WorkspaceScreen::connection_title() const {
  std::string suffix;
  if (engine() != db::DbKind::Sqlite) {
    const std::string live = current_database();
    if (live != target_short_name(target_)) suffix = live;
  }
  if (const SavedConnection* s = saved_connection())
    return suffix.empty() ? s->name : s->name + " · " + suffix;
  return target_short_name(db::connection_identity(connection_));
}

const SavedConnection* WorkspaceScreen::saved_connection() const {
  for (const SavedConnection& s : host().connection_store().saved)
    if (same_connection(s.target, target_)) return &s;
  return nullptr;
}

std::string WorkspaceScreen::title() const { return connection_title(); }

std::string WorkspaceScreen::connection_description() const {
  return describe_target(db::connection_identity(connection_));
}

std::optional<std::uint64_t> WorkspaceScreen::menu_tab_id() const {
  if (!tab_menu_) return std::nullopt;
  return tab_menu_->property("tab-id").toULongLong();
}

std::optional<WorkspaceConnectionFacts> WorkspaceScreen::connection_facts() const {
  return WorkspaceConnectionFacts{engine(), read_only()};
}

// --- layout -------------------------------------------------------------------------------

void WorkspaceScreen::set_sidebar(QWidget* sidebar) {
  if (sidebar_ && sidebar_ != sidebar) {
    if (sidebar_ == schema_sidebar_) schema_sidebar_ = nullptr;
    sidebar_->deleteLater();
  }
  sidebar_ = sidebar;
  if (sidebar_) {
    sidebar_->setParent(this);
    sidebar_->setVisible(!sidebar_hidden_);
  }
  layout_children();
}

void WorkspaceScreen::set_sidebar_hidden(bool hidden) {
  if (hidden != sidebar_hidden_) {
    ConnectionStore& store = host().connection_store();
    toggle_stored_flag(store, kSidebarFlag);
    save_connection_store(store);
  }
  sidebar_hidden_ = hidden;
  if (sidebar_) sidebar_->setVisible(!hidden);
  status_->refresh();
  layout_children();
}

void WorkspaceScreen::resizeEvent(QResizeEvent*) { layout_children(); }

void WorkspaceScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color(slot::bg_panel));
}

void WorkspaceScreen::layout_children() {
  const int status_h = WorkspaceStatusBar::kHeight;
  const int body_h = std::max(0, height() - status_h);
  int x = 0;
  if (sidebar_ && !sidebar_hidden_) {
    sidebar_->setGeometry(0, 0, 256, body_h);
    x = 256;
  }
  const int main_w = std::max(0, width() - x);
  int y = 0;
  strip_->setVisible(!tabs_.empty());
  if (!tabs_.empty()) {
    strip_->setGeometry(x, 0, main_w, TabStrip::kHeight);
    strip_->refresh();
    y = TabStrip::kHeight;
  }
  content_->setGeometry(x, y, main_w, std::max(0, body_h - y));
  const QRect inner(0, 0, content_->width(), content_->height());
  empty_state_->setGeometry(inner);
  for (const Tab& t : tabs_) t.view->setGeometry(inner);
  status_->setGeometry(0, body_h, width(), status_h);
}

void WorkspaceScreen::show_active() {
  for (std::size_t i = 0; i < tabs_.size(); ++i)
    tabs_[i].view->setVisible(active_ && *active_ == i);
  empty_state_->setVisible(!active_ || *active_ >= tabs_.size());
  layout_children();
  strip_->refresh();
  emit tabs_changed();
}

void WorkspaceScreen::refocus() {
  if (active_ && *active_ < tabs_.size()) activate_tab(*active_);
  else setFocus();
}

// --- tabs ---------------------------------------------------------------------------------

std::vector<TabFacts> WorkspaceScreen::tab_facts() const {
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

TabView* WorkspaceScreen::make_query_view(const tab_open::Query& init) {
  if (TabView* v = host().tab_makers().make(connection_, init)) return v;
  auto* v = new StandInTabView(TabKind::Query, init.title);
  v->set_sql(init.sql);
  if (init.bound) v->bind_saved_query(*init.bound);
  return v;
}

TabView* WorkspaceScreen::make_table_view(const std::string& table, bool is_view) {
  if (TabView* v = host().tab_makers().make(connection_, tab_open::Table{table, is_view})) return v;
  return new StandInTabView(TabKind::Table, table, table, is_view);
}

void WorkspaceScreen::append_tab(TabView* view, std::optional<std::uint64_t> copy_number) {
  insert_tab_after(tabs_.empty() ? 0 : tabs_.size() - 1, view, copy_number);
}

void WorkspaceScreen::insert_tab_after(std::size_t source, TabView* view,
                                       std::optional<std::uint64_t> copy) {
  view->setParent(content_);
  const std::uint64_t id = ++next_tab_id_;
  connect(view, &TabView::view_event, this,
          [this, id](const ViewEvent& event) { handle_view_event(id, event); });
  // A query view's editor text is part of the session and of the tab's unsaved mark.
  if (view->metaObject()->indexOfSignal("text_changed()") >= 0)
    connect(view, SIGNAL(text_changed()), this, SLOT(tab_text_changed()));
  const std::size_t at = tabs_.empty() ? 0 : std::min(source + 1, tabs_.size());
  tabs_.insert(tabs_.begin() + static_cast<std::ptrdiff_t>(at), Tab{id, copy, view});
  activate_tab(at);
}

void WorkspaceScreen::open_table_tab(const std::string& table, bool is_view) {
  const auto copy = next_table_tab_number(tab_facts(), table);
  append_tab(make_table_view(table, is_view), copy);
}

void WorkspaceScreen::show_table(const std::string& table, bool is_view) {
  if (auto i = find_table_tab(tab_facts(), active_, table)) activate_tab(*i);
  else open_table_tab(table, is_view);
}

void WorkspaceScreen::open_query_tab_with_sql(const std::string& sql) { open_query_tab({}, sql); }

void WorkspaceScreen::open_query_tab(std::string title, const std::string& sql) {
  if (title.empty()) title = "Consulta " + std::to_string(next_query_number_++);
  append_tab(make_query_view({std::move(title), sql, std::nullopt, false}), std::nullopt);
}

void WorkspaceScreen::new_query_tab() {
  std::string table;
  if (active_ && *active_ < tabs_.size() && tabs_[*active_].view->tab_kind() == TabKind::Table)
    table = tabs_[*active_].view->tab_table_name();
  else if (!tables_.empty()) table = std::string(tables_.front().name.view());
  std::string sql;
  if (!table.empty())
    sql = "SELECT *\nFROM " +
          db::quote_relation(engine(), db::relation_of_display_name(table, engine()),
                             db::DefaultSchema::Omitted) +
          "\nLIMIT 100;";
  open_query_tab_with_sql(sql);
}

void WorkspaceScreen::open_saved_query(const SavedQuery& query) {
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    if (tabs_[i].view->tab_kind() == TabKind::Query &&
        tabs_[i].view->bound_query_id() == query.id) {
      activate_tab(i);
      return;
    }
  }
  append_tab(make_query_view({query.name, query.sql, query, false}), std::nullopt);
}

void WorkspaceScreen::open_table_designer(const std::optional<std::string>& table) {
  if (!check_action_allowed(GuardedOperation::DesignTables, "Criar e alterar tabelas")) return;
  // A table's designer is opened once; a new-table designer every time.
  if (table) {
    const std::string caption = designer_title(table);
    for (std::size_t i = 0; i < tabs_.size(); ++i)
      if (tabs_[i].view->tab_kind() == TabKind::Designer && tabs_[i].view->tab_title() == caption) {
        activate_tab(i);
        return;
      }
  }
  TabView* v = host().tab_makers().make(connection_, tab_open::Designer{table});
  if (!v) v = new StandInTabView(TabKind::Designer, designer_title(table));
  append_tab(v, std::nullopt);
}

void WorkspaceScreen::open_users_view() {
  if (!check_action_allowed(GuardedOperation::ManageUsers, "Gerenciar usuários")) return;
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    const TabKind k = tabs_[i].view->tab_kind();
    if (k == TabKind::Users || k == TabKind::MysqlUsers) {
      activate_tab(i);
      return;
    }
  }
  const bool mysql = engine() == db::DbKind::Mysql;
  TabView* v = host().tab_makers().make(connection_, tab_open::Users{});
  if (!v)
    v = new StandInTabView(mysql ? TabKind::MysqlUsers : TabKind::Users,
                           mysql ? "Usuários" : "Usuários e permissões");
  append_tab(v, std::nullopt);
}

void WorkspaceScreen::open_erd_view(std::optional<std::string> table) {
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    if (tabs_[i].view->tab_kind() == TabKind::Erd) {
      activate_tab(i);
      return;
    }
  }
  TabView* v = host().tab_makers().make(connection_, tab_open::Erd{table});
  if (!v) {
    auto* s = new StandInTabView(TabKind::Erd, table ? "ERD: " + *table : "ERD do banco");
    s->set_focus_table(table);
    v = s;
  }
  append_tab(v, std::nullopt);
}

void WorkspaceScreen::open_compare_view(std::optional<std::string> table) {
  TabView* v = host().tab_makers().make(connection_, tab_open::Compare{std::move(table)});
  if (!v) v = new StandInTabView(TabKind::Compare, "Comparar");
  append_tab(v, std::nullopt);
}

void WorkspaceScreen::open_activity_view() {
  if (!check_action_allowed(GuardedOperation::ActivityMonitor, "Monitor de atividade")) return;
  TabView* v = host().tab_makers().make(connection_, tab_open::Activity{});
  if (!v) v = new StandInTabView(TabKind::Activity, "Atividade");
  append_tab(v, std::nullopt);
}

void WorkspaceScreen::activate_tab(std::size_t index) {
  if (index >= tabs_.size()) return;
  active_ = index;
  show_active();
  tabs_[index].view->focus_view();
  schedule_session_save();
}

void WorkspaceScreen::close_tab(std::size_t index) {
  if (index >= tabs_.size()) return;
  const auto next = active_after_close(tabs_.size(), active_, index);
  remove_tab_at(index);
  show_after_close(next);
}

void WorkspaceScreen::close_tabs(const std::vector<std::uint64_t>& ids,
                                 std::optional<std::uint64_t> keep) {
  std::vector<std::uint64_t> before;
  for (const Tab& t : tabs_) before.push_back(t.id);
  const auto next = active_after_close_many(before, active_, ids, keep);
  for (std::size_t i = tabs_.size(); i-- > 0;)
    if (std::ranges::find(ids, tabs_[i].id) != ids.end()) remove_tab_at(i);
  show_after_close(next);
}

void WorkspaceScreen::remove_tab_at(std::size_t index) {
  TabView* view = tabs_[index].view;
  tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(index));
  view->disconnect(this);
  view->hide();
  view->deleteLater();
}

void WorkspaceScreen::show_after_close(std::optional<std::size_t> next) {
  if (next) {
    activate_tab(*next);
    return;
  }
  active_.reset();
  show_active();
  schedule_session_save();
  setFocus();
}

void WorkspaceScreen::request_close_tab(std::size_t index) {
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

void WorkspaceScreen::request_close_tab_by_id(std::uint64_t id) {
  if (auto i = tab_index_of(tab_facts(), id)) request_close_tab(*i);
}

void WorkspaceScreen::request_close_tabs(const std::vector<std::uint64_t>& ids,
                                         std::uint64_t keep) {
  auto message = close_tabs_message(tab_facts(), ids);
  if (!message) {
    close_tabs(ids, keep);
    return;
  }
  show_confirm({kDiscardTitle, std::move(*message), kDiscardAndClose,
                confirm_action::CloseTabs{ids, keep}, true});
}

void WorkspaceScreen::duplicate_tab(std::uint64_t id) {
  const auto index = tab_index_of(tab_facts(), id);
  if (!index) return;
  TabView* source = tabs_[*index].view;
  if (source->tab_kind() == TabKind::Query) {
    tab_open::Query init{duplicate_query_title(source->tab_title()), source->editor_text(),
                         std::nullopt, false};
    insert_tab_after(*index, make_query_view(init), std::nullopt);
  } else if (source->tab_kind() == TabKind::Table) {
    const std::string table = source->tab_table_name();
    const auto copy = next_table_tab_number(tab_facts(), table);
    TabView* view = make_table_view(table, source->shows_view());
    if (auto state = source->table_state()) view->restore_table_state(*state);
    insert_tab_after(*index, view, copy);
  }
}

void WorkspaceScreen::save_tab_as_query(std::uint64_t id) {
  const auto i = tab_index_of(tab_facts(), id);
  if (!i) return;
  TabView* view = tabs_[*i].view;
  if (view->tab_kind() == TabKind::Table) {
    view->request_save_as_query();
  } else if (view->tab_kind() == TabKind::Query) {
    if (view->bound_query_id()) emit save_query_requested(id);
    else open_prompt(save_query_prompt(view->tab_title()), prompt_kind::SaveQuery{id});
  }
}

void WorkspaceScreen::open_tab_menu(std::uint64_t id, QPoint at) {
  if (tab_menu_) tab_menu_->close_menu();
  const auto facts = tab_facts();
  const auto index = tab_index_of(facts, id);
  std::vector<MenuItem> items;
  if (index) {
    const TabMenuIds ids = tab_menu_ids(facts, id);
    const TabView* view = tabs_[*index].view;
    const TabKind kind = view->tab_kind();
    auto item = [](std::string label, std::function<void()> run, bool enabled,
                   std::optional<Icon> icon = std::nullopt) {
      MenuItem m = MenuItem::action(std::move(label), std::move(run), icon);
      std::get<MenuItem::Action>(m.v).disabled = !enabled;
      return m;
    };
    MenuItem close = item(
        "Fechar", [this, id] { request_close_tab_by_id(id); }, true, Icon::Close);
    if (auto keys = shortcut_label("close-tab", current_keybindings()))
      std::get<MenuItem::Action>(close.v).shortcut = *keys;
    items.push_back(std::move(close));
    items.push_back(item(
        "Fechar todos", [this, ids, id] { request_close_tabs(ids.all, id); }, true));
    items.push_back(item(
        "Fechar outros", [this, ids, id] { request_close_tabs(ids.others, id); },
        !ids.others.empty()));
    items.push_back(item(
        "Fechar à esquerda", [this, ids, id] { request_close_tabs(ids.left, id); },
        !ids.left.empty()));
    items.push_back(item(
        "Fechar à direita", [this, ids, id] { request_close_tabs(ids.right, id); },
        !ids.right.empty()));
    items.push_back({MenuItem::Separator{}});
    const bool duplicable = kind == TabKind::Table || kind == TabKind::Query;
    const bool filtered = kind == TabKind::Table && view->has_filter_or_hidden_columns();
    items.push_back(item(
        "Duplicar", [this, id] { duplicate_tab(id); }, duplicable, Icon::Copy));
    items.push_back(item(
        "Salvar como consulta…", [this, id] { save_tab_as_query(id); },
        kind == TabKind::Query || filtered, Icon::Save));
    items.push_back(item(
        "Criar view…",
        [this, id] {
          if (auto i = tab_index_of(tab_facts(), id)) tabs_[*i].view->request_create_view();
        },
        filtered || (kind == TabKind::Query && view->can_create_view()), Icon::View));
    const std::string name = kind == TabKind::Table ? view->tab_table_name() : view->tab_title();
    items.push_back(item(
        "Copiar nome",
        [name] {
          QApplication::clipboard()->setText(QString::fromStdString(name));
          host().show_toast(ToastKind::Success, "\"" + name + "\" copiado");
        },
        true, Icon::Clipboard));
  }
  tab_menu_ = new ContextMenu(window(), at, std::move(items), 210, [this] { strip_->update(); });
  tab_menu_->setProperty("tab-id", QVariant::fromValue<qulonglong>(id));
  strip_->update();
}

void WorkspaceScreen::close_overlays() {
  if (tab_menu_) tab_menu_->close_menu();
  if (database_menu_) database_menu_->close_menu();
  if (schema_sidebar_) schema_sidebar_->close_menu();
}

// --- view events --------------------------------------------------------------------------

void WorkspaceScreen::handle_view_event(std::uint64_t tab_id, const ViewEvent& event) {
  schedule_session_save();
  std::visit(
      db::Overloaded{[](const view_event::Toast& e) { host().show_toast(e.kind, e.text); },
                     [this](const view_event::SchemaChanged&) { reload_schema(); },
                     [this](const view_event::EditStructure& e) {
                       // An empty name asks for a new table.
                       open_table_designer(e.table.empty() ? std::nullopt : std::optional(e.table));
                     },
                     [this, tab_id](const view_event::StructureSaved& e) {
                       if (auto i = tab_index_of(tab_facts(), tab_id)) close_tab(*i);
                       reload_schema();
                       std::vector<std::uint64_t> old;
                       if (e.old_name && *e.old_name != e.table)
                         for (const TabFacts& f : tab_facts())
                           if (f.kind == TabKind::Table && f.table == *e.old_name)
                             old.push_back(f.id);
                       refresh_table_tabs(e.table, std::move(old), true);
                       show_table(e.table, false);
                     },
                     [this, tab_id](const view_event::CloseRequested&) {
                       if (auto i = tab_index_of(tab_facts(), tab_id)) close_tab(*i);
                     },
                     [this, tab_id](const view_event::SaveQuery&) {
                       if (auto i = tab_index_of(tab_facts(), tab_id);
                           i && !tabs_[*i].view->bound_query_id())
                         open_prompt(save_query_prompt(tabs_[*i].view->tab_title()),
                                     prompt_kind::SaveQuery{tab_id});
                       else if (i) emit save_query_requested(tab_id);
                     },
                     [this](const view_event::SaveSnippet& e) {
                       open_prompt(save_snippet_prompt(), prompt_kind::SaveSnippet{e.body});
                     },
                     [this](const view_event::SaveAsQuery& e) {
                       open_prompt(save_as_query_prompt(e.name), prompt_kind::SaveAsQuery{e.sql});
                     },
                     [this](const view_event::OpenQuery& e) { open_query_tab_with_sql(e.sql); },
                     [this](const view_event::CreateView& e) {
                       if (!check_action_allowed(GuardedOperation::CreateView, "Criar view"))
                         return;
                       open_prompt(create_view_prompt(e.name), prompt_kind::CreateView{e.sql});
                     },
                     [this](const view_event::OpenReferenced& e) {
                       bool is_view = false;
                       for (const auto& t : tables_)
                         if (t.name.view() == e.table) {
                           is_view = t.is_view;
                           break;
                         }
                       show_table(e.table, is_view);
                       if (auto i = find_table_tab(tab_facts(), active_, e.table))
                         tabs_[*i].view->show_rows_where_equal(e.column, e.value);
                     },
                     [this](const view_event::OpenTable& e) { show_table(e.table, false); },
                     [this](const view_event::OpenErd& e) { open_erd_view(e.table); },
                     [](const view_event::TransactionChanged&) {}},
      event);
}

// --- schema -------------------------------------------------------------------------------

void WorkspaceScreen::reload_schema() { emit schema_reload_requested(); }

bool WorkspaceScreen::apply_schema_load(std::uint64_t generation,
                                        std::vector<db::TableEntry> tables,
                                        std::vector<quick_item::Routine> routines) {
  if (generation < applied_schema_generation_ || generation != schema_generation_) return false;
  applied_schema_generation_ = generation;
  tables_ = std::move(tables);
  routines_ = std::move(routines);
  if (quick_panel_) quick_panel_->update();
  return true;
}

// --- guard and confirmation ---------------------------------------------------------------

bool WorkspaceScreen::check_action_allowed(GuardedOperation operation, std::string_view label) {
  auto refusal = guard_refusal(operation, label, engine(), read_only());
  if (!refusal) return true;
  host().show_toast(ToastKind::Error, std::move(*refusal));
  return false;
}

void WorkspaceScreen::show_confirm(PendingConfirm confirm) {
  if (confirm_frame_) confirm_frame_->deleteLater();
  if (tab_menu_) tab_menu_->close_menu();
  if (schema_sidebar_) schema_sidebar_->close_menu();
  confirm_ = std::move(confirm);
  auto* panel = new ConfirmPanel(*confirm_);
  confirm_frame_ = new ModalFrame(window(), 440, panel, [this] { cancel_confirm(); });
  panel->ok()->on_click([this] { run_confirmed_action(); });
  panel->cancel()->on_click([this] { cancel_confirm(); });
  ActionRegistry& actions = host().action_registry();
  actions.register_on(panel, "workspace::ConfirmModal", [this] { run_confirmed_action(); });
  actions.register_on(panel, "workspace::CancelModal", [this] { cancel_confirm(); });
  confirm_frame_->open();
  panel->setFocus();
}

void WorkspaceScreen::cancel_confirm() {
  confirm_.reset();
  close_modal_frame(confirm_frame_);
  setFocus();
}

void WorkspaceScreen::run_confirmed_action() {
  if (!confirm_) return;
  PendingConfirm taken = std::move(*confirm_);
  confirm_.reset();
  close_modal_frame(confirm_frame_);
  setFocus();
  if (auto refusal = read_only_refusal(taken.action, read_only())) {
    host().show_toast(ToastKind::Error, std::move(*refusal));
    return;
  }
  std::visit(
      db::Overloaded{
          [this](const confirm_action::DropObject& a) { start_relation_job(a); },
          [this](const confirm_action::DropRoutine& a) {
            ui::run_job(
                this, [c = connection_, r = a.routine] { return drop_routine_job(c, r); },
                [this, a](std::expected<void, std::string> r) {
                  if (!r) {
                    host().show_toast(ToastKind::Error, r.error());
                    return;
                  }
                  reload_schema();
                  host().show_toast(ToastKind::Success,
                                    drop_routine_done_toast(a.display, a.routine.kind));
                });
          },
          [this](const confirm_action::Truncate& a) {
            ui::run_job(
                this, [c = connection_, n = a.name] { return truncate_table_job(c, n); },
                [this, a](std::expected<std::uint64_t, std::string> r) {
                  if (!r) {
                    host().show_toast(ToastKind::Error, r.error());
                    return;
                  }
                  refresh_table_tabs(a.display, {}, false);
                  host().show_toast(ToastKind::Success, truncate_done_toast(*r, a.display));
                });
          },
          [this](const confirm_action::CloseTab& a) {
            if (auto i = tab_index_of(tab_facts(), a.id)) close_tab(*i);
          },
          [this](const confirm_action::CloseTabs& a) { close_tabs(a.ids, a.keep); },
          [this](const confirm_action::DeleteSavedQuery& a) {
            for (const Tab& t : tabs_)
              if (t.view->tab_kind() == TabKind::Query && t.view->bound_query_id() == a.id)
                t.view->unbind_saved_query();
            emit saved_query_deleted(a.id);
            schedule_session_save();
          },
          [this](const confirm_action::DeleteSnippet& a) { emit snippet_delete_confirmed(a.id); },
          [this](const confirm_action::SwitchDatabase& a) { switch_database(a.name); },
          [this](const confirm_action::LeaveWorkspace& a) { emit leave_confirmed(a.request); },
          [this](const confirm_action::ReloadTables& a) { apply_reload(a); }},
      taken.action);
}

void WorkspaceScreen::refresh_table_tabs(const std::string& table,
                                         std::vector<std::uint64_t> close_ids, bool reset) {
  confirm_action::ReloadTables clean{{}, {}, reset}, dirty{{}, {}, reset};
  std::vector<std::string> labels;
  for (const TabFacts& f : tab_facts()) {
    const bool closing = std::ranges::find(close_ids, f.id) != close_ids.end();
    const bool reloading = f.kind == TabKind::Table && f.table == table;
    if (!closing && !reloading) continue;
    confirm_action::ReloadTables& into = f.pending_edits ? dirty : clean;
    (closing ? into.close_ids : into.reload_ids).push_back(f.id);
    if (f.pending_edits) labels.push_back(f.title);
  }
  apply_reload(clean);
  if (!labels.empty()) show_confirm(reload_tables_confirm(table, labels, std::move(dirty)));
}

void WorkspaceScreen::apply_reload(const confirm_action::ReloadTables& action) {
  for (std::uint64_t id : action.reload_ids)
    if (auto i = tab_index_of(tab_facts(), id)) tabs_[*i].view->reload_rows(action.reset);
  for (std::uint64_t id : action.close_ids)
    if (auto i = tab_index_of(tab_facts(), id)) close_tab(*i);
}

void WorkspaceScreen::start_relation_job(const confirm_action::DropObject& a) {
  ui::run_job(
      this,
      [c = connection_, n = a.name, v = a.is_view] { return drop_table_or_view_job(c, n, v); },
      [this, a](std::expected<void, std::string> r) {
        if (!r) {
          host().show_toast(ToastKind::Error, r.error());
          return;
        }
        const std::string designer = "Estrutura: " + a.display;
        std::vector<std::uint64_t> ids;
        for (const TabFacts& f : tab_facts())
          if ((f.kind == TabKind::Table && f.table == a.display) || f.title == designer)
            ids.push_back(f.id);
        for (std::uint64_t id : ids)
          if (auto i = tab_index_of(tab_facts(), id)) close_tab(*i);
        reload_schema();
        host().show_toast(ToastKind::Success, drop_object_done_toast(a.display));
      });
}

bool WorkspaceScreen::confirm_leave(const ScreenRequest& request) {
  auto message = leave_message(tab_facts());
  if (!message) return true;
  if (confirm_ && std::holds_alternative<confirm_action::LeaveWorkspace>(confirm_->action))
    return false;
  const LeaveTexts texts = leave_texts(request.kind);
  show_confirm({texts.title, std::move(*message), texts.confirm_label,
                confirm_action::LeaveWorkspace{request}, true});
  return false;
}

// --- name prompt --------------------------------------------------------------------------

void WorkspaceScreen::open_prompt(const PromptTexts& texts, PromptKind kind) {
  if (prompt_frame_) prompt_frame_->deleteLater();
  close_overlays();
  prompt_kind_ = std::move(kind);
  prompt_error_.reset();
  prompt_checkbox_ = texts.checkbox_value;
  auto* panel = new PromptPanel(texts.title, texts.help, texts.confirm_label, texts.checkbox_label);
  prompt_input_ = panel->input();
  prompt_input_->set_text(texts.initial_text);
  panel->set_state(prompt_checkbox_, std::nullopt);
  connect(prompt_input_, &TextField::input_event, this, [this, panel](TextInputEvent e) {
    if (e.kind == TextInputEvent::Kind::Changed) {
      prompt_error_.reset();
      panel->set_state(prompt_checkbox_, std::nullopt);
    } else if (e.kind == TextInputEvent::Kind::Submitted) {
      submit_prompt();
    } else if (e.kind == TextInputEvent::Kind::Cancelled) {
      cancel_prompt();
    }
  });
  connect(panel, &PromptPanel::checkbox_clicked, this, [this, panel] {
    prompt_checkbox_ = !prompt_checkbox_;
    panel->set_state(prompt_checkbox_, prompt_error_);
  });
  panel->ok()->on_click([this] { submit_prompt(); });
  panel->cancel()->on_click([this] { cancel_prompt(); });
  prompt_frame_ = new ModalFrame(window(), 440, panel, [this] { cancel_prompt(); });
  prompt_frame_->open();
  prompt_input_->focus();
}

void WorkspaceScreen::cancel_prompt() {
  prompt_kind_.reset();
  prompt_error_.reset();
  close_modal_frame(prompt_frame_);
  refocus();
}

void WorkspaceScreen::submit_prompt() {
  if (!prompt_kind_ || !prompt_input_) return;
  std::vector<std::string> names;
  for (const auto& t : tables_) names.emplace_back(t.name.view());
  auto valid = validate_prompt_name(*prompt_kind_, prompt_input_->text(), names);
  if (!valid) {
    prompt_error_ = valid.error();
    if (prompt_frame_)
      static_cast<PromptPanel*>(prompt_frame_->content())
          ->set_state(prompt_checkbox_, prompt_error_);
    return;
  }
  PromptKind kind = std::move(*prompt_kind_);
  const bool checkbox = prompt_checkbox_;
  cancel_prompt();
  if (std::holds_alternative<prompt_kind::CreateView>(kind) ||
      std::holds_alternative<prompt_kind::DuplicateTable>(kind)) {
    if (!check_action_allowed(std::holds_alternative<prompt_kind::CreateView>(kind)
                                  ? GuardedOperation::CreateView
                                  : GuardedOperation::DuplicateTable,
                              std::holds_alternative<prompt_kind::CreateView>(kind)
                                  ? "Criar view"
                                  : "Duplicar tabela"))
      return;
  }
  emit prompt_submitted(std::move(kind), std::move(*valid), checkbox);
}

// --- quick search -------------------------------------------------------------------------

std::vector<QuickItem> WorkspaceScreen::quick_search_results() const {
  if (!quick_panel_) return {};
  std::vector<quick_item::Table> tables;
  tables.reserve(tables_.size());
  for (const auto& t : tables_) tables.push_back({std::string(t.name.view()), t.is_view});
  auto candidates = quick_candidates(std::move(tables), saved_queries_, routines_,
                                     offered_quick_actions(engine(), read_only()));
  return ::tavoln::ui::quick_search_results(candidates, quick_panel_->input()->text());
}

void WorkspaceScreen::open_quick_search() {
  if (quick_frame_) {
    close_modal_frame(quick_frame_);
    quick_panel_ = nullptr;
    refocus();
    return;
  }
  if (confirm_frame_ || prompt_frame_) return;
  close_overlays();
  auto* panel = new QuickSearchPanel(this);
  quick_panel_ = panel;
  connect(panel->input(), &TextField::input_event, this, [this](TextInputEvent e) {
    if (!quick_panel_) return;
    if (e.kind == TextInputEvent::Kind::Changed) {
      quick_panel_->set_selected(0);
      if (quick_frame_) quick_frame_->place_now();
    } else if (e.kind == TextInputEvent::Kind::Submitted) {
      const auto results = quick_search_results();
      if (quick_panel_->selected() < results.size())
        run_quick_item(results[quick_panel_->selected()]);
    } else if (e.kind == TextInputEvent::Kind::Cancelled) {
      open_quick_search();
    }
  });
  ActionRegistry& actions = host().action_registry();
  actions.register_on(panel, "workspace::QuickSearchNext", [this] {
    if (quick_panel_) quick_panel_->move_selection(+1);
  });
  actions.register_on(panel, "workspace::QuickSearchPrev", [this] {
    if (quick_panel_) quick_panel_->move_selection(-1);
  });
  quick_frame_ = new ModalFrame(window(), 580, panel, [this] { open_quick_search(); });
  quick_frame_->set_top_offset(72);
  quick_frame_->open();
  panel->input()->focus();
}

void WorkspaceScreen::run_quick_item(const QuickItem& item) {
  if (quick_frame_) open_quick_search();  // closes it
  std::visit(db::Overloaded{[this](const quick_item::Table& t) { show_table(t.name, t.is_view); },
                            [this](const quick_item::Query& q) { open_saved_query(q.query); },
                            [this](const quick_item::Routine& r) {
                              emit routine_definition_requested(r.index);
                            },
                            [this](const quick_item::Action& a) { run_quick_action(a.action); }},
             item);
}

void WorkspaceScreen::run_quick_action(QuickAction action) {
  switch (action) {
    case QuickAction::NewQuery: new_query_tab(); break;
    case QuickAction::NewTable: open_table_designer(std::nullopt); break;
    case QuickAction::ReloadSchema: reload_schema(); break;
    case QuickAction::ManageUsers: open_users_view(); break;
    case QuickAction::OpenDiagram: open_erd_view(std::nullopt); break;
    case QuickAction::Compare: open_compare_view(std::nullopt); break;
    case QuickAction::ActivityMonitor: open_activity_view(); break;
    case QuickAction::RestoreBackup:
      if (!check_action_allowed(GuardedOperation::RestoreBackup, "Restaurar backup")) return;
      emit tool_requested(action);
      break;
    case QuickAction::ImportData:
      if (!check_action_allowed(GuardedOperation::Import, "Importar")) return;
      emit tool_requested(action);
      break;
    default: emit tool_requested(action); break;
  }
}

void WorkspaceScreen::run_tool_command(ToolCommand command) {
  switch (command) {
    case ToolCommand::Backup: run_quick_action(QuickAction::CreateBackup); break;
    case ToolCommand::Restore: run_quick_action(QuickAction::RestoreBackup); break;
    case ToolCommand::Export: run_quick_action(QuickAction::ExportData); break;
    case ToolCommand::Import: run_quick_action(QuickAction::ImportData); break;
    case ToolCommand::Diagram: run_quick_action(QuickAction::OpenDiagram); break;
    case ToolCommand::ActivityMonitor: run_quick_action(QuickAction::ActivityMonitor); break;
    case ToolCommand::Compare: run_quick_action(QuickAction::Compare); break;
    case ToolCommand::Users: run_quick_action(QuickAction::ManageUsers); break;
  }
}

// The import dialog that would read the file is not built yet: the guard, then the notice.
void WorkspaceScreen::open_import_dialog(const std::string& /*path*/) {
  run_quick_action(QuickAction::ImportData);
}

// --- database list and switch -------------------------------------------------------------

void WorkspaceScreen::open_database_list(QPoint at) {
  if (database_menu_) database_menu_->close_menu();
  auto show = [this, at](std::vector<MenuItem> items) {
    if (database_menu_) database_menu_->close_menu();
    database_menu_ = new ContextMenu(window(), at, std::move(items), 210, [this] {
      database_list_closed_at_ = std::chrono::steady_clock::now();
    });
  };
  MenuItem loading = MenuItem::action("Carregando bancos…", [] {});
  std::get<MenuItem::Action>(loading.v).disabled = true;
  show({loading});
  const std::uint64_t generation = database_list_generation_.value_or(0) + 1;
  database_list_generation_ = generation;
  QPointer<ContextMenu> opened = database_menu_;
  ui::run_job(
      this, [c = connection_] { return db::list_databases(c); },
      [this, show, opened, generation](std::expected<std::vector<std::string>, std::string> r) {
        // A list closed meanwhile, or reopened for a newer load, drops these names.
        if (!opened || !opened->isVisible() || database_list_generation_ != generation) return;
        if (!r) {
          opened->close_menu();
          host().show_toast(ToastKind::Error, "Não foi possível listar os bancos: " + r.error());
          return;
        }
        std::vector<MenuItem> items;
        const std::string current = current_database();
        for (const std::string& name : *r) {
          MenuItem m = MenuItem::action(
              name, [this, name] { request_switch_database(name); },
              name == current ? std::optional(Icon::Check) : std::nullopt);
          items.push_back(std::move(m));
        }
        if (items.empty()) {
          MenuItem none = MenuItem::action("Nenhum outro banco disponível", [] {});
          std::get<MenuItem::Action>(none.v).disabled = true;
          items.push_back(std::move(none));
        }
        show(std::move(items));
      });
}

void WorkspaceScreen::toggle_database_list(QPoint at, std::chrono::steady_clock::time_point now) {
  if (database_list()) {
    database_menu_->close_menu();
    return;
  }
  if (!menu_may_reopen(database_list_closed_at_, now)) return;
  open_database_list(at);
}

void WorkspaceScreen::request_switch_database(const std::string& name) {
  if (database_menu_) database_menu_->close_menu();
  if (engine() != db::DbKind::Sqlite && name == current_database()) return;
  auto message = switch_database_message(tab_facts());
  if (!message) {
    switch_database(name);
    return;
  }
  show_confirm({switch_database_title(name), std::move(*message), kDiscardAndSwitch,
                confirm_action::SwitchDatabase{name}, true});
}

void WorkspaceScreen::switch_database(const std::string& name) {
  switching_database_ = true;
  if (schema_sidebar_) schema_sidebar_->set_switching_database(true);
  ui::run_job(
      this, [c = connection_, name] { return db::open_database(c, name); },
      [this](std::expected<db::Connection, std::string> r) {
        switching_database_ = false;
        if (schema_sidebar_) schema_sidebar_->set_switching_database(false);
        if (!r) {
          host().show_toast(ToastKind::Error, r.error());
          return;
        }
        emit connection_replaced(std::move(*r), target_);
      });
}

// --- session ------------------------------------------------------------------------------

void WorkspaceScreen::schedule_session_save() {
  if (closed_) return;
  session_timer_.start();
}

void WorkspaceScreen::save_session(bool now) {
  std::vector<std::optional<SessionTab>> saved;
  for (const Tab& t : tabs_) {
    auto tab = t.view->session_tab();
    if (tab) {
      if (auto* table = std::get_if<TableTab>(&*tab); table && table->state)
        table->state = saved_table_state(*table->state);
    }
    saved.push_back(std::move(tab));
  }
  const auto session = build_session(saved, active_, next_query_number_);
  DbPrefsStore& store = host().prefs_store();
  if (!store_session(store.entries, prefs_key_, session)) return;
  ++session_writes_;
  if (now) save_db_prefs_now(store.path, store.entries);
  else save_db_prefs(store.path, store.entries);
}

void WorkspaceScreen::close_workspace() {
  if (closed_) return;
  session_timer_.stop();
  watchdog_timer_.stop();
  save_session(true);
  closed_ = true;
}

void WorkspaceScreen::restore_session(const Session& session) {
  next_query_number_ = restored_next_query_number(session);
  std::vector<std::pair<std::uint64_t, std::string>> restored_tables;
  for (const SessionTab& tab : session.tabs) {
    std::visit(db::Overloaded{[&](const TableTab& t) {
                                open_table_tab(t.name, t.view);
                                if (t.state) tabs_.back().view->restore_table_state(*t.state);
                                restored_tables.emplace_back(tabs_.back().id, t.name);
                              },
                              [&](const QueryTab& q) {
                                tab_open::Query init{q.title, q.sql, std::nullopt, q.manual_tx};
                                if (q.saved_id)
                                  for (const SavedQuery& s : saved_queries_)
                                    if (s.id == *q.saved_id) init.bound = s;
                                append_tab(make_query_view(init), std::nullopt);
                              },
                              [&](const UsersTab&) {
                                if (engine() != db::DbKind::Sqlite) open_users_view();
                              },
                              [&](const ErdTab& e) { open_erd_view(e.focus); }},
               tab);
  }
  if (auto a = restored_active(session, tabs_.size())) activate_tab(*a);
  if (!restored_tables.empty()) check_restored_tabs(restored_tables);
}

void WorkspaceScreen::check_restored_tabs(
    const std::vector<std::pair<std::uint64_t, std::string>>& restored) {
  ui::run_job(
      this, [c = connection_] { return db::list_relation_names(c); },
      [this, restored](std::expected<std::vector<std::string>, std::string> listed) {
        if (!listed) return;
        std::vector<std::string> open_names;
        std::vector<std::uint64_t> open_ids;
        for (const auto& [id, name] : restored) {
          if (!tab_index_of(tab_facts(), id)) continue;  // closed by the user meanwhile
          open_ids.push_back(id);
          open_names.push_back(name);
        }
        const auto missing = missing_restored_tables(open_names, *listed);
        if (missing.empty()) return;
        std::vector<std::uint64_t> ids;
        for (std::size_t i = 0; i < open_names.size(); ++i)
          if (std::ranges::find(missing, open_names[i]) != missing.end())
            ids.push_back(open_ids[i]);
        close_tabs(ids, std::nullopt);
        host().show_toast(ToastKind::Error, missing_tables_toast(missing));
      });
}

// --- watchdog -----------------------------------------------------------------------------

void WorkspaceScreen::run_watchdog_probe() {
  if (probing_) return;
  probing_ = true;
  ui::run_job(
      this, [c = connection_] { return db::ping_or_reconnect(c).has_value(); },
      [this](bool ok) {
        probing_ = false;
        if (ok != server_responding_) {
          server_responding_ = ok;
          host().show_toast(
              ok ? ToastKind::Success : ToastKind::Error,
              ok ? "A conexão com o servidor voltou"
                 : "O servidor não está respondendo. O app tenta reconectar sozinho.");
          status_->update();
        }
        close_idle_connections(settings_values().idle_minutes());
        for (const Tab& t : tabs_) t.view->check_lost_transaction();
        if (!closed_ && engine() != db::DbKind::Sqlite) watchdog_timer_.start();
      });
}

void WorkspaceScreen::close_idle_connections(std::uint32_t idle_minutes) {
  const auto now = std::chrono::steady_clock::now();
  for (const Tab& t : tabs_) {
    if (t.view->tab_kind() != TabKind::Query) continue;
    auto facts = t.view->idle_facts();
    if (facts && idle_connection_may_close(*facts, idle_minutes, now))
      t.view->drop_own_connection();
  }
}

// --- actions ------------------------------------------------------------------------------

void WorkspaceScreen::register_actions() {
  ActionRegistry& actions = host().action_registry();
  actions.register_on(this, "workspace::NewQuery", [this] { new_query_tab(); });
  actions.register_on(this, "workspace::NewTable", [this] { open_table_designer(std::nullopt); });
  actions.register_on(this, "workspace::CloseTab", [this] {
    if (active_) request_close_tab(*active_);
  });
  actions.register_on(this, "workspace::NextTab", [this] {
    if (active_) activate_tab(cycle_tab(*active_, tabs_.size(), +1));
  });
  actions.register_on(this, "workspace::PrevTab", [this] {
    if (active_) activate_tab(cycle_tab(*active_, tabs_.size(), -1));
  });
  actions.register_on(this, "workspace::RefreshSchema", [this] { reload_schema(); });
  actions.register_on(this, "workspace::FocusSidebarFilter", [this] {
    set_sidebar_hidden(false);
    if (schema_sidebar_) schema_sidebar_->focus_filter();
    else if (sidebar_) sidebar_->setFocus();
  });
  actions.register_on(this, "workspace::ToggleSidebar",
                      [this] { set_sidebar_hidden(!sidebar_hidden_); });
  actions.register_on(this, "workspace::DismissMenu", [this] { close_overlays(); });
}

// --- the schema sidebar -------------------------------------------------------------------

namespace {

// The sidebar shows PostgreSQL relations as "schema.name" ("name" alone in "public").
db::QualifiedName object_name(db::DbKind engine, std::string_view display) {
  if (engine != db::DbKind::Postgres) return {{}, std::string(display)};
  const std::size_t dot = display.find('.');
  if (dot == std::string_view::npos) return {"public", std::string(display)};
  return {std::string(display.substr(0, dot)), std::string(display.substr(dot + 1))};
}

db::RoutineRef routine_ref(db::DbKind engine, const db::RoutineEntry& entry) {
  db::RoutineRef ref;
  ref.kind = entry.kind;
  if (engine != db::DbKind::Postgres) {
    ref.name = {{}, std::string(entry.id.view().empty() ? entry.name.view() : entry.id.view())};
    return ref;
  }
  std::uint32_t oid = 0;
  const std::string_view id = entry.id.view();
  if (auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), oid);
      ec == std::errc() && end == id.data() + id.size() && !id.empty())
    ref.oid = oid;
  if (entry.kind == db::RoutineKind::Trigger) {
    // A trigger row carries the table it is on as its detail.
    ref.table = object_name(engine, entry.detail.view());
    ref.name = {ref.table.schema, std::string(entry.name.view())};
  } else {
    ref.name = object_name(engine, entry.name.view());
    if (entry.kind != db::RoutineKind::Sequence) ref.arguments = std::string(entry.detail.view());
  }
  return ref;
}

std::string color_name(ConnectionColor color) {
  const auto i = static_cast<std::size_t>(color);
  return i < kConnectionColorNames.size() ? std::string(kConnectionColorNames.at(i))
                                          : std::string("default");
}

void not_available_yet(std::string_view what) {
  // Menu labels end in "…" (they open a dialog); the sentence goes on after the name.
  constexpr std::string_view kEllipsis = "…";
  if (what.ends_with(kEllipsis)) what.remove_suffix(kEllipsis.size());
  host().show_toast(ToastKind::Notice,
                    std::string(what) + " ainda não está disponível nesta versão");
}

}  // namespace

QColor WorkspaceScreen::badge_color() const {
  const SavedConnection* s = saved_connection();
  return connection_badge_color(s ? color_name(s->color) : "default", engine());
}

void WorkspaceScreen::build_sidebar() {
  auto* sidebar =
      new SchemaSidebar(connection_, target_, host().prefs_store(), host().snippet_store(), this);
  SidebarHeaderInfo header{connection_title(), {}, "default"};
  if (const SavedConnection* s = saved_connection()) {
    header.category = s->category;
    header.color = color_name(s->color);
  }
  sidebar->set_header(std::move(header));
  // One load feeds both the sidebar's lists and the workspace's (quick search, prompts).
  sidebar->set_load_hooks(
      {[this] { return begin_schema_load(); },
       [this](std::uint64_t generation, const std::vector<db::TableEntry>& tables,
              const std::vector<db::RoutineEntry>& routines) {
         std::vector<quick_item::Routine> quick;
         quick.reserve(routines.size());
         for (std::size_t i = 0; i < routines.size(); ++i)
           quick.push_back({std::string(routines[i].name.view()), routines[i].kind, i});
         return apply_schema_load(generation, tables, std::move(quick));
       }});
  schema_sidebar_ = sidebar;
  set_sidebar(sidebar);
  connect_sidebar(sidebar);
}

void WorkspaceScreen::connect_sidebar(SchemaSidebar* sb) {
  connect(this, &WorkspaceScreen::schema_reload_requested, sb, &SchemaSidebar::reload_schema);
  connect(this, &WorkspaceScreen::tabs_changed, sb, [this, sb] {
    std::optional<std::string> table;
    std::optional<std::uint64_t> query;
    if (active_ && *active_ < tabs_.size()) {
      const TabView* v = tabs_[*active_].view;
      if (v->tab_kind() == TabKind::Table) table = v->tab_table_name();
      query = v->bound_query_id();
    }
    sb->set_active(std::move(table), query);
  });
  connect(this, &WorkspaceScreen::routine_definition_requested, sb, [sb](std::size_t index) {
    const auto& routines = sb->model().routines();
    if (index < routines.size()) sb->run_action(SidebarAction::OpenDefinition, routines[index]);
  });
  connect(this, &WorkspaceScreen::prompt_submitted, this,
          [this](const PromptKind& kind, const std::string& name, bool checkbox) {
            apply_prompt(kind, name, checkbox);
          });
  connect(this, &WorkspaceScreen::save_query_requested, this,
          [this](std::uint64_t tab_id) { save_bound_query(tab_id); });
  connect(this, &WorkspaceScreen::saved_query_deleted, this,
          [this](std::uint64_t id) { remove_saved_query(id); });
  connect(this, &WorkspaceScreen::snippet_delete_confirmed, this,
          [this](std::uint64_t id) { remove_snippet(id); });
  connect(this, &WorkspaceScreen::tool_requested, this,
          [](QuickAction action) { not_available_yet(quick_action_label(action)); });

  connect(sb, &SchemaSidebar::open_table, this, [this](const db::TableEntry& e, bool new_tab) {
    if (new_tab) open_table_tab(std::string(e.name.view()), e.is_view);
    else show_table(std::string(e.name.view()), e.is_view);
  });
  connect(sb, &SchemaSidebar::open_saved_query, this,
          [this](const SavedQuery& q) { open_saved_query(q); });
  connect(sb, &SchemaSidebar::insert_snippet, this, [this](const std::string& body) {
    if (active_ && *active_ < tabs_.size() && tabs_[*active_].view->insert_editor_text(body))
      return;
    open_query_tab({}, body);
  });
  connect(sb, &SchemaSidebar::open_query, this,
          [this](const std::string& title, const std::string& sql) { open_query_tab(title, sql); });
  connect(sb, &SchemaSidebar::new_query_requested, this, [this] { new_query_tab(); });
  connect(sb, &SchemaSidebar::new_table_requested, this,
          [this] { open_table_designer(std::nullopt); });
  connect(sb, &SchemaSidebar::open_erd_requested, this,
          [this](const std::optional<std::string>& t) { open_erd_view(t); });
  connect(sb, &SchemaSidebar::import_requested, this, [this](const std::optional<std::string>&) {
    if (check_action_allowed(GuardedOperation::Import, "Importar")) not_available_yet("Importar");
  });
  connect(sb, &SchemaSidebar::copy_schema_requested, this,
          [] { not_available_yet(quick_action_label(QuickAction::CopySchemaForAi)); });
  connect(sb, &SchemaSidebar::close_requested, this, [this] {
    const ScreenRequest request{ScreenRequest::Kind::Disconnect, {}};
    if (confirm_leave(request)) emit leave_confirmed(request);
  });
  connect(sb, &SchemaSidebar::open_users_requested, this, [this] { open_users_view(); });
  connect(sb, &SchemaSidebar::database_picker_clicked, this,
          [this](QPoint at) { toggle_database_list(at, std::chrono::steady_clock::now()); });
  connect(sb, &SchemaSidebar::compare_requested, this,
          [this](const std::string& t) { open_compare_view(t); });
  connect(sb, &SchemaSidebar::edit_structure_requested, this,
          [this](const std::string& t) { open_table_designer(t); });
  connect(sb, &SchemaSidebar::duplicate_requested, this, [this](const std::string& t) {
    if (!check_action_allowed(GuardedOperation::DuplicateTable, "Duplicar tabela")) return;
    std::vector<std::string> names;
    for (const auto& e : tables_) names.emplace_back(e.name.view());
    open_prompt(duplicate_table_prompt(t, names), prompt_kind::DuplicateTable{t});
  });
  connect(sb, &SchemaSidebar::copy_summary_requested, this,
          [](const std::string&) { not_available_yet("Copiar resumo para IA"); });
  connect(sb, &SchemaSidebar::export_requested, this,
          [](const std::string&, bool) { not_available_yet("Exportar"); });
  connect(sb, &SchemaSidebar::truncate_requested, this, [this](const std::string& t) {
    show_confirm(truncate_confirm(object_name(engine(), t), t));
  });
  connect(sb, &SchemaSidebar::drop_object_requested, this, [this](const db::TableEntry& e) {
    const std::string display(e.name.view());
    show_confirm(drop_object_confirm(object_name(engine(), display), display, e.is_view));
  });
  connect(sb, &SchemaSidebar::drop_routine_requested, this, [this](const db::RoutineEntry& e) {
    show_confirm(drop_routine_confirm(routine_ref(engine(), e), std::string(e.name.view())));
  });
  connect(sb, &SchemaSidebar::rename_query_requested, this, [this](const SavedQuery& q) {
    open_prompt(rename_query_prompt(q.name), prompt_kind::RenameQuery{q.id});
  });
  connect(sb, &SchemaSidebar::move_query_requested, this, [this](const SavedQuery& q) {
    open_prompt(move_to_folder_prompt(q.name, q.folder, saved_queries_),
                prompt_kind::MoveToFolder{q.id});
  });
  connect(sb, &SchemaSidebar::export_query_requested, this,
          [](const SavedQuery&) { not_available_yet("Exportar consulta"); });
  connect(sb, &SchemaSidebar::create_view_requested, this, [this](const SavedQuery& q) {
    if (!check_action_allowed(GuardedOperation::CreateView, "Criar view")) return;
    open_prompt(create_view_prompt(offered_view_name(q.name, tables_)),
                prompt_kind::CreateView{q.sql});
  });
  connect(sb, &SchemaSidebar::delete_query_requested, this,
          [this](const SavedQuery& q) { show_confirm(delete_saved_query_confirm(q.id, q.name)); });
  connect(sb, &SchemaSidebar::rename_snippet_requested, this, [this](const Snippet& s) {
    open_prompt(rename_snippet_prompt(s.name), prompt_kind::RenameSnippet{s.id});
  });
  connect(sb, &SchemaSidebar::delete_snippet_requested, this,
          [this](const Snippet& s) { show_confirm(delete_snippet_confirm(s.id, s.name)); });
  connect(sb, &SchemaSidebar::toast_requested, this,
          [](ToastKind kind, const std::string& text) { host().show_toast(kind, text); });
}

TabView* WorkspaceScreen::tab_by_id(std::uint64_t id) const {
  for (const Tab& t : tabs_)
    if (t.id == id) return t.view;
  return nullptr;
}

void WorkspaceScreen::tab_text_changed() {
  strip_->refresh();
  schedule_session_save();
}

void WorkspaceScreen::saved_queries_changed(std::vector<SavedQuery> queries) {
  saved_queries_ = std::move(queries);
  if (schema_sidebar_) schema_sidebar_->refresh_saved_queries();
  strip_->refresh();
  emit tabs_changed();
  schedule_session_save();
}

void WorkspaceScreen::save_bound_query(std::uint64_t tab_id) {
  TabView* view = tab_by_id(tab_id);
  if (!view || view->tab_kind() != TabKind::Query) return;
  const auto bound = view->bound_query_id();
  const bool held = bound && std::ranges::any_of(saved_queries_, [&](const SavedQuery& q) {
                      return q.id == *bound;
                    });
  if (!held) {
    open_prompt(save_query_prompt(view->tab_title()), prompt_kind::SaveQuery{tab_id});
    return;
  }
  auto change = set_saved_query_sql(host().prefs_store(), prefs_key_, *bound, view->editor_text(),
                                    unix_now_seconds());
  saved_queries_changed(std::move(change.queries));
  if (!change.query) return;
  view->bind_saved_query(*change.query);
  strip_->refresh();
  host().show_toast(ToastKind::Success, "Consulta \"" + change.query->name + "\" salva");
}

void WorkspaceScreen::apply_prompt(const PromptKind& kind, const std::string& name, bool checkbox) {
  DbPrefsStore& prefs = host().prefs_store();
  SnippetStore& snippets = host().snippet_store();
  const std::uint64_t now = unix_now_seconds();
  std::visit(db::Overloaded{
                 [&](const prompt_kind::SaveQuery& k) {
                   TabView* view = tab_by_id(k.tab_id);
                   if (!view || view->tab_kind() != TabKind::Query) return;
                   auto change = add_saved_query(prefs, prefs_key_, name, view->editor_text(), now);
                   if (change.query) view->bind_saved_query(*change.query);
                   saved_queries_changed(std::move(change.queries));
                   host().show_toast(ToastKind::Success, "Consulta \"" + name + "\" salva");
                 },
                 [&](const prompt_kind::RenameQuery& k) {
                   auto change = rename_saved_query(prefs, prefs_key_, k.id, name);
                   if (change.query)
                     for (const Tab& t : tabs_)
                       if (t.view->tab_kind() == TabKind::Query && t.view->bound_query_id() == k.id)
                         t.view->bind_saved_query(*change.query);
                   saved_queries_changed(std::move(change.queries));
                 },
                 [&](const prompt_kind::DuplicateTable& k) {
                   if (schema_sidebar_) schema_sidebar_->duplicate_table(k.table, name, checkbox);
                 },
                 [&](const prompt_kind::SaveAsQuery& k) {
                   auto change = add_saved_query(prefs, prefs_key_, name, k.sql, now);
                   saved_queries_changed(std::move(change.queries));
                   if (schema_sidebar_) schema_sidebar_->expand_section(SidebarSection::Queries);
                   host().show_toast(ToastKind::Success, "Consulta \"" + name + "\" salva");
                 },
                 [&](const prompt_kind::CreateView& k) {
                   if (schema_sidebar_) schema_sidebar_->create_view(name, k.sql);
                 },
                 [&](const prompt_kind::MoveToFolder& k) {
                   auto change = move_saved_query(prefs, prefs_key_, k.id, name);
                   saved_queries_changed(std::move(change.queries));
                   if (schema_sidebar_) {
                     schema_sidebar_->expand_folder(name);
                     schema_sidebar_->expand_section(SidebarSection::Queries);
                   }
                   if (!change.query) return;
                   host().show_toast(
                       ToastKind::Success,
                       name.empty()
                           ? "\"" + change.query->name + "\" agora está fora de pastas"
                           : "\"" + change.query->name + "\" movida para a pasta \"" + name + "\"");
                 },
                 [&](const prompt_kind::SaveSnippet& k) {
                   save_snippet(snippets, name, k.body, now);
                   if (schema_sidebar_) schema_sidebar_->refresh_snippets();
                   host().show_toast(ToastKind::Success, "Snippet \"" + name + "\" salvo");
                 },
                 [&](const prompt_kind::RenameSnippet& k) {
                   rename_snippet(snippets, k.id, name);
                   if (schema_sidebar_) schema_sidebar_->refresh_snippets();
                 }},
             kind);
}

void WorkspaceScreen::remove_saved_query(std::uint64_t id) {
  auto change = delete_saved_query(host().prefs_store(), prefs_key_, id);
  saved_queries_changed(std::move(change.queries));
  if (change.query)
    host().show_toast(ToastKind::Success, "Consulta \"" + change.query->name + "\" excluída");
}

void WorkspaceScreen::remove_snippet(std::uint64_t id) {
  SnippetStore& store = host().snippet_store();
  std::string name;
  for (const Snippet& s : store.snippets)
    if (s.id == id) name = s.name;
  const bool removed = delete_snippet(store, id);
  if (schema_sidebar_) schema_sidebar_->refresh_snippets();
  if (removed) host().show_toast(ToastKind::Success, "Snippet \"" + name + "\" excluído");
}

}  // namespace tavoln::ui
