// Column-name magics of query results: an alias such as "preco__format__money__usd" shows the
// column as "preco" in a display format, and "cliente__goto__clientes__id" names the table
// (and column) its values point to. Malformed magics leave the column plain under its whole
// name. Pure; the query tab applies them before rows reach a grid, and sizes the formatted
// columns once the rows are in it (UI thread).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/data_grid/grid_types.h"
#include "db/base/results.h"
#include "store/enum_labels.h"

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

class DataGridModel;

// Widens each formatted column of a grid whose result was just set to what its format needs
// (fixed widths, or the longest formatted text of the first 200 rows); an image column takes
// that width even when narrower, but never less than its header. `zoom`: the font zoom in %.
void apply_format_widths(DataGridModel& grid,
                         const std::vector<std::optional<ColumnFormat>>& formats,
                         const FormatLabels& labels, int zoom);

// The enum names of the formats that `labels` lacks (ignoring ASCII case), each spelling once,
// in order of first appearance.
std::vector<std::string> missing_enum_names(
    const std::vector<std::vector<std::optional<ColumnFormat>>>& formats, const EnumLabels& labels);

// The labels as the grid reads them.
FormatLabels grid_labels(const EnumLabels& labels);

}  // namespace tavoln::ui
