// The account front door: MySQL and MariaDB only.
#include "db/accounts.h"

namespace tavoln::db {

// Each call tests the Connection's variant for a MysqlConnection and passes the work on to the
// MySQL account code, returning its result unchanged. Another engine is turned away before any
// statement runs: calls that can fail give kAccountsOnlyMysql, and the database lookup gives an
// empty string. Nothing is kept between calls, so the order of calls is up to the screens.
std::expected<MysqlAccountList, std::string> list_accounts(const Connection& connection) {
  if (const auto* my = std::get_if<MysqlConnection>(&connection.v)) return list_mysql_accounts(*my);
  return std::unexpected(std::string(kAccountsOnlyMysql));
}

std::expected<MysqlGrants, std::string> read_account_grants(const Connection& connection,
                                                            const MysqlAccount& account,
                                                            std::string_view database) {
  if (const auto* my = std::get_if<MysqlConnection>(&connection.v))
    return read_mysql_grants(*my, account, database);
  return std::unexpected(std::string(kAccountsOnlyMysql));
}

MysqlSaveOutcome save_account(const Connection& connection, const MysqlUserForm& form,
                              const MysqlFormTexts& texts, std::string_view database) {
  if (const auto* my = std::get_if<MysqlConnection>(&connection.v))
    return run_mysql_user_save(*my, form, texts, database);
  // MysqlSaveOutcome carries its error in a field, so the refusal goes there and the other fields
  // keep their defaults.
  MysqlSaveOutcome out;
  out.error = kAccountsOnlyMysql;
  return out;
}

std::expected<void, std::string> drop_account(const Connection& connection,
                                              const MysqlAccount& account) {
  if (const auto* my = std::get_if<MysqlConnection>(&connection.v))
    return drop_mysql_account(*my, account);
  return std::unexpected(std::string(kAccountsOnlyMysql));
}

std::string account_database(const Connection& connection) {
  // A null shared config also gives an empty name, so an empty result does not prove another
  // engine.
  if (const auto* my = std::get_if<MysqlConnection>(&connection.v))
    return my->shared->config ? my->shared->config->database : std::string();
  return {};
}

}  // namespace tavoln::db
