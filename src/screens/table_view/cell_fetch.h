// The table tab's reads of one stored cell by its row's identity: written to a file the user
// chose, or read whole into the grid. The jobs block on the database and the file: run them
// on the background executor.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "db/base/cell_value.h"
#include "db/connection.h"
#include "db/sql/qualified_name.h"
#include "db/sql/row_edits.h"

namespace tavoln::ui {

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

}  // namespace tavoln::ui
