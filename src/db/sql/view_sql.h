// Views from queries: whether a query is one SELECT a view can be made of, whether the
// query view should offer it, and the default view name. Pure; called on the UI thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/sql/dialect.h"

namespace tavoln::db {

// The trimmed single SELECT/WITH/VALUES statement, or the Portuguese error to show.
std::expected<std::string, std::string> single_select_for_view(std::string_view query,
                                                               DbKind dialect);

// The statement when the query view should offer to make a view of it.
std::optional<std::string> view_candidate_sql(std::string_view statement, DbKind dialect);

// "v_" and the name folded to lower-case ASCII words joined by "_".
std::string view_name_suggestion(std::string_view name);

}  // namespace tavoln::db
