// The PostgreSQL side of a data import: catalogue lookups, DDL, and rows written either as
// multi-row INSERTs with text parameters (abort policy) or one by one inside a savepoint (skip
// policy). The import job's thread only; REQUIRES: the client lock is held and the job's
// transaction is open for the writer's whole life. A full batch is sent without waiting for
// its result; flush collects it, so call flush before using the client for anything else.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct pg_conn;

namespace tavoln::db {

// One value as PostgreSQL's text format writes it; none is NULL.
using PgTextParam = std::optional<std::string>;

// A failed row (no range) or a failed batch with its first and last positions.
struct PgImportFailure {
  std::string message;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> batch;
};

struct PgFoundRelation {
  enum class Kind : std::uint8_t { NotFound, View, Table };
  Kind kind = Kind::NotFound;
  std::string name;  // display form: "schema.name", or the name alone in "public"
};

// A column to create: its name and PostgreSQL type name.
struct PgColumnDef {
  std::string name;
  std::string type;
};

// Rows per INSERT: at most 500, and never more than 65000 parameters.
std::size_t pg_import_batch_rows(std::size_t column_count);

// "INSERT INTO "s"."t" ("a", "b") VALUES ($1, $2), ($3, $4)" for `rows` rows.
std::string pg_import_insert_sql(std::string_view table, std::span<const std::string> columns,
                                 std::size_t rows);

// The shortest decimal text that reads back as `value`, without an exponent.
std::string pg_float_text(double value);

// "\x" and two lowercase hexadecimal digits per byte (bytea's hex form).
std::string pg_bytea_hex(std::string_view bytes);

class PgImportWriter {
 public:
  PgImportWriter(pg_conn* conn, bool row_by_row) : conn_(conn), row_by_row_(row_by_row) {}

  std::expected<PgFoundRelation, std::string> find_table(std::string_view name);
  std::expected<std::vector<std::string>, std::string> table_columns(std::string_view table);
  std::expected<void, std::string> empty_table(std::string_view table);
  std::expected<void, std::string> create_table(std::string_view table,
                                                std::span<const PgColumnDef> columns);
  std::expected<void, std::string> add_column(std::string_view table, std::string_view column,
                                              std::string_view type);
  std::expected<void, std::string> change_column_type(std::string_view table,
                                                      std::string_view column,
                                                      std::string_view type);
  // The values are moved into the pending batch (abort policy) or sent at once.
  std::expected<void, PgImportFailure> insert_row(std::string_view table,
                                                  std::span<const std::string> columns,
                                                  std::span<PgTextParam> values,
                                                  std::uint64_t position);
  std::expected<void, PgImportFailure> flush();
  std::expected<void, std::string> execute_statement(std::string_view sql);

  // INSERT statements sent so far and the rows each carried, in order (for tests and the
  // benchmark's report).
  const std::vector<std::size_t>& sent_batches() const { return sent_batches_; }

 private:
  struct Batch {
    std::string table;
    std::vector<std::string> columns;
    std::vector<PgTextParam> values;  // row after row
    std::size_t rows = 0;
    std::uint64_t first = 0, last = 0;
  };

  // Writes the pending batch before a DDL or script statement: "linhas {} a {}: {}".
  std::expected<void, std::string> write_pending();
  std::expected<void, std::string> send_insert(std::string_view table,
                                               std::span<const std::string> columns,
                                               std::span<const PgTextParam> values,
                                               std::size_t rows, bool async = false);
  std::expected<void, std::string> exec(const std::string& sql);
  // Waits for the batch in flight: its failure names its range.
  std::expected<void, PgImportFailure> collect();
  // collect, with a failure as "linhas {} a {}: {}".
  std::expected<void, std::string> settle();

  // The statement prepared for one shape of INSERT (table, columns, rows).
  struct Prepared {
    std::string table;
    std::vector<std::string> columns;
    std::size_t rows = 0;
  };

  pg_conn* conn_;
  bool row_by_row_;
  std::optional<Prepared> prepared_;
  // First and last position of the batch sent without waiting for its result.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> in_flight_;
  std::optional<Batch> pending_;
  std::vector<std::size_t> sent_batches_;
};

}  // namespace tavoln::db
