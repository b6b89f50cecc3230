// Reading a table page by page as the grid does: the table access tests of every engine and
// the engine contract walk their pages with it. Tests only; on the test's own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

#include "db/base/results.h"
#include "db/base/table_data.h"
#include "db/sql/paging.h"

namespace tavoln::test {

// The integers of column `col`.
inline std::vector<std::int64_t> ints(const db::RowBatch& rows, std::size_t col = 0) {
  std::vector<std::int64_t> out;
  for (std::size_t r = 0; r < rows.size(); ++r)
    out.push_back(std::get<std::int64_t>(rows.cell(r, col).v));
  return out;
}

// Every page of `size` rows in turn, each read by `page` from the cursor the last one left;
// the integers of column `col`, and whether a keyset carried any page.
inline std::vector<std::int64_t> all_pages(
    const std::function<db::TablePage(const db::KeysetCursor&)>& page, std::uint64_t size,
    bool* used_keyset, std::size_t col = 0) {
  std::vector<std::int64_t> seen;
  db::KeysetCursor cursor;
  for (int guard = 0; guard < 50; ++guard) {
    db::TablePage p = page(cursor);
    for (std::int64_t id : ints(p.rows.rows, col)) seen.push_back(id);
    if (p.next && used_keyset) *used_keyset = true;
    if (p.rows.rows.size() < size) break;
    cursor = db::KeysetCursor{p.next, cursor.shown + p.rows.rows.size()};
  }
  return seen;
}

}  // namespace tavoln::test
