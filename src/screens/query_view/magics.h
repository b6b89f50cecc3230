// Column-name magics of query results: an alias such as "preco__format__money__usd" shows the
// column as "preco" in a display format, and "cliente__goto__clientes__id" names the table
// (and column) its values point to. Malformed magics leave the column plain under its whole
// name. Pure; the query tab applies them before rows reach a grid.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/data_grid/grid_types.h"
#include "db/results.h"

namespace tavoln::ui {

struct ColumnMagic {
  std::string display;
  std::optional<ColumnFormat> format;
  std::vector<std::string> goto_parts;  // 1 to 3 parts, or none
};

ColumnMagic read_column_magic(std::string_view name);

struct MagicColumns {
  std::vector<db::ResultColumn> columns;           // names shortened
  std::vector<std::optional<ColumnFormat>> formats;  // empty when no column has one
  std::vector<std::vector<std::string>> gotos;       // one per column
};
MagicColumns apply_column_magics(std::vector<db::ResultColumn> columns);

}  // namespace tavoln::ui
