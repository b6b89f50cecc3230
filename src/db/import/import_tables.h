// The target-table logic of an import run: resolving the file's table names to tables
// (creating, checking, emptying), inferring a new table's types from its first rows, matching
// fields to columns, adding and widening columns, and booking failed rows under the error
// policy. Called by the Importer on the import job's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/import/import_rows.h"

namespace tavoln::db {

// The index of the table's state in importer.tables, set up on first use.
std::expected<std::size_t, std::string> resolve_import_table(Importer& importer,
                                                             std::optional<std::string_view> name);
// Creates a pending table from its buffered rows and writes them; nothing for other tables.
std::expected<void, std::string> create_pending_table(Importer& importer, std::size_t table);
// Writes one row; a row failing under Skip is booked and the call succeeds.
std::expected<void, std::string> write_import_row(Importer& importer, std::size_t table,
                                                  ImportRow& row, std::uint64_t position);

}  // namespace tavoln::db
