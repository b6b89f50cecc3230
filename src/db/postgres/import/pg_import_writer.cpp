// PgImportWriter: catalogue lookups with the client library's texts, DDL and INSERTs with
// translated server errors, batches flushed before any other statement.
#include "db/postgres/import/pg_import_writer.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "db/postgres/catalog.h"
#include "db/postgres/libpq_loader.h"
#include "db/postgres/util.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"

namespace tavoln::db {

namespace {

// Takes an exact name first, else one that differs only in case: true sorts before false under
// DESC. With "Clientes" and "clientes" both present, asking for "clientes" gives that one. The
// schema must match exactly.
constexpr const char* kFindTableSql =
    "SELECT c.relkind::text, n.nspname::text, c.relname::text FROM pg_catalog.pg_class c\n"
    "             JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
    "             WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND n.nspname = $1\n"
    "               AND (c.relname = $2 OR lower(c.relname) = lower($2))\n"
    "             ORDER BY c.relname = $2 DESC LIMIT 1";

// Positive attnum leaves out system columns. Dropped columns keep their row in pg_attribute and
// must be filtered, and generated columns cannot be given a value by INSERT or COPY.
constexpr const char* kColumnsSql =
    "SELECT attname::text FROM pg_catalog.pg_attribute\n"
    "             WHERE attrelid = $1 AND attnum > 0 AND NOT attisdropped AND attgenerated = ''\n"
    "             ORDER BY attnum";

// A domain over bytea is not listed, since format_type gives the domain's own name.
constexpr const char* kBinaryColumnsSql =
    "SELECT attname::text FROM pg_catalog.pg_attribute\n"
    "             WHERE attrelid = $1 AND attnum > 0 AND NOT attisdropped AND attgenerated = ''\n"
    "               AND pg_catalog.format_type(atttypid, NULL) = 'bytea'\n"
    "             ORDER BY attnum";

// Category 'S' covers the string types and domains over them. json and jsonb are not in it, so
// they are matched by name, with a domain first replaced by the type it is based on.
constexpr const char* kTextColumnsSql =
    "SELECT a.attname::text FROM pg_catalog.pg_attribute a\n"
    "             JOIN pg_catalog.pg_type t ON t.oid = a.atttypid\n"
    "             WHERE a.attrelid = $1 AND a.attnum > 0 AND NOT a.attisdropped\n"
    "               AND a.attgenerated = ''\n"
    "               AND (t.typcategory = 'S' OR pg_catalog.format_type(\n"
    "                      CASE WHEN t.typtype = 'd' THEN t.typbasetype ELSE t.oid END, NULL)\n"
    "                    IN ('json', 'jsonb'))\n"
    "             ORDER BY a.attnum";

// COPY does not apply a table's rules: the names of the rules an INSERT would apply.
constexpr const char* kInsertRulesSql =
    "SELECT rulename::text FROM pg_catalog.pg_rewrite WHERE ev_class = $1 AND ev_type = '3'";

// The relation as every generated statement names it: schema before the first "." (else
// "public"), each part double-quoted.
std::string qualified(std::string_view name) {
  return quote_relation(DbKind::Postgres, relation_of_display_name(name, DbKind::Postgres));
}

std::string sql_name(std::string_view column) { return quote_ident(DbKind::Postgres, column); }

// One statement of a script: its rows are read and dropped, a COPY it starts is refused (so the
// session never waits for data that will not come), the first error is kept.
std::expected<void, std::string> run_script_statement(PGconn* conn, const std::string& sql) {
  // Results are read until null even after an error, because the session takes no new command
  // before that.
  if (!libpq().PQsendQuery(conn, sql.c_str()))
    return std::unexpected(translate_pg_error(pg_error_of(nullptr, conn)));
  std::optional<PgError> error;
  while (PGresult* raw = libpq().PQgetResult(conn)) {
    PgResult r(raw);
    if (!pg_result_ok(r.get())) pg_note_other_result(conn, r.get(), error);
  }
  if (error) return std::unexpected(translate_pg_error(*error));
  return {};
}

}  // namespace

// Parameters are numbered straight through the rows: 2 columns and 2 rows give ($1, $2), ($3, $4).
// Values must be passed row by row in that order, and pg_failed_column undoes the same numbering.
// The protocol carries at most 65535 parameters, which bounds rows times columns.
std::string pg_import_insert_sql(std::string_view table, std::span<const std::string> columns,
                                 std::size_t rows) {
  std::string sql = "INSERT INTO " + qualified(table) + " (";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) sql += ", ";
    sql += sql_name(columns[i]);
  }
  sql += ") VALUES ";
  sql.reserve(sql.size() + rows * columns.size() * 8);
  std::size_t n = 1;
  for (std::size_t r = 0; r < rows; ++r) {
    if (r) sql += ", ";
    sql += '(';
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c) sql += ", ";
      sql += '$';
      sql += std::to_string(n++);
    }
    sql += ')';
  }
  return sql;
}

// No format is named, so the server expects COPY's text format: tab between fields, line break
// after each row, \N for NULL.
std::string pg_import_copy_sql(std::string_view table, std::span<const std::string> columns) {
  std::string sql = "COPY " + qualified(table) + " (";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) sql += ", ";
    sql += sql_name(columns[i]);
  }
  sql += ") FROM STDIN";
  return sql;
}

std::optional<std::uint64_t> pg_copy_failed_line(std::string_view context,
                                                 std::string_view relname) {
  // A trigger's or a function's frames may come before COPY's own line.
  const std::string prefix = fmt::format("COPY {}, ", relname);
  std::size_t at = 0;
  while (at < context.size()) {
    std::size_t end = context.find('\n', at);
    if (end == std::string_view::npos) end = context.size();
    std::string_view line = context.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(prefix)) continue;
    line.remove_prefix(prefix.size());
    // The word for "line" is the server's language; the number follows it.
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    line.remove_prefix(space + 1);
    std::uint64_t n = 0;
    auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), n);
    if (ec != std::errc() || n == 0) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

// Handles two forms of context, line by line: a COPY line, which names the column, and a bound
// parameter, which gives only its number. The first COPY line settles the answer, even when no
// column fits. `columns` must be the list the failed statement was built with, in the same order.
std::optional<std::string> pg_failed_column(std::string_view context, std::string_view relname,
                                            std::span<const std::string> columns) {
  const std::string prefix = fmt::format("COPY {}, ", relname);
  for (std::size_t at = 0; at < context.size();) {
    std::size_t end = context.find('\n', at);
    if (end == std::string_view::npos) end = context.size();
    std::string_view line = context.substr(at, end - at);
    at = end + 1;
    if (line.starts_with(prefix)) {
      // "line 7, column a: ...": past the number, a word and the column's name as written,
      // which may hold anything: the longest column name that fits.
      line.remove_prefix(prefix.size());
      const std::size_t comma = line.find(", ");
      if (comma == std::string_view::npos) return std::nullopt;
      line.remove_prefix(comma + 2);
      const std::size_t space = line.find(' ');
      if (space == std::string_view::npos) return std::nullopt;
      line.remove_prefix(space + 1);
      const std::string* best = nullptr;
      for (const std::string& c : columns) {
        // The name must be followed by ":" or end the line, so "a" does not match "ab: ...". With
        // columns "a" and "a: b", the text "a: b: ..." fits both and the longer wins.
        if (line.starts_with(c) &&
            (line.size() == c.size() || line.substr(c.size()).starts_with(":")) &&
            (!best || c.size() > best->size()))
          best = &c;
      }
      if (best) return *best;
      return std::nullopt;
    }
    // A bound parameter's value failed to convert: "unnamed portal parameter $5 = '...'".
    const std::size_t dollar = line.find('$');
    if (dollar == std::string_view::npos || line.find("portal") == std::string_view::npos ||
        columns.empty())
      continue;
    std::size_t n = 0;
    const char* from = line.data() + dollar + 1;
    auto [ptr, ec] = std::from_chars(from, line.data() + line.size(), n);
    if (ec != std::errc() || ptr == from || n == 0) continue;
    // Undoes the numbering of pg_import_insert_sql: with 3 columns, $5 gives (5 - 1) % 3 = 1, the
    // second column of the second row.
    return columns[(n - 1) % columns.size()];
  }
  return std::nullopt;
}

// Adds the column to the translated message when the context reveals it. It relies on
// `statement_columns_` and `copy_relname_` from the last statement started, so both must be set
// before its results are read. A null result has no context and gives the plain text.
std::string PgImportWriter::row_error_text(const pg_result* r) {
  std::string text = pg_error_text(r, conn_);
  const char* context = r ? libpq().PQresultErrorField(r, PG_DIAG_CONTEXT) : nullptr;
  if (!context) return text;
  const auto column = pg_failed_column(context, copy_relname_, statement_columns_);
  // A message that quotes the column already (NOT NULL) says it.
  if (column && text.find(fmt::format("\"{}\"", *column)) == std::string::npos)
    text += fmt::format(" (coluna \"{}\")", *column);
  return text;
}

std::string pg_float_text(double value) {
  // Shortest round-trip digits in fixed notation: a numeric column takes them as they are.
  char buf[400];
  // 400 characters hold any double in fixed notation: the largest has 309 digits, and the smallest
  // ones need a little over 320 places. 0.1 gives "0.1" and 1e21 is written out with its 21 zeros,
  // without an exponent.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", value);
  return std::string(buf, end);
}

// Writes bytea's hex input form: the bytes 00 AF become \x00af. The loop variable is unsigned
// because a negative char would index outside kDigits.
std::string pg_bytea_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "\\x";
  out.reserve(2 + bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Reads every pending result, so the session is free for the next command, and keeps the first
// error. The failed line is taken from that same error; it is not cleared here, which begin_copy
// does.
std::expected<void, std::string> PgImportWriter::collect() {
  std::optional<std::string> error;
  while (PGresult* raw = libpq().PQgetResult(conn_)) {
    PgResult r(raw);
    if (error || pg_result_ok(r.get())) continue;
    error = row_error_text(r.get());
    if (const char* context = libpq().PQresultErrorField(r.get(), PG_DIAG_CONTEXT))
      failed_copy_line_ = pg_copy_failed_line(context, copy_relname_);
  }
  if (error) return std::unexpected(std::move(*error));
  return {};
}

std::expected<void, std::string> PgImportWriter::exec(const std::string& sql) {
  return pg_exec(conn_, sql.c_str());
}

// A missing relation is a success with a default PgFoundRelation, so callers have to look at the
// kind; an error means the lookup itself failed. The name returned is the catalogue's spelling,
// which may differ in case from the one asked for.
std::expected<PgFoundRelation, std::string> PgImportWriter::find_table(std::string_view name) {
  const QualifiedName rel = relation_of_display_name(name, DbKind::Postgres);
  const std::string schema(pg_schema_of(rel));
  const char* params[] = {schema.c_str(), rel.name.c_str()};
  PgResult r(libpq().PQexecParams(conn_, kFindTableSql, 2, nullptr, params, nullptr, nullptr, 0));
  if (!r || libpq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
    return std::unexpected(pg_raw_error_text(r.get(), conn_));
  if (libpq().PQntuples(r.get()) == 0) return PgFoundRelation{};
  const std::string kind = libpq().PQgetvalue(r.get(), 0, 0);
  PgFoundRelation found;
  // Views and materialized views count as View; ordinary, partitioned and foreign tables all count
  // as Table.
  found.kind =
      (kind == "v" || kind == "m") ? PgFoundRelation::Kind::View : PgFoundRelation::Kind::Table;
  found.name =
      display_qualified_name(libpq().PQgetvalue(r.get(), 0, 1), libpq().PQgetvalue(r.get(), 0, 2));
  return found;
}

std::expected<std::vector<std::string>, std::string> PgImportWriter::table_columns(
    std::string_view table) {
  return column_names(table, kColumnsSql);
}

std::expected<std::vector<std::string>, std::string> PgImportWriter::binary_columns(
    std::string_view table) {
  return column_names(table, kBinaryColumnsSql);
}

std::expected<std::vector<std::string>, std::string> PgImportWriter::text_columns(
    std::string_view table) {
  return column_names(table, kTextColumnsSql);
}

// The rows are rule names, not columns; column_names only needs a query with the oid as $1 and
// text in its first field.
std::expected<std::vector<std::string>, std::string> PgImportWriter::insert_rules(
    std::string_view table) {
  return column_names(table, kInsertRulesSql);
}

// Resolves the table to its oid first, so a table that is gone gives an error and not an empty
// list. An empty list means that the table exists and nothing matched. Unlike find_table, the
// caller should pass the name as the catalogue spells it.
std::expected<std::vector<std::string>, std::string> PgImportWriter::column_names(
    std::string_view table, const char* sql) {
  TAVOLN_TRY(const auto kind,
             pg_relation_kind(conn_, relation_of_display_name(table, DbKind::Postgres)));
  const std::string oid = std::to_string(kind.oid);
  const char* params[] = {oid.c_str()};
  PgResult r(libpq().PQexecParams(conn_, sql, 1, nullptr, params, nullptr, nullptr, 0));
  if (!r || libpq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
    return std::unexpected(pg_raw_error_text(r.get(), conn_));
  std::vector<std::string> out;
  for (int i = 0; i < libpq().PQntuples(r.get()); ++i)
    out.emplace_back(libpq().PQgetvalue(r.get(), i, 0));
  return out;
}

// DELETE checks foreign keys row by row, where TRUNCATE would refuse a table that another one
// references.
std::expected<void, std::string> PgImportWriter::empty_table(std::string_view table) {
  return exec("DELETE FROM " + qualified(table));
}

// `column_defs` goes in as it stands, so its names must already be quoted.
std::expected<void, std::string> PgImportWriter::create_table(std::string_view table,
                                                              std::string_view column_defs) {
  return exec(fmt::format("CREATE TABLE {} ({})", qualified(table), column_defs));
}

// Drops the server's statement and its record together. All prepared INSERTs share one name, and
// preparing a name still in use fails, so this has to run before a new PQprepare.
void PgImportWriter::forget_prepared() {
  if (prepared_) (void)pg_exec(conn_, "DEALLOCATE tavoln_import_insert");
  prepared_.reset();
}

// The prepared INSERT is dropped first, so the next reused batch is prepared against the altered
// table. `type` is inserted unquoted.
std::expected<void, std::string> PgImportWriter::add_column(std::string_view table,
                                                            std::string_view column,
                                                            std::string_view type) {
  forget_prepared();
  return exec(
      fmt::format("ALTER TABLE {} ADD COLUMN {} {}", qualified(table), sql_name(column), type));
}

std::expected<void, std::string> PgImportWriter::change_column_type(std::string_view table,
                                                                    std::string_view column,
                                                                    std::string_view type) {
  // The prepared INSERT keeps the parameter types of the old column.
  forget_prepared();
  // There is no USING clause, so the server must have an implicit or assignment cast from the old
  // type to the new one; otherwise the statement fails.
  return exec(fmt::format("ALTER TABLE {} ALTER COLUMN {} TYPE {}", qualified(table),
                          sql_name(column), type));
}

// Sends one INSERT of `rows` rows, with `values` laid out row by row and an empty optional sent as
// NULL. `async` counts only together with `reuse`: the call then returns once the batch is sent,
// and its outcome is still to be read from the connection. Without `reuse` the call always waits.
std::expected<void, std::string> PgImportWriter::send_insert(std::string_view table,
                                                             std::span<const std::string> columns,
                                                             std::span<const PgTextParam> values,
                                                             std::size_t rows, bool reuse,
                                                             bool async) {
  // Recorded before sending, because the error of an async batch is read after this call and needs
  // the names to turn a parameter number into a column.
  statement_columns_.assign(columns.begin(), columns.end());
  std::vector<const char*> params(values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    params[i] = values[i] ? values[i]->c_str() : nullptr;
  PgResult r;
  // A shape that comes again reuses one prepared statement: the server parses and plans a
  // statement of thousands of parameters once, not once per batch.
  if (reuse) {
    // The row count is part of the shape, since it fixes the number of parameters. Batches of 500,
    // 500 and 120 rows prepare twice: once for 500 and once for 120.
    const bool same = prepared_ && prepared_->rows == rows && prepared_->table == table &&
                      std::equal(prepared_->columns.begin(), prepared_->columns.end(),
                                 columns.begin(), columns.end());
    if (!same) {
      forget_prepared();
      const std::string sql = pg_import_insert_sql(table, columns, rows);
      // No parameter types are given, so the server infers them from the target columns. That is
      // why a column's type change has to discard the statement.
      PgResult p(libpq().PQprepare(conn_, "tavoln_import_insert", sql.c_str(),
                                   static_cast<int>(params.size()), nullptr));
      if (!pg_result_ok(p.get())) return std::unexpected(pg_error_text(p.get(), conn_));
      prepared_ = Prepared{std::string(table), {columns.begin(), columns.end()}, rows};
    }
    if (async) {
      if (!libpq().PQsendQueryPrepared(conn_, "tavoln_import_insert",
                                       static_cast<int>(params.size()), params.data(), nullptr,
                                       nullptr, 0))
        return std::unexpected(translate_pg_error(pg_error_of(nullptr, conn_)));
      return {};
    }
    r.reset(libpq().PQexecPrepared(conn_, "tavoln_import_insert", static_cast<int>(params.size()),
                                   params.data(), nullptr, nullptr, 0));
  } else {
    const std::string sql = pg_import_insert_sql(table, columns, rows);
    r.reset(libpq().PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                 params.data(), nullptr, nullptr, 0));
  }
  if (pg_result_ok(r.get())) return {};
  return std::unexpected(row_error_text(r.get()));
}

// A COPY still open is ended with an error text, which makes the server discard the rows it was
// sent, and the results are drained so that the session can be used again.
PgImportWriter::~PgImportWriter() {
  if (!copying_) return;
  (void)libpq().PQputCopyEnd(conn_, "importação interrompida");
  pg_drain(conn_);
}

// `before` is joined directly in front of the COPY and travels in the same round trip, so it must
// end with its own ";". After success the rows go through put_copy, and end_copy gives the
// verdict.
std::expected<void, std::string> PgImportWriter::begin_copy(std::string_view table,
                                                            std::span<const std::string> columns,
                                                            std::string_view before) {
  failed_copy_line_.reset();
  copy_relname_ = relation_of_display_name(table, DbKind::Postgres).name;
  statement_columns_.assign(columns.begin(), columns.end());
  const std::string sql = std::string(before) + pg_import_copy_sql(table, columns);
  if (!libpq().PQsendQuery(conn_, sql.c_str()))
    return std::unexpected(translate_pg_error(pg_error_of(nullptr, conn_)));
  PgResult start(libpq().PQgetResult(conn_));
  // The statements before the COPY answer first.
  while (start && libpq().PQresultStatus(start.get()) == PGRES_COMMAND_OK)
    start.reset(libpq().PQgetResult(conn_));
  // Any other status is a refusal, and so is a null result, for which libpq reports a fatal error.
  // A statement in `before` that returns rows also ends up here, as only plain command results are
  // passed over.
  if (libpq().PQresultStatus(start.get()) != PGRES_COPY_IN) {
    std::string error = pg_error_text(start.get(), conn_);
    start.reset();
    pg_drain(conn_);
    return std::unexpected(std::move(error));
  }
  copying_ = true;
  return {};
}

// Pieces of 1 MiB may cut a row anywhere, as COPY treats the data as one stream: 2.5 MiB goes out
// as 1, 1 and 0.5. Success means that the client library took the data, not that the server
// accepted the rows.
std::expected<void, std::string> PgImportWriter::put_copy(std::string_view data) {
  // In pieces: the client library takes an int length.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  bool sent = true;
  for (std::size_t at = 0; sent && at < data.size(); at += kPiece) {
    const std::size_t length = std::min(kPiece, data.size() - at);
    sent = libpq().PQputCopyData(conn_, data.data() + at, static_cast<int>(length)) == 1;
  }
  if (sent) return {};
  // The server's own error, when it ended the COPY, says more than the client's.
  std::string client = translate_pg_error(pg_error_of(nullptr, conn_));
  (void)libpq().PQputCopyEnd(conn_, "envio interrompido");
  // The COPY is over from here on, so the destructor will not end it again. A later end_copy would
  // return success without doing anything, so the caller must stop at this error.
  copying_ = false;
  TAVOLN_CHECK(collect());
  return std::unexpected(std::move(client));
}

// Ends the stream and reads the outcome. Bad values and broken constraints may be reported only
// now, so an import has not succeeded before this returns. Without an open COPY it does nothing.
std::expected<void, std::string> PgImportWriter::end_copy() {
  if (!copying_) return {};
  // Cleared before sending, so that no path below leaves the destructor to end the COPY a second
  // time.
  copying_ = false;
  if (libpq().PQputCopyEnd(conn_, nullptr) != 1) {
    std::string client = translate_pg_error(pg_error_of(nullptr, conn_));
    TAVOLN_CHECK(collect());
    return std::unexpected(std::move(client));
  }
  return collect();
}

std::expected<void, std::string> PgImportWriter::execute_statement(std::string_view sql) {
  return run_script_statement(conn_, std::string(sql));
}

// Runs the statement and feeds `data` to the first COPY it starts; `fed` sends any later one to
// pg_note_other_result, as there is no data left for it. Empty data ends the COPY with no rows.
std::expected<void, std::string> PgImportWriter::copy_from_stdin(std::string_view sql,
                                                                 std::string_view data) {
  const std::string text(sql);
  if (!libpq().PQsendQuery(conn_, text.c_str()))
    return std::unexpected(translate_pg_error(pg_error_of(nullptr, conn_)));
  std::optional<PgError> error;
  bool fed = false;
  while (PGresult* raw = libpq().PQgetResult(conn_)) {
    PgResult r(raw);
    if (libpq().PQresultStatus(r.get()) != PGRES_COPY_IN || fed) {
      if (!pg_result_ok(r.get())) pg_note_other_result(conn_, r.get(), error);
      continue;
    }
    fed = true;
    // In pieces: the client library takes an int length.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    bool sent = true;
    for (std::size_t at = 0; sent && at < data.size(); at += kPiece) {
      const std::size_t length = std::min(kPiece, data.size() - at);
      sent = libpq().PQputCopyData(conn_, data.data() + at, static_cast<int>(length)) == 1;
    }
    if (!sent) error = pg_error_of(nullptr, conn_);
    // A null text ends the COPY normally, while a reason makes the server fail it, so data cut off
    // midway is not kept as a partial load. The COPY's own outcome arrives with the next
    // PQgetResult of the loop.
    if (libpq().PQputCopyEnd(conn_, sent ? nullptr : "envio interrompido") != 1 && !error)
      error = pg_error_of(nullptr, conn_);
  }
  if (error) return std::unexpected(translate_pg_error(*error));
  return {};
}

}  // namespace tavoln::db
