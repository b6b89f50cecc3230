// The WHERE text of a filter bar: which condition rows take part, how they are joined, and
// the free-SQL form. The result is safe to append to ("... WHERE " + text + " AND ..."):
// OR-joined conditions and free SQL come back in parentheses, free SQL closed on a line of
// its own so a trailing "--" comment cannot swallow what follows; and which names a condition
// cites. Pure; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql/dialect.h"
#include "db/sql/filter.h"

namespace tavoln::db {

// One column a filter bar offers: the name as the database reports it, and its affinity.
struct FilterColumn {
  std::string name;
  ValueAffinity affinity = ValueAffinity::Text;
  bool operator==(const FilterColumn&) const = default;
};

// One condition row as shown: the selected column index (none when nothing is selected),
// the operator and the value exactly as typed.
struct FilterCondition {
  std::optional<std::size_t> column;
  FilterOp op = FilterOp::Equals;
  std::string value;
};

// Surrounding white space removed.
std::string trim_filter_value(std::string_view s);

// The SQL of each row that takes part, in row order: a selected column within `columns`;
// IsNull and NotNull always, other operators only with a non-blank value (In: with at least
// one non-blank item).
std::vector<std::string> filter_conditions_sql(std::span<const FilterColumn> columns,
                                               std::span<const FilterCondition> rows,
                                               DbKind dialect);

// The rows joined with " AND ", or with " OR " inside parentheses; none when no row takes part.
std::optional<std::string> conditions_where(std::span<const FilterColumn> columns,
                                            std::span<const FilterCondition> rows, bool match_any,
                                            DbKind dialect);

// Free SQL trimmed and wrapped as "(" + sql + "\n)"; none when blank.
std::optional<std::string> free_sql_where(std::string_view sql);

// The text a free-SQL box shows for a WHERE text in effect: what free_sql_where wrapped, else
// the text itself (a condition rows' WHERE).
std::string free_sql_text(std::string_view where);

// Whether the free-SQL box's text asks for the filter `applied` already in effect (none: no
// filter), whether it was typed there or came from the condition rows.
bool free_sql_matches(std::string_view sql, const std::optional<std::string>& applied);

// Whether the condition names a column outside `columns`: a quoted identifier compared
// exactly, a bare one (unless `quoted_only`) without regard to ASCII case.
bool filter_names_unknown_column(std::string_view where, DbKind dialect,
                                 std::span<const std::string_view> columns, bool quoted_only);

}  // namespace tavoln::db
