// The account list, grants read, save run and drop on a locked MySQL session.
#include "db/mysql/accounts/accounts_io.h"

#include <variant>
#include <vector>

#include "db/base/messages.h"
#include "db/base/overloaded.h"
#include "db/mysql/runner.h"
#include "db/mysql/values.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// A cell's text; none for NULL or a missing cell.
std::optional<std::string> cell_text(const std::vector<FetchedValue>& row, std::size_t i) {
  // Short rows are accepted, so callers can ask for a column without checking the row's width
  // first.
  if (i >= row.size()) return std::nullopt;
  return std::visit(
      Overloaded{[](const std::monostate&) -> std::optional<std::string> { return std::nullopt; },
                 [](std::int64_t v) -> std::optional<std::string> { return std::to_string(v); },
                 [](double v) -> std::optional<std::string> { return std::to_string(v); },
                 [](const FetchedNumeric& v) -> std::optional<std::string> { return v.text; },
                 [](const FetchedText& v) -> std::optional<std::string> { return v.text; },
                 [](const FetchedBytes& v) -> std::optional<std::string> {
                   // The bytes are taken as text unchanged, for servers that return these columns
                   // as binary strings.
                   return std::string(v.bytes.begin(), v.bytes.end());
                 }},
      row[i]);
}

using Rows = std::vector<std::vector<FetchedValue>>;

// Both the rows and the error are moved out, and the rest of the statement's result is dropped.
std::expected<Rows, MysqlError> query_rows(st_mysql* client, std::string_view sql,
                                           std::size_t limit) {
  auto ran = mysql_run_statement(client, sql, 0, limit);
  if (!ran) return std::unexpected(std::move(ran.error()));
  return std::move(ran->rows);
}

// Falls back to true when the mode cannot be read or is NULL, because MySQL treats the backslash
// as an escape unless the mode says otherwise.
bool session_backslash_escapes(st_mysql* client) {
  auto rows = query_rows(client, "SELECT @@SESSION.sql_mode", 1);
  if (!rows || rows->empty()) return true;
  const auto mode = cell_text(rows->front(), 0);
  return !mode || sql_mode_backslash_escapes(*mode);
}

}  // namespace

// The server's own message stays in parentheses, since the first code covers both an existing and
// a missing account and the number alone cannot tell them apart.
std::string mysql_account_error_text(const MysqlError& error) {
  switch (error.code) {
    case 1396:
      return "A operação com a conta falhou: ela já existe ou não existe (" + error.message + ")";
    case 1141:
    case 1147: return "A conta não tem essa permissão (" + error.message + ")";
    default: return translate_mysql_error(error);
  }
}

// The session stays locked for the whole call, so the accounts and the sql_mode come from the same
// session with no other user of it in between.
std::expected<MysqlAccountList, std::string> list_mysql_accounts(const MysqlConnection& connection) {
  TAVOLN_TRY(auto lock, lock_mysql_conn(connection));
  st_mysql* client = lock.client();
  // Older servers and MariaDB's mysql.user view lack account_locked; MariaDB keeps it in the
  // JSON of mysql.global_priv. The last form lists every account as unlocked.
  static constexpr std::string_view kReads[] = {
      "SELECT User, Host, account_locked FROM mysql.user ORDER BY User, Host",
      "SELECT User, Host, IF(JSON_VALUE(Priv, '$.account_locked') IN ('true', '1'), 'Y', 'N') "
      "FROM mysql.global_priv ORDER BY User, Host",
      "SELECT User, Host, 'N' FROM mysql.user ORDER BY User, Host"};
  // A placeholder error; the loop overwrites it, as there is at least one form to try.
  std::expected<Rows, MysqlError> rows = std::unexpected(MysqlError{});
  // Any failure moves on to the next form, not just a missing column or table. The first success
  // ends the loop, and an empty list counts as success. If all forms fail, the error reported is
  // that of the last one.
  for (std::string_view sql : kReads) {
    rows = query_rows(client, sql, kMysqlAccountListLimit);
    if (rows) break;
  }
  if (!rows)
    return std::unexpected("Não foi possível listar os usuários (" +
                           translate_mysql_error(rows.error()) +
                           "). É preciso permissão de leitura em mysql.user (um administrador, "
                           "como o root).");
  MysqlAccountList out;
  out.accounts.reserve(rows->size());
  for (const auto& row : *rows) {
    MysqlAccount a;
    a.user = cell_text(row, 0).value_or("");
    a.host = cell_text(row, 1).value_or("");
    const auto locked = cell_text(row, 2);
    // A missing or NULL cell counts as unlocked.
    a.locked = locked && (*locked == "Y" || *locked == "y");
    out.accounts.push_back(std::move(a));
  }
  out.backslash_escapes = session_backslash_escapes(client);
  return out;
}

// Reads every grant line of the account, but only those on `database` as a whole reach the flags;
// the full lines are kept beside them in the result.
std::expected<MysqlGrants, std::string> read_mysql_grants(const MysqlConnection& connection,
                                                          const MysqlAccount& account,
                                                          std::string_view database) {
  TAVOLN_TRY(auto lock, lock_mysql_conn(connection));
  auto rows = query_rows(lock.client(), "SHOW GRANTS FOR " + mysql_account_name(account),
                         kMysqlGrantLinesLimit);
  if (!rows) return std::unexpected(mysql_account_error_text(rows.error()));
  std::vector<std::string> lines;
  lines.reserve(rows->size());
  // A NULL cell becomes an empty line, which the parser skips, so the lines still match the
  // server's rows one to one.
  for (const auto& row : *rows) lines.push_back(cell_text(row, 0).value_or(""));
  return parse_mysql_grants(std::move(lines), database);
}

// Runs the plan one statement at a time and stops at the first failure. MySQL commits account
// statements implicitly, so those already run stay in force. The outcome therefore tells how many
// of the total were applied and under which name the account now exists.
MysqlSaveOutcome run_mysql_user_save(const MysqlConnection& connection, const MysqlUserForm& form,
                                     const MysqlFormTexts& texts, std::string_view database) {
  MysqlSaveOutcome out;
  const std::optional<MysqlAccount> listed =
      form.saved_account ? std::optional(form.saved_account->account) : std::nullopt;
  // Until a statement says otherwise, the server holds the account as listed, or none at all for a
  // new one.
  out.on_server = listed;
  auto lock = lock_mysql_conn(connection);
  if (!lock) {
    // A failed lock is reported inside the outcome, with applied and total untouched, because this
    // function returns a plain struct and not an expected.
    out.error = lock.error();
    return out;
  }
  st_mysql* client = lock->client();
  // The mode in force on this very session decides how the password literal is read.
  const bool backslash_escapes = session_backslash_escapes(client);
  // Built here and not taken from the caller, so the quoting fits this session. The password goes
  // in as a real literal, the default of the last parameter, so these texts are not for display.
  auto plan = mysql_user_save_statements(form, texts, database, backslash_escapes);
  // The form is present, so an empty plan can only mean that its grants are still loading.
  // Comparing against unread grants would produce wrong changes.
  if (!plan) {
    out.error = "As permissões da conta ainda estão sendo lidas";
    return out;
  }
  out.account = plan->account;
  // Zero when nothing was changed; the loop is then skipped and the outcome carries no error.
  out.total = plan->statements.size();
  for (const std::string& statement : plan->statements) {
    auto ran = mysql_run_statement(client, statement, 0, 0);
    if (!ran) {
      // The connection itself failed, so the time of last use is cleared and no longer vouches for
      // a recently working session. The lock is still held, which the write to the shared session
      // requires.
      if (is_mysql_io_error(ran.error().code)) {
        MysqlSession& session = lock->shared().session;
        session.mutex.assert_held();  // by `lock`
        session.last_use = {};
      }
      out.error = mysql_account_error_text(ran.error());
      break;
    }
    // CREATE USER and RENAME USER come first: once one ran, the account has its new name.
    if (out.applied == 0 && (!listed || statement.starts_with("RENAME USER ")))
      out.on_server = plan->account;
    // Counted after the check above, which relies on zero to recognise the first statement.
    ++out.applied;
  }
  return out;
}

// The account is named exactly as passed in, user and host together, so the same user under
// another host is untouched.
std::expected<void, std::string> drop_mysql_account(const MysqlConnection& connection,
                                                    const MysqlAccount& account) {
  TAVOLN_TRY(auto lock, lock_mysql_conn(connection));
  auto ran = mysql_run_statement(lock.client(), mysql_drop_user_statement(account), 0, 0);
  if (!ran) return std::unexpected(mysql_account_error_text(ran.error()));
  return {};
}

}  // namespace tavoln::db
