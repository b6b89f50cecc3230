// The MySQL and MariaDB half of the table operations: pages with keyset paging, counts,
// structures, export batches, cell bytes, duplication, emptying and the completion schema.
// Every call holds the session lock (lock_mysql_conn) for its whole run. Blocks on the
// network: background work only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/base/table_data.h"
#include "db/mysql/connection.h"
#include "db/schema/model.h"
#include "db/sql/completion.h"
#include "db/sql/paging.h"
#include "db/sql/row_edits.h"

namespace tavoln::db {

// The identity of each page row of a table without a primary key: every column's value, FLOAT
// narrowed as the server stores it, JSON compared as JSON (not on MariaDB, which has no JSON
// type to cast to).
std::vector<RowIdentity> mysql_all_columns_identities(const std::vector<ResultColumn>& columns,
                                                      const RowBatch& rows, bool mariadb);

std::expected<TablePage, std::string> mysql_table_page(
    const MysqlConnection& my, const std::string& table, const std::optional<std::string>& filter,
    const std::optional<TableSort>& sort, std::uint64_t page_size, const KeysetCursor& cursor);

// `where` is the filter's WHERE text (empty for none).
std::expected<std::uint64_t, std::string> mysql_count_table_rows(const MysqlConnection& my,
                                                                 const std::string& table,
                                                                 const std::string& where);

std::expected<TableStructure, std::string> mysql_load_table_structure(const MysqlConnection& my,
                                                                      const std::string& table);

std::expected<std::vector<TableStructure>, std::string> mysql_load_all_table_structures(
    const MysqlConnection& my, bool with_row_count);

// Runs the statements of `sql` in turn inside START TRANSACTION READ ONLY (the user's own
// transaction when one is open: starting another would commit it) and streams the rows of the
// first result that has columns to the writer in batches (mysql_use_result); the rows of any
// other result are read and dropped.
std::expected<void, std::string> mysql_export_query(const MysqlConnection& my,
                                                    const std::string& sql,
                                                    std::uint64_t batch_size,
                                                    const ExportWriter& writer);

std::expected<void, std::string> mysql_export_table(const MysqlConnection& my,
                                                    const std::string& table,
                                                    std::uint64_t batch_size,
                                                    const ExportWriter& writer);

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> mysql_cell_bytes(
    const MysqlConnection& my, const std::string& table, const RowIdentity& row,
    const std::string& column);

// The warnings of what could not be copied.
std::expected<std::vector<std::string>, std::string> mysql_duplicate_table(
    const MysqlConnection& my, const std::string& source, const std::string& new_name,
    bool with_data);

// The changes in one transaction (a savepoint inside the user's open one).
std::expected<std::uint64_t, std::string> mysql_apply_row_changes(
    const MysqlConnection& my, const std::string& table, const std::vector<RowChange>& changes);

std::expected<std::uint64_t, std::string> mysql_empty_table(const MysqlConnection& my,
                                                            const std::string& table);

std::expected<std::vector<CompletionTable>, std::string> mysql_completion_schema(
    const MysqlConnection& my);

}  // namespace tavoln::db
