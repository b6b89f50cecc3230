// Reading tables for the table view and for export: a table tab's page with its row
// identities, one page with keyset paging, row counts under a filter, table structures, whole
// tables in batches and one stored cell; each call goes to its engine's half in
// db/<engine>/table_access. A table is named by schema and name (SQLite and MySQL: in the
// connection's own database, schema left empty). Called from the screens' and tabs'
// background jobs and by export, import and compare. All block and hold the connection's lock
// while they talk to the database: background only (page_identity_column alone is pure).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/base/results.h"
#include "db/base/table_data.h"
#include "db/connection.h"
#include "db/schema/model.h"
#include "db/sql/paging.h"
#include "db/sql/qualified_name.h"
#include "db/sql/row_edits.h"

namespace tavoln::db {

// What a table tab asks of one page.
struct TablePageRequest {
  QualifiedName table;
  std::optional<std::string> filter;  // the applied WHERE text
  std::optional<TableSort> sort;
  KeysetCursor cursor;          // empty for a first page
  std::uint64_t page_size = 0;  // the tab's rows per page
  // A reload or a restored tab: a filter that fails naming a column the table no longer has
  // is dropped rather than repeated.
  bool drop_gone_filter = false;
  // The table's structure is read again rather than taken from the last schema load's.
  bool fresh_structure = false;
};

// One page as the tab shows it.
struct TablePageRead {
  TableStructure structure;
  std::vector<ResultColumn> columns;  // the identity column taken out
  RowBatch rows;
  std::optional<std::vector<CellValue>> next_cursor;
  std::vector<RowIdentity> keys;  // one per row
  // The sort's column, or a column the filter names, is gone from the table (renamed or
  // dropped): the page was read without it.
  bool sort_dropped = false;
  bool filter_dropped = false;
};

// The page under the table's current structure, with each row's identity: SQLite's row id,
// PostgreSQL's tuple for a table without a primary key, the key's values, or on MySQL and
// MariaDB without a key every column's value. A sort column the table lost is left out; under
// `drop_gone_filter` so is a filter naming a lost column.
std::expected<TablePageRead, std::string> read_table_page(const Connection& connection,
                                                          const TablePageRequest& request);

// The column a table tab's page reads as row identity: SQLite's free row-id alias,
// PostgreSQL's "ctid" for a table without a primary key; none otherwise.
std::optional<std::string> page_identity_column(const TableStructure& structure);

// One page: sort column first, then the columns that identify a row; keyset condition when
// the keys allow it, OFFSET otherwise. `identity` asks for a row identity as column 0
// (SQLite: the row-id alias; PostgreSQL: any text gives "ctid" = tableoid:ctid:xmin).
std::expected<TablePage, std::string> fetch_table_page(const Connection& connection,
                                                       const QualifiedName& table,
                                                       const std::optional<std::string>& filter,
                                                       const std::optional<TableSort>& sort,
                                                       const std::optional<std::string>& identity,
                                                       std::uint64_t page_size,
                                                       const KeysetCursor& cursor);

// Rows of the table under the user's filter (one statement; the filter is wrapped).
std::expected<std::uint64_t, std::string> count_table_rows(const Connection& connection,
                                                           const QualifiedName& table,
                                                           const std::optional<std::string>& filter);

// One table or view as the engine's catalogue reader builds it (no row count).
std::expected<TableStructure, std::string> load_table_structure(const Connection& connection,
                                                                const QualifiedName& table);
// The same for a table tab's pages: on PostgreSQL kept from one schema load to the next
// (load_schema_objects), so its catalogue is not read for every page; `fresh` reads it again.
std::expected<TableStructure, std::string> load_page_structure(const Connection& connection,
                                                               const QualifiedName& table,
                                                               bool fresh);

// Every table and view of the current database, in the listing's order. On PostgreSQL a
// relation dropped between the listing and its reading is left out.
std::expected<std::vector<TableStructure>, std::string> load_all_table_structures(
    const Connection& connection, bool with_row_count);

// Reads the whole table in batches of at most `batch_size` rows, one snapshot throughout.
std::expected<void, std::string> export_table_rows(const Connection& connection,
                                                   const QualifiedName& table,
                                                   const std::optional<std::string>& rowid_alias,
                                                   std::uint64_t batch_size,
                                                   const ExportWriter& writer);

// What a replay of a table's SQL export needs besides the table and its rows.
struct TableExportExtras {
  // PostgreSQL: each enum type the columns use (as itself or as an array's element), named as
  // the columns' definitions name it (format_type), with its labels in order.
  std::vector<std::pair<std::string, std::vector<std::string>>> enum_types;
  // SQLite: the table's AUTOINCREMENT counter in sqlite_sequence, when it has one.
  std::optional<std::int64_t> sqlite_sequence;
};
std::expected<TableExportExtras, std::string> read_table_export_extras(const Connection& connection,
                                                                       const QualifiedName& table);

// Runs a statement again for an export inside a read-only transaction and streams its rows
// in batches of at most `batch_size` (columns with the first); a statement the engine does
// not take as read-only is refused, one without result columns fails.
std::expected<void, std::string> export_query_rows(const Connection& connection,
                                                   const std::string& sql, std::uint64_t batch_size,
                                                   const ExportWriter& writer);

// The stored value of one cell of a loaded row as bytes; none when it is NULL.
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> fetch_cell_bytes(
    const Connection& connection, const QualifiedName& table, const RowIdentity& row,
    const std::string& column);

}  // namespace tavoln::db
