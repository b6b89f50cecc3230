// Reading tables for the table view and for export: one page with keyset paging, row counts
// under a filter, table structures, whole tables in batches, and the PostgreSQL relation
// lookup they share.
// All block and hold the connection's lock while they talk to the database: background only.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/sql/paging.h"
#include "db/connection.h"
#include "db/results.h"
#include "db/schema/model.h"

namespace tavoln::db {

struct TableSort {
  std::string column;
  bool descending = false;
};

struct TablePage {
  QueryRows rows;                               // more is always false here
  std::optional<std::vector<CellValue>> next;   // keyset values for the next page
};

// One page: sort column first, then the columns that identify a row; keyset condition when
// the keys allow it, OFFSET otherwise. `identity` asks for a row identity as column 0
// (SQLite: the row-id alias; PostgreSQL: any text gives "ctid" = tableoid:ctid:xmin).
std::expected<TablePage, std::string> fetch_table_page(
    const Connection& connection, const std::string& table, const std::optional<std::string>& filter,
    const std::optional<TableSort>& sort, const std::optional<std::string>& identity,
    std::uint64_t page_size, const KeysetCursor& cursor);

// Rows of the table under the user's filter (one statement; the filter is wrapped).
std::expected<std::uint64_t, std::string> count_table_rows(const Connection& connection,
                                                           const std::string& table,
                                                           const std::optional<std::string>& filter);

// One table or view as the engine's catalogue reader builds it (no row count).
std::expected<TableStructure, std::string> load_table_structure(const Connection& connection,
                                                                const std::string& table);

// Every table and view of the current database, in the listing's order. On PostgreSQL a
// relation dropped between the listing and its reading is left out.
std::expected<std::vector<TableStructure>, std::string> load_all_table_structures(
    const Connection& connection, bool with_row_count);

// One whole value of a row read for export (binary content included).
struct ExportNumeric { std::string text; };
struct ExportText { std::string text; };
struct ExportBytes { std::vector<std::uint8_t> bytes; };
using ExportValue = std::variant<NullValue, std::int64_t, double, ExportNumeric, ExportText, ExportBytes>;

// The value as the grid shows it: bytes become a Blob of their size.
CellValue export_value_to_cell(const ExportValue& value);

struct ExportBatch {
  std::vector<ResultColumn> columns;  // first batch only on servers; every batch on SQLite
  std::vector<std::vector<ExportValue>> rows;
};

// Receives each batch as soon as it is read; an error (write failed, export cancelled) stops
// the read and is returned unchanged.
using ExportWriter = std::function<std::expected<void, std::string>(const ExportBatch&)>;

// Reads the whole table in batches of at most `batch_size` rows, one snapshot throughout.
std::expected<void, std::string> export_table_rows(const Connection& connection,
                                                   const std::string& table,
                                                   const std::optional<std::string>& rowid_alias,
                                                   std::uint64_t batch_size,
                                                   const ExportWriter& writer);

struct PgRelationKind {
  std::uint32_t oid = 0;
  std::string relkind;  // "r", "p", "v", "m", "f" ...
};

// The relation's oid and kind; "\"{table}\" não existe mais no banco" when it is gone.
// REQUIRES: the client lock is held (inside a transaction the lookup sees its snapshot).
std::expected<PgRelationKind, std::string> pg_relation_kind(pg_conn* conn, const std::string& table);

// Primary-key column names in key order. REQUIRES: the client lock.
std::expected<std::vector<std::string>, std::string> pg_primary_key_columns(pg_conn* conn,
                                                                            std::uint32_t oid);

// A select list that reads columns of types our decoders cannot read as text under their
// own names; none when every column is supported.
std::optional<std::string> pg_text_cast_select_list(const PgTypeCache& types,
                                                    const pg_result* described,
                                                    const std::string& table_ref);

}  // namespace tavoln::db
