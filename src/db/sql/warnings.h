// Dangerous-statement warnings: the confirmation text for a statement that drops,
// truncates or changes every row. Pure; callable from any thread (the query view calls
// it on the UI thread before a run).
#pragma once

#include <optional>
#include <string_view>

#include "db/sql/dialect.h"

namespace tavoln::db {

// One statement (a span of split_statements), not a script.
std::optional<std::string_view> dangerous_statement_warnings(std::string_view statement,
                                                             DbKind dialect);

}  // namespace tavoln::db
