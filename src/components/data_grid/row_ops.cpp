// The rules and texts of the row operations that DataGridModel and DataGrid share.
#include "components/data_grid/row_ops.h"

#include <fmt/format.h>

#include "components/ui/builders.h"
#include "db/base/messages.h"

namespace tavoln::ui {

// The scan stops at the first editable column outside the key and keeps the first editable key
// column as fallback. With 0 an editable key, 1 read-only and 2 editable, it returns 2; if only 0
// is editable, 0.
std::optional<std::size_t> first_edit_column(const std::vector<ColumnMeta>& meta,
                                             const std::vector<std::size_t>& visible) {
  std::optional<std::size_t> editable;
  for (const std::size_t c : visible) {
    if (c >= meta.size() || !meta[c].editable) continue;
    if (!meta[c].primary_key) return c;
    if (!editable) editable = c;
  }
  return editable;
}

std::string deletion_notice(std::size_t count, bool marked) {
  // The suffix goes in twice because noun and participle agree in number.
  return fmt::format("{} linha{} {}{} para exclusão", format_thousands(count), db::plural_s(count),
                     marked ? "marcada" : "desmarcada", db::plural_s(count));
}

}  // namespace tavoln::ui
