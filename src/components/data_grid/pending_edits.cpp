/*
 * Decides whether a new value really differs from the loaded one, and lists the edits of the
 * unordered map in a repeatable order.
 */
#include "components/data_grid/pending_edits.h"

#include <algorithm>

namespace tavoln::ui {

bool same_loaded_value(const db::CellValue& loaded, const db::CellValue& value) {
  if (loaded.tag() != value.tag()) return false;
  switch (loaded.tag()) {
    case 0: return true;
    case 1: return std::get<std::int64_t>(loaded.v) == std::get<std::int64_t>(value.v);
    case 2: return std::get<double>(loaded.v) == std::get<double>(value.v);
    case 4:
      return std::get<db::TextValue>(loaded.v).text.view() ==
             std::get<db::TextValue>(value.v).text.view();
    // Other kinds count as different even when equal, so writing them back always leaves an edit.
    default: return false;
  }
}

std::vector<std::pair<EditKey, const db::CellValue*>> ordered_edits(const PendingEdits& edits) {
  std::vector<std::pair<EditKey, const db::CellValue*>> out;
  out.reserve(edits.size());
  // The pointers lead into `edits`: they survive a rehash, but not the removal of their entry.
  for (const auto& [key, value] : edits) out.emplace_back(key, &value);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.first.row != b.first.row ? a.first.row < b.first.row : a.first.column < b.first.column;
  });
  return out;
}

}  // namespace tavoln::ui
