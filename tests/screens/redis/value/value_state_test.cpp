// The rows a large text is drawn in: cut at line ends, and a long line every kTextRowBytes
// bytes, never inside a UTF-8 sequence.
#include "screens/redis/value/value_state.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

// The rows put back together, each marked by where it started.
std::string rejoined(const std::string& text, const std::vector<std::size_t>& starts) {
  std::string out;
  for (std::size_t r = 0; r < starts.size(); ++r) {
    const std::size_t end = r + 1 < starts.size() ? starts[r + 1] : text.size();
    out += "|" + text.substr(starts[r], end - starts[r]);
  }
  return out;
}

TEST(TextRows, LinesAndLongLinesCutAtTheirReach) {
  const std::size_t big = kTextEditorLimit + 1;
  const std::string row(kTextRowBytes, 'a');
  struct Case {
    std::string text;
    std::vector<std::size_t> first_starts;  // the first rows' starts
    std::size_t rows;
  } cases[] = {
      // One line: a row every kTextRowBytes bytes, the last one shorter.
      {std::string(big, 'x'), {0, 256, 512}, (big + 255) / 256},
      // Lines of exactly a row's bytes, and one byte over.
      {[&] {
         std::string t;
         while (t.size() < big) t += row + "\n";
         return t;
       }(),
       {0, 257, 514},
       0},
      {[&] {
         std::string t;
         while (t.size() < big) t += row + "b\n";
         return t;
       }(),
       {0, 256, 258, 514},
       0},
      // A two-byte letter across the cut moves the cut back before it.
      {std::string(255, 'a') + "\xc3\xa7" + std::string(big, 'z'), {0, 255, 511}, 0},
      // Short lines far apart from a long line's end.
      {std::string(big, 'y') + "\nfim\n", {0, 256}, 0},
  };
  for (const Case& c : cases) {
    const std::vector<std::size_t> starts = text_row_starts(c.text);
    ASSERT_GE(starts.size(), c.first_starts.size());
    for (std::size_t i = 0; i < c.first_starts.size(); ++i)
      EXPECT_EQ(starts[i], c.first_starts[i]) << i;
    if (c.rows) {
      EXPECT_EQ(starts.size(), c.rows);
    }
    std::string whole;
    for (std::size_t r = 0; r < starts.size(); ++r) {
      const std::size_t end = r + 1 < starts.size() ? starts[r + 1] : c.text.size();
      ASSERT_LT(starts[r], end + 1);
      ASSERT_LE(end - starts[r], kTextRowBytes + 1);  // a row and its line end
      whole += c.text.substr(starts[r], end - starts[r]);
    }
    EXPECT_EQ(whole, c.text);
    EXPECT_EQ(rejoined(c.text, starts).find("|\x80"), std::string::npos);
    EXPECT_EQ(rejoined(c.text, starts).find("|\xa7"), std::string::npos);
  }
  // A short text is no rows: the editor takes it whole.
  EXPECT_TRUE(text_row_starts(std::string(kTextEditorLimit, 'x')).empty());
  // The last line's end gives an empty last row.
  const std::string ends = std::string(big, 'q') + "\n";
  EXPECT_EQ(text_row_starts(ends).back(), ends.size());
}

}  // namespace
}  // namespace tavoln::ui
