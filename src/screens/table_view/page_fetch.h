// The table tab's background reads: one page of rows with the identity of each row, the
// row count under the filter, and the SELECT that stands for what the tab shows. The jobs
// block on the database: run them on the background executor; the rest is pure.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/base/results.h"
#include "db/base/table_data.h"
#include "db/connection.h"
#include "db/schema/model.h"
#include "db/sql/paging.h"
#include "db/sql/qualified_name.h"
#include "db/sql/row_edits.h"
#include "store/settings.h"

namespace tavoln::ui {

struct PageRequest {
  db::Connection connection;
  db::QualifiedName table;
  std::optional<std::string> where;
  std::optional<db::TableSort> sort;
  db::KeysetCursor cursor;  // empty for a first page
  std::uint64_t limit = kDefaultTablePageRows;
  // A reload or a restored tab: a filter that fails naming a column the table no longer has
  // is dropped rather than repeated.
  bool drop_gone_filter = false;
  // The table's structure is read again rather than taken from the last schema load's.
  bool fresh_structure = false;
};

struct PageResult {
  db::TableStructure structure;
  std::vector<db::ResultColumn> columns;  // the identity column taken out
  db::RowBatch rows;
  std::optional<std::vector<db::CellValue>> next_cursor;
  std::vector<db::RowIdentity> keys;  // one per row
  // The sort's column, or a column the filter names, is gone from the table (renamed or
  // dropped): the page was read without it.
  bool sort_dropped = false;
  bool filter_dropped = false;
};

// Whether the condition names, as a quoted or a bare identifier, a column the table lacks.
bool filter_names_gone_column(std::string_view where, const db::TableStructure& structure);

// The column the page reads as row identity: SQLite's free row-id alias, PostgreSQL's
// "ctid" for a table without a primary key; none otherwise.
std::optional<std::string> identity_column(const db::TableStructure& structure);

// A row's identity from the value read under `column`: an integer is a row id, the text
// "oid:ctid:xmin" a PostgreSQL tuple; anything else names no row.
db::RowIdentity identity_from_cell(const db::CellValue& cell, std::string_view column);

// Key columns' values, or, on MySQL/MariaDB without a primary key, every column's value
// (FLOAT narrowed as the server stores it; JSON compared as JSON, except on MariaDB, which
// has no JSON type to cast to).
std::vector<db::RowIdentity> column_identities(const db::TableStructure& structure,
                                               const std::vector<db::ResultColumn>& columns,
                                               const db::RowBatch& rows, bool mariadb);

std::expected<PageResult, std::string> page_fetch_job(const PageRequest& request);

std::expected<std::uint64_t, std::string> count_rows_job(const db::Connection& connection,
                                                         const db::QualifiedName& table,
                                                         const std::optional<std::string>& where);

inline constexpr const char* kEmptyCellToSave = "A célula está vazia (NULL)";

// The stored value of one cell read again by its row's identity and written to `path`
// (created or replaced): the bytes written. A NULL cell writes nothing.
std::expected<std::uint64_t, std::string> fetch_cell_to_file_job(const db::Connection& connection,
                                                                 const db::QualifiedName& table,
                                                                 const db::RowIdentity& row,
                                                                 const std::string& column,
                                                                 const std::filesystem::path& path);

// The stored value of one text cell read again whole by its row's identity (a cell the page
// read cut): NULL when it is NULL now, else its text.
std::expected<db::CellValue, std::string> fetch_whole_cell_job(const db::Connection& connection,
                                                               const db::QualifiedName& table,
                                                               const db::RowIdentity& row,
                                                               const std::string& column);

// "SELECT cols\nFROM table[\nWHERE ...][\nORDER BY col ASC|DESC]"; `visible` none: "*".
std::string table_select_sql(db::DbKind dialect, const db::QualifiedName& table,
                             const std::optional<std::vector<std::string>>& visible,
                             const std::optional<std::string>& where,
                             const std::optional<db::TableSort>& sort);

}  // namespace tavoln::ui
