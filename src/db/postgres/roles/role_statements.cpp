// Role and grant statements, the drop, the SCRAM verifier and the batch run.
#include "db/postgres/roles/role_statements.h"

#include <libpq-fe.h>

#include <algorithm>

#include "db/postgres/libpq_loader.h"
#include "db/postgres/table_access.h"
#include "db/postgres/util.h"
#include "db/sql/quoting.h"
#include "platform/try.h"

namespace tavoln::db {
namespace {

std::string join(const std::vector<std::string>& words, std::string_view sep) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += sep;
    out += w;
  }
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

std::string role_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string sql_text_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::array<std::string, 7> role_attributes(const RoleInfo& role) {
  return {role.can_login ? "LOGIN" : "NOLOGIN",
          role.superuser ? "SUPERUSER" : "NOSUPERUSER",
          role.create_db ? "CREATEDB" : "NOCREATEDB",
          role.create_role ? "CREATEROLE" : "NOCREATEROLE",
          role.inherit ? "INHERIT" : "NOINHERIT",
          "CONNECTION LIMIT " + std::to_string(role.conn_limit),
          "VALID UNTIL " + sql_text_literal(role.valid_until.value_or("infinity"))};
}

StatementList role_statements(const std::optional<RoleInfo>& saved, const RoleInfo& desired,
                              const std::optional<std::string>& password_value) {
  StatementList out;
  const std::string d = role_identifier(desired.name);
  const std::string password = password_value ? "PASSWORD " + *password_value : std::string();
  const auto wanted = role_attributes(desired);
  if (!saved) {
    std::string s = "CREATE ROLE " + d + " WITH " +
                    join(std::vector<std::string>(wanted.begin(), wanted.end()), " ");
    if (!password.empty()) s += " " + password;
    out.push_back(std::move(s));
  } else {
    if (saved->name != desired.name)
      out.push_back("ALTER ROLE " + role_identifier(saved->name) + " RENAME TO " + d);
    const auto had = role_attributes(*saved);
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < wanted.size(); ++i)
      if (had[i] != wanted[i]) changed.push_back(wanted[i]);
    if (!password.empty()) changed.push_back(password);
    if (!changed.empty()) out.push_back("ALTER ROLE " + d + " WITH " + join(changed, " "));
  }
  static const std::vector<std::string> kNone;
  const std::vector<std::string>& before = saved ? saved->member_of : kNone;
  for (const std::string& g : desired.member_of)
    if (!contains(before, g)) out.push_back("GRANT " + role_identifier(g) + " TO " + d);
  for (const std::string& g : before)
    if (!contains(desired.member_of, g))
      out.push_back("REVOKE " + role_identifier(g) + " FROM " + d);
  return out;
}

void grant_revoke_pair(StatementList& out, const std::string& target,
                       const std::vector<PrivilegeItem>& items, const std::string& role_ident) {
  std::vector<std::string> gained, lost;
  for (const PrivilegeItem& item : items) {
    if (item.after && !item.before) gained.emplace_back(item.word);
    if (item.before && !item.after) lost.emplace_back(item.word);
  }
  if (!gained.empty())
    out.push_back("GRANT " + join(gained, ", ") + " ON " + target + " TO " + role_ident);
  if (!lost.empty())
    out.push_back("REVOKE " + join(lost, ", ") + " ON " + target + " FROM " + role_ident);
}

StatementList grant_statements(const std::string& role, const RoleGrants& read,
                               const RoleGrants& edited) {
  StatementList out;
  const std::string r = role_identifier(role);
  grant_revoke_pair(out, "DATABASE " + role_identifier(edited.database),
                    {{"CONNECT", read.connect, edited.connect}}, r);
  for (const SchemaGrant& s : edited.schemas) {
    if (s.owner) continue;
    SchemaGrant before;
    for (const SchemaGrant& g : read.schemas)
      if (g.name == s.name) {
        before = g;
        break;
      }
    grant_revoke_pair(out, "SCHEMA " + role_identifier(s.name),
                      {{"USAGE", before.usage, s.usage}, {"CREATE", before.create, s.create}}, r);
  }
  for (const ObjectGrant& o : edited.objects) {
    if (o.owner) continue;
    TablePrivileges before;
    for (const ObjectGrant& g : read.objects)
      if (g.table.schema == o.table.schema && g.table.name == o.table.name) {
        before = g.privileges;
        break;
      }
    std::vector<PrivilegeItem> items;
    for (std::size_t p = 0; p < kTablePrivilegeCount; ++p)
      items.push_back({kTablePrivilegeWords[p], before[p], o.privileges[p]});
    grant_revoke_pair(out, "TABLE " + quote_relation(DbKind::Postgres, o.table), items, r);
  }
  return out;
}

StatementList role_drop_statements(const std::string& saved_name, bool cascade) {
  const std::string r = role_identifier(saved_name);
  StatementList out;
  if (cascade) {
    out.push_back("REASSIGN OWNED BY " + r + " TO CURRENT_USER");
    out.push_back("DROP OWNED BY " + r);
  }
  out.push_back("DROP ROLE " + r);
  return out;
}

std::string join_batch(const StatementList& statements) { return join(statements, ";\n"); }

std::string join_for_query_tab(const StatementList& statements) {
  std::string out;
  for (const std::string& s : statements) out += s + ";\n";
  return out;
}

std::expected<std::string, std::string> pg_password_verifier(const PostgresConnection& pg,
                                                             const std::string& role,
                                                             const std::string& password) {
  TAVOLN_TRY(auto lock, lock_pg_client(pg));
  // The algorithm is named: left to the server's password_encryption it could be md5.
  char* verifier =
      libpq().PQencryptPasswordConn(lock.conn(), password.c_str(), role.c_str(), "scram-sha-256");
  if (!verifier) return std::unexpected("Não foi possível preparar a senha para o servidor");
  std::string out(verifier);
  libpq().PQfreemem(verifier);
  return out;
}

std::expected<void, std::string> run_role_batch(const PostgresConnection& pg,
                                                const StatementList& statements) {
  return pg_batch_execute(pg, join_batch(statements));
}

}  // namespace tavoln::db
