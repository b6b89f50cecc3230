// The table tab's SELECT text.
#include "db/sql/table_select.h"

#include "db/sql/quoting.h"

namespace tavoln::db {

// Builds the text clause by clause in the order SQL requires, the two optional ones bringing their
// own leading line feed so that an absent filter or sort leaves nothing behind. Column names pass
// through quote_ident, while the filter text is appended exactly as given.
std::string table_select_sql(DbKind dialect, const QualifiedName& table,
                             const std::optional<std::vector<std::string>>& visible,
                             const std::optional<std::string>& where,
                             const std::optional<TableSort>& sort) {
  std::string cols;
  if (!visible) {
    cols = "*";
  } else {
    for (const auto& c : *visible) {
      if (!cols.empty()) cols += ", ";
      cols += quote_ident(dialect, c);
    }
  }
  std::string sql = "SELECT " + cols + "\nFROM " + quote_relation(dialect, table);
  if (where) sql += "\nWHERE " + *where;
  if (sort) {
    sql +=
        "\nORDER BY " + quote_ident(dialect, sort->column) + (sort->descending ? " DESC" : " ASC");
  }
  return sql;
}

}  // namespace tavoln::db
