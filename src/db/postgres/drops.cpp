// PostgreSQL drops through the catalogue's own record of the object.
#include "db/postgres/drops.h"

#include <libpq-fe.h>

#include "db/base/messages.h"
#include "db/postgres/catalog.h"
#include "db/postgres/libpq_loader.h"
#include "db/postgres/table_access.h"
#include "db/postgres/util.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "platform/try.h"

namespace tavoln::db {

// "r" and "p" both fall through to TABLE, since a partitioned table is dropped like a plain one;
// so does any kind not named above.
const char* pg_drop_keyword(const std::string& relkind) {
  if (relkind == "f") return "FOREIGN TABLE";
  if (relkind == "m") return "MATERIALIZED VIEW";
  if (relkind == "v") return "VIEW";
  return "TABLE";
}

// The inner block ends the client lock before pg_batch_execute, which is handed the connection and
// not the locked `conn`. Only the keyword is carried out of it. A relation that is gone fails in
// the lookup, so no DROP is sent.
std::expected<void, std::string> pg_drop_relation(const PostgresConnection& pg,
                                                  const QualifiedName& relation) {
  std::string keyword;
  {
    TAVOLN_TRY(auto lock, lock_pg_client(pg));
    TAVOLN_TRY(auto kind, pg_relation_kind(lock.conn(), relation));
    keyword = pg_drop_keyword(kind.relkind);
  }
  return pg_batch_execute(pg, "DROP " + keyword + " " + quote_relation(DbKind::Postgres, relation));
}

std::expected<void, std::string> pg_drop_function(const PostgresConnection& pg, bool procedure,
                                                  const QualifiedName& name,
                                                  const std::string& arguments,
                                                  std::optional<std::uint32_t> oid) {
  std::string identity;
  {
    TAVOLN_TRY(auto lock, lock_pg_client(pg));
    // regprocedure prints the routine's schema, name and argument types, each quoted by the
    // server; the statement cannot name any other routine.
    PgResult r;
    // "p" and "f" match procedures and plain functions; aggregates and window functions have other
    // kinds and are not found here.
    const std::string prokind = procedure ? "p" : "f";
    // With an oid, the name serves only for the error text. The kind is still compared, so the oid
    // of a procedure asked for as a function finds no row.
    if (oid) {
      const std::string oid_text = std::to_string(*oid);
      const char* params[] = {oid_text.c_str(), prokind.c_str()};
      r.reset(libpq().PQexecParams(lock.conn(),
                                   "SELECT p.oid::regprocedure::text FROM pg_catalog.pg_proc p\n"
                                   " WHERE p.oid = $1::oid AND p.prokind = $2",
                                   2, nullptr, params, nullptr, nullptr, 0));
    } else {
      // The identity arguments tell overloads apart and are compared as exact text: "integer"
      // finds f(integer) and not f(text), and "int" finds neither.
      const std::string schema(pg_schema_of(name));
      const char* params[] = {schema.c_str(), name.name.c_str(), arguments.c_str(),
                              prokind.c_str()};
      r.reset(libpq().PQexecParams(
          lock.conn(),
          "SELECT p.oid::regprocedure::text FROM pg_catalog.pg_proc p\n"
          " JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace\n"
          " WHERE n.nspname = $1 AND p.proname = $2\n"
          "   AND pg_catalog.pg_get_function_identity_arguments(p.oid) = $3 AND p.prokind = $4",
          4, nullptr, params, nullptr, nullptr, 0));
    }
    if (!r || libpq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
      return std::unexpected(pg_raw_error_text(r.get(), lock.conn()));
    if (libpq().PQntuples(r.get()) == 0)
      return std::unexpected(object_gone_text(display_qualified_name(name)));
    // Copied because the text belongs to the result, which is freed at the end of the block. It is
    // already quoted and goes into the DROP as it stands, for example vendas.total(integer).
    identity = libpq().PQgetvalue(r.get(), 0, 0);
  }
  return pg_batch_execute(pg,
                          std::string(procedure ? "DROP PROCEDURE " : "DROP FUNCTION ") + identity);
}

}  // namespace tavoln::db
