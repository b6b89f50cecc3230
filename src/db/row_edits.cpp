// Row edit statements in every dialect, and cell bytes read back from every engine.
#include "db/row_edits.h"

#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>

#include <memory>

#include <fmt/format.h>

#include "db/mysql/connection.h"
#include "db/mysql/result_values.h"
#include "db/postgres/session.h"
#include "db/postgres/util.h"
#include "db/postgres/values.h"
#include "db/sqlite/runner.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"

namespace tavoln::db {

// Writes the SQL of row updates, deletes and inserts, and reads one cell back as bytes. Values
// pass through bind_value, which either inlines a literal or appends to args.params and returns
// the placeholder; the order of these calls must follow the order of the text, since MySQL's "?"
// carries no number. row_where_clause serves both the edits and the readers. fetch_cell_bytes
// picks the engine's reader, which takes the connection's lock, binds args.params and answers with
// an error, an empty optional for SQL NULL, or the bytes.
std::string bind_value(StatementArgs& args, const CellValue& value) {
  if (args.literals) return sql_literal(args.dialect, value);
  args.params.push_back(value);
  switch (args.dialect) {
    case DbKind::Sqlite: return fmt::format("?{}", args.params.size());
    case DbKind::Postgres: return fmt::format("${}", args.params.size());
    default: return "?";
  }
}

// Turns a row identity into the condition that finds the row. A primary key works in each dialect;
// the row id is for SQLite, the system columns for PostgreSQL and the all-columns match for MySQL,
// and other pairings are refused. Every refusal comes before the first bind_value, so a failed
// call adds nothing to args.
std::expected<std::string, std::string> row_where_clause(StatementArgs& args, const RowIdentity& row) {
  const DbKind d = args.dialect;
  if (const auto* r = std::get_if<RowIdIdentity>(&row)) {
    if (d != DbKind::Sqlite) return std::unexpected(kNoKeyForRow);
    return r->alias + " = " + bind_value(args, CellValue::integer(r->id));
  }
  if (const auto* pk = std::get_if<PrimaryKeyIdentity>(&row)) {
    if (pk->columns.empty()) return std::unexpected(kNoKeyForRow);
    std::string out;
    for (const auto& [name, value] : pk->columns) {
      if (!out.empty()) out += " AND ";
      // SQLite allows NULL in most primary keys, and "= NULL" matches no row, so it compares with
      // IS. A key of a and b gives, names quoted, a IS ?1 AND b IS ?2.
      out += quote_ident(d, name.view()) + (d == DbKind::Sqlite ? " IS " : " = ") + bind_value(args, value);
    }
    return out;
  }
  if (const auto* sys = std::get_if<PgSystemColumnsIdentity>(&row)) {
    if (d != DbKind::Postgres) return std::unexpected(kNoKeyForRow);
    // Bound in separate statements because the operands of one + chain have no fixed evaluation
    // order; this way tableoid is $1, ctid $2 and xmin $3. An update of the row changes its xmin,
    // so a row changed since loading no longer matches, and tableoid is needed because a ctid is
    // unique only within one physical table.
    std::string oid = bind_value(args, CellValue::integer(sys->table_oid));
    std::string ctid = bind_value(args, CellValue::text(sys->ctid.str()));
    std::string xmin = bind_value(args, CellValue::text(std::to_string(sys->xmin)));
    return "tableoid = " + oid + " AND ctid = " + ctid + " AND xmin = " + xmin;
  }
  const auto& all = std::get<AllColumnsIdentity>(row);
  if (d != DbKind::Mysql || all.columns.empty()) return std::unexpected(kNoKeyForRow);
  // A separate pass, so that a BlobValue in the last column refuses the row before the earlier
  // columns have been bound.
  for (const AllColumnsEntry& e : all.columns)
    if (std::holds_alternative<BlobValue>(e.value.v)) return std::unexpected(kNoKeyBinaryRow);
  std::string out;
  for (const AllColumnsEntry& e : all.columns) {
    if (!out.empty()) out += " AND ";
    std::string v = bind_value(args, e.value);
    // MySQL compares a JSON column with a plain string as with a JSON string, so a document's text
    // would not match without the cast. A NULL is not a TextValue and goes uncast.
    if (e.json && std::holds_alternative<TextValue>(e.value.v)) v = "CAST(" + v + " AS JSON)";
    // The null-safe operator: NULL <=> NULL is true, where = would drop each row that has a NULL
    // cell.
    out += quote_ident(d, e.column.view()) + " <=> " + v;
  }
  return out;
}

// Builds one statement for one change. The SET values are bound before the WHERE values, as they
// stand in the text: one changed cell and a one-column key in PostgreSQL give SET c = $1 WHERE id
// = $2. If the WHERE is refused, the SET values are already in args.params, so those args must not
// be used for another statement. table_ref goes in verbatim and has to be quoted by the caller.
std::expected<std::string, std::string> edits_to_sql(StatementArgs& args, const std::string& table_ref,
                                                     const RowChange& change) {
  // Without a key, identical rows all match, and LIMIT 1 keeps the change to one of them. Only
  // MySQL gets this far with that identity, and it accepts LIMIT on UPDATE and DELETE.
  auto limit_of = [](const RowIdentity& r) {
    return std::holds_alternative<AllColumnsIdentity>(r) ? " LIMIT 1" : "";
  };
  if (const auto* u = std::get_if<RowUpdate>(&change)) {
    std::string sets;
    for (const auto& [col, value] : u->cells) {
      if (!sets.empty()) sets += ", ";
      sets += quote_ident(args.dialect, col) + " = " + bind_value(args, value);
    }
    auto where = row_where_clause(args, u->row);
    if (!where) return where;
    return fmt::format("UPDATE {} SET {} WHERE {}{}", table_ref, sets, *where, limit_of(u->row));
  }
  if (const auto* del = std::get_if<RowDelete>(&change)) {
    auto where = row_where_clause(args, del->row);
    if (!where) return where;
    return fmt::format("DELETE FROM {} WHERE {}{}", table_ref, *where, limit_of(del->row));
  }
  const auto& ins = std::get<RowInsert>(change);
  // A row made only of defaults has no column list, and MySQL has no DEFAULT VALUES form, so it
  // gets two empty lists.
  if (ins.cells.empty()) {
    return args.dialect == DbKind::Mysql ? fmt::format("INSERT INTO {} () VALUES ()", table_ref)
                                         : fmt::format("INSERT INTO {} DEFAULT VALUES", table_ref);
  }
  std::string cols, vals;
  for (const auto& [col, value] : ins.cells) {
    if (!cols.empty()) cols += ", ";
    cols += quote_ident(args.dialect, col);
  }
  // Walks the cells in the same order as the column list, so the nth placeholder belongs to the
  // nth column.
  for (const auto& [col, value] : ins.cells) {
    if (!vals.empty()) vals += ", ";
    vals += bind_value(args, value);
  }
  return fmt::format("INSERT INTO {} ({}) VALUES ({})", table_ref, cols, vals);
}

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Reads the cell with a parameterised SELECT and turns the binary result into the text bytes of
// its type. The lock is held until the return, because the result, the error text and the type
// lookup all use the connection.
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> pg_cell(
    const PostgresConnection& pg, const std::string& table, const RowIdentity& row,
    const std::string& column) {
  auto lock = lock_pg_client(pg);
  if (!lock) return std::unexpected(lock.error());
  StatementArgs args{DbKind::Postgres, false, {}};
  auto where = row_where_clause(args, row);
  if (!where) return std::unexpected(where.error());
  std::vector<std::optional<std::string>> texts;
  for (const CellValue& v : args.params) {
    auto t = pg_param_from_edit(v);
    if (!t) return std::unexpected(t.error());
    texts.push_back(std::move(*t));
  }
  // Filled only once texts is complete: a short string keeps its characters inside the object, so
  // a growing texts would move them and leave these pointers dangling. A null pointer sends SQL
  // NULL.
  std::vector<const char*> values;
  for (const auto& t : texts) values.push_back(t ? t->c_str() : nullptr);
  const std::string sql = "SELECT " + quote_ident(DbKind::Postgres, column) + " FROM " +
                          split_qualified_name(table) + " WHERE " + *where;
  PGconn* conn = lock->conn();
  // Parameters go as text with their types left to the server; the final 1 asks for the result in
  // binary form, which pg_value_to_text decodes below.
  PgResult r(PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                          nullptr, nullptr, 1));
  if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) return std::unexpected(pg_error_text(r.get(), conn));
  // With the system columns identity this is also the answer for a row that still exists but was
  // updated since it was loaded. Several matches are an error, so that no arbitrary one is shown.
  if (PQntuples(r.get()) == 0) return std::unexpected(kRowGone);
  if (PQntuples(r.get()) > 1)
    return std::unexpected(translate_pg_error(PgError{std::nullopt, "query returned an unexpected number of rows"}));
  // Asked before the value is read, because PQgetvalue returns an empty string for NULL too. The
  // empty optional means NULL; a zero-length value becomes an empty vector.
  if (PQgetisnull(r.get(), 0, 0)) return std::optional<std::vector<std::uint8_t>>{};
  PgShared& shared = lock->shared();
  shared.types.ensure_result(conn, r.get());
  auto v = pg_value_to_text(shared.types, PQftype(r.get(), 0),
                            std::string_view(PQgetvalue(r.get(), 0, 0), PQgetlength(r.get(), 0, 0)));
  if (!v) return std::unexpected(v.error());
  return std::optional<std::vector<std::uint8_t>>(std::visit(
      [](auto& x) -> std::vector<std::uint8_t> {
        using T = std::decay_t<decltype(x)>;
        // Numbers become their decimal text: an int4 of 42 arrives as the bytes 00 00 00 2A and
        // leaves as 34 32. PgBytes passes unchanged.
        if constexpr (std::is_same_v<T, PgInt>) return bytes_of(std::to_string(x.v));
        else if constexpr (std::is_same_v<T, PgFloat>) return bytes_of(shortest_plain_double(x.v));
        else if constexpr (std::is_same_v<T, PgBytes>) return bytes_of(x.bytes);
        else return bytes_of(x.text);
      },
      *v));
}

// Reads the cell under the database mutex, which covers prepare, step and the column reads. The
// table is quoted as a single name, unlike in pg_cell, where a schema may be split off.
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> sqlite_cell(
    const SqliteConnection& sc, const std::string& table, const RowIdentity& row,
    const std::string& column) {
  std::lock_guard lock(sc.db->mutex);
  sqlite3* db = sc.db->handle;
  StatementArgs args{DbKind::Sqlite, false, {}};
  auto where = row_where_clause(args, row);
  if (!where) return std::unexpected(where.error());
  const std::string sql = "SELECT " + quote_ident(DbKind::Sqlite, column) + " FROM " +
                          quote_ident(DbKind::Sqlite, table) + " WHERE " + *where;
  sqlite3_stmt* st = nullptr;
  // The message is copied into a string while the mutex is held, since sqlite3_errmsg points into
  // memory that the next call on the handle may change.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return std::unexpected(std::string(sqlite3_errmsg(db)));
  // Declared after the lock, so the statement is finalized before the mutex is released, on the
  // early returns too.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
  for (std::size_t i = 0; i < args.params.size(); ++i) {
    const CellValue& v = args.params[i];
    // SQLite counts parameters from 1, so params[0] goes to ?1, as bind_value numbered it.
    const int n = static_cast<int>(i + 1);
    if (std::holds_alternative<BlobValue>(v.v))
      return std::unexpected(std::string(kSqliteBlobNotEditable));
    if (v.is_null()) sqlite3_bind_null(st, n);
    else if (auto* x = std::get_if<std::int64_t>(&v.v)) sqlite3_bind_int64(st, n, *x);
    else if (auto* f = std::get_if<double>(&v.v)) sqlite3_bind_double(st, n, *f);
    else if (auto* b = std::get_if<BytesValue>(&v.v)) sqlite3_bind_blob(st, n, b->bytes->data(), static_cast<int>(b->bytes->size()), SQLITE_TRANSIENT);
    else {
      // This string dies at the end of the branch, long before the step; SQLITE_TRANSIENT makes
      // SQLite take its own copy.
      std::string t = value_to_string(v);
      sqlite3_bind_text(st, n, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    }
  }
  int rc = sqlite3_step(st);
  if (rc == SQLITE_DONE) return std::unexpected(std::string("Query returned no rows"));
  if (rc != SQLITE_ROW) return std::unexpected(std::string(sqlite3_errmsg(db)));
  // Chosen by the class stored in this very cell and not by the column's declared type, since a
  // SQLite column can hold values of different classes.
  switch (sqlite3_column_type(st, 0)) {
    case SQLITE_NULL: return std::optional<std::vector<std::uint8_t>>{};
    case SQLITE_INTEGER: return std::optional(bytes_of(std::to_string(sqlite3_column_int64(st, 0))));
    case SQLITE_FLOAT: return std::optional(bytes_of(shortest_plain_double(sqlite3_column_double(st, 0))));
    default: {
      // The pointer is fetched before the size, so that the count fits the form just asked for. A
      // zero-length blob gives a null pointer and n = 0, hence an empty vector and not the empty
      // optional of NULL.
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 0));
      int n = sqlite3_column_bytes(st, 0);
      return std::optional(std::vector<std::uint8_t>(p, p + n));
    }
  }
}


// Closing also discards an unread result, so an early return in mysql_cell leaves the connection
// ready for its next command.
struct MysqlStmtCloser {
  void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
};

// Statement failures are recorded on the statement handle, so this has to run before the handle is
// closed.
MysqlError mysql_stmt_error_of(MYSQL_STMT* s) {
  return MysqlError{mysql_stmt_errno(s), mysql_stmt_sqlstate(s), mysql_stmt_error(s)};
}

// One MySQL parameter with the storage its bind points into.
struct MysqlParam {
  std::int64_t i = 0;
  double f = 0;
  std::string bytes;
  unsigned long length = 0;
  my_bool null = 0;
};

// Reads the cell through a prepared statement in four steps: bind the WHERE values, execute,
// choose a result buffer by column type, then fetch and turn the value into bytes. The statement
// is declared after the lock and so is closed while the lock is still held.
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> mysql_cell(
    const MysqlConnection& my, const std::string& table, const RowIdentity& row,
    const std::string& column) {
  auto lock = lock_mysql_conn(my);
  if (!lock) return std::unexpected(lock.error());
  StatementArgs args{DbKind::Mysql, false, {}};
  auto where = row_where_clause(args, row);
  if (!where) return std::unexpected(where.error());
  // Sized once and never grown: the binds keep pointers to i, f, length and the string data of
  // these elements, and the library reads through them at execute.
  std::vector<MysqlParam> params(args.params.size());
  std::vector<MYSQL_BIND> binds(args.params.size());
  for (std::size_t k = 0; k < args.params.size(); ++k) {
    const CellValue& v = args.params[k];
    MysqlParam& p = params[k];
    MYSQL_BIND& b = binds[k];
    b = MYSQL_BIND{};
    if (std::holds_alternative<BlobValue>(v.v)) return std::unexpected(kSqliteBlobNotEditable);
    if (v.is_null()) {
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
      if (const auto* bv = std::get_if<BytesValue>(&v.v)) p.bytes.assign(bv->bytes->begin(), bv->bytes->end());
      else p.bytes = value_to_string(v);
      p.length = p.bytes.size();
      // The BLOB type sends the bytes as binary, while STRING marks them as characters that the
      // server may convert between character sets.
      b.buffer_type = std::holds_alternative<BytesValue>(v.v) ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
      b.buffer = p.bytes.data();
      b.buffer_length = p.length;
      b.length = &p.length;
    }
  }
  const std::string sql = "SELECT " + quote_ident(DbKind::Mysql, column) + " FROM " +
                          quote_ident(DbKind::Mysql, table) + " WHERE " + *where;
  std::unique_ptr<MYSQL_STMT, MysqlStmtCloser> stmt(mysql_stmt_init(lock->client()));
  if (!stmt) return std::unexpected(translate_mysql_error(mysql_error_of(lock->client())));
  MYSQL_STMT* s = stmt.get();
  auto failed = [s] { return std::unexpected(translate_mysql_error(mysql_stmt_error_of(s))); };
  if (mysql_stmt_prepare(s, sql.data(), sql.size()) != 0) return failed();
  if (!binds.empty() && mysql_stmt_bind_param(s, binds.data()) != 0) return failed();
  if (mysql_stmt_execute(s) != 0) return failed();
  if (mysql_stmt_field_count(s) != 1) return std::unexpected(kRowGone);
  MYSQL_RES* meta = mysql_stmt_result_metadata(s);
  if (!meta) return failed();
  // Type and sign flag are copied out here because the field record is freed together with the
  // metadata.
  const enum_field_types type = mysql_fetch_field_direct(meta, 0)->type;
  const bool is_unsigned = (mysql_fetch_field_direct(meta, 0)->flags & UNSIGNED_FLAG) != 0;
  mysql_free_result(meta);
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
    case MYSQL_TYPE_TINY: case MYSQL_TYPE_SHORT: case MYSQL_TYPE_INT24: case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG: case MYSQL_TYPE_YEAR:
      kind = Kind::Int;
      out.buffer_type = MYSQL_TYPE_LONGLONG;
      out.buffer = &as_int;
      out.is_unsigned = is_unsigned;
      break;
    case MYSQL_TYPE_FLOAT:
      // Fetched as a float and not widened: as a double, a FLOAT of 0.1 would read
      // 0.10000000149011612.
      kind = Kind::Float;
      out.buffer_type = MYSQL_TYPE_FLOAT;
      out.buffer = &as_float;
      break;
    case MYSQL_TYPE_DOUBLE:
      kind = Kind::Double;
      out.buffer_type = MYSQL_TYPE_DOUBLE;
      out.buffer = &as_double;
      break;
    case MYSQL_TYPE_DATE: case MYSQL_TYPE_DATETIME: case MYSQL_TYPE_TIMESTAMP: case MYSQL_TYPE_TIME:
      kind = Kind::Time;
      out.buffer_type = type;
      out.buffer = &as_time;
      break;
    default:
      // No buffer is given, since the size is unknown until the fetch has set length; the bytes
      // are then fetched into a vector of exactly that size.
      out.buffer_type = MYSQL_TYPE_BLOB;
      break;
  }
  if (mysql_stmt_bind_result(s, &out) != 0) return failed();
  const int rc = mysql_stmt_fetch(s);
  if (rc == MYSQL_NO_DATA) return std::unexpected(kRowGone);
  // Only 1 is an error. A non-empty value bound without a buffer comes back as
  // MYSQL_DATA_TRUNCATED, which is expected here and must go on.
  if (rc == 1) return failed();
  // Tested before the buffers are used: they were set to zero, so a NULL number would otherwise
  // pass for 0.
  if (is_null) return std::optional<std::vector<std::uint8_t>>{};
  MysqlRowValue value;
  switch (kind) {
    case Kind::Int:
      // as_int holds the raw 64 bits. An unsigned 18446744073709551615 sits in it as -1, and the
      // cast gives the number back.
      if (is_unsigned) value = static_cast<std::uint64_t>(as_int);
      else value = as_int;
      break;
    case Kind::Float: value = as_float; break;
    case Kind::Double: value = as_double; break;
    case Kind::Time:
      // A TIME can exceed a day and the library delivers it all in hour: 100 hours become 4 days
      // and 4 hours.
      if (as_time.time_type == MYSQL_TIMESTAMP_TIME)
        value = MysqlTimeValue{as_time.neg != 0, as_time.hour / 24, as_time.hour % 24, as_time.minute,
                               as_time.second, as_time.second_part};
      else
        value = MysqlDateValue{as_time.year, as_time.month, as_time.day, as_time.hour, as_time.minute,
                               as_time.second, as_time.second_part};
      break;
    case Kind::Bytes: {
      std::vector<std::uint8_t> bytes(length);
      // An empty value needs no second fetch and is returned as an empty vector.
      if (length > 0) {
        MYSQL_BIND one{};
        one.buffer_type = MYSQL_TYPE_BLOB;
        one.buffer = bytes.data();
        one.buffer_length = length;
        if (mysql_stmt_fetch_column(s, &one, 0, 0) != 0) return failed();
      }
      return std::optional(std::move(bytes));
    }
  }
  return std::optional(bytes_of(mysql_value_plain_text(value).value_or(std::string())));
}

}  // namespace

// MySQL is the fall-through case, so a new engine needs its own test before the last line.
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> fetch_cell_bytes(
    const Connection& connection, const std::string& table, const RowIdentity& row,
    const std::string& column) {
  if (connection.is_postgres()) return pg_cell(connection.postgres(), table, row, column);
  if (connection.is_sqlite()) return sqlite_cell(connection.sqlite(), table, row, column);
  return mysql_cell(connection.mysql(), table, row, column);
}

}  // namespace tavoln::db
