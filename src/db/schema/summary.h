// The schema summary that users copy for AI assistants: tables, columns, keys, indexes and
// views of loaded structures as compact English text. Pure; callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/schema/model.h"

namespace tavoln::db {

// Every structure (no table name), or the structures named `table` with their related
// tables. `dialect` names the database kind in the header.
std::string schema_summary_text(DbKind dialect, std::string_view database_name,
                                const std::vector<TableStructure>& structures,
                                const std::optional<std::string>& table);

// "table.col+col" for each foreign key, in any structure, that points at `described`.
std::vector<std::string> referencing_entries(const TableStructure& described,
                                             const std::vector<TableStructure>& structures);

// Structures that reference the chosen table or that it references, each once, list order.
std::vector<const TableStructure*> related_tables(std::string_view chosen,
                                                  const std::vector<TableStructure>& structures);

}  // namespace tavoln::db
