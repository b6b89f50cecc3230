// Conversions of the plain table values.
#include "db/base/table_data.h"

namespace tavoln::db {

CellValue export_value_to_cell(const ExportValue& value) {
  return std::visit(
      [](const auto& x) -> CellValue {
        using T = std::decay_t<decltype(x)>;
        // The branches test exact types, so the closing else is reached by ExportBytes alone. It
        // keeps just the length: three bytes become a Blob of size 3, and the content is not
        // carried into the cell.
        if constexpr (std::is_same_v<T, NullValue>) return CellValue::null();
        else if constexpr (std::is_same_v<T, std::int64_t>) return CellValue::integer(x);
        else if constexpr (std::is_same_v<T, double>) return CellValue::real(x);
        else if constexpr (std::is_same_v<T, ExportNumeric>) return CellValue{NumericValue{x.text}};
        else if constexpr (std::is_same_v<T, ExportText>) return CellValue{TextValue{x.text}};
        else return CellValue::blob(x.bytes.size());
      },
      value);
}

}  // namespace tavoln::db
