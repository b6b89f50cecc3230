// The CREATE ROLE / ALTER ROLE / GRANT / REVOKE statements that bring a role on the server in
// line with the users tab's editor, the statements of a drop, and the run of a save on the
// server (the password sent only as a SCRAM-SHA-256 verifier). Building statements is pure and
// callable from any thread; pg_password_verifier and run_role_batch block: background only.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/postgres/roles/roles.h"
#include "db/postgres/session.h"

namespace tavoln::db {

using StatementList = std::vector<std::string>;  // one statement each, no final ";"

// "name" with inner double quotes doubled.
std::string role_identifier(std::string_view name);
// 'text' with inner single quotes doubled; backslashes as they are.
std::string sql_text_literal(std::string_view text);

// LOGIN/NOLOGIN, SUPERUSER, CREATEDB, CREATEROLE, INHERIT, CONNECTION LIMIT n, VALID UNTIL '...'.
std::array<std::string, 7> role_attributes(const RoleInfo& role);

// What follows " PASSWORD " in a statement: the verifier's literal for the server, or, for
// text shown to the user, a mask that is no valid SQL (so it can never set a password).
inline constexpr const char* kMaskedPassword = "<senha oculta>";

// `password_value`: none when no password was typed; else the text written after PASSWORD.
StatementList role_statements(const std::optional<RoleInfo>& saved, const RoleInfo& desired,
                              const std::optional<std::string>& password_value);

struct PrivilegeItem {
  const char* word;
  bool before = false;
  bool after = false;
};

// Appends GRANT gained ... TO r, then REVOKE lost ... FROM r, for one target.
void grant_revoke_pair(StatementList& out, const std::string& target,
                       const std::vector<PrivilegeItem>& items, const std::string& role_ident);

// The differences between the grants as read and as edited, for `role`. Objects are matched
// by schema and name; owned schemas and objects give nothing.
StatementList grant_statements(const std::string& role, const RoleGrants& read,
                               const RoleGrants& edited);

// The drop of a saved role: with `cascade`, its objects pass to the current user and its
// privileges in this database go first.
StatementList role_drop_statements(const std::string& saved_name, bool cascade);

// Statements joined for one simple-protocol batch: ";" and a line break between them.
std::string join_batch(const StatementList& statements);
// The text a query tab receives: each statement followed by ";" and a line feed.
std::string join_for_query_tab(const StatementList& statements);

// PostgreSQL's stored SCRAM-SHA-256 form of `password`, computed by the client library on
// the session (fresh salt per call). Locks the client.
std::expected<std::string, std::string> pg_password_verifier(const PostgresConnection& pg,
                                                             const std::string& role,
                                                             const std::string& password);

// Drops the role, with `cascade` first REASSIGN OWNED and DROP OWNED (joining the role when
// the user may, as an admin with CREATEROLE may), all or nothing. When objects still depend
// on the role the error names them in Portuguese: what it owns, where it has privileges
// (those that others granted only they or a superuser can revoke), other databases. Locks
// the client.
std::expected<void, std::string> run_role_drop(const PostgresConnection& pg,
                                               const std::string& saved_name, bool cascade);

// Runs the statements as one batch: all of them or none (pg_batch_execute).
std::expected<void, std::string> run_role_batch(const PostgresConnection& pg,
                                                const StatementList& statements);

}  // namespace tavoln::db
