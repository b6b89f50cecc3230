// The workspace model's answers: the tabs' view events, the guard, the confirmations and what
// runs once they are confirmed, the name prompt and what a typed name applies, and what the
// sidebar's menus ask for.
#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include <algorithm>
#include <utility>

#include "components/ui/jobs.h"
#include "db/base/overloaded.h"
#include "db/base/parse_int.h"
#include "db/sql/view_sql.h"
#include "host/host.h"
#include "screens/workspace/confirmed_jobs.h"
#include "screens/workspace/sidebar/sidebar_rows.h"
#include "screens/workspace/workspace_model.h"
#include "store/saved_queries.h"

namespace tavoln::ui {

namespace {

// The sidebar shows PostgreSQL relations as "schema.name" ("name" alone in "public").
db::QualifiedName object_name(db::DbKind dialect, std::string_view display) {
  // On PostgreSQL "sales.orders" becomes schema "sales" and name "orders", and plain "orders"
  // becomes "public" and "orders". Only the first dot splits, so "sales.orders.old" gives the name
  // "orders.old". Other dialects keep the whole text as the name, dots included, with an empty
  // schema.
  if (dialect != db::DbKind::Postgres) return {{}, std::string(display)};
  const std::size_t dot = display.find('.');
  if (dot == std::string_view::npos) return {"public", std::string(display)};
  return {std::string(display.substr(0, dot)), std::string(display.substr(dot + 1))};
}

// The request a leave confirmation keeps; none for every other confirmation.
std::optional<ScreenRequest> leave_request(const ConfirmAction& action) {
  using None = std::optional<ScreenRequest>;
  // Each action is spelled out with no catch-all, so a new kind of confirmation does not compile
  // until someone decides here whether it carries a leave request.
  return std::visit(
      db::Overloaded{[](const confirm_action::DropObject&) { return None(); },
                     [](const confirm_action::DropRoutine&) { return None(); },
                     [](const confirm_action::Truncate&) { return None(); },
                     [](const confirm_action::CloseTab&) { return None(); },
                     [](const confirm_action::CloseTabs&) { return None(); },
                     [](const confirm_action::DeleteSavedQuery&) { return None(); },
                     [](const confirm_action::DeleteSnippet&) { return None(); },
                     [](const confirm_action::SwitchDatabase&) { return None(); },
                     [](const confirm_action::LeaveWorkspace& a) { return None(a.request); },
                     [](const confirm_action::ReloadTables&) { return None(); },
                     [](const confirm_action::Restore&) { return None(); },
                     [](const confirm_action::RetryTool&) { return None(); }},
      action);
}

// Turns a sidebar row into the reference that the drop job needs. What the row's id and detail
// mean depends on the dialect and on the kind of routine, so the branches below must match what
// the schema loader puts there.
db::RoutineRef routine_ref(db::DbKind dialect, const db::RoutineEntry& entry) {
  db::RoutineRef ref;
  ref.kind = entry.kind;
  if (dialect != db::DbKind::Postgres) {
    // Outside PostgreSQL the id, when the row has one, is used as the name in place of the
    // displayed name; the schema stays empty.
    ref.name = {{}, std::string(entry.id.view().empty() ? entry.name.view() : entry.id.view())};
    return ref;
  }
  // An id that does not parse as a 32-bit number leaves ref.oid at its default, and the reference
  // then rests on the names alone.
  if (const auto oid = db::parse_int<std::uint32_t>(entry.id.view())) ref.oid = *oid;
  if (entry.kind == db::RoutineKind::Trigger) {
    // A trigger row carries the table it is on as its detail.
    ref.table = object_name(dialect, entry.detail.view());
    // A trigger's row name has no schema of its own, so it borrows the table's: detail
    // "sales.orders" with name "audit" gives table sales.orders and trigger name sales.audit.
    ref.name = {ref.table.schema, std::string(entry.name.view())};
  } else {
    ref.name = object_name(dialect, entry.name.view());
    // For the remaining kinds the detail is the argument list, which tells overloads of one name
    // apart. A sequence takes no arguments, so its detail is not copied.
    if (entry.kind != db::RoutineKind::Sequence) ref.arguments = std::string(entry.detail.view());
  }
  return ref;
}

}  // namespace

// --- view events --------------------------------------------------------------------------

void WorkspaceModel::handle_view_event(std::uint64_t tab_id, const ViewEvent& event) {
  // Scheduled for every event, whatever its kind, so no branch below has to remember to do it.
  tabs_.schedule_session_save();
  std::visit(
      db::Overloaded{
          [](const view_event::Toast& e) { host().show_toast(e.kind, e.text, e.action); },
          [this](const view_event::SchemaChanged&) { schema_.reload(); },
          [this](const view_event::EditStructure& e) {
            // An empty name asks for a new table.
            tabs_.open_table_designer(e.table.empty() ? std::nullopt : std::optional(e.table));
          },
          [this, tab_id](const view_event::StructureSaved& e) {
            // The sender is the designer tab, and it closes first. The lists are then reloaded,
            // the table's open tabs refreshed and the table shown last, so the user ends up on the
            // saved table.
            tabs_.close_tab_by_id(tab_id);
            schema_.reload();
            // After a rename from "clients" to "customers", the tabs still open on "clients" are
            // gathered here and handed over with the new name. Without a rename the list stays
            // empty.
            std::vector<std::uint64_t> old;
            if (e.old_name && *e.old_name != e.table)
              for (const TabFacts& f : tabs_.tab_facts())
                if (f.kind == TabKind::Table && f.table == *e.old_name) old.push_back(f.id);
            tabs_.refresh_table_tabs(e.table, std::move(old), true);
            tabs_.show_table(e.table, false);
          },
          [this, tab_id](const view_event::CloseRequested&) { tabs_.close_tab_by_id(tab_id); },
          [this, tab_id](const view_event::SaveQuery&) { saved_.save_tab(tab_id); },
          [this](const view_event::SaveSnippet& e) {
            open_prompt(save_snippet_prompt(), prompt_kind::SaveSnippet{e.body});
          },
          [this](const view_event::SaveAsQuery& e) {
            open_prompt(save_as_query_prompt(e.name), prompt_kind::SaveAsQuery{e.sql});
          },
          [this](const view_event::OpenQuery& e) { tabs_.open_query_tab_with_sql(e.sql); },
          [this](const view_event::CreateView& e) { open_create_view_prompt(e.sql, e.name); },
          [this](const view_event::OpenReferenced& e) {
            // The table's tab must exist before its rows can be filtered, so it is shown first and
            // then looked up among the tabs. If no tab is found, no filter is applied.
            tabs_.show_table(e.table, schema_.listed_as_view(e.table));
            if (auto i = find_table_tab(tabs_.tab_facts(), tabs_.active(), e.table))
              tabs_.tab_view(*i)->show_rows_where_equal(e.column, e.value);
          },
          [this](const view_event::OpenTable& e) { tabs_.show_table(e.table, false); },
          [this](const view_event::OpenErd& e) { tabs_.open_erd_view(e.table); },
          // The tab's unsaved mark follows its transaction.
          [this](const view_event::TransactionChanged&) { emit changed(); }},
      event);
}

// --- guard and confirmation ---------------------------------------------------------------

bool WorkspaceModel::check_action_allowed(GuardedOperation operation, std::string_view label) {
  // The refusal depends on the operation, the dialect and the read-only state. A caller only has
  // to stop on false, as the user has already been told by the toast.
  auto refusal = guard_refusal(operation, label, dialect(), read_only());
  if (!refusal) return true;
  host().show_toast(ToastKind::Error, std::move(*refusal));
  return false;
}

void WorkspaceModel::show_confirm(PendingConfirm confirm) {
  // There is one slot, so a confirmation that was still showing is dropped without its action
  // running and without confirm_closed.
  confirm_ = std::move(confirm);
  emit confirm_shown();
}

void WorkspaceModel::cancel_confirm() {
  // The leave request is copied out before the reset destroys it. It is announced only after
  // confirm_closed, so a listener to leave_cancelled finds no confirmation pending.
  const auto leaving = confirm_ ? leave_request(confirm_->action) : std::nullopt;
  confirm_.reset();
  emit confirm_closed();
  if (leaving) emit leave_cancelled(*leaving);
}

void WorkspaceModel::run_confirmed_action() {
  if (!confirm_) return;
  // The confirmation is moved out and the slot emptied before anything runs. The action may call
  // show_confirm again, through the callbacks of tabs_ or backup_, and a later reset would wipe
  // out that new question.
  PendingConfirm taken = std::move(*confirm_);
  confirm_.reset();
  emit confirm_closed();
  // Checked when the user agrees, not only when the question was asked, since the read-only state
  // may have changed while it showed. The question is already closed by then, so a refusal leaves
  // just the toast.
  if (auto refusal = read_only_refusal(taken.action, read_only())) {
    host().show_toast(ToastKind::Error, std::move(*refusal));
    return;
  }
  // Drops and truncation start database jobs and return at once, with their effects on tabs and
  // lists in the completion callbacks. The other actions are handed straight to the part
  // concerned.
  std::visit(
      db::Overloaded{
          [this](const confirm_action::DropObject& a) { start_relation_job(a); },
          [this](const confirm_action::DropRoutine& a) { start_routine_job(a); },
          [this](const confirm_action::Truncate& a) { start_truncate_job(a); },
          [this](const confirm_action::CloseTab& a) { tabs_.close_tab_by_id(a.id); },
          [this](const confirm_action::CloseTabs& a) { tabs_.close_tabs(a.ids, a.keep); },
          [this](const confirm_action::DeleteSavedQuery& a) { saved_.delete_query(a.id); },
          [this](const confirm_action::DeleteSnippet& a) { saved_.remove_snippet(a.id); },
          [this](const confirm_action::SwitchDatabase& a) { switch_database(a.name); },
          [this](const confirm_action::LeaveWorkspace& a) { emit leave_confirmed(a.request); },
          [this](const confirm_action::ReloadTables& a) { tabs_.apply_reload(a); },
          [this](const confirm_action::Restore& a) { backup_.start_restore_run(a.file); },
          [this](const confirm_action::RetryTool& a) { backup_.retry_tool_action(a.action); }},
      taken.action);
}

void WorkspaceModel::copy_confirm_command() {
  // Both checks leave the clipboard alone: one for no pending confirmation, the other for a
  // confirmation without a command line.
  if (!confirm_) return;
  const std::optional<std::string> command = confirm_command(*confirm_);
  if (!command) return;
  QGuiApplication::clipboard()->setText(QString::fromStdString(*command));
  host().show_toast(ToastKind::Success, "Comando copiado");
}

bool WorkspaceModel::confirm_leave(const ScreenRequest& request) {
  auto message = leave_message(tabs_.tab_facts());
  // No message means that no open tab has anything to hold the user back, so the caller may leave
  // at once and no signal follows.
  if (!message) return true;
  // Asked again while the question shows: the first one stays.
  if (confirm_ && leave_request(confirm_->action)) return false;
  const LeaveTexts texts = leave_texts(request.kind);
  // A pending confirmation of another kind is replaced by this one. The request is stored in the
  // action, so that leave_confirmed or leave_cancelled can hand the same one back.
  show_confirm({texts.title, std::move(*message), texts.confirm_label,
                confirm_action::LeaveWorkspace{request}, true});
  return false;
}

void WorkspaceModel::start_relation_job(const confirm_action::DropObject& a) {
  // The first lambda holds copies of the connection and the name and does not touch the model.
  // Tabs, lists and toasts are handled only in the second one, which receives the result.
  ui::run_db_job(
      this,
      [c = connection_, n = a.name, v = a.is_view] { return drop_table_or_view_job(c, n, v); },
      [this, a](std::expected<void, std::string> r) {
        // A failed drop leaves tabs and lists as they were, because the object still exists.
        if (!r) {
          host().show_toast(ToastKind::Error, r.error());
          return;
        }
        // A designer tab is recognised by its title, for example "Estrutura: sales.orders". This
        // text must stay the same as the title given to designer tabs, or they would remain open
        // on a dropped table.
        const std::string designer = "Estrutura: " + a.display;
        // The ids are collected first and the tabs closed afterwards, so that closing does not
        // disturb the walk over the tab facts.
        std::vector<std::uint64_t> ids;
        for (const TabFacts& f : tabs_.tab_facts())
          if ((f.kind == TabKind::Table && f.table == a.display) || f.title == designer)
            ids.push_back(f.id);
        for (std::uint64_t id : ids) tabs_.close_tab_by_id(id);
        schema_.reload();
        host().show_toast(ToastKind::Success, drop_object_done_toast(a.display));
      });
}

void WorkspaceModel::start_routine_job(const confirm_action::DropRoutine& a) {
  ui::run_db_job(
      this, [c = connection_, r = a.routine] { return drop_routine_job(c, r); },
      [this, a](std::expected<void, std::string> r) {
        if (!r) {
          host().show_toast(ToastKind::Error, r.error());
          return;
        }
        // Unlike a dropped table, a dropped routine closes no tab here; only the lists change.
        schema_.reload();
        host().show_toast(ToastKind::Success, drop_routine_done_toast(a.display, a.routine.kind));
      });
}

void WorkspaceModel::start_truncate_job(const confirm_action::Truncate& a) {
  ui::run_db_job(
      this, [c = connection_, n = a.name] { return truncate_table_job(c, n); },
      [this, a](std::expected<std::uint64_t, std::string> r) {
        if (!r) {
          host().show_toast(ToastKind::Error, r.error());
          return;
        }
        // The table still exists, so its tabs are refreshed in place and the object lists are not
        // reloaded. The empty list says that no tab carries an older name. On success the result
        // holds the number used in the toast.
        tabs_.refresh_table_tabs(a.display, {}, false);
        host().show_toast(ToastKind::Success, truncate_done_toast(*r, a.display));
      });
}

// --- name prompt --------------------------------------------------------------------------

void WorkspaceModel::open_prompt(const PromptTexts& texts, PromptKind kind) {
  // Any earlier prompt is replaced, along with its error, and the check box starts from the value
  // given with the texts.
  prompt_ = PromptState{texts, std::move(kind), std::nullopt, texts.checkbox_value};
  emit prompt_shown();
}

void WorkspaceModel::prompt_text_changed() {
  if (!prompt_) return;
  prompt_->error.reset();
  emit prompt_changed();
}

void WorkspaceModel::toggle_prompt_checkbox() {
  if (!prompt_) return;
  prompt_->checkbox = !prompt_->checkbox;
  emit prompt_changed();
}

void WorkspaceModel::cancel_prompt() {
  // submit_prompt() also closes the prompt through here, so prompt_closed alone does not mean that
  // the user gave up; an accepted name is followed by prompt_submitted.
  prompt_.reset();
  emit prompt_closed();
}

void WorkspaceModel::submit_prompt(std::string_view text) {
  if (!prompt_) return;
  // The rules depend on the prompt's kind and are checked against the tables listed now, not those
  // listed when the prompt opened. An invalid name keeps the prompt open with its error, so the
  // user can correct it.
  auto valid = validate_prompt_name(prompt_->kind, text, schema_.table_names());
  if (!valid) {
    prompt_->error = valid.error();
    emit prompt_changed();
    return;
  }
  // Kind and check box are taken out first, because cancel_prompt() destroys the state they live
  // in. Closing before applying also leaves the slot free for whatever the applied name sets off.
  PromptKind kind = std::move(prompt_->kind);
  const bool checkbox = prompt_->checkbox;
  cancel_prompt();
  // What writes the database is checked again: the connection may have changed meanwhile.
  const bool allowed = std::visit(
      db::Overloaded{[](const prompt_kind::SaveQuery&) { return true; },
                     [](const prompt_kind::RenameQuery&) { return true; },
                     [this](const prompt_kind::DuplicateTable&) {
                       return check_action_allowed(GuardedOperation::DuplicateTable,
                                                   "Duplicar tabela");
                     },
                     [](const prompt_kind::SaveAsQuery&) { return true; },
                     [this](const prompt_kind::CreateView&) {
                       return check_action_allowed(GuardedOperation::CreateView, "Criar view");
                     },
                     [](const prompt_kind::MoveToFolder&) { return true; },
                     [](const prompt_kind::SaveSnippet&) { return true; },
                     [](const prompt_kind::RenameSnippet&) { return true; }},
      kind);
  // The prompt is already closed here, and check_action_allowed has shown the reason, so the typed
  // name is simply dropped.
  if (!allowed) return;
  // Applying comes before the signal, so listeners see the finished state. It must also precede
  // the moves below, which empty the kind and the name.
  apply_prompt(kind, *valid, checkbox);
  emit prompt_submitted(std::move(kind), std::move(*valid), checkbox);
}

// --- what a typed name applies -------------------------------------------------------------

void WorkspaceModel::apply_prompt(const PromptKind& kind, const std::string& name, bool checkbox) {
  // Saved queries and snippets are changed here through saved_. Duplicating a table and creating a
  // view only emit a request, which the sidebar carries out. For MoveToFolder the typed name is
  // the folder, not the query's name.
  std::visit(
      db::Overloaded{
          [&](const prompt_kind::SaveQuery& k) { saved_.save_tab_as(k.tab_id, name); },
          [&](const prompt_kind::RenameQuery& k) { saved_.rename_query(k.id, name); },
          [&](const prompt_kind::DuplicateTable& k) {
            emit duplicate_table_requested(k.table, name, checkbox);
          },
          [&](const prompt_kind::SaveAsQuery& k) { saved_.save_sql_as(k.sql, name); },
          [&](const prompt_kind::CreateView& k) { emit create_view_requested(name, k.sql); },
          [&](const prompt_kind::MoveToFolder& k) { saved_.move_query(k.id, name); },
          [&](const prompt_kind::SaveSnippet& k) { saved_.save_snippet_as(k.body, name); },
          [&](const prompt_kind::RenameSnippet& k) { saved_.rename_snippet_to(k.id, name); }},
      kind);
}

// --- what the sidebar asks for ------------------------------------------------------------

void WorkspaceModel::request_duplicate_table(const std::string& table) {
  // Asked before the prompt so that nobody types a name in vain; submit_prompt() asks again before
  // the request goes out.
  if (!check_action_allowed(GuardedOperation::DuplicateTable, "Duplicar tabela")) return;
  open_prompt(duplicate_table_prompt(table, schema_.table_names()),
              prompt_kind::DuplicateTable{table});
}

void WorkspaceModel::request_truncate(const std::string& table) {
  // Both forms of the name are needed: the qualified one for the statement, and the displayed one
  // for the texts and for finding open tabs. The read-only check comes in run_confirmed_action().
  show_confirm(truncate_confirm(object_name(dialect(), table), table));
}

void WorkspaceModel::request_drop_object(const db::TableEntry& entry) {
  const std::string display(entry.name.view());
  // The view flag is carried along to the job, since tables and views are dropped by different
  // statements.
  show_confirm(drop_object_confirm(object_name(dialect(), display), display, entry.is_view));
}

void WorkspaceModel::request_drop_routine(const db::RoutineEntry& entry) {
  // The reference is built now, while the row is at hand, so the confirmed job does not depend on
  // the lists staying unchanged.
  show_confirm(drop_routine_confirm(routine_ref(dialect(), entry), std::string(entry.name.view())));
}

void WorkspaceModel::request_create_view(const SavedQuery& query) {
  // Text from an open bound tab wins over the stored SQL, so edits not yet saved go into the view.
  open_create_view_prompt(saved_.bound_tab_text(query.id).value_or(query.sql),
                          db::view_name_suggestion(query.name));
}

void WorkspaceModel::open_create_view_prompt(const std::string& sql, const std::string& base) {
  if (!check_action_allowed(GuardedOperation::CreateView, "Criar view")) return;
  // Checked before the prompt opens: SQL that cannot become a view ends in a toast, and no name is
  // asked for.
  auto select = db::single_select_for_view(sql, dialect());
  if (!select) {
    host().show_toast(ToastKind::Error, select.error());
    return;
  }
  // The prompt keeps the SELECT returned by the check, not the raw `sql`, and that text is what
  // create_view_requested later carries. The offered name is chosen against the listed tables and
  // views.
  open_prompt(create_view_prompt(offered_view_name(base, schema_.tables())),
              prompt_kind::CreateView{std::move(*select)});
}

}  // namespace tavoln::ui
