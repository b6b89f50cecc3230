// Stand-ins for the SQLite and MySQL engine entry points until those engines land; each
// fails with a clear message. Delete a stand-in when its engine defines the real one.
#include "db/postgres/engines.h"

namespace tavoln::db {

namespace {
constexpr const char* kNotYet = "Este banco de dados ainda não está disponível nesta versão";
}

std::expected<Connection, std::string> open_mysql(const MysqlConnectOptions&,
                                                  const MysqlConfig&) {
  return std::unexpected(kNotYet);
}

std::expected<ScriptResults, std::string> run_mysql_script(const MysqlConnection&,
                                                           std::string_view, std::uint64_t,
                                                           std::uint64_t) {
  return std::unexpected(kNotYet);
}

std::expected<void, std::string> mysql_ping_or_reconnect(const MysqlConnection&) {
  return std::unexpected(kNotYet);
}

void mysql_kill_query_thread(std::shared_ptr<const MysqlConnectOptions>, std::uint32_t) {}

}  // namespace tavoln::db
