// Incrementally kept tokens equal a fresh tokenization after any edit.
#include "components/syntax/token_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace tavoln::ui {
namespace {

TEST(TokenCache, RandomEditsMatchAFullTokenization) {
  const std::vector<std::string> fragments = {"a",  " ",        "'",  "\"",   "/*",  "*/",
                                              "--", "\n",       "(",  "sel",  "ect", "1.5",
                                              ";",  "\xC3\xA9", "x(", "FROM "};
  std::mt19937 rng(7);
  std::string text;
  for (int i = 0; i < 9000; ++i) text += fragments[rng() % fragments.size()];
  TokenCache cache;
  cache.reset(text);
  for (int step = 0; step < 400; ++step) {
    // Remove a few bytes and insert a fragment, on character boundaries.
    std::size_t a = rng() % (text.size() + 1);
    while (a > 0 && a < text.size() && (static_cast<unsigned char>(text[a]) & 0xC0) == 0x80) --a;
    std::size_t b = std::min(text.size(), a + rng() % 4);
    while (b < text.size() && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) ++b;
    std::string ins = step % 3 == 0 ? "" : fragments[rng() % fragments.size()];
    text.replace(a, b - a, ins);
    cache.update(text, {a, b, a + ins.size(), false});
    ASSERT_EQ(cache.all(), db::tokenize_sql(text, db::DbKind::Sqlite)) << "step " << step;
  }
  auto part = cache.tokens_in(100, 110);
  ASSERT_FALSE(part.empty());
  EXPECT_LE(part.front().start, 100u);
  EXPECT_GT(part.front().end, 100u);
}

// Through a reader of the text's start, an edit reads only up to a little past it while the
// new tokens soon meet the old ones, and as far as needed when they do not (an opened quote).
TEST(TokenCache, UpdateReadsOnlyAsFarAsTheTokensDiffer) {
  std::string text;
  for (int i = 0; text.size() < (400u << 10); ++i)
    text += "SELECT a, 'b' FROM t -- " + std::to_string(i) + "\n";
  TokenCache cache;
  cache.reset(text);
  struct Edit {
    const char* name;
    std::size_t at;
    std::size_t remove;
    std::string insert;
    bool reads_far;     // the new tokens differ up to the end of the text
    const char* find;   // when set, the edit is at its first place at or after `at`
  };
  const std::vector<Edit> edits = {
      {"a letter", 1000, 0, "x", false, nullptr},
      {"a quote opening a string", 200 << 10, 0, "'", true, nullptr},
      {"the quote closed again", (200 << 10) + 1, 0, "'", true, nullptr},
      {"a comment opened near the start", 10, 0, "/*", true, nullptr},
      {"the comment removed", 10, 2, "", true, nullptr},
      {"a deleted keyword", 300 << 10, 6, "", false, "SELECT"},
      {"a letter at the end", text.size(), 0, "z", false, nullptr},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    const std::size_t at = e.find ? text.find(e.find, e.at) : std::min(e.at, text.size());
    text.replace(at, e.remove, e.insert);
    std::size_t furthest = 0;
    cache.update(
        [&](std::size_t end) {
          furthest = std::max(furthest, end);
          return std::string_view(text).substr(0, end);
        },
        text.size(), {at, at + e.remove, at + e.insert.size(), false});
    ASSERT_EQ(cache.all(), db::tokenize_sql(text, db::DbKind::Sqlite));
    if (e.reads_far) {
      EXPECT_EQ(furthest, text.size());
    } else {
      EXPECT_LE(furthest, std::min(text.size(), at + (64u << 10)));
    }
  }
}

}  // namespace
}  // namespace tavoln::ui
