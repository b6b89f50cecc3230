// A grid model filled with given columns and rows, for the copy, paste and menu tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "components/data_grid/grid_model.h"

namespace tavoln::ui::test {

struct Col {
  std::string name;
  std::string type;
};

inline void fill_grid(DataGridModel& grid, const std::vector<Col>& columns,
                      std::vector<db::Row> rows) {
  std::vector<db::ResultColumn> cols;
  for (const Col& c : columns)
    cols.push_back({db::SharedText(c.name), db::SharedText(c.type), std::nullopt});
  grid.set_result(std::move(cols), std::move(rows), false);
}

// Every column editable, with the given input kinds (text when fewer are given).
inline void make_editable(DataGridModel& grid, const std::vector<db::TypeAffinity>& kinds = {}) {
  grid.set_editable(true);
  std::vector<ColumnMeta> meta;
  for (std::size_t i = 0; i < grid.columns().size(); ++i) {
    ColumnMeta m;
    m.editable = true;
    m.input_kind = i < kinds.size() ? kinds[i] : db::TypeAffinity::Text;
    meta.push_back(m);
  }
  grid.set_column_meta(std::move(meta));
}

inline db::Row row(std::vector<db::CellValue> cells) { return cells; }

}  // namespace tavoln::ui::test
