// Table pages, counts and export reading on PostgreSQL, SQLite and MySQL/MariaDB.
#include "db/table_reads.h"

#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>

#include <algorithm>

#include <fmt/format.h>

#include "db/mysql/catalog.h"
#include "db/mysql/connection.h"
#include "db/mysql/runner.h"
#include "db/mysql/values.h"
#include "db/engines.h"
#include "db/postgres/runner.h"
#include "db/postgres/catalog.h"
#include "db/sqlite/catalog.h"
#include "db/mysql/result_values.h"
#include "db/postgres/names.h"
#include "db/postgres/rows.h"
#include "db/postgres/session.h"
#include "db/postgres/util.h"
#include "db/sql/quoting.h"
#include "db/sql/tokenizer.h"
#include "db/utf8.h"

namespace tavoln::db {

namespace {

constexpr const char* kPrimaryKeySql =
    "SELECT a.attname::text\n"
    "             FROM pg_catalog.pg_constraint k\n"
    "             CROSS JOIN LATERAL unnest(k.conkey) WITH ORDINALITY AS u(attnum, position)\n"
    "             JOIN pg_catalog.pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = u.attnum\n"
    "             WHERE k.conrelid = $1 AND k.contype = 'p'\n"
    "             ORDER BY u.position";

std::string client_text(const PGresult* r, PGconn* conn) {
  std::string t = r ? PQresultErrorMessage(r) : PQerrorMessage(conn);
  if (t.empty()) t = PQerrorMessage(conn);
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
  return t;
}

std::string pg_ident(std::string_view name) { return quote_ident(DbKind::Postgres, name); }

// Prepares `sql` as the unnamed statement and describes it, with its column types known to
// the cache (a catalogue query replaces the unnamed statement, so it is prepared again).
std::expected<PgResult, std::string> prepare_described(PGconn* conn, PgTypeCache& types,
                                                       const std::string& sql) {
  for (int attempt = 0;; ++attempt) {
    PgResult p(PQprepare(conn, "", sql.c_str(), 0, nullptr));
    if (!pg_result_ok(p.get())) return std::unexpected(pg_error_text(p.get(), conn));
    PgResult d(PQdescribePrepared(conn, ""));
    if (!pg_result_ok(d.get())) return std::unexpected(pg_error_text(d.get(), conn));
    if (attempt > 0 || !types.ensure_result(conn, d.get())) return d;
  }
}

// Prepares "SELECT {prefix}* FROM ref{tail}", or with text casts when a column type needs it.
std::expected<PgResult, std::string> prepare_table_select(PGconn* conn, PgTypeCache& types,
                                                          const std::string& prefix,
                                                          const std::string& ref,
                                                          const std::string& tail) {
  auto d = prepare_described(conn, types, "SELECT " + prefix + "* FROM " + ref + tail);
  if (!d) return d;
  if (auto list = pg_text_cast_select_list(types, d->get(), ref)) {
    // The identity column (when asked for) is computed, so it is never cast.
    std::string select = *list;
    if (!prefix.empty()) {
      std::size_t comma = select.find(", ");
      select = comma == std::string::npos ? std::string() : select.substr(comma + 2);
    }
    d = prepare_described(conn, types, "SELECT " + prefix + select + " FROM " + ref + tail);
  }
  return d;
}

ExportValue export_from(PgDecodedValue&& v) {
  return std::visit(
      [](auto& x) -> ExportValue {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, PgInt>) return x.v;
        else if constexpr (std::is_same_v<T, PgFloat>) return x.v;
        else if constexpr (std::is_same_v<T, PgNumeric>) return ExportNumeric{std::move(x.text)};
        else if constexpr (std::is_same_v<T, PgText>) return ExportText{std::move(x.text)};
        else return ExportBytes{std::vector<std::uint8_t>(x.bytes.begin(), x.bytes.end())};
      },
      v);
}

// --- PostgreSQL --------------------------------------------------------------------

std::expected<TablePage, std::string> pg_page(const PostgresConnection& pg, const std::string& table,
                                              const std::optional<std::string>& filter,
                                              const std::optional<TableSort>& sort,
                                              const std::optional<std::string>& identity,
                                              std::uint64_t page_size, const KeysetCursor& cursor) {
  auto lock = lock_pg_client(pg);
  if (!lock) return std::unexpected(lock.error());
  PGconn* conn = lock->conn();
  const std::string ref = split_qualified_name(table);
  auto rel = pg_relation_kind(conn, table);
  if (!rel) return std::unexpected(rel.error());
  const std::string oid = std::to_string(rel->oid);

  std::vector<SortKey> keys;
  if (sort) {
    const char* params[] = {oid.c_str(), sort->column.c_str()};
    PgResult r(PQexecParams(conn,
                            "SELECT attnotnull FROM pg_catalog.pg_attribute\n"
                            "                 WHERE attrelid = $1 AND attname = $2 AND NOT attisdropped",
                            2, nullptr, params, nullptr, nullptr, 0));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) return std::unexpected(client_text(r.get(), conn));
    bool usable = PQntuples(r.get()) > 0 && std::string_view(PQgetvalue(r.get(), 0, 0)) == "t";
    keys.push_back(SortKey{sort->column, ref + "." + pg_ident(sort->column), sort->descending, usable});
  }
  auto pk = pg_primary_key_columns(conn, rel->oid);
  if (!pk) return std::unexpected(pk.error());
  const bool has_pk = !pk->empty();
  if (pk->size() == 1 && sort && (*pk)[0] == sort->column) {
    // the sort column is the key: nothing to add
  } else if (has_pk) {
    for (const std::string& c : *pk) keys.push_back(SortKey{c, ref + "." + pg_ident(c), false, true});
  } else if (rel->relkind == "r" || rel->relkind == "m") {
    keys.push_back(system_column_sort_key(ref, "ctid"));
  } else if (rel->relkind == "p") {
    keys.push_back(system_column_sort_key(ref, "tableoid"));
    keys.push_back(system_column_sort_key(ref, "ctid"));
  }
  // Without a primary key the system columns order the rows but cannot carry a keyset.
  KeysetCursor effective = cursor;
  if (!has_pk) effective.values.reset();
  auto [where, offset] = page_where_clause(DbKind::Postgres, filter, keys, effective);
  const std::string tail = where + page_order_by(keys) + " LIMIT " + std::to_string(page_size) + offset;
  const std::string prefix =
      identity ? "tableoid::bigint::text || ':' || ctid::text || ':' || xmin::text AS ctid, " : "";
  PgShared& shared = lock->shared();
  auto described = prepare_table_select(conn, shared.types, prefix, ref, tail);
  if (!described) return std::unexpected(described.error());
  auto rows = pg_query_rows(conn, shared.types, described->get(), 0, kNoRowLimit);
  if (!rows) return std::unexpected(translate_pg_error(rows.error()));
  TablePage page;
  page.rows = std::move(*rows);
  if (has_pk) page.next = keyset_cursor(keys, page.rows, page_size);
  return page;
}

std::expected<void, std::string> pg_export(const PostgresConnection& pg, const std::string& table,
                                           std::uint64_t batch_size, const ExportWriter& writer) {
  auto lock = lock_pg_client(pg);
  if (!lock) return std::unexpected(lock.error());
  PGconn* conn = lock->conn();
  auto work = PgOwnWork::begin(conn, "START TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
  if (!work) return std::unexpected(work.error());
  auto fail = [&work](std::string e) -> std::expected<void, std::string> {
    work->rollback();
    return std::unexpected(std::move(e));
  };
  const std::string ref = split_qualified_name(table);
  auto rel = pg_relation_kind(conn, table);
  if (!rel) return fail(rel.error());
  auto pk = pg_primary_key_columns(conn, rel->oid);
  if (!pk) return fail(pk.error());
  std::vector<SortKey> keys;
  for (const std::string& c : *pk) keys.push_back(SortKey{c, ref + "." + pg_ident(c), false, true});
  const std::string order = page_order_by(keys);
  PgShared& shared = lock->shared();
  auto described = prepare_described(conn, shared.types, "SELECT * FROM " + ref + order);
  if (!described) return fail(described.error());
  std::string select = "SELECT * FROM " + ref + order;
  if (auto list = pg_text_cast_select_list(shared.types, described->get(), ref)) {
    select = "SELECT " + *list + " FROM " + ref + order;
    described = prepare_described(conn, shared.types, select);
    if (!described) return fail(described.error());
  }
  std::vector<ResultColumn> columns = pg_result_columns(shared.types, described->get());
  if (auto r = pg_exec(conn, ("DECLARE tavoln_export NO SCROLL CURSOR FOR " + select).c_str()); !r)
    return fail(r.error());
  const std::uint64_t fetch = std::min<std::uint64_t>(batch_size, 2147483647ULL);
  const std::string fetch_sql = fmt::format("FETCH FORWARD {} FROM tavoln_export", fetch);
  // Pipeline mode keeps the next FETCH running on the server while this batch is decoded
  // and written; at most two batches are in flight.
  if (!PQenterPipelineMode(conn)) return fail(translate_pg_error(PgError{std::nullopt, PQerrorMessage(conn)}));
  int outstanding = 0;
  auto send_fetch = [&] {
    if (PQsendQueryParams(conn, fetch_sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1) &&
        PQpipelineSync(conn))
      ++outstanding;
  };
  send_fetch();
  send_fetch();
  bool first = true;
  bool done = false;
  std::optional<std::string> error;
  while (outstanding > 0) {
    PgResult r(PQgetResult(conn));
    if (!r) {
      if (PQstatus(conn) != CONNECTION_OK) {
        if (!error) error = translate_pg_error(PgError{std::nullopt, PQerrorMessage(conn)});
        break;
      }
      continue;  // end of one query's results
    }
    const ExecStatusType st = PQresultStatus(r.get());
    if (st == PGRES_PIPELINE_SYNC) {
      --outstanding;
      continue;
    }
    if (done) continue;
    if (st != PGRES_TUPLES_OK) {
      if (!error) error = pg_error_text(r.get(), conn);
      done = true;
      continue;
    }
    const int n = PQntuples(r.get());
    if (static_cast<std::uint64_t>(n) == fetch) send_fetch();
    else done = true;
    ExportBatch batch;
    if (first) batch.columns = std::move(columns);
    first = false;
    const int nf = PQnfields(r.get());
    std::vector<const PgTypeInfo*> col_types(nf);
    std::vector<std::uint32_t> col_oids(nf);
    for (int c = 0; c < nf; ++c) {
      col_oids[c] = PQftype(r.get(), c);
      col_types[c] = shared.types.find(col_oids[c]);
    }
    batch.rows.reserve(n);
    for (int i = 0; i < n && !error; ++i) {
      std::vector<ExportValue> row;
      row.reserve(nf);
      for (int c = 0; c < nf; ++c) {
        if (PQgetisnull(r.get(), i, c)) {
          row.emplace_back(NullValue{});
          continue;
        }
        auto v = pg_decode_value(shared.types, col_types[c], col_oids[c],
                                 std::string_view(PQgetvalue(r.get(), i, c), PQgetlength(r.get(), i, c)));
        if (!v) {
          error = v.error();
          break;
        }
        row.push_back(export_from(std::move(*v)));
      }
      batch.rows.push_back(std::move(row));
    }
    r.reset();
    if (error) {
      done = true;
      continue;
    }
    if (auto w = writer(batch); !w) {
      error = w.error();
      done = true;
    }
  }
  PQexitPipelineMode(conn);
  if (error) return fail(*error);
  // Inside the user's transaction the cursor would outlive the savepoint.
  if (work->nested()) {
    if (auto r = pg_exec(conn, "CLOSE tavoln_export"); !r) return fail(r.error());
  }
  if (auto r = work->commit(); !r) return fail(r.error());
  return {};
}

// --- SQLite ------------------------------------------------------------------------

struct Stmt {
  sqlite3_stmt* s = nullptr;
  ~Stmt() { if (s) sqlite3_finalize(s); }
};

std::string sqlite_ident(std::string_view name) { return quote_ident(DbKind::Sqlite, name); }

// Prepares exactly one statement: a filter that carries a second one is refused.
std::expected<void, std::string> sqlite_prepare_one(sqlite3* db, const std::string& sql, Stmt& st) {
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st.s, &tail) != SQLITE_OK)
    return std::unexpected(std::string(sqlite3_errmsg(db)));
  for (const char* p = tail; p && *p; ++p) {
    if (!std::isspace(static_cast<unsigned char>(*p)))
      return std::unexpected(std::string("O filtro precisa ser uma única condição, sem \";\""));
  }
  if (!st.s) return std::unexpected(std::string("Nada para executar"));
  return {};
}

ExportValue sqlite_export_value(sqlite3_stmt* s, int c) {
  switch (sqlite3_column_type(s, c)) {
    case SQLITE_NULL: return NullValue{};
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(s, c));
    case SQLITE_FLOAT: return sqlite3_column_double(s, c);
    case SQLITE_BLOB: {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, c));
      int n = sqlite3_column_bytes(s, c);
      return ExportBytes{std::vector<std::uint8_t>(p, p + n)};
    }
    default: {
      const unsigned char* p = sqlite3_column_text(s, c);
      int n = sqlite3_column_bytes(s, c);
      return ExportText{utf8_lossy(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)))};
    }
  }
}

std::expected<std::vector<std::string>, std::string> sqlite_pk_columns(sqlite3* db, const std::string& table) {
  Stmt st;
  if (auto p = sqlite_prepare_one(db, "SELECT name, pk FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk", st); !p)
    return std::unexpected(p.error());
  sqlite3_bind_text(st.s, 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  std::vector<std::string> out;
  while (sqlite3_step(st.s) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0)));
  return out;
}

std::expected<void, std::string> sqlite_export(const SqliteConnection& sc, const std::string& table,
                                               const std::optional<std::string>& alias,
                                               std::uint64_t batch_size, const ExportWriter& writer) {
  const std::string ref = sqlite_ident(table);
  std::optional<std::int64_t> last_id;
  std::uint64_t read = 0;
  // Without a row id the batches continue by OFFSET, which only holds still inside one read
  // transaction: other connections' writes then cannot shift rows between batches.
  std::string order;
  bool in_tx = false;
  auto end_tx = [&](SqliteDb& db) {
    if (in_tx) sqlite3_exec(db.handle, "COMMIT", nullptr, nullptr, nullptr);
    in_tx = false;
  };
  if (!alias) {
    std::lock_guard lock(sc.db->mutex);
    auto pk = sqlite_pk_columns(sc.db->handle, table);
    if (!pk) return std::unexpected(pk.error());
    std::vector<SortKey> keys;
    for (const std::string& c : *pk) keys.push_back(SortKey{c, sqlite_ident(c), false, true});
    order = page_order_by(keys);
    if (sqlite3_get_autocommit(sc.db->handle)) {
      if (sqlite3_exec(sc.db->handle, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::unexpected(std::string(sqlite3_errmsg(sc.db->handle)));
      in_tx = true;
    }
  }
  for (;;) {
    ExportBatch batch;
    std::size_t n = 0;
    {
      std::lock_guard lock(sc.db->mutex);
      sqlite3* db = sc.db->handle;
      std::string sql;
      if (alias) {
        sql = last_id ? fmt::format("SELECT {0}, * FROM {1} WHERE {0} > {2} ORDER BY {0} LIMIT {3}", *alias, ref, *last_id, batch_size)
                      : fmt::format("SELECT {0}, * FROM {1} ORDER BY {0} LIMIT {2}", *alias, ref, batch_size);
      } else {
        sql = read ? fmt::format("SELECT * FROM {}{} LIMIT {} OFFSET {}", ref, order, batch_size, read)
                   : fmt::format("SELECT * FROM {}{} LIMIT {}", ref, order, batch_size);
      }
      Stmt st;
      if (auto p = sqlite_prepare_one(db, sql, st); !p) {
        end_tx(*sc.db);
        return std::unexpected(p.error());
      }
      const int first = alias ? 1 : 0;
      const int nc = sqlite3_column_count(st.s);
      for (int c = first; c < nc; ++c) {
        const char* decl = sqlite3_column_decltype(st.s, c);
        batch.columns.push_back(ResultColumn{SharedText(sqlite3_column_name(st.s, c)),
                                             SharedText(decl ? decl : ""), std::nullopt});
      }
      int rc;
      while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        if (alias) last_id = sqlite3_column_int64(st.s, 0);
        std::vector<ExportValue> row;
        row.reserve(nc - first);
        for (int c = first; c < nc; ++c) row.push_back(sqlite_export_value(st.s, c));
        batch.rows.push_back(std::move(row));
      }
      if (rc != SQLITE_DONE) {
        std::string e = sqlite3_errmsg(db);
        end_tx(*sc.db);
        return std::unexpected(e);
      }
      n = batch.rows.size();
      read += n;
    }
    if (auto w = writer(batch); !w) {
      std::lock_guard lock(sc.db->mutex);
      end_tx(*sc.db);
      return std::unexpected(w.error());
    }
    if (n < batch_size) break;
  }
  std::lock_guard lock(sc.db->mutex);
  end_tx(*sc.db);
  return {};
}

std::expected<TablePage, std::string> sqlite_page(const SqliteConnection& sc, const std::string& table,
                                                  const std::optional<std::string>& filter,
                                                  const std::optional<TableSort>& sort,
                                                  const std::optional<std::string>& identity,
                                                  std::uint64_t page_size, const KeysetCursor& cursor) {
  std::lock_guard lock(sc.db->mutex);
  sqlite3* db = sc.db->handle;
  struct Col { std::string name; bool notnull; int pk; std::string type; };
  std::vector<Col> cols;
  {
    Stmt st;
    if (auto p = sqlite_prepare_one(db, "SELECT name, \"notnull\", pk, type FROM pragma_table_info(?1)", st); !p)
      return std::unexpected(p.error());
    sqlite3_bind_text(st.s, 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(st.s) == SQLITE_ROW) {
      const unsigned char* type = sqlite3_column_text(st.s, 3);
      cols.push_back(Col{reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0)), sqlite3_column_int(st.s, 1) != 0,
                         sqlite3_column_int(st.s, 2), type ? reinterpret_cast<const char*>(type) : ""});
    }
  }
  std::vector<const Col*> pk;
  for (const Col& c : cols)
    if (c.pk > 0) pk.push_back(&c);
  std::sort(pk.begin(), pk.end(), [](const Col* a, const Col* b) { return a->pk < b->pk; });
  std::vector<SortKey> keys;
  if (sort) {
    bool usable = false;
    for (const Col& c : cols) {
      if (c.name != sort->column) continue;
      usable = c.notnull || (pk.size() == 1 && pk[0] == &c && ascii_iequals(c.type, "integer"));
    }
    keys.push_back(SortKey{sort->column, sqlite_ident(sort->column), sort->descending, usable});
  }
  if (identity) {
    keys.push_back(SortKey{std::size_t{0}, *identity, false, true});
  } else {
    for (const Col* c : pk) keys.push_back(SortKey{c->name, sqlite_ident(c->name), false, c->notnull});
  }
  auto [where, offset] = page_where_clause(DbKind::Sqlite, filter, keys, cursor);
  const std::string sql = "SELECT " + (identity ? *identity + ", " : std::string()) + "* FROM " +
                          sqlite_ident(table) + where + page_order_by(keys) + " LIMIT " +
                          std::to_string(page_size) + offset;
  Stmt st;
  if (auto p = sqlite_prepare_one(db, sql, st); !p) return std::unexpected(p.error());
  auto rows = sqlite_result_columns(st.s, 0, kNoRowLimit);
  if (!rows) return std::unexpected(rows.error());
  TablePage page;
  page.rows = std::move(*rows);
  page.next = keyset_cursor(keys, page.rows, page_size);
  return page;
}

// --- MySQL and MariaDB ---------------------------------------------------------------

std::string mysql_ident(std::string_view name) { return quote_ident(DbKind::Mysql, name); }

ExportValue export_from(FetchedValue&& v) {
  return std::visit(
      [](auto& x) -> ExportValue {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) return NullValue{};
        else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) return x;
        else if constexpr (std::is_same_v<T, FetchedNumeric>) return ExportNumeric{std::move(x.text)};
        else if constexpr (std::is_same_v<T, FetchedText>) return ExportText{std::move(x.text)};
        else return ExportBytes{std::move(x.bytes)};
      },
      v);
}

std::vector<ExportValue> export_row(std::vector<FetchedValue>&& row) {
  std::vector<ExportValue> out;
  out.reserve(row.size());
  for (FetchedValue& v : row) out.push_back(export_from(std::move(v)));
  return out;
}

std::expected<TablePage, std::string> mysql_page(const MysqlConnection& my, const std::string& table,
                                                 const std::optional<std::string>& filter,
                                                 const std::optional<TableSort>& sort,
                                                 std::uint64_t page_size, const KeysetCursor& cursor) {
  auto lock = lock_mysql_conn(my);
  if (!lock) return std::unexpected(lock.error());
  MysqlClientRows source(lock->client());
  std::optional<std::pair<std::string, bool>> wanted;
  if (sort) wanted.emplace(sort->column, sort->descending);
  auto keys = mysql_row_edit_info(source, table, wanted);
  if (!keys) return std::unexpected(keys.error());
  auto [where, offset] = page_where_clause(DbKind::Mysql, filter, *keys, cursor);
  const std::string sql = "SELECT * FROM " + mysql_ident(table) + where + page_order_by(*keys) +
                          " LIMIT " + std::to_string(page_size) + offset;
  auto ran = mysql_run_statement(lock->client(), sql, 0, kNoRowLimit);
  if (!ran) return std::unexpected(translate_mysql_error(ran.error()));
  TablePage page;
  page.rows.columns = std::move(ran->result_columns);
  page.rows.rows.reserve(ran->rows.size());
  for (auto& r : ran->rows) page.rows.rows.push_back(to_cell_values(std::move(r)));
  page.next = keyset_cursor(*keys, page.rows, page_size);
  return page;
}

// Streams one plain query's rows to the writer in batches; columns go with the first batch.
std::expected<void, std::string> mysql_stream_batches(st_mysql* client, const std::string& sql,
                                                      std::uint64_t batch_size,
                                                      const ExportWriter& writer) {
  if (mysql_real_query(client, sql.data(), sql.size()) != 0)
    return std::unexpected(translate_mysql_error(mysql_error_of(client)));
  MYSQL_RES* res = mysql_use_result(client);
  if (!res) return std::unexpected(translate_mysql_error(mysql_error_of(client)));
  std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> guard(res, mysql_free_result);
  const unsigned n = mysql_num_fields(res);
  MYSQL_FIELD* fields = mysql_fetch_fields(res);
  std::vector<MysqlColumnKind> kinds;
  for (unsigned i = 0; i < n; ++i) kinds.push_back({static_cast<unsigned>(fields[i].type), fields[i].charsetnr});
  ExportBatch batch;
  batch.columns = mysql_result_columns(fields, n);
  for (;;) {
    MYSQL_ROW row = mysql_fetch_row(res);
    if (!row && mysql_errno(client) != 0) return std::unexpected(translate_mysql_error(mysql_error_of(client)));
    if (row) batch.rows.push_back(export_row(mysql_row_values(row, mysql_fetch_lengths(res), kinds)));
    if (!row || batch.rows.size() == batch_size) {
      const bool last = !row;
      if (auto w = writer(batch); !w) {
        // The rest of the answer must be read off the wire before the session is usable again.
        while (mysql_fetch_row(res)) {}
        return std::unexpected(w.error());
      }
      if (last) return {};
      batch = ExportBatch{};
    }
  }
}

std::expected<void, std::string> mysql_export(const MysqlConnection& my, const std::string& table,
                                              std::uint64_t batch_size, const ExportWriter& writer) {
  auto lock = lock_mysql_conn(my);
  if (!lock) return std::unexpected(lock.error());
  st_mysql* client = lock->client();
  MysqlClientRows source(client);
  auto keys = mysql_row_edit_info(source, table, std::nullopt);
  if (!keys) return std::unexpected(keys.error());
  // A transaction the user opened on this session stays theirs: starting another would
  // commit it. Its own snapshot then serves the export.
  const bool own_tx = !lock->shared().in_transaction.load();
  auto exec = [client](const char* sql) -> std::expected<void, std::string> {
    auto r = mysql_run_statement(client, sql, 0, 0);
    if (!r) return std::unexpected(translate_mysql_error(r.error()));
    return {};
  };
  if (own_tx) {
    if (auto r = exec("SET TRANSACTION READ ONLY"); !r) return r;
    if (auto r = exec("START TRANSACTION WITH CONSISTENT SNAPSHOT"); !r) return r;
  }
  auto fail = [&](std::string e) -> std::expected<void, std::string> {
    if (own_tx) (void)exec("ROLLBACK");
    return std::unexpected(std::move(e));
  };
  const std::string ref = mysql_ident(table);
  if (keys->empty()) {
    // Without a unique key there is no stable order for OFFSET batches: one statement read
    // as a stream cannot skip or repeat a row.
    if (auto r = mysql_stream_batches(client, "SELECT * FROM " + ref, batch_size, writer); !r)
      return fail(r.error());
  } else {
    KeysetCursor position;
    bool first = true;
    for (;;) {
      auto [where, offset] = page_where_clause(DbKind::Mysql, std::nullopt, *keys, position);
      const std::string sql = "SELECT * FROM " + ref + where + page_order_by(*keys) + " LIMIT " +
                              std::to_string(batch_size) + offset;
      auto ran = mysql_run_statement(client, sql, 0, kNoRowLimit);
      if (!ran) return fail(translate_mysql_error(ran.error()));
      ExportBatch batch;
      if (first) batch.columns = ran->result_columns;
      first = false;
      const std::size_t n = ran->rows.size();
      if (n == batch_size) {
        // The next position comes from the last row, read as the grid would read it.
        QueryRows last;
        last.columns = ran->result_columns;
        last.rows.push_back(to_cell_values(ran->rows.back()));
        position.values = keyset_cursor(*keys, last, 1);
        position.shown += n;
      }
      batch.rows.reserve(n);
      for (auto& r : ran->rows) batch.rows.push_back(export_row(std::move(r)));
      if (auto w = writer(batch); !w) return fail(w.error());
      if (n < batch_size) break;
    }
  }
  if (own_tx) {
    if (auto r = exec("COMMIT"); !r) return fail(r.error());
  }
  return {};
}

}  // namespace

CellValue export_value_to_cell(const ExportValue& value) {
  return std::visit(
      [](const auto& x) -> CellValue {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, NullValue>) return CellValue::null();
        else if constexpr (std::is_same_v<T, std::int64_t>) return CellValue::integer(x);
        else if constexpr (std::is_same_v<T, double>) return CellValue::real(x);
        else if constexpr (std::is_same_v<T, ExportNumeric>) return CellValue::numeric(x.text);
        else if constexpr (std::is_same_v<T, ExportText>) return CellValue::text(x.text);
        else return CellValue::blob(x.bytes.size());
      },
      value);
}

std::expected<PgRelationKind, std::string> pg_relation_kind(pg_conn* conn, const std::string& table) {
  auto [schema, name] = split_pg_relation(table);
  const char* params[] = {schema.c_str(), name.c_str()};
  PgResult r(PQexecParams(conn,
                          "SELECT c.oid, c.relkind::text FROM pg_catalog.pg_class c\n"
                          "             JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
                          "             WHERE n.nspname = $1 AND c.relname = $2",
                          2, nullptr, params, nullptr, nullptr, 0));
  if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) return std::unexpected(client_text(r.get(), conn));
  if (PQntuples(r.get()) == 0) return std::unexpected(fmt::format("\"{}\" não existe mais no banco", table));
  return PgRelationKind{static_cast<std::uint32_t>(std::stoul(PQgetvalue(r.get(), 0, 0))),
                        PQgetvalue(r.get(), 0, 1)};
}

std::expected<std::vector<std::string>, std::string> pg_primary_key_columns(pg_conn* conn,
                                                                            std::uint32_t oid) {
  const std::string o = std::to_string(oid);
  const char* params[] = {o.c_str()};
  PgResult r(PQexecParams(conn, kPrimaryKeySql, 1, nullptr, params, nullptr, nullptr, 0));
  if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) return std::unexpected(client_text(r.get(), conn));
  std::vector<std::string> out;
  for (int i = 0; i < PQntuples(r.get()); ++i) out.emplace_back(PQgetvalue(r.get(), i, 0));
  return out;
}

std::optional<std::string> pg_text_cast_select_list(const PgTypeCache& types,
                                                    const pg_result* described,
                                                    const std::string& table_ref) {
  const int n = PQnfields(described);
  bool all = true;
  for (int i = 0; i < n; ++i) all = all && pg_type_supported(types, PQftype(described, i));
  if (all) return std::nullopt;
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += ", ";
    const std::string col = pg_ident(PQfname(described, i));
    out += table_ref + "." + col;
    if (!pg_type_supported(types, PQftype(described, i))) out += "::text AS " + col;
  }
  return out;
}

std::expected<TablePage, std::string> fetch_table_page(
    const Connection& connection, const std::string& table, const std::optional<std::string>& filter,
    const std::optional<TableSort>& sort, const std::optional<std::string>& identity,
    std::uint64_t page_size, const KeysetCursor& cursor) {
  if (connection.is_postgres())
    return pg_page(connection.postgres(), table, filter, sort, identity, page_size, cursor);
  if (connection.is_sqlite())
    return sqlite_page(connection.sqlite(), table, filter, sort, identity, page_size, cursor);
  return mysql_page(connection.mysql(), table, filter, sort, page_size, cursor);
}

std::expected<std::uint64_t, std::string> count_table_rows(const Connection& connection,
                                                           const std::string& table,
                                                           const std::optional<std::string>& filter) {
  const std::string where = filter_where_text(filter);
  if (connection.is_postgres()) {
    auto lock = lock_pg_client(connection.postgres());
    if (!lock) return std::unexpected(lock.error());
    const std::string sql = "SELECT count(*) FROM " + split_qualified_name(table) + where;
    // Extended protocol: exactly one statement, whatever the filter holds.
    PgResult r(PQexecParams(lock->conn(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1)
      return std::unexpected(pg_error_text(r.get(), lock->conn()));
    long long n = std::atoll(PQgetvalue(r.get(), 0, 0));
    return static_cast<std::uint64_t>(n < 0 ? 0 : n);
  }
  if (connection.is_sqlite()) {
    SqliteDb& db = *connection.sqlite().db;
    std::lock_guard lock(db.mutex);
    Stmt st;
    if (auto p = sqlite_prepare_one(db.handle, "SELECT count(*) FROM " + sqlite_ident(table) + where, st); !p)
      return std::unexpected(p.error());
    if (sqlite3_step(st.s) != SQLITE_ROW) return std::unexpected(std::string(sqlite3_errmsg(db.handle)));
    std::int64_t n = sqlite3_column_int64(st.s, 0);
    return static_cast<std::uint64_t>(n < 0 ? 0 : n);
  }
  auto lock = lock_mysql_conn(connection.mysql());
  if (!lock) return std::unexpected(lock.error());
  // The session runs no multi-statement text, so the filter cannot add a statement.
  auto v = mysql_first_value(lock->client(), "SELECT COUNT(*) FROM " + mysql_ident(table) + where);
  if (!v) return std::unexpected(translate_mysql_error(v.error()));
  if (!*v) return std::uint64_t{0};
  return static_cast<std::uint64_t>(std::strtoull((*v)->c_str(), nullptr, 10));
}

std::expected<TableStructure, std::string> load_table_structure(const Connection& connection,
                                                                const std::string& table) {
  if (connection.is_sqlite()) {
    SqliteDb& db = *connection.sqlite().db;
    std::lock_guard lock(db.mutex);
    return sqlite_table_structure(db.handle, table, false);
  }
  if (connection.is_postgres()) {
    auto lock = lock_pg_client(connection.postgres());
    if (!lock) return std::unexpected(lock.error());
    return pg_table_structure(lock->conn(), table, false);
  }
  auto lock = lock_mysql_conn(connection.mysql());
  if (!lock) return std::unexpected(lock.error());
  MysqlClientRows source(lock->client());
  return mysql_table_structure(source, table, false, connection.mysql().mariadb);
}

std::expected<std::vector<TableStructure>, std::string> load_all_table_structures(
    const Connection& connection, bool with_row_count) {
  std::vector<TableStructure> out;
  if (connection.is_sqlite()) {
    SqliteDb& db = *connection.sqlite().db;
    auto listed = list_sqlite_tables(db);
    if (!listed) return std::unexpected(translate_sqlite_error(listed.error()));
    std::lock_guard lock(db.mutex);
    for (const TableEntry& e : *listed) {
      auto s = sqlite_table_structure(db.handle, e.name.view(), with_row_count);
      if (!s) return std::unexpected(s.error());
      out.push_back(std::move(*s));
    }
    return out;
  }
  if (connection.is_postgres()) {
    auto listed = pg_list_relations(connection.postgres());
    if (!listed) return std::unexpected(listed.error());
    auto lock = lock_pg_client(connection.postgres());
    if (!lock) return std::unexpected(lock.error());
    for (const PgRelation& r : *listed) {
      const std::string name(r.display_name.view());
      auto s = pg_table_structure(lock->conn(), name, with_row_count);
      // The reader's queries each see the catalogue afresh: a relation dropped while it was
      // read fails or reads as a table without columns, and is left out either way.
      const bool still_there = pg_relation_kind(lock->conn(), name).has_value();
      if (!still_there) continue;
      if (!s) return std::unexpected(s.error());
      out.push_back(std::move(*s));
    }
    return out;
  }
  const MysqlConnection& my = connection.mysql();
  auto listed = list_mysql_tables(my);
  if (!listed) return std::unexpected(listed.error());
  auto lock = lock_mysql_conn(my);
  if (!lock) return std::unexpected(lock.error());
  MysqlClientRows source(lock->client());
  for (const TableEntry& e : *listed) {
    auto s = mysql_table_structure(source, e.name.view(), with_row_count, my.mariadb);
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

std::expected<void, std::string> export_table_rows(const Connection& connection,
                                                   const std::string& table,
                                                   const std::optional<std::string>& rowid_alias,
                                                   std::uint64_t batch_size,
                                                   const ExportWriter& writer) {
  if (batch_size == 0) batch_size = 1;
  if (connection.is_postgres()) return pg_export(connection.postgres(), table, batch_size, writer);
  if (connection.is_sqlite()) return sqlite_export(connection.sqlite(), table, rowid_alias, batch_size, writer);
  return mysql_export(connection.mysql(), table, batch_size, writer);
}

}  // namespace tavoln::db
