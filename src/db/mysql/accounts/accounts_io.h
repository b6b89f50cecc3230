// The blocking side of MySQL and MariaDB accounts: the account list with its fallbacks and the
// session's backslash mode, one account's grants, the save run and the drop. Each call holds
// the session lock for its whole run; call only from background work, on a copy of the
// connection of its own.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/mysql/accounts/accounts.h"
#include "db/mysql/connection.h"

namespace tavoln::db {

inline constexpr std::size_t kMysqlAccountListLimit = 100000;
inline constexpr std::size_t kMysqlGrantLinesLimit = 10000;

// The error is worded for the user ("Não foi possível listar os usuários (...)").
std::expected<MysqlAccountList, std::string> list_mysql_accounts(const MysqlConnection& connection);

// The server's error, translated, on failure.
std::expected<MysqlGrants, std::string> read_mysql_grants(const MysqlConnection& connection,
                                                          const MysqlAccount& account,
                                                          std::string_view database);

// What a save did: how many statements ran before the first failure (all of them when
// `error` is none), and which name the account has on the server afterwards (none: it does
// not exist there, a new account whose CREATE USER failed).
struct MysqlSaveOutcome {
  std::size_t applied = 0;
  std::size_t total = 0;
  std::optional<std::string> error;
  MysqlAccount account;                  // the plan's account
  std::optional<MysqlAccount> on_server;
};

// Under one hold of the session lock: reads the session's sql_mode, builds the statements
// with its backslash rule (the password literal depends on it) and runs them one at a time,
// never through the script splitter, stopping at the first failure. REQUIRES: the form is
// open and not loading.
MysqlSaveOutcome run_mysql_user_save(const MysqlConnection& connection, const MysqlUserForm& form,
                                     const MysqlFormTexts& texts, std::string_view database);

std::expected<void, std::string> drop_mysql_account(const MysqlConnection& connection,
                                                    const MysqlAccount& account);

// A server error of an account statement in Portuguese.
std::string mysql_account_error_text(const MysqlError& error);

}  // namespace tavoln::db
