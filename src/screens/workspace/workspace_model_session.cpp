// The workspace model's longer-lived duties: the quick search and the tools, the database list
// and switch, the close that saves the session, and the connection watchdog.
#include <algorithm>
#include <utility>

#include "components/menu/menu.h"
#include "components/ui/jobs.h"
#include "db/base/overloaded.h"
#include "db/open.h"
#include "db/server_databases.h"
#include "host/host.h"
#include "screens/workspace/workspace_model.h"
#include "store/saved_queries.h"
#include "store/settings_values.h"
#include "tabs/saved_query_export.h"

namespace tavoln::ui {

namespace {

// Routes quick search picks and tool commands to the parts that carry them out, and looks after
// the connection: listing databases, switching, probing and closing. Database calls run as jobs
// whose callbacks update the state and emit signals. The flags and the generation counter shared
// between a call and its callback keep late or overlapping results from being applied to the wrong
// state. Closing stops the timer first and sets closed_, which keeps a probe still under way from
// starting the timer again.
void not_available_yet(std::string_view what) {
  // Menu labels end in "…" (they open a dialog); the sentence goes on after the name.
  constexpr std::string_view kEllipsis = "…";
  // size() counts bytes, three for this character in UTF-8, so the whole character goes:
  // "Comparar…" is reported as "Comparar".
  if (what.ends_with(kEllipsis)) what.remove_suffix(kEllipsis.size());
  host().show_toast(ToastKind::Notice,
                    std::string(what) + " ainda não está disponível nesta versão");
}

}  // namespace

// --- quick search and tools ---------------------------------------------------------------

std::vector<QuickItem> WorkspaceModel::quick_search_results(std::string_view input) const {
  std::vector<quick_item::Table> tables;
  tables.reserve(schema_.tables().size());
  for (const auto& t : schema_.tables()) tables.push_back({std::string(t.name.view()), t.is_view});
  // The actions offered depend on the dialect and on whether the connection is read-only, so the
  // same input can give different results on two connections.
  auto candidates = quick_candidates(std::move(tables), saved_.queries(), schema_.routines(),
                                     offered_quick_actions(dialect(), read_only()));
  // The full qualification is needed: inside this method the plain name finds the member function,
  // which hides the free one.
  return ::tavoln::ui::quick_search_results(candidates, input);
}

void WorkspaceModel::run_quick_item(const QuickItem& item) {
  std::visit(
      db::Overloaded{
          [this](const quick_item::Table& t) { tabs_.show_table(t.name, t.is_view); },
          [this](const quick_item::Query& q) { tabs_.open_saved_query(q.query); },
          [this](const quick_item::Routine& r) { emit routine_definition_requested(r.index); },
          [this](const quick_item::Action& a) { run_quick_action(a.action); }},
      item);
}

void WorkspaceModel::run_quick_action(QuickAction action) {
  // There is no default case, so a compiler that checks enum switches can point out an action
  // added without a branch.
  switch (action) {
    case QuickAction::NewQuery: tabs_.new_query_tab(); break;
    case QuickAction::NewTable: tabs_.open_table_designer(std::nullopt); break;
    case QuickAction::ReloadSchema: schema_.reload(); break;
    case QuickAction::ManageUsers: tabs_.open_users_view(); break;
    case QuickAction::OpenDiagram: tabs_.open_erd_view(std::nullopt); break;
    case QuickAction::Compare: tabs_.open_compare_view(std::nullopt); break;
    case QuickAction::ActivityMonitor: tabs_.open_activity_view(); break;
    case QuickAction::RestoreBackup: backup_.pick_restore_file(); break;
    case QuickAction::ExportData: open_export_dialog(); break;
    case QuickAction::ImportData: dialogs_.pick_import_file(std::nullopt); break;
    case QuickAction::CreateBackup: backup_.start_backup(); break;
    case QuickAction::CopySchemaForAi: ai_.copy_schema(); break;
  }
}

void WorkspaceModel::run_tool_command(ToolCommand command) {
  // Each tool command is translated to a quick action, so the menu and the quick search share one
  // route and a change to an action reaches both.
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

void WorkspaceModel::report_not_available(std::string_view what) { not_available_yet(what); }

// --- database list and switch -------------------------------------------------------------

void WorkspaceModel::open_database_list() {
  // Every opening takes a new number, and the callback keeps the one it started with. If the list
  // is opened as 1, closed and opened again as 2, the late answer to 1 finds 2 and is dropped.
  const std::uint64_t generation = ++database_list_generation_;
  database_list_ = DatabaseList{};
  ui::run_db_job(
      this, [c = connection_] { return db::list_databases(c); },
      [this, generation](std::expected<std::vector<std::string>, std::string> r) {
        // A list closed meanwhile, or reopened for a newer load, drops these names.
        if (!database_list_ || !database_list_->loading || database_list_generation_ != generation)
          return;
        if (!r) {
          // On failure the list is removed rather than shown empty, and the signal goes out before
          // the toast.
          database_list_.reset();
          emit database_list_changed();
          host().show_toast(ToastKind::Error, "Não foi possível listar os bancos: " + r.error());
          return;
        }
        database_list_ = DatabaseList{false, std::move(*r), current_database()};
        emit database_list_changed();
      });
}

void WorkspaceModel::database_list_closed(std::chrono::steady_clock::time_point now) {
  database_list_.reset();
  // The closing time is kept for database_list_may_open, which uses it to decide whether a click
  // may open the list again.
  database_list_closed_at_ = now;
}

bool WorkspaceModel::database_list_may_open(std::chrono::steady_clock::time_point now) const {
  return menu_may_reopen(database_list_closed_at_, now);
}

void WorkspaceModel::request_switch_database(const std::string& name) {
  // On a server, choosing the current database does nothing. SQLite skips this comparison and goes
  // on to the tab check.
  if (dialect() != db::DbKind::Sqlite && name == current_database()) return;
  // The open tabs decide whether to ask: no message means the switch starts at once, otherwise it
  // waits in the confirmation's action.
  auto message = switch_database_message(tabs_.tab_facts());
  if (!message) {
    switch_database(name);
    return;
  }
  show_confirm({switch_database_title(name), std::move(*message), kDiscardAndSwitch,
                confirm_action::SwitchDatabase{name}, true});
}

void WorkspaceModel::switch_database(const std::string& name) {
  switching_database_ = true;
  emit changed();
  ui::run_db_job(
      this, [c = connection_, name] { return db::open_database(c, name); },
      [this](std::expected<db::Connection, std::string> r) {
        // The flag is cleared before the result is examined, so a failed switch does not leave the
        // workspace marked as switching.
        switching_database_ = false;
        emit changed();
        if (!r) {
          host().show_toast(ToastKind::Error, r.error());
          return;
        }
        // A backup of the database being left ends with it, as when the workspace closes.
        if (!backup_.running_backups().empty()) {
          backup_.cancel_all();
          host().show_toast(ToastKind::Refusal, "Backup cancelado: nenhum arquivo foi alterado");
        }
        emit connection_replaced(std::move(*r), target_);
      });
}

// --- closing --------------------------------------------------------------------------------

void WorkspaceModel::close_workspace() {
  // A second call returns here, so the session is closed only once.
  if (closed_) return;
  watchdog_timer_.stop();
  // A backup ends with its connection: its program stops, its temporary file goes.
  backup_.cancel_all();
  tabs_.close_session();
  closed_ = true;
}

// --- watchdog -----------------------------------------------------------------------------

void WorkspaceModel::run_watchdog_probe() {
  // One probe at a time: a call made while the last ping is unanswered is dropped, so a slow
  // server does not pile up jobs.
  if (probing_) return;
  probing_ = true;
  ui::run_db_job(
      this, [c = connection_] { return db::ping_or_reconnect(c).has_value(); },
      [this](bool ok) {
        probing_ = false;
        // Only a change of state is announced. Three failed probes in a row give one error toast,
        // and the next good one gives one success toast.
        if (ok != server_responding_) {
          server_responding_ = ok;
          host().show_toast(
              ok ? ToastKind::Success : ToastKind::Error,
              ok ? "A conexão com o servidor voltou"
                 : "O servidor não está respondendo. O app tenta reconectar sozinho.");
          emit changed();
        }
        // Idle connections and lost transactions are checked after every probe, whatever its
        // result.
        close_idle_connections(settings_values().idle_minutes());
        for (const Tab& t : tabs_.tabs()) t.view->check_lost_transaction();
        // The timer is started again only after the answer, so the wait counts from the end of a
        // probe, not from its start.
        if (!closed_) watchdog_timer_.start();
      });
}

void WorkspaceModel::close_idle_connections(std::uint32_t idle_minutes) {
  // The time is read once, so all tabs are judged against the same instant.
  const auto now = std::chrono::steady_clock::now();
  for (const Tab& t : tabs_.tabs()) {
    if (t.view->tab_kind() != TabKind::Query) continue;
    auto facts = t.view->idle_facts();
    // A tab without idle facts is skipped; only query tabs can lose their own connection here.
    if (facts && idle_connection_may_close(*facts, idle_minutes, now))
      t.view->drop_own_connection();
  }
}

}  // namespace tavoln::ui
