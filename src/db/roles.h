// The users tab's front door to PostgreSQL roles: the records, form and statements of
// db/postgres/roles, and their reads and runs on an engine-neutral Connection (another engine
// gets an error). The runs block on the network: background work only; the rest is pure.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/postgres/roles/role_form.h"
#include "db/postgres/roles/role_statements.h"
#include "db/postgres/roles/roles.h"

namespace tavoln::db {

std::expected<std::vector<RoleInfo>, std::string> load_roles(const Connection& connection);
std::expected<RoleGrants, std::string> load_role_grants(const Connection& connection,
                                                        const std::string& role);
// The save of a form: the verifier when a password was typed, then one batch.
std::expected<void, std::string> save_role(const Connection& connection, const RoleSavePlan& plan);
// The drop of a role, all or none (run_role_drop).
std::expected<void, std::string> drop_role(const Connection& connection,
                                           const std::string& saved_name, bool cascade);
// The statements as one batch, all or none.
std::expected<void, std::string> apply_role_batch(const Connection& connection,
                                                  const StatementList& statements);

}  // namespace tavoln::db
