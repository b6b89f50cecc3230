// Conversions of the plain table values.
#include "db/table_data.h"

#include <fmt/format.h>

namespace tavoln::db {

// The branch is picked at compile time from the type held. Numerics and text keep their
// characters, while a blob keeps just its length: 2048 bytes give a cell made from the number
// 2048.
CellValue export_value_to_cell(const ExportValue& value) {
  return std::visit(
      [](const auto& x) -> CellValue {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, NullValue>) return CellValue::null();
        else if constexpr (std::is_same_v<T, std::int64_t>) return CellValue::integer(x);
        else if constexpr (std::is_same_v<T, double>) return CellValue::real(x);
        else if constexpr (std::is_same_v<T, ExportNumeric>) return CellValue{NumericValue{x.text}};
        else if constexpr (std::is_same_v<T, ExportText>) return CellValue{TextValue{x.text}};
        else return CellValue::blob(x.bytes.size());
      },
      value);
}

void add_completion_column(std::vector<CompletionTable>& out, std::string table, bool view,
                           const std::optional<CompletionColumn>& column) {
  // Compares with the last entry alone, so a table's columns must arrive together: a, a, b gives
  // two entries, but a, b, a gives three.
  if (out.empty() || out.back().name != table)
    out.push_back(CompletionTable{std::move(table), {}, view});
  // A missing column still leaves the table listed, just without columns.
  if (column) out.back().columns.push_back(*column);
}

std::expected<std::string, std::string> own_database_table(DbKind engine,
                                                           const QualifiedName& table) {
  // SQLite calls its own database "main", so main.t passes there; for the other engines it gives
  // the error below.
  if (table.schema.empty() || (engine == DbKind::Sqlite && table.schema == "main"))
    return table.name;
  return std::unexpected(fmt::format("A tabela \"{}\" não está no banco desta conexão",
                                     table.schema + "." + table.name));
}

}  // namespace tavoln::db
