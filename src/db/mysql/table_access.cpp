// MySQL and MariaDB table pages, counts, structures, export, cell bytes, duplication,
// emptying and the completion schema.
#include "db/mysql/table_access.h"

#include <mysql.h>

#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/parse_int.h"
#include "db/base/utf8.h"
#include "db/mysql/catalog.h"
#include "db/mysql/libmariadb_loader.h"
#include "db/mysql/runner.h"
#include "db/mysql/values.h"
#include "db/sql/classify.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "db/sql/splitter.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

std::string mysql_ident(std::string_view name) { return quote_ident(DbKind::Mysql, name); }

// Streams the open result to the writer; rows past a failed write are read off the wire.
std::expected<void, std::string> stream_result(st_mysql* client, MYSQL_RES* res,
                                               std::uint64_t batch_size,
                                               const ExportWriter& writer) {
  // The field array belongs to the open result, so the kinds and the batch's columns are taken
  // from it here, before the first row is read. The kinds are indexed like the cells of a row.
  const unsigned n = libmariadb().mysql_num_fields(res);
  MYSQL_FIELD* fields = libmariadb().mysql_fetch_fields(res);
  std::vector<MysqlColumnKind> kinds;
  for (unsigned i = 0; i < n; ++i)
    kinds.push_back({static_cast<unsigned>(fields[i].type), fields[i].charsetnr});
  ExportBatch batch;
  batch.columns = mysql_result_columns(fields, n);
  // The row vectors are kept from batch to batch and each batch's texts share an arena's
  // blocks: reading a row allocates nothing but its binary values.
  auto arena = std::make_unique<TextArena>();
  // Counts the rows of the current batch, which can be fewer than batch.rows holds. A vector is
  // added only while the first batch grows; later batches refill the same ones.
  std::size_t filled = 0;
  for (;;) {
    MYSQL_ROW row = libmariadb().mysql_fetch_row(res);
    // A null row means either the end of the result or a failed read, and only the client's error
    // number tells them apart. Without this check a dropped connection would look like a complete
    // export.
    if (!row && libmariadb().mysql_errno(client) != 0)
      return std::unexpected(translate_mysql_error(mysql_error_of(client)));
    if (row) {
      if (filled == batch.rows.size()) batch.rows.emplace_back().reserve(n);
      std::vector<ExportValue>& out = batch.rows[filled++];
      out.clear();
      // The lengths describe the row just fetched and must be asked for again after each fetch.
      // They also let a value hold zero bytes, which a plain C string would cut short.
      const unsigned long* lengths = libmariadb().mysql_fetch_lengths(res);
      for (unsigned i = 0; i < n; ++i) {
        if (!row[i]) out.emplace_back(NullValue{});
        else
          out.push_back(mysql_export_value(std::string_view(row[i], lengths[i]), kinds[i].type_code,
                                           kinds[i].charset, *arena));
      }
      if (filled < batch_size) continue;
    }
    // On the last batch the vectors past `filled` still hold rows of the batch before, so they are
    // cut off before the writer sees them. With 250 rows and a batch size of 100 the writer gets
    // 100, 100 and 50.
    batch.rows.resize(filled);
    if (auto w = writer(batch); !w) {
      while (row && libmariadb().mysql_fetch_row(res)) {
      }
      return std::unexpected(w.error());
    }
    // The end is tested after the write, so the final call can carry no rows: 200 rows in batches
    // of 100 give 100, 100 and 0. An empty result still reaches the writer once, with its columns,
    // which lets an export have its header.
    if (!row) return {};
    // Only the first batch names the columns. A writer can tell the start of the export by this,
    // and must keep the columns itself if it needs them later.
    batch.columns.clear();
    filled = 0;
    arena = std::make_unique<TextArena>();
  }
}

// Streams one plain query's rows to the writer in batches; columns go with the first batch.
std::expected<void, std::string> mysql_stream_batches(st_mysql* client, const std::string& sql,
                                                      std::uint64_t batch_size,
                                                      const ExportWriter& writer) {
  if (libmariadb().mysql_real_query(client, sql.data(), sql.size()) != 0)
    return std::unexpected(translate_mysql_error(mysql_error_of(client)));
  MYSQL_RES* res = libmariadb().mysql_use_result(client);
  // The caller passes a query that returns rows, so a null result here is a failure and not a
  // statement without a result set.
  if (!res) return std::unexpected(translate_mysql_error(mysql_error_of(client)));
  // Freeing an unbuffered result also reads off what is left of it, so the session can take its
  // next statement on every way out, including the commit or rollback that the table export sends
  // afterwards.
  std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> guard(res, libmariadb().mysql_free_result);
  return stream_result(client, res, batch_size, writer);
}

// Lets a unique_ptr close the prepared statement on every return. The close goes through the
// loaded library's function table, like the other client calls here.
struct MysqlStmtCloser {
  void operator()(MYSQL_STMT* s) const { libmariadb().mysql_stmt_close(s); }
};

// One MySQL parameter with the storage its bind points into.
struct MysqlParam {
  std::int64_t i = 0;
  double f = 0;
  std::string bytes;
  // The bind points at this field for the byte count, so it has to live as long as `bytes` does.
  unsigned long length = 0;
  my_bool null = 0;
};

// Binds the values for a prepared statement; `params` holds the storage the binds point into.
std::expected<void, std::string> bind_mysql_params(const std::vector<CellValue>& values,
                                                   std::vector<MysqlParam>& params,
                                                   std::vector<MYSQL_BIND>& binds) {
  // Both vectors get their full size before any address is taken. Growing `params` later would
  // move its elements, and the binds would point at freed storage. Callers must likewise keep
  // `params` unchanged until the statement has executed.
  params.assign(values.size(), MysqlParam{});
  binds.assign(values.size(), MYSQL_BIND{});
  for (std::size_t k = 0; k < values.size(); ++k) {
    const CellValue& v = values[k];
    MysqlParam& p = params[k];
    MYSQL_BIND& b = binds[k];
    // Refused before anything is sent: this kind of value is not bound as a parameter, so the
    // statement never runs with it.
    if (std::holds_alternative<BlobValue>(v.v)) return std::unexpected(kBlobNotEditable);
    if (v.is_null()) {
      // A null needs only its type. The buffer stays null and nothing in `params` is used for it.
      b.buffer_type = MYSQL_TYPE_NULL;
    } else if (const auto* x = std::get_if<std::int64_t>(&v.v)) {
      p.i = *x;
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &p.i;
    } else if (const auto* f = std::get_if<double>(&v.v)) {
      p.f = *f;
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &p.f;
    } else {
      // Bytes are copied as they are, and everything that is not null, an integer or a double goes
      // as its text, which the server converts to the column's type. The copy makes the bind
      // independent of the caller's value.
      if (const auto* bv = std::get_if<BytesValue>(&v.v))
        p.bytes.assign(bv->bytes->begin(), bv->bytes->end());
      else p.bytes = value_to_string(v);
      p.length = p.bytes.size();
      // BLOB marks the bytes as binary, so no character set conversion is applied to them; STRING
      // sends text in the connection's character set.
      b.buffer_type = std::holds_alternative<BytesValue>(v.v) ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
      b.buffer = p.bytes.data();
      b.buffer_length = p.length;
      b.length = &p.length;
    }
  }
  return {};
}

}  // namespace

std::vector<RowIdentity> mysql_all_columns_identities(const std::vector<ResultColumn>& columns,
                                                      const RowBatch& rows, bool mariadb) {
  std::vector<RowIdentity> keys;
  keys.reserve(rows.size());
  // Worked out once per column and then read by index for every row, so the flags must stay in the
  // same order as `columns`.
  std::vector<bool> is_float, is_json;
  for (const auto& c : columns) {
    is_float.push_back(ascii_iequals(c.type_name.view(), "float"));
    is_json.push_back(!mariadb && ascii_iequals(c.type_name.view(), "json"));
  }
  for (const auto& row : rows) {
    AllColumnsIdentity all;
    // The second bound keeps a row shorter than the column list from being read past its end; such
    // a row gets an identity of the columns it has.
    for (std::size_t i = 0; i < columns.size() && i < row.size(); ++i) {
      CellValue v = row[i];
      // A double is narrowed only in a FLOAT column. For example, 0.1 becomes 0.10000000149011612,
      // the nearest value four bytes can hold, while a DOUBLE column keeps its 0.1 untouched.
      if (const auto* f = std::get_if<double>(&v.v); f && is_float[i])
        v = CellValue::real(static_cast<double>(static_cast<float>(*f)));
      all.columns.push_back({columns[i].name, std::move(v), is_json[i]});
    }
    keys.emplace_back(std::move(all));
  }
  return keys;
}

std::expected<TablePage, std::string> mysql_table_page(
    const MysqlConnection& my, const std::string& table, const std::optional<std::string>& filter,
    const std::optional<TableSort>& sort, std::uint64_t page_size, const KeysetCursor& cursor) {
  TAVOLN_TRY(auto lock, lock_mysql_conn(my));
  MysqlClientRows source(lock.client());
  std::optional<std::pair<std::string, bool>> wanted;
  if (sort) wanted.emplace(sort->column, sort->descending);
  // The same `keys` build the WHERE text, the ORDER BY and the next cursor below. Keyset paging
  // depends on that: if the order differed from what the cursor compares, pages would skip or
  // repeat rows.
  TAVOLN_TRY(auto keys, mysql_row_edit_info(source, table, wanted));
  auto [where, offset] = page_where_clause(DbKind::Mysql, filter, keys, cursor);
  // The offset text comes from page_where_clause together with the WHERE text but belongs after
  // LIMIT, so the two parts are placed separately.
  const std::string sql = "SELECT * FROM " + mysql_ident(table) + where + page_order_by(keys) +
                          " LIMIT " + std::to_string(page_size) + offset;
  TablePage page;
  // LIMIT already bounds the page on the server, so nothing is skipped or cut here. The rows go
  // straight into the page's batch, which leaves ran->rows empty.
  auto ran = mysql_run_statement(lock.client(), sql, 0, kNoRowLimit, &page.rows.rows);
  if (!ran) return std::unexpected(translate_mysql_error(ran.error()));
  // The columns have to be in place before keyset_cursor runs, since it is handed page.rows as a
  // whole.
  page.rows.columns = std::move(ran->result_columns);
  page.next = keyset_cursor(keys, page.rows, page_size);
  return page;
}

std::expected<void, std::string> mysql_export_table(const MysqlConnection& my,
                                                    const std::string& table,
                                                    std::uint64_t batch_size,
                                                    const ExportWriter& writer) {
  TAVOLN_TRY(auto lock, lock_mysql_conn(my));
  st_mysql* client = lock.client();
  MysqlClientRows source(client);
  TAVOLN_TRY(auto keys, mysql_row_edit_info(source, table, std::nullopt));
  // A transaction the user opened on this session stays theirs: starting another would
  // commit it. Its own snapshot then serves the export.
  std::optional<MysqlOwnWork> read_tx;
  // Read while the session lock is held, so no other run on this session can open or end a
  // transaction between the test and the start below.
  if (!lock.shared().in_transaction.load()) {
    // SET TRANSACTION without a scope applies to the next transaction only, so it must come just
    // before the start. The server refuses it while a transaction is open, which is another reason
    // it sits inside this test.
    auto r = mysql_run_statement(client, "SET TRANSACTION READ ONLY", 0, 0);
    if (!r) return std::unexpected(translate_mysql_error(r.error()));
    TAVOLN_TRY(auto tx, MysqlOwnWork::begin(lock, "START TRANSACTION WITH CONSISTENT SNAPSHOT"));
    read_tx.emplace(std::move(tx));
  }
  // One statement read as a stream (mysql_use_result), in key order when the table has a
  // key: no page can skip or repeat a row, and no page's query or sort is paid again. The
  // rows go out as they arrive, so memory stays one batch whatever the table's size.
  TAVOLN_CHECK(mysql_stream_batches(
      client, "SELECT * FROM " + mysql_ident(table) + (keys.empty() ? "" : page_order_by(keys)),
      batch_size, writer));
  // Reached only after the whole table was streamed. On an earlier error `read_tx` goes out of
  // scope and rolls back, before the lock declared above it is released.
  if (read_tx) return read_tx->commit();
  return {};
}

namespace {

// Reads and drops every result still pending on the session.
void drain_results(st_mysql* client) {
  // Zero means another result is ready, -1 that there are no more, and a positive value an error;
  // both of the latter end the loop. Results without columns give a null `res` and have no rows to
  // read.
  while (libmariadb().mysql_next_result(client) == 0) {
    if (MYSQL_RES* res = libmariadb().mysql_use_result(client)) {
      while (libmariadb().mysql_fetch_row(res)) {
      }
      libmariadb().mysql_free_result(res);
    }
  }
}

}  // namespace

std::expected<void, std::string> mysql_export_query(const MysqlConnection& my,
                                                    const std::string& sql,
                                                    std::uint64_t batch_size,
                                                    const ExportWriter& writer) {
  if (batch_size == 0) batch_size = 1;
  TAVOLN_TRY(auto lock, lock_mysql_conn(my));
  st_mysql* client = lock.client();
  std::optional<MysqlOwnWork> read_tx;
  if (!lock.shared().in_transaction.load()) {
    TAVOLN_TRY(auto tx, MysqlOwnWork::begin(lock, "START TRANSACTION READ ONLY"));
    read_tx.emplace(std::move(tx));
  }
  // Set once for the whole script, not per statement. For SET @a = 1; SELECT 1; SELECT 2 the
  // writer gets the row of the first SELECT, and the second is only read off.
  bool exported = false;
  for (const StatementSpan& span : split_statements(sql, DbKind::Mysql)) {
    const std::string_view text = span.text(sql);
    if (libmariadb().mysql_real_query(client, text.data(), text.size()) != 0)
      return std::unexpected(translate_mysql_error(mysql_error_of(client)));
    // One statement can answer with several results, as a CALL does, and all of them must be taken
    // before the next statement is sent, or the client reports commands out of sync.
    for (;;) {
      // The field count tells a result set from a plain OK answer. After a SET it is 0 and there
      // is nothing to fetch.
      if (libmariadb().mysql_field_count(client) > 0) {
        MYSQL_RES* res = libmariadb().mysql_use_result(client);
        if (!res) return std::unexpected(translate_mysql_error(mysql_error_of(client)));
        std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> guard(res, libmariadb().mysql_free_result);
        if (!exported) {
          exported = true;
          if (auto streamed = stream_result(client, res, batch_size, writer); !streamed) {
            // The order matters: the open result is freed first, then the statement's remaining
            // results are read. Only then can the session accept the ROLLBACK that `read_tx` sends
            // when this return destroys it.
            guard.reset();
            drain_results(client);
            return streamed;
          }
        } else {
          while (libmariadb().mysql_fetch_row(res)) {
          }
        }
      }
      const int next = libmariadb().mysql_next_result(client);
      if (next > 0) return std::unexpected(translate_mysql_error(mysql_error_of(client)));
      if (next < 0) break;
    }
  }
  if (!exported) return std::unexpected(std::string(kQueryHasNoRows));
  // The transaction was opened read only, so there is nothing to commit. When the user's own
  // transaction served the export, `read_tx` is empty and that transaction is left open.
  if (read_tx) read_tx->rollback();
  return {};
}

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> mysql_cell_bytes(
    const MysqlConnection& my, const std::string& table, const RowIdentity& row,
    const std::string& column) {
  TAVOLN_TRY(auto lock, lock_mysql_conn(my));
  StatementArgs args{DbKind::Mysql, false, {}};
  // Builds the condition and collects its values in args.params, so it has to run before the binds
  // are made from them.
  TAVOLN_TRY(auto where, row_where_clause(args, row));
  std::vector<MysqlParam> params;
  std::vector<MYSQL_BIND> binds;
  TAVOLN_CHECK(bind_mysql_params(args.params, params, binds));
  const std::string sql = "SELECT " + quote_ident(DbKind::Mysql, column) + " FROM " +
                          quote_ident(DbKind::Mysql, table) + " WHERE " + where;
  std::unique_ptr<MYSQL_STMT, MysqlStmtCloser> stmt(libmariadb().mysql_stmt_init(lock.client()));
  if (!stmt) return std::unexpected(translate_mysql_error(mysql_error_of(lock.client())));
  MYSQL_STMT* s = stmt.get();
  // Takes the client as well as the statement because a failure can be recorded on either one.
  auto failed = [s, &lock] {
    return std::unexpected(translate_mysql_error(mysql_stmt_error_of(s, lock.client())));
  };
  if (libmariadb().mysql_stmt_prepare(s, sql.data(), sql.size()) != 0) return failed();
  if (!binds.empty() && libmariadb().mysql_stmt_bind_param(s, binds.data()) != 0) return failed();
  if (libmariadb().mysql_stmt_execute(s) != 0) return failed();
  if (libmariadb().mysql_stmt_field_count(s) != 1) return std::unexpected(kRowGone);
  MYSQL_RES* meta = libmariadb().mysql_stmt_result_metadata(s);
  if (!meta) return failed();
  // The type and the unsigned flag are copied out here, because the metadata they are read from is
  // freed just below.
  const enum_field_types type = libmariadb().mysql_fetch_field_direct(meta, 0)->type;
  const bool is_unsigned =
      (libmariadb().mysql_fetch_field_direct(meta, 0)->flags & UNSIGNED_FLAG) != 0;
  libmariadb().mysql_free_result(meta);
  // Typed result buffers for numbers, dates and times, so the bytes are the value's own text
  // and not the library's rendering; everything else arrives as its raw bytes.
  MYSQL_BIND out{};
  unsigned long length = 0;
  my_bool is_null = 0;
  std::int64_t as_int = 0;
  double as_double = 0;
  float as_float = 0;
  MYSQL_TIME as_time{};
  out.length = &length;
  out.is_null = &is_null;
  enum class Kind { Int, Float, Double, Time, Bytes } kind = Kind::Bytes;
  switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      kind = Kind::Int;
      out.buffer_type = MYSQL_TYPE_LONGLONG;
      out.buffer = &as_int;
      // Makes the library store the full unsigned range in the same eight bytes. A BIGINT UNSIGNED
      // of 18446744073709551615 then reads as -1 in `as_int`, and the cast to uint64 further down
      // restores it.
      out.is_unsigned = is_unsigned;
      break;
    case MYSQL_TYPE_FLOAT:
      kind = Kind::Float;
      out.buffer_type = MYSQL_TYPE_FLOAT;
      out.buffer = &as_float;
      break;
    case MYSQL_TYPE_DOUBLE:
      kind = Kind::Double;
      out.buffer_type = MYSQL_TYPE_DOUBLE;
      out.buffer = &as_double;
      break;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIME:
      kind = Kind::Time;
      out.buffer_type = type;
      out.buffer = &as_time;
      break;
    // No buffer is given, since the size is unknown before the row arrives. The fetch then fills
    // in only `length` and the null flag, and the bytes are read in a second step.
    default: out.buffer_type = MYSQL_TYPE_BLOB; break;
  }
  if (libmariadb().mysql_stmt_bind_result(s, &out) != 0) return failed();
  const int rc = libmariadb().mysql_stmt_fetch(s);
  if (rc == MYSQL_NO_DATA) return std::unexpected(kRowGone);
  // Only 1 is an error. The fetch may also return MYSQL_DATA_TRUNCATED, which is expected for the
  // bytes case with its empty buffer and must not be treated as a failure.
  if (rc == 1) return failed();
  // SQL NULL is a success holding an empty optional, which keeps it apart from an empty text or
  // blob: that one comes back as a vector of size 0.
  if (is_null) return std::optional<std::vector<std::uint8_t>>{};
  MysqlRowValue value;
  switch (kind) {
    case Kind::Int:
      if (is_unsigned) value = static_cast<std::uint64_t>(as_int);
      else value = as_int;
      break;
    case Kind::Float: value = as_float; break;
    case Kind::Double: value = as_double; break;
    case Kind::Time:
      // TIME is a duration and can pass 24 hours, so the hours are split into days and a rest: 838
      // hours become 34 days and 22 hours.
      if (as_time.time_type == MYSQL_TIMESTAMP_TIME)
        value = MysqlTimeValue{as_time.neg != 0, as_time.hour / 24, as_time.hour % 24,
                               as_time.minute,   as_time.second,    as_time.second_part};
      else
        value = MysqlDateValue{as_time.year,   as_time.month,  as_time.day,        as_time.hour,
                               as_time.minute, as_time.second, as_time.second_part};
      break;
    case Kind::Bytes: {
      // Now that the fetch has reported the length, the buffer gets exactly that size and the
      // column is read again from offset 0. An empty value skips this read.
      std::vector<std::uint8_t> bytes(length);
      if (length > 0) {
        MYSQL_BIND one{};
        one.buffer_type = MYSQL_TYPE_BLOB;
        one.buffer = bytes.data();
        one.buffer_length = length;
        if (libmariadb().mysql_stmt_fetch_column(s, &one, 0, 0) != 0) return failed();
      }
      return std::optional(std::move(bytes));
    }
  }
  return std::optional(bytes_of(mysql_value_plain_text(value).value_or(std::string())));
}

std::expected<std::vector<std::string>, std::string> mysql_duplicate_table(
    const MysqlConnection& my, const std::string& source, const std::string& new_name,
    bool with_data) {
  TAVOLN_TRY(auto lock, lock_mysql_conn(my));
  st_mysql* client = lock.client();
  MysqlClientRows rows(client);
  auto kind = rows.query(
      "SELECT TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?",
      {source});
  if (!kind) return std::unexpected(translate_mysql_error(kind.error()));
  // No row also comes back when the session has no current database, because a comparison with a
  // null DATABASE() matches nothing.
  if (kind->empty()) return std::unexpected(fmt::format("A tabela \"{}\" não existe", source));
  if (kind->front().empty() || kind->front()[0] != std::optional<std::string>("BASE TABLE"))
    return std::unexpected(std::string("Só tabelas podem ser duplicadas"));
  const std::string to = quote_ident(DbKind::Mysql, new_name);
  const std::string from = quote_ident(DbKind::Mysql, source);
  // There is no IF NOT EXISTS, so an existing table of the new name makes this fail. The cleanup
  // after a failed copy relies on that: the table it drops is one created here.
  if (auto r = mysql_run_statement(client, fmt::format("CREATE TABLE {} LIKE {}", to, from), 0, 0);
      !r)
    return std::unexpected(fmt::format("Criar a tabela: {}", translate_mysql_error(r.error())));
  if (with_data) {
    // Generated columns are left out because the server computes them and refuses explicit values
    // for them. The new table still has them, through LIKE.
    auto columns = rows.query(
        "SELECT COLUMN_NAME FROM information_schema.COLUMNS\n"
        "                         WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND EXTRA NOT LIKE '%VIRTUAL%' AND EXTRA NOT LIKE '%STORED%' AND EXTRA NOT LIKE '%PERSISTENT%'\n"
        "                         ORDER BY ORDINAL_POSITION",
        {source});
    if (!columns) return std::unexpected(translate_mysql_error(columns.error()));
    std::string list;
    for (const auto& r : *columns) {
      if (!list.empty()) list += ", ";
      list += quote_ident(DbKind::Mysql, r.empty() || !r[0] ? std::string() : *r[0]);
    }
    // The same list serves both sides, so each column is filled from its namesake. With id, nome
    // and a generated total, the list is id, nome.
    auto copied = mysql_run_statement(
        client, fmt::format("INSERT INTO {0} ({1}) SELECT {1} FROM {2}", to, list, from), 0, 0);
    // The half-made table is dropped so that a retry with the same name can work. The drop's own
    // outcome is ignored, and the user gets the copy's error, which is already held in `copied`.
    if (!copied) {
      (void)mysql_run_statement(client, "DROP TABLE " + to, 0, 0);
      return std::unexpected(
          fmt::format("Copiar os dados: {}", translate_mysql_error(copied.error())));
    }
  }
  std::vector<std::string> warnings;
  // These checks only decide on warnings, after the table has been made. A query that fails or
  // returns no number therefore counts as zero and does not turn the duplication into an error.
  auto positive = [&](const char* sql) {
    auto r = rows.query(sql, {source});
    return r && !r->empty() && !r->front().empty() && r->front()[0] &&
           parse_int<std::uint64_t>(*r->front()[0]).value_or(0) > 0;
  };
  // KEY_COLUMN_USAGE also lists primary and unique keys; a referenced table is what marks a
  // foreign key. A key over two columns has two rows there, hence the DISTINCT.
  if (positive(
          "SELECT COUNT(DISTINCT CONSTRAINT_NAME) FROM information_schema.KEY_COLUMN_USAGE\n"
          "                 WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND REFERENCED_TABLE_NAME IS NOT NULL"))
    warnings.emplace_back(
        "as chaves estrangeiras não foram copiadas (o MySQL não as copia com CREATE TABLE ... LIKE)");
  if (positive(
          "SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE() AND EVENT_OBJECT_TABLE = ?"))
    warnings.emplace_back("os gatilhos não foram copiados");
  return warnings;
}

std::expected<std::uint64_t, std::string> mysql_count_table_rows(const MysqlConnection& my,
                                                                 const std::string& table,
                                                                 const std::string& where) {
  TAVOLN_TRY(auto lock, lock_mysql_conn(my));
  // The session runs no multi-statement text, so the filter cannot add a statement.
  auto v = mysql_first_value(lock.client(), "SELECT COUNT(*) FROM " + mysql_ident(table) + where);
  if (!v) return std::unexpected(translate_mysql_error(v.error()));
  if (!*v) return std::uint64_t{0};
  return parse_int<std::uint64_t>(**v).value_or(0);
}

std::expected<TableStructure, std::string> mysql_load_table_structure(const MysqlConnection& my,
                                                                      const std::string& table) {
  TAVOLN_TRY(auto lock, lock_mysql_conn(my));
  MysqlClientRows source(lock.client());
  // The false turns off the row count, which the loader of all structures below passes on from its
  // caller instead.
  return mysql_table_structure(source, table, false, my.mariadb);
}

std::expected<std::vector<TableStructure>, std::string> mysql_load_all_table_structures(
    const MysqlConnection& my, bool with_row_count) {
  // Takes the connection and not a locked client, so it runs before this function takes the lock.
  // A table whose structure then cannot be read fails the whole call, and no partial list is
  // returned.
  TAVOLN_TRY(auto listed, list_mysql_tables(my));
  TAVOLN_TRY(auto lock, lock_mysql_conn(my));
  MysqlClientRows source(lock.client());
  std::vector<TableStructure> out;
  for (const TableEntry& e : listed) {
    TAVOLN_TRY(auto s, mysql_table_structure(source, e.name.view(), with_row_count, my.mariadb));
    out.push_back(std::move(s));
  }
  return out;
}

std::expected<std::uint64_t, std::string> mysql_apply_row_changes(
    const MysqlConnection& my, const std::string& table, const std::vector<RowChange>& changes) {
  TAVOLN_TRY(auto lock, lock_mysql_conn(my));
  st_mysql* client = lock.client();
  // Declared after `lock`, so it is destroyed first and an early return rolls back while the
  // session is still held. Any failing change below therefore undoes the ones before it.
  TAVOLN_TRY(auto work, MysqlOwnWork::begin(lock));
  // Handed to run_row_changes as the way to run one statement. It prepares and closes a statement
  // on each call and returns the number of rows found, or a translated error.
  auto run =
      [client](const std::string& sql,
               const std::vector<CellValue>& values) -> std::expected<std::uint64_t, std::string> {
    std::vector<MysqlParam> params;
    std::vector<MYSQL_BIND> binds;
    TAVOLN_CHECK(bind_mysql_params(values, params, binds));
    std::unique_ptr<MYSQL_STMT, MysqlStmtCloser> stmt(libmariadb().mysql_stmt_init(client));
    if (!stmt) return std::unexpected(translate_mysql_error(mysql_error_of(client)));
    MYSQL_STMT* s = stmt.get();
    auto failed = [s, client] {
      return std::unexpected(translate_mysql_error(mysql_stmt_error_of(s, client)));
    };
    if (libmariadb().mysql_stmt_prepare(s, sql.data(), sql.size()) != 0) return failed();
    if (!binds.empty() && libmariadb().mysql_stmt_bind_param(s, binds.data()) != 0) return failed();
    if (libmariadb().mysql_stmt_execute(s) != 0) return failed();
    // Matched rows, not changed ones: the session connects with CLIENT_FOUND_ROWS, so an
    // update that leaves the value as it was still finds its row.
    const my_ulonglong n = libmariadb().mysql_stmt_affected_rows(s);
    // The library returns -1, as an unsigned number, when there is no row count. Passing it on
    // would report 18446744073709551615 rows.
    return n == static_cast<my_ulonglong>(-1) ? 0 : static_cast<std::uint64_t>(n);
  };
  TAVOLN_TRY(auto done, run_row_changes(DbKind::Mysql, mysql_ident(table), changes, run));
  // The count is returned only once the commit has succeeded, so a caller never sees a number for
  // changes that were not kept.
  TAVOLN_CHECK(work.commit());
  return done;
}

std::expected<std::uint64_t, std::string> mysql_empty_table(const MysqlConnection& my,
                                                            const std::string& table) {
  TAVOLN_TRY(auto lock, lock_mysql_conn(my));
  const std::string ref = quote_ident(DbKind::Mysql, table);
  // Counted before the table is emptied, because TRUNCATE does not report how many rows it
  // removed. The count is what the function returns at the end.
  auto n = mysql_first_value(lock.client(), "SELECT COUNT(*) FROM " + ref);
  if (!n) return std::unexpected(translate_mysql_error(n.error()));
  if (auto r = mysql_run_statement(lock.client(), "TRUNCATE TABLE " + ref, 0, 0); !r)
    return std::unexpected(translate_mysql_error(r.error()));
  return *n ? parse_int<std::uint64_t>(**n).value_or(0) : std::uint64_t{0};
}

std::expected<std::vector<CompletionTable>, std::string> mysql_completion_schema(
    const MysqlConnection& my) {
  std::vector<CompletionTable> out;
  TAVOLN_TRY(auto lock, lock_mysql_conn(my));
  MysqlClientRows source(lock.client());
  // The LEFT JOIN keeps a table for which no columns are listed; it comes as one row with a null
  // column name. The ORDER BY brings the rows of one table together, with its columns in their
  // declared order.
  auto rows = source.query(
      "SELECT t.table_name, t.table_type, c.column_name, c.column_type\n"
      "                 FROM information_schema.tables t\n"
      "                 LEFT JOIN information_schema.columns c\n"
      "                        ON c.table_schema = t.table_schema AND c.table_name = t.table_name\n"
      "                 WHERE t.table_schema = DATABASE()\n"
      "                 ORDER BY t.table_name, c.ordinal_position",
      {});
  if (!rows) return std::unexpected(translate_mysql_error(rows.error()));
  // A missing or null cell reads as an empty string, so a short row is not indexed past its end.
  auto at = [](const std::vector<MysqlCell>& row, std::size_t i) {
    return i < row.size() && row[i] ? *row[i] : std::string();
  };
  for (const auto& row : *rows) {
    std::optional<CompletionColumn> column;
    // Left empty for a null column name, so the table is still added, just without a column.
    if (row.size() > 2 && row[2]) column = CompletionColumn{*row[2], at(row, 3)};
    add_completion_column(out, at(row, 0), ascii_iequals(at(row, 1), "view"), column);
  }
  return out;
}

}  // namespace tavoln::db
