// Whole-row operations of an editable grid: new rows, clones, deletion marks and following a
// cell's key. DataGridModel (grid_model_rows.cpp) and DataGrid (data_grid_rows.cpp) define
// them; this header holds their texts and the rules they share. UI thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "components/data_grid/grid_types.h"

namespace tavoln::ui {

inline constexpr const char* kRowClonedNotice = "Linha clonada no topo da grade (verde)";
inline constexpr const char* kSelectRowFirst = "Selecione uma linha primeiro";
inline constexpr const char* kNoRecordToOpen =
    "A célula está vazia (NULL): não há registro para abrir";

// The column a new row's first edit opens in, among the visible ones in order: the first
// editable column outside the primary key, else the first editable one.
std::optional<std::size_t> first_edit_column(const std::vector<ColumnMeta>& meta,
                                             const std::vector<std::size_t>& visible);

// "3 linhas marcadas para exclusão" / "… desmarcadas …"; only for more than one row.
std::string deletion_notice(std::size_t count, bool marked);

}  // namespace tavoln::ui
