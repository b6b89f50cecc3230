// The PostgreSQL side of a data import: catalogue lookups, DDL, script statements, batches
// sent as COPY ... FROM STDIN and single rows as INSERTs with text parameters, one of them sent
// without waiting for its outcome. The import job's thread only; REQUIRES: the client lock is
// held and the job's transaction is open for the writer's whole life; after an async send call
// collect before anything.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace tavoln::db {

// One value as PostgreSQL's text format writes it; none is NULL.
using PgTextParam = std::optional<std::string>;

struct PgFoundRelation {
  enum class Kind : std::uint8_t { NotFound, View, Table };
  Kind kind = Kind::NotFound;
  std::string name;  // display form: "schema.name", or the name alone in "public"
};

// "INSERT INTO "s"."t" ("a", "b") VALUES ($1, $2), ($3, $4)" for `rows` rows.
std::string pg_import_insert_sql(std::string_view table, std::span<const std::string> columns,
                                 std::size_t rows);

// "COPY "s"."t" ("a", "b") FROM STDIN": a batch in COPY's text format.
std::string pg_import_copy_sql(std::string_view table, std::span<const std::string> columns);

// The data line of a COPY failure, from the server's context ("COPY t, line 7, ..." in the
// server's language) for the relation named `relname`; none when the context names no line.
std::optional<std::uint64_t> pg_copy_failed_line(std::string_view context,
                                                 std::string_view relname);

// The column a row's failure was in, from the server's context: a COPY's "COPY t, line 7,
// column a: ..." (words in the server's language) for the relation `relname`, or a bound
// parameter's "... parameter $5 = ..." of a statement over `columns`, row after row.
std::optional<std::string> pg_failed_column(std::string_view context, std::string_view relname,
                                            std::span<const std::string> columns);

// The shortest decimal text that reads back as `value`, without an exponent.
std::string pg_float_text(double value);

// "\x" and two lowercase hexadecimal digits per byte (bytea's hex form).
std::string pg_bytea_hex(std::string_view bytes);

class PgImportWriter {
 public:
  explicit PgImportWriter(pg_conn* conn) : conn_(conn) {}
  // A COPY still open is ended as failed, so the session takes the job's ROLLBACK.
  ~PgImportWriter();
  PgImportWriter(const PgImportWriter&) = delete;
  PgImportWriter& operator=(const PgImportWriter&) = delete;

  std::expected<PgFoundRelation, std::string> find_table(std::string_view name);
  std::expected<std::vector<std::string>, std::string> table_columns(std::string_view table);
  // Those of the insertable columns whose type is bytea.
  std::expected<std::vector<std::string>, std::string> binary_columns(std::string_view table);
  // Those of a string type (text, varchar, char, a domain over one) or json, jsonb.
  std::expected<std::vector<std::string>, std::string> text_columns(std::string_view table);
  // The rules that an INSERT into the table applies and a COPY would not.
  std::expected<std::vector<std::string>, std::string> insert_rules(std::string_view table);
  std::expected<void, std::string> empty_table(std::string_view table);
  // `column_defs`: the quoted and typed column list.
  std::expected<void, std::string> create_table(std::string_view table,
                                                std::string_view column_defs);
  std::expected<void, std::string> add_column(std::string_view table, std::string_view column,
                                              std::string_view type);
  std::expected<void, std::string> change_column_type(std::string_view table,
                                                      std::string_view column,
                                                      std::string_view type);
  // One INSERT of `rows` rows, the values row after row. `reuse`: the shape comes again (full
  // batches, single rows), so its statement is prepared once and kept. `async` (with reuse):
  // returns once sent, the outcome left for collect.
  std::expected<void, std::string> send_insert(std::string_view table,
                                               std::span<const std::string> columns,
                                               std::span<const PgTextParam> values,
                                               std::size_t rows, bool reuse, bool async);
  // Starts a COPY ... FROM STDIN after `before` (statements of the writer's own, each ending
  // in ";", sent in the same query) and waits until the server takes data.
  std::expected<void, std::string> begin_copy(std::string_view table,
                                              std::span<const std::string> columns,
                                              std::string_view before);
  // More of the started COPY's text lines. A failure ends the COPY.
  std::expected<void, std::string> put_copy(std::string_view data);
  // Ends the started COPY and waits for its outcome; nothing when none is open.
  std::expected<void, std::string> end_copy();
  // Whether a COPY is started and not yet ended.
  bool copying() const { return copying_; }
  // The outcome of the INSERT sent with async, or of an ended COPY; nothing when none is in
  // flight.
  std::expected<void, std::string> collect();
  // The data line (from 1) the last failed COPY named, when the server told it.
  std::optional<std::uint64_t> failed_copy_line() const { return failed_copy_line_; }
  std::expected<void, std::string> execute_statement(std::string_view sql);
  // A COPY ... FROM STDIN fed `data` (COPY's text lines) through the client library's COPY.
  std::expected<void, std::string> copy_from_stdin(std::string_view sql, std::string_view data);
  // A statement of the writer's own (savepoints).
  std::expected<void, std::string> exec(const std::string& sql);

 private:
  // The statement prepared for one shape of INSERT (table, columns, rows).
  struct Prepared {
    std::string table;
    std::vector<std::string> columns;
    std::size_t rows = 0;
  };

  // The first column of `sql` (with the relation's oid for $1), row after row.
  std::expected<std::vector<std::string>, std::string> column_names(std::string_view table,
                                                                    const char* sql);
  // Drops the prepared INSERT: after an ALTER its parameters would keep the old types.
  void forget_prepared();
  // A failed row's text, the column named when the server's context tells it and the
  // message does not.
  std::string row_error_text(const pg_result* r);

  pg_conn* conn_;
  std::optional<Prepared> prepared_;
  std::string copy_relname_;  // the relation of the last COPY, as the server's context names it
  std::optional<std::uint64_t> failed_copy_line_;
  std::vector<std::string> statement_columns_;  // of the last COPY or INSERT sent
  bool copying_ = false;
};

}  // namespace tavoln::db
