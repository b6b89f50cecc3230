// Stand-ins for engine entry points until their engine defines them; each fails with a
// clear message. Delete a stand-in when its engine defines the real one.
#include "db/postgres/engines.h"

namespace tavoln::db {

namespace {
constexpr const char* kNotYet = "Este banco de dados ainda não está disponível nesta versão";
}

std::expected<Connection, std::string> connect_mysql(const MysqlConnectOptions&,
                                                     const MysqlConfig&) {
  return std::unexpected(kNotYet);
}

}  // namespace tavoln::db
