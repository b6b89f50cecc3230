// The PostgreSQL half of the table operations: pages with keyset paging, counts, structures,
// export batches in one snapshot, cell bytes, duplication, emptying, batches of DDL and the
// completion schema. Every call holds the client lock for its whole run; work that needs a
// transaction of its own runs in PgOwnWork. Relations are named by schema and name (empty
// schema: "public"). Blocks on the network: background work only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/base/table_data.h"
#include "db/postgres/session.h"
#include "db/schema/model.h"
#include "db/sql/completion.h"
#include "db/sql/paging.h"
#include "db/sql/qualified_name.h"
#include "db/sql/row_edits.h"

struct pg_result;

namespace tavoln::db {

// "ctid" when a table tab's page reads it as each row's identity: a table without a primary
// key; none for a view or a keyed table, whose rows are named by their key.
std::optional<std::string> pg_page_identity(const TableStructure& table);

// A page row's identity from the "tableoid:ctid:xmin" text read as "ctid"; an empty key
// identity, which names no row, for anything else.
RowIdentity pg_tuple_identity(const CellValue& cell);

// One page; any `identity` text asks for "ctid" (tableoid:ctid:xmin) as column 0.
std::expected<TablePage, std::string> pg_table_page(const PostgresConnection& pg,
                                                    const QualifiedName& table,
                                                    const std::optional<std::string>& filter,
                                                    const std::optional<TableSort>& sort,
                                                    const std::optional<std::string>& identity,
                                                    std::uint64_t page_size,
                                                    const KeysetCursor& cursor);

// `where` is the filter's WHERE text (empty for none).
std::expected<std::uint64_t, std::string> pg_count_table_rows(const PostgresConnection& pg,
                                                              const QualifiedName& table,
                                                              const std::string& where);

std::expected<TableStructure, std::string> pg_load_table_structure(const PostgresConnection& pg,
                                                                   const QualifiedName& table);

// The structure a table tab's pages are read with: kept per session from one schema load to
// the next, so a tab's first page and its later pages need no catalogue reads. `fresh` reads
// it again (a tab's refresh) and keeps that.
std::expected<TableStructure, std::string> pg_load_page_structure(const PostgresConnection& pg,
                                                                  const QualifiedName& table,
                                                                  bool fresh);
// A schema load begins: every kept structure of the session is read again when next asked.
void pg_forget_page_structures(const PostgresConnection& pg);

// A relation dropped between the listing and its reading is left out.
std::expected<std::vector<TableStructure>, std::string> pg_load_all_table_structures(
    const PostgresConnection& pg, bool with_row_count);

// Runs one statement inside a read-only transaction (a read-only savepoint inside the
// user's) and streams its rows to the writer in batches, read in single-row mode; columns go
// with the first batch.
std::expected<void, std::string> pg_export_query(const PostgresConnection& pg,
                                                 const std::string& sql, std::uint64_t batch_size,
                                                 const ExportWriter& writer);

std::expected<void, std::string> pg_export_table(const PostgresConnection& pg,
                                                 const QualifiedName& table,
                                                 std::uint64_t batch_size,
                                                 const ExportWriter& writer);

// The enum types the table's columns use, as format_type names them, with their labels in
// order; in the order of the first column using each.
std::expected<std::vector<std::pair<std::string, std::vector<std::string>>>, std::string>
pg_table_enum_types(const PostgresConnection& pg, const QualifiedName& table);

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> pg_cell_bytes(
    const PostgresConnection& pg, const QualifiedName& table, const RowIdentity& row,
    const std::string& column);

// The warnings of what could not be copied.
std::expected<std::vector<std::string>, std::string> pg_duplicate_table(
    const PostgresConnection& pg, const QualifiedName& source, const QualifiedName& new_name,
    bool with_data);

// The changes in one transaction (a savepoint inside the user's open one).
std::expected<std::uint64_t, std::string> pg_apply_row_changes(
    const PostgresConnection& pg, const QualifiedName& table,
    const std::vector<RowChange>& changes);

std::expected<std::uint64_t, std::string> pg_empty_table(const PostgresConnection& pg,
                                                         const QualifiedName& table);

// All of `sql` or none of it.
std::expected<void, std::string> pg_batch_execute(const PostgresConnection& connection,
                                                  const std::string& sql);

std::expected<std::vector<CompletionTable>, std::string> pg_completion_schema(
    const PostgresConnection& pg);

// A select list that reads columns of types our decoders cannot read as text under their
// own names; none when every column is supported.
std::optional<std::string> pg_text_cast_select_list(const PgTypeCache& types,
                                                    const pg_result* described,
                                                    const std::string& table_ref);

}  // namespace tavoln::db
