// Reading one PostgreSQL relation from the system catalogue, its DDL text, and running a
// change plan as one transaction.
#include "db/postgres/catalog.h"

#include <libpq-fe.h>

#include <algorithm>

#include <fmt/format.h>

#include "db/postgres/session.h"
#include "db/postgres/util.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"

namespace tavoln::db {

namespace {

constexpr const char* kColumnsSql =
    "SELECT a.attnum, a.attname::text, format_type(a.atttypid, a.atttypmod), a.attnotnull,\n"
    "                pg_get_expr(d.adbin, d.adrelid), a.attidentity::text, a.attgenerated::text\n"
    "         FROM pg_catalog.pg_attribute a\n"
    "         LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum\n"
    "         WHERE a.attrelid = $1 AND a.attnum > 0 AND NOT a.attisdropped\n"
    "         ORDER BY a.attnum";

constexpr const char* kDdlColumnsSql =
    "SELECT a.attname::text, format_type(a.atttypid, a.atttypmod), a.attnotnull,\n"
    "                pg_get_expr(d.adbin, d.adrelid), a.attidentity::text, a.attgenerated::text\n"
    "         FROM pg_catalog.pg_attribute a\n"
    "         LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum\n"
    "         WHERE a.attrelid = $1 AND a.attnum > 0 AND NOT a.attisdropped\n"
    "         ORDER BY a.attnum";

constexpr const char* kPrimaryKeySql =
    "SELECT conkey FROM pg_catalog.pg_constraint WHERE conrelid = $1 AND contype = 'p'";

constexpr const char* kForeignKeysSql =
    "SELECT ARRAY(SELECT a.attname::text FROM unnest(k.conkey) WITH ORDINALITY u(n, i)\n"
    "                          JOIN pg_catalog.pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = u.n\n"
    "                          ORDER BY u.i),\n"
    "                    ARRAY(SELECT a.attname::text FROM unnest(k.confkey) WITH ORDINALITY u(n, i)\n"
    "                          JOIN pg_catalog.pg_attribute a ON a.attrelid = k.confrelid AND a.attnum = u.n\n"
    "                          ORDER BY u.i),\n"
    "                    n.nspname::text, r.relname::text, k.confupdtype::text, k.confdeltype::text,\n"
    "                    k.conname::text\n"
    "             FROM pg_catalog.pg_constraint k\n"
    "             JOIN pg_catalog.pg_class r ON r.oid = k.confrelid\n"
    "             JOIN pg_catalog.pg_namespace n ON n.oid = r.relnamespace\n"
    "             WHERE k.conrelid = $1 AND k.contype = 'f'\n"
    "             ORDER BY k.conname";

constexpr const char* kIndexesSql =
    "SELECT i.relname::text, x.indisunique, x.indisprimary,\n"
    "                    EXISTS (SELECT 1 FROM pg_catalog.pg_constraint k\n"
    "                            WHERE k.conindid = x.indexrelid AND k.contype = 'u'),\n"
    "                    ARRAY(SELECT CASE WHEN u.n = 0 THEN pg_get_indexdef(x.indexrelid, u.i::int, true)\n"
    "                                      ELSE a.attname::text END\n"
    "                          FROM unnest(x.indkey::int2[]) WITH ORDINALITY u(n, i)\n"
    "                          LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = x.indrelid AND a.attnum = u.n\n"
    "                          WHERE u.i <= x.indnkeyatts\n"
    "                          ORDER BY u.i)\n"
    "             FROM pg_catalog.pg_index x\n"
    "             JOIN pg_catalog.pg_class i ON i.oid = x.indexrelid\n"
    "             WHERE x.indrelid = $1\n"
    "             ORDER BY i.relname";

constexpr const char* kConstraintsSql =
    "SELECT conname::text, pg_get_constraintdef(oid, true) FROM pg_catalog.pg_constraint\n"
    "         WHERE conrelid = $1 AND contype IN ('p', 'u', 'f', 'c', 'x')\n"
    "         ORDER BY contype <> 'p', contype, conname";

// One catalogue statement with the oid as $1; the client's error when it fails.
std::expected<PgResult, std::string> query_oid(pg_conn* conn, const char* sql, const std::string& oid) {
  const char* params[] = {oid.c_str()};
  PgResult r(PQexecParams(conn, sql, 1, nullptr, params, nullptr, nullptr, 0));
  if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) return std::unexpected(pg_error_text(r.get(), conn));
  return r;
}

std::string_view cell(const PGresult* r, int row, int col) {
  return std::string_view(PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col)));
}
bool is_null(const PGresult* r, int row, int col) { return PQgetisnull(r, row, col) != 0; }

std::string action_of(std::string_view letter) {
  if (letter == "c") return "CASCADE";
  if (letter == "n") return "SET NULL";
  if (letter == "r") return "RESTRICT";
  if (letter == "d") return "SET DEFAULT";
  return "NO ACTION";
}

std::vector<SharedText> shared_list(std::string_view array_text) {
  std::vector<SharedText> out;
  for (std::string& s : parse_pg_text_array(array_text)) out.emplace_back(std::move(s));
  return out;
}

}  // namespace

std::vector<std::string> parse_pg_text_array(std::string_view text) {
  std::vector<std::string> out;
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return out;
  std::string_view body = text.substr(1, text.size() - 2);
  std::size_t i = 0;
  while (i < body.size()) {
    std::string item;
    if (body[i] == '"') {
      ++i;
      while (i < body.size() && body[i] != '"') {
        if (body[i] == '\\' && i + 1 < body.size()) ++i;
        item += body[i++];
      }
      ++i;  // closing quote
    } else {
      while (i < body.size() && body[i] != ',') item += body[i++];
    }
    out.push_back(std::move(item));
    if (i < body.size() && body[i] == ',') ++i;
  }
  return out;
}

std::expected<std::string, std::string> pg_object_ddl(pg_conn* conn, const QualifiedName& name, std::uint32_t oid,
                                                      std::string_view relkind) {
  const std::string quoted = quote_pg_qualified(name);
  const std::string oid_text = std::to_string(oid);
  if (relkind == "v" || relkind == "m") {
    auto r = query_oid(conn, "SELECT pg_get_viewdef($1::oid, true)", oid_text);
    if (!r) return std::unexpected(r.error());
    std::string body = PQntuples(r->get()) > 0 ? std::string(cell(r->get(), 0, 0)) : std::string();
    return fmt::format("CREATE {} {} AS\n{}", relkind == "m" ? "MATERIALIZED VIEW" : "VIEW", quoted, body);
  }
  auto cols = query_oid(conn, kDdlColumnsSql, oid_text);
  if (!cols) return std::unexpected(cols.error());
  std::vector<std::string> lines;
  const PGresult* c = cols->get();
  for (int i = 0; i < PQntuples(c); ++i) {
    std::string line = fmt::format("    {} {}", quote_ident(DbKind::Postgres, cell(c, i, 0)), cell(c, i, 1));
    std::string_view identity = cell(c, i, 4);
    if (identity == "d") line += " GENERATED BY DEFAULT AS IDENTITY";
    else if (identity == "a") line += " GENERATED ALWAYS AS IDENTITY";
    else if (!is_null(c, i, 3)) {
      if (!cell(c, i, 5).empty()) line += fmt::format(" GENERATED ALWAYS AS ({}) STORED", cell(c, i, 3));
      else line += fmt::format(" DEFAULT {}", cell(c, i, 3));
    }
    if (cell(c, i, 2) == "t") line += " NOT NULL";
    lines.push_back(std::move(line));
  }
  auto cons = query_oid(conn, kConstraintsSql, oid_text);
  if (!cons) return std::unexpected(cons.error());
  for (int i = 0; i < PQntuples(cons->get()); ++i)
    lines.push_back(fmt::format("    CONSTRAINT {} {}", quote_ident(DbKind::Postgres, cell(cons->get(), i, 0)),
                                cell(cons->get(), i, 1)));
  std::string body;
  for (const std::string& l : lines) body += (body.empty() ? "" : ",\n") + l;
  return fmt::format("CREATE TABLE {} (\n{}\n)", quoted, body);
}

std::expected<TableStructure, std::string> pg_table_structure(pg_conn* conn, const QualifiedName& name,
                                                              bool count_rows) {
  auto rel = pg_relation_kind(conn, name);
  if (!rel) return std::unexpected(rel.error());
  const bool is_view = rel->relkind == "v" || rel->relkind == "m";
  const std::string oid = std::to_string(rel->oid);

  auto cols = query_oid(conn, kColumnsSql, oid);
  if (!cols) return std::unexpected(cols.error());
  auto pk = query_oid(conn, kPrimaryKeySql, oid);
  if (!pk) return std::unexpected(pk.error());
  std::vector<std::string> key;
  if (PQntuples(pk->get()) > 0) key = parse_pg_text_array(cell(pk->get(), 0, 0));

  TableStructure t;
  const PGresult* c = cols->get();
  for (int i = 0; i < PQntuples(c); ++i) {
    ColumnInfo col;
    col.name = SharedText(std::string(cell(c, i, 1)));
    col.data_type = SharedText(std::string(cell(c, i, 2)));
    col.not_null = cell(c, i, 3) == "t";
    std::string_view identity = cell(c, i, 5);
    const bool generated = !cell(c, i, 6).empty();
    if (identity == "a") col.default_value = SharedText("GENERATED ALWAYS AS IDENTITY");
    else if (identity == "d") col.default_value = SharedText("GENERATED BY DEFAULT AS IDENTITY");
    else if (!generated && !is_null(c, i, 4)) col.default_value = SharedText(std::string(cell(c, i, 4)));
    auto at = std::find(key.begin(), key.end(), cell(c, i, 0));
    col.pk_position = at == key.end() ? 0 : (at - key.begin()) + 1;
    col.generated = generated ? 3 : 0;
    t.columns.push_back(std::move(col));
  }

  auto fks = query_oid(conn, kForeignKeysSql, oid);
  if (!fks) return std::unexpected(fks.error());
  const PGresult* f = fks->get();
  for (int i = 0; i < PQntuples(f); ++i) {
    ForeignKeyInfo fk;
    fk.columns = shared_list(cell(f, i, 0));
    fk.ref_columns = shared_list(cell(f, i, 1));
    fk.ref_table = SharedText(display_qualified_name(cell(f, i, 2), cell(f, i, 3)));
    fk.on_update = action_of(cell(f, i, 4));
    fk.on_delete = action_of(cell(f, i, 5));
    fk.name = SharedText(std::string(cell(f, i, 6)));
    t.foreign_keys.push_back(std::move(fk));
  }

  auto ixs = query_oid(conn, kIndexesSql, oid);
  if (!ixs) return std::unexpected(ixs.error());
  const PGresult* x = ixs->get();
  for (int i = 0; i < PQntuples(x); ++i) {
    IndexInfo ix;
    ix.name = SharedText(std::string(cell(x, i, 0)));
    ix.unique = cell(x, i, 1) == "t";
    ix.origin = cell(x, i, 2) == "t" ? "pk" : cell(x, i, 3) == "t" ? "u" : "c";
    ix.columns = shared_list(cell(x, i, 4));
    t.indexes.push_back(std::move(ix));
  }

  auto ddl = pg_object_ddl(conn, name, rel->oid, rel->relkind);
  if (!ddl) return std::unexpected(ddl.error());
  t.ddl = std::move(*ddl);

  if (count_rows && !is_view) {
    PgResult r(PQexec(conn, ("SELECT count(*) FROM " + quote_pg_schema_qualified(name)).c_str()));
    if (r && PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1) {
      long long n = std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
      t.row_count = std::max<long long>(n, 0);
    }
  }
  t.name = SharedText(display_qualified_name(name));
  t.is_view = is_view;
  t.engine = DbKind::Postgres;
  return t;
}

std::expected<void, std::string> run_pg_change_plan(const PostgresConnection& connection,
                                                    const StructureChangePlan& plan) {
  if (plan.statements.empty()) return {};
  auto lock = lock_pg_client(connection);
  if (!lock) return std::unexpected(lock.error());
  pg_conn* conn = lock->conn();
  // Inside the user's transaction (even a failed one: the server then says why) the plan
  // runs in a savepoint, so their COMMIT or ROLLBACK stays theirs.
  auto work = PgOwnWork::begin(conn);
  if (!work) return std::unexpected(work.error());
  for (const std::string& statement : plan.statements) {
    if (auto r = pg_exec(conn, statement.c_str()); !r) return r;
  }
  return work->commit();
}

namespace {

constexpr const char* kPrimaryKeyNamesSql =
    "SELECT a.attname::text\n"
    "             FROM pg_catalog.pg_constraint k\n"
    "             CROSS JOIN LATERAL unnest(k.conkey) WITH ORDINALITY AS u(attnum, position)\n"
    "             JOIN pg_catalog.pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = u.attnum\n"
    "             WHERE k.conrelid = $1 AND k.contype = 'p'\n"
    "             ORDER BY u.position";

}  // namespace

std::expected<PgRelationKind, std::string> pg_relation_kind(pg_conn* conn, const QualifiedName& table) {
  const std::string schema(pg_schema_of(table));
  const char* params[] = {schema.c_str(), table.name.c_str()};
  PgResult r(PQexecParams(conn,
                          "SELECT c.oid, c.relkind::text FROM pg_catalog.pg_class c\n"
                          "             JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
                          "             WHERE n.nspname = $1 AND c.relname = $2",
                          2, nullptr, params, nullptr, nullptr, 0));
  if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) return std::unexpected(pg_raw_error_text(r.get(), conn));
  if (PQntuples(r.get()) == 0) return std::unexpected(fmt::format("\"{}\" não existe mais no banco", display_qualified_name(table)));
  return PgRelationKind{static_cast<std::uint32_t>(std::stoul(PQgetvalue(r.get(), 0, 0))),
                        PQgetvalue(r.get(), 0, 1)};
}

std::expected<std::vector<std::string>, std::string> pg_primary_key_columns(pg_conn* conn,
                                                                            std::uint32_t oid) {
  const std::string o = std::to_string(oid);
  const char* params[] = {o.c_str()};
  PgResult r(PQexecParams(conn, kPrimaryKeyNamesSql, 1, nullptr, params, nullptr, nullptr, 0));
  if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) return std::unexpected(pg_raw_error_text(r.get(), conn));
  std::vector<std::string> out;
  for (int i = 0; i < PQntuples(r.get()); ++i) out.emplace_back(PQgetvalue(r.get(), i, 0));
  return out;
}

}  // namespace tavoln::db
