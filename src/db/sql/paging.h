// Keyset paging: the ordering keys of a table read, the position where the next read starts,
// and the ORDER BY / WHERE / OFFSET texts built from them. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/base/cell_value.h"
#include "db/base/results.h"
#include "db/sql/dialect.h"

namespace tavoln::db {

// Which result column holds a key's value: by name or by position.
using ColumnRef = std::variant<std::string, std::size_t>;

struct SortKey {
  ColumnRef column;
  std::string expression;  // already quoted and qualified
  bool descending = false;
  bool usable = false;  // may take part in keyset paging (never NULL, comparable)
};

struct KeysetCursor {
  std::optional<std::vector<CellValue>> values;  // keys of the last row already shown
  std::uint64_t shown = 0;                       // rows already shown: the OFFSET fallback
};

std::string page_order_by(const std::vector<SortKey>& keys);

// (WHERE text, OFFSET text), each empty or starting with a space. The user's filter is
// wrapped as " WHERE (" filter "\n)" so a trailing line comment cannot swallow what follows.
std::pair<std::string, std::string> page_where_clause(DbKind dialect,
                                                      const std::optional<std::string>& filter,
                                                      const std::vector<SortKey>& keys,
                                                      const KeysetCursor& cursor);

// The keyset values for the next read, from the page's last row; none when paging by keys
// does not apply or the page is not full.
std::optional<std::vector<CellValue>> keyset_cursor(const std::vector<SortKey>& keys,
                                                    const QueryRows& page, std::uint64_t page_size);

// One OR-branch per key: (k0 > l0), (k0 = l0 AND k1 < l1) ...
std::vector<std::string> keyset_predicate(const std::vector<SortKey>& keys,
                                          const std::vector<std::string>& literals);

// A key on a PostgreSQL system column (ctid, tableoid): ascending, usable.
SortKey system_column_sort_key(std::string_view table_ref, std::string_view column);

// The filter trimmed of Unicode white space; none when nothing remains.
std::optional<std::string> trimmed_filter(const std::optional<std::string>& filter);

// " WHERE (" filter "\n)" or empty: the filter text of count and export statements.
std::string filter_where_text(const std::optional<std::string>& filter);

}  // namespace tavoln::db
