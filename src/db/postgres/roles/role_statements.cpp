// Role and grant statements, the drop, the SCRAM verifier and the batch run.
#include "db/postgres/roles/role_statements.h"

#include <libpq-fe.h>

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "db/postgres/libpq_loader.h"
#include "db/postgres/table_access.h"
#include "db/postgres/util.h"
#include "db/sql/quoting.h"
#include "platform/try.h"

namespace tavoln::db {
namespace {

// The separator goes in once `out` holds text, so {a, b} with ", " gives "a, b", an empty list
// gives an empty string, and leading empty words leave no separator behind.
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

// What a PostgreSQL object kind (pg_identify_object's type) is called in the users tab.
std::string object_kind_text(std::string_view type) {
  static constexpr std::pair<std::string_view, std::string_view> kKinds[] = {
      {"table", "tabela"},
      {"table column", "coluna"},
      {"view", "visão"},
      {"view column", "coluna"},
      {"materialized view", "visão materializada"},
      {"foreign table", "tabela externa"},
      {"sequence", "sequência"},
      {"index", "índice"},
      {"schema", "esquema"},
      {"function", "função"},
      {"procedure", "procedimento"},
      {"aggregate", "agregação"},
      {"type", "tipo"},
      {"domain", "domínio"},
      {"database", "banco"},
      {"language", "linguagem"},
      {"large object", "objeto grande"},
      {"foreign-data wrapper", "wrapper de dados externos"},
      {"server", "servidor externo"},
      {"default acl", "permissões padrão"},
      {"event trigger", "gatilho de evento"},
      {"publication", "publicação"},
      {"subscription", "assinatura"},
      {"policy", "política"},
  };
  // The whole type must match, so "table" does not catch "table column". A kind with no entry,
  // such as "operator", is shown under PostgreSQL's own name by the return below.
  for (const auto& [from, to] : kKinds)
    if (type == from) return std::string(to);
  return std::string(type);
}

// "a", "a e b", "a, b e c", at most five named and the rest counted.
std::string listed(const std::vector<std::string>& items) {
  constexpr std::size_t kNamed = 5;
  std::vector<std::string> shown(
      items.begin(), items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), kNamed)));
  // The count becomes one more item, so the loop below joins it like a name: seven items a to g
  // come out as "a, b, c, d, e e mais 2".
  if (items.size() > kNamed) shown.push_back(fmt::format("mais {}", items.size() - kNamed));
  std::string out;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i) out += i + 1 == shown.size() ? " e " : ", ";
    out += shown[i];
  }
  return out;
}

// What still ties the role to something, as the users tab says it after a failed DROP ROLE.
// REQUIRES: the client lock is held; the session is not in a failed transaction.
std::string role_leftovers_text(PGconn* conn, const std::string& role, bool cascade) {
  const char* params[] = {role.c_str()};
  // pg_shdepend is shared by the whole cluster. A dbid of 0 marks a shared object; those rows and
  // the current database's form the "here" group. The CASE limits pg_identify_object to that
  // group, because it looks oids up in the current database's catalogs and could not name another
  // database's object. Pin entries (deptype 'p') are left out. Sorting "here" first means the
  // 500-row limit cuts rows of other databases before local ones.
  PgResult r(libpq().PQexecParams(
      conn,
      "SELECT s.dbid IN (0, (SELECT oid FROM pg_catalog.pg_database"
      "    WHERE datname = pg_catalog.current_database())) AS here,"
      "  CASE WHEN s.dbid IN (0, (SELECT oid FROM pg_catalog.pg_database"
      "    WHERE datname = pg_catalog.current_database()))"
      "    THEN (pg_catalog.pg_identify_object(s.classid, s.objid, s.objsubid)).type END,"
      "  CASE WHEN s.dbid IN (0, (SELECT oid FROM pg_catalog.pg_database"
      "    WHERE datname = pg_catalog.current_database()))"
      "    THEN (pg_catalog.pg_identify_object(s.classid, s.objid, s.objsubid)).identity END,"
      "  s.deptype, d.datname"
      " FROM pg_catalog.pg_shdepend s LEFT JOIN pg_catalog.pg_database d ON d.oid = s.dbid"
      " WHERE s.refclassid = 'pg_catalog.pg_authid'::pg_catalog.regclass"
      "  AND s.refobjid = (SELECT oid FROM pg_catalog.pg_roles WHERE rolname = $1)"
      "  AND s.deptype <> 'p'"
      " ORDER BY 1 DESC, 5, 2, 3 LIMIT 500",
      1, nullptr, params, nullptr, nullptr, 0));
  std::vector<std::string> owned, privileges, databases;
  // A failed query is not reported: the three lists stay empty and the message falls back on its
  // general wording.
  if (r && libpq().PQresultStatus(r.get()) == PGRES_TUPLES_OK) {
    for (int i = 0; i < libpq().PQntuples(r.get()); ++i) {
      const auto cell = [&](int c) { return std::string(libpq().PQgetvalue(r.get(), i, c)); };
      // Rows of another database carry no type or identity, just the database's name, which is
      // listed once however many rows it has.
      if (cell(0) != "t") {
        if (!contains(databases, "\"" + cell(4) + "\"")) databases.push_back("\"" + cell(4) + "\"");
        continue;
      }
      std::string object = object_kind_text(cell(1)) + " " + cell(2);
      // Deptype 'o' is ownership; whatever other dependency remains is told as a privilege.
      std::vector<std::string>& into = cell(3) == "o" ? owned : privileges;
      // Duplicates are found on the finished text, such as "tabela public.pedidos", so rows that
      // read alike are named once.
      if (!contains(into, object)) into.push_back(std::move(object));
    }
  }
  std::vector<std::string> parts;
  if (!owned.empty()) parts.push_back("é dono de: " + listed(owned));
  if (!privileges.empty()) parts.push_back("tem permissões em: " + listed(privileges));
  if (!databases.empty())
    parts.push_back(
        "tem objetos ou permissões em outro banco, que a transferência não alcança "
        "daqui: " +
        listed(databases));
  std::string out = "\"" + role + "\" ainda ";
  if (parts.empty()) out += "é dono de objetos ou tem permissões";
  // With one owned table and one privilege the text reads: "ana" ainda é dono de: tabela public.a;
  // tem permissões em: esquema public.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += "; ";
    out += parts[i];
  }
  out += ".";
  // Without cascade the advice is to turn it on. With cascade, DROP OWNED has already run, so the
  // privileges still found here are ones it could not remove.
  if (!cascade) out += " Ao excluir, marque \"Também transferir os objetos dele\".";
  else if (!privileges.empty())
    out +=
        " Essas permissões foram dadas por outros usuários: só quem as deu ou um superusuário "
        "pode tirá-las.";
  // The last sentence holds because run_role_drop returns this text as its error without reaching
  // the commit.
  return out + " Nada foi alterado.";
}

}  // namespace

// Quoting is unconditional, so the server does not fold the case of a name like Ana and accepts
// spaces or reserved words. The name a"b becomes "a""b".
std::string role_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// The text d'or becomes 'd''or'. Backslashes are ordinary characters in such a literal under
// standard_conforming_strings, PostgreSQL's default.
std::string sql_text_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

// The order is fixed and each slot holds one attribute, because role_statements compares two of
// these arrays index by index. A missing expiry is written as 'infinity', so clearing a date
// yields a clause that really removes it instead of no clause.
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
  // The value is pasted in as it stands, so a caller that means to run the statement must pass a
  // complete, quoted literal. An empty string here means there is no clause to add.
  const std::string password = password_value ? "PASSWORD " + *password_value : std::string();
  const auto wanted = role_attributes(desired);
  if (!saved) {
    std::string s = "CREATE ROLE " + d + " WITH " +
                    join(std::vector<std::string>(wanted.begin(), wanted.end()), " ");
    if (!password.empty()) s += " " + password;
    out.push_back(std::move(s));
  } else {
    // The rename goes first because the statements after it, memberships included, address the
    // role as `d`, its new name.
    if (saved->name != desired.name)
      out.push_back("ALTER ROLE " + role_identifier(saved->name) + " RENAME TO " + d);
    // Only slots whose text differs are sent. If the limit goes from -1 to 5 and nothing else
    // changes, the result is one ALTER ROLE with CONNECTION LIMIT 5. A typed password counts as a
    // change by itself, since there is no saved one to compare with.
    const auto had = role_attributes(*saved);
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < wanted.size(); ++i)
      if (had[i] != wanted[i]) changed.push_back(wanted[i]);
    if (!password.empty()) changed.push_back(password);
    if (!changed.empty()) out.push_back("ALTER ROLE " + d + " WITH " + join(changed, " "));
  }
  // A new role is compared with an empty list, so its memberships all become grants. kNone is
  // static and const like saved->member_of, which lets `before` refer to either without a copy.
  static const std::vector<std::string> kNone;
  const std::vector<std::string>& before = saved ? saved->member_of : kNone;
  // With {a, b} wanted and {b, c} saved, this grants a, the next loop revokes c, and b gives
  // nothing.
  for (const std::string& g : desired.member_of)
    if (!contains(before, g)) out.push_back("GRANT " + role_identifier(g) + " TO " + d);
  for (const std::string& g : before)
    if (!contains(desired.member_of, g))
      out.push_back("REVOKE " + role_identifier(g) + " FROM " + d);
  return out;
}

// Items whose two flags agree give nothing. SELECT going from false to true and INSERT from true
// to false yield one GRANT SELECT and one REVOKE INSERT. `target` and `role_ident` are inserted
// unchanged, so they must arrive already quoted, `target` with its leading keyword.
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

// The walk follows `edited`, so an entry present only in `read` yields no statement. `role` must
// be the name the server knows when these run, which after a rename is the new one.
StatementList grant_statements(const std::string& role, const RoleGrants& read,
                               const RoleGrants& edited) {
  StatementList out;
  const std::string r = role_identifier(role);
  grant_revoke_pair(out, "DATABASE " + role_identifier(edited.database),
                    {{"CONNECT", read.connect, edited.connect}}, r);
  for (const SchemaGrant& s : edited.schemas) {
    if (s.owner) continue;
    // Stays default-built when `read` has no schema of this name, and then serves as the earlier
    // state.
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
    // One index serves the word and both flag sets, so kTablePrivilegeWords and TablePrivileges
    // must keep the same order.
    for (std::size_t p = 0; p < kTablePrivilegeCount; ++p)
      items.push_back({kTablePrivilegeWords[p], before[p], o.privileges[p]});
    grant_revoke_pair(out, "TABLE " + quote_relation(DbKind::Postgres, o.table), items, r);
  }
  return out;
}

// REASSIGN must come before DROP OWNED, which drops whatever the role still owns in this database;
// the other way round the objects would be lost instead of handed over. run_role_drop builds its
// own copies of these statements, so a change here has to be made there too.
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

// Two statements A and B give "A;\nB", with nothing after the last; join_for_query_tab ends B with
// ";\n" as well.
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
  // libpq allocated the buffer, so libpq's own function has to release it, after the copy into
  // `out`.
  libpq().PQfreemem(verifier);
  return out;
}

// The work runs in one transaction, and commit is reached only when the drop has succeeded. The
// client lock is taken first and covers the leftovers query too.
std::expected<void, std::string> run_role_drop(const PostgresConnection& pg,
                                               const std::string& saved_name, bool cascade) {
  TAVOLN_TRY(auto lock, lock_pg_client(pg));
  PGconn* conn = lock.conn();
  TAVOLN_TRY(auto work, PgOwnWork::begin(conn));
  const std::string r = role_identifier(saved_name);
  if (cascade) {
    // REASSIGN and DROP OWNED need the role's privileges. An admin with CREATEROLE may take
    // them by joining the role; the DROP ROLE below ends that membership with the role.
    const char* params[] = {saved_name.c_str()};
    // Answers "t" when the current user is no superuser and lacks the role's privileges; in that
    // case alone the GRANT below is sent.
    PgResult joins(libpq().PQexecParams(
        conn,
        "SELECT NOT (SELECT rolsuper FROM pg_catalog.pg_roles WHERE rolname = current_user)"
        " AND NOT pg_catalog.pg_has_role(current_user, $1, 'USAGE')",
        1, nullptr, params, nullptr, nullptr, 0));
    if (!joins || libpq().PQresultStatus(joins.get()) != PGRES_TUPLES_OK ||
        libpq().PQntuples(joins.get()) != 1)
      return std::unexpected(pg_error_text(joins.get(), conn));
    if (std::string_view(libpq().PQgetvalue(joins.get(), 0, 0)) == "t")
      TAVOLN_CHECK(pg_exec(conn, ("GRANT " + r + " TO CURRENT_USER").c_str()));
    TAVOLN_CHECK(pg_exec(conn, ("REASSIGN OWNED BY " + r + " TO CURRENT_USER").c_str()));
    TAVOLN_CHECK(pg_exec(conn, ("DROP OWNED BY " + r).c_str()));
  }
  // A failed DROP ROLE puts the transaction in a failed state where further queries are refused.
  // Rolling back to this point lifts that while keeping the REASSIGN and DROP OWNED effects, so
  // role_leftovers_text lists what remains after them. Set any earlier, it would also bring back
  // the dependencies that cascade had cleared.
  TAVOLN_CHECK(pg_exec(conn, "SAVEPOINT tavoln_drop_role"));
  PgResult dropped(libpq().PQexec(conn, ("DROP ROLE " + r).c_str()));
  if (!pg_result_ok(dropped.get())) {
    const PgError error = pg_error_of(dropped.get(), conn);
    // 2BP01: objects still depend on the role. Say which, from the state the drop met.
    if (!error.report || error.report->sqlstate != "2BP01")
      return std::unexpected(translate_pg_error(error));
    TAVOLN_CHECK(pg_exec(conn, "ROLLBACK TO SAVEPOINT tavoln_drop_role"));
    return std::unexpected(role_leftovers_text(conn, saved_name, cascade));
  }
  // The commit's own result is returned, so a failure at that step also reaches the caller.
  return work.commit();
}

std::expected<void, std::string> run_role_batch(const PostgresConnection& pg,
                                                const StatementList& statements) {
  return pg_batch_execute(pg, join_batch(statements));
}

}  // namespace tavoln::db
