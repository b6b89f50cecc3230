// The SELECT a table tab stands for when it is opened as a query or made a view: its table,
// the shown columns, the applied filter and the server sort. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/base/table_data.h"
#include "db/sql/dialect.h"
#include "db/sql/qualified_name.h"

namespace tavoln::db {

// "SELECT cols\nFROM table[\nWHERE ...][\nORDER BY col ASC|DESC]"; `visible` none: "*".
std::string table_select_sql(DbKind dialect, const QualifiedName& table,
                             const std::optional<std::vector<std::string>>& visible,
                             const std::optional<std::string>& where,
                             const std::optional<TableSort>& sort);

}  // namespace tavoln::db
