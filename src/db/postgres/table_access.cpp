// PostgreSQL table pages, counts, structures, export, cell bytes, duplication, emptying,
// DDL batches and the completion schema.
#include "db/postgres/table_access.h"

#include <libpq-fe.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "db/base/parse_int.h"
#include "db/postgres/catalog.h"
#include "db/postgres/copy_rows.h"
#include "db/postgres/libpq_loader.h"
#include "db/postgres/pipeline.h"
#include "db/postgres/rows.h"
#include "db/postgres/runner.h"
#include "db/postgres/util.h"
#include "db/postgres/values.h"
#include "db/sql/classify.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "db/sql/tokenizer.h"
#include "platform/mutex.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

using Warnings = std::vector<std::string>;

std::string pg_ident(std::string_view name) { return quote_ident(DbKind::Postgres, name); }

// Prepares `sql` as the unnamed statement and describes it, with its column types known to
// the cache (a catalogue query replaces the unnamed statement, so it is prepared again).
std::expected<PgResult, std::string> prepare_described(PGconn* conn, PgTypeCache& types,
                                                       const std::string& sql) {
  // At most two passes. The first asks ensure_result whether it had to look types up; if so, the
  // second prepares and describes again and returns without asking, so the loop can't run on. When
  // the types are already known, the first description is returned.
  for (int attempt = 0;; ++attempt) {
    PgResult p(libpq().PQprepare(conn, "", sql.c_str(), 0, nullptr));
    if (!pg_result_ok(p.get())) return std::unexpected(pg_error_text(p.get(), conn));
    PgResult d(libpq().PQdescribePrepared(conn, ""));
    if (!pg_result_ok(d.get())) return std::unexpected(pg_error_text(d.get(), conn));
    if (attempt > 0 || !types.ensure_result(conn, d.get())) return d;
  }
}

// Prepares "SELECT {prefix}* FROM ref{tail}", or with text casts when a column type needs it.
std::expected<PgResult, std::string> prepare_table_select(PGconn* conn, PgTypeCache& types,
                                                          const std::string& prefix,
                                                          const std::string& ref,
                                                          const std::string& tail) {
  // The plain star select is described first because the column types are known only after a
  // describe. Whichever branch returns, the description belongs to the unnamed statement prepared
  // last, which is the one the caller runs next.
  TAVOLN_TRY(auto d, prepare_described(conn, types, "SELECT " + prefix + "* FROM " + ref + tail));
  if (auto list = pg_text_cast_select_list(types, d.get(), ref)) {
    // The identity column (when asked for) is computed, so it is never cast.
    std::string select = *list;
    // The list was built from a description that includes the computed identity column, so its
    // entry comes first. For columns ctid, a and b the list starts with ref.ctid; cutting through
    // the first ", " leaves a and b, and the prefix puts the computed column back in front.
    if (!prefix.empty()) {
      std::size_t comma = select.find(", ");
      select = comma == std::string::npos ? std::string() : select.substr(comma + 2);
    }
    return prepare_described(conn, types, "SELECT " + prefix + select + " FROM " + ref + tail);
  }
  return d;
}

// Table duplication: PostgreSQL through LIKE ... INCLUDING ALL, own sequences and foreign keys
// under savepoints, in its own transaction or a savepoint of the user's; SQLite from the
// stored CREATE texts, renamed, in one transaction.

// A name as a string literal that reads the same whatever standard_conforming_strings says.
std::string pg_text_literal(std::string_view s) {
  return sql_literal(DbKind::Postgres, CellValue::text(std::string(s)));
}

// SQL NULL reads as an empty string here. A caller that has to tell the two apart checks
// PQgetisnull itself, as pg_completion_schema does for the column name.
std::string text_of(const PGresult* r, int row, int col) {
  return libpq().PQgetisnull(r, row, col) ? std::string()
                                          : std::string(libpq().PQgetvalue(r, row, col));
}

}  // namespace

// A table without a primary key has no column values that name one row, so its rows are identified
// by system columns. Views and tables with a key get none, and their pages carry no extra column.
std::optional<std::string> pg_page_identity(const TableStructure& table) {
  if (!table.is_view && primary_key_columns(table.columns).empty()) return std::string("ctid");
  return std::nullopt;
}

// Takes apart the text that identity_prefix has the server build. "16384:(0,5):731" is split at
// its first and last colon into table oid 16384, ctid "(0,5)" and xmin 731. A cell that isn't
// text, has fewer than two colons or has an outer part that isn't a number gives an empty primary
// key identity instead.
RowIdentity pg_tuple_identity(const CellValue& cell) {
  if (const auto* t = std::get_if<TextValue>(&cell.v)) {
    const std::string_view s = t->text.view();
    const auto first = s.find(':');
    const auto last = s.rfind(':');
    if (first != std::string_view::npos && last != first) {
      auto oid = parse_int<std::int64_t>(s.substr(0, first), PlusSign::Accepted);
      auto xmin = parse_int<std::int64_t>(s.substr(last + 1), PlusSign::Accepted);
      if (oid && xmin)
        return PgSystemColumnsIdentity{SharedText(s.substr(first + 1, last - first - 1)), *oid,
                                       *xmin};
    }
  }
  return PrimaryKeyIdentity{};
}

namespace {

// What a page's SELECT is built from: the relation's kind, its key and its NOT NULL columns.
struct PgPageShape {
  std::string relkind;
  std::vector<std::string> key;  // primary key columns in key order
  // Searched by name for the sort column, to decide whether that column can carry the keyset. Kept
  // along with the key so that a later page needs no catalogue query before its SELECT is built.
  std::vector<std::string> not_null;
};

// The keys that order a page and carry its keyset.
std::vector<SortKey> page_keys(const std::string& ref, const std::optional<TableSort>& sort,
                               bool sort_usable, const std::string& relkind,
                               const std::vector<std::string>& pk) {
  // The user's sort comes first, then tie-breakers that give rows with equal sort values a fixed
  // order, without which a row could show on two pages or on none. Sorting by name descending on a
  // table keyed by id gives name descending, then id ascending. Views and foreign tables get no
  // tie-breaker.
  std::vector<SortKey> keys;
  if (sort)
    keys.push_back(
        SortKey{sort->column, ref + "." + pg_ident(sort->column), sort->descending, sort_usable});
  // Skipped only for a one-column key. With the key (a, b) and a sort on a, the list is a, a, b:
  // the repeated column doesn't change the order, and b is still needed to break ties.
  if (pk.size() == 1 && sort && pk[0] == sort->column) {
    // the sort column is the key: nothing to add
  } else if (!pk.empty()) {
    for (const std::string& c : pk)
      keys.push_back(SortKey{c, ref + "." + pg_ident(c), false, true});
  } else if (relkind == "r" || relkind == "m") {
    keys.push_back(system_column_sort_key(ref, "ctid"));
  } else if (relkind == "p") {
    // A ctid is unique only within one partition, so two partitions can both have a row at (0,1).
    // Ordering by tableoid first keeps such rows apart.
    keys.push_back(system_column_sort_key(ref, "tableoid"));
    keys.push_back(system_column_sort_key(ref, "ctid"));
  }
  return keys;
}

// The page's SELECT without its select list: filter or keyset, order and limit.
std::string page_tail(const std::optional<std::string>& filter, const std::vector<SortKey>& keys,
                      bool has_pk, const KeysetCursor& cursor, std::uint64_t page_size) {
  // Without a primary key the system columns order the rows but cannot carry a keyset.
  KeysetCursor effective = cursor;
  if (!has_pk) effective.values.reset();
  auto [where, offset] = page_where_clause(DbKind::Postgres, filter, keys, effective);
  // The WHERE and the ORDER BY are built from the same key list and have to stay so: a keyset
  // condition picks the right rows only under the order its values were taken from.
  return where + page_order_by(keys) + " LIMIT " + std::to_string(page_size) + offset;
}

// Only whether an identity is set matters here, not its text. The ctid of a removed row can be
// taken by another row later, and xmin then differs, so both are read. The trailing comma lets the
// caller append the select list directly; pg_tuple_identity depends on the order of the parts and
// on the colons.
std::string identity_prefix(const std::optional<std::string>& identity) {
  return identity ? "tableoid::bigint::text || ':' || ctid::text || ':' || xmin::text AS ctid, "
                  : "";
}

// The relation's kind, key and (when the page is sorted) whether the sort column is NOT NULL,
// as the catalogue has them now; no row when the relation is gone.
constexpr const char* kPageShapeSql =
    "SELECT c.relkind::text,\n"
    "       ARRAY(SELECT a.attname::text FROM pg_catalog.pg_constraint k\n"
    "             CROSS JOIN LATERAL unnest(k.conkey) WITH ORDINALITY AS u(attnum, position)\n"
    "             JOIN pg_catalog.pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = u.attnum\n"
    "             WHERE k.conrelid = c.oid AND k.contype = 'p' ORDER BY u.position),\n"
    "       coalesce((SELECT a.attnotnull FROM pg_catalog.pg_attribute a\n"
    "                 WHERE a.attrelid = c.oid AND a.attname = $3 AND NOT a.attisdropped), false)\n"
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
    "WHERE n.nspname = $1 AND c.relname = $2";

// The page read in one round trip with the SELECT built from `shape`, checked in the same
// trip against the catalogue: the shape query, then the page prepared, described and run.
// None when the catalogue no longer matches the shape, a column needs a text cast, or
// anything failed: the caller then reads the page step by step, as the catalogue is now.
std::optional<TablePage> page_in_one_trip(PGconn* conn, PgTypeCache& types,
                                          const QualifiedName& table, const PgPageShape& shape,
                                          const std::optional<std::string>& filter,
                                          const std::optional<TableSort>& sort,
                                          const std::optional<std::string>& identity,
                                          std::uint64_t page_size, const KeysetCursor& cursor) {
  // Inside the user's transaction a failed statement would end it, and the step-by-step
  // read could then only report that.
  if (libpq().PQtransactionStatus(conn) != PQTRANS_IDLE) return std::nullopt;
  const std::string ref = quote_relation(DbKind::Postgres, table);
  // Taken from the kept shape and not yet confirmed: the SELECT is built on this assumption, and
  // the answer of the shape query decides below whether its rows may be used.
  const bool sort_usable =
      sort && std::ranges::find(shape.not_null, sort->column) != shape.not_null.end();
  const std::vector<SortKey> keys = page_keys(ref, sort, sort_usable, shape.relkind, shape.key);
  const std::string sql = "SELECT " + identity_prefix(identity) + "* FROM " + ref +
                          page_tail(filter, keys, !shape.key.empty(), cursor, page_size);
  const std::string schema(pg_schema_of(table));
  const std::string sort_column = sort ? sort->column : std::string();
  const char* params[] = {schema.c_str(), table.name.c_str(), sort_column.c_str()};
  // The order matters twice. The shape query also goes through the unnamed statement, so it has to
  // come before the prepare or it would replace the page's SELECT. The code below also picks
  // results by position: 0 is the shape, 2 the description, 3 the rows. The shape comes back as
  // text for text_of, the rows in binary for the decoder.
  auto results = pg_run_pipeline(conn, 4, [&](PGconn* c) {
    return libpq().PQsendQueryParams(c, kPageShapeSql, 3, nullptr, params, nullptr, nullptr, 0) ==
               1 &&
           libpq().PQsendPrepare(c, "", sql.c_str(), 0, nullptr) == 1 &&
           libpq().PQsendDescribePrepared(c, "") == 1 &&
           libpq().PQsendQueryPrepared(c, "", 0, nullptr, nullptr, nullptr, 1) == 1;
  });
  if (!results || pg_first_failure(*results)) return std::nullopt;
  const PGresult* now = (*results)[0].get();
  // No row means the relation is gone. If the kept key was (id) and the table is now keyed by (id,
  // region), the arrays differ and the rows already read are dropped, since they were ordered by
  // the old key. The NOT NULL answer is compared only when there is a sort.
  if (libpq().PQntuples(now) != 1 || text_of(now, 0, 0) != shape.relkind ||
      parse_pg_text_array(text_of(now, 0, 1)) != shape.key ||
      (sort && (text_of(now, 0, 2) == "t") != sort_usable))
    return std::nullopt;
  const PGresult* described = (*results)[2].get();
  const PGresult* rows = (*results)[3].get();
  // The return value isn't needed, unlike in prepare_described: the page has already run, so there
  // is nothing to prepare again. The call has to come before the cast check and the decoder, which
  // both look types up in the cache.
  types.ensure_result(conn, described);
  // The rows were asked for in their own types. If one of those needs a text cast, the SELECT
  // itself has to change, which the step-by-step read does.
  if (pg_text_cast_select_list(types, described, ref)) return std::nullopt;
  TablePage page;
  page.rows.columns = pg_result_columns(types, described);
  // As a streamed read decodes: values only the server can write as text are asked for once
  // every row is read, and their rows decoded again.
  PgServerTexts server;
  PgRowDecoder decoder(types, described);
  std::vector<int> again;
  const int n = libpq().PQntuples(rows);
  for (int i = 0; i < n; ++i) {
    // A row whose decoding raised the count has asked for a text from the server. If row 1 of
    // three raises it from 0 to 1, only row 1 is decoded again after the fetch, and it replaces
    // its first version at the same index.
    const std::size_t wanted = server.wanted_count();
    if (!decoder.add_row(page.rows.rows, rows, i, &server)) return std::nullopt;
    if (server.wanted_count() != wanted) again.push_back(i);
  }
  if (server.wants_any()) {
    // Called once, after the last row, so the texts of the whole page are fetched together and not
    // row by row.
    server.fetch(conn);
    for (const int i : again) {
      auto row = decoder.row(rows, i, &server);
      if (!row) return std::nullopt;
      page.rows.rows.replace(static_cast<std::size_t>(i), *row);
    }
  }
  if (!shape.key.empty()) page.next = keyset_cursor(keys, page.rows, page_size);
  return page;
}

// Declared ahead because the kept structures it reads are defined further down, while
// pg_table_page needs it here.
std::optional<PgPageShape> kept_page_shape(const PostgresConnection& pg,
                                           const QualifiedName& table);

}  // namespace

// Reads the page in one of two ways. With a kept shape it tries page_in_one_trip; without one, or
// when that returns nothing, it asks the catalogue for kind, key and NOT NULL and then prepares
// the SELECT. Both ways share page_keys, page_tail and identity_prefix, so a cursor made by one
// continues under the other.
std::expected<TablePage, std::string> pg_table_page(const PostgresConnection& pg,
                                                    const QualifiedName& table,
                                                    const std::optional<std::string>& filter,
                                                    const std::optional<TableSort>& sort,
                                                    const std::optional<std::string>& identity,
                                                    std::uint64_t page_size,
                                                    const KeysetCursor& cursor) {
  // Read before the client lock is taken. In this code the mutex of the kept structures and the
  // client lock are never held together, so neither can wait for the other.
  const std::optional<PgPageShape> shape = kept_page_shape(pg, table);
  TAVOLN_TRY(auto lock, lock_pg_client(pg));
  PGconn* conn = lock.conn();
  PgShared& shared = lock.shared();
  shared.client_mutex.assert_held();  // by `lock`
  if (shape) {
    // A miss isn't an error: the read below runs against the current catalogue and reports
    // whatever is really wrong, in its own words.
    if (auto page = page_in_one_trip(conn, shared.types, table, *shape, filter, sort, identity,
                                     page_size, cursor))
      return std::move(*page);
  }
  const std::string ref = quote_relation(DbKind::Postgres, table);
  TAVOLN_TRY(auto rel, pg_relation_kind(conn, table));
  const std::string oid = std::to_string(rel.oid);

  bool sort_usable = false;
  if (sort) {
    const char* params[] = {oid.c_str(), sort->column.c_str()};
    PgResult r(libpq().PQexecParams(
        conn,
        "SELECT attnotnull FROM pg_catalog.pg_attribute\n"
        "                 WHERE attrelid = $1 AND attname = $2 AND NOT attisdropped",
        2, nullptr, params, nullptr, nullptr, 0));
    if (!r || libpq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
      return std::unexpected(pg_raw_error_text(r.get(), conn));
    // A column the table doesn't have gives no row and counts as nullable here. The page's own
    // SELECT is left to report the unknown column.
    sort_usable = libpq().PQntuples(r.get()) > 0 &&
                  std::string_view(libpq().PQgetvalue(r.get(), 0, 0)) == "t";
  }
  TAVOLN_TRY(auto pk, pg_primary_key_columns(conn, rel.oid));
  const bool has_pk = !pk.empty();
  const std::vector<SortKey> keys = page_keys(ref, sort, sort_usable, rel.relkind, pk);
  const std::string tail = page_tail(filter, keys, has_pk, cursor, page_size);
  TAVOLN_TRY(auto described,
             prepare_table_select(conn, shared.types, identity_prefix(identity), ref, tail));
  // The limit is already part of the SQL text from page_tail, so the read itself runs without one.
  auto rows = pg_query_rows(conn, shared.types, described.get(), 0, kNoRowLimit);
  if (!rows) return std::unexpected(translate_pg_error(rows.error()));
  TablePage page;
  page.rows = std::move(*rows);
  // Without a primary key the next cursor stays unset, because page_tail would drop its values
  // anyway.
  if (has_pk) page.next = keyset_cursor(keys, page.rows, page_size);
  return page;
}

// Exports the whole table in key order inside one read-only transaction. The rows come through a
// COPY when the server accepts it, otherwise through a cursor whose FETCHes are pipelined. The
// writer is called on this thread with the client lock held, so it must not use the same session.
std::expected<void, std::string> pg_export_table(const PostgresConnection& pg,
                                                 const QualifiedName& table,
                                                 std::uint64_t batch_size,
                                                 const ExportWriter& writer) {
  TAVOLN_TRY(auto lock, lock_pg_client(pg));
  PGconn* conn = lock.conn();
  // Repeatable read makes every statement of the export see the same snapshot. Inside the user's
  // open transaction begin sets a savepoint and ignores this text, so the isolation level is then
  // the user's own.
  TAVOLN_TRY(auto work, PgOwnWork::begin(
                            conn, "START TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
  const std::string ref = quote_relation(DbKind::Postgres, table);
  TAVOLN_TRY(auto rel, pg_relation_kind(conn, table));
  TAVOLN_TRY(auto pk, pg_primary_key_columns(conn, rel.oid));
  std::vector<SortKey> keys;
  for (const std::string& c : pk) keys.push_back(SortKey{c, ref + "." + pg_ident(c), false, true});
  const std::string order = page_order_by(keys);
  PgShared& shared = lock.shared();
  shared.client_mutex.assert_held();  // by `lock`
  TAVOLN_TRY(auto described, prepare_described(conn, shared.types, "SELECT * FROM " + ref + order));
  std::string select = "SELECT * FROM " + ref + order;
  if (auto list = pg_text_cast_select_list(shared.types, described.get(), ref)) {
    select = "SELECT " + *list + " FROM " + ref + order;
    // The cast columns now arrive as text, so the first description no longer fits. It is replaced
    // before the column list and the type lookups are taken from it.
    TAVOLN_TRY(described, prepare_described(conn, shared.types, select));
  }
  std::vector<ResultColumn> columns = pg_result_columns(shared.types, described.get());
  // The rows stream through a binary COPY of the one statement: the server sends them as it
  // reads, with no result object per batch to build and take apart. A server that will not
  // copy it is read through a cursor instead.
  TAVOLN_TRY(const PgCopyRun run, pg_copy_query_rows(conn, shared, described.get(), select, columns,
                                                     batch_size, writer));
  if (run == PgCopyRun::Streamed) return work.commit();
  TAVOLN_CHECK(pg_exec(conn, ("DECLARE tavoln_export NO SCROLL CURSOR FOR " + select).c_str()));
  // The count is held to the signed 32-bit range, which is also what PQntuples can return. A batch
  // size of 5,000,000,000 therefore becomes 2,147,483,647, and the test for a full batch compares
  // with this capped value, not with the size the caller gave.
  const std::uint64_t fetch = std::min<std::uint64_t>(batch_size, 2147483647ULL);
  const std::string fetch_sql = fmt::format("FETCH FORWARD {} FROM tavoln_export", fetch);
  // Pipeline mode keeps the next FETCHes running on the server while this batch is decoded
  // and written; up to four batches are in flight, so the server does not sit idle between them.
  if (!libpq().PQenterPipelineMode(conn))
    return std::unexpected(translate_pg_error(PgError{std::nullopt, libpq().PQerrorMessage(conn)}));
  int outstanding = 0;
  // Each FETCH gets a sync of its own, and outstanding counts the syncs still to come back. A
  // FETCH that couldn't be sent isn't counted, so the loop below doesn't wait for an answer that
  // will never arrive.
  auto send_fetch = [&] {
    if (libpq().PQsendQueryParams(conn, fetch_sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                                  1) &&
        libpq().PQpipelineSync(conn))
      ++outstanding;
  };
  // With batches of 1000 and 2500 rows, four FETCHes go out at first and the two full batches each
  // add one. The third brings 500 rows and ends the export; the answers to the other three are
  // read and dropped.
  for (int i = 0; i < 4; ++i) send_fetch();
  bool first = true;
  bool done = false;
  std::optional<std::string> error;
  ExportBatch batch;
  std::string scratch;
  while (outstanding > 0) {
    PgResult r(libpq().PQgetResult(conn));
    if (!r) {
      // A null result normally just separates two queries. On a lost connection it would come back
      // endlessly while outstanding never reached zero, so the status is checked to leave the
      // loop.
      if (libpq().PQstatus(conn) != CONNECTION_OK) {
        if (!error) error = translate_pg_error(PgError{std::nullopt, libpq().PQerrorMessage(conn)});
        break;
      }
      continue;  // end of one query's results
    }
    const ExecStatusType st = libpq().PQresultStatus(r.get());
    if (st == PGRES_PIPELINE_SYNC) {
      // Counted down even after an error or the last batch: the loop has to read every sync it
      // sent, because libpq refuses to leave pipeline mode while results are pending.
      --outstanding;
      continue;
    }
    if (done) continue;
    if (st != PGRES_TUPLES_OK) {
      // The first error is the one reported. The FETCHes already queued behind it fail too, but
      // merely because the transaction is aborted, and the done test above skips them.
      if (!error) error = pg_error_text(r.get(), conn);
      done = true;
      continue;
    }
    const int n = libpq().PQntuples(r.get());
    // The next FETCH goes out before this batch is decoded, so the server works meanwhile. A short
    // batch is the last one: done stops later results, but this batch is still decoded and written
    // below.
    if (static_cast<std::uint64_t>(n) == fetch) send_fetch();
    else done = true;
    // One batch reused throughout: its rows keep their capacity, so a batch costs no
    // allocation per row.
    if (first) batch.columns = std::move(columns);  // NOLINT(bugprone-use-after-move): once
    else batch.columns.clear();
    first = false;
    const int nf = libpq().PQnfields(r.get());
    std::vector<const PgTypeInfo*> col_types(nf);
    std::vector<std::uint32_t> col_oids(nf);
    for (int c = 0; c < nf; ++c) {
      col_oids[c] = libpq().PQftype(r.get(), c);
      col_types[c] = shared.types.find(col_oids[c]);
    }
    batch.rows.resize(static_cast<std::size_t>(n));
    // Lives until the writer has returned for this batch and goes with the loop pass. A writer
    // that keeps exported values for longer has to copy them.
    TextArena arena;
    for (int i = 0; i < n && !error; ++i) {
      std::vector<ExportValue>& row = batch.rows[static_cast<std::size_t>(i)];
      row.clear();
      row.reserve(nf);
      for (int c = 0; c < nf; ++c) {
        if (libpq().PQgetisnull(r.get(), i, c)) {
          row.emplace_back(NullValue{});
          continue;
        }
        auto v = pg_decode_cell(
            shared.types, col_types[c], col_oids[c],
            std::string_view(libpq().PQgetvalue(r.get(), i, c), libpq().PQgetlength(r.get(), i, c)),
            scratch);
        if (!v) {
          error = v.error();
          break;
        }
        row.push_back(pg_export_value(*v, arena));
      }
    }
    // Freed before the writer runs, so the raw result and the decoded batch aren't both held
    // during a slow write. The batch's values must therefore not point into the result.
    r.reset();
    if (error) {
      done = true;
      continue;
    }
    if (auto w = writer(batch); !w) {
      // A writer failure ends the export like a server error: nothing more is fetched or written,
      // but the loop still drains the answers on their way.
      error = w.error();
      done = true;
    }
  }
  // CLOSE, COMMIT and ROLLBACK go through PQexec, which libpq doesn't allow in pipeline mode, so
  // this has to come before both the error return and the commit.
  libpq().PQexitPipelineMode(conn);
  if (error) return std::unexpected(*error);
  // Inside the user's transaction the cursor would outlive the savepoint.
  if (work.nested()) {
    TAVOLN_CHECK(pg_exec(conn, "CLOSE tavoln_export"));
  }
  return work.commit();
}

// Runs a statement again for export, without keeping anything it does: the work is rolled back on
// success as well as on failure. The prepare takes exactly one statement, so text holding several
// is refused before any of it runs.
std::expected<void, std::string> pg_export_query(const PostgresConnection& pg,
                                                 const std::string& sql, std::uint64_t batch_size,
                                                 const ExportWriter& writer) {
  if (batch_size == 0) batch_size = 1;
  TAVOLN_TRY(auto lock, lock_pg_client(pg));
  PGconn* conn = lock.conn();
  // The server itself refuses any write while the statement runs again.
  TAVOLN_TRY(auto work, PgOwnWork::begin(conn, "BEGIN READ ONLY"));
  // Within the savepoint this setting lasts until the savepoint ends. The rollback therefore gives
  // the user's transaction back its earlier read-write state.
  if (work.nested()) TAVOLN_CHECK(pg_exec(conn, "SET TRANSACTION READ ONLY"));
  PgShared& shared = lock.shared();
  shared.client_mutex.assert_held();  // by `lock`
  TAVOLN_TRY(auto described, prepare_described(conn, shared.types, sql));
  const int nf = libpq().PQnfields(described.get());
  // The description tells this before anything is executed: a statement without result columns,
  // such as a plain UPDATE, is turned away without having run.
  if (nf == 0) return std::unexpected(std::string(kQueryHasNoRows));
  // A query streams through a binary COPY of itself (no result object per row); anything else,
  // or a query the server will not copy, row by row.
  if (const auto query = pg_copy_query_text(sql)) {
    TAVOLN_TRY(
        const PgCopyRun run,
        pg_copy_query_rows(conn, shared, described.get(), *query,
                           pg_result_columns(shared.types, described.get()), batch_size, writer));
    if (run == PgCopyRun::Streamed) {
      work.rollback();
      return {};
    }
    // The row-by-row read below runs the unnamed statement, which may have been replaced during
    // the COPY attempt, so it is prepared again.
    TAVOLN_TRY(described, prepare_described(conn, shared.types, sql));
  }
  std::vector<const PgTypeInfo*> col_types(static_cast<std::size_t>(nf));
  std::vector<std::uint32_t> col_oids(static_cast<std::size_t>(nf));
  for (int c = 0; c < nf; ++c) {
    col_oids[c] = libpq().PQftype(described.get(), c);
    col_types[c] = shared.types.find(col_oids[c]);
  }
  if (!libpq().PQsendQueryPrepared(conn, "", 0, nullptr, nullptr, nullptr, 1))
    return std::unexpected(translate_pg_error(PgError{std::nullopt, libpq().PQerrorMessage(conn)}));
  // Has to come directly after the send and before the first PQgetResult. Without it libpq would
  // gather the complete result in memory before handing over the first row.
  libpq().PQsetSingleRowMode(conn);
  ExportBatch batch;
  batch.columns = pg_result_columns(shared.types, described.get());
  // Capped so that a very large batch size doesn't take its memory up front: for 1,000,000 rows
  // only 65,536 places are reserved, and the vector grows if the query really returns more.
  batch.rows.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(batch_size, 65536)));
  std::optional<std::string> error;
  std::optional<PgError> server_error;
  bool stopped = false;  // the writer failed or a row could not be read: drain the rest
  std::string scratch;
  TextArena arena;
  // Stopping doesn't end the loop. The remaining results still have to be read until PQgetResult
  // returns null, or the connection couldn't take the rollback that follows.
  const auto stop_stream = [&] {
    stopped = true;
    // The rest of a large result would only be read and dropped: ask the server to stop.
    pg_cancel_own_read(shared);
  };
  while (PGresult* raw = libpq().PQgetResult(conn)) {
    PgResult r(raw);
    const ExecStatusType st = libpq().PQresultStatus(raw);
    if (st == PGRES_SINGLE_TUPLE) {
      if (stopped) continue;
      std::vector<ExportValue> row;
      row.reserve(static_cast<std::size_t>(nf));
      for (int c = 0; c < nf && !error; ++c) {
        if (libpq().PQgetisnull(raw, 0, c)) {
          row.emplace_back(NullValue{});
          continue;
        }
        auto v = pg_decode_cell(
            shared.types, col_types[c], col_oids[c],
            std::string_view(libpq().PQgetvalue(raw, 0, c), libpq().PQgetlength(raw, 0, c)),
            scratch);
        if (!v) error = v.error();
        else row.push_back(pg_export_value(*v, arena));
      }
      if (error) {
        stop_stream();
        continue;
      }
      batch.rows.push_back(std::move(row));
      if (batch.rows.size() < batch_size) continue;
      if (auto w = writer(batch); !w) {
        error = w.error();
        stop_stream();
        continue;
      }
      // The columns go out with the first batch only. Clearing the rows keeps the vector's
      // capacity for the next batch.
      batch.columns.clear();
      batch.rows.clear();
    } else if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) {
      // end of the stream
    } else if (!stopped) {
      // Not reached once the stream was stopped: the error the server sends for the cancelled
      // statement is a consequence, and the reason for stopping is already in error.
      pg_note_other_result(conn, raw, server_error);
    }
  }
  if (error) return std::unexpected(std::move(*error));
  if (server_error) return std::unexpected(translate_pg_error(*server_error));
  // Called even when no rows are left. With batches of 100, a query of 250 rows ends with 50 here
  // and one of 200 rows with an empty batch; a query without rows sends its columns this way.
  // After an error this is never reached, so no partial remainder is written.
  TAVOLN_CHECK(writer(batch));
  work.rollback();
  return {};
}

// Reads one cell in full. NULL comes back as a successful result holding an empty optional; a row
// that can't be found, or an identity that matches several rows, is an error.
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> pg_cell_bytes(
    const PostgresConnection& pg, const QualifiedName& table, const RowIdentity& row,
    const std::string& column) {
  TAVOLN_TRY(auto lock, lock_pg_client(pg));
  StatementArgs args{DbKind::Postgres, false, {}};
  TAVOLN_TRY(auto where, row_where_clause(args, row));
  std::vector<std::optional<std::string>> texts;
  for (const CellValue& v : args.params) {
    TAVOLN_TRY(auto t, pg_param_from_edit(v));
    texts.push_back(std::move(t));
  }
  std::vector<const char*> values;
  // The pointers are collected after the last push_back. Taken in the loop above, they could
  // dangle, because a growing vector moves its strings and a short string keeps its characters
  // inside the object.
  for (const auto& t : texts) values.push_back(t ? t->c_str() : nullptr);
  const std::string sql = "SELECT " + quote_ident(DbKind::Postgres, column) + " FROM " +
                          quote_relation(DbKind::Postgres, table) + " WHERE " + where;
  PGconn* conn = lock.conn();
  PgResult r(libpq().PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                  values.data(), nullptr, nullptr, 1));
  if (!r || libpq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
    return std::unexpected(pg_error_text(r.get(), conn));
  if (libpq().PQntuples(r.get()) == 0) return std::unexpected(kRowGone);
  if (libpq().PQntuples(r.get()) > 1)
    return std::unexpected(
        translate_pg_error(PgError{std::nullopt, "query returned an unexpected number of rows"}));
  if (libpq().PQgetisnull(r.get(), 0, 0)) return std::optional<std::vector<std::uint8_t>>{};
  PgShared& shared = lock.shared();
  shared.client_mutex.assert_held();  // by `lock`
  shared.types.ensure_result(conn, r.get());
  const std::string_view raw(libpq().PQgetvalue(r.get(), 0, 0), libpq().PQgetlength(r.get(), 0, 0));
  PgServerTexts server;
  auto v = pg_value_to_text(shared.types, libpq().PQftype(r.get(), 0), raw, &server);
  // The first decode may find that only the server can write this value as text and note the
  // request. After the fetch the same bytes are decoded again, this time with the answer at hand.
  if (v && server.wants_any()) {
    server.fetch(conn);
    v = pg_value_to_text(shared.types, libpq().PQftype(r.get(), 0), raw, &server);
  }
  if (!v) return std::unexpected(v.error());
  return std::optional<std::vector<std::uint8_t>>(std::visit(
      [](auto& x) -> std::vector<std::uint8_t> {
        using T = std::decay_t<decltype(x)>;
        // A number becomes the bytes of its text, so 42 gives the two characters 4 and 2. Binary
        // values are returned as their own bytes, not in a printed form.
        if constexpr (std::is_same_v<T, PgInt>) return bytes_of(std::to_string(x.v));
        else if constexpr (std::is_same_v<T, PgFloat>) return bytes_of(round_trip_double_text(x.v));
        else if constexpr (std::is_same_v<T, PgBytes>) return bytes_of(x.bytes);
        else return bytes_of(x.text);
      },
      *v));
}

// Builds the copy in a fixed order: table, own sequences, data, numbering, foreign keys. The
// foreign keys come after the data because each is then checked against the rows really copied. A
// foreign key that can't be added and the triggers end as warnings; any other failure undoes the
// whole copy.
std::expected<std::vector<std::string>, std::string> pg_duplicate_table(
    const PostgresConnection& pg, const QualifiedName& source, const QualifiedName& new_name,
    bool with_data) {
  TAVOLN_TRY(auto lock, lock_pg_client(pg));
  PGconn* conn = lock.conn();
  // A savepoint when the user has a transaction open, so their COMMIT or ROLLBACK stays theirs.
  TAVOLN_TRY(auto work, PgOwnWork::begin(conn));
  // Every early return rolls the whole copy back (the work object does it when it goes).
  auto step = [&](const char* name, const std::string& sql) -> std::expected<void, std::string> {
    PgResult r(libpq().PQexec(conn, sql.c_str()));
    if (pg_result_ok(r.get())) return {};
    return std::unexpected(with_cause(name, pg_error_text(r.get(), conn)));
  };
  TAVOLN_TRY(auto rel, pg_relation_kind(conn, source));
  // Views, materialized views and foreign tables are refused. The copy of a partitioned table is
  // an ordinary table, and its data step reads the rows of all partitions.
  if (rel.relkind != "r" && rel.relkind != "p")
    return std::unexpected(std::string("Só tabelas podem ser duplicadas"));
  const std::string src = quote_relation(DbKind::Postgres, source);
  const std::string dst = quote_relation(DbKind::Postgres, new_name);
  // LIKE leaves out foreign keys and triggers, which is why they are handled separately below. It
  // also copies a serial column's default as it stands, still drawing numbers from the source's
  // sequence.
  TAVOLN_CHECK(
      step("Criar a tabela", fmt::format("CREATE TABLE {} (LIKE {} INCLUDING ALL)", dst, src)));
  const std::string oid = std::to_string(rel.oid);
  // The source's oid, used by the column, foreign key and trigger queries below. None of them
  // reads the copy.
  const char* oid_param[] = {oid.c_str()};
  PgResult cols(libpq().PQexecParams(
      conn,
      "SELECT a.attname::text, a.attgenerated::text <> '', pg_get_expr(d.adbin, d.adrelid),\n"
      "                        a.attidentity::text <> ''\n"
      "                 FROM pg_catalog.pg_attribute a\n"
      "                 LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum\n"
      "                 WHERE a.attrelid = $1 AND a.attnum > 0 AND NOT a.attisdropped\n"
      "                 ORDER BY a.attnum",
      1, nullptr, oid_param, nullptr, nullptr, 0));
  if (!cols || libpq().PQresultStatus(cols.get()) != PGRES_TUPLES_OK)
    return std::unexpected(pg_raw_error_text(cols.get(), conn));
  const std::string& table = new_name.name;
  const std::string qschema = quote_ident(DbKind::Postgres, pg_schema_of(new_name));
  std::vector<std::string> renumber;
  std::string copy_list;
  for (int i = 0; i < libpq().PQntuples(cols.get()); ++i) {
    const std::string name = libpq().PQgetvalue(cols.get(), i, 0);
    const bool generated = std::string_view(libpq().PQgetvalue(cols.get(), i, 1)) == "t";
    const bool identity = std::string_view(libpq().PQgetvalue(cols.get(), i, 3)) == "t";
    const std::string qcol = quote_ident(DbKind::Postgres, name);
    // Generated columns stay out of the list because an INSERT can't give them values; the server
    // computes them in the copy.
    if (!generated) copy_list += (copy_list.empty() ? "" : ", ") + qcol;
    if (identity) {
      // LIKE INCLUDING ALL has already given the copy's identity column a sequence of its own.
      // Only its position has to be set after the data is in.
      renumber.push_back(name);
      continue;
    }
    const std::string def =
        libpq().PQgetisnull(cols.get(), i, 2) ? "" : libpq().PQgetvalue(cols.get(), i, 2);
    if (def.size() < 8 || !def.starts_with("nextval(")) continue;
    // A serial column: the copy gets a sequence of its own instead of sharing the source's.
    const std::string base = table + "_" + name + "_seq";
    std::string candidate = base;
    // For a copy named orders_copy and a column id the first try is orders_copy_id_seq, then
    // orders_copy_id_seq2 and orders_copy_id_seq3. to_regclass finds any kind of relation, which
    // is right here, since sequences share their names with tables, views and indexes.
    for (int n = 2;; ++n) {
      const std::string probe = qschema + "." + quote_ident(DbKind::Postgres, candidate);
      const char* p[] = {probe.c_str()};
      PgResult e(libpq().PQexecParams(conn, "SELECT to_regclass($1) IS NOT NULL", 1, nullptr, p,
                                      nullptr, nullptr, 0));
      if (!e || libpq().PQresultStatus(e.get()) != PGRES_TUPLES_OK)
        return std::unexpected(pg_raw_error_text(e.get(), conn));
      if (std::string_view(libpq().PQgetvalue(e.get(), 0, 0)) != "t") break;
      candidate = base + std::to_string(n);
    }
    const std::string seq = qschema + "." + quote_ident(DbKind::Postgres, candidate);
    // OWNED BY ties the sequence to the copy's column, so dropping the table drops it too, and
    // pg_get_serial_sequence can find it in the numbering step.
    TAVOLN_CHECK(step(
        "Criar a sequência da cópia",
        fmt::format(
            "CREATE SEQUENCE {0} OWNED BY {1}.{2};\n"
            "                 ALTER TABLE {1} ALTER COLUMN {2} SET DEFAULT nextval({3}::regclass)",
            seq, dst, qcol, pg_text_literal(seq))));
    renumber.push_back(name);
  }
  if (with_data) {
    // OVERRIDING SYSTEM VALUE lets the source's numbers into identity columns declared GENERATED
    // ALWAYS, which would otherwise refuse them. The same list names the target and the source
    // columns, so their order matches.
    TAVOLN_CHECK(
        step("Copiar os dados",
             fmt::format("INSERT INTO {0} ({1}) OVERRIDING SYSTEM VALUE SELECT {1} FROM {2}", dst,
                         copy_list, src)));
    for (const std::string& name : renumber) {
      // The false makes the next number exactly the value set: with a highest value of 41 the next
      // row gets 42, and an empty table starts at 1. Without this step new rows would collide with
      // copied ones.
      TAVOLN_CHECK(step(
          "Ajustar a numeração automática",
          fmt::format(
              "SELECT setval(pg_get_serial_sequence({0}, {1}), coalesce(max({2}), 0) + 1, false) FROM {3}",
              pg_text_literal(dst), pg_text_literal(name), quote_ident(DbKind::Postgres, name),
              dst)));
    }
  }
  Warnings warnings;
  PgResult fks(libpq().PQexecParams(
      conn,
      "SELECT conname::text, pg_get_constraintdef(oid) FROM pg_catalog.pg_constraint\n"
      "             WHERE conrelid = $1 AND contype = 'f' ORDER BY conname",
      1, nullptr, oid_param, nullptr, nullptr, 0));
  if (!fks || libpq().PQresultStatus(fks.get()) != PGRES_TUPLES_OK)
    return std::unexpected(pg_raw_error_text(fks.get(), conn));
  for (int i = 0; i < libpq().PQntuples(fks.get()); ++i) {
    const std::string name = libpq().PQgetvalue(fks.get(), i, 0);
    // A failed ALTER TABLE would otherwise abort the whole transaction and lose the copy. After a
    // rollback the savepoint still exists, so the next one with this name simply covers it, and
    // the commit ends them all.
    TAVOLN_CHECK(pg_exec(conn, "SAVEPOINT tavoln_fk"));
    PgResult add(libpq().PQexec(
        conn, fmt::format("ALTER TABLE {} ADD CONSTRAINT {} {}", dst,
                          quote_ident(DbKind::Postgres, name), libpq().PQgetvalue(fks.get(), i, 1))
                  .c_str()));
    if (pg_result_ok(add.get())) {
      TAVOLN_CHECK(pg_exec(conn, "RELEASE SAVEPOINT tavoln_fk"));
    } else {
      // Read before the rollback, because the next command replaces the error text kept on the
      // connection.
      std::string why = pg_error_text(add.get(), conn);
      TAVOLN_CHECK(pg_exec(conn, "ROLLBACK TO SAVEPOINT tavoln_fk"));
      warnings.push_back(fmt::format("A chave estrangeira \"{}\" não foi copiada: {}", name, why));
    }
  }
  // Internal triggers, which the server makes for foreign keys, aren't counted. The user's own
  // triggers only lead to a warning.
  PgResult trig(libpq().PQexecParams(
      conn, "SELECT count(*) FROM pg_catalog.pg_trigger WHERE tgrelid = $1 AND NOT tgisinternal", 1,
      nullptr, oid_param, nullptr, nullptr, 0));
  if (!trig || libpq().PQresultStatus(trig.get()) != PGRES_TUPLES_OK)
    return std::unexpected(pg_raw_error_text(trig.get(), conn));
  const std::int64_t triggers =
      parse_int<std::int64_t>(libpq().PQgetvalue(trig.get(), 0, 0)).value_or(0);
  if (triggers > 0)
    warnings.push_back(fmt::format(
        "Os gatilhos ({}) não foram copiados: veja o \"SQL: CREATE\" da tabela original.",
        triggers));
  TAVOLN_CHECK(work.commit());
  return warnings;
}

std::expected<std::vector<std::pair<std::string, std::vector<std::string>>>, std::string>
pg_table_enum_types(const PostgresConnection& pg, const QualifiedName& table) {
  TAVOLN_TRY(auto lock, lock_pg_client(pg));
  const std::string relation = quote_relation(DbKind::Postgres, table);
  const char* params[] = {relation.c_str()};
  // An array column counts as its element type, so a column of mood[] lists the labels of mood.
  // Grouping by type makes two columns of one enum appear once, at the place of the first; the
  // labels follow the order declared in the enum.
  PgResult r(libpq().PQexecParams(
      lock.conn(),
      "WITH used AS (SELECT CASE WHEN ty.typcategory = 'A' THEN ty.typelem ELSE ty.oid END AS oid,"
      "    min(a.attnum) AS first FROM pg_catalog.pg_attribute a"
      "  JOIN pg_catalog.pg_type ty ON ty.oid = a.atttypid"
      "  WHERE a.attrelid = $1::regclass AND a.attnum > 0 AND NOT a.attisdropped GROUP BY 1)"
      " SELECT pg_catalog.format_type(t.oid, NULL), e.enumlabel FROM used u"
      " JOIN pg_catalog.pg_type t ON t.oid = u.oid AND t.typtype = 'e'"
      " JOIN pg_catalog.pg_enum e ON e.enumtypid = t.oid"
      " ORDER BY u.first, e.enumsortorder",
      1, nullptr, params, nullptr, nullptr, 0));
  if (!r || libpq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
    return std::unexpected(pg_error_text(r.get(), lock.conn()));
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (int i = 0; i < libpq().PQntuples(r.get()); ++i) {
    const std::string_view type = libpq().PQgetvalue(r.get(), i, 0);
    // Comparing with the last entry is enough: each type has a different first column, so the
    // ORDER BY keeps all labels of one type together.
    if (out.empty() || out.back().first != type) out.push_back({std::string(type), {}});
    out.back().second.emplace_back(libpq().PQgetvalue(r.get(), i, 1));
  }
  return out;
}

// The where text is appended directly after the table name, so it has to be empty or bring its own
// leading space and keyword.
std::expected<std::uint64_t, std::string> pg_count_table_rows(const PostgresConnection& pg,
                                                              const QualifiedName& table,
                                                              const std::string& where) {
  TAVOLN_TRY(auto lock, lock_pg_client(pg));
  const std::string sql = "SELECT count(*) FROM " + quote_relation(DbKind::Postgres, table) + where;
  // Extended protocol: exactly one statement, whatever the filter holds.
  PgResult r(
      libpq().PQexecParams(lock.conn(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
  if (!r || libpq().PQresultStatus(r.get()) != PGRES_TUPLES_OK || libpq().PQntuples(r.get()) != 1)
    return std::unexpected(pg_error_text(r.get(), lock.conn()));
  return parse_int<std::uint64_t>(libpq().PQgetvalue(r.get(), 0, 0)).value_or(0);
}

// Reads the catalogue each time: the kept structures are neither used nor filled.
std::expected<TableStructure, std::string> pg_load_table_structure(const PostgresConnection& pg,
                                                                   const QualifiedName& table) {
  TAVOLN_TRY(auto lock, lock_pg_client(pg));
  return pg_table_structure(lock.conn(), table, false);
}

namespace {

// The kept structures of every live session, by its shared state. A session gone leaves a
// stale entry, replaced at the next use of its address and dropped at the next schema load.
struct KeptTable {
  TableStructure structure;
  PgPageShape shape;
};

struct KeptStructures {
  // Weak, so keeping structures doesn't keep a session alive. It also tells a new session from an
  // old one that lived at the same address, which the map's key alone can't do.
  std::weak_ptr<PgShared> owner;
  // Goes up when the kept tables are dropped or the entry passes to another session. A catalogue
  // read compares it before and after, to see whether its answer may still be kept.
  std::uint64_t generation = 0;
  std::map<std::pair<std::string, std::string>, KeptTable> tables;
};

platform::Mutex& kept_mutex() {
  static platform::Mutex m;
  return m;
}

// One map for all sessions. References into it are good only while kept_mutex is held, since
// another thread may erase or replace entries afterwards.
std::map<const PgShared*, KeptStructures>& all_kept() EXCLUSIVE_LOCKS_REQUIRED(kept_mutex()) {
  static std::map<const PgShared*, KeptStructures> all;
  return all;
}

KeptStructures& kept_of(const PostgresConnection& pg) EXCLUSIVE_LOCKS_REQUIRED(kept_mutex()) {
  KeptStructures& k = all_kept()[pg.shared.get()];
  if (k.owner.lock() != pg.shared) {
    // Counts on from the stale entry and doesn't start over: if that stood at 5, the new owner
    // begins at 6. A new entry has an empty owner, so it takes this path too and begins at 1.
    const std::uint64_t generation = k.generation + 1;
    k = KeptStructures{pg.shared, generation, {}};
  }
  return k;
}

// Returns a copy, because the entry may change once the mutex is released. An address seen for the
// first time gets an empty entry without an owner, which counts as nothing kept.
std::optional<PgPageShape> kept_page_shape(const PostgresConnection& pg,
                                           const QualifiedName& table) {
  const platform::MutexLock guard(kept_mutex());
  auto& tables = all_kept()[pg.shared.get()];
  if (tables.owner.lock() != pg.shared) return std::nullopt;
  auto it = tables.tables.find({std::string(pg_schema_of(table)), table.name});
  if (it == tables.tables.end()) return std::nullopt;
  return it->second.shape;
}

// The key columns must come in key order, as the shape query returns them. Any other order would
// make page_in_one_trip see a mismatch each time and throw its rows away.
PgPageShape shape_of(const TableStructure& structure, std::string relkind) {
  PgPageShape shape{std::move(relkind), {}, {}};
  for (const ColumnInfo* c : primary_key_columns(structure.columns))
    shape.key.push_back(c->name.str());
  for (const ColumnInfo& c : structure.columns)
    if (c.not_null) shape.not_null.push_back(c.name.str());
  return shape;
}

}  // namespace

// Returns the kept structure unless fresh is set, otherwise reads the catalogue and keeps the
// answer together with its shape. That shape is what lets pg_table_page try its single round trip,
// so a table gets there only after it was loaded here.
std::expected<TableStructure, std::string> pg_load_page_structure(const PostgresConnection& pg,
                                                                  const QualifiedName& table,
                                                                  bool fresh) {
  std::pair<std::string, std::string> key{std::string(pg_schema_of(table)), table.name};
  std::uint64_t generation = 0;
  {
    const platform::MutexLock guard(kept_mutex());
    KeptStructures& k = kept_of(pg);
    generation = k.generation;
    if (auto it = k.tables.find(key); !fresh && it != k.tables.end()) return it->second.structure;
  }
  std::vector<std::string> kinds;
  std::vector<TableStructure> read;
  {
    // The catalogue is read without kept_mutex, so a slow server doesn't hold up other sessions
    // that need their kept structures.
    TAVOLN_TRY(auto lock, lock_pg_client(pg));
    TAVOLN_TRY(read, pg_table_structures(lock.conn(), {table}, false, &kinds));
  }
  if (read.empty()) return std::unexpected(object_gone_text(display_qualified_name(table)));
  const platform::MutexLock guard(kept_mutex());
  // Looked up again, since the entry may have changed during the read. If the generation was 3
  // before and a schema load made it 4, the structure is still returned to this caller but not
  // stored.
  KeptStructures& k = kept_of(pg);
  // A schema load that began meanwhile may have seen a newer catalogue: not kept.
  if (k.generation == generation)
    k.tables[std::move(key)] = KeptTable{read.front(), shape_of(read.front(), kinds.front())};
  return std::move(read.front());
}

void pg_forget_page_structures(const PostgresConnection& pg) {
  const platform::MutexLock guard(kept_mutex());
  std::erase_if(all_kept(), [](const auto& entry) { return entry.second.owner.expired(); });
  KeptStructures& k = kept_of(pg);
  // Clearing alone wouldn't be enough: a read already under way would put its older structure back
  // afterwards. The raised generation makes it skip that.
  ++k.generation;
  k.tables.clear();
}

std::expected<std::vector<TableStructure>, std::string> pg_load_all_table_structures(
    const PostgresConnection& pg, bool with_row_count) {
  // Has to finish before the lock below is taken, because pg_list_relations locks the same client
  // for itself.
  TAVOLN_TRY(auto listed, pg_list_relations(pg));
  TAVOLN_TRY(auto lock, lock_pg_client(pg));
  std::vector<QualifiedName> names;
  names.reserve(listed.size());
  for (const PgRelation& r : listed) names.push_back(r.table);
  if (auto all = pg_table_structures(lock.conn(), names, with_row_count)) return all;
  // A catalogue function can fail on an object dropped while the shared reads ran: table by
  // table, the failure belongs to the one relation and is told apart from a real error.
  std::vector<TableStructure> out;
  for (const PgRelation& r : listed) {
    auto s = pg_table_structure(lock.conn(), r.table, with_row_count);
    // The reader's queries each see the catalogue afresh: a relation dropped while it was
    // read fails or reads as a table without columns, and is left out either way.
    const bool still_there = pg_relation_kind(lock.conn(), r.table).has_value();
    if (!still_there) continue;
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

// Applies all changes or none: they run in one transaction, or under one savepoint of the user's.
// run_row_changes gets the lambda to send each statement, and an early return rolls back what was
// already applied.
std::expected<std::uint64_t, std::string> pg_apply_row_changes(
    const PostgresConnection& pg, const QualifiedName& table,
    const std::vector<RowChange>& changes) {
  TAVOLN_TRY(auto lock, lock_pg_client(pg));
  PGconn* conn = lock.conn();
  TAVOLN_TRY(auto work, PgOwnWork::begin(conn));
  auto run =
      [conn](const std::string& sql,
             const std::vector<CellValue>& params) -> std::expected<std::uint64_t, std::string> {
    std::vector<std::optional<std::string>> texts;
    texts.reserve(params.size());
    for (const CellValue& v : params) {
      TAVOLN_TRY(auto t, pg_param_from_edit(v));
      texts.push_back(std::move(t));
    }
    std::vector<const char*> values;
    values.reserve(texts.size());
    // A null pointer sends SQL NULL. The pointers refer to strings in texts, which is complete by
    // now and outlives the call.
    for (const auto& t : texts) values.push_back(t ? t->c_str() : nullptr);
    PgResult r(libpq().PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0));
    // Only a statement that returns no rows is accepted, since the count comes from its command
    // tag.
    if (!r || libpq().PQresultStatus(r.get()) != PGRES_COMMAND_OK)
      return std::unexpected(pg_error_text(r.get(), conn));
    return parse_int<std::uint64_t>(libpq().PQcmdTuples(r.get())).value_or(0);
  };
  // The resolved, schema-qualified name: a search path never picks another table.
  TAVOLN_TRY(auto done, run_row_changes(DbKind::Postgres, quote_relation(DbKind::Postgres, table),
                                        changes, run));
  // A deferred constraint can still fail here. In a transaction of its own the failed COMMIT has
  // already ended the work, and the server's own text is reported; a failed RELEASE leaves the
  // work open, so it is still rolled back to its savepoint.
  TAVOLN_CHECK(work.commit(!work.nested()));
  return done;
}

std::expected<std::uint64_t, std::string> pg_empty_table(const PostgresConnection& pg,
                                                         const QualifiedName& table) {
  TAVOLN_TRY(auto lock, lock_pg_client(pg));
  PGconn* conn = lock.conn();
  TAVOLN_TRY(auto work, PgOwnWork::begin(conn));
  const std::string ref = quote_relation(DbKind::Postgres, table);
  // TRUNCATE doesn't say how many rows it removed, so they are counted just before it, in the same
  // transaction.
  PgResult count(libpq().PQexec(conn, ("SELECT count(*) FROM " + ref).c_str()));
  if (!count || libpq().PQresultStatus(count.get()) != PGRES_TUPLES_OK) {
    return std::unexpected(pg_error_text(count.get(), conn));
  }
  const std::uint64_t n =
      parse_int<std::uint64_t>(libpq().PQgetvalue(count.get(), 0, 0)).value_or(0);
  // Without CASCADE the server refuses a table that foreign keys of other tables point to. The
  // error is returned and no table is emptied.
  TAVOLN_CHECK(pg_exec(conn, ("TRUNCATE " + ref).c_str()));
  TAVOLN_CHECK(work.commit());
  return n;
}

// The text may hold several statements, and a failure in one undoes those before it. Statements
// the server doesn't allow inside a transaction block, such as VACUUM, fail here.
std::expected<void, std::string> pg_batch_execute(const PostgresConnection& connection,
                                                  const std::string& sql) {
  TAVOLN_TRY(auto lock, lock_pg_client(connection));
  PGconn* conn = lock.conn();
  TAVOLN_TRY(auto work, PgOwnWork::begin(conn));
  TAVOLN_CHECK(pg_exec(conn, sql.c_str()));
  // Outside the user's transaction a failed COMMIT shows the server's own words.
  return work.commit(!work.nested());
}

std::expected<std::vector<CompletionTable>, std::string> pg_completion_schema(
    const PostgresConnection& pg) {
  std::vector<CompletionTable> out;
  TAVOLN_TRY(auto lock, lock_pg_client(pg));
  // The LEFT JOIN keeps a table without columns in the list, as one row whose column name is NULL.
  // The escaped underscore makes the pattern match pg_catalog and pg_toast but not a schema called
  // pgdata.
  PgResult r(libpq().PQexec(
      lock.conn(),
      "SELECT n.nspname::text, c.relname::text, c.relkind::text, a.attname::text,\n"
      "                    format_type(a.atttypid, a.atttypmod)\n"
      "             FROM pg_catalog.pg_class c\n"
      "             JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
      "             LEFT JOIN pg_catalog.pg_attribute a\n"
      "                    ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped\n"
      "             WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f')\n"
      "               AND NOT c.relispartition\n"
      "               AND n.nspname <> 'information_schema'\n"
      "               AND n.nspname NOT LIKE 'pg!_%' ESCAPE '!'\n"
      "             ORDER BY n.nspname <> 'public', n.nspname, lower(c.relname), c.relname, a.attnum"));
  if (!r || libpq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
    return std::unexpected(pg_raw_error_text(r.get(), lock.conn()));
  for (int i = 0; i < libpq().PQntuples(r.get()); ++i) {
    const std::string kind = text_of(r.get(), i, 2);
    std::optional<CompletionColumn> column;
    // A NULL name means the table has no columns: it is still added, without one.
    if (!libpq().PQgetisnull(r.get(), i, 3))
      column = CompletionColumn{text_of(r.get(), i, 3), text_of(r.get(), i, 4)};
    add_completion_column(out,
                          display_qualified_name(text_of(r.get(), i, 0), text_of(r.get(), i, 1)),
                          kind == "v" || kind == "m", column);
  }
  return out;
}

// Nothing is returned when every column type is supported, and the caller then keeps its star
// select. The types must already be in the cache, so a description goes through ensure_result
// first.
std::optional<std::string> pg_text_cast_select_list(const PgTypeCache& types,
                                                    const pg_result* described,
                                                    const std::string& table_ref) {
  const int n = libpq().PQnfields(described);
  bool all = true;
  for (int i = 0; i < n; ++i) all = all && pg_type_supported(types, libpq().PQftype(described, i));
  if (all) return std::nullopt;
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += ", ";
    const std::string col = pg_ident(libpq().PQfname(described, i));
    // For a table t with a supported id and an unsupported geo, the list is t.id, t.geo::text AS
    // geo, with the names quoted. Every column is listed in the order of the description, which
    // prepare_table_select relies on when it cuts off the first one.
    out += table_ref + "." + col;
    if (!pg_type_supported(types, libpq().PQftype(described, i))) out += "::text AS " + col;
  }
  return out;
}

}  // namespace tavoln::db
