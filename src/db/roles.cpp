// The roles front door: PostgreSQL only.
#include "db/roles.h"

namespace tavoln::db {
namespace {

// Puts one engine check before the role calls: each public function wraps its PostgreSQL call in a
// lambda and hands it to on_postgres. That runs the lambda on the PostgreSQL connection, or
// answers with kNotPostgres without running it. Arguments are captured by reference, which holds
// because the lambda has finished before on_postgres returns.
constexpr const char* kNotPostgres = "Usuários e permissões só estão disponíveis no PostgreSQL";

// The return type is taken from the lambda's own result, so one template serves the role list, the
// grants and the void runs; std::unexpected converts to whichever of these it is.
template <class Run>
auto on_postgres(const Connection& connection, Run&& run) -> decltype(run(PostgresConnection{})) {
  if (const auto* pg = std::get_if<PostgresConnection>(&connection.v)) return run(*pg);
  return std::unexpected(std::string(kNotPostgres));
}

}  // namespace

std::expected<std::vector<RoleInfo>, std::string> load_roles(const Connection& connection) {
  return on_postgres(connection, [](const PostgresConnection& pg) { return list_roles(pg); });
}

std::expected<RoleGrants, std::string> load_role_grants(const Connection& connection,
                                                        const std::string& role) {
  return on_postgres(connection,
                     [&](const PostgresConnection& pg) { return read_role_grants(pg, role); });
}

std::expected<void, std::string> save_role(const Connection& connection, const RoleSavePlan& plan) {
  return on_postgres(connection,
                     [&](const PostgresConnection& pg) { return run_role_save(pg, plan); });
}

std::expected<void, std::string> drop_role(const Connection& connection,
                                           const std::string& saved_name, bool cascade) {
  return on_postgres(connection, [&](const PostgresConnection& pg) {
    return run_role_drop(pg, saved_name, cascade);
  });
}

std::expected<void, std::string> apply_role_batch(const Connection& connection,
                                                  const StatementList& statements) {
  return on_postgres(connection,
                     [&](const PostgresConnection& pg) { return run_role_batch(pg, statements); });
}

}  // namespace tavoln::db
