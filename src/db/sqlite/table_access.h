// The SQLite half of the table operations: pages with keyset paging, counts, structures,
// export batches, cell bytes, duplication, emptying and the completion schema. Every call
// holds the database mutex for its whole run. Blocks on file I/O: background work only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/base/table_data.h"
#include "db/schema/model.h"
#include "db/sql/completion.h"
#include "db/sql/paging.h"
#include "db/sql/row_edits.h"
#include "db/sqlite/connection.h"

namespace tavoln::db {

// The row-id alias a table tab's page reads as each row's identity; none for a view or a
// WITHOUT ROWID table, whose rows are named by their key.
std::optional<std::string> sqlite_page_identity(const TableStructure& table);

// A page row's identity from the row id read under `alias`; an empty key identity, which
// names no row, for anything but an integer.
RowIdentity sqlite_row_identity(const CellValue& cell, std::string_view alias);

std::expected<TablePage, std::string> sqlite_table_page(
    const SqliteConnection& sc, const std::string& table, const std::optional<std::string>& filter,
    const std::optional<TableSort>& sort, const std::optional<std::string>& identity,
    std::uint64_t page_size, const KeysetCursor& cursor);

// `where` is the filter's WHERE text (empty for none).
std::expected<std::uint64_t, std::string> sqlite_count_table_rows(const SqliteConnection& sc,
                                                                  const std::string& table,
                                                                  const std::string& where);

std::expected<TableStructure, std::string> sqlite_load_table_structure(const SqliteConnection& sc,
                                                                       const std::string& table);

std::expected<std::vector<TableStructure>, std::string> sqlite_load_all_table_structures(
    const SqliteConnection& sc, bool with_row_count);

// Runs one statement that only reads (sqlite3_stmt_readonly) and streams its rows to the
// writer in batches; columns with the first. Anything that may write is refused.
std::expected<void, std::string> sqlite_export_query(const SqliteConnection& sc,
                                                     const std::string& sql,
                                                     std::uint64_t batch_size,
                                                     const ExportWriter& writer);

std::expected<void, std::string> sqlite_export_table(const SqliteConnection& sc,
                                                     const std::string& table,
                                                     const std::optional<std::string>& alias,
                                                     std::uint64_t batch_size,
                                                     const ExportWriter& writer);

// The table's row in sqlite_sequence (an AUTOINCREMENT table's counter); none without one.
std::expected<std::optional<std::int64_t>, std::string> sqlite_autoincrement_counter(
    const SqliteConnection& sc, const std::string& table);

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> sqlite_cell_bytes(
    const SqliteConnection& sc, const std::string& table, const RowIdentity& row,
    const std::string& column);

// The warnings of what could not be copied.
std::expected<std::vector<std::string>, std::string> sqlite_duplicate_table(
    const SqliteConnection& sc, const std::string& source, const std::string& new_name,
    bool with_data);

// The changes in one transaction (a savepoint inside one the session already has open).
std::expected<std::uint64_t, std::string> sqlite_apply_row_changes(
    const SqliteConnection& sc, const std::string& table, const std::vector<RowChange>& changes);

std::expected<std::uint64_t, std::string> sqlite_empty_table(const SqliteConnection& sc,
                                                             const std::string& table);

std::expected<std::vector<CompletionTable>, std::string> sqlite_completion_schema(
    const SqliteConnection& sc);

}  // namespace tavoln::db
