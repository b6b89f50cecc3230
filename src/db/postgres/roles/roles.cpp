// The roles list and one role's grants, read from pg_roles, pg_auth_members and the access
// lists of the database, its schemas and its relations.
#include "db/postgres/roles/roles.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>

#include "db/base/parse_int.h"
#include "db/postgres/catalog.h"
#include "db/postgres/libpq_loader.h"
#include "db/postgres/util.h"
#include "platform/try.h"

namespace tavoln::db {
namespace {

// NULL and an empty value look the same to the caller; code that must tell them apart asks
// PQgetisnull itself, as list_roles does for the expiry.
std::string cell_text(const PGresult* r, int row, int col) {
  if (libpq().PQgetisnull(r, row, col)) return {};
  return {libpq().PQgetvalue(r, row, col),
          static_cast<std::size_t>(libpq().PQgetlength(r, row, col))};
}

// Booleans arrive in text format as "t" or "f"; NULL counts as false.
bool cell_bool(const PGresult* r, int row, int col) {
  return !libpq().PQgetisnull(r, row, col) && libpq().PQgetvalue(r, row, col)[0] == 't';
}

// A query sent with the extended protocol, text results; the translated error otherwise.
std::expected<PgResult, std::string> query(PGconn* conn, const char* sql,
                                           const std::string* param) {
  // Without a parameter the count is 0 and the array is not passed. With one, the pointer refers
  // to the caller's string, which outlives the call.
  const char* values[1] = {param ? param->c_str() : nullptr};
  PgResult r(libpq().PQexecParams(conn, sql, param ? 1 : 0, nullptr, param ? values : nullptr,
                                  nullptr, nullptr, 0));
  if (!r || libpq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
    return std::unexpected(pg_error_text(r.get(), conn));
  return r;
}

// list_roles reads these columns by position, so both must change together. The pg_ filter hides
// the predefined roles from the list, but the inner ARRAY query has no such filter, so membership
// in one of them still shows in member_of.
constexpr const char* kRolesSql =
    "SELECT r.rolname::text, r.rolcanlogin, r.rolsuper, r.rolcreatedb, r.rolcreaterole,\n"
    "       r.rolinherit, r.rolconnlimit, r.rolvaliduntil::text,\n"
    "       ARRAY(SELECT g.rolname::text FROM pg_catalog.pg_auth_members m\n"
    "             JOIN pg_catalog.pg_roles g ON g.oid = m.roleid\n"
    "             WHERE m.member = r.oid ORDER BY 1)\n"
    "FROM pg_catalog.pg_roles r\n"
    "WHERE r.rolname !~ '^pg_'\n"
    "ORDER BY lower(r.rolname)";

// The role's oid by name: one row, NULL when no role has the name.
#define TAVOLN_ROLE_REF "(SELECT (SELECT oid FROM pg_catalog.pg_roles WHERE rolname = $1) AS oid) r"

// Counts only CONNECT granted to the role itself; what it gets through PUBLIC or another role does
// not show. An unknown role makes r.oid NULL, which matches no grantee, so the answer is still one
// row, with false.
constexpr const char* kDatabaseSql =
    "SELECT current_database()::text,\n"
    "       EXISTS (SELECT 1 FROM pg_catalog.pg_database d, aclexplode(d.datacl) a\n"
    "               WHERE d.datname = current_database() AND a.grantee = r.oid\n"
    "                 AND a.privilege_type = 'CONNECT')\n"
    "FROM " TAVOLN_ROLE_REF;

// IS TRUE applies to the whole comparison and turns the NULL of an unknown role into false. The
// escape makes the underscore literal: pg_toast is left out, while a schema called pgcrypto stays.
// Since false sorts before true, public comes first.
constexpr const char* kSchemasSql =
    "SELECT n.nspname::text, n.nspowner = r.oid IS TRUE,\n"
    "       EXISTS (SELECT 1 FROM aclexplode(n.nspacl) a WHERE a.grantee = r.oid AND "
    "a.privilege_type = 'USAGE'),\n"
    "       EXISTS (SELECT 1 FROM aclexplode(n.nspacl) a WHERE a.grantee = r.oid AND "
    "a.privilege_type = 'CREATE')\n"
    "FROM pg_catalog.pg_namespace n, " TAVOLN_ROLE_REF
    "\n"
    "WHERE n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg!_%' ESCAPE '!'\n"
    "ORDER BY n.nspname <> 'public', n.nspname";

// Partitions are skipped, leaving their partitioned parent to stand for them. Only the relation's
// own access list is read, not column grants. Within a schema the kinds follow the array's order:
// tables, partitioned, foreign, views, materialized.
constexpr const char* kObjectsSql =
    "SELECT n.nspname::text, c.relname::text, c.relkind::text, c.relowner = r.oid IS TRUE,\n"
    "       ARRAY(SELECT DISTINCT a.privilege_type::text FROM aclexplode(c.relacl) a\n"
    "             WHERE a.grantee = r.oid)\n"
    "FROM pg_catalog.pg_class c\n"
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace, " TAVOLN_ROLE_REF
    "\n"
    "WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND NOT c.relispartition\n"
    "  AND n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg!_%' ESCAPE '!'\n"
    "ORDER BY n.nspname <> 'public', n.nspname,\n"
    "         array_position(ARRAY['r', 'p', 'f', 'v', 'm'], c.relkind::text), lower(c.relname)";

#undef TAVOLN_ROLE_REF

}  // namespace

// Kind 'r' reaches the default branch, as does an unknown letter; text that is not exactly one
// character is also taken as a table.
ObjectKind object_kind_of_relkind(std::string_view relkind) {
  if (relkind.size() != 1) return ObjectKind::Table;
  switch (relkind[0]) {
    case 'p': return ObjectKind::PartitionedTable;
    case 'f': return ObjectKind::ForeignTable;
    case 'v': return ObjectKind::View;
    case 'm': return ObjectKind::MaterializedView;
    default: return ObjectKind::Table;
  }
}

std::expected<std::vector<RoleInfo>, std::string> list_roles(const PostgresConnection& pg) {
  TAVOLN_TRY(auto lock, lock_pg_client(pg));
  TAVOLN_TRY(auto r, query(lock.conn(), kRolesSql, nullptr));
  std::vector<RoleInfo> out;
  const int rows = libpq().PQntuples(r.get());
  out.reserve(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    RoleInfo role;
    role.name = cell_text(r.get(), i, 0);
    role.can_login = cell_bool(r.get(), i, 1);
    role.superuser = cell_bool(r.get(), i, 2);
    role.create_db = cell_bool(r.get(), i, 3);
    role.create_role = cell_bool(r.get(), i, 4);
    role.inherit = cell_bool(r.get(), i, 5);
    role.conn_limit = parse_int<std::int32_t>(libpq().PQgetvalue(r.get(), i, 6)).value_or(0);
    // NULL and "infinity" both become no expiry. role_attributes writes that back as 'infinity',
    // so an untouched role compares equal and gets no VALID UNTIL clause.
    if (!libpq().PQgetisnull(r.get(), i, 7)) {
      std::string until = cell_text(r.get(), i, 7);
      if (until != "infinity") role.valid_until = std::move(until);
    }
    role.member_of = parse_pg_text_array(cell_text(r.get(), i, 8));
    out.push_back(std::move(role));
  }
  return out;
}

std::expected<RoleGrants, std::string> read_role_grants(const PostgresConnection& pg,
                                                        const std::string& role) {
  TAVOLN_TRY(auto lock, lock_pg_client(pg));
  PGconn* conn = lock.conn();
  // One snapshot for the three reads, so the lists agree with each other.
  TAVOLN_TRY(auto work, PgOwnWork::begin(conn, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
  RoleGrants out;
  out.role = role;
  {
    TAVOLN_TRY(auto r, query(conn, kDatabaseSql, &role));
    // The query yields one row even for an unknown role, so another count means the current
    // database itself gave no result.
    if (libpq().PQntuples(r.get()) != 1) return std::unexpected("O banco atual não foi encontrado");
    out.database = cell_text(r.get(), 0, 0);
    out.connect = cell_bool(r.get(), 0, 1);
  }
  {
    TAVOLN_TRY(auto r, query(conn, kSchemasSql, &role));
    for (int i = 0; i < libpq().PQntuples(r.get()); ++i)
      out.schemas.push_back(SchemaGrant{cell_text(r.get(), i, 0), cell_bool(r.get(), i, 1),
                                        cell_bool(r.get(), i, 2), cell_bool(r.get(), i, 3)});
  }
  {
    TAVOLN_TRY(auto r, query(conn, kObjectsSql, &role));
    for (int i = 0; i < libpq().PQntuples(r.get()); ++i) {
      ObjectGrant o;
      o.table = QualifiedName{cell_text(r.get(), i, 0), cell_text(r.get(), i, 1)};
      o.kind = object_kind_of_relkind(cell_text(r.get(), i, 2));
      o.owner = cell_bool(r.get(), i, 3);
      // An owner holds its privileges by default, often with no access list to show them, so
      // reading the list could wrongly give none. grant_statements skips owned objects anyway.
      if (o.owner) {
        o.privileges = TablePrivileges::all();
      } else {
        const std::vector<std::string> held = parse_pg_text_array(cell_text(r.get(), i, 4));
        // Each known word is looked up in the list: {SELECT, UPDATE} sets those two flags and
        // clears the rest. A privilege missing from kTablePrivilegeWords is ignored.
        for (std::size_t p = 0; p < kTablePrivilegeCount; ++p)
          o.privileges[p] =
              std::find(held.begin(), held.end(), kTablePrivilegeWords[p]) != held.end();
      }
      out.objects.push_back(std::move(o));
    }
  }
  // The transaction only read, and the rows are already copied into `out`, so there is nothing to
  // commit.
  work.rollback();
  return out;
}

}  // namespace tavoln::db
