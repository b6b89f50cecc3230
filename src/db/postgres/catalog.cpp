// Reading one PostgreSQL relation from the system catalogue, its DDL text, and running a
// change plan as one transaction.
#include "db/postgres/catalog.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "db/base/messages.h"
#include "db/base/parse_int.h"
#include "db/postgres/libpq_loader.h"
#include "db/postgres/pipeline.h"
#include "db/postgres/session.h"
#include "db/postgres/util.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// The catalogue reads of relations' structures, for many at once: $1 is an oid[] and every
// row starts with the relation's oid, rows of one relation in their own order.
constexpr const char* kRelationsSql =
    "SELECT u.i, c.oid, c.relkind::text\n"
    "         FROM unnest($1::text[], $2::text[]) WITH ORDINALITY u(s, r, i)\n"
    "         JOIN pg_catalog.pg_namespace n ON n.nspname = u.s\n"
    "         JOIN pg_catalog.pg_class c ON c.relnamespace = n.oid AND c.relname = u.r";

// Dropped columns keep their pg_attribute row, hence the attisdropped test, so the attnums of a
// table may have gaps. The LEFT JOIN keeps columns that have no default. The cells are read by
// position: column_of starts at cell 1 (attnum) and ddl_column_line at cell 2 (name), so a new
// cell in the middle shifts both.
constexpr const char* kAllColumnsSql =
    "SELECT a.attrelid, a.attnum, a.attname::text, format_type(a.atttypid, a.atttypmod), a.attnotnull,\n"
    "                pg_get_expr(d.adbin, d.adrelid), a.attidentity::text, a.attgenerated::text\n"
    "         FROM pg_catalog.pg_attribute a\n"
    "         LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum\n"
    "         WHERE a.attrelid = ANY($1::oid[]) AND a.attnum > 0 AND NOT a.attisdropped\n"
    "         ORDER BY a.attrelid, a.attnum";

// conkey lists attnums in key order, not table order: PRIMARY KEY (c, a) on a table (a, b, c)
// gives {3,1}.
constexpr const char* kAllPrimaryKeysSql =
    "SELECT conrelid, conkey FROM pg_catalog.pg_constraint WHERE conrelid = ANY($1::oid[]) AND contype = 'p'";

// The two ARRAY subqueries order by the ordinality of conkey and confkey, so that the n-th local
// column stays paired with the n-th referenced one. Without that order a composite key could show
// its columns matched wrongly.
constexpr const char* kAllForeignKeysSql =
    "SELECT k.conrelid,\n"
    "                    ARRAY(SELECT a.attname::text FROM unnest(k.conkey) WITH ORDINALITY u(n, i)\n"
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
    "             WHERE k.conrelid = ANY($1::oid[]) AND k.contype = 'f'\n"
    "             ORDER BY k.conrelid, k.conname";

// Without a per-index lookup of pg_constraint (conindid has no index): the indexes owned by
// UNIQUE constraints come from their own query and are matched here.
constexpr const char* kAllIndexesSql =
    "SELECT x.indrelid, i.relname::text, x.indisunique, x.indisprimary, x.indexrelid,\n"
    "                    ARRAY(SELECT CASE WHEN u.n = 0 THEN pg_get_indexdef(x.indexrelid, u.i::int, true)\n"
    "                                      ELSE a.attname::text END\n"
    "                          FROM unnest(x.indkey::int2[]) WITH ORDINALITY u(n, i)\n"
    "                          LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = x.indrelid AND a.attnum = u.n\n"
    "                          WHERE u.i <= x.indnkeyatts\n"
    "                          ORDER BY u.i)\n"
    "             FROM pg_catalog.pg_index x\n"
    "             JOIN pg_catalog.pg_class i ON i.oid = x.indexrelid\n"
    "             WHERE x.indrelid = ANY($1::oid[])\n"
    "             ORDER BY x.indrelid, i.relname";

// The oids returned here are those of indexes, not of relations, so these rows cannot be routed to
// their table by the first cell as the other reads are.
constexpr const char* kAllUniqueConstraintIndexesSql =
    "SELECT conindid FROM pg_catalog.pg_constraint WHERE conrelid = ANY($1::oid[]) AND contype = 'u'";

// false sorts before true, so contype <> 'p' puts the primary key first; the others follow by type
// and then name, which gives the same DDL text on each read.
constexpr const char* kAllConstraintsSql =
    "SELECT conrelid, conname::text, pg_get_constraintdef(oid, true) FROM pg_catalog.pg_constraint\n"
    "         WHERE conrelid = ANY($1::oid[]) AND contype IN ('p', 'u', 'f', 'c', 'x')\n"
    "         ORDER BY conrelid, contype <> 'p', contype, conname";

constexpr const char* kAllViewDefsSql =
    "SELECT c.oid, pg_get_viewdef(c.oid, true) FROM pg_catalog.pg_class c WHERE c.oid = ANY($1::oid[])";

// A relation that was found by name but is missing from this answer was dropped while the other
// reads ran.
constexpr const char* kStillThereSql =
    "SELECT oid FROM pg_catalog.pg_class WHERE oid = ANY($1::oid[])";

// One catalogue statement with the oid as $1; the client's error when it fails.
std::expected<PgResult, std::string> query_oid(pg_conn* conn, const char* sql,
                                               const std::string& oid) {
  // The parameter goes as text and without a declared type; the cast in the statement gives it
  // one. That is why an array literal such as {16384,16390} can be passed here as well as a single
  // oid.
  const char* params[] = {oid.c_str()};
  PgResult r(libpq().PQexecParams(conn, sql, 1, nullptr, params, nullptr, nullptr, 0));
  // libpq returns a null result when it could not even send the command or ran out of memory, so
  // the pointer is tested before the status; the error text then has only the connection to come
  // from.
  if (!r || libpq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
    return std::unexpected(pg_error_text(r.get(), conn));
  return r;
}

// The view points into the result's own memory and is valid only while that result lives, so
// values that are kept get copied into a string. A NULL cell reads as an empty view; where NULL
// and empty text differ, ask is_null.
std::string_view cell(const PGresult* r, int row, int col) {
  return std::string_view(libpq().PQgetvalue(r, row, col),
                          static_cast<std::size_t>(libpq().PQgetlength(r, row, col)));
}
bool is_null(const PGresult* r, int row, int col) { return libpq().PQgetisnull(r, row, col) != 0; }

// The letters are those of confupdtype and confdeltype. NO ACTION has the letter 'a' and is
// reached by falling through, as would be an unknown letter.
std::string action_of(std::string_view letter) {
  if (letter == "c") return "CASCADE";
  if (letter == "n") return "SET NULL";
  if (letter == "r") return "RESTRICT";
  if (letter == "d") return "SET DEFAULT";
  return "NO ACTION";
}

// Text that is not an array in braces, such as the empty view of a NULL cell, gives an empty list.
std::vector<SharedText> shared_list(std::string_view array_text) {
  std::vector<SharedText> out;
  for (std::string& s : parse_pg_text_array(array_text)) out.emplace_back(std::move(s));
  return out;
}

// A row of the columns query from column `o` on: attnum, name, type, not null, default,
// identity, generated; `key` holds the primary key's attnums as text.
ColumnInfo column_of(const PGresult* c, int i, int o, const std::vector<std::string>& key) {
  ColumnInfo col;
  col.name = SharedText(std::string(cell(c, i, o + 1)));
  col.data_type = SharedText(std::string(cell(c, i, o + 2)));
  // Results come in text format, where a boolean is the single letter t or f.
  col.not_null = cell(c, i, o + 3) == "t";
  std::string_view identity = cell(c, i, o + 5);
  // attgenerated is an empty string for an ordinary column, so any content means a generated one.
  const bool generated = !cell(c, i, o + 6).empty();
  // Identity is tested first and shown in place of a default. For a generated column the default
  // cell holds its generation expression, which is not a default, so default_value stays unset.
  if (identity == "a") col.default_value = SharedText("GENERATED ALWAYS AS IDENTITY");
  else if (identity == "d") col.default_value = SharedText("GENERATED BY DEFAULT AS IDENTITY");
  else if (!generated && !is_null(c, i, o + 4))
    col.default_value = SharedText(std::string(cell(c, i, o + 4)));
  // Position in the key, counted from 1, with 0 for a column outside it. With the key {3,1},
  // attnum 3 gets 1, attnum 1 gets 2 and attnum 2 gets 0. Both sides are compared as text, so the
  // attnum needs no parsing.
  auto at = std::find(key.begin(), key.end(), cell(c, i, o));
  col.pk_position = at == key.end() ? 0 : (at - key.begin()) + 1;
  col.generated = generated ? 3 : 0;
  return col;
}

// The CREATE TABLE line of a row of the DDL columns query from column `o` on: name, type,
// not null, default, identity, generated.
std::string ddl_column_line(const PGresult* c, int i, int o) {
  // Only the name is quoted here. The type is the output of format_type, already written as SQL,
  // and quoting it would turn something like numeric(10,2) into a single identifier.
  std::string line =
      fmt::format("    {} {}", quote_ident(DbKind::Postgres, cell(c, i, o)), cell(c, i, o + 1));
  std::string_view identity = cell(c, i, o + 4);
  if (identity == "d") line += " GENERATED BY DEFAULT AS IDENTITY";
  else if (identity == "a") line += " GENERATED ALWAYS AS IDENTITY";
  else if (!is_null(c, i, o + 3)) {
    // pg_attrdef stores defaults and generation expressions in the same place, so this cell alone
    // cannot tell them apart; the attgenerated cell decides which clause the expression goes into.
    if (!cell(c, i, o + 5).empty())
      line += fmt::format(" GENERATED ALWAYS AS ({}) STORED", cell(c, i, o + 3));
    else line += fmt::format(" DEFAULT {}", cell(c, i, o + 3));
  }
  if (cell(c, i, o + 2) == "t") line += " NOT NULL";
  return line;
}

// pg_get_constraintdef returns the whole clause after the name, for example PRIMARY KEY (id) or
// CHECK (n > 0), so it is appended unchanged and only the name is quoted.
std::string constraint_line(const PGresult* r, int i, int o) {
  return fmt::format("    CONSTRAINT {} {}", quote_ident(DbKind::Postgres, cell(r, i, o)),
                     cell(r, i, o + 1));
}

// The separator is put before every line but the first, which is recognised by the body still
// being empty; this leaves no comma before the closing parenthesis. `quoted` must already be
// quoted, and no semicolon is added.
std::string table_ddl(const std::string& quoted, const std::vector<std::string>& lines) {
  std::string body;
  for (const std::string& l : lines) body += (body.empty() ? "" : ",\n") + l;
  return fmt::format("CREATE TABLE {} (\n{}\n)", quoted, body);
}

// `body` is the SELECT text from pg_get_viewdef and `quoted` is used as it is. Any relkind other
// than m is written as a plain view, so the caller tests for a view first.
std::string view_ddl(const std::string& quoted, std::string_view relkind, std::string_view body) {
  return fmt::format("CREATE {} {} AS\n{}", relkind == "m" ? "MATERIALIZED VIEW" : "VIEW", quoted,
                     body);
}

// A row of the foreign keys query from column `o` on.
ForeignKeyInfo foreign_key_of(const PGresult* f, int i, int o) {
  // Cells from `o` on: local columns, referenced columns, referenced schema, referenced table,
  // update letter, delete letter, constraint name. They follow the select list of
  // kAllForeignKeysSql after the relation's oid.
  ForeignKeyInfo fk;
  fk.columns = shared_list(cell(f, i, o));
  fk.ref_columns = shared_list(cell(f, i, o + 1));
  fk.ref_table = SharedText(display_qualified_name(cell(f, i, o + 2), cell(f, i, o + 3)));
  fk.on_update = action_of(cell(f, i, o + 4));
  fk.on_delete = action_of(cell(f, i, o + 5));
  fk.name = SharedText(std::string(cell(f, i, o + 6)));
  return fk;
}

// A row of the indexes query from column `o` on: name, unique, primary, then the columns at
// `columns_at`; `unique_constraint` says whether a UNIQUE constraint owns the index.
IndexInfo index_of(const PGresult* x, int i, int o, bool unique_constraint, int columns_at) {
  IndexInfo ix;
  ix.name = SharedText(std::string(cell(x, i, o)));
  ix.unique = cell(x, i, o + 1) == "t";
  // The primary flag wins over the constraint flag; "c" is left for an index made on its own, also
  // when it is unique. `unique` and `origin` therefore have to be read together to tell a UNIQUE
  // constraint from a unique index.
  ix.origin = cell(x, i, o + 2) == "t" ? "pk" : unique_constraint ? "u" : "c";
  ix.columns = shared_list(cell(x, i, columns_at));
  return ix;
}

std::string relation_gone(const QualifiedName& name) {
  return object_gone_text(display_qualified_name(name));
}

// A failed count gives nullopt instead of an error, so a relation that may not be read, for
// instance, simply has no count here. count(*) has the server go through the rows, so this can be
// slow on a large table.
std::optional<std::int64_t> row_count_of(pg_conn* conn, const QualifiedName& name) {
  PgResult r(libpq().PQexec(
      conn, ("SELECT count(*) FROM " + quote_relation(DbKind::Postgres, name)).c_str()));
  if (r && libpq().PQresultStatus(r.get()) == PGRES_TUPLES_OK && libpq().PQntuples(r.get()) == 1) {
    // A value that does not parse counts as 0, and the lower bound keeps the result from being
    // negative.
    return std::max<std::int64_t>(
        parse_int<std::int64_t>(libpq().PQgetvalue(r.get(), 0, 0)).value_or(0), 0);
  }
  return std::nullopt;
}

}  // namespace

// Parses the text form of a one-dimensional array. {a,"b,c","d\"e"} gives three items: a, then b,c
// and then d"e. The text {} has an empty body, so the loop does not run and the list is empty.
std::vector<std::string> parse_pg_text_array(std::string_view text) {
  std::vector<std::string> out;
  // The size test comes first because front and back need a non-empty view, and a lone brace would
  // otherwise pass as both ends.
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return out;
  std::string_view body = text.substr(1, text.size() - 2);
  std::size_t i = 0;
  while (i < body.size()) {
    std::string item;
    if (body[i] == '"') {
      ++i;
      while (i < body.size() && body[i] != '"') {
        // A backslash inside quotes makes the next character literal. Stepping over it here,
        // before the append, keeps an escaped quote from being taken for the closing one at the
        // loop test.
        if (body[i] == '\\' && i + 1 < body.size()) ++i;
        item += body[i++];
      }
      ++i;  // closing quote
    } else {
      while (i < body.size() && body[i] != ',') item += body[i++];
    }
    // Pushed even when empty, so that a quoted "" element keeps its place in the list.
    out.push_back(std::move(item));
    if (i < body.size() && body[i] == ',') ++i;
  }
  return out;
}

// Takes the batch path with a list of one and without row counts, so asking for the DDL does not
// scan the table. A relation that is missing or was dropped during the read comes back as an empty
// list, which becomes the "gone" error here.
std::expected<std::string, std::string> pg_object_ddl(pg_conn* conn, const QualifiedName& name) {
  TAVOLN_TRY(auto loaded, pg_table_structures(conn, {name}, false));
  if (loaded.empty()) return std::unexpected(relation_gone(name));
  return loaded.front().ddl.value_or(std::string());
}

std::expected<TableStructure, std::string> pg_table_structure(pg_conn* conn,
                                                              const QualifiedName& name,
                                                              bool count_rows) {
  TAVOLN_TRY(auto loaded, pg_table_structures(conn, {name}, count_rows));
  if (loaded.empty()) return std::unexpected(relation_gone(name));
  return std::move(loaded.front());
}

namespace {

// `items` as a PostgreSQL array literal of quoted elements.
std::string pg_array_literal(const std::vector<std::string_view>& items) {
  // Each element is quoted, so names holding commas, braces or spaces, or the word NULL, arrive as
  // plain text. Quotes and backslashes get a backslash: the names a"b and c give {"a\"b","c"}.
  // parse_pg_text_array undoes the same escapes.
  std::string out = "{";
  for (std::string_view item : items) {
    // A size above 1 means that something follows the opening brace, so this is not the first
    // element.
    if (out.size() > 1) out += ',';
    out += '"';
    for (char ch : item) {
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
    out += '"';
  }
  out += '}';
  return out;
}

// The result holds only digits, commas and braces, which is what lets pg_table_structures write it
// straight into SQL text. No oids give {}, and = ANY of an empty array matches no row, so the
// batch still runs and returns empty results.
std::string oid_array(const std::vector<std::uint32_t>& oids) {
  std::string out = "{";
  for (std::uint32_t oid : oids) {
    if (out.size() > 1) out += ',';
    out += std::to_string(oid);
  }
  out += '}';
  return out;
}

// 0 stands for a cell that does not parse; PostgreSQL gives no object that oid.
std::uint32_t oid_cell(const PGresult* r, int row, int col) {
  return parse_int<std::uint32_t>(libpq().PQgetvalue(r, row, col)).value_or(0);
}

}  // namespace

std::expected<std::vector<TableStructure>, std::string> pg_table_structures(
    pg_conn* conn, const std::vector<QualifiedName>& names, bool count_rows,
    std::vector<std::string>* kinds) {
  // Two parallel lists: the n-th schema belongs to the n-th name, and unnest in kRelationsSql
  // pairs them again. One query thus resolves all the names, and names without a relation simply
  // yield no row.
  std::vector<std::string_view> schemas, relnames;
  for (const QualifiedName& n : names) {
    schemas.push_back(pg_schema_of(n));
    relnames.push_back(n.name);
  }
  const std::string schema_array = pg_array_literal(schemas);
  const std::string name_array = pg_array_literal(relnames);
  const char* rel_params[] = {schema_array.c_str(), name_array.c_str()};
  PgResult rels(
      libpq().PQexecParams(conn, kRelationsSql, 2, nullptr, rel_params, nullptr, nullptr, 0));
  if (!rels || libpq().PQresultStatus(rels.get()) != PGRES_TUPLES_OK)
    return std::unexpected(pg_error_text(rels.get(), conn));

  // What is gathered for one relation while the reads are walked one after the other. ddl_lines
  // takes the columns first and the constraints later, and becomes the body of CREATE TABLE once
  // all reads are done.
  struct Entry {
    std::size_t name_index = 0;
    std::string relkind;
    std::vector<std::string> key;
    std::vector<std::string> ddl_lines;
    std::optional<std::string> view_body;
    TableStructure t;
  };
  std::vector<Entry> entries;
  // Maps to an index into `entries`, not to a pointer, because the vector may move its elements
  // while it grows.
  std::unordered_map<std::uint32_t, std::size_t> by_oid;
  std::vector<std::uint32_t> oids, view_oids;
  for (int i = 0; i < libpq().PQntuples(rels.get()); ++i) {
    const std::uint32_t oid = oid_cell(rels.get(), i, 1);
    // The same relation named twice resolves to one oid and is loaded once. The slot of the other
    // mention stays absent, so the result can be shorter than `names` even when everything exists.
    if (!by_oid.emplace(oid, entries.size()).second) continue;
    Entry e;
    // WITH ORDINALITY counts from 1 and `names` from 0: the second name arrives as 2 and becomes
    // index 1.
    e.name_index = parse_int<std::size_t>(libpq().PQgetvalue(rels.get(), i, 0)).value_or(0) - 1;
    e.relkind = std::string(cell(rels.get(), i, 2));
    if (e.relkind == "v" || e.relkind == "m") view_oids.push_back(oid);
    entries.push_back(std::move(e));
    oids.push_back(oid);
  }
  // The reads by oid as one simple query: the server runs them in one go, without a round
  // trip, a parse and a plan of their own each. The oids are written in (digits only). Without
  // row counts the check for relations dropped meanwhile goes along; with them it follows.
  const std::string oid_literal = "'" + oid_array(oids) + "'::oid[]";
  std::string batch;
  auto add = [&](std::string_view sql, const std::string& literal) {
    std::string read(sql);
    // The simple query protocol takes no parameters, so the placeholder, 9 characters long, is
    // replaced by the literal. Only the first occurrence is replaced, so a statement added to the
    // batch must contain exactly this text once; without it find returns npos and replace throws.
    read.replace(read.find("$1::oid[]"), 9, literal);
    batch += read + ";\n";
  };
  // The order is a contract: the results are picked by position below, as reads 1 to 6. Moving or
  // adding a statement means renumbering the calls of `each`, the index of the unique constraints'
  // result and still_at.
  for (const char* sql : {kAllPrimaryKeysSql, kAllColumnsSql, kAllForeignKeysSql,
                          kAllUniqueConstraintIndexesSql, kAllIndexesSql, kAllConstraintsSql})
    add(sql, oid_literal);
  // Zero-based place of the kStillThereSql result: after the six fixed reads, or after seven when
  // view definitions are read too.
  const std::size_t still_at = view_oids.empty() ? 6 : 7;
  if (!view_oids.empty()) add(kAllViewDefsSql, "'" + oid_array(view_oids) + "'::oid[]");
  if (!count_rows) add(kStillThereSql, oid_literal);
  TAVOLN_TRY(auto results, pg_run_batch(conn, batch));
  if (const PGresult* failed = pg_first_failure(results))
    return std::unexpected(pg_error_text(failed, conn));
  // Guards the indexing below. With views and no row counts 7 + 1 = 8 results are expected;
  // without views and with counts, 6.
  if (results.size() != still_at + (count_rows ? 0 : 1))
    return std::unexpected(pg_error_text(nullptr, conn));

  // Walks one result and hands each row to the entry of its relation, found by the oid in cell 0.
  // `read` counts from 1, so read 1 is results[0]. Rows with an oid that is not in by_oid are
  // skipped.
  auto each = [&](std::size_t read, auto&& row) {
    const PGresult* r = results[read - 1].get();
    for (int i = 0; i < libpq().PQntuples(r); ++i) {
      auto at = by_oid.find(oid_cell(r, i, 0));
      if (at != by_oid.end()) row(entries[at->second], r, i);
    }
  };

  // The key first: the columns' positions in it come with the columns.
  each(1, [](Entry& e, const PGresult* r, int i) {
    if (e.key.empty()) e.key = parse_pg_text_array(cell(r, i, 1));
  });
  // One row feeds two forms: the structure, starting at the attnum in cell 1, and the DDL line,
  // starting at the name in cell 2. Rows come in attnum order, so both lists follow the table's
  // column order.
  each(2, [](Entry& e, const PGresult* r, int i) {
    e.t.columns.push_back(column_of(r, i, 1, e.key));
    e.ddl_lines.push_back(ddl_column_line(r, i, 2));
  });
  each(3, [](Entry& e, const PGresult* r, int i) {
    e.t.foreign_keys.push_back(foreign_key_of(r, i, 1));
  });
  // Read 4, taken directly because its only cell is an index oid that `each` would look up among
  // the relations. The set has to be complete before the indexes are read next.
  const PGresult* unique_owned = results[3].get();
  std::unordered_set<std::uint32_t> unique_indexes;
  for (int i = 0; i < libpq().PQntuples(unique_owned); ++i)
    unique_indexes.insert(oid_cell(unique_owned, i, 0));
  // Cell 4 is the index's own oid, used only for the lookup in the set; it sits between the flags
  // and the column list, which is why index_of gets the position of the columns, 5, separately.
  each(5, [&](Entry& e, const PGresult* r, int i) {
    e.t.indexes.push_back(index_of(r, i, 1, unique_indexes.contains(oid_cell(r, i, 4)), 5));
  });
  // Must stay after read 2: constraints are appended to the same ddl_lines, and CREATE TABLE lists
  // them after the columns.
  each(6,
       [](Entry& e, const PGresult* r, int i) { e.ddl_lines.push_back(constraint_line(r, i, 1)); });
  if (!view_oids.empty())
    each(7, [](Entry& e, const PGresult* r, int i) { e.view_body = std::string(cell(r, i, 1)); });

  // Slots by the caller's index: the rows of kRelationsSql come in no promised order, and these
  // vectors put the relations back in the order of `names`. `present` marks the slots that were
  // filled.
  std::vector<TableStructure> loaded(names.size());
  std::vector<std::string> loaded_kinds(names.size());
  std::vector<bool> present(names.size(), false);
  for (Entry& e : entries) {
    const QualifiedName& name = names[e.name_index];
    const bool is_view = e.relkind == "v" || e.relkind == "m";
    const std::string quoted = quote_relation(DbKind::Postgres, name, DefaultSchema::Omitted);
    // Views also collected column lines, but their DDL comes only from the view body. A view
    // without a row in read 7 gets an empty body.
    e.t.ddl = is_view ? view_ddl(quoted, e.relkind,
                                 e.view_body ? std::string_view(*e.view_body) : std::string_view())
                      : table_ddl(quoted, e.ddl_lines);
    // One query and one round trip per table, outside the batch. Views are left out, as counting
    // one would run its whole query.
    if (count_rows && !is_view) e.t.row_count = row_count_of(conn, name);
    e.t.name = SharedText(display_qualified_name(name));
    e.t.is_view = is_view;
    e.t.engine = DbKind::Postgres;
    loaded[e.name_index] = std::move(e.t);
    loaded_kinds[e.name_index] = e.relkind;
    present[e.name_index] = true;
  }
  // Each query saw the catalogue afresh: what was dropped meanwhile reads as partial and is
  // left out.
  PgResult counted_still;
  // Runs after the counts, which may take long, so that a table dropped while they ran is noticed
  // as well.
  if (count_rows) {
    TAVOLN_TRY(counted_still, query_oid(conn, kStillThereSql, oid_array(oids)));
  }
  // Borrowed from whichever result holds the answer; both owners live until the function returns.
  const PGresult* still = count_rows ? counted_still.get() : results[still_at].get();
  std::vector<bool> kept(names.size(), false);
  for (int i = 0; i < libpq().PQntuples(still); ++i) {
    auto at = by_oid.find(oid_cell(still, i, 0));
    // A slot is kept only if its relation was both loaded and still there at the last check.
    if (at != by_oid.end())
      kept[entries[at->second].name_index] = present[entries[at->second].name_index];
  }
  std::vector<TableStructure> out;
  // `kinds` runs parallel to the returned list, not to `names`: when the second of three names is
  // gone, kinds[1] belongs to the third. It is touched only here, after the last step that can
  // fail, so an error leaves the caller's vector as it was.
  if (kinds) kinds->clear();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!kept[i]) continue;
    out.push_back(std::move(loaded[i]));
    if (kinds) kinds->push_back(std::move(loaded_kinds[i]));
  }
  return out;
}

std::expected<void, std::string> run_pg_change_plan(const PostgresConnection& connection,
                                                    const StructureChangePlan& plan) {
  // An empty plan returns before the client is locked, so it neither waits for a running query nor
  // opens a transaction.
  if (plan.statements.empty()) return {};
  TAVOLN_TRY(auto lock, lock_pg_client(connection));
  pg_conn* conn = lock.conn();
  // Inside the user's transaction (even a failed one: the server then says why) the plan
  // runs in a savepoint, so their COMMIT or ROLLBACK stays theirs.
  TAVOLN_TRY(auto work, PgOwnWork::begin(conn));
  // Statements run in plan order and the first failure returns its error, so commit is reached
  // only when all of them succeeded. `lock` is declared before `work` and therefore outlives it,
  // which keeps the connection held until `work` is destroyed.
  for (const std::string& statement : plan.statements) {
    TAVOLN_CHECK(pg_exec(conn, statement.c_str()));
  }
  return work.commit();
}

namespace {

// Ordered by the place in the key: PRIMARY KEY (b, a) gives b, a whatever the column order of the
// table.
constexpr const char* kPrimaryKeyNamesSql =
    "SELECT a.attname::text\n"
    "             FROM pg_catalog.pg_constraint k\n"
    "             CROSS JOIN LATERAL unnest(k.conkey) WITH ORDINALITY AS u(attnum, position)\n"
    "             JOIN pg_catalog.pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = u.attnum\n"
    "             WHERE k.conrelid = $1 AND k.contype = 'p'\n"
    "             ORDER BY u.position";

}  // namespace

std::expected<PgRelationKind, std::string> pg_relation_kind(pg_conn* conn,
                                                            const QualifiedName& table) {
  // Copied into a string because libpq needs null-terminated parameters; it must live until the
  // call returns. Both names are compared as values, so they are passed unquoted and in their
  // exact case.
  const std::string schema(pg_schema_of(table));
  const char* params[] = {schema.c_str(), table.name.c_str()};
  PgResult r(
      libpq().PQexecParams(conn,
                           "SELECT c.oid, c.relkind::text FROM pg_catalog.pg_class c\n"
                           "             JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
                           "             WHERE n.nspname = $1 AND c.relname = $2",
                           2, nullptr, params, nullptr, nullptr, 0));
  if (!r || libpq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
    return std::unexpected(pg_raw_error_text(r.get(), conn));
  // The query succeeds with no rows when the name matches nothing, so absence has to be turned
  // into an error here.
  if (libpq().PQntuples(r.get()) == 0) return std::unexpected(relation_gone(table));
  return PgRelationKind{parse_int<std::uint32_t>(libpq().PQgetvalue(r.get(), 0, 0)).value_or(0),
                        libpq().PQgetvalue(r.get(), 0, 1)};
}

// A relation without a primary key, or an oid that no longer exists, gives an empty list and not
// an error.
std::expected<std::vector<std::string>, std::string> pg_primary_key_columns(pg_conn* conn,
                                                                            std::uint32_t oid) {
  const std::string o = std::to_string(oid);
  const char* params[] = {o.c_str()};
  PgResult r(
      libpq().PQexecParams(conn, kPrimaryKeyNamesSql, 1, nullptr, params, nullptr, nullptr, 0));
  if (!r || libpq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
    return std::unexpected(pg_raw_error_text(r.get(), conn));
  std::vector<std::string> out;
  for (int i = 0; i < libpq().PQntuples(r.get()); ++i)
    out.emplace_back(libpq().PQgetvalue(r.get(), i, 0));
  return out;
}

namespace {

// Cell 3 depends on the kind: the arguments of a function, nothing for a sequence, the table of a
// trigger. Members of extensions (deptype 'e') are left out, and so are sequences tied to a column
// by serial or identity (refobjsubid > 0). The escape makes the underscore literal, so pg_toast is
// skipped but a schema named pgdata is not. Within a kind, public sorts first.
constexpr const char* kRoutinesSql =
    "WITH user_ns AS (\n"
    "                SELECT oid, nspname FROM pg_catalog.pg_namespace\n"
    "                WHERE nspname <> 'information_schema' AND nspname NOT LIKE 'pg!_%' ESCAPE '!'\n"
    "             )\n"
    "             -- A subconsulta: o ORDER BY de um UNION não aceita expressões (o `<> 'public'`)\n"
    "             SELECT * FROM (\n"
    "             SELECT p.prokind::text AS kind, n.nspname::text AS schema, p.proname::text AS name,\n"
    "                    pg_catalog.pg_get_function_identity_arguments(p.oid), p.oid::text\n"
    "             FROM pg_catalog.pg_proc p JOIN user_ns n ON n.oid = p.pronamespace\n"
    "             WHERE p.prokind IN ('f', 'p')\n"
    "               AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d\n"
    "                               WHERE d.classid = 'pg_catalog.pg_proc'::regclass AND d.objid = p.oid AND d.deptype = 'e')\n"
    "             UNION ALL\n"
    "             SELECT 'S', n.nspname::text, c.relname::text, '', c.oid::text\n"
    "             FROM pg_catalog.pg_class c JOIN user_ns n ON n.oid = c.relnamespace\n"
    "             WHERE c.relkind = 'S'\n"
    "               AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d\n"
    "                               WHERE d.classid = 'pg_catalog.pg_class'::regclass AND d.objid = c.oid\n"
    "                                 AND (d.deptype = 'e' OR (d.deptype IN ('a', 'i') AND d.refobjsubid > 0)))\n"
    "             UNION ALL\n"
    "             SELECT 't', n.nspname::text, t.tgname::text, c.relname::text, t.oid::text\n"
    "             FROM pg_catalog.pg_trigger t\n"
    "             JOIN pg_catalog.pg_class c ON c.oid = t.tgrelid\n"
    "             JOIN user_ns n ON n.oid = c.relnamespace\n"
    "             WHERE NOT t.tgisinternal\n"
    "             ) o\n"
    "             ORDER BY kind, schema <> 'public', schema, name";

// pg_catalog.pg_sequence by oid, not the pg_sequences view: the view reads the last value of
// every sequence it joins, and one dropped meanwhile by another session fails the whole query.
constexpr const char* kSequenceSql =
    "SELECT pg_catalog.format_type(s.seqtypid, NULL), s.seqstart, s.seqmin, s.seqmax,\n"
    "       s.seqincrement, s.seqcycle, s.seqcache,\n"
    "       CASE WHEN pg_catalog.has_sequence_privilege(s.seqrelid, 'SELECT,USAGE')\n"
    "            THEN pg_catalog.pg_sequence_last_value(s.seqrelid) END\n"
    "FROM pg_catalog.pg_sequence s WHERE s.seqrelid = $1";

// The index of a primary key or UNIQUE constraint is left out because the constraint is already in
// the CREATE TABLE text and builds that index itself; creating it again would clash on the name.
constexpr const char* kPlainIndexesSql =
    "SELECT pg_get_indexdef(x.indexrelid)\n"
    "             FROM pg_catalog.pg_index x\n"
    "             JOIN pg_catalog.pg_class i ON i.oid = x.indexrelid\n"
    "             WHERE x.indrelid = $1\n"
    "               AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_constraint k WHERE k.conindid = "
    "x.indexrelid)\n"
    "             ORDER BY i.relname";

// Internal triggers are those the server makes itself, for example to enforce foreign keys; they
// come back with their constraint.
constexpr const char* kTableTriggersSql =
    "SELECT pg_get_triggerdef(oid, true) FROM pg_catalog.pg_trigger\n"
    "             WHERE tgrelid = $1 AND NOT tgisinternal ORDER BY tgname";

// Sequence is the capital S of relkind and the comparison is case-sensitive. Function is the
// fallback, which covers the letter f.
RoutineKind pg_routine_kind(std::string_view letter) {
  if (letter == "p") return RoutineKind::Procedure;
  if (letter == "S") return RoutineKind::Sequence;
  if (letter == "t") return RoutineKind::Trigger;
  return RoutineKind::Function;
}

// One-parameter query; the first column of every row that is not null, or the raw error. The
// catalogue's pg_get_*def functions answer NULL for an oid that names nothing.
std::expected<std::vector<std::string>, std::string> first_column(pg_conn* conn, const char* sql,
                                                                  const std::string& param) {
  const char* params[] = {param.c_str()};
  PgResult r(libpq().PQexecParams(conn, sql, 1, nullptr, params, nullptr, nullptr, 0));
  if (!r || libpq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
    return std::unexpected(pg_raw_error_text(r.get(), conn));
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(libpq().PQntuples(r.get())));
  for (int i = 0; i < libpq().PQntuples(r.get()); ++i)
    if (!libpq().PQgetisnull(r.get(), i, 0)) out.emplace_back(libpq().PQgetvalue(r.get(), i, 0));
  return out;
}

// Reads row 0 without a check, so the caller must first make sure that there is one.
std::int64_t int_of(const PGresult* r, int col) {
  return parse_int<std::int64_t>(libpq().PQgetvalue(r, 0, col)).value_or(0);
}

std::expected<std::string, std::string> pg_sequence_definition(pg_conn* conn,
                                                               const RoutineEntry& entry,
                                                               const std::string& oid) {
  const char* params[] = {oid.c_str()};
  PgResult r(libpq().PQexecParams(conn, kSequenceSql, 1, nullptr, params, nullptr, nullptr, 0));
  if (!r || libpq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
    return std::unexpected(pg_raw_error_text(r.get(), conn));
  // The lookup goes by the oid kept in the list entry, so no row means that the sequence was
  // dropped after the list was read.
  if (libpq().PQntuples(r.get()) == 0) return std::unexpected(object_gone_text(entry.name.view()));
  const PGresult* row = r.get();
  const std::string last = libpq().PQgetisnull(row, 0, 7) ? "nenhum ainda (nunca usada)"
                                                          : std::to_string(int_of(row, 7));
  const bool cycle = std::string_view(libpq().PQgetvalue(row, 0, 5)) == "t";
  // The clauses do not follow the order of kSequenceSql: its cells are type 0, start 1, minimum 2,
  // maximum 3, increment 4, cycle 5, cache 6 and last value 7, while the text asks for 4, 2, 3, 1
  // and 6. Change the query and these indexes together. The last value goes in a comment line, so
  // running the text does not set it.
  return fmt::format(
      "-- Valor atual: {}\nCREATE SEQUENCE {}\n    AS {}\n    INCREMENT BY {}\n    MINVALUE {}\n"
      "    MAXVALUE {}\n    START WITH {}\n    CACHE {}{};",
      last,
      quote_relation(DbKind::Postgres,
                     relation_of_display_name(entry.name.view(), DbKind::Postgres),
                     DefaultSchema::Omitted),
      libpq().PQgetvalue(row, 0, 0), int_of(row, 4), int_of(row, 2), int_of(row, 3), int_of(row, 1),
      int_of(row, 6), cycle ? "\n    CYCLE" : "");
}

}  // namespace

// Accepts decimal digits with an optional leading plus: "+42" gives 42, while "+" alone counts as
// empty and "-1" fails on its first character. The error is only the reason; pg_routine_definition
// puts the start of the sentence before it.
std::expected<std::uint32_t, std::string> parse_pg_oid(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::unexpected(std::string("texto vazio"));
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::unexpected(std::string("caractere inválido"));
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, not at the end: the value never passes ten times the limit plus 9,
    // so the 64-bit sum cannot wrap however long the text is. 4294967295 passes and 4294967296
    // fails.
    if (value > 4294967295ULL) return std::unexpected(std::string("número grande demais"));
  }
  return static_cast<std::uint32_t>(value);
}

std::expected<std::vector<RoutineEntry>, std::string> pg_list_routines(pg_conn* conn) {
  PgResult r(libpq().PQexec(conn, kRoutinesSql));
  if (!r || libpq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
    return std::unexpected(pg_raw_error_text(r.get(), conn));
  std::vector<RoutineEntry> out;
  const int n = libpq().PQntuples(r.get());
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const RoutineKind kind = pg_routine_kind(libpq().PQgetvalue(r.get(), i, 0));
    const std::string_view schema = libpq().PQgetvalue(r.get(), i, 1);
    const std::string_view name = libpq().PQgetvalue(r.get(), i, 2);
    const std::string_view fourth = libpq().PQgetvalue(r.get(), i, 3);
    SharedText id(std::string_view(libpq().PQgetvalue(r.get(), i, 4)));
    // A trigger belongs to a table, so its own name stays bare and the schema qualifies the table
    // in the second field. For the other kinds the schema qualifies the object's name, and the
    // second field holds the arguments, empty for a sequence.
    if (kind == RoutineKind::Trigger)
      out.push_back({SharedText(name), SharedText(display_qualified_name(schema, fourth)),
                     std::move(id), kind});
    else
      out.push_back({SharedText(display_qualified_name(schema, name)), SharedText(fourth),
                     std::move(id), kind});
  }
  return out;
}

std::expected<std::string, std::string> pg_routine_definition(pg_conn* conn,
                                                              const RoutineEntry& entry) {
  auto oid = parse_pg_oid(entry.id.view());
  if (!oid) return std::unexpected("Identificador do objeto inválido: " + oid.error());
  // The number is written out again from the parsed value, so the server gets plain digits: "+42"
  // is sent as 42.
  const std::string param = std::to_string(*oid);
  const auto gone = [&] { return object_gone_text(entry.name.view()); };
  switch (entry.kind) {
    case RoutineKind::Sequence: return pg_sequence_definition(conn, entry, param);
    case RoutineKind::Trigger: {
      TAVOLN_TRY(auto rows,
                 first_column(conn, "SELECT pg_catalog.pg_get_triggerdef($1::oid, true)", param));
      if (rows.empty()) return std::unexpected(gone());
      // pg_get_triggerdef returns the statement without its terminator.
      return rows.front() + ";";
    }
    // Both kinds leave the switch and share the query below, since pg_get_functiondef writes
    // functions and procedures alike.
    case RoutineKind::Function:
    case RoutineKind::Procedure: break;
  }
  TAVOLN_TRY(auto rows, first_column(conn, "SELECT pg_catalog.pg_get_functiondef($1::oid)", param));
  if (rows.empty()) return std::unexpected(gone());
  return close_sql_statement(rows.front(), false);
}

// Returns the statements in an order in which they can be run: the table or view first, then its
// indexes and triggers, which need it to exist. The first failure ends the whole read, so a caller
// never gets a partial list.
std::expected<std::vector<std::string>, std::string> pg_object_statements(
    pg_conn* conn, std::string_view display_name) {
  const QualifiedName name = relation_of_display_name(display_name, DbKind::Postgres);
  // Resolves the name to the oid that the index and trigger queries need, and gives the "gone"
  // error before the DDL is read when there is no such relation.
  TAVOLN_TRY(auto kind, pg_relation_kind(conn, name));
  TAVOLN_TRY(auto ddl, pg_object_ddl(conn, name));
  std::vector<std::string> out{std::move(ddl)};
  const std::string oid = std::to_string(kind.oid);
  for (const char* sql : {kPlainIndexesSql, kTableTriggersSql}) {
    TAVOLN_TRY(auto rows, first_column(conn, sql, oid));
    for (std::string& s : rows) out.push_back(std::move(s));
  }
  return out;
}

}  // namespace tavoln::db
