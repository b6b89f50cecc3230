// Line and column of byte offsets in a submitted script.
#include "db/base/results.h"

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

TEST(LineColAt, CountsLinesAndCharacters) {
  struct Case {
    const char* text;
    std::uint64_t offset;
    std::uint64_t line, col;
  };
  const Case cases[] = {
      {"", 0, 1, 1},        {"abc", 2, 1, 3},   {"a\nbc", 3, 2, 2},
      {"a\r\nbc", 4, 2, 2}, {"ção x", 6, 1, 5},  // "ção " is 6 bytes and 4 characters
      {"a\nb", 99, 2, 2},  // beyond the end counts as the end
  };
  for (const Case& c : cases) {
    LineCol lc = line_col_at(c.text, c.offset);
    EXPECT_EQ(lc.line, c.line) << c.text;
    EXPECT_EQ(lc.column, c.col) << c.text;
  }
}

}  // namespace
}  // namespace tavoln::db
