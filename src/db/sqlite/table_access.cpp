// SQLite table pages, counts, structures, export, cell bytes, duplication, emptying and the
// completion schema.
#include "db/sqlite/table_access.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/messages.h"
#include "db/base/utf8.h"
#include "db/sql/classify.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "db/sqlite/catalog.h"
#include "db/sqlite/errors.h"
#include "db/sqlite/runner.h"
#include "platform/mutex.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

using Warnings = std::vector<std::string>;

std::string sqlite_ident(std::string_view name) { return quote_ident(DbKind::Sqlite, name); }

// sqlite_prepare with its error as text; a statement is required.
std::expected<SqliteStmt, std::string> prepare_single(sqlite3* db, const std::string& sql,
                                                      const char* tail_message) {
  // The tail message travels with the call, so each wrapper words the refusal of trailing text for
  // its own kind of input: a filter, stored DDL or an export query.
  auto st = sqlite_prepare(db, sql, tail_message);
  if (!st) return std::unexpected(translate_sqlite_error(st.error()));
  // SQLite reports success with a null statement for text that holds no command, such as an empty
  // string or a lone comment. Callers step the handle straight away, so that case ends here.
  if (!st->get()) return std::unexpected(std::string(kNothingToRun));
  return std::move(*st);
}

// The message speaks of a filter because sqlite_table_page puts the user's filter into the SQL
// prepared here. A filter such as "id > 1; DELETE FROM t" leaves text after the first statement.
std::expected<SqliteStmt, std::string> sqlite_prepare_one(sqlite3* db, const std::string& sql) {
  return prepare_single(db, sql, "O filtro precisa ser uma única condição, sem \";\"");
}

// Fixed SQL of ours; a failure still names what the file holds (a schema SQLite refuses).
std::expected<SqliteStmt, std::string> prepare_fixed(sqlite3* db, std::string_view sql) {
  // No tail message and no check for a null statement, unlike prepare_single: callers must pass
  // text that holds a command.
  auto st = sqlite_prepare(db, sql);
  if (!st) return std::unexpected(translate_sqlite_error(st.error()));
  return std::move(*st);
}

// Goes by the storage class of this one value, not by the column's declared type, so one column
// can give integers in one row and text in the next. The type is asked first because SQLite leaves
// it undefined after a conversion. Every branch copies, since SQLite's pointers last only until
// the next step.
ExportValue sqlite_export_value(sqlite3_stmt* s, int c) {
  switch (sqlite3_column_type(s, c)) {
    case SQLITE_NULL: return NullValue{};
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(s, c));
    case SQLITE_FLOAT: return sqlite3_column_double(s, c);
    case SQLITE_BLOB: {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, c));
      // The size is read after the pointer, the order SQLite asks for. An empty blob gives a null
      // pointer and size 0, which makes an empty vector and stays distinct from NULL.
      int n = sqlite3_column_bytes(s, c);
      return ExportBytes{std::vector<std::uint8_t>(p, p + n)};
    }
    default: {
      const unsigned char* p = sqlite3_column_text(s, c);
      // The length comes from SQLite and not from a terminator, so a zero byte inside the text
      // does not end it early.
      int n = sqlite3_column_bytes(s, c);
      return ExportText{SharedText(utf8_lossy(
          std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n))))};
    }
  }
}

std::expected<std::vector<std::string>, std::string> sqlite_pk_columns(sqlite3* db,
                                                                       const std::string& table) {
  TAVOLN_TRY(auto st,
             sqlite_prepare_one(
                 db, "SELECT name, pk FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk"));
  sqlite3_bind_text(st.get(), 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  std::vector<std::string> out;
  while (sqlite3_step(st.get()) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
  return out;
}

// Runs stored DDL text read from the file: exactly one statement, a tail is refused (a
// crafted file could otherwise smuggle a second statement into the copy).
std::expected<void, std::string> sqlite_run_one(sqlite3* db, const std::string& sql) {
  TAVOLN_TRY(auto st,
             prepare_single(db, sql, "O texto guardado no arquivo tem mais de um comando"));
  int rc;
  // Rows the statement may return are dropped; it must be stepped until it stops giving them,
  // because only SQLITE_DONE means that it ran to the end.
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return std::unexpected(translate_sqlite_error(sqlite_last_error(db, rc)));
  return {};
}

// Replaces the bytes from a up to but not including b. In "CREATE TABLE old (x)" the name is 13 to
// 16, so only "old" is exchanged. The text is taken by value, so the caller's string keeps its
// offsets.
std::string replace_range(std::string text, std::size_t a, std::size_t b, const std::string& with) {
  return text.replace(a, b - a, with);
}

std::expected<bool, std::string> sqlite_name_taken(sqlite3* db, const std::string& name) {
  auto n = sqlite_name_exists(db, name);
  if (!n) return std::unexpected(n.error().message);
  return *n > 0;
}

}  // namespace

// With nullopt as its identity, sqlite_table_page selects no extra first column and orders by the
// primary key columns instead.
std::optional<std::string> sqlite_page_identity(const TableStructure& table) {
  if (auto alias = sqlite_rowid_alias(table)) return std::string(*alias);
  return std::nullopt;
}

// Only an integer can be a row id. Any other cell, NULL included, falls back to the primary key
// identity.
RowIdentity sqlite_row_identity(const CellValue& cell, std::string_view alias) {
  if (const auto* id = std::get_if<std::int64_t>(&cell.v))
    return RowIdIdentity{*id, std::string(alias)};
  return PrimaryKeyIdentity{};
}

// Exports in batches, each with its own statement, and holds the mutex only while reading: the
// writer runs unlocked, so a slow one does not block the connection. With an alias each batch
// starts after the last row id seen; without one it counts rows with OFFSET. REQUIRES: batch_size
// is at least 1, because the loop ends on a batch shorter than that.
std::expected<void, std::string> sqlite_export_table(const SqliteConnection& sc,
                                                     const std::string& table,
                                                     const std::optional<std::string>& alias,
                                                     std::uint64_t batch_size,
                                                     const ExportWriter& writer) {
  const std::string ref = sqlite_ident(table);
  std::optional<std::int64_t> last_id;
  std::uint64_t read = 0;
  // Without a row id the batches continue by OFFSET, which only holds still inside one read
  // transaction: other connections' writes then cannot shift rows between batches.
  std::string order;
  std::optional<SqliteOwnWork> read_tx;
  // Only reads happen in it: ending it by rolling back is as good as committing.
  auto end_tx = [&](SqliteDb&) { read_tx.reset(); };
  {
    // Said as the servers say it, not as SQLite's "no such table".
    const platform::MutexLock lock(sc.db->mutex);
    // Only a definite "no" ends the export here. If the check itself fails, the export goes on and
    // a lasting error shows up when a later statement is prepared.
    auto exists = sqlite_name_taken(sc.db->handle, table);
    if (exists && !*exists) return std::unexpected(object_gone_text(table));
  }
  if (!alias) {
    const platform::MutexLock lock(sc.db->mutex);
    TAVOLN_TRY(auto pk, sqlite_pk_columns(sc.db->handle, table));
    std::vector<SortKey> keys;
    // Ordering by the whole primary key gives OFFSET a fixed sequence to count in; without an
    // order SQLite promises none between two queries.
    for (const std::string& c : pk) keys.push_back(SortKey{c, sqlite_ident(c), false, true});
    order = page_order_by(keys);
    // Autocommit is off when a transaction is already open on this connection. SQLite does not
    // nest BEGIN, so the export then reads inside that transaction and leaves read_tx empty, and
    // end_tx has nothing to roll back.
    if (sqlite3_get_autocommit(sc.db->handle)) {
      auto tx = SqliteOwnWork::begin_outermost(sc.db->handle);
      if (!tx) return std::unexpected(tx.error().message);
      read_tx.emplace(std::move(*tx));
    }
  }
  for (;;) {
    ExportBatch batch;
    std::size_t n = 0;
    {
      const platform::MutexLock lock(sc.db->mutex);
      sqlite3* db = sc.db->handle;
      std::string sql;
      if (alias) {
        // With batch_size 2 and row ids 1, 5, 9 the first query gives 1 and 5, the second asks for
        // ids above 5 and gives 9, and that short batch ends the loop. last_id is an optional and
        // not a starting 0 because SQLite row ids can be negative, and those rows must come out
        // too.
        sql = last_id ? fmt::format("SELECT {0}, * FROM {1} WHERE {0} > {2} ORDER BY {0} LIMIT {3}",
                                    *alias, ref, *last_id, batch_size)
                      : fmt::format("SELECT {0}, * FROM {1} ORDER BY {0} LIMIT {2}", *alias, ref,
                                    batch_size);
      } else {
        sql = read ? fmt::format("SELECT * FROM {}{} LIMIT {} OFFSET {}", ref, order, batch_size,
                                 read)
                   : fmt::format("SELECT * FROM {}{} LIMIT {}", ref, order, batch_size);
      }
      // The statement lives only in this block, so it is finalized while the mutex is still held
      // and no cursor stays open while the writer works.
      auto prepared = sqlite_prepare_one(db, sql);
      if (!prepared) {
        end_tx(*sc.db);
        return std::unexpected(prepared.error());
      }
      sqlite3_stmt* st = prepared->get();
      // With an alias, column 0 is the row id added for paging. It feeds last_id and is left out
      // of both the columns and the rows handed to the writer.
      const int first = alias ? 1 : 0;
      const int nc = sqlite3_column_count(st);
      for (int c = first; c < nc; ++c) {
        // SQLite gives a null declared type for expressions and for columns declared without one;
        // the writer gets an empty string for these.
        const char* decl = sqlite3_column_decltype(st, c);
        batch.columns.push_back(ResultColumn{SharedText(sqlite3_column_name(st, c)),
                                             SharedText(decl ? decl : ""), std::nullopt});
      }
      int rc;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // Rows come in ascending row id order, so the value left after the loop is the highest one
        // read.
        if (alias) last_id = sqlite3_column_int64(st, 0);
        std::vector<ExportValue> row;
        row.reserve(nc - first);
        for (int c = first; c < nc; ++c) row.push_back(sqlite_export_value(st, c));
        batch.rows.push_back(std::move(row));
      }
      if (rc != SQLITE_DONE) {
        // The error text is taken before the transaction ends, because the rollback runs on the
        // same connection and would replace its last error.
        std::string e = translate_sqlite_error(sqlite_last_error(db, rc));
        end_tx(*sc.db);
        return std::unexpected(e);
      }
      n = batch.rows.size();
      read += n;
    }
    // The writer is also called for a batch without rows, so an empty table still delivers its
    // columns. 4 rows with batch_size 2 give batches of 2, 2 and 0.
    if (auto w = writer(batch); !w) {
      // Ending the transaction uses the connection, so the mutex is taken again first, here and
      // after the loop.
      const platform::MutexLock lock(sc.db->mutex);
      end_tx(*sc.db);
      return std::unexpected(w.error());
    }
    if (n < batch_size) break;
  }
  const platform::MutexLock lock(sc.db->mutex);
  end_tx(*sc.db);
  return {};
}

std::expected<void, std::string> sqlite_export_query(const SqliteConnection& sc,
                                                     const std::string& sql,
                                                     std::uint64_t batch_size,
                                                     const ExportWriter& writer) {
  if (batch_size == 0) batch_size = 1;
  // Held for the whole export, calls to the writer included, because one statement stays open from
  // the first row to the last. sqlite_export_table releases it between batches instead.
  const platform::MutexLock lock(sc.db->mutex);
  TAVOLN_TRY(auto prepared, prepare_single(sc.db->handle, sql, kExportOneStatement));
  sqlite3_stmt* st = prepared.get();
  // Running it again must never repeat a write, whatever the text looked like.
  if (!sqlite3_stmt_readonly(st)) return std::unexpected(std::string(kLoadMoreRefused));
  // Nothing here binds values, and SQLite reads an unbound parameter as NULL, which would quietly
  // change the result.
  if (sqlite3_bind_parameter_count(st) > 0)
    return std::unexpected(std::string(kExportNoParameters));
  const int nc = sqlite3_column_count(st);
  // SQLite counts BEGIN and similar commands as read-only, so they pass the check above. They have
  // no result columns and are stopped here, before the first step.
  if (nc == 0) return std::unexpected(std::string(kQueryHasNoRows));
  ExportBatch batch;
  for (int c = 0; c < nc; ++c) {
    const char* decl = sqlite3_column_decltype(st, c);
    batch.columns.push_back(ResultColumn{SharedText(sqlite3_column_name(st, c)),
                                         SharedText(decl ? decl : ""), std::nullopt});
  }
  for (;;) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      std::vector<ExportValue> row;
      row.reserve(static_cast<std::size_t>(nc));
      for (int c = 0; c < nc; ++c) row.push_back(sqlite_export_value(st, c));
      batch.rows.push_back(std::move(row));
      // A batch that is not yet full goes back for the next row. A full one, or the end of the
      // rows, falls through to the writer: 5 rows with batch_size 2 are written as 2, 2 and 1, and
      // an empty result as one batch with columns only.
      if (batch.rows.size() < batch_size) continue;
    } else if (rc != SQLITE_DONE) {
      return std::unexpected(translate_sqlite_error(sqlite_last_error(sc.db->handle, rc)));
    }
    TAVOLN_CHECK(writer(batch));
    if (rc == SQLITE_DONE) return {};
    // Only the first batch carries the columns; later ones hold rows alone. In sqlite_export_table
    // every batch has them.
    batch.columns.clear();
    batch.rows.clear();
  }
}

// Builds one page in four steps: read the columns, choose the sort keys, let page_where_clause
// turn filter, keys and cursor into SQL, then derive the next cursor from the rows read. The same
// keys must serve the WHERE, the ORDER BY and the next cursor, or pages would overlap or leave
// gaps.
std::expected<TablePage, std::string> sqlite_table_page(
    const SqliteConnection& sc, const std::string& table, const std::optional<std::string>& filter,
    const std::optional<TableSort>& sort, const std::optional<std::string>& identity,
    std::uint64_t page_size, const KeysetCursor& cursor) {
  const platform::MutexLock lock(sc.db->mutex);
  sqlite3* db = sc.db->handle;
  struct Col {
    std::string name;
    bool notnull;
    int pk;
    std::string type;
  };
  std::vector<Col> cols;
  {
    TAVOLN_TRY(
        auto prepared,
        sqlite_prepare_one(db, "SELECT name, \"notnull\", pk, type FROM pragma_table_info(?1)"));
    sqlite3_stmt* st = prepared.get();
    sqlite3_bind_text(st, 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* type = sqlite3_column_text(st, 3);
      cols.push_back(Col{reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                         sqlite3_column_int(st, 1) != 0, sqlite3_column_int(st, 2),
                         type ? reinterpret_cast<const char*>(type) : ""});
    }
  }
  // These point into cols, which must not grow from here on. The sort puts them in key order,
  // which can differ from the order of declaration.
  std::vector<const Col*> pk;
  for (const Col& c : cols)
    if (c.pk > 0) pk.push_back(&c);
  std::sort(pk.begin(), pk.end(), [](const Col* a, const Col* b) { return a->pk < b->pk; });
  std::vector<SortKey> keys;
  if (sort) {
    // Whether a cursor may compare on this column. A comparison with NULL is neither true nor
    // false, so rows with NULL would drop out of the next page. A lone INTEGER primary key passes
    // without NOT NULL because it normally stands for the row id; other SQLite primary keys may
    // hold NULL. A sort column not found in the table stays unusable.
    bool usable = false;
    for (const Col& c : cols) {
      if (c.name != sort->column) continue;
      usable = c.notnull || (pk.size() == 1 && pk[0] == &c && ascii_iequals(c.type, "integer"));
    }
    keys.push_back(SortKey{sort->column, sqlite_ident(sort->column), sort->descending, usable});
  }
  // The row id or the primary key comes after the chosen sort column to break ties, so rows with
  // equal sort values keep one fixed order across pages.
  if (identity) {
    // This key is found by position, not by name: the SELECT below puts the identity in front of
    // the star, so its value is at index 0 of each row.
    keys.push_back(SortKey{std::size_t{0}, *identity, false, true});
  } else {
    for (const Col* c : pk)
      keys.push_back(SortKey{c->name, sqlite_ident(c->name), false, c->notnull});
  }
  auto [where, offset] = page_where_clause(DbKind::Sqlite, filter, keys, cursor);
  const std::string sql = "SELECT " + (identity ? *identity + ", " : std::string()) + "* FROM " +
                          sqlite_ident(table) + where + page_order_by(keys) + " LIMIT " +
                          std::to_string(page_size) + offset;
  TAVOLN_TRY(auto st, sqlite_prepare_one(db, sql));
  // Long texts come cut for the grid, except in the columns the next page's cursor is made of.
  std::vector<std::string> whole;
  if (identity) whole.push_back(*identity);
  if (sort) whole.push_back(sort->column);
  for (const Col* c : pk) whole.push_back(c->name);
  // Skip 0 and no row limit, because LIMIT and the offset are already in the SQL. The columns to
  // cut are worked out from the prepared statement, so it has to exist first.
  TAVOLN_TRY(auto rows, sqlite_result_columns(st.get(), 0, kNoRowLimit,
                                              sqlite_cut_columns(st.get(), LongCells::Cut, whole)));
  TablePage page;
  page.rows = std::move(rows);
  // Read from page.rows, as the local rows has been moved from.
  page.next = keyset_cursor(keys, page.rows, page_size);
  return page;
}

// Reads one cell in full as bytes. An empty optional means SQL NULL, an empty vector an empty text
// or blob, and a row that no longer matches is an error.
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> sqlite_cell_bytes(
    const SqliteConnection& sc, const std::string& table, const RowIdentity& row,
    const std::string& column) {
  const platform::MutexLock lock(sc.db->mutex);
  sqlite3* db = sc.db->handle;
  StatementArgs args{DbKind::Sqlite, false, {}};
  // The clause holds placeholders and args.params the values for them, so the loop below binds
  // these in order, with SQLite counting from 1.
  TAVOLN_TRY(auto where, row_where_clause(args, row));
  const std::string sql = "SELECT " + quote_ident(DbKind::Sqlite, column) + " FROM " +
                          quote_ident(DbKind::Sqlite, table) + " WHERE " + where;
  TAVOLN_TRY(auto prepared, prepare_fixed(db, sql));
  sqlite3_stmt* st = prepared.get();
  for (std::size_t i = 0; i < args.params.size(); ++i) {
    const CellValue& v = args.params[i];
    const int n = static_cast<int>(i + 1);
    if (std::holds_alternative<BlobValue>(v.v))
      return std::unexpected(std::string(kBlobNotEditable));
    // Each value is bound with its own type, because SQLite does not hold the integer 5 equal to
    // the text '5' in a column without type affinity, and the row would not be found.
    if (v.is_null()) sqlite3_bind_null(st, n);
    else if (auto* x = std::get_if<std::int64_t>(&v.v)) sqlite3_bind_int64(st, n, *x);
    else if (auto* f = std::get_if<double>(&v.v)) sqlite3_bind_double(st, n, *f);
    else if (auto* b = std::get_if<BytesValue>(&v.v))
      sqlite3_bind_blob(st, n, b->bytes->data(), static_cast<int>(b->bytes->size()),
                        SQLITE_TRANSIENT);
    else {
      std::string t = value_to_string(v);
      // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because t is gone before the
      // statement is stepped.
      sqlite3_bind_text(st, n, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    }
  }
  int rc = sqlite3_step(st);
  if (rc == SQLITE_DONE) return std::unexpected(std::string(kRowGone));
  if (rc != SQLITE_ROW) return std::unexpected(translate_sqlite_error(sqlite_last_error(db, rc)));
  switch (sqlite3_column_type(st, 0)) {
    case SQLITE_NULL: return std::optional<std::vector<std::uint8_t>>{};
    case SQLITE_INTEGER:
      // Numbers are given as their decimal text: the integer 42 becomes the two bytes "42".
      return std::optional(bytes_of(std::to_string(sqlite3_column_int64(st, 0))));
    case SQLITE_FLOAT:
      return std::optional(bytes_of(round_trip_double_text(sqlite3_column_double(st, 0))));
    default: {
      // Covers both text and blobs. Reading text as a blob passes its bytes on as they are,
      // without the UTF-8 repair that sqlite_export_value applies.
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 0));
      int n = sqlite3_column_bytes(st, 0);
      return std::optional(std::vector<std::uint8_t>(p, p + n));
    }
  }
}

// Copies the table by running its own stored CREATE TABLE under a new name, which keeps the keys,
// defaults and checks that CREATE TABLE AS SELECT would lose. Table, rows and indexes share one
// transaction, so a return before the commit undoes everything. An index that cannot be copied
// only adds a warning. Triggers are not copied.
std::expected<Warnings, std::string> sqlite_duplicate_table(const SqliteConnection& sc,
                                                            const std::string& source,
                                                            const std::string& new_name,
                                                            bool with_data) {
  const platform::MutexLock lock(sc.db->mutex);
  sqlite3* db = sc.db->handle;
  auto work = SqliteOwnWork::begin_outermost(db);
  if (!work) return std::unexpected(work.error().message);
  const std::string qnew = quote_ident(DbKind::Sqlite, new_name);
  const std::string qsrc = quote_ident(DbKind::Sqlite, source);
  std::string create;
  {
    auto prepared = prepare_fixed(
        db, "SELECT sql, type FROM sqlite_schema WHERE type IN ('table', 'view') AND name = ?1");
    if (!prepared) return std::unexpected(object_gone_text(source));
    sqlite3_stmt* st = prepared->get();
    sqlite3_bind_text(st, 1, source.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_ROW || !sqlite3_column_text(st, 0))
      return std::unexpected(object_gone_text(source));
    // Views are included in the query so that naming one gets this message and not the one for a
    // missing object.
    if (std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))) == "view")
      return std::unexpected(std::string("Só tabelas podem ser duplicadas"));
    create = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  // The name is located by tokens, not by searching the text: in "CREATE TABLE item (item TEXT)"
  // only the first "item" may change, not the column.
  auto tokens = significant_token_list(create, DbKind::Sqlite);
  auto span = create_statement_name_span(create, tokens);
  if (!span)
    return std::unexpected(
        std::string("Não foi possível entender o CREATE TABLE da tabela original"));
  if (auto r =
          sqlite_run_one(db, replace_range(create, std::get<0>(*span), std::get<1>(*span), qnew));
      !r)
    return std::unexpected(with_cause("Criar a tabela", r.error()));
  if (with_data) {
    TAVOLN_TRY(auto prepared, prepare_fixed(db, "SELECT name, hidden FROM pragma_table_xinfo(?1)"));
    sqlite3_stmt* st = prepared.get();
    sqlite3_bind_text(st, 1, source.c_str(), -1, SQLITE_TRANSIENT);
    std::string cols;
    while (sqlite3_step(st) == SQLITE_ROW) {
      // SQLite refuses inserts into generated columns; the new table computes them itself. With a,
      // b and a generated c the copy names only a and b, in the same order on both sides.
      if (sqlite3_column_int(st, 1) != 0) continue;  // generated or hidden
      if (!cols.empty()) cols += ", ";
      cols +=
          quote_ident(DbKind::Sqlite, reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    if (auto r = sqlite_run_one(
            db, fmt::format("INSERT INTO {0} ({1}) SELECT {1} FROM {2}", qnew, cols, qsrc));
        !r)
      return std::unexpected(with_cause("Copiar os dados", r.error()));
  }
  // The list is read to the end before any index is created, as each CREATE INDEX changes the
  // schema table being read. Indexes without SQL text are the ones SQLite makes for PRIMARY KEY
  // and UNIQUE; the new table already got its own from its CREATE TABLE.
  std::vector<std::pair<std::string, std::string>> indexes;
  {
    TAVOLN_TRY(
        auto prepared,
        prepare_fixed(db,
                      "SELECT name, sql FROM sqlite_schema\n"
                      "             WHERE type = 'index' AND tbl_name = ?1 AND sql IS NOT NULL"));
    sqlite3_stmt* st = prepared.get();
    sqlite3_bind_text(st, 1, source.c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
      indexes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                           reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    if (rc != SQLITE_DONE)
      return std::unexpected(translate_sqlite_error(sqlite_last_error(db, rc)));
  }
  Warnings warnings;
  for (const auto& [name, text] : indexes) {
    // Index names are unique in the whole database, so the copy needs a new one. Copying "orders"
    // to "orders_copy" turns "idx_orders_date" into "idx_orders_copy_date" and "by_date" into
    // "orders_copy_by_date". If that is taken, "_2", "_3" and so on are tried.
    std::string base = name;
    if (std::size_t at = name.find(source); at != std::string::npos)
      base.replace(at, source.size(), new_name);
    else base = new_name + "_" + name;
    std::string free = base;
    for (int n = 2;; ++n) {
      TAVOLN_TRY(auto taken, sqlite_name_taken(db, free));
      if (!taken) break;
      free = base + "_" + std::to_string(n);
    }
    auto toks = significant_token_list(text, DbKind::Sqlite);
    auto ispan = create_statement_name_span(text, toks);
    std::optional<NameSpan> tspan;
    if (ispan) {
      // The search for ON starts at the token index that the name span returns, so an index itself
      // called "on" is not mistaken for the keyword. The name after ON is the table.
      for (std::size_t k = std::get<2>(*ispan); k < toks.size(); ++k) {
        std::string_view t(text.data() + toks[k].start, toks[k].end - toks[k].start);
        if (t.size() == 2 && (t[0] == 'o' || t[0] == 'O') && (t[1] == 'n' || t[1] == 'N')) {
          tspan = qualified_name_span_at(text, toks, k + 1);
          break;
        }
      }
    }
    if (!ispan || !tspan) {
      warnings.push_back(
          fmt::format("O índice \"{}\" não foi copiado: comando não reconhecido", name));
      continue;
    }
    // The table name is replaced first because it stands later in the text. In "CREATE INDEX i ON
    // t (x)" i is at 13 and t at 18; a longer index name put in first would shift t and make its
    // span wrong.
    std::string sql = replace_range(text, std::get<0>(*tspan), std::get<1>(*tspan), qnew);
    sql = replace_range(sql, std::get<0>(*ispan), std::get<1>(*ispan),
                        quote_ident(DbKind::Sqlite, free));
    // A failed CREATE INDEX undoes only itself, so the table and the rows copied so far stay in
    // the transaction.
    if (auto r = sqlite_run_one(db, sql); !r)
      warnings.push_back(fmt::format("O índice \"{}\" não foi copiado: {}", name, r.error()));
  }
  if (auto r = work->commit(); !r) return std::unexpected(r.error().message);  // rolled back
  return warnings;
}

std::expected<std::optional<std::int64_t>, std::string> sqlite_autoincrement_counter(
    const SqliteConnection& sc, const std::string& table) {
  SqliteDb& db = *sc.db;
  const platform::MutexLock lock(db.mutex);
  // sqlite_sequence exists only once an AUTOINCREMENT table was made.
  TAVOLN_TRY(auto has, sqlite_prepare_one(db.handle,
                                          "SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                                          "name = 'sqlite_sequence'"));
  int rc = sqlite3_step(has.get());
  // No AUTOINCREMENT table was ever made in this file, so there is no counter. Querying
  // sqlite_sequence anyway would fail with an error.
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW)
    return std::unexpected(translate_sqlite_error(sqlite_last_error(db.handle, rc)));
  TAVOLN_TRY(auto st,
             sqlite_prepare_one(db.handle, "SELECT seq FROM sqlite_sequence WHERE name = ?1"));
  sqlite3_bind_text(st.get(), 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  rc = sqlite3_step(st.get());
  // No entry means that the table has no counter yet. The type is checked as well because
  // sqlite_sequence is an ordinary table that anyone can write other values into.
  if (rc == SQLITE_DONE || (rc == SQLITE_ROW && sqlite3_column_type(st.get(), 0) != SQLITE_INTEGER))
    return std::nullopt;
  if (rc != SQLITE_ROW)
    return std::unexpected(translate_sqlite_error(sqlite_last_error(db.handle, rc)));
  return sqlite3_column_int64(st.get(), 0);
}

// `where` is appended directly to the table name, so it must be empty or a full clause with its
// leading space, such as " WHERE a > 1".
std::expected<std::uint64_t, std::string> sqlite_count_table_rows(const SqliteConnection& sc,
                                                                  const std::string& table,
                                                                  const std::string& where) {
  SqliteDb& db = *sc.db;
  const platform::MutexLock lock(db.mutex);
  TAVOLN_TRY(auto st,
             sqlite_prepare_one(db.handle, "SELECT count(*) FROM " + sqlite_ident(table) + where));
  // count(*) gives one row even for an empty table, so anything but a row is an error.
  if (const int rc = sqlite3_step(st.get()); rc != SQLITE_ROW)
    return std::unexpected(translate_sqlite_error(sqlite_last_error(db.handle, rc)));
  std::int64_t n = sqlite3_column_int64(st.get(), 0);
  return static_cast<std::uint64_t>(n < 0 ? 0 : n);
}

std::expected<TableStructure, std::string> sqlite_load_table_structure(const SqliteConnection& sc,
                                                                       const std::string& table) {
  SqliteDb& db = *sc.db;
  const platform::MutexLock lock(db.mutex);
  return sqlite_table_structure(db.handle, table, false);
}

std::expected<std::vector<TableStructure>, std::string> sqlite_load_all_table_structures(
    const SqliteConnection& sc, bool with_row_count) {
  SqliteDb& db = *sc.db;
  // Called before the mutex is taken here. It gets the whole SqliteDb, mutex included, and not
  // just the handle as the helpers called under the lock do.
  auto listed = list_sqlite_tables(db);
  if (!listed) return std::unexpected(translate_sqlite_error(listed.error()));
  const platform::MutexLock lock(db.mutex);
  std::vector<TableStructure> out;
  for (const TableEntry& e : *listed) {
    // The first table that fails ends the load with its error; no partial list is returned.
    TAVOLN_TRY(auto s, sqlite_table_structure(db.handle, e.name.view(), with_row_count));
    out.push_back(std::move(s));
  }
  return out;
}

// All changes succeed together or none is kept: an error returns before the commit, and the
// unfinished work is rolled back when it goes out of scope. run_row_changes builds the statements
// and calls back into `run` to execute each one.
std::expected<std::uint64_t, std::string> sqlite_apply_row_changes(
    const SqliteConnection& sc, const std::string& table, const std::vector<RowChange>& changes) {
  const platform::MutexLock lock(sc.db->mutex);
  sqlite3* db = sc.db->handle;
  auto work = SqliteOwnWork::begin(db);
  if (!work) return std::unexpected(translate_sqlite_error(work.error()));
  auto run =
      [db](const std::string& sql,
           const std::vector<CellValue>& params) -> std::expected<std::uint64_t, std::string> {
    auto st = sqlite_prepare(db, sql);
    if (!st) return std::unexpected(translate_sqlite_error(st.error()));
    for (std::size_t i = 0; i < params.size(); ++i) {
      TAVOLN_TRY(auto v, value_to_sqlite(params[i]));
      const int rc = bind_sqlite_value(st->get(), static_cast<int>(i + 1), v);
      if (rc != SQLITE_OK)
        return std::unexpected(translate_sqlite_error(sqlite_last_error(db, rc)));
    }
    const int rc = sqlite3_step(st->get());
    // Changes are not expected to return rows, so even SQLITE_ROW counts as a failure here.
    if (rc != SQLITE_DONE)
      return std::unexpected(translate_sqlite_error(sqlite_last_error(db, rc)));
    // Must be read before another statement runs on the connection. It counts the rows the
    // statement itself changed, not those changed by triggers or foreign key actions.
    return static_cast<std::uint64_t>(sqlite3_changes64(db));
  };
  TAVOLN_TRY(auto done, run_row_changes(DbKind::Sqlite, sqlite_ident(table), changes, run));
  if (auto r = work->commit(); !r) return std::unexpected(translate_sqlite_error(r.error()));
  return done;
}

// A single DELETE is atomic by itself, so no transaction is opened here. The table's AUTOINCREMENT
// counter is left as it is, so new rows go on from the old numbers.
std::expected<std::uint64_t, std::string> sqlite_empty_table(const SqliteConnection& sc,
                                                             const std::string& table) {
  SqliteDb& db = *sc.db;
  const platform::MutexLock lock(db.mutex);
  TAVOLN_TRY(auto st,
             prepare_fixed(db.handle, "DELETE FROM " + quote_ident(DbKind::Sqlite, table)));
  if (const int rc = sqlite3_step(st.get()); rc != SQLITE_DONE)
    return std::unexpected(translate_sqlite_error(sqlite_last_error(db.handle, rc)));
  return static_cast<std::uint64_t>(sqlite3_changes64(db.handle));
}

std::expected<std::vector<CompletionTable>, std::string> sqlite_completion_schema(
    const SqliteConnection& sc) {
  std::vector<CompletionTable> out;
  SqliteDb& db = *sc.db;
  const platform::MutexLock lock(db.mutex);
  // Gives one row per column, ordered so that a table's columns arrive together and in order of
  // declaration. The underscore is escaped because LIKE takes it for any character: without that,
  // a user table named "sqlitedata" would be hidden along with SQLite's own.
  TAVOLN_TRY(
      auto st,
      prepare_fixed(
          db.handle,
          "SELECT m.name, m.type, p.name, p.type\n"
          "             FROM sqlite_schema m JOIN pragma_table_info(m.name) p\n"
          "             WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'\n"
          "             ORDER BY m.name COLLATE NOCASE, p.cid"));
  sqlite3_stmt* s = st.get();
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW)
    add_completion_column(out, sqlite_column_string(s, 0), sqlite_column_string(s, 1) == "view",
                          CompletionColumn{sqlite_column_string(s, 2), sqlite_column_string(s, 3)});
  // An error partway discards what was gathered, so an incomplete schema is not passed off as the
  // whole one.
  if (rc != SQLITE_DONE)
    return std::unexpected(translate_sqlite_error(sqlite_last_error(db.handle, rc)));
  return out;
}

}  // namespace tavoln::db
