// The front door of MySQL and MariaDB account administration for the screens: the records and
// statement builder of db/mysql/accounts, and its blocking reads, save and drop over a
// Connection. The blocking calls run on background work only; a connection of another engine
// gets an error.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/mysql/accounts/accounts.h"
#include "db/mysql/accounts/accounts_io.h"

namespace tavoln::db {

std::expected<MysqlAccountList, std::string> list_accounts(const Connection& connection);
std::expected<MysqlGrants, std::string> read_account_grants(const Connection& connection,
                                                            const MysqlAccount& account,
                                                            std::string_view database);
MysqlSaveOutcome save_account(const Connection& connection, const MysqlUserForm& form,
                              const MysqlFormTexts& texts, std::string_view database);
std::expected<void, std::string> drop_account(const Connection& connection,
                                              const MysqlAccount& account);
// The database a MySQL connection uses; empty for another engine.
std::string account_database(const Connection& connection);

inline constexpr const char* kAccountsOnlyMysql = "Esta conexão não é MySQL nem MariaDB";

}  // namespace tavoln::db
