// Confirmation texts, the guard and the outcome toasts.
#include "screens/workspace/confirm.h"

#include <fmt/format.h>

#include "components/ui/builders.h"
#include "db/base/messages.h"
#include "db/base/overloaded.h"
#include "screens/workspace/sidebar/sidebar_rows.h"

namespace tavoln::ui {

namespace {

// Builds the texts of the workspace's destructive confirmations, decides which operations a
// connection refuses, and words the toasts shown afterwards. Each builder returns a PendingConfirm
// whose action variant carries what the later step needs, so the texts and the target travel
// together. The two refusal functions take the connection's state as arguments and return either a
// ready message or nothing. Portuguese gender runs through the wording: this predicate picks the
// ending for routines, in the question as well as in the toast, while tables and views are
// feminine throughout.
bool routine_is_masculine(db::RoutineKind kind) { return kind == db::RoutineKind::Trigger; }

}  // namespace

PendingConfirm drop_object_confirm(db::QualifiedName name, std::string display, bool is_view) {
  PendingConfirm c;
  c.title = fmt::format("Excluir \"{}\"?", display);
  c.message = is_view ? "A view será removida (os dados das tabelas não são afetados)."
                      : "A tabela e todos os seus dados serão removidos do banco. Esta ação não "
                        "pode ser desfeita.";
  c.confirm_label = fmt::format("Excluir {}", is_view ? "view" : "tabela");
  // Must stay after the texts above: it moves `display` out, and the title is formatted from it.
  c.action = confirm_action::DropObject{std::move(name), std::move(display), is_view};
  return c;
}

PendingConfirm drop_routine_confirm(db::RoutineRef routine, std::string display) {
  // One gender choice drives three places: the article, the participle and the pronoun ending. A
  // trigger gives "O … removido … recriá-lo", any other kind "A … removida … recriá-la".
  const bool masc = routine_is_masculine(routine.kind);
  const char* ending = masc ? "o" : "a";
  PendingConfirm c;
  c.title = fmt::format("Excluir \"{}\"?", display);
  c.message = fmt::format(
      "{} {} será removid{} do banco. Esta ação não pode ser desfeita (o \"Abrir definição\" "
      "mostra o SQL para recriá-l{}).",
      masc ? "O" : "A", routine_kind_word(routine.kind), ending, ending);
  c.confirm_label = fmt::format("Excluir {}", routine_kind_word(routine.kind));
  // Last, because the message and label still read `routine.kind` and the title reads `display`.
  c.action = confirm_action::DropRoutine{std::move(routine), std::move(display)};
  return c;
}

PendingConfirm truncate_confirm(db::QualifiedName name, std::string display) {
  PendingConfirm c;
  c.title = fmt::format("Esvaziar \"{}\"?", display);
  c.message =
      "Todas as linhas serão apagadas. A estrutura da tabela continua. Esta ação não pode ser "
      "desfeita.";
  c.confirm_label = "Apagar todas as linhas";
  c.action = confirm_action::Truncate{std::move(name), std::move(display)};
  return c;
}

PendingConfirm delete_saved_query_confirm(std::uint64_t id, std::string_view name) {
  // Only the id goes into the action; the name serves the title alone, so a view is enough here.
  return {fmt::format("Excluir \"{}\"?", name),
          "A consulta salva sai da barra lateral. Se estiver aberta, a aba continua como "
          "rascunho.",
          "Excluir consulta", confirm_action::DeleteSavedQuery{id}, true};
}

PendingConfirm delete_snippet_confirm(std::uint64_t id, std::string_view name) {
  return {fmt::format("Excluir \"{}\"?", name),
          "O snippet sai da barra lateral e do auto-complete, em todas as conexões.",
          "Excluir snippet", confirm_action::DeleteSnippet{id}, true};
}

// Chosen by the action's type: an action that writes the database yields a label, one that doesn't
// yields null and passes even on a read-only connection.
std::optional<std::string> read_only_refusal(const ConfirmAction& action, bool read_only) {
  if (!read_only) return std::nullopt;
  // One lambda per alternative, with no catch-all, so a new ConfirmAction doesn't compile until
  // someone decides here whether it writes the database. The explicit return type is needed
  // because std::visit wants the same type from each lambda, and a bare nullptr would deduce
  // another.
  const char* label = std::visit(
      db::Overloaded{
          [](const confirm_action::DropObject&) -> const char* { return "Excluir"; },
          [](const confirm_action::DropRoutine&) -> const char* { return "Excluir"; },
          [](const confirm_action::Truncate&) -> const char* { return "Esvaziar tabela"; },
          // The rest changes tabs and stored files, not the database.
          [](const confirm_action::CloseTab&) -> const char* { return nullptr; },
          [](const confirm_action::CloseTabs&) -> const char* { return nullptr; },
          [](const confirm_action::DeleteSavedQuery&) -> const char* { return nullptr; },
          [](const confirm_action::DeleteSnippet&) -> const char* { return nullptr; },
          [](const confirm_action::SwitchDatabase&) -> const char* { return nullptr; },
          [](const confirm_action::LeaveWorkspace&) -> const char* { return nullptr; },
          [](const confirm_action::ReloadTables&) -> const char* { return nullptr; },
          [](const confirm_action::Restore&) -> const char* { return "Restaurar backup"; },
          // A retried backup writes a file; a retried restore was refused before it was asked.
          [](const confirm_action::RetryTool&) -> const char* { return nullptr; }},
      action);
  if (!label) return std::nullopt;
  return fmt::format("{}: a conexão está em modo somente leitura", label);
}

// Two independent reasons to refuse: the operation writes and the connection is read-only, or the
// operation needs a server and the dialect is SQLite. `label` opens either message.
std::optional<std::string> guard_refusal(GuardedOperation operation, std::string_view label,
                                         db::DbKind dialect, bool read_only) {
  bool refused_read_only = false;
  bool refused_sqlite = false;
  switch (operation) {
    // These are refused by read-only mode alone; the dialect plays no part, so SQLite may run them
    // when writable.
    case GuardedOperation::RestoreBackup:
    case GuardedOperation::Import:
    case GuardedOperation::DesignTables:
    case GuardedOperation::DuplicateTable:
    case GuardedOperation::CreateView: refused_read_only = read_only; break;
    // These are refused by dialect alone: on a read-only PostgreSQL connection both still pass.
    case GuardedOperation::ManageUsers:
    case GuardedOperation::ActivityMonitor: refused_sqlite = dialect == db::DbKind::Sqlite; break;
  }
  if (!refused_read_only && !refused_sqlite) return std::nullopt;
  // Tests the connection and not `refused_read_only`, so when both reasons could apply the
  // read-only text wins: ManageUsers on a read-only SQLite file mentions read-only mode, on a
  // writable one SQLite.
  if (read_only) return fmt::format("{}: a conexão está em modo somente leitura", label);
  return fmt::format("{} ainda não está disponível para {}", label, "SQLite");
}

std::optional<std::string> confirm_command(const PendingConfirm& confirm) {
  // get_if gives null for any other alternative, so only a retry carries a command.
  if (const auto* retry = std::get_if<confirm_action::RetryTool>(&confirm.action))
    return retry->install_command;
  return std::nullopt;
}

PendingConfirm reload_tables_confirm(std::string_view table, const std::vector<std::string>& labels,
                                     confirm_action::ReloadTables action) {
  // Quotes each caption and joins them: the tabs a and b become "a", "b" with the quotes included.
  std::string list;
  for (const std::string& l : labels) {
    if (!list.empty()) list += ", ";
    list += "\"" + l + "\"";
  }
  // The singular text has no count, so it needs exactly one label; any other number takes the
  // plural form, which prints the count and puts the list in parentheses.
  std::string message =
      labels.size() == 1
          ? fmt::format(
                "A tabela \"{}\" mudou no banco, e a aba {} tem alterações que ainda não "
                "foram gravadas. Recarregar a aba descarta essas alterações.",
                table, list)
          : fmt::format(
                "A tabela \"{}\" mudou no banco, e {} abas têm alterações que ainda não "
                "foram gravadas ({}). Recarregar as abas descarta essas alterações.",
                table, labels.size(), list);
  return {"Descartar alterações?", std::move(message), "Descartar e recarregar", std::move(action),
          true};
}

// The ending is fixed because both things this toast can name, "tabela" and "view", are feminine
// in these texts.
std::string drop_object_done_toast(std::string_view display) {
  return fmt::format("\"{}\" excluída", display);
}

std::string drop_routine_done_toast(std::string_view display, db::RoutineKind kind) {
  return fmt::format("\"{}\" excluíd{}", display, routine_is_masculine(kind) ? "o" : "a");
}

// The suffix goes in twice, since noun and participle must both agree with the number of rows.
std::string truncate_done_toast(std::uint64_t rows, std::string_view display) {
  return fmt::format("{} linha{} apagada{} de \"{}\"", format_thousands(rows), db::plural_s(rows),
                     db::plural_s(rows), display);
}

}  // namespace tavoln::ui
